// The real frame loop, online, while the logic thread destroys and recreates "gameMapPanel"
// and reloads the fonts between frames: the light, foreground and interface tasks keep
// drawing. Built with ThreadSanitizer this is the race test of the panel reference and of
// the font handles; in the normal suite it checks that every new panel is found and drawn.
#include <gtest/gtest.h>

// Before the X11 headers: X11 defines None, an enumerator name of the interface.
#include "client/ui/uimap.h"
#include "framework/ui/uimanager.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/game/game.h"
#include "client/game/gameconfig.h"
#include "client/map/map.h"
#include "client/map/mapview.h"
#include "framework/core/eventdispatcher.h"
#include "framework/core/graphicalapplication.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/fonts/fontfixture.h"
#include "framework/graphics/drawpool.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/graphics/text/fontmanager.h"
#include "framework/luaengine/luainterface.h"
#include "framework/platform/platformwindow.h"
#include "framework/platform/tempdir.h"
#include "support/logcapture.h"

namespace {

// Every font is a TrueType descriptor, imported again by each load.
constexpr const char* SetupText = "font\n"
                                  "  widget: /fonts/DejaVuSans.ttf|12|-3\n"
                                  "  static-text: /fonts/DejaVuSans.ttf|10|2\n"
                                  "  animated-text: /fonts/DejaVuSans.ttf|11\n"
                                  "  creature-text: /fonts/DejaVuSans.ttf|11\n"
                                  "  item-count: /fonts/DejaVuSans.ttf|8\n";

constexpr int Panels = 8;
// Logic turns a panel is kept after the frame loop found it.
constexpr int TurnsPerPanel = 6;

TEST(ClientHookFrames, PanelsRecreatedAndFontsReloadedDuringFramesAreEachFoundAndDrawn)
{
    testing_fs::TempDir dir;
    std::filesystem::create_directories(dir.path() / "fonts");
    std::filesystem::copy_file(fonts::SystemTrueType, dir.path() / "fonts" / "DejaVuSans.ttf");
    testing_fs::writeText(dir.path() / "data" / "setup.klml", SetupText);
    g_resources.init("test_client_hook_frames");
    g_resources.setWriteDir(dir.path().string());
    g_resources.addSearchPath(dir.path().string());
    std::vector<std::string> args{"lumora"};
    g_app.init(args, new GraphicalApplicationContext(g_gameConfig.getSpriteSize(), clientDrawEvents()));
    g_client.init();
    g_lua.registerClass<UIMap, UIWidget>();
    g_gameConfig.loadFonts();
    ASSERT_EQ(g_gameConfig.getWidgetTextFontName(), "DejaVuSans_12") << "the test font did not load";

    g_game.processGameStart();
    g_map.setLight({100, 215});
    g_window.show();

    UIMapPtr panel;
    UIWidgetPtr label;
    // Each panel draws lights, so the light task runs beside the map draw; a label of the
    // widget font keeps the interface task drawing text.
    const auto recreate = [&] {
        if (panel) panel->destroy();
        if (label) label->destroy();
        panel = UIMap::create();
        panel->setId("gameMapPanel");
        panel->setRect(Rect(0, 0, 480, 352));
        panel->setDrawLights(true);
        panel->getMapView()->setCameraPosition({100, 100, 7});
        g_ui.getRootWidget()->addChild(panel);
        label = UIWidget::create();
        label->setRect(Rect(0, 360, 200, 20));
        label->setText("panel");
        g_ui.getRootWidget()->addChild(label);
    };

    LogCapture log;
    std::vector<bool> found(Panels, false);
    std::vector<bool> lit(Panels, false);
    bool stale = false;
    int current = 0;
    int turns = 0;
    std::function<void()> check = [&] {
        const UIMapPtr held = g_client.getMapWidget();
        // A frame has been prepared since the last recreation: a destroyed panel must be gone.
        stale = held && held != panel;
        if (stale) return g_app.exit();
        if (held == panel) {
            found[current] = true;
            lit[current] = lit[current] || g_client.canDraw(DrawPoolType::Light);
            ++turns;
        }
        if (turns >= TurnsPerPanel) {
            if (++current == Panels) return g_app.exit();
            turns = 0;
            // The fonts are imported again while the last frame of the old panel is on screen.
            g_gameConfig.loadSetup();
            g_gameConfig.loadFonts();
            recreate();
        }
        g_dispatcher.scheduleEvent(check, 5);
    };
    recreate();
    g_dispatcher.addEvent(check);
    // However the run goes, it ends.
    g_dispatcher.scheduleEvent([] { g_app.exit(); }, 60000);
    g_app.run();

    EXPECT_FALSE(stale) << "panel " << current - 1 << " was still held after it was destroyed";
    EXPECT_EQ(current, Panels) << "the run ended after " << current << " panels";
    EXPECT_EQ(found, std::vector<bool>(Panels, true)) << "a new panel was not found by the frame loop";
    EXPECT_EQ(lit, std::vector<bool>(Panels, true)) << "the light pool was not drawn for every panel";
    EXPECT_EQ(g_gameConfig.getWidgetTextFontName(), "DejaVuSans_12");
    EXPECT_EQ(g_gameConfig.getStaticTextFontName(), "DejaVuSans_10_s2_000000ff");
    EXPECT_EQ(g_fonts.getDefaultWidgetFont().get(), g_gameConfig.getWidgetTextFont().get())
        << "the last load is the default";
    EXPECT_EQ(label->getFont().get(), g_gameConfig.getWidgetTextFont().get())
        << "a new widget starts with the loaded font";
    EXPECT_TRUE(log.errors().empty()) << log.all();

    g_game.resetSessionState();
    g_client.clearMapWidget();
    panel->destroy();
    label->destroy();
    g_map.clean();
    g_gameConfig.terminate();
    g_app.deinit();
    g_app.terminate();
}

} // namespace
