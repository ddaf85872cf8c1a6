// The client as the application's draw events: the program's start-up, its answers to
// the frame loop and the "gameMapPanel" widget it forwards the map pools to.
#include <gtest/gtest.h>

// Before the X11 headers: X11 defines None, an enumerator name of the interface.
#include "client/ui/uimap.h"
#include "framework/ui/uimanager.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "client/client.h"
#include "client/const.h"
#include "client/game/game.h"
#include "client/game/gameconfig.h"
#include "client/map/map.h"
#include "client/map/mapview.h"
#include "framework/core/clock.h"
#include "framework/core/eventdispatcher.h"
#include "framework/core/graphicalapplication.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/graphics/drawpool.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/graphics/framebuffer.h"
#include "framework/graphics/image.h"
#include "framework/luaengine/luabinder.h"
#include "framework/luaengine/luaexception.h"
#include "framework/luaengine/luainterface.h"
#include "framework/platform/platformwindow.h"
#include "framework/platform/tempdir.h"
#include "support/logcapture.h"

namespace {

using namespace std::chrono_literals;

// The program's start-up: the application with the client's draw events, then the client.
class ClientHooks : public ::testing::Test
{
protected:
    // Runs once for the whole suite. The resource paths are set up before the application starts,
    // and the client is started on top of the application.
    static void SetUpTestSuite()
    {
        s_dir = new testing_fs::TempDir;
        g_resources.init("test_client_hooks");
        g_resources.setWriteDir(s_dir->path().string());
        g_resources.addSearchPath(s_dir->path().string());
        std::vector<std::string> args{"lumora"};
        g_app.init(args, new GraphicalApplicationContext(g_gameConfig.getSpriteSize(), clientDrawEvents()));
        g_client.init();
        // The class's script names come with the client's script API; the panel needs its metatable.
        g_lua.registerClass<UIMap, UIWidget>();
    }
    // Session, map widget and map are let go while the application still exists. The directory is
    // deleted last because it is the write directory of the resources.
    static void TearDownTestSuite()
    {
        g_game.resetSessionState();
        g_client.clearMapWidget();
        g_map.clean();
        g_app.deinit();
        g_app.terminate();
        delete s_dir;
    }

    // The game, client and configuration objects are global and outlive each test, so the session,
    // the panel, the protocol version and the spr feature are reset here. Without this the next
    // test would start online or with an old panel.
    void TearDown() override
    {
        if (g_game.isOnline()) g_game.processDisconnect();
        if (m_panel) m_panel->destroy();
        g_client.clearMapWidget();
        g_game.setProtocolVersion(0);
        g_game.setFeature(Qel::GameLoadSprInsteadProtobuf, false);
    }

    // Goes through the script engine and not the C++ setters, so the tests that use it also cover
    // the names and argument conversion seen by scripts.
    static void run(const std::string& code)
    {
        g_lua.loadBuffer(code, "test chunk");
        g_lua.safeCall(0, 0);
    }

    // A "gameMapPanel" under the root, sized so that the map view has a picture.
    UIMapPtr addPanel()
    {
        // The member remembers only the newest panel, the one TearDown destroys. A test that adds
        // several has to destroy the earlier ones itself.
        m_panel = UIMap::create();
        m_panel->setId("gameMapPanel");
        // With the default sprite size of 32 this is 480 / 32 = 15 by 352 / 32 = 11 sprites.
        m_panel->setRect(Rect(0, 0, 480, 352));
        g_ui.getRootWidget()->addChild(m_panel);
        return m_panel;
    }

    static bool canRepaint(DrawPoolType type) { return g_drawPool.get(type)->canRepaint(); }

    static testing_fs::TempDir* s_dir;
    UIMapPtr m_panel;
};

testing_fs::TempDir* ClientHooks::s_dir = nullptr;

// Asks for every pool offline, then online without a panel, and finally for the light pool with a
// panel present.
TEST_F(ClientHooks, WhichPoolsToRepaintFollowsTheSessionAndThePools)
{
    const auto answers = [] {
        std::vector<bool> out;
        // The bound is inclusive, so NoPool is asked too. The six answers stand in the order map,
        // creature information, light, foreground map, interface, NoPool.
        for (int type = 0; type <= static_cast<int>(DrawPoolType::NoPool); ++type)
            out.push_back(g_client.canDraw(static_cast<DrawPoolType>(type)));
        return out;
    };
    // Whether this pool wants a repaint is its own state, so it is read and not assumed. The test
    // checks that the client passes the answer on.
    const bool ui = canRepaint(DrawPoolType::ForegroundUI);
    EXPECT_EQ(answers(), (std::vector<bool>{false, false, false, false, ui, false}));

    // Going online makes the map pool answer true and lets the creature information and foreground
    // map pools answer for themselves, where offline they were refused.
    g_game.processGameStart();
    const bool info = canRepaint(DrawPoolType::CreatureInformation);
    const bool foreground = canRepaint(DrawPoolType::ForegroundMap);
    EXPECT_EQ(answers(), (std::vector<bool>{true, info, false, foreground, ui, false}))
        << "no light pool without a map panel";

    const UIMapPtr panel = addPanel();
    // Drawing the map pool is what makes the client look up the panel; adding it to the root is
    // not enough for the light answer below.
    g_client.draw(DrawPoolType::Map);
    ASSERT_EQ(g_client.getMapWidget(), panel);
    panel->setDrawLights(true);
    g_map.setLight({100, 215});
    // No frame loop runs in this test, so the light state is brought up to date by hand before the
    // client is asked about it.
    panel->getMapView()->updateLight();
    EXPECT_EQ(g_client.canDraw(DrawPoolType::Light), panel->isDrawingLights());
    panel->setDrawLights(false);
    EXPECT_FALSE(g_client.canDraw(DrawPoolType::Light));
}

// Follows the client's reference to the panel through its life: no panel at all, found, destroyed
// and replaced, then offline. Each part begins with the state the previous one left.
TEST_F(ClientHooks, TheMapPanelIsFoundOnTheMapPoolAndDroppedWhenGoneOrOffline)
{
    g_game.processGameStart();
    LogCapture log;
    // A missing panel is an ordinary state: repeated frames without one must leave the reference
    // null and log no error.
    for (const DrawPoolType type : {DrawPoolType::Map, DrawPoolType::Light, DrawPoolType::ForegroundMap}) {
        g_client.preLoad();
        g_client.draw(type);
    }
    EXPECT_EQ(g_client.getMapWidget(), nullptr);
    EXPECT_TRUE(log.errors().empty()) << log.all();

    const UIMapPtr first = addPanel();
    g_client.draw(DrawPoolType::Light);
    g_client.draw(DrawPoolType::ForegroundMap);
    EXPECT_EQ(g_client.getMapWidget(), nullptr) << "only the map pool looks the panel up";
    g_client.draw(DrawPoolType::Map);
    EXPECT_EQ(g_client.getMapWidget(), first);

    // Destroying the widget doesn't by itself prove that the client let go of it. The test tries
    // both places that drop it, pre-load here and a draw for the second panel.
    first->destroy();
    g_client.preLoad();
    EXPECT_EQ(g_client.getMapWidget(), nullptr) << "a destroyed panel is dropped at the next pre-load";
    const UIMapPtr second = addPanel();
    g_client.draw(DrawPoolType::Map);
    EXPECT_EQ(g_client.getMapWidget(), second);
    second->destroy();
    g_client.draw(DrawPoolType::Light);
    EXPECT_EQ(g_client.getMapWidget(), nullptr) << "and at the next draw";

    const UIMapPtr third = addPanel();
    g_client.draw(DrawPoolType::Map);
    ASSERT_EQ(g_client.getMapWidget(), third);
    // The third panel is still alive here, so it is the end of the session and not a destroyed
    // widget that makes the client drop it.
    g_game.processDisconnect();
    g_client.draw(DrawPoolType::ForegroundUI);
    EXPECT_EQ(g_client.getMapWidget(), nullptr) << "offline, the interface draw lets go of it";
    g_client.draw(DrawPoolType::Map);
    EXPECT_EQ(g_client.getMapWidget(), nullptr) << "offline, nothing is looked up";
}

// Calls pre-load by hand, one call standing for one frame, and reads the view's refresh request
// after each.
TEST_F(ClientHooks, ACompletedFadeRefreshesTheVisibleTilesOnce)
{
    g_game.processGameStart();
    const UIMapPtr panel = addPanel();
    // Pre-load reaches the view through the client's map widget, so the panel has to be found
    // first.
    g_client.draw(DrawPoolType::Map);
    const MapViewPtr& view = panel->getMapView();
    view->setCameraPosition({100, 100, 7});
    view->setFloorViewMode(Qel::FloorViewFade);
    view->setFloorFading(500);

    // The first pre-load updates the tiles it was asked to; the fade of a settled view is complete.
    g_client.preLoad();
    EXPECT_TRUE(view->isVisibleTilesRefreshRequested()) << "one more pass once the fade is in";
    // This pass uses up the request raised by the one before. If completion were not remembered,
    // each frame would ask again and the visible tiles would be rebuilt all the time.
    g_client.preLoad();
    EXPECT_FALSE(view->isVisibleTilesRefreshRequested()) << "not one per frame";
    g_client.preLoad();
    EXPECT_FALSE(view->isVisibleTilesRefreshRequested());

    // A fade that has not ended asks for nothing.
    view->setFloorFadeRefreshed(false);
    // The refreshed mark has just been taken back, so only the unfinished fade can keep the
    // request away.
    view->setFloorFading(0);
    g_client.preLoad();
    EXPECT_FALSE(view->isVisibleTilesRefreshRequested());
}

// The number given to getEffectAlpha selects the source: 1 is own spells, 2 other players, 3
// creatures and 4 boss area creatures. A different value for each shows that no setter writes to
// another's slot.
TEST_F(ClientHooks, ScriptsSetTheEffectAndMissileAlphas)
{
    run("g_client.setEffectAlpha(0.5)");
    EXPECT_FLOAT_EQ(g_client.getEffectAlpha(1), 0.5f);
    run("g_client.setOwnSpellEffectAlpha(0.25)");
    EXPECT_FLOAT_EQ(g_client.getEffectAlpha(1), 0.25f) << "both names set the own spells' alpha";
    run("g_client.setOtherPlayerSpellEffectAlpha(0.2) g_client.setCreatureSpellEffectAlpha(0.3) "
        "g_client.setBossAreaCreatureEffectAlpha(0.4) g_client.setMissileAlpha(0.6)");
    // None of the setters called here covers source 0, so it must still be fully opaque after all
    // of them have run.
    EXPECT_FLOAT_EQ(g_client.getEffectAlpha(0), 1.0f);
    EXPECT_FLOAT_EQ(g_client.getEffectAlpha(2), 0.2f);
    EXPECT_FLOAT_EQ(g_client.getEffectAlpha(3), 0.3f);
    EXPECT_FLOAT_EQ(g_client.getEffectAlpha(4), 0.4f);
    EXPECT_FLOAT_EQ(g_client.getMissileAlpha(), 0.6f);
    // The client object is shared by the suite, so the alphas go back to 1 for the tests that
    // follow.
    run("g_client.setEffectAlpha(1) g_client.setOtherPlayerSpellEffectAlpha(1) "
        "g_client.setCreatureSpellEffectAlpha(1) g_client.setBossAreaCreatureEffectAlpha(1) "
        "g_client.setMissileAlpha(1)");
}

// Scripts may switch asynchronous textures off, but not while sprite sheets are in use. The script
// asks for off in each case, so a true answer can only come from the client's override.
TEST_F(ClientHooks, SpriteSheetVersionsKeepAsynchronousTexturesOn)
{
    struct Case
    {
        uint16_t version;
        bool sprFiles;
        bool forced;
    };
    g_gameConfig.setLastSupportedVersion(1400);
    // 1280 is below the sheet limit, so off stays off. 1281 uses sheets and forces loading on.
    // 1281 with the spr feature doesn't use sheets, and off holds again.
    for (const Case& c : {Case{1280, false, false}, Case{1281, false, true}, Case{1281, true, false}}) {
        g_game.setProtocolVersion(c.version);
        g_game.setFeature(Qel::GameLoadSprInsteadProtobuf, c.sprFiles);
        run("g_app.setLoadingAsyncTexture(false)");
        EXPECT_EQ(g_app.isLoadingAsyncTexture(), c.forced) << c.version << " " << c.sprFiles;
        EXPECT_EQ(g_client.isLoadingAsyncTexture(), c.forced);
    }
}

// Runs last: it ends g_app's run loop.
TEST_F(ClientHooks, TheFrameLoopDrawsThePanelAndAMapScreenshotIsCroppedBy96)
{
    g_game.processGameStart();
    const UIMapPtr panel = addPanel();
    g_window.show();

    const std::filesystem::path shot = s_dir->path() / "screenshot_map.png";
    // These flags are written by the check on the logic thread and read here after the run, hence
    // atomic.
    std::atomic<bool> found{false};
    std::atomic<bool> drawn{false};
    std::atomic<bool> requested{false};
    Size frame;
    // The logic thread checks each turn; the screenshot is asked for once the map pool holds a frame.
    std::function<void()> check = [&] {
        found = g_client.getMapWidget() == panel;
        const FrameBufferPtr& buffer = g_drawPool.get(DrawPoolType::Map)->getFrameBuffer();
        // Both sides must exceed 96, otherwise the cropped picture would have no area left.
        drawn = found && buffer && buffer->getSize().width() > 96 && buffer->getSize().height() > 96;
        // The check keeps running while the file is awaited, so the flag limits it to one
        // screenshot. The frame size is stored at the moment of the request, to be compared with
        // the picture.
        if (drawn && !requested) {
            frame = buffer->getSize();
            requested = true;
            run("g_app.doMapScreenshot('')");
        }
        // A file can exist before anything is written to it, so its size is checked too. Returning
        // without scheduling another turn ends the chain of checks.
        if (requested && std::filesystem::exists(shot) && std::filesystem::file_size(shot) > 0) {
            g_app.exit();
            return;
        }
        // The function schedules itself again every 20 ms. It captures locals by reference, so
        // those have to live until run() has returned.
        g_dispatcher.scheduleEvent(check, 20);
    };
    g_dispatcher.addEvent(check);
    // However the run goes, it ends; a loaded machine may take long to draw the first frames.
    g_dispatcher.scheduleEvent([] { g_app.exit(); }, 60000);
    g_app.run();

    EXPECT_TRUE(found) << "the frame loop never found the panel";
    ASSERT_TRUE(drawn) << "the map pool never got a frame buffer";
    ImagePtr image;
    const auto end = std::chrono::steady_clock::now() + 30s;
    // A file that isn't empty may still be incomplete, so it is read again from the start until it
    // decodes or 30 seconds have passed.
    while (!image && std::chrono::steady_clock::now() < end) {
        std::ifstream in(shot, std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (!bytes.empty()) image = Image::decode(bytes.data(), bytes.size());
        if (!image) std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(image) << "no screenshot_map.png";
    // The crop takes 96 pixels in total from each dimension: a frame of 480 x 352 would give a
    // picture of 384 x 256.
    EXPECT_EQ(image->getSize(), Size(frame.width() - 96, frame.height() - 96));
}

} // namespace
