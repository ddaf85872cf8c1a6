/*
 * Checks the map widget: zoom and visible size, the map rectangle inside the widget, the
 * conversion between tiles and UI points, camera movement, lights, mouse events and the frame
 * drawn in the UI. The widget owns a view that is also listed in the global map, and much of its
 * work is passed on to that view. A new rectangle reaches it through an event on the dispatcher,
 * so tests place the widget and poll before reading geometry. Tests that need tile positions also
 * hand the view its rectangle themselves, as no map is drawn here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "client/game/gameconfig.h"
#include "client/map/lightview.h"
#include "client/map/map.h"
#include "client/ui/uimap.h"
#include "client/ui/widgetfixture.h"
#include "framework/core/eventdispatcher.h"
#include "framework/platform/platformwindow.h"
#include "support/logcapture.h"

namespace {

class UIMapTest : public ClientWidgetTest
{
protected:
    void SetUp() override
    {
        ClientWidgetTest::SetUp();
        g_lua.registerClass<UIMap, UIWidget>();
        g_map.init();
        map = UIMap::create();
        expose(map, "map");
        // Each change of zoom is appended to `zooms` as "zoom,old;".
        run("zooms = '' map.onZoomChange = function(self, zoom, old) zooms = zooms .. zoom .. ',' .. old .. ';' end",
            0);
    }
    void TearDown() override
    {
        // The window is global, so a density set by a test would carry over into the next one.
        g_window.setDisplayDensity(1.0f);
        // The Lua side can hold the widget as well, so the garbage collection has to follow before
        // the views are removed.
        map.reset();
        g_lua.collectGarbage();
        // Loops over a copy, because removeMapView changes the list that getMapViews returns.
        for (const auto& view : std::vector(g_map.getMapViews())) g_map.removeMapView(view);
        g_map.clean();
        ClientWidgetTest::TearDown();
    }
    std::string zooms() { return runString("return zooms"); }
    // The geometry event is deferred to the logic dispatcher, as in a running client.
    void place(const Rect& rect)
    {
        map->setRect(rect);
        g_dispatcher.poll();
    }
    bool registered(const MapViewPtr& view) const
    {
        const auto& views = g_map.getMapViews();
        return std::find(views.begin(), views.end(), view) != views.end();
    }

    std::shared_ptr<UIMap> map;
};

TEST_F(UIMapTest, ANewMapShowsElevenRowsAndLivesInTheMapsViews)
{
    EXPECT_EQ(map->getZoom(), 11);
    EXPECT_EQ(map->getVisibleDimension(), Size(15, 11));
    EXPECT_EQ(map->getMaxZoomIn(), 3);
    EXPECT_EQ(map->getMaxZoomOut(), 513);
    EXPECT_TRUE(map->isKeepAspectRatioEnabled());
    EXPECT_TRUE(map->isDraggable());

    const MapViewPtr view = map->getMapView();
    EXPECT_TRUE(registered(view));
    // Both the Lua global and the test's pointer keep the widget alive, so both must go. The test
    // still holds the view, so its absence from the list comes from the widget's destruction and
    // not from its own.
    run("map = nil", 0);
    map.reset();
    g_lua.collectGarbage();
    EXPECT_FALSE(registered(view)) << "a destroyed widget's view leaves the list";
}

TEST_F(UIMapTest, ZoomIsClampedAndOnlyTheStepsRaiseTheEvent)
{
    // Rows are kept odd, so zoom 8 shows 9 rows. setZoom returns false even though the zoom is
    // applied, and it raises no event.
    for (const auto& [requested, zoom, rows] : {std::tuple{8, 8, 9}, {1000, 513, 9}, {0, 3, 3}}) {
        SCOPED_TRACE(requested);
        EXPECT_FALSE(map->setZoom(requested));
        EXPECT_EQ(map->getZoom(), zoom);
        // 513 rows lie beyond the aware range: the view keeps its dimension.
        EXPECT_EQ(map->getVisibleDimension().height(), rows);
    }
    EXPECT_EQ(zooms(), "");

    // A step is two rows, cut at the bound: 4 goes to 3, not 2, and 512 further down goes to 513.
    map->setZoom(4);
    EXPECT_TRUE(map->zoomIn());
    EXPECT_EQ(zooms(), "3,4;");
    EXPECT_FALSE(map->zoomIn()) << "at the bound";
    EXPECT_EQ(map->getZoom(), 3);

    map->setZoom(512);
    EXPECT_TRUE(map->zoomOut());
    EXPECT_EQ(map->getZoom(), 513);
    EXPECT_FALSE(map->zoomOut());
    map->setZoom(9);
    EXPECT_TRUE(map->zoomOut());
    // The refused steps at the bounds and the plain setZoom calls in between have left nothing in
    // the list.
    EXPECT_EQ(zooms(), "3,4;513,512;11,9;");
}

TEST_F(UIMapTest, TheMapRectangleKeepsTheAspectInsideThePadding)
{
    // The padding of one pixel on each side leaves 400 x 300 for the map.
    place(Rect(0, 0, 402, 302));
    // 15 x 300 / 11 = 409 is too wide: 400 wide, 400 x 11 / 15 = 293 high, centred.
    EXPECT_EQ(map->getMapRect(), Rect(1, 4, 400, 293));
    // At a display density of 1 the view's rectangle and the widget's are the same.
    EXPECT_EQ(map->getMapViewRect(), map->getMapRect());

    map->setKeepAspectRatio(false);
    EXPECT_EQ(map->getMapRect(), Rect(1, 1, 400, 300));
    EXPECT_EQ(map->getVisibleDimension(), Size(15, 11)) << "trunc(11 x 400 / 300) = 14, made odd";
    map->setZoom(5);
    EXPECT_EQ(map->getVisibleDimension(), Size(7, 5)) << "trunc(5 x 4 / 3) = 6, made odd";
}

TEST_F(UIMapTest, TheHudScaleScalesTheViewRectangleAndTilePoints)
{
    // Inside the padding are 480 x 352 pixels, exactly 15 x 11 tiles of 32, so nothing is rounded
    // in the comparisons below.
    place(Rect(0, 0, 482, 354));
    map->setCameraPosition(Position(100, 100, 7));
    const MapViewPtr& view = map->getMapView();
    view->updateRect(map->getMapViewRect());
    const Point one = map->getTilePoint(Position(101, 100, 7));
    const Rect oneRect = map->getTileRect(Position(101, 100, 7));

    g_window.setDisplayDensity(2.0f);
    map->updateMapRect();
    // The view works in window pixels: the rectangle (1, 1, 480, 352) times 2.
    EXPECT_EQ(map->getMapViewRect(), Rect(2, 2, 960, 704));
    view->updateRect(map->getMapViewRect());
    EXPECT_EQ(map->getTilePoint(Position(101, 100, 7)), one) << "UI coordinates, halved";
    EXPECT_EQ(map->getTileRect(Position(101, 100, 7)), oneRect);
    EXPECT_EQ(oneRect.size(), Size(32, 32));

    // These are a position far off the map's view, one on another floor, and one 20 columns away
    // where the view shows 7 to either side of the camera.
    for (const Position& outside : {Position(65535, 65535, 7), Position(100, 100, 6), Position(120, 100, 7)}) {
        EXPECT_EQ(map->getTilePoint(outside), Point(0, 0));
        EXPECT_FALSE(map->getTileRect(outside).isValid());
    }
}

TEST_F(UIMapTest, MovedPixelsMoveTheCameraByWholeTiles)
{
    map->setCameraPosition(Position(100, 100, 7));
    const MapViewPtr& view = map->getMapView();
    // 40 pixels are one tile of 32 and 8 more. The camera takes the whole tile and the view keeps
    // the 8 as an offset.
    map->movePixels(-40, 0);
    EXPECT_EQ(map->getCameraPosition(), Position(99, 100, 7));
    EXPECT_TRUE(view->isVisibleTilesRefreshRequested());
    EXPECT_EQ(view->calcFramebufferSource(Size(480, 352)), Rect(32 - 8, 32, 480, 352)) << "8 pixels left over";
    // The 8 pixels cancel the remainder from before, and 70 is two tiles and 6 pixels. Without an
    // offset the source starts at 32, one tile in from the corner.
    map->movePixels(8, 70);
    EXPECT_EQ(map->getCameraPosition(), Position(99, 102, 7));
    EXPECT_EQ(view->calcFramebufferSource(Size(480, 352)), Rect(32, 32 + 6, 480, 352));
}

TEST_F(UIMapTest, DrawingLightsResizesTheLightViewToTheAwareRange)
{
    const MapViewPtr& view = map->getMapView();
    map->setDrawLights(false);
    EXPECT_FALSE(map->isDrawingLights());
    map->setDrawLights(true);
    EXPECT_EQ(view->getLightView()->getMapSize(), Size(18, 14)) << "the draw dimension, larger than the aware range";
    map->setDrawLights(false);
    // Lights are off while the zoom changes, so the new size is taken when they are turned on
    // again. Five rows need less than the aware range, which now sets the size.
    map->setZoom(5);
    map->setDrawLights(true);
    const AwareRange& aware = g_map.getAwareRange();
    EXPECT_EQ(view->getLightView()->getMapSize(), Size(2 * aware.left + 1, 2 * aware.top + 1));
    // Night: the light view is in use, so the map draws lights.
    g_map.setLight(Light{40, 215});
    // The view takes over the map's light here, so setLight alone would not be enough for the
    // check below.
    view->updateLight();
    EXPECT_TRUE(map->isDrawingLights());
}

TEST_F(UIMapTest, TheDrawLightsStyleTurnsLightingOff)
{
    map->applyStyle(uitest::parseStyle("Map\n  draw-lights: false\n  width: 40\n"));
    EXPECT_FALSE(map->getMapView()->isDrawingLights());
    EXPECT_EQ(map->getWidth(), 40) << "the base style applied too";
}

TEST_F(UIMapTest, MouseMovesOutsideTheMapDoNotReachTheScript)
{
    run("moves = 0 hovers = '' "
        "map.onMouseMove = function() moves = moves + 1 end "
        "map.onHoverChange = function(self, hovered) hovers = hovers .. tostring(hovered) .. ';' end",
        0);
    place(Rect(0, 0, 482, 354));
    map->setCameraPosition(Position(100, 100, 7));
    // Without this the view would have no rectangle to find the tile under the mouse.
    map->getMapView()->updateRect(map->getMapViewRect());
    map->onHoverChange(true);
    // The widget counts as hovered here, so it is the position alone that keeps the move from the
    // script.
    EXPECT_FALSE(map->onMouseMove(Point(600, 10), Point(1, 0))) << "outside the map: not handled";
    map->onMouseMove(Point(200, 150), Point(1, 0));
    EXPECT_EQ(runString("return tostring(moves)"), "1");
    map->onHoverChange(false);
    EXPECT_EQ(runString("return hovers"), "true;false;");
}

TEST_F(UIMapTest, TheFrameIsABlackOutlineAroundAHoleInTheUi)
{
    // Without the padding this is 60 x 44, exactly 15 to 11, so the map fills it and needs no
    // centring.
    place(Rect(10, 10, 62, 46));
    std::vector<std::pair<Rect, uint32_t>> fills;
    int actions = 0;
    DrawPool* pool = g_drawPool.get(DrawPoolType::ForegroundUI);
    // Asks for a fresh fill, so the published objects are those of the drawSelf call below.
    pool->repaint();
    g_drawPool.preDraw(DrawPoolType::ForegroundUI, [&] { map->drawSelf(DrawPoolType::ForegroundUI); });
    std::vector<std::string> kinds;
    for (const DrawObject& object : pool->getPublishedObjects()) {
        // An object without coordinates is an action to run, not geometry, and its place among the
        // fills is part of what is checked.
        if (!object.coords) {
            ++actions;
            kinds.emplace_back("action");
            continue;
        }
        kinds.push_back(object.state.color == Color::black   ? "black"
                        : object.state.color == Color::alpha ? "hole"
                                                             : "?");
    }
    // The frame buffer's own preparation action comes last.
    EXPECT_EQ(kinds, (std::vector<std::string>{"black", "action", "hole", "action", "action"}));
    const auto points = vertices(record([&] { map->drawSelf(DrawPoolType::ForegroundUI); }));
    ASSERT_FALSE(points.empty());
    // The outline lies one pixel outside the map rectangle.
    const Rect mapRect = map->getMapRect();
    EXPECT_EQ(points.front(), mapRect.topLeft() - Point(1, 1));
    // The frame belongs to the UI pool, so the same call for the map pool must add no geometry.
    EXPECT_TRUE(vertices(record([&] { map->drawSelf(DrawPoolType::Map); })).empty());
}

TEST_F(UIMapTest, ARefusedDimensionIsWarnedAboutByTheViewAndKeepsTheRatio)
{
    // Zoom 7 makes 7 rows; the columns follow the ratio: 9 at 15 / 11, 11 at 5 / 3.
    const struct
    {
        Size size;
        const char* warning;
        Size atZoom7;
    } cases[] = {
        {{1, 1}, "reach max zoom in", {9, 7}},
        {{10, 11}, "visible dimension must be odd", {9, 7}},
        {{0, 0}, "visible dimension must be odd", {9, 7}},
        {{-5, 3}, "reach max zoom in", {9, 7}},
        {{3, 0}, "visible dimension must be odd", {9, 7}},
        // Wider than the aware range while the view limits its dimension: refused without a word.
        {{2001, 2001}, nullptr, {9, 7}},
        {{5, 3}, nullptr, {11, 7}},
    };
    // The odd check comes before the size check: 0 x 0 is also too small, yet the warning is about
    // being odd. Both sides are checked, as 3 x 0 shows.
    for (const auto& [size, warning, atZoom7] : cases) {
        SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height());
        // The case before has changed the zoom and perhaps the ratio, so both are put back. This
        // happens before the log capture starts, which then holds messages of the tested call
        // alone.
        map->setVisibleDimension(Size(15, 11));
        const Size before = map->getVisibleDimension();
        LogCapture log;
        map->setVisibleDimension(size);
        if (warning) {
            const std::vector<std::string> errors = log.errors();
            ASSERT_EQ(errors.size(), 1u) << log.all();
            EXPECT_TRUE(errors[0].starts_with(warning)) << errors[0];
        } else {
            EXPECT_TRUE(log.empty()) << log.all();
        }
        const bool accepted = size == Size(5, 3);
        EXPECT_EQ(map->getVisibleDimension(), accepted ? size : before);
        // The zoom derives the columns from the stored ratio and so reveals it. Had the refused
        // 2001 x 2001 been stored, 7 rows would get 7 columns instead of 7 x 15 / 11 = 9.5, cut to
        // 9.
        map->setZoom(7);
        EXPECT_EQ(map->getVisibleDimension(), atZoom7);
    }
}

} // namespace
