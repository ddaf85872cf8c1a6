#pragma once

// The client's widgets driven from Lua: the whole client API registered, a UI root of 400 x 400,
// the draw pools of a real GL context, the shader "glow" and a main-thread dispatcher that holds
// what scripts on another thread post until the test polls it. A test writes its own sprites and
// thing types in SetUp, after this one's.

// Before the X11 headers of the context: X11 defines None, an enumerator name of the interface.
#include "framework/ui/uimanager.h"

#include <string>
#include <vector>

#include "client/client.h"
#include "client/map/map.h"
#include "client/thingdrawfixture.h"
#include "framework/core/application.h"
#include "framework/core/eventdispatcher.h"
#include "framework/graphics/shadermanager.h"
#include "framework/luaengine/luainterface.h"

class ClientWidgetLuaTest : public ThingDrawTest
{
protected:
    void SetUp() override
    {
        ThingDrawTest::SetUp();
        g_dispatcher.init(2);
        g_mainDispatcher.init(2);
        Framework().registerLuaFunctions();
        Client::registerLuaFunctions();
        g_map.init();
        g_ui.init();
        g_ui.getRootWidget()->setRect(Rect(0, 0, 400, 400));
        g_shaders.createFragmentShaderFromCode("glow", "void main() { gl_FragColor = vec4(1.0); }", false);
        // say(...) joins its arguments' texts by blanks.
        run("function say(...) local t = {} for i = 1, select('#', ...) do t[i] = tostring((select(i, ...))) end "
            "return table.concat(t, ' ') end");
    }
    void TearDown() override
    {
        g_ui.terminate();
        g_lua.collectGarbage();
        for (const auto& view : std::vector(g_map.getMapViews())) g_map.removeMapView(view);
        g_map.clean();
        g_mainDispatcher.poll();
        g_dispatcher.poll();
        g_dispatcher.shutdown();
        g_mainDispatcher.shutdown();
        g_shaders.clear();
        ThingDrawTest::TearDown();
    }

    static void run(const std::string& code)
    {
        g_lua.loadBuffer(code, "test chunk");
        g_lua.safeCall(0, 0);
    }
    static std::string runString(const std::string& code)
    {
        g_lua.loadBuffer(code, "test chunk");
        g_lua.safeCall(0, 1);
        return g_lua.popString();
    }

private:
    struct Framework : Application
    {
        void run() override {}
        using Application::registerLuaFunctions;
    };
};
