#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "framework/core/eventdispatcher.h"
#include "framework/core/graphicalapplication.h"
#include "framework/core/resourcemanager.h"
#include "framework/luaengine/luainterface.h"
#include "framework/platform/tempdir.h"
#include "framework/platform/x11/x11window.h"

namespace {

using namespace std::chrono_literals;

bool waitFor(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(2ms);
    return done();
}

// A pointer moved and clicked by the X server's test extension reaches a
// widget through the window and the logic thread's input task.
TEST(UIInputDisplay, XTestClicksReachTheWidgetUnderThePointer)
{
    testing_fs::TempDir dir;
    g_resources.init("test_ui_input_display");
    g_resources.setWriteDir(dir.path().string());
    std::vector<std::string> args{"lumora"};
    g_app.init(args, new GraphicalApplicationContext(32, nullptr));

    g_lua.loadBuffer(
        "events = {} "
        "target = UIWidget.create() target:setId('target') "
        "target:setRect({x = 20, y = 20, width = 60, height = 40}) "
        "g_ui.getRootWidget():addChild(target) "
        "target.onHoverChange = function(self, on) table.insert(events, 'hover ' .. tostring(on)) end "
        "target.onMousePress = function(self, pos) "
        "  table.insert(events, 'press ' .. pos.x .. ',' .. pos.y .. ' ' .. tostring(g_app.isOnInputEvent())) "
        "end "
        "target.onClick = function() table.insert(events, 'click') g_app.exit() return true end",
        "input test");
    g_lua.safeCall(0, 0);

    const ::Window window = dynamic_cast<X11Window&>(g_window).getNativeWindow();
    std::atomic<bool> sent{false};
    std::thread user([&] {
        Display* x = XOpenDisplay(nullptr);
        if (x && waitFor([] { return g_app.isRunning() && g_window.isVisible(); })) {
            int rootX = 0;
            int rootY = 0;
            ::Window child = 0;
            XTranslateCoordinates(x, window, DefaultRootWindow(x), 0, 0, &rootX, &rootY, &child);
            XTestFakeMotionEvent(x, DefaultScreen(x), rootX + 30, rootY + 25, CurrentTime);
            XTestFakeButtonEvent(x, 1, True, CurrentTime);
            XTestFakeButtonEvent(x, 1, False, CurrentTime);
            XFlush(x);
            sent = true;
        }
        // Without the click the loop would run on: end it so the test fails instead of hanging.
        if (!waitFor([] { return !g_app.isRunning(); })) g_dispatcher.addEvent([] { g_app.exit(); });
        if (x) XCloseDisplay(x);
    });
    g_app.run();
    user.join();

    ASSERT_TRUE(sent) << "the application never showed its window";
    g_lua.loadBuffer("return table.concat(events, '; ')", "input test");
    g_lua.safeCall(0, 1);
    EXPECT_EQ(g_lua.popString(), "hover true; press 30,25 true; click");

    g_app.deinit();
    g_app.terminate();
}

} // namespace
