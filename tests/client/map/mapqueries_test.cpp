/*
 * Exercises the read-only questions the global map answers: which creatures stand in an area,
 * whether a line of sight or a look is open, what colour a tile has, where items of an id lie and
 * whether a cell is hidden by the floors above. Each test builds a small world through the
 * fixture's helpers, asks one kind of question and compares the answer with positions worked out
 * by hand. Spectators are compared as lists of ids, so order and duplicates count as much as
 * membership. Tests that loop over cases on a changed world clean the map and set its centre again
 * before placing anything.
 */
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "client/mapfixture.h"

namespace {

class MapQueriesTest : public MapTest
{
protected:
    void SetUp() override
    {
        MapTest::SetUp();
        // The flags set here decide how a tile answers later: itemType gets none, so it stands for
        // a plain one-cell thing that stops no projectile.
        groundType->flag(ThingFlagAttrGround);
        wallType->flag(ThingFlagAttrBlockProjectile);
        topGroundType->flag(ThingFlagAttrGround).size(2, 2);
        opaqueType->flag(ThingFlagAttrGround).flag(ThingFlagAttrFullGround).opaque();
        // The centre decides which floors a multi-floor query reads, so tests that depend on it
        // work around (100, 100, 7).
        g_map.setCentralPosition(Position(100, 100, 7));
    }

    CreaturePtr placeCreature(uint32_t id, const Position& position)
    {
        auto creature = makeCreature(id);
        // Registering the creature and putting it on a tile are separate steps; a creature can
        // stand on tiles without the map knowing its id, which a test below relies on.
        g_map.addCreature(creature);
        g_map.addThing(creature, position, -1);
        return creature;
    }
    // The id matters only to the search by id; the other tests leave it at 100.
    void place(const TestThingTypePtr& type, const Position& position, uint16_t id = 100)
    {
        g_map.addThing(makeItem(type, id), position, -1);
    }
    // Keeps order and repeats, so a creature listed twice or too late fails the comparison, and a
    // failure prints readable numbers.
    static std::vector<uint32_t> idsOf(const std::vector<CreaturePtr>& creatures)
    {
        std::vector<uint32_t> ids;
        for (const auto& creature : creatures) ids.push_back(creature->getId());
        return ids;
    }

    // GoogleTest builds a new fixture for each test, so these types are made afresh before SetUp
    // gives them their flags, and a change to one cannot leak into another test.
    TestThingTypePtr groundType = makeType();
    TestThingTypePtr itemType = makeType();
    TestThingTypePtr wallType = makeType();
    TestThingTypePtr topGroundType = makeType();
    TestThingTypePtr opaqueType = makeType();
};

TEST_F(MapQueriesTest, SpectatorsComeOnceInFirstAppearanceOrder)
{
    const auto shared = placeCreature(1, Position(99, 99, 7));
    placeCreature(2, Position(101, 99, 7));
    placeCreature(3, Position(100, 101, 7));
    placeCreature(4, Position(109, 100, 7));
    // One creature on two tiles is listed where it is met first.
    g_map.getOrCreateTile(Position(100, 100, 7))->addThing(shared, -1);

    // The area is read row by row from the north, each row from the west: 1 and 2 on y 99, then 3
    // on y 101. Creature 4 at x 109 is outside 99 to 101.
    EXPECT_EQ(idsOf(g_map.getSpectatorsInRange(Position(100, 100, 7), false, 1, 1)), (std::vector<uint32_t>{1, 2, 3}));
    // The four distances are west, east, north and south. This reads x 100 to 110 on y 100 alone,
    // so creature 1 is found through its second tile only.
    EXPECT_EQ(idsOf(g_map.getSpectatorsInRangeEx(Position(100, 100, 7), false, 0, 10, 0, 0)),
              (std::vector<uint32_t>{1, 4}));
    EXPECT_EQ(idsOf(g_map.getSpectators(Position(100, 100, 7), false)), (std::vector<uint32_t>{1, 2, 4, 3}));
}

TEST_F(MapQueriesTest, ACrowdOfSpectatorsComesOnceInFirstAppearanceOrder)
{
    // Forty creatures, eight to a row; the rows cross from one block of tiles to the next.
    std::vector<CreaturePtr> crowd;
    std::vector<uint32_t> expected;
    for (uint32_t id = 1; id <= 40; ++id) {
        // Ids 1 to 8 fill x 124 to 131 on y 98, and ids 33 to 40 the same columns on y 102, so
        // reading by rows gives rising ids.
        crowd.push_back(placeCreature(id, Position(124 + (id - 1) % 8, 98 + (id - 1) / 8, 7)));
        expected.push_back(id);
    }
    // Two of them stand on a tile of the row after as well: one of the first row, one of the last.
    g_map.getOrCreateTile(Position(124, 103, 7))->addThing(crowd[4], -1);
    // Index 34 is id 35, which first stands at (126, 102).
    g_map.getOrCreateTile(Position(125, 103, 7))->addThing(crowd[34], -1);

    // Covers x 124 to 131 and y 98 to 103, so the extra row with the two repeats is read last and
    // must add nothing.
    EXPECT_EQ(idsOf(g_map.getSpectatorsInRangeEx(Position(128, 100, 7), false, 4, 3, 2, 3)), expected);
}

TEST_F(MapQueriesTest, SpectatorsTheMapDoesNotKnowComeOnceInEveryQuery)
{
    // Two hundred creatures on tiles only, none of them known to the map, each on a second tile
    // rows after its first: the ids met early must still be told apart at the end.
    std::vector<uint32_t> expected;
    for (uint32_t id = 1; id <= 200; ++id) {
        auto creature = makeCreature(id);
        // Skips addCreature on purpose. First tiles fill y 100 to 109 and second tiles y 112 to
        // 121, so all 200 ids are met once before the first repeat.
        g_map.addThing(creature, Position(190 + (id - 1) % 20, 100 + (id - 1) / 20, 7), -1);
        g_map.getOrCreateTile(Position(190 + (id - 1) % 20, 112 + (id - 1) / 20, 7))->addThing(creature, -1);
        expected.push_back(id);
    }
    const Position centre(200, 110, 7);
    // The first query of a thread, with no creature known, starts from nothing.
    std::vector<CreaturePtr> first;
    // Joining at once makes the result complete before it is read and keeps the two threads from
    // using the map together.
    std::thread([&] { first = g_map.getSpectatorsInRangeEx(centre, false, 10, 10, 10, 12); }).join();
    EXPECT_EQ(idsOf(first), expected);
    EXPECT_EQ(idsOf(g_map.getSpectatorsInRangeEx(centre, false, 10, 10, 10, 12)), expected);
    // A later query meets the same ids anew.
    EXPECT_EQ(idsOf(g_map.getSpectatorsInRangeEx(centre, false, 10, 10, 10, 12)), expected);
}

TEST_F(MapQueriesTest, SpectatorRangesAreClippedToTheMap)
{
    placeCreature(1, Position(0, 0, 7));
    placeCreature(2, Position(65534, 65534, 7));
    // Unclipped, this range would start at 1 - 5 = -4, and the next one would end at 65533 + 5 =
    // 65538, beyond what 16 bits hold.
    EXPECT_EQ(idsOf(g_map.getSpectatorsInRange(Position(1, 1, 7), false, 5, 5)), std::vector<uint32_t>{1});
    EXPECT_EQ(idsOf(g_map.getSpectatorsInRange(Position(65533, 65533, 7), false, 5, 5)), std::vector<uint32_t>{2});
}

TEST_F(MapQueriesTest, MultiFloorSpectatorsUseTheAwareFloorsOfTheCentre)
{
    placeCreature(1, Position(100, 100, 5));
    placeCreature(2, Position(100, 100, 9));
    // Both creatures share the centre's x and y, so only the floor can exclude them. With several
    // floors, floor 5 is read from floor 7 but floor 9 is not.
    EXPECT_TRUE(g_map.getSpectatorsInRange(Position(100, 100, 7), false, 1, 1).empty());
    EXPECT_EQ(idsOf(g_map.getSpectatorsInRange(Position(100, 100, 7), true, 1, 1)), std::vector<uint32_t>{1});
}

TEST_F(MapQueriesTest, PatternsSelectTheirCells)
{
    placeCreature(1, Position(99, 100, 7));
    placeCreature(2, Position(100, 100, 7));
    placeCreature(3, Position(101, 100, 7));
    placeCreature(4, Position(100, 99, 7));
    struct Case
    {
        const char* pattern;
        Qel::Direction direction;
        // Ids in the order their cells are met: in a three by three pattern the cell north of the
        // centre comes before the centre's own row.
        std::vector<uint32_t> ids;
    };
    const Case cases[] = {
        {"111", Qel::North, {1, 2, 3}},
        {"1\n1\n1", Qel::North, {1, 2, 3}},
        {"+-+", Qel::North, {1, 3}},
        {"010\n000\n000", Qel::North, {4}},
        {"000\n000\n010", Qel::North, {}},
        {"010\n010\n000", Qel::North, {4, 2}},
        {"nnn", Qel::North, {1, 2, 3}},
        {"NNN", Qel::East, {}},
        {"0e0\n1s1\n000", Qel::East, {4, 1, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        // A letter selects its cell when it matches the direction passed in. Facing east, the e
        // takes creature 4 at (100, 99) while the s leaves out creature 2 at the centre.
        EXPECT_EQ(idsOf(g_map.getSpectatorsByPattern(Position(100, 100, 7), c.pattern, c.direction)), c.ids);
    }
}

TEST_F(MapQueriesTest, InvalidPatternsLogAndFindNothing)
{
    placeCreature(1, Position(100, 100, 7));
    struct Case
    {
        const char* pattern;
        std::string error;
    };
    // The first pattern has even sides and so no middle cell. The others have a row shorter than
    // the first, once in the middle and once at the end, where no line break follows it.
    const Case cases[] = {
        {"11\n11", "Invalid pattern for getSpectatorsByPattern, width and height should be odd (height: 2 width: 2)"},
        {"111\n11\n111", "Invalid pattern for getSpectatorsByPattern: 111\n11\n111"},
        {"111\n111\n11", "Invalid pattern for getSpectatorsByPattern: 111\n111\n11"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        LogCapture log;
        EXPECT_TRUE(g_map.getSpectatorsByPattern(Position(100, 100, 7), c.pattern, Qel::North).empty());
        // Comparing the whole list also proves that a bad pattern logs exactly one error.
        EXPECT_EQ(log.errors(), std::vector<std::string>{c.error});
    }
}

TEST_F(MapQueriesTest, SightFollowsTheLineStepByStep)
{
    // (100, 100) to (103, 101) passes (101, 100), (102, 101), (103, 101);
    // back it passes (102, 101), (101, 100), (100, 100).
    struct Case
    {
        const char* name;
        Position wall;
        bool clear;
        bool clearBack;
    };
    // With 3 steps in x and 1 in y, y rises by a third per step: 100.33 rounds to 100, 100.67 to
    // 101. The starting cell is not tested but the end cell is, so a wall on either end blocks one
    // direction only.
    const Case cases[] = {
        {"no wall", Position(50, 50, 7), true, true},
        {"first step", Position(101, 100, 7), false, false},
        {"second step", Position(102, 101, 7), false, false},
        {"beside the line", Position(102, 100, 7), true, true},
        {"beside the line below", Position(101, 101, 7), true, true},
        {"the far end", Position(103, 101, 7), false, true},
        {"the near end", Position(100, 100, 7), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_map.clean();
        g_map.setCentralPosition(Position(100, 100, 7));
        place(wallType, c.wall);
        EXPECT_EQ(g_map.isSightClear(Position(100, 100, 7), Position(103, 101, 7)), c.clear);
        EXPECT_EQ(g_map.isSightClear(Position(103, 101, 7), Position(100, 100, 7)), c.clearBack);
    }
    // A line without steps has no cell to test.
    EXPECT_TRUE(g_map.isSightClear(Position(5, 5, 7), Position(5, 5, 7)));

    // A diagonal moves x and y in one step, passing beside (100, 101).
    g_map.clean();
    g_map.setCentralPosition(Position(100, 100, 7));
    place(wallType, Position(100, 101, 7));
    EXPECT_TRUE(g_map.isSightClear(Position(100, 100, 7), Position(102, 102, 7)));
    place(wallType, Position(101, 101, 7));
    EXPECT_FALSE(g_map.isSightClear(Position(100, 100, 7), Position(102, 102, 7)));
}

TEST_F(MapQueriesTest, SightDownwardsIsBlockedByAnythingAboveTheEnd)
{
    const Position from(100, 100, 7);
    // The line runs along floor 7 to (102, 100) and then drops to floor 8, so the tile straight
    // above the end decides.
    const Position to(102, 100, 8);
    EXPECT_TRUE(g_map.isSightClear(from, to));
    EXPECT_TRUE(g_map.isSightClear(to, from)) << "the upper position starts either way";

    g_map.getOrCreateTile(Position(102, 100, 7));
    EXPECT_TRUE(g_map.isSightClear(from, to)) << "an empty tile above is open";
    place(itemType, Position(102, 100, 7));
    // The item has no projectile flag, yet it blocks: for the drop, the tile above must be empty,
    // not merely open to shots.
    EXPECT_FALSE(g_map.isSightClear(from, to));
    EXPECT_FALSE(g_map.isSightClear(to, from));
}

TEST_F(MapQueriesTest, LookAndMinimapColourAskTheTile)
{
    place(wallType, Position(100, 100, 7));
    place(groundType, Position(101, 100, 7));
    EXPECT_FALSE(g_map.isLookPossible(Position(100, 100, 7)));
    EXPECT_TRUE(g_map.isLookPossible(Position(101, 100, 7)));
    EXPECT_FALSE(g_map.isLookPossible(Position(102, 100, 7))) << "no tile";
    EXPECT_FALSE(g_map.isLookPossible(Position(65535, 100, 7)));
    EXPECT_EQ(g_map.getMinimapColor(Position(101, 100, 7)), 255) << "a tile without colour";
    EXPECT_EQ(g_map.getMinimapColor(Position(102, 100, 7)), 255) << "the minimap's default record";
    const auto coloured = makeType();
    coloured->flag(ThingFlagAttrGround).minimapColor(30);
    place(coloured, Position(101, 100, 7));
    EXPECT_EQ(g_map.getMinimapColor(Position(101, 100, 7)), 30);
}

TEST_F(MapQueriesTest, FindItemsByIdStopsAtTheLimit)
{
    const auto first = makeItem(itemType, 500);
    g_map.addThing(first, Position(100, 100, 7), -1);
    place(itemType, Position(100, 100, 7), 500);
    place(itemType, Position(101, 100, 7), 500);
    place(itemType, Position(102, 100, 7), 500);
    place(itemType, Position(103, 100, 7), 501);

    // The limit counts items, while the result holds one entry per position. Of the four items
    // with id 500, a limit of 2 ends on the first tile, 3 reaches the second, and 100 finds all
    // three tiles.
    const auto two = g_map.findItemsById(500, 2);
    ASSERT_EQ(two.size(), 1u) << "both matches on the first tile use up the count";
    // The item added later comes before the earlier one in the stack, so it is the one kept.
    EXPECT_NE(two.at(Position(100, 100, 7)), first) << "the first item met in stack order stays";
    EXPECT_EQ(g_map.findItemsById(500, 3).size(), 2u);
    EXPECT_EQ(g_map.findItemsById(500, 100).size(), 3u);
    EXPECT_EQ(g_map.findItemsById(501, 100).size(), 1u);
}

TEST_F(MapQueriesTest, FourTopGroundsOfTheFloorAboveCoverCompletely)
{
    const Position below(100, 100, 7);
    g_map.getOrCreateTile(below);
    bool loading = false;
    // On screen, (101, 101, 6) lies over (100, 100, 7). These offsets fill three cells of the two
    // by two block that starts there; the fourth follows below.
    for (const auto& [dx, dy] : {std::pair{1, 1}, {2, 1}, {1, 2}})
        place(topGroundType, Position(100 + dx, 100 + dy, 6));
    EXPECT_FALSE(g_map.isCompletelyCovered(below, loading, 0)) << "three of four";
    place(topGroundType, Position(102, 102, 6));
    EXPECT_TRUE(g_map.isCompletelyCovered(below, loading, 0));
    // The last argument is the topmost floor considered; with 7, floor 6 is not looked at.
    EXPECT_FALSE(g_map.isCompletelyCovered(below, loading, 7)) << "the floor above is not visible";
    EXPECT_FALSE(loading);
}

TEST_F(MapQueriesTest, OneOpaqueTileCoversOnlyASingleCellWithoutWalkers)
{
    const auto bigType = makeType();
    bigType->size(2, 2);
    struct Case
    {
        const char* name;
        bool createTile;
        TestThingTypePtr thing;
        bool walker;
        // A single opaque tile hides one cell. A two by two item or a walking creature can show
        // outside that cell, so neither counts as covered.
        bool covered;
    };
    const Case cases[] = {
        {"no tile below", false, nullptr, false, true},
        {"one-cell item", true, itemType, false, true},
        {"a two by two item", true, bigType, false, false},
        {"a walker", true, itemType, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_map.clean();
        g_map.setCentralPosition(Position(100, 100, 7));
        place(opaqueType, Position(101, 101, 6));
        const Position below(100, 100, 7);
        // The case without a tile has a null thing, so nothing may be placed for it.
        if (c.createTile) {
            place(c.thing, below);
            if (c.walker) g_map.getTile(below)->addWalkingCreature(makeCreature(1));
        }
        bool loading = false;
        EXPECT_EQ(g_map.isCompletelyCovered(below, loading, 0), c.covered);
    }
}

TEST_F(MapQueriesTest, CoveringReportsTexturesStillBeingPrepared)
{
    const auto building = makeType();
    building->flag(ThingFlagAttrGround).opaque().loading(true);
    place(building, Position(101, 101, 6));
    bool loading = false;
    // An opaque ground whose texture is still loading does not cover yet. The flag tells the
    // caller that this answer may change once loading ends.
    EXPECT_FALSE(g_map.isCompletelyCovered(Position(100, 100, 7), loading, 0));
    EXPECT_TRUE(loading);
}

} // namespace
