/*
 * Runs Lua chunks against the initialised application on a real X11 display and checks the bound
 * names, the values scripts get back, the logged errors and the effects on window, interface and
 * files. The suite starts the application once and its tests share it, so a changed scale,
 * viewport or callback can reach later tests. An error in a chunk becomes a text, and an empty
 * text means success. No main loop runs in most tests: queued work and window messages move on
 * only when a test polls for them. The last test runs the real loop and ends it.
 */
#include <gtest/gtest.h>

// Before the X11 headers: X11 defines None, an enumerator name of the interface.
#include "framework/ui/uimanager.h"
#include "framework/ui/uiwidget.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <GLES2/gl2.h>
#include <X11/Xlib.h>
#include <poll.h>

#include "framework/core/clock.h"
#include "framework/core/eventdispatcher.h"
#include "framework/core/graphicalapplication.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/graphics/drawpool.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/graphics/framebuffer.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/image.h"
#include "framework/luaengine/luaexception.h"
#include "framework/luaengine/luainterface.h"
#include "framework/platform/platformwindow.h"
#include "framework/platform/tempdir.h"
#include "framework/platform/x11/x11window.h"
#include "support/logcapture.h"
#include "support/x11query.h"

namespace {

using namespace std::chrono_literals;

// The application initialised as the program does it, with two start-up
// arguments and no client draw events; scripts run through its Lua state.
class AppScript : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = new testing_fs::TempDir;
        g_resources.init("test_appscript");
        // The temporary folder is both the write directory and a search path, so a file a test
        // writes there can be loaded by a script as "/name", and a file a script stores there can
        // be read back by the test. This comes before init, which already uses the file layer.
        g_resources.setWriteDir(s_dir->path().string());
        g_resources.addSearchPath(s_dir->path().string());
        std::vector<std::string> args{"lumora", "a", "b"};
        g_app.init(args, new GraphicalApplicationContext(32, nullptr));
    }
    static void TearDownTestSuite()
    {
        g_app.deinit();
        g_app.terminate();
        // The folder goes last, as it stays the application's write directory until terminate has
        // returned.
        delete s_dir;
    }

    // The message a chunk raises, empty when it runs through.
    static std::string errorOf(const std::string& code)
    {
        // Covers both a chunk that does not compile and one that raises while running. Other kinds
        // of exception pass through and fail the test by themselves.
        try {
            g_lua.loadBuffer(code, "test chunk");
            g_lua.safeCall(0, 0);
        } catch (const LuaException& e) {
            return e.what();
        }
        return {};
    }
    static void expectOk(const std::string& code) { EXPECT_EQ(errorOf(code), "") << code; }

    static std::set<std::string> functionNames(const std::string& table)
    {
        std::set<std::string> names;
        g_lua.getGlobal(table);
        if (g_lua.isTable()) {
            g_lua.pushNil();
            // The table lies under the current key, hence -2. Each step takes the key from the
            // stack and leaves the next key with its value above it.
            while (g_lua.next(-2)) {
                if (g_lua.isFunction()) {
                    // A copy of the key is popped as a string, because the original has to stay on
                    // the stack unchanged for the next step of the traversal. The pop after this
                    // block removes just the value.
                    g_lua.pushValue(-2);
                    names.insert(g_lua.popString());
                }
                g_lua.pop();
            }
        }
        // Removes the table, or whatever else the global held. A name that is no table gives an
        // empty set.
        g_lua.pop();
        return names;
    }

    // Does the main thread's share of the loop until the condition holds or the time is up. It
    // does not tell which of the two happened, so callers check the condition again afterwards.
    static void pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 3s)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < end) {
            g_clock.update();
            g_mainDispatcher.poll();
            g_window.poll();
            std::this_thread::sleep_for(2ms);
        }
    }

    static std::filesystem::path written(const std::string& name) { return s_dir->path() / name; }

    static testing_fs::TempDir* s_dir;
};

testing_fs::TempDir* AppScript::s_dir = nullptr;

TEST_F(AppScript, TablesHoldEveryName)
{
    // Each table's names, in the order they are bound.
    const std::pair<const char*, const char*> tables[] = {
        {"g_app", "setName setCompactName setOrganizationName isRunning isStopping getName getCompactName "
                  "getVersion getBuildCompiler getBuildDate getBuildRevision getBuildCommit getBuildType "
                  "getBuildArch getOs getStartupOptions exit restart isOnInputEvent optimize "
                  "forceEffectOptimization setDrawEffectOnTop getFps getGraphicsFps getProcessingFps getMaxFps "
                  "setMaxFps getTargetFps setTargetFps resetTargetFps isDrawingTexts setDrawTexts "
                  "setLoadingAsyncTexture isEncrypted isScaled setHUDScale setCreatureInformationScale "
                  "setAnimatedTextScale setStaticTextScale doScreenshot doMapScreenshot"},
        {"g_window", "move resize show hide poll maximize restoreMouseCursor setSystemCursor showMouse hideMouse "
                     "setTitle setMouseCursor setMinimumSize setFullscreen setVerticalSync setIcon setClipboardText "
                     "getDisplaySize getClipboardText getPlatformType getDisplayWidth getDisplayHeight "
                     "getUnmaximizedSize getSize getWidth getHeight getUnmaximizedPos getPosition getX getY "
                     "getMousePosition getKeyboardModifiers isKeyPressed isMouseButtonPressed isVisible isFullscreen "
                     "isMaximized hasFocus getDisplayDensity setKeyDelay"},
        {"g_mouse", "loadCursors addCursor pushCursor popCursor isCursorChanged setUseNativeCursor "
                    "isUsingNativeCursor isPressed getCursorId"},
    };
    for (const auto& [table, list] : tables) {
        std::istringstream words(list);
        const std::vector<std::string> names{std::istream_iterator<std::string>(words), {}};
        const std::set<std::string> expected(names.begin(), names.end());
        // The set drops repeated names, so without this check a name listed twice by mistake would
        // go unnoticed.
        EXPECT_EQ(names.size(), expected.size()) << table << " lists a name twice";
        // The sets must be equal, so a function added to a table without being listed here fails
        // as well as a missing one.
        EXPECT_EQ(functionNames(table), expected) << table;
    }
}

TEST_F(AppScript, ApplicationSettingsAsScriptsSeeThem)
{
    // 300 is 256 + 44, so its low 8 bits read back as 44. resetTargetFps leaves 0 and not the
    // initial 60, which is why the chunk sets 60 itself before it ends.
    expectOk(R"(
        assert(g_app.getStartupOptions() == ' a b', g_app.getStartupOptions())
        assert(g_app.getMaxFps() == 0 and g_app.getTargetFps() == 60)
        g_app.setMaxFps(300)
        g_app.setTargetFps(300)
        -- both are 16-bit settings that scripts read back as their low 8 bits
        assert(g_app.getMaxFps() == 44, g_app.getMaxFps())
        assert(g_app.getTargetFps() == 44, g_app.getTargetFps())
        g_app.resetTargetFps()
        assert(g_app.getTargetFps() == 0)
        g_app.setMaxFps(0)
        g_app.setTargetFps(60)
        assert(g_app.getGraphicsFps() == g_app.getFps())
        assert(g_app.isEncrypted() == false and g_app.isOnInputEvent() == false)
        assert(g_app.isDrawingTexts() == true)
        g_app.setDrawTexts(false)
        assert(g_app.isDrawingTexts() == false)
        g_app.setDrawTexts(true)
        g_app.setHUDScale(2)
        assert(g_app.isScaled() == true and g_window.getDisplayDensity() == 2)
        g_app.setHUDScale(1)
        assert(g_app.isScaled() == false and g_window.getDisplayDensity() == 1)
    )");
}

// The window owns the HUD scale: the interface pool is the window's size divided by it.
TEST_F(AppScript, HudScaleDividesTheInterfaceAndRefusesNonPositiveValues)
{
    const Size viewport = g_graphics.getViewportSize();
    g_graphics.setViewportSize(Size(1280, 720));
    // The new scale reaches the interface pool through the main dispatcher, so the queue is run
    // before the size is read. Without a pool or frame buffer the result is a default Size, which
    // fails the comparison instead of following a null pointer.
    const auto uiSize = [] {
        g_mainDispatcher.poll();
        const DrawPool* pool = g_drawPool.get(DrawPoolType::ForegroundUI);
        return pool && pool->getFrameBuffer() ? pool->getFrameBuffer()->getSize() : Size();
    };
    expectOk("g_app.setHUDScale(2.0)");
    // 1280 x 720 divided by 2.
    EXPECT_EQ(uiSize(), Size(640, 360));

    // In Lua 0/0 is NaN, for which every ordering comparison is false, so a test such as "scale <=
    // 0" alone would let it through.
    for (const char* scale : {"0", "-1", "0/0"}) {
        SCOPED_TRACE(scale);
        LogCapture log;
        expectOk(std::string("g_app.setHUDScale(") + scale + ")");
        ASSERT_EQ(log.errors().size(), 1u) << log.all();
        EXPECT_EQ(log.errors().front().rfind("Invalid HUD scale ", 0), 0u) << log.errors().front();
        // A refused value must leave the earlier scale of 2 in force, in the window as well as in
        // the pool.
        EXPECT_EQ(g_window.getDisplayDensity(), 2.0f);
        EXPECT_EQ(uiSize(), Size(640, 360));
    }
    expectOk("g_app.setHUDScale(1)");
    EXPECT_EQ(uiSize(), Size(1280, 720));
    g_graphics.setViewportSize(viewport);
}

TEST_F(AppScript, PlatformAndDeviceGetters)
{
    // The size of the display depends on the X server, so the chunk only asks that the getters
    // agree and are positive. The second argument of assert puts the values found into the error
    // message.
    expectOk(R"(
        assert(g_platform.spawnProcess('/bin/true', {}) == true)
        local device = g_platform.getDevice()
        assert(device.type == 1 and device.os == 2, device.type .. ' ' .. device.os)
        assert(g_platform.getDeviceShortName(0) == 'desktop' and g_platform.getOsShortName(0) == 'linux')
        assert(g_platform.isDesktop() and not g_platform.isMobile())
        assert(g_app.getOs() == 'linux')
        assert(#g_platform.getOSName() > 0)
        assert(g_window.getPlatformType() == 'X11-EGL')
        local display = g_window.getDisplaySize()
        assert(display.width == g_window.getDisplayWidth() and display.height == g_window.getDisplayHeight())
        assert(display.width > 0 and display.height > 0)
    )");
}

TEST_F(AppScript, QueriesBeyondTheTablesAnswerFalse)
{
    // Scripts can pass any number, so a lookup has to check the range before it reads a table.
    // Unknown cursor names answer -1 or false, and a refused push must not count as a changed
    // cursor.
    expectOk(R"(
        for _, key in ipairs({151, 200, 255, 10000}) do
            assert(g_window.isKeyPressed(key) == false, key)
        end
        for _, button in ipairs({32, 40, 255}) do
            assert(g_window.isMouseButtonPressed(button) == false, button)
            assert(g_mouse.isPressed(button) == false, button)
        end
        g_window.setKeyDelay(151, 10)
        assert(g_mouse.getCursorId('unknown') == -1)
        assert(g_mouse.pushCursor('unknown') == false and g_mouse.isCursorChanged() == false)
    )");
}

TEST_F(AppScript, LoadFailuresLogTheirErrors)
{
    // This file exists but has only an "Other" node, so '/nocursors' fails by its content while
    // '/nowhere' fails because nothing is there.
    testing_fs::writeText(written("nocursors.klml"), "Other\n  x: 1\n");
    struct Case
    {
        const char* code;
        const char* error;
    };
    const Case cases[] = {
        {"g_window.setIcon('/missing.png')", "unable to load icon file /missing.png"},
        {"g_mouse.loadCursors('/nowhere')", "Unable to load cursors file: "},
        {"g_mouse.loadCursors('/nocursors')", "Unable to load cursors file: "},
        {"g_mouse.addCursor('bad', '/missing.png', {x = 0, y = 0})", "Unable to load cursor bad"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        // Loading problems do not raise in the script: the chunk runs through and the failure
        // shows only in the log.
        expectOk(c.code);
        // An error may be logged only once queued work has run, so the main thread is pumped until
        // it appears. The time limit leaves the real check to the next line.
        pumpUntil([&] { return log.contains(c.error); });
        EXPECT_TRUE(log.contains(c.error)) << c.code << " logged:\n" << log.all();
    }
    // The failed addCursor above must not leave its name registered.
    expectOk("assert(g_mouse.getCursorId('bad') == -1)");
}

// The interface root is the window's size divided by the display density,
// and follows the window when it is resized.
TEST_F(AppScript, TheInterfaceRootFollowsTheWindowByTheDensity)
{
    expectOk("assert(g_ui.getRootWidget():getId() == 'root' and g_ui.isMouseGrabbed() == false)");
    const Size viewport = g_graphics.getViewportSize();
    g_graphics.setViewportSize(Size(1920, 1080));
    expectOk("g_app.setHUDScale(1.5)");
    // 1920 / 1.5 = 1280 and 1080 / 1.5 = 720. The rectangle is given by its corner points, both
    // inside it, so the last one is (1279, 719).
    EXPECT_EQ(g_ui.getRootWidget()->getRect(), Rect(Point(0, 0), Point(1279, 719)));

    expectOk("g_window.show()");
    pumpUntil([] { return g_window.isVisible(); });
    // A connection of its own makes the resize come from outside, as a window manager's would, so
    // that the window learns of it only through its messages.
    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    XResizeWindow(x, dynamic_cast<X11Window&>(g_window).getNativeWindow(), 960, 540);
    // Waits until the server has handled the resize, before the connection is closed.
    XSync(x, False);
    XCloseDisplay(x);
    // The viewport changes only once the window has read the message. The density is still 1.5, so
    // 960 x 540 becomes 640 x 360 for the root.
    pumpUntil([] { return g_graphics.getViewportSize() == Size(960, 540); });
    EXPECT_EQ(g_ui.getRootWidget()->getRect(), Rect(Point(0, 0), Point(639, 359)));

    expectOk("g_app.setHUDScale(1)");
    g_graphics.setViewportSize(viewport);
}

// A script's poll from another thread must not take the window's messages
// there: the resize it would report reaches the callback on the main thread.
TEST_F(AppScript, PollFromAnotherThreadRunsOnTheMainThread)
{
    expectOk("g_window.show()");
    pumpUntil([] { return g_window.isVisible(); });
    ASSERT_TRUE(g_window.isVisible());

    std::vector<std::thread::id> resizedOn;
    // The application's own handler comes back however the test ends: later tests resize through it.
    struct Restore
    {
        // Taken before the test sets its own callback. As restore is declared after resizedOn it
        // is destroyed first, so the callback that refers to the vector is gone before the vector
        // is.
        PlatformWindow::OnResizeCallback onResize = g_window.getOnResize();
        ~Restore() { g_window.setOnResize(onResize); }
    } restore;
    g_window.setOnResize([&](const Size&) { resizedOn.push_back(std::this_thread::get_id()); });
    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    // Other test programs may have windows on the same server: only ours is resized.
    XResizeWindow(x, dynamic_cast<X11Window&>(g_window).getNativeWindow(), 640, 400);
    XSync(x, False);
    XCloseDisplay(x);
    // The server sent the window its ConfigureNotify before answering the sync: once the
    // window's connection is readable, a poll there would take it.
    auto* own = static_cast<Display*>(dynamic_cast<X11Window&>(g_window).getNativeDisplay());
    // Waits up to two seconds for data on the window's own connection without reading it. Without
    // this the poll on the other thread could find nothing to take, and the test would pass for
    // the wrong reason.
    pollfd readable{ConnectionNumber(own), POLLIN, 0};
    ASSERT_EQ(::poll(&readable, 1, 2000), 1) << "the resize never reached the window's connection";

    // Joining at once means resizedOn is read only after the other thread has ended.
    std::thread([] { g_window.poll(); }).join();
    EXPECT_TRUE(resizedOn.empty()) << "the window's messages were handled off the main thread";
    pumpUntil([&] { return !resizedOn.empty(); });
    ASSERT_FALSE(resizedOn.empty());
    EXPECT_EQ(resizedOn.front(), std::this_thread::get_id());
}

// Top half translucent red, bottom half opaque blue, in GL's bottom-up rows.
void drawKnownFrame(const Size& size)
{
    // glClear obeys the colour mask and the scissor rectangle, so both are opened before the whole
    // surface is filled.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, size.width(), size.height());
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    // The upper half starts at height / 2 and takes the rest, so an odd height is covered too: 49
    // rows split into 24 blue and 25 red.
    glScissor(0, size.height() / 2, size.width(), size.height() - size.height() / 2);
    glClearColor(1, 0, 0, 0.5f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
}

ImagePtr waitForPng(const std::filesystem::path& file)
{
    ImagePtr image;
    const auto end = std::chrono::steady_clock::now() + 5s;
    // The file can appear before it is complete. While it is empty or does not decode, it is read
    // again every 10 ms, for up to 5 seconds; after that the result is null, which the caller must
    // check.
    while (!image && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(10ms);
        std::ifstream in(file, std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (!bytes.empty()) image = Image::decode(bytes.data(), bytes.size());
    }
    return image;
}

TEST_F(AppScript, ScreenshotStoresTheFrameTopRowFirstAndOpaque)
{
    const Size size(64, 48);
    g_graphics.setViewportSize(size);
    // drawKnownFrame opens all four channels, so the application's own mask is kept here and put
    // back after the drawing.
    GLboolean writeMask[4] = {};
    glGetBooleanv(GL_COLOR_WRITEMASK, writeMask);
    drawKnownFrame(size);
    glColorMask(writeMask[0], writeMask[1], writeMask[2], writeMask[3]);
    uint8_t raw[4] = {};
    // GL counts rows from the bottom, so height - 1 is the top row, in the translucent half.
    glReadPixels(0, size.height() - 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, raw);
    ASSERT_LT(raw[3], 255) << "the frame must hold alpha below 255 for the check to mean anything";

    LogCapture log;
    // An older screenshot would otherwise be decoded at once and taken for the new one.
    std::filesystem::remove(written("screenshot.png"));
    expectOk("g_app.doScreenshot('')");
    const ImagePtr image = waitForPng(written("screenshot.png"));
    ASSERT_TRUE(image) << "no screenshot.png in the write directory; log:\n" << log.all();
    ASSERT_EQ(image->getSize(), size);
    // Four bytes per pixel, rows from the top: at width 64, pixel (1, 2) starts at byte (2 * 64 +
    // 1) * 4 = 516. The values are returned as int so that a failure prints numbers and not
    // characters.
    const auto pixel = [&](int x, int y) {
        const uint8_t* p = image->getPixelData() + (static_cast<std::size_t>(y) * size.width() + x) * 4;
        return std::vector<int>{p[0], p[1], p[2], p[3]};
    };
    const std::vector<int> red{255, 0, 0, 255}, blue{0, 0, 255, 255};
    // Of 48 rows, row 23 is the last red one and row 24 the first blue one. Checking both sides of
    // that border and both outer columns catches a flipped picture as well as one shifted by a
    // row.
    for (const int x : {0, size.width() - 1}) {
        EXPECT_EQ(pixel(x, 0), red) << "top row, x " << x;
        EXPECT_EQ(pixel(x, size.height() / 2 - 1), red) << "last red row, x " << x;
        EXPECT_EQ(pixel(x, size.height() / 2), blue) << "first blue row, x " << x;
        EXPECT_EQ(pixel(x, size.height() - 1), blue) << "bottom row, x " << x;
    }
    EXPECT_TRUE(log.errors().empty()) << log.all();
}

TEST_F(AppScript, ScreenshotNamesStayInTheWriteDirectory)
{
    // The last name passes through two levels of escapes: the C++ text holds two backslashes,
    // which Lua reads as one, giving a\b.png.
    for (const char* name : {"../outside.png", "sub/inside.png", "/absolute.png", "..", "a\\\\b.png"}) {
        LogCapture log;
        expectOk(std::string("g_app.doScreenshot('") + name + "')");
        // A refused name gives one logged error and does not raise in the script.
        ASSERT_EQ(log.errors().size(), 1u) << name << ":\n" << log.all();
        EXPECT_EQ(log.errors().front().rfind("Can't do screenshot: ", 0), 0u) << log.errors().front();
    }
    EXPECT_FALSE(std::filesystem::exists(s_dir->path().parent_path() / "outside.png"));

    // Without the client's draw events a map screenshot does nothing at all.
    LogCapture log;
    expectOk("g_app.doMapScreenshot('map.png')");
    // Gives a file or message made on another thread time to show up before their absence is
    // checked.
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(log.empty()) << log.all();
    EXPECT_FALSE(std::filesystem::exists(written("map.png")));
}

// The window's close button during the run: the first click asks the scripts, and their
// veto keeps the application running; the next click exits without asking, with "onExit"
// once. Runs last: it ends g_app's run loop.
TEST_F(AppScript, AVetoedCloseKeepsRunningAndTheNextClickExits)
{
    const std::filesystem::path asked = written("onclose.txt");
    // The handlers write their answers to a file because the Lua state is busy with the main
    // thread's run: the user thread can read the file without touching Lua. Mode 'a' appends, so
    // the file keeps the order of the calls. Each handler adds its own text after "f:write".
    const std::string append = "local f = io.open('" + asked.string() + "', 'a') f:write";
    expectOk("function g_app.onClose() " + append + "('asked\\n') f:close() return true end");
    expectOk("function g_app.onExit() " + append + "('exit\\n') f:close() end");
    // Gives an empty string as long as no handler has written, so it can be polled from the start.
    const auto answers = [&] {
        std::ifstream file(asked);
        return std::string{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    };
    // Read on the main thread before the second one starts, so the user thread needs only this id
    // and its own display connection.
    const ::Window window = dynamic_cast<X11Window&>(g_window).getNativeWindow();

    std::atomic<bool> vetoHeld{false};
    std::atomic<bool> exitedByClick{false};
    std::thread user([&] {
        Display* x = XOpenDisplay(nullptr);
        const auto waitFor = [](const std::function<bool()>& done) {
            const auto end = std::chrono::steady_clock::now() + 5s;
            while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(2ms);
            return done();
        };
        // A click sent before the loop runs would not test a close during the run, so the user
        // waits for it first.
        if (x && waitFor([] { return g_app.isRunning(); })) {
            x11query::sendDeleteWindow(x, window);
            if (waitFor([&] { return answers() == "asked\n"; })) {
                // The close request has returned by the time this task runs.
                auto turned = std::make_shared<std::atomic<bool>>(false);
                // The flag is shared with the task, because the wait can give up after five
                // seconds while the task is still queued and will write to it later.
                g_dispatcher.addEvent([turned] { *turned = true; });
                waitFor([&] { return turned->load(); });
                // Read only after the task has run, so a close that was slow to take effect is not
                // mistaken for a veto.
                vetoHeld = g_app.isRunning() && !g_app.isStopping();
            }
            x11query::sendDeleteWindow(x, window);
            exitedByClick = waitFor([] { return !g_app.isRunning(); });
            // A request that asked the scripts again would be vetoed too: end the loop instead of hanging.
            if (!exitedByClick) g_dispatcher.addEvent([] { g_app.exit(); });
        }
        if (x) XCloseDisplay(x);
    });
    // Blocks the main thread until the application exits, which is why the clicks come from
    // another thread. The join after it makes both results final before they are checked.
    g_app.run();
    user.join();

    EXPECT_TRUE(vetoHeld) << "the vetoed click did not keep the application running";
    EXPECT_TRUE(exitedByClick) << "the second click did not end the run";
    EXPECT_EQ(answers(), "asked\nexit\n") << "the first click asks, the next exits without asking";
    EXPECT_FALSE(g_app.isRunning());
    // The handlers are this test's own: the tables seen by the other tests do not hold them.
    expectOk("g_app.onClose = nil g_app.onExit = nil");
}

} // namespace
