/*
 * Checks the minimap widget through its C++ interface, the script events it fires and the objects
 * it draws. The fixture builds one 200 x 200 widget, exposes it to Lua as `m` and installs
 * handlers that log zoom and camera changes. events() hands that log back and empties it, so a
 * test sees just what fired since the previous call. The geometry tests share one origin: the
 * camera tile is drawn at (99, 99), and other tiles lie one scale step per tile away from it. The
 * explored minimap and the satellite map are global objects, so SetUp and TearDown both empty
 * them.
 */
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "client/map/minimap.h"
#include "client/map/satellitemap.h"
#include "client/ui/uiminimap.h"
#include "client/ui/widgetfixture.h"
#include "framework/core/eventdispatcher.h"
#include "support/satellitechunks.h"

using testing::ElementsAre;

namespace {

// A 200 x 200 minimap "m" at the origin around (1000, 1000, 7), whose script events append to
// the Lua list `log`.
class UIMinimapTest : public WithResourceManager<ClientWidgetTest>
{
protected:
    void SetUp() override
    {
        WithResourceManager<ClientWidgetTest>::SetUp();
        g_lua.registerClass<UIMinimap, UIWidget>();
        g_minimap.init();
        g_minimap.clean();
        g_satelliteMap.clear();
        minimap = UIMinimap::create();
        minimap->setRect(Rect(0, 0, 200, 200));
        expose(minimap, "m");
        // Both handlers write the new value before the old one, as in 'zoom 3 0' for a step from 0
        // to 3. pos() turns a nil position into the text 'nil', since indexing nil would raise a
        // Lua error.
        run("log = {} "
            "local function pos(p) return p and string.format('%d,%d,%d', p.x, p.y, p.z) or 'nil' end "
            "function m:onZoomChange(z, old) table.insert(log, 'zoom ' .. z .. ' ' .. old) end "
            "function m:onCameraPositionChange(p, old) table.insert(log, 'camera ' .. pos(p) .. ' ' .. pos(old)) end");
        // Set after the handlers are in place, so that the event reaches the log, and read back at
        // once, which leaves the log empty for the test body.
        minimap->setCameraPosition(Position(1000, 1000, 7));
        // The first camera replaces the invalid one, which scripts see as nil.
        EXPECT_EQ(events(), "camera 1000,1000,7 nil");
    }
    void TearDown() override
    {
        // Dropping the pointer alone is not enough: a layout holds its minimap until destroy() is
        // called.
        minimap->destroy();
        minimap.reset();
        g_satelliteMap.clear();
        g_minimap.clean();
        WithResourceManager<ClientWidgetTest>::TearDown();
    }
    // The text is joined before `log` is bound to a new table, so a second call right after this
    // one returns an empty string.
    std::string events() { return runString("local s = table.concat(log, '|') log = {} return s"); }

    // Starts at the origin with a known size and no parent, so the rectangles expected later come
    // from the pins.
    static UIWidgetPtr child(int width, int height)
    {
        auto widget = std::make_shared<UIWidget>();
        widget->setRect(Rect(0, 0, width, height));
        return widget;
    }

    std::shared_ptr<UIMinimap> minimap;
};

// Uses a widget of its own, since the fixture has already given its minimap a camera.
TEST_F(UIMinimapTest, ANewMinimapHasItsDefaults)
{
    const UIMinimapPtr fresh = UIMinimap::create();
    EXPECT_EQ(fresh->getZoom(), 0);
    EXPECT_EQ(fresh->getScale(), 1.0f);
    EXPECT_EQ(fresh->getMinZoom(), -5);
    EXPECT_EQ(fresh->getMaxZoom(), 5);
    EXPECT_EQ(fresh->getFloorSeparatorOpacity(), 1.0f);
    EXPECT_FALSE(fresh->getCameraPosition().isValid());
    EXPECT_FALSE(fresh->isSatelliteMode());
    EXPECT_FALSE(fresh->isUseStaticMinimap());
    EXPECT_EQ(fresh->getLayout(), nullptr) << "a layout would hold it until destroyed";
    fresh->destroy();
}

TEST_F(UIMinimapTest, ZoomStepsArePowersOfTwoWithinTheLimits)
{
    // One row of a sequence: `call` runs on the fixture's widget, and the fields after it are what
    // is expected right afterwards. `events` holds the log entries of that call alone.
    struct Step
    {
        const char* what;
        std::function<bool()> call;
        bool result;
        int zoom;
        float scale;
        std::string events;
    };
    // The rows depend on their order, as each starts from the zoom left by the row above. The
    // scale is two to the power of the zoom: 3 gives 8, -2 gives 0.25 and -5 gives 1/32. A step
    // beyond a limit returns false and fires nothing; asking for the present zoom returns true but
    // fires nothing either.
    const std::vector<Step> steps{
        {"3", [&] { return minimap->setZoom(3); }, true, 3, 8, "zoom 3 0"},
        {"-2", [&] { return minimap->setZoom(-2); }, true, -2, 0.25f, "zoom -2 3"},
        {"6", [&] { return minimap->setZoom(6); }, false, -2, 0.25f, ""},
        {"the same", [&] { return minimap->setZoom(-2); }, true, -2, 0.25f, ""},
        {"-5", [&] { return minimap->setZoom(-5); }, true, -5, 1.0f / 32, "zoom -5 -2"},
        {"out past -5", [&] { return minimap->zoomOut(); }, false, -5, 1.0f / 32, ""},
        {"5", [&] { return minimap->setZoom(5); }, true, 5, 32, "zoom 5 -5"},
        {"in past 5", [&] { return minimap->zoomIn(); }, false, 5, 32, ""},
        {"out", [&] { return minimap->zoomOut(); }, true, 4, 16, "zoom 4 5"},
        // Limits do not move the zoom, they only bound the next step.
        {"max 2",
         [&] {
             // The zoom is 4 here, already above the new limit. zoomIn asks for 5, which exceeds
             // 2, so it fails and leaves 4.
             minimap->setMaxZoom(2);
             return minimap->zoomIn();
         },
         false, 4, 16, ""},
        {"min 1",
         [&] {
             // 0 is now below the minimum of 1. The next row shows that a value within 1 to 2 is
             // still accepted from a zoom of 4, outside the limits.
             minimap->setMixZoom(1);
             return minimap->setZoom(0);
         },
         false, 4, 16, ""},
        {"1", [&] { return minimap->setZoom(1); }, true, 1, 2, "zoom 1 4"},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(step.call(), step.result) << step.what;
        EXPECT_EQ(minimap->getZoom(), step.zoom) << step.what;
        // Exact comparison works because powers of two such as 1/32 have exact float values.
        EXPECT_EQ(minimap->getScale(), step.scale) << step.what;
        EXPECT_EQ(events(), step.events) << step.what;
    }
    EXPECT_EQ(minimap->getMinZoom(), 1);
    EXPECT_EQ(minimap->getMaxZoom(), 2);
}

TEST_F(UIMinimapTest, CameraAndFloorsMoveWithinTheMapFloors)
{
    minimap->setCameraPosition(Position(1000, 1000, 7));
    EXPECT_EQ(events(), "") << "the same position";

    // Floor 0 is the top: floorUp fails there and floorDown raises z by one. The log read after
    // both holds a single entry, so the failed call fired nothing.
    minimap->setCameraPosition(Position(20, 30, 0));
    EXPECT_EQ(events(), "camera 20,30,0 1000,1000,7");
    EXPECT_FALSE(minimap->floorUp());
    EXPECT_TRUE(minimap->floorDown());
    EXPECT_EQ(events(), "camera 20,30,1 20,30,0");

    minimap->setCameraPosition(Position(20, 30, 15));
    // Throws away the entry of the jump to floor 15, so that the last check sees the floorUp
    // alone.
    events();
    EXPECT_FALSE(minimap->floorDown());
    EXPECT_TRUE(minimap->floorUp());
    EXPECT_EQ(minimap->getCameraPosition(), Position(20, 30, 14));
    EXPECT_EQ(events(), "camera 20,30,14 20,30,15");
}

TEST_F(UIMinimapTest, SeparatorOpacityIsClamped)
{
    // Values outside 0 to 1 are stored as the nearer limit, and one inside is kept unchanged.
    for (const auto& [given, stored] : std::vector<std::pair<float, float>>{{1.5f, 1}, {-1, 0}, {0.25f, 0.25f}}) {
        minimap->setFloorSeparatorOpacity(given);
        EXPECT_EQ(minimap->getFloorSeparatorOpacity(), stored) << given;
    }
    // Only the flags are read back here; their effect on the drawing has its own test.
    minimap->setSatelliteMode(true);
    minimap->setUseStaticMinimap(true);
    EXPECT_TRUE(minimap->isSatelliteMode());
    EXPECT_TRUE(minimap->isUseStaticMinimap());
}

TEST_F(UIMinimapTest, TilePositionsAndPointsAreInverses)
{
    // A width of 200 has no middle pixel: (0 + 199) / 2 truncates to 99, which shows the camera
    // tile. At one pixel a tile, pixel 100 is one tile further both ways.
    EXPECT_EQ(minimap->getTilePosition(Point(99, 99)), Position(1000, 1000, 7));
    EXPECT_EQ(minimap->getTilePosition(Point(100, 100)), Position(1001, 1001, 7));
    EXPECT_EQ(minimap->getTilePoint(Position(1000, 1000, 7)), Point(99, 99));

    // The content is the padded rectangle; its size is odd one way and even the other. The
    // tiles stay inside it at every zoom: outside, the truncation rounds towards the centre.
    minimap->setRect(Rect(10, 20, 201, 150));
    // The padding comes off both sides: 201 - 6 = 195 and 150 - 6 = 144.
    minimap->setPadding(3);
    // At zoom 5 a tile takes 32 pixels, so two tiles away is 64 pixels from the centre, still
    // inside the half height of 72. Three tiles would be 96 pixels and leave the content.
    for (const int8_t zoom : {0, 1, 2, 3, 5}) {
        ASSERT_TRUE(minimap->setZoom(zoom));
        for (const Position& p : {Position(1000, 1000, 7), Position(998, 1002, 7), Position(1002, 998, 7)}) {
            const Point point = minimap->getTilePoint(p);
            EXPECT_EQ(minimap->getTilePosition(point), p) << int(zoom) << " " << p.x << "," << p.y;
        }
    }

    // A position on another floor than the camera's has no point, and (-1, -1) stands for that.
    EXPECT_EQ(minimap->getTilePoint(Position(1000, 1000, 6)), Point(-1, -1));
    // Still padded by 3 on each side, a 4 x 4 widget has no content left, since 4 - 6 is negative.
    // The conversions then give their invalid results.
    minimap->setRect(Rect(0, 0, 4, 4));
    EXPECT_EQ(minimap->getTilePoint(Position(1000, 1000, 7)), Point(-1, -1));
    EXPECT_FALSE(minimap->getTilePosition(Point(1, 1)).isValid());
    EXPECT_FALSE(minimap->getTileRect(Position(1000, 1000, 7)).isValid());
}

TEST_F(UIMinimapTest, TileRectsAreASpriteAtTheScale)
{
    struct Case
    {
        int8_t zoom;
        Position position;
        Rect rect;
    };
    // The rectangle is 32 pixels times the scale wide: 8 at zoom -2, 32 at 0 and 64 at 1. It is
    // centred on the tile's point, with the extra pixel to the right and below: at zoom 0 it runs
    // from 99 - 15 = 84 to 99 + 16 = 115. Tile (1005, 998) is 5 right and 2 up, so it starts at
    // (89, 82). The last case lies on another floor and gives an empty rectangle.
    for (const Case& c : {
             // A quarter pixel a tile: 800 tiles across, the camera 399 from the left, at x 99.
             Case{-2, Position(1000, 1000, 7), Rect(Point(96, 96), Point(103, 103))},
             Case{0, Position(1000, 1000, 7), Rect(Point(84, 84), Point(115, 115))},
             Case{0, Position(1005, 998, 7), Rect(Point(89, 82), Point(120, 113))},
             Case{1, Position(1000, 1000, 7), Rect(Point(68, 68), Point(131, 131))},
             Case{0, Position(1000, 1000, 6), Rect(Point(0, 0), Point(-1, -1))},
         }) {
        ASSERT_TRUE(minimap->setZoom(c.zoom));
        EXPECT_EQ(minimap->getTileRect(c.position), c.rect) << int(c.zoom) << " " << c.position.x;
    }
}

TEST_F(UIMinimapTest, StyleZoomIsTestedAgainstTheLimitsReadBeforeIt)
{
    // Attributes take effect in their written order. Zoom 6 meets the default maximum of 5 and is
    // refused before max-zoom raises it. It is not tried again, so the zoom stays 0 and no event
    // fires.
    minimap->applyStyle(uitest::parseStyle("M\n  zoom: 6\n  max-zoom: 6\n  min-zoom: -7\n"));
    EXPECT_EQ(minimap->getZoom(), 0);
    EXPECT_EQ(minimap->getMaxZoom(), 6);
    EXPECT_EQ(minimap->getMinZoom(), -7);
    EXPECT_EQ(events(), "");

    const UIMinimapPtr other = UIMinimap::create();
    // With the limit first the same zoom is accepted, and the scale is two to the sixth.
    other->applyStyle(uitest::parseStyle("M\n  max-zoom: 6\n  zoom: 6\n"));
    EXPECT_EQ(other->getZoom(), 6);
    EXPECT_EQ(other->getScale(), 64);
    other->destroy();
}

TEST_F(UIMinimapTest, PinnedWidgetsFollowTheCameraAndTheZoomAtOnce)
{
    const UIWidgetPtr centred = child(10, 10);
    // Its 3 x 3 size gives way to the tile's 32 x 32 once it fills a position.
    const UIWidgetPtr filled = child(3, 3);
    const UIWidgetPtr elsewhere = child(10, 10);
    const UIWidgetPtr filledElsewhere = child(10, 10);
    for (const UIWidgetPtr& widget : {centred, filled, elsewhere, filledElsewhere}) minimap->addChild(widget);
    minimap->centerInPosition(centred, Position(1005, 1000, 7));
    minimap->fillPosition(filled, Position(1000, 1000, 7));
    // On another floor than the camera the tile has no rectangle: the centre goes to 0.
    minimap->centerInPosition(elsewhere, Position(1000, 1000, 6));
    // Here the four edges go to 0, which leaves one pixel, as both corners belong to the
    // rectangle.
    minimap->fillPosition(filledElsewhere, Position(1000, 1000, 6));

    // Tile (1005, 1000) is drawn at (104, 99): a 32-pixel square from (89, 84).
    EXPECT_EQ(centred->getRect(), Rect(Point(100, 95), Point(109, 104)));
    EXPECT_EQ(filled->getRect(), Rect(Point(84, 84), Point(115, 115)));
    EXPECT_EQ(elsewhere->getRect(), Rect(Point(-4, -4), Point(5, 5)));
    EXPECT_EQ(filledElsewhere->getRect(), Rect(Point(0, 0), Point(0, 0)));

    // No poll of the dispatcher comes between the change and the checks: the pins are laid out
    // within the call. The camera went one tile right and one up, so tile (1005, 1000) is now at
    // (103, 100) and tile (1000, 1000) at (98, 100).
    minimap->setCameraPosition(Position(1001, 999, 7));
    EXPECT_EQ(centred->getRect(), Rect(Point(99, 96), Point(108, 105)));
    EXPECT_EQ(filled->getRect(), Rect(Point(83, 85), Point(114, 116)));

    // Two pixels a tile: the square is 64 pixels, centred on the tile point (107, 101).
    ASSERT_TRUE(minimap->setZoom(1));
    EXPECT_EQ(centred->getRect(), Rect(Point(103, 97), Point(112, 106)));

    // An anchor of the same edge is replaced where it stands.
    minimap->anchorPosition(filled, Fw::AnchorLeft, Position(990, 999, 7), Fw::AnchorRight);
    const auto layout = std::dynamic_pointer_cast<UIMapAnchorLayout>(minimap->getLayout());
    ASSERT_NE(layout, nullptr);
    const UIAnchorGroup* group = layout->getAnchorGroup(filled);
    ASSERT_NE(group, nullptr);
    // fillPosition left four anchors, one for each edge. The new left anchor took the old one's
    // place at the front, so the count is unchanged.
    ASSERT_EQ(group->anchors.size(), 4u);
    const auto* left = dynamic_cast<const UIPositionAnchor*>(group->anchors.front().get());
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->hookedPosition, Position(990, 999, 7));
    EXPECT_EQ(left->hookedEdge, Fw::AnchorRight);

    // A plain anchor on the same edge takes the pin's place.
    filled->addAnchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
    ASSERT_EQ(group->anchors.size(), 4u);
    EXPECT_EQ(dynamic_cast<const UIPositionAnchor*>(group->anchors.front().get()), nullptr);
    // Lets a deferred layout update run before the edge is read. The parent starts at x 0, and so
    // must the widget.
    g_dispatcher.poll();
    EXPECT_EQ(filled->getRect().left(), 0);
}

TEST_F(UIMinimapTest, PinsMadeBeforeAnyDrawOrLayoutAreLost)
{
    // Made without its layout, which comes with the first draw: a pin before it is dropped.
    const auto bare = std::make_shared<UIMinimap>();
    bare->setRect(Rect(0, 0, 200, 200));
    bare->setCameraPosition(Position(1000, 1000, 7));
    const UIWidgetPtr pinned = child(10, 10);
    // Kept for comparison: neither joining the minimap later nor running the dispatcher may bring
    // the dropped pin back.
    const Rect unpinned = pinned->getRect();
    bare->centerInPosition(pinned, Position(1000, 1000, 7));
    EXPECT_EQ(bare->getLayout(), nullptr);
    bare->addChild(pinned);
    g_dispatcher.poll();
    EXPECT_EQ(pinned->getRect(), unpinned);
    bare->destroy();

    // A null widget pins nothing.
    minimap->anchorPosition(nullptr, Fw::AnchorLeft, Position(1000, 1000, 7), Fw::AnchorLeft);
}

TEST_F(UIMinimapTest, DrawsSatelliteStaticOrExploredMinimapAsFlagsAndChunksSay)
{
    uitest::MountedDir dir;
    ASSERT_TRUE(dir.isMounted());
    const std::string chunk = chunks::asString(chunks::chunkFile(chunks::bmp(chunks::quadrants())));
    // The last three numbers of a name are the chunk's x, y and floor. A chunk is 32 tiles wide,
    // so x 31 starts at tile 992 and y 32 at tile 1024.
    dir.write("sat/satellite-32-31-31-7-a.bmp.lzma", chunk);
    dir.write("sat/minimap-32-31-32-7-a.bmp.lzma", chunk);
    dir.write("sat/minimap-32-31-32-5-a.bmp.lzma", chunk);
    // Makes a chunk that was not loaded fail here and not in the drawing checks below.
    ASSERT_EQ(g_satelliteMap.loadDirectory("/sat"), 3);

    // The alpha of 200 returns in the sea and black backdrops expected below, while the chunks are
    // drawn in plain white.
    minimap->setColor(Color(255, 255, 255, 200));
    minimap->setCameraPosition(Position(992, 992, 7));
    // What was drawn: each object's top-left corner and colour.
    const auto drawn = [&] {
        std::vector<std::pair<Point, uint32_t>> out;
        for (const DrawObject* object : record([&] { minimap->drawSelf(DrawPoolType::ForegroundUI); })) {
            const float* v = object->coords->getVertexArray().vertices();
            out.emplace_back(Point(int(v[0]), int(v[1])), object->state.color.rgba());
        }
        return out;
    };
    const uint32_t sea = Color(39, 76, 165, 200).rgba();
    const uint32_t black = Color(0, 0, 0, 200).rgba();
    const uint32_t white = Color::white.rgba();
    const uint32_t widgetColour = Color(255, 255, 255, 200).rgba();
    using Drawn = std::vector<std::pair<Point, uint32_t>>;

    // Chunk (31, 31) starts at tile 992: the centre (99, 99).
    EXPECT_EQ(drawn(), (Drawn{{Point(0, 0), widgetColour}})) << "the explored minimap by default";
    minimap->setSatelliteMode(true);
    EXPECT_EQ(drawn(), (Drawn{{Point(0, 0), sea}, {Point(99, 99), white}}));
    minimap->setUseStaticMinimap(true);
    EXPECT_EQ(drawn(), (Drawn{{Point(0, 0), sea}, {Point(99, 99), white}})) << "satellite first";
    // With only the static flag left, the minimap chunk shows. It starts 32 tiles below the
    // camera, hence y 99 + 32 = 131.
    minimap->setSatelliteMode(false);
    EXPECT_EQ(drawn(), (Drawn{{Point(0, 0), sea}, {Point(99, 131), white}}));
    // Floor 5 has only minimap chunks, and satellite chunks of floor 7 are in its view.
    minimap->setCameraPosition(Position(992, 992, 5));
    EXPECT_EQ(drawn(), (Drawn{{Point(0, 0), black}, {Point(99, 131), white}}));
    minimap->setSatelliteMode(true);
    EXPECT_EQ(drawn(), (Drawn{{Point(0, 0), black}, {Point(99, 99), white}}));
    // Floor 8 is below the satellite view and has no minimap chunks.
    minimap->setCameraPosition(Position(992, 992, 8));
    // Both flags are still on, so the single object in the widget's colour is the fallback to the
    // explored minimap.
    EXPECT_EQ(drawn(), (Drawn{{Point(0, 0), widgetColour}}));
}

} // namespace
