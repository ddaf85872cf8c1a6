/*
 * Drives a LocalPlayer through its setters and checks the values it answers with and the script
 * events it raises. SetUp puts recording functions into event fields of LocalPlayer and g_game, so
 * a raised event becomes text such as onSoulChange(100, 0) in a Lua list. events() hands that list
 * over and empties it, so a call returns what came since the one before. Time comes from a clock
 * the tests set by hand. Features and the map's aware range are global and are put back after use.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "client/itemfixture.h"
#include "client/map/map.h"
#include "client/world/localplayer.h"
#include "framework/core/clock.h"
#include "framework/luaengine/luavaluecasts.h"
#include "support/luaeventrecorder.h"

namespace {

using assets::attr;
using assets::attrU16;
using assets::concat;
using testing::ElementsAre;
using testing::IsEmpty;

// The slot number is also the helmet's cloth value, which makes slot 1 the helmet's own; slot 4
// serves as a different one.
constexpr uint8_t HeadSlot = 1;
constexpr uint8_t ArmorSlot = 4;

// Raised events recorded as text, from the player's script fields and from g_game.
class LocalPlayerTest : public ItemTypesTest
{
protected:
    static constexpr uint16_t Coin = 100;
    static constexpr uint16_t ExpiringHelmet = 101;

    void SetUp() override
    {
        ItemTypesTest::SetUp();
        // Base classes come before the classes that name them, and LocalPlayer has to be
        // registered before the script below fills its fields.
        g_lua.registerClass<Thing>();
        g_lua.registerClass<Creature, Thing>();
        g_lua.registerClass<Player, Creature>();
        g_lua.registerClass<LocalPlayer, Player>();
        runLua(EventRecorderLua);
        // An object is written as the name given to it with name(), or else as 'object'. The
        // recorded text leaves out the first argument, the self of a method; the g_game event has
        // none, so its wrapper passes nil in that place.
        runLua(R"(
names = {}
local function describe(value)
    if type(value) == 'userdata' then
        for _, entry in ipairs(names) do
            if entry.object == value then return entry.name end
        end
        return 'object'
    end
    if type(value) == 'table' then return 'table' end
    return tostring(value)
end
for _, name in ipairs({'onStatesChange', 'onSkillChange', 'onBaseSkillChange', 'onHealthChange',
                       'onFreeCapacityChange', 'onTotalCapacityChange', 'onExperienceChange', 'onLevelChange',
                       'onManaChange', 'onManaShieldChange', 'onMagicLevelChange', 'onSoulChange',
                       'onStaminaChange', 'onInventoryChange', 'onExperienceRateChange'}) do
    LocalPlayer[name] = recorder(name, describe)
end
g_game = g_game or {}
g_game.onResourcesBalanceChange = function(...) recorder('onResourcesBalanceChange', describe)(nil, ...) end
)");
        // Ids run from 100 in list order: the stackable type becomes Coin and the cloth one
        // ExpiringHelmet.
        loadItems({itemType(attr(ThingAttrStackable)),
                   itemType(concat({attrU16(ThingAttrCloth, HeadSlot), attr(ThingAttrExpire)}))});
        g_lua.registerClass<Item, Thing>();
        // Set before the player is made, so that whatever it dates at creation is on the test's
        // time.
        setNow(Start);
        player = std::make_shared<LocalPlayer>();
    }
    void TearDown() override
    {
        player.reset();
        g_map.setAwareRange({});
        ItemTypesTest::TearDown();
    }

    static constexpr int64_t Start = 5'000'000;
    static void setNow(int64_t millis) { g_clock.set(millis * 1000); }
    static void runLua(const std::string& code)
    {
        g_lua.loadBuffer(code, "@localplayer");
        g_lua.safeCall(0, 0);
    }
    static std::vector<std::string> events()
    {
        g_lua.loadBuffer("local e = events; events = {}; return e", "@localplayer");
        g_lua.safeCall(0, 1);
        return g_lua.popValue<std::vector<std::string>>();
    }
    // Events show the item under that name.
    static void name(const ItemPtr& item, const std::string& name)
    {
        // A global carries the object into the script, whose table then holds it. The name is
        // pasted into Lua source between single quotes and so must not contain one.
        g_lua.pushObject(item);
        g_lua.setGlobal("named");
        runLua("names[#names + 1] = {object = named, name = '" + name + "'}");
    }
    static ItemPtr coins(int count)
    {
        const auto item = Item::create(Coin);
        item->setCount(count);
        return item;
    }

    LocalPlayerPtr player;
};

TEST_F(LocalPlayerTest, SettersRaiseTheNewValuesThenTheOldOnlyOnAChange)
{
    struct Row
    {
        const char* name;
        std::function<void(LocalPlayer&)> change;
        std::vector<std::string> expected;
    };
    const std::vector<Row> rows = {
        {"health", [](LocalPlayer& p) { p.setHealth(100, 200); }, {"onHealthChange(100, 200, 0, 0)"}},
        {"same health", [](LocalPlayer& p) { p.setHealth(0, 0); }, {}},
        {"max only",
         [](LocalPlayer& p) {
             // The second call changes the maximum alone, yet its event carries both new values
             // and then both old ones.
             p.setHealth(100, 200);
             p.setHealth(100, 250);
         },
         {"onHealthChange(100, 200, 0, 0)", "onHealthChange(100, 250, 100, 200)"}},
        {"skill", [](LocalPlayer& p) { p.setSkill(3, 40, 12); }, {"onSkillChange(3, 40, 12, 0, 0)"}},
        {"base skill", [](LocalPlayer& p) { p.setBaseSkill(16, 9); }, {"onBaseSkillChange(16, 9, 0)"}},
        {"level", [](LocalPlayer& p) { p.setLevel(8, 0); }, {"onLevelChange(8, 0, 0, 0)"}},
        {"mana shield", [](LocalPlayer& p) { p.setManaShield(0, 30); }, {"onManaShieldChange(0, 30, 0, 0)"}},
        {"soul", [](LocalPlayer& p) { p.setSoul(100); }, {"onSoulChange(100, 0)"}},
        {"states", [](LocalPlayer& p) { p.setStates(0x21); }, {"onStatesChange(33, 0)"}},
        {"experience rate",
         [](LocalPlayer& p) {
             // 0 is already the starting rate, so the first call raises nothing. This event brings
             // no old value.
             p.setExperienceRate(2, 0);
             p.setExperienceRate(2, 150);
         },
         {"onExperienceRateChange(2, 150)"}},
        {"invalid skill",
         [](LocalPlayer& p) {
             p.setSkill(17, 1, 1);
             p.setBaseSkill(17, 1);
         },
         {}},
    };
    for (const Row& row : rows) {
        // A new player for each row, so the old values start from zero and the rows do not affect
        // each other.
        const auto target = std::make_shared<LocalPlayer>();
        row.change(*target);
        EXPECT_EQ(events(), row.expected) << row.name;
    }
}

TEST_F(LocalPlayerTest, IndicesOutsideTheTablesAreLoggedAndReadAsNothing)
{
    player->setSkill(17, 5, 5);
    EXPECT_TRUE(m_log.contains("invalid skill")) << m_log.all();
    player->setInventoryItem(16, coins(1));
    EXPECT_TRUE(m_log.contains("invalid slot")) << m_log.all();
    EXPECT_THAT(events(), IsEmpty());
    EXPECT_EQ(player->getSkillLevel(17), 0);
    EXPECT_EQ(player->getSkillBaseLevel(200), 0);
    EXPECT_EQ(player->getSkillLevelPercent(17), 0);
    EXPECT_EQ(player->getInventoryItem(16), nullptr);
}

TEST_F(LocalPlayerTest, InventoryChangesReportTheNewAndThePreviousItem)
{
    const ItemPtr a = coins(1);
    const ItemPtr b = Item::create(ExpiringHelmet);
    name(a, "A");
    name(b, "B");
    player->setInventoryItem(ArmorSlot, a);
    // Setting the same item again raises nothing, so four calls give three events.
    player->setInventoryItem(ArmorSlot, a);
    player->setInventoryItem(ArmorSlot, b);
    player->setInventoryItem(ArmorSlot, nullptr);
    EXPECT_THAT(events(), ElementsAre("onInventoryChange(4, A, nil)", "onInventoryChange(4, B, A)",
                                      "onInventoryChange(4, nil, B)"));
}

TEST_F(LocalPlayerTest, AnExpiringItemRunsItsClockInItsOwnSlotWithTheFeature)
{
    g_game.enableFeature(88);
    const ItemPtr worn = Item::create(ExpiringHelmet);
    worn->setDurationTime(90);
    // With the feature on, placing the item in the slot that matches its cloth value starts the
    // countdown: 90 at Start, 89 a second later.
    player->setInventoryItem(HeadSlot, worn);
    EXPECT_EQ(worn->getDurationTime(), 90u);
    setNow(Start + 1000);
    EXPECT_EQ(worn->getDurationTime(), 89u) << "running in its cloth slot";

    const ItemPtr carried = Item::create(ExpiringHelmet);
    carried->setDurationTime(90);
    player->setInventoryItem(ArmorSlot, carried);
    setNow(Start + 2000);
    EXPECT_EQ(carried->getDurationTime(), 90u) << "another slot leaves the clock";

    // Off for the last case, where the matching slot alone does not start the clock; this also
    // resets the global game.
    g_game.disableFeature(88);
    const ItemPtr withoutFeature = Item::create(ExpiringHelmet);
    withoutFeature->setDurationTime(90);
    player->setInventoryItem(HeadSlot, withoutFeature);
    setNow(Start + 3000);
    EXPECT_EQ(withoutFeature->getDurationTime(), 90u);
}

TEST_F(LocalPlayerTest, LevelPercentIsHundredthsWithTheFeature)
{
    // The stored value stays 4567 and the feature is looked at on reading: 4567 / 100 gives 45,
    // the fraction dropped.
    player->setLevel(10, 4567);
    EXPECT_EQ(player->getLevelPercent(), 4567);
    g_game.enableFeature(131);
    EXPECT_EQ(player->getLevelPercent(), 45);
    g_game.disableFeature(131);
}

TEST_F(LocalPlayerTest, CountsPreferTheServerElseSumInventoryAndOpenContainers)
{
    player->setInventoryItem(ArmorSlot, coins(7));
    g_game.processOpenContainer(0, nullptr, "bag", 8, false, {coins(30), Item::create(ExpiringHelmet)}, true, false, 2,
                                0);
    // Asking for a closed id leaves an empty entry behind.
    EXPECT_EQ(g_game.getContainer(5), nullptr);
    // 7 in the inventory plus 30 in the open container. The sum has to step over the empty entry
    // left for id 5.
    EXPECT_EQ(player->getInventoryCount(Coin, 0), 37u);
    EXPECT_EQ(player->getInventoryCount(Coin, 1), 0u) << "another tier";
    EXPECT_EQ(player->getInventoryCount(0, 0), 0u);
    EXPECT_TRUE(player->hasEquippedItemId(Coin, 0));
    EXPECT_FALSE(player->hasEquippedItemId(ExpiringHelmet, 0)) << "only in a container";
    EXPECT_FALSE(player->hasEquippedItemId(0, 0));

    // Counts are kept by item id and tier. The given 3 replaces the sum of 37 and is not added to
    // it.
    player->setInventoryItemCounts({{{Coin, 0}, 3}, {{ExpiringHelmet, 2}, 11}});
    EXPECT_EQ(player->getInventoryCount(Coin, 0), 3u) << "the server's count wins";
    EXPECT_EQ(player->getInventoryCount(ExpiringHelmet, 2), 11u) << "even when none is held";
}

TEST_F(LocalPlayerTest, SightCoversTheAwareRangeLessOneOnTheOwnFloor)
{
    g_map.setAwareRange({8, 6, 9, 7});
    player->setPosition({100, 100, 7});
    // 107 is 7 tiles away and 95 is 5: the first two range values, 8 and 6, less one. The larger 9
    // and 7 do not count, or 108 and 106 below would be in sight.
    EXPECT_TRUE(player->hasSight({107, 95, 7}));
    EXPECT_FALSE(player->hasSight({108, 100, 7}));
    EXPECT_FALSE(player->hasSight({100, 106, 7}));
    EXPECT_FALSE(player->hasSight({100, 100, 6})) << "another floor";

    player->pushPreWalk({101, 100, 7});
    EXPECT_EQ(player->getPosition(), Position(101, 100, 7)) << "the newest predicted step";
    // Measured from the predicted 101, 108 would be 7 away and in sight; from the stored 100 it is
    // 8 away.
    EXPECT_FALSE(player->hasSight({108, 100, 7})) << "from the stored position";
}

TEST_F(LocalPlayerTest, BalancesAreRaisedThroughTheGameAndSumToMoney)
{
    player->setResourceBalance(5, 0);
    EXPECT_THAT(events(), IsEmpty()) << "an unknown type counts as 0";
    player->setResourceBalance(0, 1000);
    player->setResourceBalance(1, 250);
    // The event gives the new balance, the old one and the type; a repeated 250 is no change and
    // raises nothing.
    player->setResourceBalance(1, 250);
    EXPECT_THAT(events(), ElementsAre("onResourcesBalanceChange(1000, 0, 0)", "onResourcesBalanceChange(250, 0, 1)"));
    EXPECT_EQ(player->getTotalMoney(), 1250u);
    EXPECT_EQ(player->getResourceBalance(5), 0u);
}

TEST_F(LocalPlayerTest, DeathLocksWalkingForAQuarterSecondAtLeast)
{
    // This lock ends at Start + 1000, later than the Start + 250 a death sets, and the later end
    // is kept.
    player->lockWalk(1000);
    player->setHealthPercent(0);
    player->setHealth(0, 100);
    EXPECT_EQ(player->getWalkLockExpiration(), Start + 1000) << "a longer lock stays";

    const auto other = std::make_shared<LocalPlayer>();
    other->setHealthPercent(0);
    // Health stays at 0 here; the maximum going from 0 to 100 is what makes this call a change.
    other->setHealth(0, 100);
    EXPECT_EQ(other->getWalkLockExpiration(), Start + 250);

    const auto alive = std::make_shared<LocalPlayer>();
    // The same calls with the percent at 50 set no lock, so the expiration stays at its initial 0.
    alive->setHealthPercent(50);
    alive->setHealth(50, 100);
    EXPECT_EQ(alive->getWalkLockExpiration(), 0);
}

} // namespace
