#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "client/game/gameconfig.h"
#include "client/mapfixture.h"
#include "client/world/statictext.h"
#include "framework/platform/platformwindow.h"

namespace {

class MapViewTest : public MapTest
{
protected:
    void SetUp() override
    {
        MapTest::SetUp();
        groundType->flag(ThingFlagAttrGround);
        corpseType->flag(ThingFlagAttrLyingCorpse).size(2, 2);
        view = std::make_shared<TestMapView>();
    }

    void ground(const Position& position) { g_map.addThing(makeItem(groundType, 1), position, -1); }
    // Grounds over the square on the floors, but for a hole now and then, with a lying corpse now
    // and then, so that the covered flags and the corpse marks are exercised.
    void holedGrounds(int low, int high, int firstFloor, int lastFloor)
    {
        for (int z = firstFloor; z <= lastFloor; ++z) {
            for (int x = low; x <= high; ++x) {
                for (int y = low; y <= high; ++y) {
                    if ((x * 7 + y * 3 + z) % 5 == 0) continue;
                    const Position position(x, y, z);
                    ground(position);
                    if ((x + y * 11 + z) % 13 == 0) g_map.addThing(makeItem(corpseType, 2), position, -1);
                }
            }
        }
    }
    // A view of the view's new size that collects on the logic thread alone.
    std::shared_ptr<TestMapView> sizeBesideOneThread(const Size& size)
    {
        const auto single = std::make_shared<TestMapView>();
        for (const auto& v : {view, single}) {
            v->setLimitVisibleDimension(false);
            v->setVisibleDimension(size);
        }
        single->setMultithreaded(false);
        return single;
    }
    // A pass of each view, asked for, at the camera.
    static void refresh(std::initializer_list<std::shared_ptr<TestMapView>> views, const Position& camera)
    {
        for (const auto& v : views) {
            v->requestVisibleTilesRefresh();
            v->setCameraPosition(camera);
            v->updateRect(Rect(0, 0, 480, 352));
            v->updateVisibleTiles();
        }
    }

    // A pass as the frame runs it: rectangles first, then the tiles.
    void pass(const Position& camera)
    {
        view->setCameraPosition(camera);
        view->updateRect(Rect(0, 0, 480, 352));
        view->updateVisibleTiles();
    }

    TestThingTypePtr groundType = makeType();
    TestThingTypePtr corpseType = makeType();
    std::shared_ptr<TestMapView> view;
};

TEST_F(MapViewTest, GeometryFollowsTheVisibleDimension)
{
    struct Case
    {
        Size visible;
        float scale;
        uint16_t tileSize;
        Size draw;
        Point center;
        bool multithreaded;
    };
    view->setLimitVisibleDimension(false);
    for (const Case& c :
         {Case{{201, 201}, 0.5f, 16, {204, 204}, {101, 101}, true},
          Case{{401, 401}, 0.25f, 8, {404, 404}, {201, 201}, true},
          Case{{115, 11}, 0.5f, 16, {118, 14}, {58, 6}, false}, Case{{15, 11}, 1.0f, 32, {18, 14}, {8, 6}, false}}) {
        SCOPED_TRACE(c.visible.width());
        view->setVisibleDimension(c.visible);
        EXPECT_EQ(view->getVisibleDimension(), c.visible);
        EXPECT_EQ(view->getDrawInfo().scaleFactor, c.scale);
        EXPECT_EQ(view->getTileSize(), c.tileSize);
        EXPECT_EQ(view->getDrawDimension(), c.draw);
        EXPECT_EQ(view->getVirtualCenterOffset(), c.center);
        EXPECT_EQ(view->getFrameBufferRect(), Rect(0, 0, c.draw.width() * c.tileSize, c.draw.height() * c.tileSize));
        EXPECT_EQ(view->isMultithreaded(), c.multithreaded);
    }
    EXPECT_EQ(view->getFrameBufferRect().size(), Size(576, 448));

    // The default aware range is 8, 6 to the west and north.
    const AwareRange& drawn = view->getDrawInfo().viewRange;
    EXPECT_EQ((std::vector<int>{drawn.left, drawn.top, drawn.right, drawn.bottom}), (std::vector<int>{8, 6, 9, 7}));
    const AwareRange& current = view->getViewRange();
    EXPECT_EQ((std::vector<int>{current.left, current.top, current.right, current.bottom}),
              (std::vector<int>{9, 7, 10, 8}));
}

TEST_F(MapViewTest, RefusedDimensionsKeepTheGeometry)
{
    LogCapture log;
    view->clearRequests();
    view->setVisibleDimension(Size(15, 11));
    EXPECT_FALSE(view->isVisibleTilesRefreshRequested()) << "the same size twice does nothing";
    EXPECT_TRUE(log.empty());

    for (const auto& [size, text] : std::vector<std::pair<Size, std::string>>{
             {{16, 11}, "visible dimension must be odd"}, {{1, 1}, "reach max zoom in"}, {{201, 201}, ""}}) {
        log.restart();
        view->setVisibleDimension(size);
        EXPECT_EQ(view->getVisibleDimension(), Size(15, 11));
        EXPECT_EQ(view->getTileSize(), 32);
        if (text.empty())
            EXPECT_TRUE(log.empty()) << "beyond the aware range is refused silently: " << log.all();
        else
            EXPECT_TRUE(log.contains(text)) << log.all();
    }
    EXPECT_FALSE(view->isVisibleTilesRefreshRequested());
}

TEST_F(MapViewTest, FloorsFollowTheCameraAndTheRoofsAboveIt)
{
    ground(Position(100, 100, 10));
    pass(Position(100, 100, 10));
    EXPECT_EQ(view->getFirstVisibleFloor(), 8);
    EXPECT_EQ(view->getLastVisibleFloor(), 12);

    // A roof above a diagonal neighbour lies outside the probes.
    ground(Position(200, 200, 7));
    ground(Position(199, 199, 6));
    pass(Position(200, 200, 7));
    EXPECT_EQ(view->getFirstVisibleFloor(), 0);
    EXPECT_EQ(view->getLastVisibleFloor(), 7);

    ground(Position(300, 300, 7));
    ground(Position(300, 300, 6));
    pass(Position(300, 300, 7));
    EXPECT_EQ(view->getFirstVisibleFloor(), 7);

    view->setFloorViewMode(Qel::FloorViewAlways);
    pass(Position(300, 301, 7));
    EXPECT_EQ(view->getFirstVisibleFloor(), 0) << "all floors ignore the roofs";
}

TEST_F(MapViewTest, AJumpOfThreeTilesOrAFloorChangeResetsRunningFades)
{
    view->setFloorViewMode(Qel::FloorViewFade);
    // Roofs over the cells the camera moves to; none where it starts.
    for (int x : {102, 104, 107}) {
        ground(Position(x, 100, 7));
        ground(Position(x, 100, 6));
    }
    ground(Position(100, 100, 7));
    pass(Position(100, 100, 7));
    EXPECT_EQ(view->getFirstVisibleFloor(), 0);

    pass(Position(102, 100, 7));
    ASSERT_EQ(view->getFirstVisibleFloor(), 7);
    setMillis(10'000 + 250);
    EXPECT_FLOAT_EQ(view->getFloorFadeLevel(6), 0.5f) << "floor 6 disappears over 500 ms";

    pass(Position(104, 100, 7));
    EXPECT_FLOAT_EQ(view->getFloorFadeLevel(6), 0.5f) << "two tiles keep the fade running";

    pass(Position(107, 100, 7));
    EXPECT_FLOAT_EQ(view->getFloorFadeLevel(6), 0.0f) << "three tiles end it at once";
    EXPECT_FLOAT_EQ(view->getFloorFadeLevel(7), 1.0f);
}

TEST_F(MapViewTest, TilesAreCollectedByDiagonalFromWestToEastDeepestFloorFirst)
{
    // The draw grid starts at camera − (8, 6); the cells (0, 0), (1, 0) and (0, 1) of it.
    const Position camera(100, 100, 7);
    for (const Position& cell : {Position(93, 94, 7), Position(92, 95, 7), Position(92, 94, 7)}) ground(cell);
    // Floor 6 is seen one cell to the south-east.
    ground(Position(93, 95, 6));
    pass(camera);

    std::vector<Position> floor7;
    for (const TilePtr& tile : view->getFloorCache(7).tiles) floor7.push_back(tile->getPosition());
    EXPECT_EQ(floor7, (std::vector<Position>{{92, 94, 7}, {92, 95, 7}, {93, 94, 7}}));
    ASSERT_EQ(view->getFloorCache(6).tiles.size(), 1u);
    EXPECT_EQ(view->getLowestCachedFloor(), 6);
    EXPECT_EQ(view->getHighestCachedFloor(), 7);
    EXPECT_FALSE(view->isVisibleTilesRefreshRequested());

    view->setCameraPosition(Position());
    view->updateRect(Rect(0, 0, 480, 352));
    view->requestVisibleTilesRefresh();
    view->updateVisibleTiles();
    EXPECT_TRUE(view->isVisibleTilesRefreshRequested()) << "an invalid camera makes no pass";
}

TEST_F(MapViewTest, EveryViewSizeCollectsItsCellsTilesInDrawingOrder)
{
    // The draw grid of each size, filled but for a hole now and then: the camera floor's list is
    // its tiles sorted by diagonal (ix + iy), then west to east, whatever the size, which gives
    // diagonals shorter and longer than a collection looks ahead, and worker ranges.
    const Position camera(1000, 1000, 7);
    for (const Size& visible : {Size(3, 3), Size(15, 11), Size(41, 3), Size(151, 151)}) {
        SCOPED_TRACE(std::to_string(visible.width()) + " x " + std::to_string(visible.height()));
        g_map.clean();
        view = std::make_shared<TestMapView>();
        view->setLimitVisibleDimension(false);
        view->setVisibleDimension(visible);
        const Size draw = view->getDrawDimension();
        const Point offset = view->getVirtualCenterOffset();
        std::vector<std::tuple<int, int, Position>> cells;
        for (int ix = 0; ix < draw.width(); ++ix) {
            for (int iy = 0; iy < draw.height(); ++iy) {
                if ((ix * 7 + iy * 3) % 11 == 0) continue;
                const Position position(camera.x + ix - offset.x, camera.y + iy - offset.y, camera.z);
                ground(position);
                cells.emplace_back(ix + iy, ix, position);
            }
        }
        std::sort(cells.begin(), cells.end(), [](const auto& a, const auto& b) {
            return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
        });
        std::vector<Position> expected;
        for (const auto& cell : cells) expected.push_back(std::get<2>(cell));

        pass(camera);
        EXPECT_EQ(view->isMultithreaded(), visible.width() > 115);
        std::vector<Position> collected;
        for (const TilePtr& tile : view->getFloorCache(7).tiles) collected.push_back(tile->getPosition());
        EXPECT_EQ(collected, expected);
    }
}

TEST_F(MapViewTest, AWorkerPassCollectsWhatTheLogicThreadCollects)
{
    // Four floors of grounds with holes and corpses.
    const Position camera(500, 500, 7);
    holedGrounds(400, 600, 4, 7);
    view->setLimitVisibleDimension(false);
    view->setVisibleDimension(Size(151, 151));
    ASSERT_TRUE(view->isMultithreaded());

    const auto snapshot = [&] {
        std::vector<std::vector<Position>> floors;
        for (int z = 0; z <= g_gameConfig.getMapMaxZ(); ++z) {
            floors.emplace_back();
            for (const TilePtr& tile : view->getFloorCache(z).tiles) floors.back().push_back(tile->getPosition());
        }
        std::vector<bool> flags;
        for (const TilePtr& tile : g_map.getTiles()) flags.push_back(tile->isDrawingTopAndCreatures());
        return std::tuple(floors, flags, view->getLowestCachedFloor(), view->getHighestCachedFloor());
    };

    view->setMultithreaded(false);
    pass(camera);
    const auto single = snapshot();
    EXPECT_GT(std::get<0>(single)[7].size(), 15000u);
    EXPECT_NE(std::count(std::get<1>(single).begin(), std::get<1>(single).end(), false), 0);

    view->setMultithreaded(true);
    view->requestVisibleTilesRefresh();
    view->updateVisibleTiles();
    EXPECT_TRUE(single == snapshot());
}

TEST_F(MapViewTest, APassAfterTilesWentHoldsTheTilesLeftAndLetsGoOfTheOthers)
{
    // A pass writes over the lists of the last one: what it no longer finds must not stay behind,
    // in the floor caches or the worker buckets, nor after the view leaves the workers.
    const Position camera(300, 300, 7);
    for (int x = 210; x <= 390; ++x)
        for (int y = 210; y <= 390; ++y) ground(Position(x, y, 7));
    const auto positions = [&] {
        std::vector<Position> list;
        for (const TilePtr& tile : view->getFloorCache(7).tiles) list.push_back(tile->getPosition());
        return list;
    };
    std::vector<Position> gone;
    const auto cleanEvery = [&](int nth) {
        std::vector<std::weak_ptr<Tile>> cleaned;
        gone.clear();
        for (int x = 210; x <= 390; ++x) {
            for (int y = 210; y <= 390; ++y) {
                const Position position(x, y, 7);
                const TilePtr& tile = g_map.getTile(position);
                if (!tile || (x * 3 + y) % nth != 0) continue;
                cleaned.push_back(tile);
                gone.push_back(position);
                g_map.cleanTile(position);
            }
        }
        return cleaned;
    };
    const auto without = [](std::vector<Position> list, const std::vector<Position>& gone) {
        std::erase_if(list, [&](const Position& p) { return std::find(gone.begin(), gone.end(), p) != gone.end(); });
        return list;
    };
    for (const bool multithreaded : {false, true}) {
        SCOPED_TRACE(multithreaded ? "worker pass" : "logic thread");
        view->setLimitVisibleDimension(false);
        view->setVisibleDimension(multithreaded ? Size(161, 161) : Size(41, 41));
        view->setMultithreaded(multithreaded);
        view->requestVisibleTilesRefresh();
        pass(camera);
        const std::vector<Position> before = positions();
        ASSERT_FALSE(before.empty());

        const auto cleaned = cleanEvery(multithreaded ? 7 : 5);
        view->requestVisibleTilesRefresh();
        pass(camera);
        EXPECT_EQ(positions(), without(before, gone));
        EXPECT_TRUE(std::all_of(cleaned.begin(), cleaned.end(), [](const auto& tile) { return tile.expired(); }));
    }

    // The buckets of the last worker pass let go once the logic thread collects alone.
    const std::vector<Position> before = positions();
    view->setMultithreaded(false);
    const auto cleaned = cleanEvery(3);
    view->requestVisibleTilesRefresh();
    pass(camera);
    EXPECT_LT(positions().size(), before.size());
    EXPECT_TRUE(std::all_of(cleaned.begin(), cleaned.end(), [](const auto& tile) { return tile.expired(); }));
}

TEST_F(MapViewTest, WorkerPassesAfterMapChangesHoldWhatTheLogicThreadCollects)
{
    // A worker pass keeps the parts of its last lists that did not change: tiles gone at the start
    // of the drawing order move every later part, a swap within one diagonal changes a part but
    // not its length, and a pass of the logic thread in between leaves nothing to keep.
    const Position camera(300, 300, 7);
    for (int x = 210; x <= 390; ++x)
        for (int y = 210; y <= 390; ++y) ground(Position(x, y, 7));
    const auto single = sizeBesideOneThread(Size(161, 161));
    ASSERT_TRUE(view->isMultithreaded());
    const auto positions = [](const TestMapView& v) {
        std::vector<Position> list;
        for (const TilePtr& tile : v.getFloorCache(7).tiles) list.push_back(tile->getPosition());
        return list;
    };
    const auto both = [&] {
        refresh({view, single}, camera);
        return positions(*view) == positions(*single);
    };
    // The view's first cell is (219, 219): diagonal d holds the cells whose offsets from it sum to d.
    EXPECT_TRUE(both());
    g_map.cleanTile(Position(220, 220, 7));
    EXPECT_TRUE(both()) << "a tile gone from the first range";
    g_map.cleanTile(Position(221, 219, 7));
    ground(Position(220, 220, 7));
    EXPECT_TRUE(both()) << "a tile for another on the same diagonal";
    g_map.cleanTile(Position(382, 382, 7));
    ground(Position(383, 383, 7));
    EXPECT_TRUE(both()) << "the last cell for one outside the view";
    EXPECT_TRUE(both()) << "nothing changed";

    view->setMultithreaded(false);
    g_map.cleanTile(Position(300, 300, 7));
    EXPECT_TRUE(both());
    view->setMultithreaded(true);
    ground(Position(300, 300, 7));
    EXPECT_TRUE(both()) << "workers after the logic thread";
}

TEST_F(MapViewTest, WorkerPassesAfterCameraStepsHoldWhatTheLogicThreadCollects)
{
    // A step of the camera changes every list: the worker ranges write the floor caches at the
    // places the ranges before them end, while a tile gone shortens a range and moves every later
    // one, and a range that did not change may still have moved. Holes and corpses on the three
    // floors an underground camera shows, the deeper ones through the holes.
    const Position camera(300, 300, 9);
    holedGrounds(200, 400, 9, 11);
    const auto single = sizeBesideOneThread(Size(161, 161));
    ASSERT_TRUE(view->isMultithreaded());
    const auto floors = [](const TestMapView& v) {
        std::vector<std::vector<Tile*>> lists;
        for (int z = 0; z <= g_gameConfig.getMapMaxZ(); ++z) {
            lists.emplace_back();
            for (const TilePtr& tile : v.getFloorCache(z).tiles) lists.back().push_back(tile.get());
            for (const TilePtr& tile : v.getFloorCache(z).shades) lists.back().push_back(tile.get());
        }
        return lists;
    };
    const auto both = [&](const Position& at) {
        refresh({view, single}, at);
        return floors(*view) == floors(*single);
    };
    EXPECT_TRUE(both(camera));
    ASSERT_GT(view->getFloorCache(10).tiles.size(), 1000u);
    EXPECT_TRUE(both(Position(301, 300, 9))) << "east";
    EXPECT_TRUE(both(Position(301, 301, 9))) << "south";
    g_map.cleanTile(Position(223, 224, 9));
    EXPECT_TRUE(both(Position(300, 301, 9))) << "west, a tile gone from the first range";
    g_map.cleanTile(Position(299, 302, 10));
    EXPECT_TRUE(both(Position(300, 301, 9))) << "still, one gone from the middle of a deeper floor";
    ground(Position(223, 224, 9));
    ground(Position(299, 302, 10));
    EXPECT_TRUE(both(camera)) << "north, both back";
    EXPECT_TRUE(both(camera)) << "still";
}

TEST_F(MapViewTest, ALyingCorpseMarksTheCellsItOverlaps)
{
    const Position corpse(100, 100, 7);
    for (int x = 98; x <= 101; ++x)
        for (int y = 98; y <= 101; ++y) ground(Position(x, y, 7));
    g_map.addThing(makeItem(corpseType, 2), corpse, -1);
    pass(corpse);

    std::vector<Position> marked;
    for (int y = 98; y <= 101; ++y)
        for (int x = 98; x <= 101; ++x)
            if (!g_map.getTile(Position(x, y, 7))->isDrawingTopAndCreatures()) marked.emplace_back(x, y, 7);
    EXPECT_EQ(marked, (std::vector<Position>{{99, 99, 7}, {100, 99, 7}, {99, 100, 7}}));
    ASSERT_NE(g_map.getTile(corpse)->getCorpseCoveredTiles(), nullptr);
    EXPECT_EQ(g_map.getTile(corpse)->getCorpseCoveredTiles()->size(), 3u);
}

TEST_F(MapViewTest, ACorpseTakenAwayLeavesNoMarksAfterTheNextPass)
{
    const Position corpse(100, 100, 7);
    for (int x = 98; x <= 101; ++x)
        for (int y = 98; y <= 101; ++y) ground(Position(x, y, 7));
    const ItemPtr item = makeItem(corpseType, 2);
    for (const bool multithreaded : {false, true}) {
        SCOPED_TRACE(multithreaded ? "worker pass" : "logic thread");
        view->setLimitVisibleDimension(false);
        view->setVisibleDimension(Size(multithreaded ? 161 : 15, multithreaded ? 161 : 15));
        view->setMultithreaded(multithreaded);
        g_map.addThing(item, corpse, -1);
        pass(corpse);
        ASSERT_FALSE(g_map.getTile(Position(99, 99, 7))->isDrawingTopAndCreatures());
        ASSERT_TRUE(g_map.removeThing(item));
        pass(corpse);
        for (int y = 98; y <= 101; ++y)
            for (int x = 98; x <= 101; ++x)
                EXPECT_TRUE(g_map.getTile(Position(x, y, 7))->isDrawingTopAndCreatures()) << x << "," << y;
        const auto* covered = g_map.getTile(corpse)->getCorpseCoveredTiles();
        EXPECT_TRUE(!covered || covered->empty());
    }
}

TEST_F(MapViewTest, CorpseMarksAreThoseOfMarkingTileByTileInDrawingOrder)
{
    // Dense corpses, so that corpses mark corpses; a corner of the map where cells under the camera
    // cannot shift and stay on its floor, and the east edge where cells above it cannot.
    const auto build = [&](int from, int to, int lowest, int highest, int salt) {
        for (int z = lowest; z <= highest; ++z) {
            for (int x = from; x <= to; ++x) {
                for (int y = from; y <= to; ++y) {
                    if ((x * 7 + y * 3 + z + salt) % 11 == 0) continue;
                    ground(Position(x, y, z));
                    const unsigned hash = unsigned(x) * 73856093u ^ unsigned(y) * 19349663u ^ unsigned(z) * 83492791u;
                    if (hash % 4 == 0) g_map.addThing(makeItem(corpseType, 2), Position(x, y, z), -1);
                }
            }
        }
    };
    build(400, 600, 4, 7, 0);
    build(0, 90, 7, 11, 1);
    build(65440, 65534, 4, 7, 2);
    const std::vector<TilePtr> tiles = g_map.getTiles();

    struct Case
    {
        const char* name;
        Position camera;
        bool multithreaded;
        // Every floor the camera may see, over the roofs.
        Qel::FloorViewMode mode;
    };
    const std::vector<Case> cases = {
        {"worker pass", {500, 500, 7}, true, Qel::FloorViewNormal},
        {"logic thread", {500, 500, 7}, false, Qel::FloorViewNormal},
        {"map corner under the sea floor", {40, 40, 9}, true, Qel::FloorViewAlways},
        {"east edge above the camera", {65500, 65500, 7}, true, Qel::FloorViewAlways},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Marks left by a pass at another place must not matter.
        for (const TilePtr& tile : tiles) tile->setDrawTopAndCreatures((tile->getPosition().x + c.camera.y) % 3 != 0);
        std::vector<bool> before;
        for (const TilePtr& tile : tiles) before.push_back(tile->isDrawingTopAndCreatures());

        view->setLimitVisibleDimension(false);
        view->setVisibleDimension(Size(151, 151));
        view->setMultithreaded(c.multithreaded);
        view->setFloorViewMode(c.mode);
        pass(c.camera);
        const auto marks = [&] {
            std::vector<std::pair<bool, std::size_t>> marks;
            for (const TilePtr& tile : tiles) {
                const auto* covered = tile->getCorpseCoveredTiles();
                marks.emplace_back(tile->isDrawingTopAndCreatures(), covered ? covered->size() : 0);
            }
            return marks;
        };
        const auto collected = marks();
        EXPECT_GT(std::count(collected.begin(), collected.end(), std::pair<bool, std::size_t>(false, 0)), 100);

        for (std::size_t i = 0; i < tiles.size(); ++i) tiles[i]->setDrawTopAndCreatures(before[i]);
        for (int z = view->getLastVisibleFloor(); z >= view->getFirstVisibleFloor(); --z)
            for (const TilePtr& tile : view->getFloorCache(z).tiles) tile->updateCorpseCoveredTiles();
        EXPECT_TRUE(collected == marks());
    }
}

TEST_F(MapViewTest, GetPositionInvertsTheDrawPointOfEveryCell)
{
    const Position camera(100, 100, 7);
    for (float hud : {1.0f, 2.0f}) {
        SCOPED_TRACE(hud);
        g_window.setDisplayDensity(1.0f);
        pass(camera);
        g_window.setDisplayDensity(hud);
        const int f = view->getTileSize();
        for (int x = camera.x - 7; x <= camera.x + 7; ++x) {
            for (int y = camera.y - 5; y <= camera.y + 5; ++y) {
                const Position position(x, y, 7);
                const Point draw = view->transformPositionTo2D(position) + Point(f / 2, f / 2);
                const Point ui(static_cast<int>(draw.x / hud), static_cast<int>(draw.y / hud));
                ASSERT_EQ(view->getPosition(ui), position) << x << "," << y;
            }
        }
        EXPECT_EQ(view->getPosition(Point(481, 10)), Position());
        EXPECT_EQ(view->getPosition(Point(-1, 10)), Position());
    }
    g_window.setDisplayDensity(1.0f);
}

TEST_F(MapViewTest, TheMouseUnderARecomputedRectangleHoversItsTile)
{
    const Position camera(100, 100, 7);
    for (int x = 95; x <= 105; ++x)
        for (int y = 96; y <= 104; ++y) ground(Position(x, y, 7));
    view->setDrawHighlightTarget(true);
    for (float hud : {1.0f, 2.0f}) {
        SCOPED_TRACE(hud);
        g_window.setDisplayDensity(hud);
        pass(camera);
        const Position target(102, 101, 7);
        // Native pixels are the frame's; the window divides them by the HUD scale.
        const Point centre = view->transformPositionTo2D(target) + Point(16, 16);
        MouseMover::move(centre.x, centre.y);
        view->requestRectRefresh();
        view->updateRect(Rect(0, 0, 480, 352));
        EXPECT_EQ(view->getLastMousePosition(), target);
        ASSERT_EQ(view->getHoveredTile(), g_map.getTile(target));
        EXPECT_TRUE(g_map.getTile(target)->isSelected());

        MouseMover::move(centre.x - 32, centre.y);
        view->requestRectRefresh();
        view->updateRect(Rect(0, 0, 480, 352));
        EXPECT_EQ(view->getLastMousePosition(), Position(101, 101, 7));
        EXPECT_FALSE(g_map.getTile(target)->isSelected()) << "the previous tile is unselected";
    }
    g_window.setDisplayDensity(1.0f);
    MouseMover::move(0, 0);
}

TEST_F(MapViewTest, TheSourceKeepsTheDestinationsAspectInsideTheVisibleArea)
{
    EXPECT_EQ(view->calcFramebufferSource(Size(480, 352)), Rect(32, 32, 480, 352));
    EXPECT_EQ(view->calcFramebufferSource(Size(0, 0)), Rect(32, 32, 480, 352));
    // Wider than the view: the full width, a shorter height centred.
    EXPECT_EQ(view->calcFramebufferSource(Size(960, 352)), Rect(32, 32 + (352 - 176) / 2, 480, 176));
    // Taller: the full height, a narrower width centred.
    EXPECT_EQ(view->calcFramebufferSource(Size(352, 352)), Rect(32 + (480 - 352) / 2, 32, 352, 352));
    view->move(10, -4);
    EXPECT_EQ(view->calcFramebufferSource(Size(480, 352)), Rect(42, 28, 480, 352));
}

TEST_F(MapViewTest, InRangeCoversTheViewRangeAroundTheCamera)
{
    pass(Position(100, 100, 7));
    // The drawn range is 8, 6, 9, 7: from 7 west to 7 east, 5 north to 5 south.
    for (const auto& [position, inside] : std::vector<std::pair<Position, bool>>{{{93, 95, 7}, true},
                                                                                 {{107, 105, 7}, true},
                                                                                 {{92, 100, 7}, false},
                                                                                 {{108, 100, 7}, false},
                                                                                 {{100, 94, 7}, false},
                                                                                 {{100, 106, 7}, false},
                                                                                 {{100, 100, 6}, false}})
        EXPECT_EQ(view->isInRange(position), inside) << position.x << "," << position.y << "," << int(position.z);
}

TEST_F(MapViewTest, TheTopTileIsTheFirstClickableOneDownFromTheFirstFloor)
{
    // All floors shown, so the roof does not lower the first visible floor.
    view->setFloorViewMode(Qel::FloorViewAlways);
    ground(Position(100, 100, 7));
    ground(Position(101, 101, 6));
    ground(Position(102, 102, 7));
    pass(Position(100, 100, 7));
    // Floor 6 at (101, 101) lies over the camera floor's (100, 100) on screen, and is clickable.
    EXPECT_EQ(view->getTopTile(Position(100, 100, 7)), g_map.getTile(Position(101, 101, 6)));
    EXPECT_EQ(view->getTopTile(Position(102, 102, 7)), g_map.getTile(Position(102, 102, 7)));
    EXPECT_EQ(view->getTopTile(Position(99, 99, 7)), nullptr);
    EXPECT_EQ(view->getTopTile(Position()), nullptr);
}

} // namespace

namespace {

// The edge culling of a tile against the view range {9, 7, 10, 8} around (100, 100, 7).
TEST_F(MapViewTest, TilesAtTheViewEdgeKeepOnlyWhatStillShows)
{
    const Position camera(100, 100, 7);
    const AwareRange range{9, 7, 10, 8};
    constexpr uint32_t All = 0x3F;
    struct Case
    {
        Position position;
        bool creature;
        bool walking;
        uint32_t flags;
        uint32_t expected;
        bool rendered;
    };
    const std::vector<Case> cases = {
        {{100, 100, 7}, false, false, All, All, true},
        {{92, 94, 7}, false, false, All, All, true},    // the last cells west and north
        {{91, 100, 7}, false, false, All, 0x20, true},  // west: only the harmony bit is kept
        {{100, 93, 7}, false, false, 0x7, 0x0, false},  // north without a creature or light
        {{110, 100, 7}, false, false, 0x7, 0x0, false}, // on the east edge, nothing reaching out
        {{110, 100, 7}, true, true, All, All, true},    // a walking creature reaches out
        {{100, 108, 7}, true, false, All, 0x3C, true},  // south edge: names and bars only
        {{111, 100, 7}, true, false, 0x1F, 0x1C, true}, // beyond the east edge
        {{92, 94, 6}, false, false, All, 0x20, true},   // floor 6 projects one cell north-west
    };
    for (const Case& c : cases) {
        const Position& p = c.position;
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y) + "," + std::to_string(p.z));
        ground(p);
        const TilePtr& tile = g_map.getTile(p);
        if (c.creature) g_map.addThing(makeCreature(1000 + p.x * 10 + p.y), p, -1);
        if (c.walking) tile->addWalkingCreature(makeCreature(5000));
        uint32_t flags = c.flags;
        EXPECT_EQ(tile->canRender(flags, camera, range), c.rendered);
        EXPECT_EQ(flags, c.expected);
        g_map.cleanTile(p);
    }
}

} // namespace

namespace {

TEST_F(MapViewTest, TheTimerShowsTheSecondsLeftToATenth)
{
    const TilePtr& tile = g_map.getOrCreateTile(Position(100, 100, 7));
    tile->setTimer(12340, Color::white);
    tile->drawTexts(Point(50, 50));
    EXPECT_EQ(tile->getTimerText()->getText(), "12.3");
    setMillis(10'000 + 12'000);
    tile->drawTexts(Point(50, 50));
    EXPECT_EQ(tile->getTimerText()->getText(), "0.3");
    setMillis(10'000 + 12'340);
    tile->drawTexts(Point(50, 50));
    EXPECT_EQ(tile->getTimerText()->getText(), "0.3") << "an expired timer stays as it was";
}

} // namespace
