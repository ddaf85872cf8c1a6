/*
 * Loads item types made up for each test and checks what an item derives from them together with
 * its count, position, tile and the clock: its pattern, sub type, remaining duration and animation
 * phase. Types are loaded before the items that use them, because an id that names no type becomes
 * 0. Features, client version and clock are globals that a test sets before it reads a value.
 * Nothing is drawn; the results come from the items' and tiles' getters.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

#include "client/game/gameconfig.h"
#include "client/itemfixture.h"
#include "client/map/map.h"
#include "client/map/tile.h"
#include "client/world/item.h"
#include "framework/core/clock.h"

namespace {

using assets::attr;
using assets::concat;

// Adds an initialised map and a millisecond clock to the item type fixture. The types passed to
// loadItems() get the ids 100, 101 and so on, in the order given.
class ItemTest : public ItemTypesTest
{
protected:
    // The map has floors once the client's start-up has initialised it.
    void SetUp() override
    {
        ItemTypesTest::SetUp();
        g_map.init();
    }
    void TearDown() override
    {
        g_map.clean();
        ItemTypesTest::TearDown();
    }
    // The clock is set in microseconds, hence the factor of 1000.
    static void setNow(int64_t millis) { g_clock.set(millis * 1000); }
    static std::pair<int, int> pattern(const ItemPtr& item) { return {item->getPatternX(), item->getPatternY()}; }
};

TEST_F(ItemTest, TheIdMustNameAnItemType)
{
    loadItems({itemType(), itemType()});
    const std::size_t count = g_things.getThingTypes(ThingCategoryItem).size();
    EXPECT_EQ(Item::create(101)->getId(), 101u);
    EXPECT_EQ(Item::create(0)->getId(), 0u);
    // Ids index the type list directly, so its size is the first id past the end and size - 1 the
    // last that works.
    EXPECT_EQ(Item::create(uint16_t(count))->getId(), 0u);
    EXPECT_EQ(Item::create(uint16_t(count - 1))->getId(), count - 1);

    const auto item = Item::create(100);
    // A bad id does not leave the old one in place: it clears the type too, and the size then
    // reads 0.
    item->setId(5000);
    EXPECT_EQ(item->getId(), 0u);
    EXPECT_FALSE(item->getThingType());
    EXPECT_EQ(item->getExactSize(), 0);
    item->setId(100);
    EXPECT_TRUE(item->getThingType());
}

// The tile keeps what its stack rules read of an item's type: a script setting another id on an
// item lying there changes the tile's flags and elevation at once, and again when it is set back.
TEST_F(ItemTest, AnItemLyingOnATileThatTakesAnotherIdChangesTheTile)
{
    // 100 is the ground, 101 a plain item, 102 blocks the way and 103 raises what lies on it by 8.
    loadItems({itemType(assets::attrU16(ThingAttrGround, 100)), itemType(), itemType(attr(ThingAttrNotWalkable)),
               itemType(assets::attrU16(ThingAttrElevation, 8))});
    const TilePtr& tile = g_map.createTile(Position(100, 100, 7));
    tile->addThing(Item::create(100), -1);
    const auto item = Item::create(101);
    tile->addThing(item, -1);
    ASSERT_TRUE(tile->isWalkable());

    item->setId(102);
    EXPECT_FALSE(tile->isWalkable()) << "a type that blocks the way";
    // Going straight from 102 to 103 checks that the old type's flag is dropped as well as the new
    // type's elevation added.
    item->setId(103);
    EXPECT_TRUE(tile->isWalkable());
    EXPECT_EQ(tile->getDrawElevation(), 8) << "an elevated type";
    EXPECT_EQ(tile->getElevatedItemCount(), 1);
    item->setId(101);
    EXPECT_EQ(tile->getDrawElevation(), 0);
    EXPECT_EQ(tile->getElevatedItemCount(), 0);

    // Taken off the tile, the item no longer reaches it.
    ASSERT_TRUE(tile->removeThing(item));
    // The same id blocked the tile above while the item lay on it.
    item->setId(102);
    EXPECT_TRUE(tile->isWalkable());
}

TEST_F(ItemTest, StacksOfAFourByTwoGridShowTheirCount)
{
    loadItems({patterned(attr(ThingAttrStackable), 4, 2)});
    const struct
    {
        int count;
        std::pair<int, int> pattern;
    } rows[] = {{0, {0, 0}},  {1, {0, 0}},  {4, {3, 0}},  {5, {0, 1}},  {9, {0, 1}},  {10, {1, 1}},
                {24, {1, 1}}, {25, {2, 1}}, {49, {2, 1}}, {50, {3, 1}}, {100, {3, 1}}};
    const auto item = Item::create(100);
    // Position tiling would give (1, 1) here; the count rules.
    item->setPosition(Position(101, 101, 7));
    for (const auto& row : rows) {
        item->setCount(row.count);
        EXPECT_EQ(pattern(item), row.pattern) << "count " << row.count;
        // Only the picture is grouped; the item keeps the exact count.
        EXPECT_EQ(item->getCount(), row.count);
    }
}

TEST_F(ItemTest, OtherItemsTileByTheirPosition)
{
    // 100 a stackable of a 3 x 2 grid, 101 a plain item of a 2 x 2 x 2 grid.
    loadItems({patterned(attr(ThingAttrStackable), 3, 2), patterned({}, 2, 2, 2)});
    const auto stack = Item::create(100);
    stack->setPosition(Position(7, 5, 7));
    stack->setCount(9);
    // Only the 4 x 2 grid shows counts. This one tiles, 7 % 3 = 1 and 5 % 2 = 1, and the count of
    // 9 plays no part.
    EXPECT_EQ(pattern(stack), std::make_pair(1, 1));
    EXPECT_EQ(stack->getPatternZ(), 0);

    const auto wall = Item::create(101);
    wall->setPosition(Position(11, 14, 7));
    // 11 % 2 = 1 and 14 % 2 = 0; the floor tiles the same way, 7 % 2 = 1.
    EXPECT_EQ(pattern(wall), std::make_pair(1, 0));
    EXPECT_EQ(wall->getPatternZ(), 1);
    EXPECT_EQ(wall->getCount(), 1) << "not stackable";
}

TEST_F(ItemTest, FluidsShowTheirColour)
{
    // 100 a fluid container and 101 a splash of a 4 x 3 grid; 102 a splash without a grid.
    loadItems({patterned(attr(ThingAttrFluidContainer), 4, 3), patterned(attr(ThingAttrSplash), 4, 3),
               patterned(attr(ThingAttrSplash), 0, 0)});
    const struct
    {
        const char* name;
        uint16_t id;
        bool newFluids;
        int subType;
        // The colour picks its cell row by row in the 4 x 3 grid: colour 7 gives x = 7 % 4 = 3 and
        // y = 7 / 4 = 1. A value of 21 gives x = 1 and y = 5, which wraps to 5 % 3 = 2.
        std::pair<int, int> pattern;
    } rows[] = {
        {"kind 2 is colour 7", 100, true, 2, {3, 1}},
        {"without the feature the value is the colour", 100, false, 2, {2, 0}},
        {"kinds past 20 are empty", 100, true, 21, {0, 0}},
        {"without the feature 21 wraps the grid", 100, false, 21, {1, 2}},
        {"kind 19 is colour 10", 101, true, 19, {2, 2}},
        {"no grid shows the first pattern", 102, true, 2, {0, 0}},
        {"no grid without the feature", 102, false, 7, {0, 0}},
    };
    for (const auto& row : rows) {
        g_game.setFeature(47, row.newFluids);
        const auto item = Item::create(row.id);
        // Tiling by this position would give (3, 0) in the 4 x 3 grid, which no row expects, so a
        // mix-up would show.
        item->setPosition(Position(103, 102, 7));
        item->setCount(row.subType);
        EXPECT_EQ(pattern(item), row.pattern) << row.name;
        // The sub type stays the value that was set, even where it is translated to a colour or
        // shown as empty.
        EXPECT_EQ(item->getSubType(), row.subType) << row.name;
    }
}

TEST_F(ItemTest, HangablesFollowTheHooksOfTheirTile)
{
    // 100 and 101 hangables of 2 and 3 patterns, 102 a wall hooking east, 103 one hooking south.
    const assets::Bytes hangable = attr(ThingAttrHangable);
    loadItems({patterned(hangable, 2, 1), patterned(hangable, 3, 1),
               itemType(concat({attr(ThingAttrOnBottom), attr(ThingAttrHookEast)})),
               itemType(concat({attr(ThingAttrOnBottom), attr(ThingAttrHookSouth)}))});
    const Position east(50, 50, 7), south(51, 50, 7), bare(52, 50, 7), none(53, 50, 7);
    // The tiles get their hooks from the flags of the wall types.
    g_map.getOrCreateTile(east)->addThingFlags(Item::create(102));
    g_map.getOrCreateTile(south)->addThingFlags(Item::create(103));
    // A tile with no flags; the position called none gets no tile at all.
    g_map.getOrCreateTile(bare);
    const struct
    {
        const char* name;
        uint16_t id;
        Position position;
        // A south hook picks pattern 1. An east hook picks pattern 2, which only the three-pattern
        // type has; with two patterns it shows 0.
        int patternX;
    } rows[] = {
        {"two patterns by an east hook", 100, east, 0},  {"three patterns by an east hook", 101, east, 2},
        {"two patterns by a south hook", 100, south, 1}, {"three patterns by a south hook", 101, south, 1},
        {"a tile without hooks", 101, bare, 0},          {"no tile", 101, none, 0},
    };
    for (const auto& row : rows) {
        const auto item = Item::create(row.id);
        // The item is not added to the tile. Its position is enough for the pattern to find the
        // hooks through the map.
        item->setPosition(row.position);
        EXPECT_EQ(item->getPatternX(), row.patternX) << row.name;
        EXPECT_EQ(item->getPatternY(), 0) << row.name;
    }
    EXPECT_FALSE(g_map.getTile(none)) << "the lookup created a tile";
}

TEST_F(ItemTest, SubTypesOfPlainItemsDependOnTheClientVersion)
{
    loadItems({itemType()});
    const auto item = Item::create(100);
    item->setCount(9);
    g_game.setClientVersion(862);
    // A plain item does not report its count of 9 as a sub type: it gives 1 up to version 862 and
    // 0 from 863 on.
    EXPECT_EQ(item->getSubType(), 1);
    g_game.setClientVersion(863);
    EXPECT_EQ(item->getSubType(), 0);
    EXPECT_EQ(item->getCountOrSubType(), 9);
}

TEST_F(ItemTest, DurationsCountDownWhileTheClockRuns)
{
    setNow(100'000);
    // Durations do not depend on a type, so id 0 will do.
    const auto item = Item::create(0);
    item->setDurationTime(90);
    EXPECT_EQ(item->getDurationTime(), 90u) << "stopped";
    // From here the 90 seconds run from 100,000 ms and end at 190,000 ms.
    item->setDurationRunning(true);
    setNow(101'000);
    EXPECT_EQ(item->getDurationTime(), 89u);
    // A running duration rounds down: 1.5 seconds left read as 1.
    setNow(188'500);
    EXPECT_EQ(item->getDurationTime(), 1u) << "1,500 ms left";
    setNow(190'000);
    EXPECT_EQ(item->getDurationTime(), 0u);
    setNow(195'000);
    EXPECT_EQ(item->getDurationTime(), 0u) << "past the end";

    // Stopping keeps the seconds left, a started second counting as whole.
    item->setDurationTime(10);
    // Restarted with 10 seconds at 195,000 ms, it has 8.5 left here. Stopping stores 9, where a
    // running duration would have read 8.
    setNow(196'500);
    item->setDurationRunning(false);
    EXPECT_EQ(item->getDurationTime(), 9u);
    setNow(300'000);
    EXPECT_EQ(item->getDurationTime(), 9u);
}

TEST_F(ItemTest, AnimationPhases)
{
    assets::DatGroup fourPhases;
    fourPhases.phases = 4;
    loadItems({itemType({}, fourPhases), itemType()});
    // The times below are worked out for this frame length.
    ASSERT_EQ(g_gameConfig.getItemTicksPerFrame(), 500);

    const auto synchronous = Item::create(100);
    setNow(11'000);
    // The phase follows from the clock alone: 11,000 / 500 = 22 and 22 % 4 = 2. It changes at
    // 11,500, where 23 % 4 = 3.
    EXPECT_EQ(synchronous->calculateAnimationPhase(), 2);
    setNow(11'499);
    EXPECT_EQ(synchronous->calculateAnimationPhase(), 2);
    setNow(11'500);
    EXPECT_EQ(synchronous->calculateAnimationPhase(), 3);
    synchronous->setAnimate(false);
    EXPECT_EQ(synchronous->calculateAnimationPhase(), 0);
    EXPECT_EQ(Item::create(101)->calculateAnimationPhase(), 0) << "one phase";
    EXPECT_EQ(Item::create(0)->calculateAnimationPhase(), 0) << "no type";

    // An item of its own steps once per 500 ms, whatever the clock's phase.
    const auto own = Item::create(100);
    own->setSynchronous(false);
    const struct
    {
        int64_t at;
        int phase;
    } steps[] = {{20'000, 1}, {20'499, 1}, {20'500, 2}, {21'000, 3}, {21'600, 0}, {21'900, 0}, {22'100, 1}};
    for (const auto& step : steps) {
        setNow(step.at);
        EXPECT_EQ(own->calculateAnimationPhase(), step.phase) << "at " << step.at;
    }
}

TEST_F(ItemTest, AnItemPlaysTheAnimationOfItsType)
{
    // Three phases of 100 ms played twice; the type's single group carries the animator.
    assets::DatGroup counted;
    counted.phases = 3;
    counted.animation.loopCount = 2;
    // Only phase numbers are checked, so one sprite id of 0 per phase is enough.
    counted.sprites.assign(3, 0);
    const assets::DatLayout layout{860, false, true};
    useLayout(layout);
    std::array<std::vector<assets::DatThing>, 4> things;
    things[ThingCategoryItem] = {itemType({}, counted)};
    ASSERT_TRUE(loadDat(assets::datFile(1, things, layout))) << m_log.all();

    // The clock is at 0 before the item exists, so the times in the loop are also the animation's
    // age.
    setNow(0);
    const auto item = Item::create(100);
    std::vector<int> phases;
    for (int64_t at : {0, 100, 200, 300, 400, 500, 600, 1000}) {
        setNow(at);
        phases.push_back(item->calculateAnimationPhase());
    }
    // Two loops of 3 x 100 ms end at 600 ms. From then on the last phase stays instead of a third
    // loop starting at 0.
    EXPECT_EQ(phases, (std::vector<int>{0, 1, 2, 0, 1, 2, 2, 2}));
}

} // namespace
