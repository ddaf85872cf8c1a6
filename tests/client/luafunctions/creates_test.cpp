// The classes' create functions as scripts call them on the class tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/appearance/thingtypemanager.h"
#include "client/game/game.h"
#include "client/world/item.h"
#include "loadedthingsluatest.h"
#include "support/logcapture.h"

namespace {

// Item ids 100 to 4470 and effect ids 1 and 2, loaded from a written thing-type file.
class ClientCreates : public LoadedThingsLuaTest
{
protected:
    // Sits between two ids of the sixteen-bit test: 70000 cut to sixteen bits is 70000 - 65536 =
    // 4464, which is still loaded, while 4471 is one past the end. With a last id below 4464 the
    // wrapped id would give 0 and the wrap could not be seen.
    static constexpr uint16_t LastItemId = 4470;

    void SetUp() override
    {
        LoadedThingsLuaTest::SetUp();
        // The counts start at the first id of a category: 4470 - 99 = 4371 items run from 100 to
        // 100 + 4371 - 1 = 4470.
        loadThings({{ThingCategoryItem, LastItemId - 99}, {ThingCategoryEffect, 2}});
        // A fatal assertion in a called function returns from that function alone, so the failure
        // is checked here before the types are used.
        if (HasFatalFailure()) return;
        // The list is indexed by id from 0, so it has one entry more than the last id.
        ASSERT_EQ(g_things.getThingTypes(ThingCategoryItem).size(), LastItemId + 1u);
    }
};

TEST_F(ClientCreates, EachCreateDropsItsArgumentsAndBuildsANewObjectOfItsClass)
{
    // Item.create(1, 2, 3) is item 1, AttachedEffect.create(1, 2, 3) effect 1 as an attached effect.
    for (const char* name : {"ProtocolGame", "Creature", "ThingType", "Item", "Effect", "Missile", "AttachedEffect",
                             "StaticText", "UIItem", "UIEffect", "UIMissile", "UISprite", "UICreature", "UIMap",
                             "UIMinimap", "UIProgressRect", "UIGraph"}) {
        // The expression is evaluated twice below, so a create that handed out one shared object
        // would make a ~= b false.
        const std::string create = std::string(name) + ".create(1, 2, 3)";
        // rawget skips the metatable, so a create inherited from a base does not count as the
        // class's own.
        EXPECT_EQ(runString("local a, b = " + create + ", " + create +
                            " return a:getClassName() .. ' ' .. b:getClassName() .. ' ' .. tostring(a ~= b) .. ' ' .. "
                            "tostring(rawget(" + name + ", 'create') ~= nil)"),
                  std::string(name) + " " + name + " true true");
    }
    // No layout yet: one would hold the minimap alive after the script drops it.
    EXPECT_EQ(runString("return tostring(UIMinimap.create():getLayout())"), "nil");
}

TEST_F(ClientCreates, ItemCreateKeepsSixteenBitsOfAnIdOfALoadedItemType)
{
    // -1 keeps 65535, which is past the last type and gives 0 just as 4471 does. Id 1 is accepted
    // although the file's items start at 100, and the string '12' is converted to a number.
    const std::pair<const char*, uint16_t> cases[] = {
        {"70000", 4464}, {"4470", 4470}, {"4471", 0}, {"1", 1}, {"0", 0}, {"-1", 0}, {"nil", 0}, {"'12'", 12},
    };
    for (const auto& [id, expected] : cases) {
        run(std::string("return Item.create(") + id + ")", 1);
        // The shared pointer keeps the item alive after the pop, and the pop comes before the
        // assertion so that a failure leaves no value on the Lua stack.
        const auto item = std::dynamic_pointer_cast<Item>(g_lua.toObjectPtr(-1));
        g_lua.pop();
        ASSERT_NE(item, nullptr) << id;
        EXPECT_EQ(item->getId(), expected) << id;
    }
}

TEST_F(ClientCreates, AttachedEffectCreateNeedsALoadedThing)
{
    // Each pair is a thing id and a category, beside the text the log repeats. 3, 2 and 4471, 0
    // lie one past the last effect and the last item.
    const std::vector<std::pair<std::string, std::string>> invalid = {{"5, 4", "5, 4"},
                                                                      {"0, 2", "0, 2"},
                                                                      {"3, 2", "3, 2"},
                                                                      {"1, 1", "1, 1"},
                                                                      {"4471, 0", "4471, 0"}};
    for (const auto& [arguments, logged] : invalid) {
        // A new capture for each pair, so the list must hold exactly this pair's one message.
        LogCapture log;
        EXPECT_EQ(runString("return tostring(AttachedEffect.create(" + arguments + "))"), "nil") << arguments;
        EXPECT_EQ(log.errors(), std::vector<std::string>{"AttachedEffectManager::getInstance(" + logged +
                                                         "): invalid thing with id or category."});
    }
    // The highest loaded effect and the highest loaded item are still accepted, without an error.
    LogCapture log;
    EXPECT_EQ(runString("return AttachedEffect.create(2, 2):getClassName() .. AttachedEffect.create(4470, 0):"
                        "getClassName()"),
              "AttachedEffectAttachedEffect");
    EXPECT_TRUE(log.errors().empty()) << log.all();
}

TEST_F(ClientCreates, ClassesWithoutCreateHaveNoneOfTheirOwn)
{
    // Creature's kinds reach its create through their base; the others reach nothing.
    EXPECT_EQ(runString(R"(
        local found = {}
        for _, name in ipairs({"Container", "AttachableObject", "Thing", "Paperdoll", "AnimatedText", "Tile", "Player",
                               "Npc", "Monster", "LocalPlayer", "UIMapAnchorLayout"}) do
            local class = _G[name]
            local inherited = class.create == Creature.create and "Creature's"
                or class.create == UIAnchorLayout.create and "UIAnchorLayout's" or tostring(class.create)
            found[#found + 1] = name .. " " .. tostring(rawget(class, "create")) .. " " .. inherited
        end
        return table.concat(found, ", ")
    )"),
              "Container nil nil, AttachableObject nil nil, Thing nil nil, Paperdoll nil nil, AnimatedText nil nil, "
              "Tile nil nil, Player nil Creature's, Npc nil Creature's, Monster nil Creature's, "
              "LocalPlayer nil Creature's, UIMapAnchorLayout nil UIAnchorLayout's");
    // Both classes have a create of their own, and each builds its own class.
    EXPECT_EQ(runString("return ProtocolGame.create():getClassName() .. ' ' .. Protocol.create():getClassName()"),
              "ProtocolGame Protocol");
}

} // namespace
