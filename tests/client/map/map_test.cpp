/*
 * Drives the global g_map through its public calls and checks what comes back: tiles held in
 * blocks, the things on them, missiles, texts, creatures, widgets and the requests left on map
 * views. MapCacheTest supplies item types and small helpers, and WindowInput feeds modifier keys
 * in through the window. Text changes and the check after a new central position are queued, so
 * those tests poll a dispatcher before they look at the result. g_game and g_window are shared by
 * the whole process, so several tests switch features and the display density back themselves.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/map/tileblock.h"
#include "client/mapfixture.h"
#include "client/world/animatedtext.h"
#include "client/world/statictext.h"
#include "framework/luaengine/luabinder.h"
#include "framework/platform/platformwindow.h"
#include "framework/ui/uiwidget.h"

namespace {

// Reaches the window's own input path, as its message poll does.
struct WindowInput : PlatformWindow
{
    // Naming the members through WindowInput is what grants access to them, while the resulting
    // pointers still belong to the base class and so can be applied to g_window, which is no
    // WindowInput. The modifiers are stored before the listeners are called, because a listener
    // that reads the window's state must find the new keys.
    static void pressModifiers(int32_t modifiers)
    {
        (g_window.*&WindowInput::setKeyboardModifiers)(modifiers);
        (g_window.*&WindowInput::notifyKeyListeners)(true);
    }
};

// GoogleTest builds a new object of this class for each test, so both item types are made afresh
// and a flag set on one cannot reach the next test.
class MapCacheTest : public MapTest
{
protected:
    void SetUp() override
    {
        MapTest::SetUp();
        g_lua.registerClass<UIWidget>();
        groundType->flag(ThingFlagAttrGround);
    }

    // Keeps the order and any repeats of the input, since callers compare the result with an
    // ordered list.
    static std::vector<Position> positionsOf(const std::vector<TilePtr>& tiles)
    {
        std::vector<Position> positions;
        for (const auto& tile : tiles) positions.push_back(tile->getPosition());
        return positions;
    }

    // Builds a text with a single message. The name decides merging, as texts of one speaker at
    // one position become one, and mode 0 makes a label that goes when its tile is cleaned.
    static StaticTextPtr speech(const std::string& name, uint8_t mode, const std::string& text)
    {
        auto speech = std::make_shared<StaticText>();
        speech->addMessage(name, mode, text);
        return speech;
    }

    TestThingTypePtr groundType = makeType();
    TestThingTypePtr itemType = makeType();
};

TEST_F(MapCacheTest, TilesOfDifferentBlocksAreApart)
{
    // With blocks of 32 tiles both lie in block column 3, in rows 3 and 35. The rows are exactly
    // 32 apart, so an index that kept only five bits of the row would put both tiles in one block.
    const Position a(100, 100, 7);
    const Position b(100, 1124, 7);
    EXPECT_NE(TileBlock::indexOf(a), TileBlock::indexOf(b));
    const TilePtr first = g_map.createTile(a);
    const TilePtr second = g_map.createTile(b);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_EQ(g_map.getTile(a), first);
    EXPECT_EQ(g_map.getTile(b), second);
    EXPECT_EQ(g_map.getTile(b)->getPosition(), b);
    EXPECT_EQ(g_map.getTile(Position(101, 100, 7)), nullptr) << "a neighbour in the block has no tile";
}

TEST_F(MapCacheTest, TilesAtBlockAndPageEdgesAreApart)
{
    // Neighbours across block edges (32 tiles) and across the directory's memory pages (512
    // blocks of a row: 16384 tiles), the map's far corner, and the same cells on another floor:
    // each finds its own tile.
    std::vector<Position> positions;
    // Two floors times eight columns times eight rows give 128 positions.
    for (const uint8_t z : {uint8_t(7), uint8_t(8)})
        for (const int x : {0, 31, 32, 1023, 1024, 16383, 16384, 65534})
            for (const int y : {0, 31, 32, 1023, 1024, 16383, 16384, 65534}) positions.emplace_back(x, y, z);
    // All tiles are created before the first lookup, so a tile that took the place of an earlier
    // one would show up in the second loop.
    for (const Position& position : positions) g_map.createTile(position);
    for (const Position& position : positions) {
        const TilePtr& tile = g_map.getTile(position);
        ASSERT_NE(tile, nullptr) << position.toString();
        EXPECT_EQ(tile->getPosition(), position);
    }
    EXPECT_EQ(g_map.getTiles(-1).size(), positions.size());
    // This cell shares its block with (32, 32, 7), which was created above: the block exists, but
    // the cell in it is still empty.
    EXPECT_EQ(g_map.getTile(Position(33, 33, 7)), nullptr);
}

TEST_F(MapCacheTest, PositionsOutsideTheMapFindAndCreateNothing)
{
    // One case for each coordinate: 65534 is the last valid column and row, and 16 lies beyond the
    // last floor.
    for (const Position& position : {Position(65535, 100, 7), Position(100, 65535, 7), Position(100, 100, 16)}) {
        SCOPED_TRACE(position.toString());
        EXPECT_EQ(g_map.getTile(position), nullptr);
        EXPECT_EQ(g_map.createTile(position), nullptr);
        EXPECT_EQ(g_map.getOrCreateTile(position), nullptr);
        // Returns nothing to test here, so the count of tiles after the loop shows whether it made
        // one.
        g_map.addThing(makeItem(itemType), position, -1);
    }
    EXPECT_TRUE(g_map.getTiles(-1).empty());
}

TEST_F(MapCacheTest, GetOrCreateKeepsTheTileAndCreateReplacesIt)
{
    const Position position(300, 300, 7);
    const TilePtr created = g_map.getOrCreateTile(position);
    EXPECT_EQ(g_map.getOrCreateTile(position), created);
    // Unlike getOrCreateTile, this puts a new tile in the slot even when one is there, so a
    // pointer taken earlier no longer names the map's tile.
    const TilePtr replaced = g_map.createTile(position);
    EXPECT_NE(replaced, created);
    EXPECT_EQ(g_map.getTile(position), replaced);
}

TEST_F(MapCacheTest, ThingsInAndOut)
{
    const Position position(200, 200, 7);
    const auto item = makeItem(itemType);
    // The item is refused before a tile is made for it, which is why the position stays without
    // one.
    g_map.addThing(makeItem(itemType, 0), position, -1);
    EXPECT_EQ(g_map.getTile(position), nullptr) << "an item with id 0 is ignored";

    g_map.addThing(item, position, -1);
    ASSERT_NE(g_map.getTile(position), nullptr);
    EXPECT_EQ(g_map.getThing(position, 0), item);
    // With one thing on the tile only index 0 is valid. Both -1 and 1 lie just outside and must
    // fail without taking the item, which the next removal still finds.
    EXPECT_FALSE(g_map.removeThingByPos(position, -1));
    EXPECT_FALSE(g_map.removeThingByPos(position, 1)) << "equal to the thing count";
    EXPECT_TRUE(g_map.removeThingByPos(position, 0));
    // The item is already off its tile, so a second removal reports failure instead of doing harm.
    EXPECT_FALSE(g_map.removeThing(item));

    const auto stranger = makeCreature(5);
    // Gives the creature a position without placing it on the map, so the removal has to cope with
    // a position that has no tile.
    stranger->setPosition(Position(900, 900, 7));
    EXPECT_FALSE(g_map.removeThing(stranger)) << "no tile at its position";
}

TEST_F(MapCacheTest, MissilesAreKeptPerFloorByIdentity)
{
    const auto missile = std::make_shared<Typed<Missile>>(3, makeType());
    const auto other = std::make_shared<Typed<Missile>>(3, makeType());
    g_map.addThing(missile, Position(10, 10, 6), -1);
    EXPECT_EQ(g_map.getFloorMissiles(6), std::vector<MissilePtr>{missile});
    // Adding the missile calls its appear hook exactly once.
    EXPECT_EQ(missile->appeared, 1);
    EXPECT_EQ(g_map.getTile(Position(10, 10, 6)), nullptr) << "missiles fly above the tiles";

    // Now both missiles agree in id and position, so only the identity of the object can tell them
    // apart. The removal must fail and leave the first one in the list.
    other->setPosition(Position(10, 10, 6));
    EXPECT_FALSE(g_map.removeThing(other));
    EXPECT_TRUE(g_map.removeThing(missile));
    EXPECT_TRUE(g_map.getFloorMissiles(6).empty());
}

TEST_F(MapCacheTest, EffectsNeedGroundOnlyWithoutFloatingEffects)
{
    const Position bare(400, 400, 7);
    g_map.setFloatingEffect(false);
    // The position has no ground, so the effect is refused. The tile is made all the same, which
    // the next line relies on when it reads the effects through it.
    g_map.addThing(std::make_shared<TestEffect>(5, makeType()), bare, -1);
    EXPECT_TRUE(g_map.getTile(bare)->getEffects().empty());

    g_map.setFloatingEffect(true);
    g_map.addThing(std::make_shared<TestEffect>(5, makeType()), bare, -1);
    EXPECT_EQ(g_map.getTile(bare)->getEffects().size(), 1u);
}

TEST_F(MapCacheTest, OpaqueRemovalsAndCleaningsReachTheViews)
{
    const auto view = std::make_shared<TestMapView>();
    g_map.addMapView(view);
    const Position position(500, 500, 7);
    const auto opaqueType = makeType();
    opaqueType->opaque();
    const auto wall = makeItem(opaqueType);
    const auto plain = makeItem(itemType);
    g_map.addThing(wall, position, -1);
    g_map.addThing(plain, position, -1);
    // Placing the two items may leave requests of its own; dropping them here means the flags
    // below come from the removals alone.
    view->clearRequests();

    // A plain item hides nothing beneath it, so its removal leaves the view's covered cache valid.
    // Removing the opaque wall can uncover floors below and has to reset it.
    g_map.removeThing(plain);
    EXPECT_FALSE(view->isCoveredCacheResetRequested());
    g_map.removeThing(wall);
    EXPECT_TRUE(view->isCoveredCacheResetRequested());
    EXPECT_FALSE(view->isVisibleTilesRefreshRequested()) << "removals refresh nothing";

    view->setDrawHighlightTarget(true);
    // Both items are gone, yet the tile is still in the map and can be hovered: taking off the
    // last thing does not drop the tile, cleanTile does.
    view->onMouseMove(position);
    ASSERT_NE(view->getHoveredTile(), nullptr);
    // The view must let go of its hovered tile here, or it would go on pointing at one that is no
    // longer in the map.
    g_map.cleanTile(position);
    EXPECT_EQ(view->getHoveredTile(), nullptr);
    EXPECT_TRUE(view->isVisibleTilesRefreshRequested());
    EXPECT_EQ(g_map.getTile(position), nullptr) << "an empty cleaned tile leaves its slot";
}

TEST_F(MapCacheTest, WalkingAndInvalidationReachEveryView)
{
    const auto view = std::make_shared<TestMapView>();
    g_map.addMapView(view);
    view->clearRequests();
    g_map.notifyTileUpdate(Position(65535, 1, 7));
    EXPECT_FALSE(view->isVisibleTilesRefreshRequested()) << "not a map position";
    g_map.notifyTileUpdate(Position(100, 100, 7));
    EXPECT_TRUE(view->isVisibleTilesRefreshRequested());

    // A followed creature walking east selects the view range of that direction.
    const auto creature = makeCreature(1);
    view->followCreature(creature);
    EXPECT_TRUE(creature->isCameraFollowing());
    // The range stored under InvalidDirection serves a creature that stands still. The numbers
    // differ so that the range read back shows which entry was chosen.
    view->setViewRange(Qel::East, {1, 2, 3, 4});
    view->setViewRange(Qel::InvalidDirection, {5, 6, 7, 8});
    view->clearRequests();
    g_map.invalidateMapViews();
    EXPECT_TRUE(view->isRectRefreshRequested());
    EXPECT_EQ(view->getViewRange(), (AwareRange{5, 6, 7, 8})) << "standing";
    // Puts the creature in the middle of a step from the west. The view does not pick its range at
    // this moment but at the next invalidation, so the direction has to be set before that call.
    creature->walkFrom(Position(99, 100, 7), {-32, 0});
    creature->setLastStepDirection(Qel::East);
    g_map.invalidateMapViews();
    EXPECT_EQ(view->getViewRange(), (AwareRange{1, 2, 3, 4}));
}

TEST_F(MapCacheTest, ColouringReachesItemsAndTheTopItemUnderACreature)
{
    const Position position(100, 100, 7);
    const auto item = makeItem(itemType);
    const auto creature = makeCreature(1);
    g_map.addThing(makeItem(groundType, 1), position, -1);
    g_map.addThing(item, position, -1);
    g_map.addThing(creature, position, -1);
    // The stack is ground, item, creature. The colour asked for on the creature lands on the item
    // beneath it, not on the ground.
    g_map.colorizeThing(creature, Color::red);
    EXPECT_EQ(item->getColor(), Color::red);
    // Asked for on the item itself this time, and Color::alpha is the value that stands for no
    // colour.
    g_map.removeThingColor(item);
    EXPECT_EQ(item->getColor(), Color::alpha);
}

TEST_F(MapCacheTest, AwareRangeProjectsOtherFloorsDiagonally)
{
    // The range reaches 8 left, 6 up, 9 right and 7 down, so on floor 7 it spans columns 992 to
    // 1009 and rows 994 to 1007.
    g_map.setCentralPosition(Position(1000, 1000, 7));
    ASSERT_EQ(g_map.getAwareRange(), (AwareRange{8, 6, 9, 7})) << "from the 8 x 6 viewport";
    struct Case
    {
        Position position;
        bool inRange;
    };
    // Columns 991 and 1010 are one step outside. The case on floor 6 is the top left corner moved
    // by one for one floor, 992 + 1 and 994 + 1. The last case has the centre's own column and row
    // and fails by its floor alone.
    for (const Case& c : {Case{{992, 994, 7}, true}, Case{{991, 1000, 7}, false}, Case{{993, 995, 6}, true},
                          Case{{1009, 1007, 7}, true}, Case{{1010, 1000, 7}, false}, Case{{1000, 1000, 8}, false}}) {
        SCOPED_TRACE(c.position.toString());
        EXPECT_EQ(g_map.isInAwareRange(c.position), c.inRange);
    }
    // The bottom value 8 makes this range differ from the map's own 7, and that difference alone
    // lets the position on floor 8 pass.
    EXPECT_TRUE(g_map.isInAwareRange(Position(1000, 1000, 8), AwareRange{8, 6, 9, 7 + 1}))
        << "another range skips the floor test";
}

TEST_F(MapCacheTest, UnawareTilesAreDroppedBlockByBlock)
{
    const Position near(995, 995, 7);
    // Lies 32 left and 24 up from the later centre, which is exactly 4 x 8 and 4 x 6: outside the
    // plain range, on the very corner of the fourfold one. Its block also differs from the one of
    // the near tile, so it can be dropped alone.
    const Position far(968, 976, 7);
    struct Case
    {
        const char* name;
        int feature;
        bool farKept;
    };
    for (const Case& c : {Case{"plain range", 0, false}, Case{"feature 125 times four", 125, true},
                          Case{"feature 72 keeps tiles", 72, true}}) {
        SCOPED_TRACE(c.name);
        if (c.feature) g_game.enableFeature(c.feature);
        // Moves the centre away first, so that the move to (1000, 1000, 7) below is a real change
        // in each case. Setting an equal position would do nothing and drop no tile.
        g_map.setCentralPosition(Position(2000, 2000, 7));
        g_map.getOrCreateTile(near)->addThing(makeItem(itemType), -1);
        g_map.getOrCreateTile(far);
        g_map.setCentralPosition(Position(1000, 1000, 7));
        EXPECT_NE(g_map.getTile(near), nullptr);
        EXPECT_EQ(g_map.getTile(far) != nullptr, c.farKept);
        // A dropped block is made anew, and walked again, when its cell is asked for.
        const TilePtr again = g_map.getOrCreateTile(far);
        EXPECT_EQ(g_map.getTile(far), again);
        // The near tile and the far one, counted once each: a far block made anew must not appear
        // twice in the walk.
        EXPECT_EQ(g_map.getTiles(7).size(), 2u);
        // Empties the map so that the next case does not find the tiles of this one.
        g_map.clean();
        if (c.feature) g_game.disableFeature(c.feature);
    }
}

TEST_F(MapCacheTest, FourfoldRangeStopsAt255)
{
    // 70 x 4 would wrap to 24 and drop a tile 200 tiles away.
    g_game.enableFeature(125);
    g_map.setAwareRange({70, 70, 70, 70});
    g_map.setCentralPosition(Position(1000, 1000, 7));
    g_map.getOrCreateTile(Position(800, 1000, 7));
    // Called directly, because the tile was created after the centre was set and no later move
    // would start the removal.
    g_map.removeUnawareThings();
    EXPECT_NE(g_map.getTile(Position(800, 1000, 7)), nullptr);
    // The game object outlives the test, and a feature left on would widen the range in later
    // ones.
    g_game.disableFeature(125);
}

TEST_F(MapCacheTest, UnawareCreaturesLeaveTheirTilesButStayKnown)
{
    g_map.setCentralPosition(Position(1000, 1000, 7));
    const auto creature = makeCreature(7);
    // Two separate steps: this makes the creature known by its id, and addThing below puts it on a
    // tile. Moving the centre undoes only the second.
    g_map.addCreature(creature);
    g_map.addThing(creature, Position(1001, 1001, 7), -1);
    g_map.setCentralPosition(Position(3000, 3000, 7));
    EXPECT_EQ(g_map.getCreatureById(7), creature);
    // A stack position of -1 means the creature is on no tile.
    EXPECT_EQ(creature->getStackPos(), -1);
    EXPECT_EQ(g_map.getTile(Position(1001, 1001, 7)), nullptr);
    g_map.removeCreatureById(7);
    EXPECT_EQ(g_map.getCreatureById(7), nullptr);
}

TEST_F(MapCacheTest, TilesComeFloorByFloorInBlockInsertionOrder)
{
    // The cells (40, 40) and (41, 40) share a block; the other tiles have one each. Floor 6 comes
    // first though its tile was created fourth, and within floor 7 the block of (200, 200) leads
    // because it was made first, not because of its coordinates.
    const std::vector<Position> created{{200, 200, 7}, {40, 40, 7}, {41, 40, 7}, {10, 10, 6}, {300, 10, 7}};
    for (const auto& position : created) g_map.createTile(position);
    EXPECT_EQ(positionsOf(g_map.getTiles(-1)),
              (std::vector<Position>{{10, 10, 6}, {200, 200, 7}, {40, 40, 7}, {41, 40, 7}, {300, 10, 7}}));
    EXPECT_EQ(positionsOf(g_map.getTiles(6)), std::vector<Position>{Position(10, 10, 6)});
    // A floor beyond the last one gives an empty list, not an error.
    EXPECT_TRUE(g_map.getTiles(16).empty());
}

TEST_F(MapCacheTest, AnEqualCentralPositionPostsNothing)
{
    const auto player = std::make_shared<TestCreatureOf<LocalPlayer>>(1);
    player->setPosition(Position(5, 5, 7));
    GameTestAccess::setSession(nullptr, player);
    const auto view = std::make_shared<TestMapView>();
    g_map.addMapView(view);

    g_map.setCentralPosition(Position(1000, 1000, 7));
    EXPECT_EQ(player->getPosition(), Position(5, 5, 7)) << "the check waits for the dispatcher";
    pollDispatchers();
    EXPECT_EQ(player->getPosition(), Position(1000, 1000, 7)) << "the player was on no tile";

    // A second check would move the player back to (1000, 1000, 7), since it is still on no tile.
    // Staying at (6, 6, 7) therefore proves that nothing was posted.
    player->setPosition(Position(6, 6, 7));
    view->clearRequests();
    g_map.setCentralPosition(Position(1000, 1000, 7));
    pollDispatchers();
    EXPECT_EQ(player->getPosition(), Position(6, 6, 7));
    EXPECT_FALSE(view->isVisibleTilesRefreshRequested());
}

TEST_F(MapCacheTest, TextsChangeOnlyWhenTheTextDispatcherPolls)
{
    const Position position(100, 100, 7);
    // Three texts at one position give two entries: Ann's second line joins her first, and Bob
    // starts his own.
    g_map.addStaticText(speech("Ann", 1, "hello"), position);
    g_map.addStaticText(speech("Ann", 1, "again"), position);
    g_map.addStaticText(speech("Bob", 1, "hi"), position);
    // Texts that are both numbers add up: 10 and 5 become a single 15.
    g_map.addAnimatedText(std::make_shared<AnimatedText>("10", 180), position);
    g_map.addAnimatedText(std::make_shared<AnimatedText>("5", 180), position);
    EXPECT_TRUE(g_map.getStaticTexts().empty());
    EXPECT_TRUE(g_map.getAnimatedTexts().empty());

    g_textDispatcher.poll();
    ASSERT_EQ(g_map.getStaticTexts().size(), 2u);
    EXPECT_EQ(g_map.getStaticTexts()[0]->getMessageCount(), 2u) << "the same speaker merges";
    EXPECT_EQ(g_map.getStaticTexts()[1]->getPosition(), position);
    ASSERT_EQ(g_map.getAnimatedTexts().size(), 1u);
    EXPECT_EQ(g_map.getAnimatedTexts()[0]->getText(), "15");

    // Works at once, unlike adding, which waits for the poll.
    g_map.cleanTexts();
    EXPECT_TRUE(g_map.getStaticTexts().empty());
    EXPECT_TRUE(g_map.getAnimatedTexts().empty());

    // Numbers beyond 64 bits, and sums that would pass them, stand on their own.
    g_map.addAnimatedText(std::make_shared<AnimatedText>("99999999999999999999", 180), position);
    g_map.addAnimatedText(std::make_shared<AnimatedText>("1", 180), position);
    // The largest signed 64-bit number; adding 1 to it would overflow, so it stays a separate
    // text.
    g_map.addAnimatedText(std::make_shared<AnimatedText>("9223372036854775807", 180), position);
    // Four texts go in and three remain. This one joins the earlier 1 although the large number
    // was added in between, so merging looks further back than the latest text.
    g_map.addAnimatedText(std::make_shared<AnimatedText>("1", 180), position);
    g_textDispatcher.poll();
    EXPECT_EQ(g_map.getAnimatedTexts().size(), 3u) << "only 1 merged into the first 1";
}

// Cleaned tiles drop their labels (texts of mode 0; the others expire by themselves). A batch drops
// them in one event, and only where it cleaned; without a map view no panel would run that event,
// so the map runs it at once.
TEST_F(MapCacheTest, CleanedTilesDropTheirLabels)
{
    // Three columns of a description, the last one shorter, then a tile elsewhere and one below.
    const std::vector<Position> cleaned = {{10, 10, 7}, {10, 11, 7}, {10, 12, 7}, {11, 10, 7}, {11, 11, 7},
                                           {11, 12, 7}, {12, 10, 7}, {12, 11, 7}, {20, 5, 7},  {11, 11, 6}};
    // (12, 12, 7) fills the gap in the short third column, so dropping labels by the rectangle
    // around the cleaned tiles would wrongly take it. (10, 10, 6) has the column and row of a
    // cleaned tile but another floor.
    const std::vector<Position> untouched = {{12, 12, 7}, {13, 10, 7}, {10, 9, 7}, {9, 12, 7}, {20, 6, 7}, {10, 10, 6}};
    const struct
    {
        const char* name;
        bool batch;
        bool view;
    } cases[] = {{"one by one", false, false}, {"in a batch", true, false}, {"in a batch, with a map view", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Seven texts survive each case and would otherwise be counted again in the next.
        g_map.cleanTexts();
        for (const auto& list : {cleaned, untouched})
            for (const Position& position : list) g_map.addStaticText(speech("", 0, "label"), position);
        // Stands on a cleaned position but has mode 1, so it must survive.
        g_map.addStaticText(speech("Ann", 1, "hello"), Position(11, 11, 7));
        g_textDispatcher.poll();
        const auto view = std::make_shared<TestMapView>();
        if (c.view) g_map.addMapView(view);

        {
            // The braces around this matter: the batch ends when the optional goes out of scope,
            // and the checks below need it ended.
            std::optional<Map::CleanBatch> batch;
            if (c.batch) batch.emplace(g_map);
            for (const Position& position : cleaned) g_map.cleanTile(position);
        }
        if (c.view) {
            // 10 cleaned, 6 untouched and Ann's text make 17: with a view attached the drop is
            // only queued. The poll after it plays the part of the panel.
            EXPECT_EQ(g_map.getStaticTexts().size(), cleaned.size() + untouched.size() + 1) << "until a panel draws";
            g_textDispatcher.poll();
            // The next case or test must start without a view, as its presence decides whether the
            // drop is queued.
            g_map.removeMapView(view);
        }
        std::vector<Position> left;
        for (const auto& text : g_map.getStaticTexts()) left.push_back(text->getPosition());
        // The survivors keep the order in which they were added, with Ann's text last.
        std::vector<Position> expected = untouched;
        expected.push_back(Position(11, 11, 7));
        EXPECT_EQ(left, expected);
    }
}

TEST_F(MapCacheTest, AnimatedTextsAtOnePositionStackByTheAgeOfTheLast)
{
    // Duration 1000 ms: under 250 ms the new text sits y - int(age * 0.048 - 12) lower, at most 12.
    struct Case
    {
        int64_t age;
        int y;
    };
    // At age 100 the formula gives 4.8 - 12 = -7.2, cut to -7, so 7 lower. At 240 it gives -0.48,
    // which is cut to 0, and 300 is past the limit of 250.
    for (const Case& c : {Case{0, 12}, Case{100, 7}, Case{200, 2}, Case{240, 0}, Case{300, 0}}) {
        SCOPED_TRACE(c.age);
        g_map.cleanTexts();
        // Each case turns the clock back to the same start, so the age of the first text is
        // exactly c.age.
        setMillis(20'000);
        g_map.addAnimatedText(std::make_shared<AnimatedText>("miss", 180), Position(1, 1, 7));
        g_textDispatcher.poll();
        setMillis(20'000 + c.age);
        const auto next = std::make_shared<AnimatedText>("miss", 180);
        g_map.addAnimatedText(next, Position(1, 1, 7));
        g_textDispatcher.poll();
        // The words are equal but not numbers, so they do not merge and stack instead.
        ASSERT_EQ(g_map.getAnimatedTexts().size(), 2u);
        EXPECT_EQ(next->getOffset().y, c.y);
    }

    // A third young text would sit 12 below the second one's 12; it stops at 12.
    const auto third = std::make_shared<AnimatedText>("miss", 180);
    setMillis(30'000);
    g_map.cleanTexts();
    // The clock stands still while all three are added, so each finds the one before it at age 0.
    for (int i = 0; i < 2; ++i) g_map.addAnimatedText(std::make_shared<AnimatedText>("miss", 180), Position(1, 1, 7));
    g_map.addAnimatedText(third, Position(1, 1, 7));
    g_textDispatcher.poll();
    EXPECT_EQ(g_map.getAnimatedTexts()[1]->getOffset().y, 12);
    EXPECT_EQ(third->getOffset().y, 12);
}

TEST_F(MapCacheTest, ClearingDynamicObjectsLeavesNothingBehind)
{
    const Position position(100, 100, 7);
    const auto creature = makeCreature(3);
    g_map.addCreature(creature);
    g_map.addThing(makeItem(groundType, 1), position, -1);
    g_map.addThing(creature, position, -1);
    g_map.addThing(std::make_shared<Typed<Missile>>(3, makeType()), Position(1, 1, 7), -1);
    g_map.addStaticText(speech("Ann", 1, "hello"), position);
    g_textDispatcher.poll();
    // The test keeps its own pointers to both widgets, so it can still ask them whether they were
    // destroyed after the map lets go of them.
    const auto widget = std::make_shared<UIWidget>();
    const auto info = std::make_shared<UIWidget>();
    g_map.getTile(position)->attachWidget(widget);
    creature->setWidgetInformation(info);
    ASSERT_TRUE(g_map.isWidgetAttached(widget));
    ASSERT_TRUE(g_map.isWidgetAttached(info));

    g_map.clearDynamicObjects();
    EXPECT_TRUE(g_map.getTiles(-1).empty());
    EXPECT_TRUE(g_map.getFloorMissiles(7).empty());
    EXPECT_TRUE(g_map.getStaticTexts().empty());
    EXPECT_TRUE(g_map.getCreatures().empty());
    EXPECT_TRUE(g_map.getAttachedWidgets().empty());
    EXPECT_TRUE(widget->isDestroyed());
    EXPECT_TRUE(info->isDestroyed());
    EXPECT_EQ(creature->getWidgetInformation(), nullptr);
}

// A tile's removal callback may drop creatures from the map while the map is busy removing
// them: every creature is still dealt with.
TEST_F(MapCacheTest, ARemovalHandlerThatDropsTheOtherCreatureMissesNone)
{
    // These lie 20 and 21 columns right of the centre: past the plain range of 9, inside the
    // fourfold 36. The creatures are thus removed while their tiles, which carry the handlers,
    // stay.
    const Position places[] = {{1020, 1000, 7}, {1021, 1000, 7}};
    // The handlers below are Lua scripts, so the map call and the tile lookup they use have to be
    // bound before the scripts run.
    g_lua.registerSingletonClass("g_map");
    g_lua.bindSingletonFunction("g_map", "removeCreatureById", &Map::removeCreatureById, &g_map);
    g_lua.bindGlobalFunction("tileAt", [](int x, int y, int z) { return g_map.getTile(Position(x, y, z)); });
    g_game.enableTileThingLuaCallback(true);

    struct Case
    {
        const char* name;
        void (*act)();
        bool (*done)(const CreaturePtr&);
    };
    const Case cases[] = {
        {"out of the aware range, on tiles the fourfold range keeps", [] { g_map.removeUnawareThings(); },
         [](const CreaturePtr& creature) { return creature->getStackPos() == -1; }},
        {"at the end of the session", [] { g_map.clearDynamicObjects(); },
         [](const CreaturePtr& creature) { return creature->getWidgetInformation() == nullptr; }},
    };
    g_game.enableFeature(125);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the creatures are placed, so that moving the centre does not remove them
        // early and c.act is what starts the removal.
        g_map.setCentralPosition(Position(1000, 1000, 7));
        std::vector<CreaturePtr> creatures;
        for (const Position& place : places) {
            g_map.addThing(makeItem(groundType, 1), place, -1);
            // The size is read before the new element goes in, so the creatures get the ids 7 and
            // 8 that the scripts name.
            creatures.push_back(makeCreature(uint32_t(7 + creatures.size())));
            g_map.addCreature(creatures.back());
            g_map.addThing(creatures.back(), place, -1);
            creatures.back()->setWidgetInformation(std::make_shared<UIWidget>());
        }
        // Whichever creature goes first, its tile's handler drops the other.
        run("tileAt(1020, 1000, 7).onRemoveThing = function() g_map.removeCreatureById(8) end\n"
            "tileAt(1021, 1000, 7).onRemoveThing = function() g_map.removeCreatureById(7) end");

        c.act();
        // The vector still owns both creatures, so the one dropped by the handler can be examined
        // too.
        for (const CreaturePtr& creature : creatures) EXPECT_TRUE(c.done(creature)) << "creature " << creature->getId();
        // Drops the tiles together with their handlers before the next case places new ones at the
        // same positions.
        g_map.clean();
    }
    g_game.disableFeature(125);
}

TEST_F(MapCacheTest, AttachedWidgetsFollowAWalkingCreatureAtEachHudScale)
{
    const auto view = std::make_shared<TestMapView>();
    // The rectangle of 480 x 352 holds 15 x 11 tiles of 32 pixels, so the map is drawn at its own
    // size. The camera sits at grid tile (7, 5), which puts the creature one column further at (8,
    // 5).
    view->setGeometry(Position(100, 100, 7), 32, {7, 5}, Rect(10, 20, 480, 352));
    const auto creature = makeCreature(4);
    g_map.addThing(creature, Position(101, 100, 7), -1);
    // Half a step east of (100, 100): drawn 16 pixels left of its tile.
    creature->walkFrom(Position(100, 100, 7), {-16, 0});
    const auto widget = std::make_shared<UIWidget>();
    widget->setRect(Rect(0, 0, 10, 10));
    creature->attachWidget(widget);

    struct Case
    {
        float hudScale;
        Point topLeft;
    };
    // Tile (8, 5) of the grid is (256, 160); the creature adds 16 - 16 across and -2 down.
    for (const Case& c : {Case{1.0f, {266, 178}}, Case{2.0f, {133, 89}}}) {
        SCOPED_TRACE(c.hudScale);
        // The widget's place is divided by the density. At 1 it is 256 + 10 and 160 - 2 + 20, so
        // (266, 178); at 2 it is half of that, (133, 89), while the size stays the same.
        g_window.setDisplayDensity(c.hudScale);
        g_map.updateAttachedWidgets(view);
        EXPECT_EQ(widget->getRect().topLeft(), c.topLeft);
        EXPECT_EQ(widget->getRect().size(), Size(10, 10));
    }
    // The window is shared with the other tests, which expect a density of 1.
    g_window.setDisplayDensity(1.0f);

    widget->hide();
    // Put back at the origin first, so that any move of the hidden widget would be seen.
    widget->setRect(Rect(0, 0, 10, 10));
    g_map.updateAttachedWidgets(view);
    EXPECT_EQ(widget->getRect().topLeft(), Point(0, 0)) << "hidden widgets stay";
}

TEST_F(MapCacheTest, ShiftReachesEveryViewThroughTheWindowListener)
{
    const auto view = std::make_shared<TestMapView>();
    g_map.addMapView(view);
    view->setDrawHighlightTarget(true);
    const TilePtr& tile = g_map.getOrCreateTile(Position(100, 100, 7));
    tile->addThing(makeItem(groundType, 1), -1);
    // The Shift hover walks the view's floors, which a visible-tile pass sets.
    view->setCameraPosition(Position(100, 100, 7));
    view->updateRect(Rect(0, 0, 480, 352));
    view->updateVisibleTiles();
    view->onMouseMove(Position(100, 100, 7));
    // The state without Shift, needed as a baseline: the key press below has to change it without
    // a further mouse move.
    EXPECT_EQ(tile->getSelectType(), FilteredSelection);

    WindowInput::pressModifiers(Fw::KeyboardShiftModifier);
    EXPECT_TRUE(view->isShiftPressed());
    EXPECT_EQ(tile->getSelectType(), UnfilteredSelection) << "the hover is chosen again";
    // Releasing the key takes the same path, and the tile goes back to the filtered selection.
    WindowInput::pressModifiers(Fw::KeyboardNoModifier);
    EXPECT_FALSE(view->isShiftPressed());
    EXPECT_EQ(tile->getSelectType(), FilteredSelection);
}

} // namespace
