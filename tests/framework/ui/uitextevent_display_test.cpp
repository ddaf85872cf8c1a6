#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "framework/core/eventdispatcher.h"
#include "framework/core/graphicalapplication.h"
#include "framework/core/resourcemanager.h"
#include "framework/fonts/fontfixture.h"
#include "framework/graphics/fontmanager.h"
#include "framework/luaengine/luainterface.h"
#include "framework/platform/tempdir.h"
#include "framework/platform/x11/x11window.h"

// Last: the X headers define None, Bool and Status, names the headers above use.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

using namespace std::chrono_literals;

bool waitFor(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(2ms);
    return done();
}

// With wrapping on, the wrap writes a tab as a space: the event after it keeps
// its area where its glyphs are drawn, and a click of the X server's test
// extension there raises the event's text.
TEST(UITextEventDisplay, AClickOnAnEventAfterATabInAWrappedLineRaisesIt)
{
    testing_fs::TempDir dir;
    g_resources.init("test_ui_textevent_display");
    g_resources.setWriteDir(dir.path().string());
    std::vector<std::string> args{"lumora"};
    g_app.init(args, new GraphicalApplicationContext(32, nullptr));
    {
        // Glyphs 5 wide, the space 3, lines 8 high; text alignment 5 is the top left.
        fonts::FontFiles files;
        files.writeGrid();
        files.write("grid.klfont",
                    fonts::klfont("grid", fonts::GridKeys + "  fixed-glyph-width: 5\n  space-width: 3\n"));
        ASSERT_TRUE(g_fonts.importFont("/grid"));

        g_lua.loadBuffer("events = {} "
                         "line = UIWidget.create() "
                         "line:setRect({x = 20, y = 20, width = 200, height = 40}) "
                         "g_ui.getRootWidget():addChild(line) "
                         "line:setFont('grid') line:setTextAlign(5) line:setTextWrap(true) "
                         "line:setEventListener(1) "
                         "line:setText('go\\t[text-event]here[/text-event] now') "
                         "line.onTextClick = function(self, text) table.insert(events, 'text ' .. text) end "
                         "line.onClick = function() table.insert(events, 'click') g_app.exit() return true end",
                         "text event test");
        g_lua.safeCall(0, 0);

        // Inside the "h" of the event, as the font lays the drawn line out from the widget's corner.
        std::vector<Point> pens;
        g_fonts.getFont("grid")->calculateGlyphsPositions("go here now", Fw::AlignTopLeft, pens);
        const Point target = Point(20, 20) + pens.at(3) + Point(2, 3);

        const ::Window window = dynamic_cast<X11Window&>(g_window).getNativeWindow();
        std::atomic<bool> sent{false};
        std::thread user([&] {
            Display* x = XOpenDisplay(nullptr);
            if (x && waitFor([] { return g_app.isRunning() && g_window.isVisible(); })) {
                int rootX = 0;
                int rootY = 0;
                ::Window child = 0;
                XTranslateCoordinates(x, window, DefaultRootWindow(x), 0, 0, &rootX, &rootY, &child);
                XTestFakeMotionEvent(x, DefaultScreen(x), rootX + target.x, rootY + target.y, CurrentTime);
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
        g_lua.loadBuffer("return table.concat(events, '; ')", "text event test");
        g_lua.safeCall(0, 1);
        EXPECT_EQ(g_lua.popString(), "text here; click");
    }
    g_app.deinit();
    g_app.terminate();
}

} // namespace
