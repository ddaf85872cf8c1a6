/*
 * Drives an X11Window against a private X server and checks what it reports back. A second Xlib
 * connection plays the user, the window manager and other clients: the fixture's send helpers post
 * synthetic events through it, pumpUntil updates the clock and polls the window, and the callbacks
 * set in SetUp gather the results in m_events, m_resizes and two counters. Input tests usually
 * call showWindow first, send their events, then call settle, which acts as a barrier and hands
 * back what arrived. The display-loss tests start a further server, so that ending it leaves the
 * suite's own connection alive.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "framework/core/clock.h"
#include "framework/core/eventdispatcher.h"
#include "framework/core/logger.h"
#include "framework/platform/x11/fatalerrorwindow.h"
#include "framework/platform/x11/x11window.h"

#include "support/privatexserver.h"
#include "support/x11query.h"

namespace {

constexpr unsigned int NumLockMask = Mod2Mask; // the server's usual assignment

// Meant for failure messages; the quotes make an empty text visible as ''.
std::string describe(const InputEvent& event)
{
    return "type " + std::to_string(event.type) + " key " + std::to_string(event.keyCode) + " text '" + event.keyText +
           "'";
}

std::string describe(const std::vector<InputEvent>& events)
{
    std::string text;
    for (const auto& event : events) text += "[" + describe(event) + "] ";
    return text;
}

// The fixture object and its X11Window are new for each test, but the server and the connection to
// it are static. Whatever a test changes on the server, such as the keyboard mapping, therefore
// outlives it and has to be put back before the test ends.
class X11WindowTest : public ::testing::Test
{
protected:
    // A server of its own: the tests warp the pointer, fake keys and change the keyboard
    // mapping, all of it the whole server's, which parallel test programs would share.
    // One connection for the whole suite: the server ends with its last client.
    static void SetUpTestSuite()
    {
        // The mouse tests later poll this dispatcher by hand to run what a button release has
        // posted to it.
        g_dispatcher.init();
        s_server = std::make_unique<xserver::PrivateXServer>();
        // Gives a server that is still starting up to 50 tries, 100 ms apart, or about five
        // seconds. If none succeeds s_x stays null and SetUp reports it.
        for (int attempt = 0; attempt < 50 && !s_x; ++attempt) {
            s_x = XOpenDisplay(nullptr);
            if (!s_x) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    static void TearDownTestSuite()
    {
        // The connection is closed while its server still runs. Using it after the server has gone
        // would run Xlib's I/O error handler, which by default ends the process.
        if (s_x) XCloseDisplay(s_x);
        s_x = nullptr;
        s_server.reset();
    }

    void SetUp() override
    {
        m_x = s_x;
        // A failure here skips the test body, but gtest still calls TearDown, so terminate() must
        // also cope with a window that was never initialised.
        ASSERT_NE(m_x, nullptr) << "no X server; run under xvfb-run";
        g_clock.update();
        m_window.init();
        m_window.setOnClose([this] { ++m_closes; });
        m_window.setOnResize([this](const Size& size) { m_resizes.push_back(size); });
        m_window.setOnInputEvent([this](const InputEvent& event) { m_events.push_back(event); });
        // Listener calls are counted apart from input events, because a modifier key pressed alone
        // is expected to reach the listeners without producing an event in m_events.
        m_window.addKeyListener([this](const InputEvent&) { ++m_listenerCalls; });
    }

    // Terminates the window while the vectors its callbacks write to still exist. They are
    // declared after m_window, so they are destroyed before it.
    void TearDown() override { m_window.terminate(); }

    // Polls the window as the main loop does until `done` holds or two seconds pass.
    bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 2000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            // The clock is updated before the poll so that the poll works with the current time.
            // The condition is checked after it, so even one that already holds costs one poll.
            g_clock.update();
            m_window.poll();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    void pumpFor(int ms)
    {
        // The condition never holds, so the window is polled for the whole time and the false
        // result means nothing. This is for tests that expect nothing to happen, where there is no
        // event to wait for.
        pumpUntil([] { return false; }, ms);
    }

    void showWindow()
    {
        m_window.show();
        ASSERT_TRUE(pumpUntil([this] { return m_window.isVisible(); })) << "the window never became visible";
        // Showing reports a size and may bring other events. Dropping them lets a test count from
        // zero, for example expect m_resizes to be empty after a refused resize.
        m_resizes.clear();
        m_events.clear();
        m_listenerCalls = 0;
    }

    ::Window window() const { return m_window.getNativeWindow(); }

    // The caller fills in the type and its fields; the target window is set here through xany,
    // whose layout the other event structures share. The event goes to clients that selected the
    // mask on the window, or, with NoEventMask, to the client that created it. Xlib buffers
    // requests, so without the flush the event could stay on this side while the test polls.
    void send(XEvent& event, long mask)
    {
        event.xany.window = window();
        XSendEvent(m_x, window(), False, mask, &event);
        XFlush(m_x);
    }

    // As in the X protocol, state holds the modifiers in force just before the event. Pressing
    // Control is thus sent with state 0 and releasing it with ControlMask.
    void sendKey(KeySym keysym, bool press, unsigned int state = 0)
    {
        XEvent event{};
        event.xkey.type = press ? KeyPress : KeyRelease;
        event.xkey.root = DefaultRootWindow(m_x);
        event.xkey.same_screen = True;
        event.xkey.state = state;
        // The keysym only picks the physical key. The window translates the key code and state
        // again by itself, so XK_KP_Up sent with NumLockMask is expected to arrive as the text
        // "8".
        event.xkey.keycode = XKeysymToKeycode(m_x, keysym);
        // Each key event gets a later time than the one before. A release and the press after it
        // therefore never share a timestamp, the mark by which X clients commonly recognise a
        // server's auto-repeat.
        event.xkey.time = ++m_time;
        send(event, press ? KeyPressMask : KeyReleaseMask);
    }

    // The event's own position stays 0,0. The mouse test expects the window to report the position
    // of the last move instead, so send a motion first when the position matters.
    void sendButton(unsigned int button, bool press, unsigned int state = 0)
    {
        XEvent event{};
        event.xbutton.type = press ? ButtonPress : ButtonRelease;
        event.xbutton.root = DefaultRootWindow(m_x);
        event.xbutton.same_screen = True;
        event.xbutton.button = button;
        event.xbutton.state = state;
        send(event, press ? ButtonPressMask : ButtonReleaseMask);
    }

    void sendMotion(int x, int y, unsigned int state = 0)
    {
        XEvent event{};
        event.xmotion.type = MotionNotify;
        event.xmotion.root = DefaultRootWindow(m_x);
        event.xmotion.same_screen = True;
        event.xmotion.x = x;
        event.xmotion.y = y;
        event.xmotion.state = state;
        send(event, PointerMotionMask);
    }

    // Looks like an ordinary switch to an unrelated window. The server's real input focus does not
    // change, as the event is only sent to the window.
    void sendFocusOut()
    {
        XEvent event{};
        event.xfocus.type = FocusOut;
        event.xfocus.mode = NotifyNormal;
        event.xfocus.detail = NotifyNonlinear;
        send(event, FocusChangeMask);
    }

    // Sends an F1 tap after whatever was sent before and waits for its key-up:
    // X delivers in order, so everything before it has been handled. Returns the
    // events that came before the marker.
    std::vector<InputEvent> settle()
    {
        // The marker carries no modifiers, so handling it also brings the window's keyboard
        // modifiers back to 0. A test must not use F1 itself, since everything from the first F1
        // event on is cut off.
        sendKey(XK_F1, true);
        sendKey(XK_F1, false);
        const auto isMarkerUp = [](const InputEvent& e) {
            return e.type == Fw::KeyUpInputEvent && e.keyCode == Fw::KeyF1;
        };
        // Waiting for the key-up rather than the key-down makes sure that no part of the marker is
        // left to arrive after m_events is cleared and be mistaken for the next round's input.
        EXPECT_TRUE(pumpUntil([&] { return std::any_of(m_events.begin(), m_events.end(), isMarkerUp); }))
            << "the marker key never arrived";
        std::vector<InputEvent> before;
        // Copies up to the marker's first event. If the marker never came, the failure is already
        // recorded and everything received so far is returned.
        for (const auto& event : m_events) {
            if (event.keyCode == Fw::KeyF1) break;
            before.push_back(event);
        }
        m_events.clear();
        return before;
    }

    ::Window findWindowNamed(const std::string& name) const { return x11query::findWindowNamed(m_x, name, getpid()); }

    // Copies keep their order of arrival, so a test can compare indices to check which of two
    // key-ups came first.
    std::vector<InputEvent> eventsOfType(const std::vector<InputEvent>& events, Fw::InputEventType type) const
    {
        std::vector<InputEvent> result;
        std::copy_if(events.begin(), events.end(), std::back_inserter(result),
                     [type](const InputEvent& e) { return e.type == type; });
        return result;
    }

    static inline std::unique_ptr<xserver::PrivateXServer> s_server;
    static inline Display* s_x{nullptr};
    // Borrowed from s_x for the length of a test; it is closed with the suite, not by the test.
    Display* m_x{nullptr};
    X11Window m_window;
    int m_closes{0};
    int m_listenerCalls{0};
    std::vector<Size> m_resizes;
    // Everything received since the last clear. Both showWindow and settle empty it, so a test
    // that needs earlier events must keep the vector settle returned.
    std::vector<InputEvent> m_events;
    // Starts above zero because X reads a time of 0 as CurrentTime.
    Time m_time{1000};
};

TEST_F(X11WindowTest, OpensHiddenWithCurrentContextThenShowsDrawsAndSwaps)
{
    ASSERT_NE(window(), 0u);
    // Asked through the second connection, so this is the server's view of the window and not the
    // window's own record of its state.
    XWindowAttributes attributes{};
    XGetWindowAttributes(m_x, window(), &attributes);
    EXPECT_EQ(attributes.map_state, IsUnmapped) << "the window must stay hidden until shown";
    EXPECT_FALSE(m_window.isVisible());

    // EGL keeps the current context per thread, so this shows that init() bound it on the test's
    // thread. The GL calls below depend on that.
    ASSERT_NE(eglGetCurrentContext(), EGL_NO_CONTEXT) << "no context current on the main thread";
    const std::string version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    EXPECT_TRUE(version.starts_with("OpenGL ES 3") || version.starts_with("OpenGL ES 2")) << version;
    EXPECT_TRUE(m_window.getGlesVersion() == 3 || m_window.getGlesVersion() == 2);
    EXPECT_EQ(m_window.getPlatformType(), "X11-EGL");

    m_window.show();
    ASSERT_TRUE(pumpUntil([this] { return m_window.isVisible(); }));
    // The report comes although nobody asked for a resize: a window tells its size when it becomes
    // visible. 600x480 is the size it has from the start.
    ASSERT_EQ(m_resizes.size(), 1u) << "showing reports the size once";
    EXPECT_EQ(m_resizes[0], Size(600, 480));
    XGetWindowAttributes(m_x, window(), &attributes);
    EXPECT_EQ(attributes.map_state, IsViewable);

    glViewport(0, 0, 600, 480);
    glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    uint8_t pixel[4] = {};
    // Read before the swap, since EGL leaves the back buffer's contents undefined after it by
    // default. The clear colour in bytes is 0.2 * 255 = 51, 0.4 * 255 = 102 and 0.6 * 255 = 153,
    // with a tolerance of 1 for rounding.
    glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_NEAR(pixel[0], 51, 1);
    EXPECT_NEAR(pixel[1], 102, 1);
    EXPECT_NEAR(pixel[2], 153, 1);
    EXPECT_EQ(pixel[3], 255);
    m_window.swapBuffers();
    EXPECT_EQ(eglGetError(), EGL_SUCCESS);

    m_window.hide();
    // Hiding is a request to the server, so the visible state is given time to change while the
    // window is polled.
    EXPECT_TRUE(pumpUntil([this] { return !m_window.isVisible(); }));
    EXPECT_EQ(m_resizes.size(), 1u) << "hiding reports no size";
}

// Prepared early, the window's EGL start runs in the background; init finishes it, and a
// prepared window that is never initialised still closes cleanly.
TEST_F(X11WindowTest, APreparedWindowInitialisesLikeAnUnpreparedOne)
{
    // SetUp has already initialised the window, so it is ended first to start from nothing. The
    // first prepare() is then followed directly by terminate(), and the second by init(), which
    // covers both ways a prepared window can go.
    m_window.terminate();
    m_window.prepare();
    // Preparing must not create the native window yet; its handle appears with init().
    EXPECT_EQ(window(), 0u);
    m_window.terminate();
    EXPECT_EQ(m_window.getNativeDisplay(), nullptr);

    m_window.prepare();
    m_window.init();
    ASSERT_NE(window(), 0u);
    ASSERT_NE(eglGetCurrentContext(), EGL_NO_CONTEXT);
    EXPECT_TRUE(m_window.getGlesVersion() == 3 || m_window.getGlesVersion() == 2);
    glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    uint8_t pixel[4] = {};
    glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_NEAR(pixel[2], 153, 1);
}

// The main loop waits for the map message of a hidden window: it wakes for a message on the
// socket and for one Xlib has already read from it.
TEST_F(X11WindowTest, WaitingForEventsEndsWithTheMapMessage)
{
    // Far longer than any test run would take, so a wait that missed the message would hang here.
    // With a short timeout the loop would get through on expired waits and hide the fault.
    constexpr int OneHour = 3600 * 1000;
    for (const bool readAhead : {false, true}) {
        SCOPED_TRACE(readAhead ? "already read" : "on the socket");
        m_window.show();
        // This must be the window's own connection. Each connection has its own event queue, so
        // reading ahead on m_x would not move the window's map message.
        auto* display = static_cast<Display*>(m_window.getNativeDisplay());
        if (readAhead) {
            // XSync waits for the server's answer and, with False, keeps the events read along the
            // way in the queue.
            XSync(display, False);
            // The map message now waits in Xlib's queue, where the socket no longer shows it.
            while (XPending(display) == 0) XSync(display, False);
        }
        // A wait may end for some other message that comes before the map message, so it is
        // repeated, at most 100 times, with a poll after each to handle what woke it.
        for (int waits = 0; !m_window.isVisible() && waits < 100; ++waits) {
            m_window.waitForEvents(OneHour);
            m_window.poll();
        }
        EXPECT_TRUE(m_window.isVisible());
        // The second round needs an unmapped window again, otherwise show() would bring no new map
        // message.
        m_window.hide();
        ASSERT_TRUE(pumpUntil([this] { return !m_window.isVisible(); }));
    }
}

TEST_F(X11WindowTest, ResizeRequestsFollowMinimumSizeAndClamp)
{
    showWindow();

    // The height of 500 would be allowed, but the width is below the window's minimum of 600. The
    // whole request is dropped instead of being raised to the minimum.
    m_window.resize(Size(500, 500));
    pumpFor(150);
    EXPECT_TRUE(m_resizes.empty()) << "a size below the minimum is ignored";
    EXPECT_EQ(m_window.getSize(), Size(600, 480));

    // With the minimum out of the way, only the fixed limits apply.
    m_window.setMinimumSize(Size(1, 1));
    struct Case
    {
        Size requested;
        Size expected;
    };
    // Width and height are limited separately, to 32..7680 and 32..4320. In the first case 10 is
    // raised to 32 and 10000 lowered to 4320; in the last 8000 becomes 7680 and 20 becomes 32.
    // Each expected size differs from the one before it, so each request has to produce a report.
    const Case cases[] = {
        {Size(10, 10000), Size(32, 4320)},
        {Size(800, 600), Size(800, 600)},
        {Size(8000, 20), Size(7680, 32)},
    };
    for (const auto& [requested, expected] : cases) {
        m_resizes.clear();
        m_window.resize(requested);
        EXPECT_TRUE(pumpUntil([this] { return !m_resizes.empty(); }))
            << "no size report for " << requested.width() << "x" << requested.height();
        EXPECT_EQ(m_window.getSize(), expected) << "for " << requested.width() << "x" << requested.height();
    }
}

TEST_F(X11WindowTest, MoveAndResizeKeepAHiddenWindowHiddenAndReportThePosition)
{
    // Without this the 300x200 request below would fall under the starting minimum and be ignored.
    m_window.setMinimumSize(Size(100, 100));
    m_window.move(Point(40, 50));
    m_window.resize(Size(300, 200));
    // Gives the window time to handle the server's replies to the move and the resize, so that a
    // wrong size report or an unwanted mapping would have shown up by the checks below.
    pumpFor(100);
    XWindowAttributes attributes{};
    XGetWindowAttributes(m_x, window(), &attributes);
    EXPECT_EQ(attributes.map_state, IsUnmapped);
    EXPECT_FALSE(m_window.isVisible());
    EXPECT_TRUE(m_resizes.empty()) << "a hidden window reports no size";
    EXPECT_EQ(m_window.getPosition(), Point(40, 50));

    m_window.show();
    ASSERT_TRUE(pumpUntil([this] { return m_window.isVisible(); }));
    ASSERT_EQ(m_resizes.size(), 1u);
    EXPECT_EQ(m_resizes[0], Size(300, 200)) << "showing reports the size it got while hidden";
    // A window that was never maximised gives its plain size and position here, including those it
    // got while hidden.
    EXPECT_EQ(m_window.getUnmaximizedSize(), Size(300, 200));
    EXPECT_EQ(m_window.getUnmaximizedPos(), Point(40, 50));
}

// Frames fill the window at every size it takes: grown while hidden, or after frames were drawn.
TEST_F(X11WindowTest, FramesFillTheWindowAfterItGrows)
{
    m_window.setMinimumSize(Size(100, 100));
    // Draws a frame and reads a pixel near the top right corner, as GL counts rows from the
    // bottom. For 1024x720 that is (1022, 718), which lies outside a 600x480 surface, so a surface
    // that had kept its old size could not return the clear colour there. The read comes before
    // the swap for the same reason as above.
    const auto drawnCorner = [this](const Size& size) {
        glViewport(0, 0, size.width(), size.height());
        glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        uint8_t pixel[4] = {};
        glReadPixels(size.width() - 2, size.height() - 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        m_window.swapBuffers();
        return std::vector<int>{pixel[0], pixel[1], pixel[2]};
    };
    const std::vector<int> clearColour{51, 102, 153};

    m_window.resize(Size(1024, 720));
    pumpFor(100);
    m_window.show();
    ASSERT_TRUE(pumpUntil([this] { return m_window.isVisible() && m_window.getSize() == Size(1024, 720); }));
    EXPECT_EQ(drawnCorner(Size(1024, 720)), clearColour) << "grown while hidden";

    // By now a frame has been drawn and swapped at the earlier size, so a surface in use has to
    // grow, not just one that is still fresh.
    m_window.resize(Size(1100, 800));
    ASSERT_TRUE(pumpUntil([this] { return m_window.getSize() == Size(1100, 800); }));
    EXPECT_EQ(drawnCorner(Size(1100, 800)), clearColour) << "grown after a frame";
}

// Before anything is drawn on it, a surface shows the window's black background, at its first
// size and at each size it takes later; the state the painter left in the context stays.
TEST_F(X11WindowTest, ANewSurfaceStartsOpaqueBlackAndKeepsTheContextState)
{
    // Reads from the window's own surface, frame buffer 0, whatever is bound, and then restores
    // the binding. Without the restore the helper itself would disturb the state this test checks.
    const auto windowPixel = [](int x, int y) {
        GLint bound = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        uint8_t pixel[4] = {};
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(bound));
        return std::vector<int>{pixel[0], pixel[1], pixel[2], pixel[3]};
    };
    const std::vector<int> black{0, 0, 0, 255};
    EXPECT_EQ(windowPixel(10, 10), black) << "the first surface";

    // What a painter leaves between frames: a frame buffer of its own bound, a clip, no alpha
    // writing, its own clear colour.
    GLuint texture = 0, framebuffer = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    // Each setting would spoil a background clear that did not allow for it: the 4x4 clip would
    // leave the far pixel untouched, the blocked alpha channel could keep it from becoming opaque,
    // and the clear colour would show instead of black.
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 4, 4);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    glClearColor(0.2f, 0.4f, 0.6f, 1.0f);

    m_window.show();
    ASSERT_TRUE(pumpUntil([this] { return m_window.isVisible(); }));
    m_window.resize(Size(700, 560));
    ASSERT_TRUE(pumpUntil([this] { return m_window.getSize() == Size(700, 560); }));
    // Lies inside the new 700x560 surface but outside the first one of 600x480, so the black found
    // here cannot be left over from the earlier check.
    EXPECT_EQ(windowPixel(650, 500), black) << "the surface of the new size";

    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, static_cast<GLint>(framebuffer));
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    GLboolean mask[4] = {};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    // Red, green and blue are still written and alpha is not, just as the painter set it. The
    // clear colour below is compared exactly, since a state that was put back properly has the
    // same values.
    EXPECT_EQ(std::vector<int>(mask, mask + 4), (std::vector<int>{1, 1, 1, 0}));
    GLfloat colour[4] = {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, colour);
    EXPECT_EQ(std::vector<float>(colour, colour + 4), (std::vector<float>{0.2f, 0.4f, 0.6f, 1.0f}));

    // Puts the context back to its usual state before the window is terminated in TearDown.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &texture);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

TEST_F(X11WindowTest, CloseButtonRaisesCloseOnceAndKeepsTheWindow)
{
    showWindow();
    XEvent event{};
    // The message a window manager sends for a click on the close button: type WM_PROTOCOLS, with
    // the WM_DELETE_WINDOW atom as the first of its 32-bit values. Clients cannot select client
    // messages by mask, hence NoEventMask, which delivers it to the window's creator.
    event.xclient.type = ClientMessage;
    event.xclient.message_type = XInternAtom(m_x, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(m_x, "WM_DELETE_WINDOW", False));
    send(event, NoEventMask);
    settle();
    EXPECT_EQ(m_closes, 1);
    // A little more polling shows that one request is not reported again by later polls.
    pumpFor(50);
    EXPECT_EQ(m_closes, 1);
    EXPECT_TRUE(m_window.isVisible()) << "closing is the application's decision";
}

TEST_F(X11WindowTest, HeldKeyRepeatsByItsOwnDelayUntilReleased)
{
    showWindow();
    struct Case
    {
        KeySym keysym;
        Fw::Key key;
        uint8_t delay;
    };
    // Two keys with different delays show that the delay belongs to the key and not to the window
    // as a whole.
    for (const auto& [keysym, key, delay] : {Case{XK_a, Fw::KeyA, 30}, Case{XK_s, Fw::KeyS, 100}}) {
        SCOPED_TRACE("delay " + std::to_string(delay));
        m_window.setKeyDelay(key, delay);
        sendKey(keysym, true);
        // One press is expected to give three events in this order: key-down, a key-press with 0
        // repeat ticks, and the text.
        ASSERT_TRUE(pumpUntil([this] { return m_events.size() >= 3; }));
        ASSERT_GE(m_events.size(), 3u);
        EXPECT_EQ(m_events[0].type, Fw::KeyDownInputEvent) << describe(m_events[0]);
        EXPECT_EQ(m_events[0].keyCode, key);
        EXPECT_EQ(m_events[1].type, Fw::KeyPressInputEvent) << describe(m_events[1]);
        EXPECT_EQ(m_events[1].autoRepeatTicks, 0);
        EXPECT_EQ(m_events[2].type, Fw::KeyTextInputEvent) << describe(m_events[2]);
        // The keysyms of Latin letters equal their character codes, so XK_a converts directly to
        // "a".
        EXPECT_EQ(m_events[2].keyText, std::string(1, static_cast<char>(keysym)));
        EXPECT_TRUE(m_window.isKeyPressed(key));

        // The server's own repeats of a held key add text but no key-down.
        sendKey(keysym, true);
        // Holds the key for a little over four delays: 160 ms for a delay of 30 and 440 ms for
        // 100. The check below needs the first press and two repeats, which leaves room for a slow
        // machine.
        pumpFor(delay * 4 + 40);
        sendKey(keysym, false);
        const auto events = settle();

        EXPECT_EQ(eventsOfType(events, Fw::KeyDownInputEvent).size(), 1u);
        // One text comes from the first press and one from the repeated server press. The window's
        // own repeats add key-press events but no text.
        EXPECT_EQ(eventsOfType(events, Fw::KeyTextInputEvent).size(), 2u);
        const auto presses = eventsOfType(events, Fw::KeyPressInputEvent);
        ASSERT_GE(presses.size(), 3u) << "a held key repeats";
        for (std::size_t i = 1; i < presses.size(); ++i) {
            // The ticks count from the first press, so with a delay of 30 the presses must read 0,
            // at least 30, at least 60 and so on.
            EXPECT_GE(presses[i].autoRepeatTicks, presses[i - 1].autoRepeatTicks + delay) << "repeat " << i;
            EXPECT_EQ(presses[i].keyCode, key);
        }
        const auto ups = eventsOfType(events, Fw::KeyUpInputEvent);
        ASSERT_EQ(ups.size(), 1u);
        EXPECT_EQ(ups[0].keyCode, key);
        EXPECT_EQ(events.back().type, Fw::KeyUpInputEvent) << "nothing repeats after the release";
        EXPECT_FALSE(m_window.isKeyPressed(key));
    }

    // A key code beyond those the window keeps state for. Neither call may fail, and such a key
    // reads as not pressed.
    const auto outOfTable = static_cast<Fw::Key>(200);
    m_window.setKeyDelay(outOfTable, 5);
    EXPECT_FALSE(m_window.isKeyPressed(outOfTable));
}

TEST_F(X11WindowTest, KeysTranslateToKeyCodesAndText)
{
    showWindow();
    struct Case
    {
        const char* name;
        KeySym keysym;
        unsigned int state;
        Fw::Key key; // KeyUnknown: no key event at all
        std::string text;
        int32_t modifiers;
    };
    // The keypad rows use the same keysym with and without Num Lock. XK_KP_Up alone is the key
    // KeyNumpad8 without text, while with NumLockMask it is the text "8" without a key event.
    // Control sets two modifier bits, so both must be listed.
    const Case cases[] = {
        {"letter", XK_q, 0, Fw::KeyQ, "q", 0},
        {"shifted letter", XK_q, ShiftMask, Fw::KeyQ, "Q", Fw::KeyboardShiftModifier},
        {"digit", XK_7, 0, Fw::Key7, "7", 0},
        {"grave", XK_grave, 0, Fw::KeyGrave, "`", 0},
        {"semicolon", XK_semicolon, 0, Fw::KeySemicolon, ";", 0},
        {"escape has no text", XK_Escape, 0, Fw::KeyEscape, "", 0},
        {"delete has no text", XK_Delete, 0, Fw::KeyDelete, "", 0},
        {"F6 skips 133", XK_F6, 0, Fw::KeyF6, "", 0},
        {"F12", XK_F12, 0, Fw::KeyF12, "", 0},
        {"arrow up", XK_Up, 0, Fw::KeyUp, "", 0},
        {"alt+x is a command", XK_x, Mod1Mask, Fw::KeyX, "", Fw::KeyboardAltModifier},
        {"ctrl+c has no text", XK_c, ControlMask, Fw::KeyC, "", Fw::KeyboardCtrlModifier | Fw::KeyboardCtrlKeyModifier},
        {"keypad 8 without num lock", XK_KP_Up, 0, Fw::KeyNumpad8, "", 0},
        {"keypad 0 without num lock", XK_KP_Insert, 0, Fw::KeyNumpad0, "", 0},
        {"keypad 5 without num lock", XK_KP_Begin, 0, Fw::KeyNumpad5, "", 0},
        {"keypad 8 with num lock", XK_KP_Up, NumLockMask, Fw::KeyUnknown, "8", 0},
        {"keypad 3 with num lock", XK_KP_Next, NumLockMask, Fw::KeyUnknown, "3", 0},
        {"keypad delete without num lock", XK_KP_Delete, 0, Fw::KeyDelete, "", 0},
        {"keypad enter", XK_KP_Enter, 0, Fw::KeyEnter, "", 0},
        {"keypad multiply has only text", XK_KP_Multiply, 0, Fw::KeyUnknown, "*", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The state alone stands for the held modifier; no press of Shift, Alt or Control is sent.
        // The window must therefore read the modifiers from the event's own state.
        sendKey(c.keysym, true, c.state);
        sendKey(c.keysym, false, c.state);
        const auto events = settle();

        const auto downs = eventsOfType(events, Fw::KeyDownInputEvent);
        const auto ups = eventsOfType(events, Fw::KeyUpInputEvent);
        if (c.key == Fw::KeyUnknown) {
            EXPECT_TRUE(downs.empty() && ups.empty()) << "expected no key event";
        } else {
            ASSERT_EQ(downs.size(), 1u);
            EXPECT_EQ(downs[0].keyCode, c.key);
            EXPECT_EQ(downs[0].keyboardModifiers, c.modifiers);
            ASSERT_EQ(ups.size(), 1u);
            EXPECT_EQ(ups[0].keyCode, c.key);
        }
        const auto texts = eventsOfType(events, Fw::KeyTextInputEvent);
        if (c.text.empty()) {
            EXPECT_TRUE(texts.empty()) << "unexpected text '" << (texts.empty() ? "" : texts[0].keyText) << "'";
        } else {
            ASSERT_EQ(texts.size(), 1u);
            EXPECT_EQ(texts[0].keyText, c.text);
        }
    }
}

// Another client (a layout switcher) turns a key held in Mod2..Mod5 into Alt: that
// modifier bit then means Alt to the window.
TEST_F(X11WindowTest, KeyboardMappingChangeReachesTheModifiers)
{
    showWindow();
    // The map has one row of max_keypermod key codes for each of the eight modifiers, with 0 in
    // the unused places.
    XModifierKeymap* modifiers = XGetModifierMapping(m_x);
    ASSERT_NE(modifiers, nullptr);
    KeyCode keycode = 0;
    int modifier = Mod5MapIndex;
    for (; modifier > Mod1MapIndex && keycode == 0; --modifier) {
        for (int i = 0; i < modifiers->max_keypermod && keycode == 0; ++i)
            keycode = modifiers->modifiermap[modifier * modifiers->max_keypermod + i];
    }
    // The loop steps down once more after it has found a key, and this undoes that step. With a
    // key found in row 5 (Mod3) the loop leaves modifier at 4, and it goes back to 5.
    ++modifier;
    XFreeModifiermap(modifiers);
    ASSERT_NE(keycode, 0) << "the server maps no key to Mod2..Mod5";

    int perKeycode = 0;
    KeySym* original = XGetKeyboardMapping(m_x, keycode, 1, &perKeycode);
    ASSERT_NE(original, nullptr);
    // Copied so that Xlib's array can be freed now and the key restored at the end.
    std::vector<KeySym> saved(original, original + perKeycode);
    XFree(original);
    // The remaining levels are emptied, so the key means Alt whatever level is looked up.
    std::vector<KeySym> alt(saved.size(), NoSymbol);
    alt[0] = XK_Alt_L;
    XChangeKeyboardMapping(m_x, keycode, perKeycode, alt.data(), 1);
    // The server tells clients of the new mapping before it handles the key events that follow on
    // this connection, so the window learns of the change first.
    XSync(m_x, False);

    // A modifier's row number is also its bit in the state: row 5 gives 1 << 5, which is Mod3Mask.
    sendKey(XK_x, true, 1u << modifier);
    sendKey(XK_x, false, 1u << modifier);
    const auto events = settle();
    // Restored before the assertions, because one that fails leaves the test at once and the
    // changed key would stay for the tests that follow on this server.
    XChangeKeyboardMapping(m_x, keycode, perKeycode, saved.data(), 1);
    XSync(m_x, False);

    const auto downs = eventsOfType(events, Fw::KeyDownInputEvent);
    ASSERT_EQ(downs.size(), 1u) << describe(events);
    // Just the Alt bit is compared, as which modifier was picked depends on the server's mapping.
    EXPECT_EQ(downs[0].keyboardModifiers & Fw::KeyboardAltModifier, Fw::KeyboardAltModifier) << "modifier " << modifier;
    EXPECT_TRUE(eventsOfType(events, Fw::KeyTextInputEvent).empty()) << "alt+x is a command, not text";
}

// Another client moves Alt from Mod1 to Mod3: Mod3 then means Alt to the window.
TEST_F(X11WindowTest, ModifierMappingChangeReachesTheModifiers)
{
    showWindow();
    XModifierKeymap* saved = XGetModifierMapping(m_x);
    ASSERT_NE(saved, nullptr);
    // A second copy to edit, so that saved still holds the original mapping for the restore.
    XModifierKeymap* moved = XGetModifierMapping(m_x);
    const int perModifier = moved->max_keypermod;
    std::vector<KeyCode> altKeys;
    for (int i = 0; i < perModifier; ++i) {
        // Taken by reference: the key is noted and its place in the Mod1 row is emptied in one go.
        KeyCode& keycode = moved->modifiermap[Mod1MapIndex * perModifier + i];
        if (keycode != 0) altKeys.push_back(keycode);
        keycode = 0;
    }
    ASSERT_FALSE(altKeys.empty()) << "the server maps no key to Mod1";
    // Writes the whole Mod3 row, with the Alt keys first and 0 in the rest, so keys that were
    // there before are dropped. With four places per modifier, Mod1 takes entries 12 to 15 and
    // Mod3 entries 20 to 23.
    for (int i = 0; i < perModifier; ++i)
        moved->modifiermap[Mod3MapIndex * perModifier + i] =
            i < static_cast<int>(altKeys.size()) ? altKeys[static_cast<std::size_t>(i)] : 0;
    // The server can refuse with MappingBusy while a key concerned is held down. Keys sent by
    // sendKey do not count as held there, since the server only passes those events on.
    ASSERT_EQ(XSetModifierMapping(m_x, moved), MappingSuccess);
    XFreeModifiermap(moved);
    XSync(m_x, False);

    sendKey(XK_x, true, Mod3Mask);
    sendKey(XK_x, false, Mod3Mask);
    const auto events = settle();
    // Undone before the assertions, so that a failure cannot leave Alt on Mod3 for later tests.
    XSetModifierMapping(m_x, saved);
    XFreeModifiermap(saved);
    XSync(m_x, False);

    const auto downs = eventsOfType(events, Fw::KeyDownInputEvent);
    ASSERT_EQ(downs.size(), 1u) << describe(events);
    EXPECT_EQ(downs[0].keyboardModifiers, Fw::KeyboardAltModifier);
    EXPECT_TRUE(eventsOfType(events, Fw::KeyTextInputEvent).empty()) << "alt+x is a command, not text";
}

// Num Lock going up ends the held keypad keys first, also when a focus loss ends it.
TEST_F(X11WindowTest, NumLockEndsHeldKeypadKeys)
{
    showWindow();
    for (const bool focusLoss : {false, true}) {
        SCOPED_TRACE(focusLoss ? "focus loss" : "Num Lock released");
        // Pressed without Num Lock, so it counts as the key KeyNumpad8. Its own release is never
        // sent: the key-up expected below has to come from Num Lock ending.
        sendKey(XK_KP_Up, true);
        sendKey(XK_Num_Lock, true);
        if (focusLoss)
            sendFocusOut();
        else
            sendKey(XK_Num_Lock, false);
        const auto events = settle();
        const auto ups = eventsOfType(events, Fw::KeyUpInputEvent);
        // The order matters as well as the count: the keypad key must be up before Num Lock is.
        ASSERT_EQ(ups.size(), 2u) << describe(events);
        EXPECT_EQ(ups[0].keyCode, Fw::KeyNumpad8);
        EXPECT_EQ(ups[1].keyCode, Fw::KeyNumLock);
        EXPECT_FALSE(m_window.isKeyPressed(Fw::KeyNumpad8));
        EXPECT_FALSE(m_window.isKeyPressed(Fw::KeyNumLock));
    }
}

TEST_F(X11WindowTest, ModifierKeysAloneGiveNoKeyEventsButReachListeners)
{
    showWindow();
    struct Case
    {
        KeySym keysym;
        unsigned int mask;
        int32_t bits;
    };
    const Case cases[] = {
        {XK_Control_L, ControlMask, Fw::KeyboardCtrlModifier | Fw::KeyboardCtrlKeyModifier},
        {XK_Control_R, ControlMask, Fw::KeyboardCtrlModifier | Fw::KeyboardCtrlKeyModifier},
        {XK_Shift_L, ShiftMask, Fw::KeyboardShiftModifier},
        {XK_Alt_L, Mod1Mask, Fw::KeyboardAltModifier},
        {XK_Super_L, Mod4Mask, Fw::KeyboardMetaModifier},
    };
    for (const auto& [keysym, mask, bits] : cases) {
        SCOPED_TRACE(XKeysymToString(keysym));
        m_listenerCalls = 0;
        sendKey(keysym, true);
        // The state of a move names the modifiers held at that moment, so the mouse event has to
        // carry the same bits as the key just pressed.
        sendMotion(5, 6, mask);
        auto events = settle();
        EXPECT_EQ(m_window.getKeyboardModifiers(), 0) << "the marker key came without the modifier";
        ASSERT_EQ(events.size(), 1u) << "only the mouse move, got " << describe(events);
        EXPECT_EQ(events[0].type, Fw::MouseMoveInputEvent);
        EXPECT_EQ(events[0].keyboardModifiers, bits);
        EXPECT_GE(m_listenerCalls, 2) << "the key and the move while held reach the listeners";

        // The press is sent with state 0 and the release with the mask, as X reports the state
        // before the event. The window thus has to work in the effect of the key itself: the bits
        // must appear at the press and go at the release, with no other event to help.
        sendKey(keysym, true);
        ASSERT_TRUE(pumpUntil([&] { return m_window.getKeyboardModifiers() == bits; }));
        sendKey(keysym, false, mask);
        ASSERT_TRUE(pumpUntil([&] { return m_window.getKeyboardModifiers() == 0; }));
        events = settle();
        EXPECT_TRUE(events.empty()) << describe(events);
    }
}

TEST_F(X11WindowTest, MouseButtonsWheelAndMoves)
{
    showWindow();

    sendMotion(10, 20);
    sendMotion(15, 18);
    sendMotion(-5, 10000);
    auto events = settle();
    ASSERT_EQ(events.size(), 3u);
    // The later values follow from this: the second move is (15 - 10, 18 - 20) = (5, -2). The
    // third asks for (-5, 10000) and is cut to x = 0 and y = 480, the window's height itself and
    // not the last row.
    EXPECT_EQ(events[0].mousePos, Point(10, 20));
    EXPECT_EQ(events[1].mousePos, Point(15, 18));
    EXPECT_EQ(events[1].mouseMoved, Point(5, -2));
    EXPECT_EQ(events[2].mousePos, Point(0, 480)) << "positions outside read as the nearest edge";
    EXPECT_EQ(m_window.getMousePosition(), Point(0, 480));

    struct Case
    {
        unsigned int xButton;
        Fw::MouseButton button;
    };
    const Case buttons[] = {{Button1, Fw::MouseLeftButton},
                            {Button2, Fw::MouseMidButton},
                            {Button3, Fw::MouseRightButton},
                            {8, Fw::MouseXButton1},
                            {9, Fw::MouseXButton2}};
    for (const auto& [xButton, button] : buttons) {
        SCOPED_TRACE("X button " + std::to_string(xButton));
        sendButton(xButton, true);
        sendButton(xButton, false);
        events = settle();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].type, Fw::MousePressInputEvent);
        EXPECT_EQ(events[0].mouseButton, button);
        EXPECT_EQ(events[0].mousePos, Point(0, 480));
        EXPECT_EQ(events[1].type, Fw::MouseReleaseInputEvent);
        EXPECT_EQ(events[1].mouseButton, button);
        EXPECT_TRUE(m_window.isMouseButtonPressed(button)) << "the bit stays until the logic thread polls";
        // A release does not clear the button's bit directly but posts the clearing to the
        // dispatcher, so the bit falls here and not in the window's own poll.
        g_dispatcher.poll();
        EXPECT_FALSE(m_window.isMouseButtonPressed(button));
        // Asking for MouseNoButton asks whether a button is held at all, as the tests for a quick
        // second press and for focus loss also show.
        EXPECT_FALSE(m_window.isMouseButtonPressed(Fw::MouseNoButton));
    }

    sendButton(Button4, true);
    sendButton(Button4, false);
    sendButton(Button5, true);
    sendButton(Button5, false);
    sendButton(6, true); // horizontal scroll and unknown buttons mean nothing here
    sendButton(12, true);
    events = settle();
    // Each wheel step arrives from X as a press and a release of button 4 or 5. The press makes
    // the one wheel event and the release adds nothing.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, Fw::MouseWheelInputEvent);
    EXPECT_EQ(events[0].wheelDirection, Fw::MouseWheelUp);
    EXPECT_EQ(events[0].mouseButton, Fw::MouseMidButton);
    EXPECT_EQ(events[1].wheelDirection, Fw::MouseWheelDown);
    // A number that belongs to no button must simply read as not pressed.
    EXPECT_FALSE(m_window.isMouseButtonPressed(static_cast<Fw::MouseButton>(40)));
}

TEST_F(X11WindowTest, QuickRepressIsNotReadAsReleased)
{
    showWindow();
    sendButton(Button1, true);
    sendButton(Button1, false);
    sendButton(Button1, true);
    // Handles all three events before the dispatcher runs, so the clearing posted by the release
    // meets a button that is already down again and must leave it alone.
    settle();
    g_dispatcher.poll(); // the clear posted by the first release runs late
    EXPECT_TRUE(m_window.isMouseButtonPressed(Fw::MouseLeftButton));
    EXPECT_TRUE(m_window.isMouseButtonPressed(Fw::MouseNoButton));

    // A release with no new press after it does clear the bit, so the protection above does not
    // leave the button stuck.
    sendButton(Button1, false);
    settle();
    g_dispatcher.poll();
    EXPECT_FALSE(m_window.isMouseButtonPressed(Fw::MouseLeftButton));
}

TEST_F(X11WindowTest, FocusLossReleasesHeldKeysAndButtons)
{
    showWindow();
    // W goes down before Up, yet Up is expected to be released first. The order of release
    // therefore follows the key codes and not the order of the presses.
    sendKey(XK_w, true);
    sendKey(XK_Up, true);
    sendButton(Button3, true);
    settle();
    ASSERT_TRUE(m_window.isKeyPressed(Fw::KeyW));
    ASSERT_TRUE(m_window.isMouseButtonPressed(Fw::MouseRightButton));

    sendFocusOut();
    const auto events = settle();
    const auto ups = eventsOfType(events, Fw::KeyUpInputEvent);
    ASSERT_EQ(ups.size(), 2u);
    EXPECT_EQ(ups[0].keyCode, Fw::KeyUp) << "released in ascending code order";
    EXPECT_EQ(ups[1].keyCode, Fw::KeyW);
    EXPECT_FALSE(m_window.isKeyPressed(Fw::KeyW));
    // There is no g_dispatcher.poll() before this check: unlike an ordinary release, a focus loss
    // must clear the buttons at once.
    EXPECT_FALSE(m_window.isMouseButtonPressed(Fw::MouseNoButton));
    EXPECT_FALSE(m_window.hasFocus());
}

// The real input path: keys typed through the XTEST extension while the window
// has the focus. A held key's server repeats must not come as release/press pairs.
TEST_F(X11WindowTest, ServerAutoRepeatGivesOneKeyDownAndOneKeyUp)
{
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(m_x, &eventBase, &errorBase, &major, &minor))
        GTEST_SKIP() << "the X server has no XTEST extension";
    showWindow();
    // Keys faked through XTEST go to whichever window has the focus, unlike events sent straight
    // to the window. The server refuses the focus to a window that is not viewable, so the window
    // has to be shown first.
    XSetInputFocus(m_x, window(), RevertToParent, CurrentTime);
    XSync(m_x, False);
    ASSERT_TRUE(pumpUntil([this] { return m_window.hasFocus(); }));
    m_events.clear();

    // Longer than the server's repeat delay, so its own repeats happen.
    const KeyCode b = XKeysymToKeycode(m_x, XK_b);
    XTestFakeKeyEvent(m_x, b, True, CurrentTime);
    XFlush(m_x);
    // The server has a held key of its own here, so its repeats run alongside the window's. Both
    // kinds must fold into one key-down and one key-up.
    pumpFor(900);
    XTestFakeKeyEvent(m_x, b, False, CurrentTime);
    XFlush(m_x);
    ASSERT_TRUE(pumpUntil([this] { return !eventsOfType(m_events, Fw::KeyUpInputEvent).empty(); }));

    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(m_x, &focus, &revert);
    // If the focus went elsewhere, the held key would have been cut short from outside and the
    // counts below would say nothing about the window.
    if (focus != window()) GTEST_SKIP() << "another client took the keyboard focus during the test";

    EXPECT_EQ(eventsOfType(m_events, Fw::KeyDownInputEvent).size(), 1u);
    const auto ups = eventsOfType(m_events, Fw::KeyUpInputEvent);
    ASSERT_EQ(ups.size(), 1u);
    EXPECT_EQ(ups[0].keyCode, Fw::KeyB);
    const auto texts = eventsOfType(m_events, Fw::KeyTextInputEvent);
    // The number of texts depends on the server's repeat rate, so only the first is certain.
    ASSERT_GE(texts.size(), 1u);
    EXPECT_EQ(texts[0].keyText, "b");
    EXPECT_GE(eventsOfType(m_events, Fw::KeyPressInputEvent).size(), 10u) << "our own repeats while held";
}

// Without a display the fatal text has only standard error.
class NoDisplay
{
public:
    NoDisplay()
    {
        // The value is copied before the variable is removed, as the pointer from getenv need not
        // stay valid afterwards.
        if (const char* display = std::getenv("DISPLAY")) m_display = display;
        unsetenv("DISPLAY");
    }
    ~NoDisplay() { setenv("DISPLAY", m_display.c_str(), 1); }

private:
    std::string m_display;
};

TEST_F(X11WindowTest, FatalErrorGoesToStandardError)
{
    // Needs a name: an unnamed object would be destroyed at the end of this statement and bring
    // DISPLAY back before the call below.
    const NoDisplay noDisplay;
    testing::internal::CaptureStderr();
    m_window.displayFatalError("the disk is gone");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "FATAL ERROR: the disk is gone\n");
}

TEST_F(X11WindowTest, FatalLogShowsTheMessageAndExitsWithMinusOne)
{
    // In this style gtest starts the test program afresh for the child instead of only forking,
    // which avoids trouble with threads that are already running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // DISPLAY is removed inside the statement, so this happens in the child and the parent keeps
    // its own. An exit code of -1 reaches the parent as 255, because only the low eight bits are
    // passed on.
    EXPECT_EXIT(
        {
            const NoDisplay noDisplay;
            g_logger.fatal("no more {}", "memory");
        },
        testing::ExitedWithCode(255), "FATAL ERROR: no more memory");
}

// With a display the text also shows in a window of its own until the user
// clicks it, presses a key or closes it through the window manager.
TEST_F(X11WindowTest, FatalErrorWindowShowsTheTextUntilClosed)
{
    // The accented letter is the single byte e9 in Latin-1 and the pair c3 a9 in UTF-8. The
    // window's text property must hold the UTF-8 form, while standard error gets the bytes as they
    // were passed in.
    const std::string latin1 = "Unable to load module 'caf\xe9': the file is damaged beyond repair, please "
                               "reinstall the client or ask for help on the forum";
    const std::string utf8 = "Unable to load module 'caf\xc3\xa9': the file is damaged beyond repair, please "
                             "reinstall the client or ask for help on the forum";
    struct Case
    {
        const char* name;
        std::function<void(::Window)> close;
    };
    const Case cases[] = {
        {"a click",
         [&](::Window fatal) {
             XEvent event{};
             event.xbutton.type = ButtonPress;
             event.xbutton.window = fatal;
             event.xbutton.button = Button1;
             XSendEvent(m_x, fatal, False, ButtonPressMask, &event);
         }},
        {"a key",
         [&](::Window fatal) {
             XEvent event{};
             event.xkey.type = KeyPress;
             event.xkey.window = fatal;
             event.xkey.keycode = XKeysymToKeycode(m_x, XK_Return);
             XSendEvent(m_x, fatal, False, KeyPressMask, &event);
         }},
        {"the window manager's close", [&](::Window fatal) { x11query::sendDeleteWindow(m_x, fatal); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        std::atomic<bool> closed{false};
        // displayFatalError returns only when the box is closed, so it runs on a thread of its own
        // while this one looks for the box and closes it.
        std::thread shower([&] {
            m_window.displayFatalError(latin1);
            closed = true;
        });

        ::Window fatal = 0;
        for (int attempt = 0; attempt < 500 && !fatal; ++attempt) {
            fatal = findWindowNamed("FATAL ERROR");
            if (!fatal) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Must not be an ASSERT: leaving here would destroy a thread that has not been joined,
        // which ends the whole program.
        EXPECT_NE(fatal, 0u) << "no window titled FATAL ERROR";
        if (fatal) {
            EXPECT_EQ(x11query::textProperty(m_x, fatal, "_LUMORA_MESSAGE"), utf8);
            EXPECT_FALSE(closed) << "the window did not wait for the user";
            c.close(fatal);
            // The closing actions only queue their event. It has to be sent off before the join,
            // or both sides could wait for each other.
            XFlush(m_x);
        }
        // After the join the call has finished, so its output is complete and the box should be
        // gone from the server.
        shower.join();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "FATAL ERROR: " + latin1 + "\n");
        EXPECT_EQ(findWindowNamed("FATAL ERROR"), 0u) << "the window stayed";
    }
}

// The X server goes away under a shown window: the polls report the loss once, the window is
// no longer visible, and what is asked of it afterwards neither ends the process nor waits.
TEST_F(X11WindowTest, ALostDisplayIsReportedOnceAndAsksNothingMore)
{
    // This server is ended in mid-test, which would take the connection of all later tests with it
    // if it were the suite's.
    auto server = std::make_unique<xserver::PrivateXServer>();
    ASSERT_FALSE(server->display().empty());
    X11Window window;
    window.init();
    int losses = 0;
    window.setOnDisplayLost([&] { ++losses; });
    window.setOnClose([] {});
    window.setOnResize([](const Size&) {});
    // Like pumpUntil, but for the local window, and it swaps buffers on each turn, so the loss
    // also hits a window that is being drawn. It gives up after 2000 turns of about a millisecond
    // or more.
    const auto pump = [&](const std::function<bool()>& done) {
        for (int turn = 0; turn < 2000 && !done(); ++turn) {
            g_clock.update();
            window.poll();
            window.swapBuffers();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    };
    window.show();
    ASSERT_TRUE(pump([&] { return window.isVisible(); }));
    EXPECT_EQ(losses, 0);

    // The window's connection is still open and in use at this point. Xlib normally ends the
    // process on such a loss, so reaching the next line's result is part of the test.
    server.reset();
    ASSERT_TRUE(pump([&] { return losses > 0; })) << "the loss was never reported";
    EXPECT_FALSE(window.isVisible());
    // None of these calls has a server to talk to any more. They must return without effect, and
    // the wait must not block for an event that cannot come.
    window.setTitle("after the loss");
    window.show();
    window.maximize();
    window.setSystemCursor("hand");
    window.waitForEvents(10);
    // More turns after the loss show that it is not reported a second time.
    for (int turn = 0; turn < 20; ++turn) {
        window.poll();
        window.swapBuffers();
    }
    EXPECT_EQ(losses, 1);
    EXPECT_FALSE(window.isVisible());
    // Ending the window must also work without its display. It is done before losses, which the
    // callback refers to, goes out of scope.
    window.terminate();
}

// A fatal box whose display goes away ends, as a closed one does, instead of the process.
TEST_F(X11WindowTest, AFatalBoxEndsWhenItsDisplayGoesAway)
{
    auto server = std::make_unique<xserver::PrivateXServer>();
    ASSERT_FALSE(server->display().empty());
    // Opened by name, because m_x is connected to the suite's server and would not find a box
    // shown on this one.
    Display* probe = XOpenDisplay(server->display().c_str());
    ASSERT_NE(probe, nullptr);
    // Shared by the test and the thread, since the detached thread may go on after the test has
    // returned and must still have a valid flag to set.
    auto shown = std::make_shared<std::atomic<bool>>(false);
    // Detached: a box that never ends would leave the test waiting for its thread.
    std::thread([shown] {
        FatalErrorWindow::show("FATAL ERROR", "the display goes away");
        *shown = true;
    }).detach();
    ::Window box = 0;
    for (int attempt = 0; attempt < 500 && !box; ++attempt) {
        box = x11query::findWindowNamed(probe, "FATAL ERROR", getpid());
        if (!box) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Closed before the server ends, so that Xlib cannot end the process over this connection, and
    // before the assertion, so that a failure does not leave it open.
    XCloseDisplay(probe);
    ASSERT_NE(box, 0u) << "the box never showed";
    EXPECT_FALSE(*shown);

    server.reset();
    // Allows up to 500 checks, 10 ms apart, or about five seconds, for the box to notice that its
    // display has gone.
    for (int attempt = 0; attempt < 500 && !*shown; ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(*shown) << "the box went on waiting on a display that is gone";
}

} // namespace
