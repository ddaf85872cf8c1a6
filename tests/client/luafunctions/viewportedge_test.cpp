// The viewport-edge globals on the game's map widget, in the program's own start-up:
// the widget is the one the frame loop found, and the globals act on it while it lives.
#include <gtest/gtest.h>

// Before the X11 headers: X11 defines None, an enumerator name of the interface.
#include "client/ui/uimap.h"
#include "framework/ui/uimanager.h"

#include <string>
#include <vector>

#include "client/client.h"
#include "client/game/game.h"
#include "client/game/gameconfig.h"
#include "client/map/map.h"
#include "client/map/mapview.h"
#include "framework/core/graphicalapplication.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/luaengine/luainterface.h"
#include "framework/platform/tempdir.h"

namespace {

bool runBool(const std::string& code)
{
    g_lua.loadBuffer(code, "test chunk");
    g_lua.safeCall(0, 1);
    return g_lua.popBoolean();
}

TEST(ViewportEdgeGlobals, ActOnTheGameMapWidgetWhileItLives)
{
    testing_fs::TempDir dir;
    g_resources.init("test_client_luamap");
    g_resources.setWriteDir(dir.path().string());
    g_resources.addSearchPath(dir.path().string());
    std::vector<std::string> args{"lumora"};
    g_app.init(args, new GraphicalApplicationContext(g_gameConfig.getSpriteSize(), clientDrawEvents()));
    g_client.init();

    g_game.processGameStart();
    const UIMapPtr panel = UIMap::create();
    panel->setId("gameMapPanel");
    panel->setRect(Rect(0, 0, 480, 352));
    g_ui.getRootWidget()->addChild(panel);
    g_client.draw(DrawPoolType::Map);
    ASSERT_EQ(g_client.getMapWidget(), panel);
    const MapViewPtr view = panel->getMapView();
    ASSERT_FALSE(view->isDrawingViewportEdge());

    EXPECT_TRUE(runBool("setDrawViewportEdge(true) return isDrawingViewportEdge()"));
    EXPECT_TRUE(view->isDrawingViewportEdge());
    EXPECT_FALSE(runBool("setDrawViewportEdge(false) return isDrawingViewportEdge()"));
    EXPECT_FALSE(view->isDrawingViewportEdge());

    // A destroyed widget is let go of: the globals see none and change nothing.
    EXPECT_TRUE(runBool("setDrawViewportEdge(true) return isDrawingViewportEdge()"));
    panel->destroy();
    EXPECT_FALSE(runBool("return isDrawingViewportEdge()"));
    EXPECT_EQ(g_client.getMapWidget(), nullptr);
    EXPECT_FALSE(runBool("setDrawViewportEdge(false) return isDrawingViewportEdge()"));
    EXPECT_TRUE(view->isDrawingViewportEdge()) << "the destroyed widget's view was changed";

    g_game.processDisconnect();
    g_game.resetSessionState();
    g_client.clearMapWidget();
    g_map.clean();
    g_app.deinit();
    g_app.terminate();
}

} // namespace
