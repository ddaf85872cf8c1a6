#pragma once

// The whole graphical application in a test program, clicked at by the X server's test
// extension the way a user's pointer would. The pointer belongs to the whole server, so the
// application runs on an X server of its own: parallel display tests would move it.

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "framework/core/eventdispatcher.h"
#include "framework/core/graphicalapplication.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/platform/tempdir.h"
#include "framework/platform/x11/x11window.h"
#include "support/privatexserver.h"

// Last: the X headers define None, Bool and Status, names the headers above use.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace uiapp {

// The application with its window on a private X server, its write directory in a temporary folder.
class App
{
public:
    explicit App(const std::string& name)
    {
        g_resources.init(name.c_str());
        g_resources.setWriteDir(m_dir.path().string());
        std::vector<std::string> args{"lumora"};
        g_app.init(args, new GraphicalApplicationContext(32, nullptr));
    }
    ~App()
    {
        g_app.deinit();
        g_app.terminate();
    }
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Runs the application; once its window shows and `ready` (asked on the logic thread, where
    // the widgets live) answers true, one left click lands at `target` in window coordinates.
    // The script under test ends the run; without the click the run is ended so that the test
    // fails instead of hanging. False when the window never showed or never got ready.
    static bool runAndClick(const Point& target, const std::function<bool()>& ready = {})
    {
        using namespace std::chrono_literals;
        using testing_fs::waitFor;
        const ::Window window = dynamic_cast<X11Window&>(g_window).getNativeWindow();
        std::atomic<bool> sent{false};
        std::thread user([&] {
            Display* x = XOpenDisplay(nullptr);
            const auto isReady = [&] {
                if (!ready) return true;
                std::atomic<int> answer{-1};
                g_dispatcher.addEvent([&] { answer = ready() ? 1 : 0; });
                return waitFor([&] { return answer >= 0 || !g_app.isRunning(); }, 30s) && answer == 1;
            };
            if (x && waitFor([] { return g_app.isRunning() && g_window.isVisible(); }, 30s) && waitFor(isReady, 30s)) {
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
            if (!waitFor([] { return !g_app.isRunning(); }, 30s)) g_dispatcher.addEvent([] { g_app.exit(); });
            if (x) XCloseDisplay(x);
        });
        g_app.run();
        user.join();
        return sent;
    }

private:
    // First in, last out: the window is opened on it and closed before it ends.
    xserver::PrivateXServer m_server;
    testing_fs::TempDir m_dir;
};

} // namespace uiapp
