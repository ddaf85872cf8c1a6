#include <GLES2/gl2.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

#include "client/map/lightview.h"
#include "client/map/map.h"
#include "client/map/tile.h"
#include "client/mapviewprobe.h"
#include "client/thingdrawfixture.h"
#include "client/ui/uimap.h"
#include "client/world/animatedtext.h"
#include "client/world/creature.h"
#include "client/world/item.h"
#include "client/world/missile.h"
#include "client/world/statictext.h"
#include "framework/core/eventdispatcher.h"
#include "framework/core/globals.h"
#include "framework/core/graphicalapplication.h"
#include "framework/fonts/fontfixture.h"
#include "framework/graphics/drawpool.h"
#include "framework/graphics/framebuffer.h"
#include "framework/graphics/text/fontmanager.h"
#include "framework/graphics/texture.h"
#include "framework/luafunctions/luafunctions.h"
#include "framework/ui/uimanager.h"

namespace {

// Item 100: a ground of one red sprite; creature 1 and missile 1 draw the same sprite.
class MapPassTest : public ThingDrawTest
{
protected:
    static constexpr Position Camera{100, 100, 7};

    void SetUp() override
    {
        ThingDrawTest::SetUp();
        g_dispatcher.init(2);
        g_map.init();
        g_lua.registerClass<Item>();
        g_lua.registerClass<Creature>();
        g_lua.registerClass<Missile>();
        g_lua.registerClass<Tile>();
        writeSprites({{200, 10, 10, 255}});
        assets::DatGroup one;
        one.sprites = {1};
        assets::DatGroup body = one;
        body.patternX = 4;
        body.sprites.assign(4, 1);
        assets::DatGroup directions = one;
        directions.patternX = directions.patternY = 3;
        directions.sprites.assign(9, 1);
        std::array<std::vector<assets::DatThing>, 4> things;
        // Item 101: a light of intensity 3 in white (the light attribute is 22 from version 1000 on).
        // Item 102: a full ground, which stops the light of the floors below.
        things[ThingCategoryItem] = {thing(one, assets::attrU16(0, 100)), thing(one, assets::attrU16s(22, {3, 215})),
                                     thing(one, assets::concat({assets::attrU16(0, 100), assets::attr(31)}))};
        things[ThingCategoryCreature] = {thing(body)};
        things[ThingCategoryMissile] = {thing(directions)};
        useLayout(assets::DatLayout{});
        ASSERT_TRUE(loadDat(assets::datFile(1, things, assets::DatLayout{}))) << m_log.all();
        view = std::make_shared<TestMapView>();
    }
    void TearDown() override
    {
        view.reset();
        g_map.clean();
        g_dispatcher.poll();
        g_dispatcher.shutdown();
        ThingDrawTest::TearDown();
    }

    static void ground(const Position& position) { g_map.addThing(Item::create(100), position, -1); }
    void pass(const Position& camera)
    {
        view->setCameraPosition(camera);
        view->updateRect(Rect(0, 0, 480, 352));
        view->updateVisibleTiles();
    }
    // The frame-buffer point of a cell: floors above the camera one cell up and left per floor.
    static Point at(const Position& p, const Position& camera = Camera)
    {
        const int dz = p.z - camera.z;
        return {(p.x - camera.x + dz + 8) * 32, (p.y - camera.y + dz + 6) * 32};
    }
    std::vector<Drawn> floors()
    {
        return fill([&] { view->drawFloors(); }, DrawPoolType::Map);
    }
    // Where in the published map pass the quad at a point came first; -1 when not drawn.
    static int indexOf(const std::vector<Drawn>& drawn, const Point& point)
    {
        const auto it =
            std::find_if(drawn.begin(), drawn.end(), [&](const Drawn& d) { return d.dest.topLeft() == point; });
        return it == drawn.end() ? -1 : static_cast<int>(it - drawn.begin());
    }
    // The opacity of the last quad at a point: an upper floor's cell can cover a lower one's.
    static float opacityAt(const std::vector<Drawn>& drawn, const Point& point)
    {
        const auto it =
            std::find_if(drawn.rbegin(), drawn.rend(), [&](const Drawn& d) { return d.dest.topLeft() == point; });
        return it == drawn.rend() ? -1.0f : it->opacity;
    }

    std::shared_ptr<TestMapView> view;
};

TEST_F(MapPassTest, ATileIsDrawnAfterItsNorthEastNeighbourWhileACreatureWalksThere)
{
    const Position tile(100, 101, 7), northEast(101, 100, 7);
    ground(tile);
    ground(northEast);
    pass(Camera);
    auto drawn = floors();
    EXPECT_LT(indexOf(drawn, at(tile)), indexOf(drawn, at(northEast))) << "west to east along the diagonal";

    const auto walker = std::make_shared<Creature>();
    walker->setId(0x10000001);
    Outfit outfit;
    outfit.category = ThingCategoryCreature;
    outfit.type = 1;
    walker->setOutfit(outfit, false);
    walker->setPosition(northEast);
    g_map.getTile(northEast)->addWalkingCreature(walker);
    drawn = floors();
    ASSERT_NE(indexOf(drawn, at(tile)), -1);
    EXPECT_GT(indexOf(drawn, at(tile)), indexOf(drawn, at(northEast)));
    g_map.getTile(northEast)->removeWalkingCreature(walker);
}

TEST_F(MapPassTest, FloorsAboveFadeOutAndStopAtNothing)
{
    view->setFloorViewMode(Qel::FloorViewFade);
    const Position roof(102, 100, 6);
    ground(Position(100, 100, 7));
    ground(Position(102, 100, 7));
    ground(roof);
    pass(Camera);
    pass(Position(102, 100, 7));
    ASSERT_EQ(view->getFirstVisibleFloor(), 7);

    const Position camera(102, 100, 7);
    setNow(Start + 250);
    auto drawn = floors();
    EXPECT_FLOAT_EQ(opacityAt(drawn, at(roof, camera)), 0.5f) << "1 - a halfway through";
    EXPECT_FLOAT_EQ(opacityAt(drawn, at(Position(102, 100, 7), camera)), 1.0f);
    setNow(Start + 600);
    drawn = floors();
    EXPECT_EQ(indexOf(drawn, at(roof, camera)), -1) << "a fully faded floor ends the pass";
    EXPECT_NE(indexOf(drawn, at(Position(102, 100, 7), camera)), -1);
}

TEST_F(MapPassTest, UpperFloorsShowThroughNearTheCamera)
{
    view->setFloorViewMode(Qel::FloorViewAlwaysTransparent);
    ground(Camera);
    ground(Position(98, 100, 7));
    // Floor 6 at (101, 101) lies over the camera's cell; (106, 101) five cells east of it.
    const Position near(101, 101, 6), far(106, 101, 6), edge(103, 103, 6);
    for (const Position& p : {near, far, edge}) ground(p);
    pass(Camera);
    ASSERT_EQ(view->getFirstVisibleFloor(), 7);
    const auto drawn = floors();
    EXPECT_FLOAT_EQ(opacityAt(drawn, at(near)), 0.16f);
    EXPECT_FLOAT_EQ(opacityAt(drawn, at(edge)), 0.16f) << "two cells away";
    EXPECT_FLOAT_EQ(opacityAt(drawn, at(far)), 0.7f);
    EXPECT_FLOAT_EQ(opacityAt(drawn, at(Position(98, 100, 7))), 1.0f) << "the camera floor is opaque";
}

TEST_F(MapPassTest, TheShadowCoversTheFloorsBelowTheCameraOnly)
{
    const Position camera(100, 100, 8);
    const Position below(100, 100, 9), deeper(100, 100, 10);
    for (const Position& p : {camera, below, deeper}) ground(p);
    pass(camera);
    view->setShadowFloorIntensity(0.5f);
    const auto drawn = floors();
    const auto shadow =
        std::find_if(drawn.begin(), drawn.end(), [](const Drawn& d) { return d.color == Color::black; });
    ASSERT_NE(shadow, drawn.end());
    EXPECT_EQ(shadow->dest, Rect(0, 0, 576, 448)) << "the frame-buffer rectangle";
    EXPECT_FLOAT_EQ(shadow->opacity, 0.5f);
    const int index = static_cast<int>(shadow - drawn.begin());
    EXPECT_GT(index, indexOf(drawn, at(below, camera)));
    EXPECT_GT(index, indexOf(drawn, at(deeper, camera)));
    EXPECT_LT(index, indexOf(drawn, at(camera, camera)));
    EXPECT_FLOAT_EQ(opacityAt(drawn, at(camera, camera)), 1.0f) << "the opacity was for the shadow alone";

    view->setShadowFloorIntensity(0.0f);
    const auto plain = floors();
    EXPECT_EQ(std::count_if(plain.begin(), plain.end(), [](const Drawn& d) { return d.color == Color::black; }), 0);
}

TEST_F(MapPassTest, MissilesFollowTheTilesOfTheirFloor)
{
    view->setFloorViewMode(Qel::FloorViewAlways);
    const Position upper(105, 101, 6);
    ground(Camera);
    ground(upper);
    const auto missile = Missile::create();
    missile->setId(1);
    g_map.addThing(missile, Position(103, 100, 7));
    missile->setPath(Position(103, 100, 7), Position(103, 100, 7));
    pass(Camera);
    const auto drawn = floors();
    const int missileAt = indexOf(drawn, at(Position(103, 100, 7)));
    ASSERT_NE(missileAt, -1);
    EXPECT_GT(missileAt, indexOf(drawn, at(Camera)));
    EXPECT_LT(missileAt, indexOf(drawn, at(upper)));
}

TEST_F(MapPassTest, UpperFloorsShadeTheLightOfTheFloorsBelow)
{
    view->setFloorViewMode(Qel::FloorViewAlways);
    for (int x = 97; x <= 103; ++x) ground(Position(x, 100, 7));
    g_map.addThing(Item::create(101), Camera, -1);
    // A full ground on floor 6 over the camera's cell.
    g_map.addThing(Item::create(102), Position(101, 101, 6), -1);
    g_map.setLight(Light{0, 215});
    view->setDrawLights(true);
    view->updateLight();
    view->resizeLightView();
    pass(Camera);
    ASSERT_EQ(view->getFloorCache(6).shades.size(), 1u);

    LightView& light = *view->getLightView();
    const auto cell = [&](int x, int y) { return light.getBuiltLightMap()[(y * 18 + x) * 4]; };
    fill([&] {
        light.clear();
        view->drawLights();
        light.buildLightMap();
    });
    // The camera's cell is (8, 6) of the 18 x 14 draw grid.
    EXPECT_EQ(cell(8, 6), 0) << "under the roof";
    // The torch lights from its sprite centre (271, 207): 0.6 - 33.02 / 32 x 0.2 = 0.39 one cell east.
    EXPECT_EQ(cell(9, 6), 100);
    EXPECT_EQ(cell(12, 6), 0);

    view->setFloorViewMode(Qel::FloorViewAlwaysTransparent);
    pass(Position(100, 100, 7));
    fill([&] {
        light.clear();
        view->drawLights();
        light.buildLightMap();
    });
    EXPECT_GT(cell(8, 6), 0) << "a see-through cell lets the light through";
    view->setDrawLights(false);
    view->updateLight();
}

TEST_F(MapPassTest, TheCrosshairMarksTheHoveredCellUntilTheMouseLeaves)
{
    for (int x = 98; x <= 102; ++x) ground(Position(x, 100, 7));
    view->setDrawHighlightTarget(true);
    view->setCrosshairTexture(std::make_shared<Texture>(Size(8, 8)));
    pass(Camera);
    const Position hovered(101, 100, 7);
    const Point centre = at(hovered) - view->getDrawInfo().drawOffset + Point(16, 16);
    MouseMover::move(centre.x, centre.y);
    view->requestRectRefresh();
    view->updateRect(Rect(0, 0, 480, 352));
    ASSERT_EQ(view->getHoveredTile(), g_map.getTile(hovered));

    auto drawn = floors();
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.back().dest, Rect(at(hovered), Size(32, 32))) << "the whole crosshair over the cell, last";

    MouseMover::move(590, 470);
    const auto left = floors();
    EXPECT_EQ(view->getHoveredTile(), nullptr) << "the mouse left the map";
    EXPECT_FALSE(g_map.getTile(hovered)->isSelected());
    EXPECT_EQ(left.size(), drawn.size() - 1) << "no crosshair";
    MouseMover::move(0, 0);
}

// The grid font is the default font, so texts have glyphs to draw.
class MapTextTest : public MapPassTest
{
protected:
    void SetUp() override
    {
        MapPassTest::SetUp();
        g_textDispatcher.init(1);
        m_files.emplace();
        m_files->writeGrid();
        m_files->write("grid.klfont", fonts::klfont("grid", fonts::GridKeys));
        ASSERT_TRUE(g_fonts.importFont("/grid")) << m_log.all();
    }
    void TearDown() override
    {
        g_app.setStaticTextScale(1.0f);
        g_app.setAnimatedTextScale(1.0f);
        g_textDispatcher.poll();
        g_textDispatcher.shutdown();
        m_files.reset();
        MapPassTest::TearDown();
    }
    // The top-left and bottom-right corners around every glyph one text pass drew.
    std::pair<Point, Point> textBounds(const Rect& dest)
    {
        return glyphBounds([&] { view->drawTexts(dest); });
    }
    static std::pair<Point, Point> glyphBounds(const std::function<void()>& commands)
    {
        const auto drawn = fill(commands, DrawPoolType::ForegroundMap);
        Point low(1 << 20, 1 << 20), high(-(1 << 20), -(1 << 20));
        for (const Drawn& d : drawn) {
            low = Point(std::min(low.x, d.dest.left()), std::min(low.y, d.dest.top()));
            high = Point(std::max(high.x, d.dest.right()), std::max(high.y, d.dest.bottom()));
        }
        return {low, high};
    }

    // The pool scale of every glyph one text pass drew, in drawing order, each once.
    static std::vector<float> glyphScales(const std::function<void()>& commands)
    {
        fill(commands, DrawPoolType::ForegroundMap);
        std::vector<float> scales;
        for (const DrawObject& object : g_drawPool.get(DrawPoolType::ForegroundMap)->getPublishedObjects())
            if (object.coords && (scales.empty() || scales.back() != object.state.transformMatrix[0]))
                scales.push_back(object.state.transformMatrix[0]);
        return scales;
    }

    std::optional<fonts::FontFiles> m_files;
};

TEST_F(MapTextTest, TheStaticTextScaleMovesTheTextPointWithThePool)
{
    ground(Camera);
    pass(Camera);
    const auto text = std::make_shared<StaticText>();
    ASSERT_TRUE(text->addMessage("abc", 1, "hello"));
    g_map.addStaticText(text, Camera);
    g_textDispatcher.poll();
    ASSERT_EQ(g_map.getStaticTexts().size(), 1u);

    // The camera's cell is drawn at (256, 192), the source starts at (32, 32): this rectangle puts its text
    // point at (100, 60).
    const Rect dest(-124, -100, 1000, 1000);
    const auto [low1, high1] = textBounds(dest);
    ASSERT_LT(low1.x, high1.x) << "no glyphs drawn";
    g_app.setStaticTextScale(2.0f);
    const auto [low2, high2] = textBounds(dest);
    // The bubble lies at its point less half its width plus 20 / s, its bottom at the point plus 5 / s; with
    // the point halved to (50, 30) the bubble moves by 50 + 10 across and 30 + 3 down.
    EXPECT_EQ(low1.x - low2.x, 60);
    EXPECT_EQ(high1.y - high2.y, 33);
    EXPECT_EQ(high1.x - low1.x, high2.x - low2.x) << "the same glyphs";
}

TEST_F(MapTextTest, AnimatedTextsOfTheCameraFloorAndTileTextsFiveBelow)
{
    setNow(50'000);
    for (const Position& p : {Camera, Position(101, 101, 7), Position(101, 101, 6)}) ground(p);
    pass(Camera);
    // The camera's cell has its text point at (100, 60) in this rectangle.
    const Rect dest(-124, -100, 1000, 1000);
    const Point none(1 << 20, 1 << 20);

    const auto text = std::make_shared<AnimatedText>("12", 180);
    g_map.addAnimatedText(text, Camera);
    g_textDispatcher.poll();
    ASSERT_EQ(g_map.getAnimatedTexts().size(), 1u);
    // Drawn at the camera cell's text point in the pool scaled by the animated-text scale.
    for (const float scale : {1.0f, 2.0f}) {
        g_app.setAnimatedTextScale(scale);
        const auto drawn = textBounds(dest);
        ASSERT_NE(drawn.first, none) << "no glyphs drawn";
        EXPECT_EQ(drawn, glyphBounds([&] {
                      g_drawPool.scale(scale);
                      text->drawText(Point(100, 60), dest);
                  }))
            << scale;
        EXPECT_EQ(glyphScales([&] { view->drawTexts(dest); }), std::vector<float>{scale});
    }
    g_app.setAnimatedTextScale(1.0f);
    const Point low = textBounds(dest).first;
    text->setPosition(Position(101, 101, 7));
    EXPECT_EQ(textBounds(dest).first, low + Point(32, 32)) << "one cell south-east";
    text->setPosition(Position(101, 101, 6));
    EXPECT_EQ(textBounds(dest).first, none) << "only texts of the camera floor";
    g_map.removeAnimatedText(text);
    g_textDispatcher.poll();

    // A tile's own text comes 5 pixels below the tile's text point, unscaled by the text scales.
    g_app.setStaticTextScale(2.0f);
    g_app.setAnimatedTextScale(2.0f);
    const TilePtr tile = g_map.getTile(Camera);
    tile->setText("abc", Color::white);
    view->addForegroundTile(tile);
    const auto drawn = textBounds(dest);
    ASSERT_NE(drawn.first, none) << "no glyphs drawn";
    EXPECT_EQ(glyphScales([&] { view->drawTexts(dest); }), std::vector<float>{1.0f});
    EXPECT_EQ(drawn, glyphBounds([&] { tile->drawTexts(Point(100, 65)); }));
    EXPECT_NE(drawn, glyphBounds([&] { tile->drawTexts(Point(100, 60)); }));
}

// The "gameMapPanel" widget drawn as the client's frames draw it: the map pool on this thread,
// the light and foreground-map pools on worker tasks, then the replay on the main thread.
class MapFrameTest : public MapPassTest
{
protected:
    void SetUp() override
    {
        MapPassTest::SetUp();
        luafunctions::registerUIWidget();
        g_lua.registerClass<UIMap, UIWidget>();
        g_ui.init();
        map = UIMap::create();
        map->setId("gameMapPanel");
        g_ui.getRootWidget()->addChild(map);
        map->setRect(Rect(0, 0, 64, 64));
        g_dispatcher.poll();
        for (int x = 90; x <= 110; ++x)
            for (int y = 92; y <= 108; ++y) ground(Position(x, y, 7));
        g_map.addThing(Item::create(101), Camera, -1);
        map->setCameraPosition(Camera);
        g_map.setLight(Light{0, 215});
        map->setDrawLights(true);
        g_mainDispatcher.poll();
        // Earlier suites leave frames in the pools a frame draws beside the map's.
        DrawPool* ui = g_drawPool.get(DrawPoolType::ForegroundUI);
        ui->repaint();
        g_drawPool.preDraw(DrawPoolType::ForegroundUI, nullptr);
    }
    void TearDown() override
    {
        map->destroy();
        map.reset();
        g_ui.terminate();
        g_drawPool.get(DrawPoolType::Light)->setEnable(true);
        MapPassTest::TearDown();
    }

    // With the interface: the UI pool filled as the application renders it, drawn over the map pools.
    void frame(bool withInterface = false)
    {
        const MapViewPtr& view = map->getMapView();
        view->updateRect(map->getMapViewRect());
        if (view->isVisibleTilesRefreshRequested()) view->updateVisibleTiles();
        auto light = submitToThreadPool([this] { map->draw(DrawPoolType::Light); });
        auto texts = submitToThreadPool([this] { map->draw(DrawPoolType::ForegroundMap); });
        map->draw(DrawPoolType::Map);
        light.get();
        texts.get();
        if (withInterface) {
            g_drawPool.get(DrawPoolType::ForegroundUI)->repaint();
            g_ui.render(DrawPoolType::ForegroundUI);
        }
        g_mainDispatcher.poll();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        g_drawPool.draw();
    }
    static std::array<int, 3> pixel(int x, int y)
    {
        uint8_t rgba[4] = {};
        glReadPixels(x, 64 - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return {rgba[0], rgba[1], rgba[2]};
    }

    std::shared_ptr<UIMap> map;
};

TEST_F(MapFrameTest, TheLightMapDarkensTheMapWhereNoLightFalls)
{
    EXPECT_EQ(gameMapPanelView(), map->getMapView());
    // 62 x 45 pixels of map, letter-boxed at (1, 9): the camera cell in the middle.
    ASSERT_EQ(map->getMapRect(), Rect(1, 9, 62, 45));
    ASSERT_TRUE(map->isDrawingLights());
    frame();
    frame();
    const auto centre = pixel(32, 31);
    const auto corner = pixel(3, 11);
    EXPECT_GT(centre[0], 80) << "lit by the item on the camera cell";
    EXPECT_LT(corner[0], 10) << "seven cells away: dark";

    map->setDrawLights(false);
    frame();
    EXPECT_GT(pixel(3, 11)[0], 150) << "without lights the ground shows";
}

TEST_F(MapFrameTest, TheMapShowsThroughTheInterfaceAtTheMapRectangle)
{
    map->setDrawLights(false);
    // An opaque interface panel under the map widget, covering the whole window.
    const UIWidgetPtr panel = UIWidget::create();
    panel->setBackgroundColor(Color(0, 200, 0));
    // The interface at the window's size, as the application sizes it on a resize.
    g_ui.getRootWidget()->setRect(Rect(0, 0, 64, 64));
    DrawPool* ui = g_drawPool.get(DrawPoolType::ForegroundUI);
    const Size uiSize = ui->getFrameBuffer()->getSize();
    ui->setFrameBufferSize(Size(64, 64));
    g_ui.getRootWidget()->insertChild(1, panel);
    panel->setRect(Rect(0, 0, 64, 64));
    g_dispatcher.poll();
    frame(true);
    frame(true);
    // The map rectangle is (1, 9, 62, 45): the interface's green covers the letter-box above it.
    for (const Point& inside : {Point(32, 31), Point(2, 10), Point(61, 52)})
        EXPECT_EQ(pixel(inside.x, inside.y), (std::array<int, 3>{200, 10, 10})) << inside.x << "," << inside.y;
    for (const Point& outside : {Point(32, 3), Point(32, 60)})
        EXPECT_EQ(pixel(outside.x, outside.y), (std::array<int, 3>{0, 200, 0})) << outside.x << "," << outside.y;
    EXPECT_EQ(pixel(32, 8), (std::array<int, 3>{0, 0, 0})) << "the outline";
    ui->setFrameBufferSize(uiSize);
}

TEST_F(MapFrameTest, FramesWithResizesKeepDrawing)
{
    for (int i = 0; i < 240; ++i) {
        if (i % 7 == 0) map->setZoom(i % 14 == 0 ? 9 : 11);
        if (i % 11 == 0) map->setDrawLights(i % 22 == 0);
        frame();
    }
    map->setDrawLights(true);
    map->setZoom(11);
    frame();
    frame();
    EXPECT_GT(pixel(32, 31)[0], 80);
    EXPECT_LT(pixel(3, 11)[0], 10);
}

} // namespace
