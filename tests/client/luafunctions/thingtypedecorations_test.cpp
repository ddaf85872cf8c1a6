// AttachedEffect and Paperdoll as scripts configure them: the stored percentages, the direction
// records, clones and their fields, addons, colours and the registries.
#include <gmock/gmock.h>

#include <string>

#include "client/appearance/attachedeffect.h"
#include "client/appearance/attachedeffectmanager.h"
#include "client/appearance/paperdoll.h"
#include "client/appearance/paperdollmanager.h"
#include "client/appearance/thingtypemanager.h"
#include "client/game/game.h"
#include "loadedthingsluatest.h"
#include "support/logcapture.h"

namespace {

// Effects 1 and 2 and creature 1 loaded from a written thing-type file; `e` a made effect and
// `p` paperdoll 1 from the registry.
class DecorationsApi : public LoadedThingsLuaTest
{
protected:
    // The things are loaded first, because making an effect is refused for a thing that does not
    // exist. With effects 1 and 2 loaded, id 3 serves the create test as an unknown one.
    void SetUp() override
    {
        LoadedThingsLuaTest::SetUp();
        loadThings({{ThingCategoryEffect, 2}, {ThingCategoryCreature, 1}});
        // A fatal assertion inside loadThings returns from that function alone, so without this
        // check the setup would go on with nothing loaded.
        if (HasFatalFailure()) return;

        ASSERT_TRUE(g_paperdolls.registerPaperdoll(1, 1));
        g_lua.pushObject(g_paperdolls.getById(1));
        g_lua.setGlobal("p");
        run("e = AttachedEffect.create(1, 2)", 0);
    }
    // Both registries are globals that outlive the fixture, so entries left in them would still be
    // there for the next test in the same process.
    void TearDown() override
    {
        g_paperdolls.clear();
        g_attachedEffects.clear();
        LoadedThingsLuaTest::TearDown();
    }

    // The on-top flags and offsets of the effect's eight records, as "1:x,y" ("0" when below).
    static std::string records(const AttachedEffect& effect)
    {
        std::string text;
        for (uint8_t d = 0; d < 8; ++d) {
            const auto& r = effect.getDirectionOffset(d);
            // The flag goes through to_string, which prints it as 1 or 0. The space is put before
            // all records but the first, so the text has no blank at either end.
            text += (d ? " " : "") + std::to_string(r.onTop) + ":" + std::to_string(r.x) + "," + std::to_string(r.y);
        }
        return text;
    }
    // Pushes the global and pops it again, leaving the Lua stack as it was. The cast gives null
    // when the object is of another class.
    AttachedEffectPtr effect(const char* name = "e")
    {
        g_lua.getGlobal(name);
        return std::dynamic_pointer_cast<AttachedEffect>(g_lua.popValue<LuaObjectPtr>());
    }

    // Exists before SetUp runs, so it may already hold lines from loading. Tests that compare the
    // whole list of errors call restart() first.
    LogCapture m_log;
};

// The factor is turned into a whole percent, dropping the fraction, so 0.009 becomes 0. For an
// effect 3 is 300 percent, of which the low 8 bits are 44, read back as 0.44; -1 is -100 percent,
// which wraps to 156 and reads 1.56.
TEST_F(DecorationsApi, SpeedAndOpacityKeepTheirPercentRange)
{
    struct Row
    {
        const char* set;
        const char* speed;
    };
    // An effect keeps the low 8 bits of the percent (2.56 reaches 256 in float); a paperdoll keeps
    // to 0 .. 255.
    const Row effectRows[] = {{"1.5", "1.5"}, {"3", "0.44"},  {"2.56", "0"},
                              {"0.009", "0"}, {"-1", "1.56"}, {"0.5", "0.5"}};
    // The same inputs with a clamp in place of the wrap: 300 percent stops at 255 and reads 2.55,
    // and -100 percent stops at 0.
    const Row paperdollRows[] = {{"1.5", "1.5"}, {"3", "2.55"}, {"2.56", "2.55"},
                                 {"0.009", "0"}, {"-1", "0"},   {"0.5", "0.5"}};
    const auto check = [&](const char* object, const auto& rows) {
        for (const Row& row : rows) {
            const std::string set = std::string(object) + ":setSpeed(" + row.set + ")";
            // Formatting with %g rounds to six digits. A float 0.44 widened to a Lua number would
            // otherwise print with a tail of further digits.
            EXPECT_EQ(runString(set + " return string.format('%g', " + object + ":getSpeed())"), row.speed) << set;
        }
    };
    check("e", effectRows);
    check("p", paperdollRows);
    // Opacity follows the same two rules as speed: 300 percent wraps to 0.44 on the effect and
    // stops at 2.55 on the paperdoll.
    run("e:setOpacity(3) p:setOpacity(3)", 0);
    EXPECT_FLOAT_EQ(effect()->getOpacity(), 0.44f);
    EXPECT_FLOAT_EQ(g_paperdolls.getById(1)->getOpacity(), 2.55f);
}

TEST_F(DecorationsApi, EffectDirectionRecords)
{
    const AttachedEffectPtr e = effect();
    ASSERT_TRUE(e);
    // setOffset comes last and overwrites the x and y of all eight records, among them the 4,-4
    // just given to direction 5, but leaves the on-top flags of directions 2 and 5 standing.
    run("e:setOnTopByDir(2, true) e:setDirOffset(5, 4, -4, true) e:setOffset(3, -2)", 0);
    EXPECT_EQ(records(*e), "0:3,-2 0:3,-2 1:3,-2 0:3,-2 0:3,-2 1:3,-2 0:3,-2 0:3,-2") << "on-top flags as before";
    // setDirOffset writes the flag along with the offset: record 2 was on top and is below after
    // the call with false.
    run("e:setDirOffset(1, 7, 8, true) e:setDirOffset(2, 1, 1, false)", 0);
    EXPECT_EQ(records(*e), "0:3,-2 1:7,8 0:1,1 0:3,-2 0:3,-2 1:3,-2 0:3,-2 0:3,-2") << "one record replaced whole";
    const std::string before = records(*e);
    run("e:setDirOffset(9, 1, 1, true) e:setOnTopByDir(8, true)", 0);
    EXPECT_EQ(records(*e), before) << "directions past 7 are ignored";
    // The counterpart of setOffset: it raises the flag of all eight records and leaves their
    // offsets alone, 7,8 and 1,1 included.
    run("e:setOnTop(true)", 0);
    EXPECT_EQ(records(*e), "1:3,-2 1:7,8 1:1,1 1:3,-2 1:3,-2 1:3,-2 1:3,-2 1:3,-2");

    // The facing direction is held to the last one, so 8 and 9 become 7, whereas the record
    // setters above ignore such a direction.
    const struct
    {
        const char* set;
        const char* get;
    } directions[] = {{"9", "7"}, {"8", "7"}, {"3", "3"}, {"0", "0"}};
    for (const auto& row : directions)
        EXPECT_EQ(runString(std::string("e:setDirection(") + row.set + ") return show(e:getDirection())"), row.get);
}

TEST_F(DecorationsApi, CreateChecksTheThingAndIdsComeFromTheRegistry)
{
    const struct
    {
        const char* call;
        const char* result;
        const char* error;
    } rows[] = {
        {"AttachedEffect.create(1, 2):getId()", "0", nullptr},
        {"AttachedEffect.create(2, 2):getClassName()", "\"AttachedEffect\"", nullptr},
        {"AttachedEffect.create(0, 2)", "nil",
         "AttachedEffectManager::getInstance(0, 2): invalid thing with id or category."},
        {"AttachedEffect.create(3, 2)", "nil",
         "AttachedEffectManager::getInstance(3, 2): invalid thing with id or category."},
        {"AttachedEffect.create(1, 4)", "nil",
         "AttachedEffectManager::getInstance(1, 4): invalid thing with id or category."},
    };
    for (const auto& row : rows) {
        // Restarted for each row, so that the list must hold exactly this row's error, or nothing
        // for a valid thing.
        m_log.restart();
        EXPECT_EQ(probe(row.call), row.result) << row.call;
        if (row.error)
            EXPECT_THAT(m_log.errors(), testing::ElementsAre(row.error));
        else
            EXPECT_THAT(m_log.errors(), testing::IsEmpty());
    }
    // 12 is the id in the registry and 2 the id of the thing. The clone answers 12, while an
    // effect made by AttachedEffect.create answers 0.
    ASSERT_TRUE(g_attachedEffects.registerByThing(12, "spark", 2, ThingCategoryEffect));
    g_lua.pushObject(g_attachedEffects.getById(12));
    g_lua.setGlobal("template");
    EXPECT_EQ(probe("template:clone():getId()"), "12");
    EXPECT_EQ(probe("p:clone():getId()"), "1");
}

TEST_F(DecorationsApi, ClonesHaveFieldsOfTheirOwnThatOutliveTheSource)
{
    for (const char* object : {"e", "p"}) {
        const std::string o = object;
        // Works on a clone of the fixture's object, so that `source` can be collected later while
        // `e` or `p` stays. The field is set before the second clone and is carried over; `mine`,
        // set on the copy afterwards, must not show up on the source.
        run("source = " + o + ":clone() source.kept = 'source'", 0);
        run("copy = source:clone() copy.mine = 'copy'", 0);
        EXPECT_EQ(runString("return tostring(source.mine) .. ' ' .. tostring(copy.kept)"), "nil source")
            << o << ": the clone starts with the source's fields and keeps its own";
        // The change made after cloning must not reach the copy. Two collections are run because
        // Lua releases a userdata with a finalizer in the cycle after the one that ran the
        // finalizer.
        run("source.kept = 'changed' source = nil collectgarbage() collectgarbage()", 0);
        EXPECT_EQ(probe("{copy.kept, copy.mine, copy:getId()}"),
                  "{\"source\",\"copy\"," + std::string(o == "e" ? "0" : "1") + "}")
            << o << ": the clone answers after its source is collected";
    }
}

// hasAddon asks for all bits of the mask. With addons 5, which is 4 + 1, mask 6 fails for want of
// bit 2, and mask 0 asks for nothing and so holds.
TEST_F(DecorationsApi, PaperdollAddonsColoursAndReset)
{
    const struct
    {
        uint32_t mask;
        const char* has;
    } rows[] = {{0, "1"}, {4, "1"}, {1, "1"}, {5, "1"}, {6, "0"}, {2, "0"}};
    run("p:setAddons(5)", 0);
    // A number, not a boolean: scripts compare it with 1 and 0.
    for (const auto& row : rows) EXPECT_EQ(probe("p:hasAddon(" + std::to_string(row.mask) + ")"), row.has) << row.mask;
    // Adding 2 to 5 gives 7 and removing 4 leaves 3, so mask 3 is held and mask 4 is not.
    EXPECT_EQ(runString("p:setAddon(2) p:removeAddon(4) return show({p:hasAddon(3), p:hasAddon(4)})"), "{1,0}");
    EXPECT_EQ(probe("type(p:hasAddon(6))"), "\"number\"");

    // reset() keeps the colours, the speed and the priority. It brings back drawing on the UI and
    // the size factor 1, and drops the addons, of which 3 were held just before.
    run("p:setColor(7) p:setPriority(9) p:setSpeed(1.5) p:setSizeFactor(3) p:setCanDrawOnUI(false)"
        " p:setOnlyAddon(true) p:setDirOffset(2, 5, 6, false) p:setMountOffset(1, 1) p:reset()",
        0);
    EXPECT_EQ(probe("{p:getHeadColor(), p:getBodyColor(), p:getLegsColor(), p:getFeetColor(), p:getSpeed(),"
                    " p:canDrawOnUI(), p:hasAddon(1)}"),
              "{7,7,7,7,1.5,true,0}");
    const PaperdollPtr paperdoll = g_paperdolls.getById(1);
    EXPECT_EQ(paperdoll->getPriority(), 9);
    EXPECT_FLOAT_EQ(paperdoll->getSizeFactor(), 1.0f);

    run("p:setColorByOutfit({type = 3, head = 1, body = 2, legs = 3, feet = 4})", 0);
    EXPECT_EQ(probe("{p:getHeadColor(), p:getBodyColor(), p:getLegsColor(), p:getFeetColor()}"), "{1,2,3,4}");
    // A colour is kept as a byte: 300 - 256 = 44.
    run("p:setHeadColor(9) p:setFeetColor(300)", 0);
    EXPECT_EQ(probe("{p:getHeadColor(), p:getFeetColor()}"), "{9,44}");
    // Scripts have no constructor for paperdolls; here they come from the registry or from
    // clone().
    EXPECT_EQ(probe("Paperdoll.create"), "nil");
}

TEST_F(DecorationsApi, RegistriesRemoveAndClear)
{
    m_log.restart();
    EXPECT_EQ(probe("g_paperdolls.getById(7)"), "nil");
    EXPECT_THAT(m_log.errors(), testing::ElementsAre("PaperdollManager::getById(7): not found."));
    // Effect 3 and paperdoll 2 are there to show that removing other ids, known or unknown, leaves
    // them in place.
    ASSERT_TRUE(g_attachedEffects.registerByThing(3, "spark", 1, ThingCategoryEffect));
    ASSERT_TRUE(g_paperdolls.registerPaperdoll(2, 1));
    run("g_paperdolls.remove(1) g_paperdolls.remove(99) g_attachedEffects.remove(99)", 0);
    EXPECT_EQ(probe("{g_paperdolls.getById(1) == nil, g_paperdolls.getById(2):getId(), "
                    "g_attachedEffects.getById(3):getId()}"),
              "{true,2,3}");
    run("g_paperdolls.clear() g_attachedEffects.clear()", 0);
    EXPECT_EQ(probe("{g_paperdolls.getById(2) == nil, g_attachedEffects.getById(3) == nil}"), "{true,true}");
}

} // namespace
