// UIMap as scripts drive it, row by row, on a small generated map: zoom limits, the visible
// dimension, floors, lights, the shader switch on the main thread, the shown and the aware
// range, and the camera. Run through the engine with the whole client API, a UI root and the
// draw pools of a real GL context.
#include <gtest/gtest.h>

// Before the X11 headers of the context: X11 defines None, an enumerator name of the interface.
#include "client/ui/uimap.h"
#include "clientwidgetluatest.h"

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "client/client.h"
#include "client/game/gameconfig.h"
#include "client/map/map.h"
#include "client/thingdrawfixture.h"
#include "client/world/creature.h"
#include "client/world/item.h"
#include "framework/core/application.h"
#include "framework/core/eventdispatcher.h"
#include "framework/graphics/shadermanager.h"
#include "framework/luaengine/luavaluecasts.h"

namespace {

const Position Camera(100, 100, 7);

class UIMapRows : public ClientWidgetLuaTest
{
protected:
    void SetUp() override
    {
        ClientWidgetLuaTest::SetUp();
        writeSprites({{200, 10, 10, 255}});
        assets::DatGroup group;
        group.sprites = {1};
        std::array<std::vector<assets::DatThing>, 4> things;
        things[ThingCategoryItem] = {thing(group, assets::attrU16(ThingAttrGround, 100))};
        useLayout(assets::DatLayout{});
        ASSERT_TRUE(loadDat(assets::datFile(1, things, assets::DatLayout{}))) << m_log.all();

        // Wide enough for every tile and creature the rows use.
        g_map.setAwareRange({20, 20, 21, 21});
        g_map.setCentralPosition(Camera);
        for (int x = -3; x <= 3; ++x)
            for (int y = -3; y <= 3; ++y)
                g_map.addThing(Item::create(100), Position(Camera.x + x, Camera.y + y, Camera.z));

        run("map = UIMap.create() g_ui.getRootWidget():addChild(map) "
            "map:setRect({x = 0, y = 0, width = 300, height = 300})");
        m_map = std::dynamic_pointer_cast<UIMap>(g_ui.getRootWidget()->getChildByIndex(-1));
        ASSERT_TRUE(m_map);
    }
    void TearDown() override
    {
        m_map.reset();
        ClientWidgetLuaTest::TearDown();
    }
    // A creature on the map, known to scripts as the global of that name.
    static void placeCreature(const std::string& global, uint32_t id, const Position& position)
    {
        const auto creature = std::make_shared<Creature>();
        creature->setId(id);
        g_map.addThing(creature, position);
        push_luavalue(CreaturePtr(creature));
        g_lua.setGlobal(global);
    }

    // Runs the chunk on a thread of its own, as scripts run on the logic thread: what it posts to
    // the main thread waits there until the test polls the main dispatcher.
    static std::string onLogicThread(const std::string& code)
    {
        std::string result;
        std::thread([&] { result = runString(code); }).join();
        return result;
    }

    UIMapPtr m_map;
};

TEST_F(UIMapRows, ScriptsSeeEachRow)
{
    // The view's range around the camera, which the shown range trims by 1 on the left and top
    // and by 2 on the right and bottom.
    run("map:setCameraPosition({x = 100, y = 100, z = 7})");
    const AwareRange range = m_map->getMapView()->getViewRange();
    run(fmt::format("L, T = {}, {}", int{range.left}, int{range.top}));
    placeCreature("edge", 1, Position(Camera.x - range.left, Camera.y, Camera.z));
    placeCreature("inside", 2, Position(Camera.x - range.left + 1, Camera.y, Camera.z));

    struct Row
    {
        const char* name;
        const char* chunk;
        const char* expected;
    };
    const Row rows[] = {
        // The range rows first: the zoom rows below change the visible dimension, and with it the
        // view range L and T were read from.
        {"the shown range: left - 1, right - 2",
         "return say(map:isInRange({x = 100 - L + 1, y = 100, z = 7}), map:isInRange({x = 100 - L, y = 100, z = 7}), "
         "map:isInRange({x = 100 + L - 1, y = 100, z = 7}), map:isInRange({x = 100 + L, y = 100, z = 7}))",
         "true false true false"},
        {"the shown range: top - 1, bottom - 2",
         "return say(map:isInRange({x = 100, y = 100 - T + 1, z = 7}), map:isInRange({x = 100, y = 100 - T, z = 7}), "
         "map:isInRange({x = 100, y = 100 + T - 1, z = 7}), map:isInRange({x = 100, y = 100 + T, z = 7}))",
         "true false true false"},
        {"spectators on the aware range, sight on the shown one",
         "local function has(list, c) for _, v in ipairs(list) do if v == c then return true end end return false end "
         "return say(has(map:getSpectators(false), edge), has(map:getSightSpectators(false), edge), "
         "has(map:getSpectators(false), inside), has(map:getSightSpectators(false), inside))",
         "true false true true"},
        {"zoom 5 in by two", "map:setZoom(5) return say(map:zoomIn(), map:getZoom())", "true 3"},
        {"zoom 4 in by one", "map:setZoom(4) return say(map:zoomIn(), map:getZoom())", "true 3"},
        {"zoom 3 in refused", "map:setZoom(3) return say(map:zoomIn(), map:getZoom())", "false 3"},
        {"zoom 511 out by two", "map:setZoom(511) return say(map:zoomOut(), map:getZoom())", "true 513"},
        {"zoom 513 out refused", "map:setZoom(513) return say(map:zoomOut(), map:getZoom())", "false 513"},
        {"max zoom in keeps 16 bits, zoom not re-clamped",
         "map:setZoom(7) map:setMaxZoomIn(70000) local r = say(map:getMaxZoomIn(), map:getZoom()) "
         "map:setMaxZoomIn(3) return r",
         "4464 7"},
        {"max zoom out keeps 16 bits, zoom not re-clamped",
         "map:setZoom(7) map:setMaxZoomOut(65541) local r = say(map:getMaxZoomOut(), map:getZoom()) "
         "map:setMaxZoomOut(513) return r",
         "5 7"},
        {"an even side keeps dimension and ratio",
         "map:setZoom(7) local d = map:getVisibleDimension() map:setVisibleDimension({width = 10, height = 11}) "
         "local e = map:getVisibleDimension() map:setZoom(7) local f = map:getVisibleDimension() "
         "return say(e.width == d.width and e.height == d.height, f.width == d.width and f.height == d.height)",
         "true true"},
        {"another floor has no tile point",
         "local p = map:getTilePoint({x = 100, y = 100, z = 6}) local q = map:getTilePoint({x = 100, y = 100, z = 7}) "
         "return say(p.x, p.y, q.x ~= 0 or q.y ~= 0)",
         "0 0 true"},
        {"lights drawn only while the ambient light is dark",
         "map:setDrawLights(true) map:setMinimumAmbientLight(1.0) local bright = map:isDrawingLights() "
         "map:setMinimumAmbientLight(0.0) local dark = map:isDrawingLights() map:setDrawLights(false) "
         "return say(bright, dark, map:isDrawingLights())",
         "false true false"},
        {"following nothing puts the camera on the map's centre",
         "map:setCameraPosition({x = 90, y = 90, z = 7}) map:followCreature(nil) local c = map:getCameraPosition() "
         "return say(c.x, c.y, c.z, map:getFollowingCreature())",
         "100 100 7 nil"},
    };
    g_map.setLight(Light{40, 215});
    for (const auto& row : rows) {
        m_log.restart();
        EXPECT_EQ(runString(row.chunk), row.expected) << row.name << "\n" << m_log.all();
    }
}

TEST_F(UIMapRows, AnEvenSideIsRefusedWithItsLine)
{
    run("map:setVisibleDimension({width = 10, height = 11})");
    EXPECT_TRUE(m_log.contains("visible dimension must be odd")) << m_log.all();
}

// The locked floor is a byte: 255 unlocks, a floor past the highest locks the highest.
TEST_F(UIMapRows, LockedFloorsPastTheHighestLockTheHighest)
{
    run("map:setCameraPosition({x = 100, y = 100, z = 7})");
    const MapViewPtr& view = m_map->getMapView();
    const int highest = g_gameConfig.getMapMaxZ();
    const struct
    {
        const char* chunk;
        int firstFloor;
    } cases[] = {
        {"map:lockVisibleFloor(3)", 3},
        {"map:lockVisibleFloor(200)", highest},
        {"map:lockVisibleFloor(256 + 4)", 4},
        {"map:lockVisibleFloor(255)", view->calcFirstVisibleFloor(false)},
        {"map:lockVisibleFloor(9) map:unlockVisibleFloor()", view->calcFirstVisibleFloor(false)},
    };
    for (const auto& c : cases) {
        run(c.chunk);
        EXPECT_EQ(view->calcFirstVisibleFloor(false), c.firstFloor) << c.chunk;
    }
}

// The shader switch runs on the main thread: scripts see it once that dispatcher has run.
TEST_F(UIMapRows, TheShaderSwitchShowsAfterTheMainThreadRan)
{
    EXPECT_EQ(onLogicThread("map:setShader('glow', 0, 0) return say(map:getShader(), map:isSwitchingShader())"),
              "nil false");
    g_mainDispatcher.poll();
    EXPECT_EQ(runString("local s = map:getShader() return say(s and s:getClassName(), map:getNextShader())"),
              "PainterShaderProgram nil");
}

// A widget destroyed while its switch waits: the posted switch holds the view, not the widget.
TEST_F(UIMapRows, ASwitchPendingOnADestroyedWidgetRunsCleanly)
{
    const std::weak_ptr<MapView> view = m_map->getMapView();
    onLogicThread("map:setShader('glow', 0, 0) map:setAntiAliasingMode(1) map:destroy() map = nil");
    m_map.reset();
    // The logic thread's own events, which hold the destroyed widget until they have run.
    g_dispatcher.poll();
    g_lua.collectGarbage();
    EXPECT_FALSE(view.expired()) << "the pending switch does not hold the view it will change";
    g_mainDispatcher.poll();
    EXPECT_TRUE(view.expired()) << "the switch kept the view after it ran";
}

} // namespace
