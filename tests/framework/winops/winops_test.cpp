/*
 * Drives the real X11 window and the mouse cursors on a private X server and checks what the
 * server then holds through a second connection, as another client would see it. Both suites share
 * that server, the connection and a temporary directory that serves for writing and reading
 * resources, while the window is initialised and terminated around each test. Since the window
 * talks on its own connection, a test has to wait before it reads: one helper runs the client's
 * loop while waiting, the other only sleeps, which shows that no poll was needed. The cursor suite
 * builds on the window suite and reads back the cursor image that the server displays.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include "framework/core/clock.h"
#include "framework/core/eventdispatcher.h"
#include "framework/core/logger.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/graphics/image.h"
#include "framework/platform/mouse.h"
#include "framework/platform/x11/x11window.h"
#include "support/privatexserver.h"

namespace {

// Collects the errors logged since its construction, so it has to be created just before the
// action under test. Tests use a new one for each action to keep earlier errors out.
struct ErrorLog
{
    size_t start = g_logger.history().size();
    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        const auto& history = g_logger.history();
        // The start is clamped to the present length: if the history is now shorter than at
        // construction, the loop finds nothing instead of reading past the end.
        for (size_t i = std::min(start, history.size()); i < history.size(); ++i)
            if (history[i].level >= Fw::LogError) out.push_back(history[i].message);
        return out;
    }
};

// A solid RGBA picture saved as PNG below the write directory.
void writePng(const std::string& name, int width, int height, const std::vector<uint8_t>& rgba)
{
    Image image(Size(width, height));
    // Only the first four bytes of rgba are used, as R, G, B, A for every pixel, so the vector
    // must hold at least four.
    for (int i = 0; i < width * height; ++i) std::memcpy(image.getPixelData() + i * 4, rgba.data(), 4);
    image.savePNG(name);
}

class WindowOperations : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The inherited setup is called once for each suite. With s_x already open, the second
        // call keeps the first one's server, directory and dispatchers.
        if (s_x) return; // the derived suite shares the connection and files
        g_dispatcher.init();
        g_mainDispatcher.init();
        // A server of its own: the pointer, the cursor shown, the clipboard and the root
        // window's resources are the whole server's, which parallel test programs would share.
        s_server = std::make_unique<xserver::PrivateXServer>();
        // A null name means the display in the DISPLAY variable. A server that has just started
        // may not accept connections yet, hence up to 50 tries 100 ms apart, about five seconds.
        for (int attempt = 0; attempt < 50 && !s_x; ++attempt) {
            s_x = XOpenDisplay(nullptr);
            if (!s_x) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // The process id keeps the directories of test programs running at the same time apart.
        s_dir = std::filesystem::temp_directory_path() / ("lumora-winops-" + std::to_string(::getpid()));
        std::filesystem::create_directories(s_dir);
        g_resources.init("test_winops");
        // The write directory is also a search path, so a file saved as "/icon.png" can be loaded
        // under that same name.
        g_resources.setWriteDir(s_dir.string());
        g_resources.addSearchPath(s_dir.string());
    }

    // Nothing is closed between the suites: the next one returns early from its setup because s_x
    // is set, and goes on using this connection.
    static void TearDownTestSuite() {}

    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so the tests can use s_x
        // without checking it.
        ASSERT_NE(s_x, nullptr) << "no X server; run under xvfb-run";
        g_clock.update();
        window().init();
        window().setOnClose([] {});
        window().setOnResize([](const Size&) {});
    }

    void TearDown() override { window().terminate(); }

    static X11Window& window() { return static_cast<X11Window&>(g_window); }
    static ::Window xid() { return window().getNativeWindow(); }

    // Runs the client's loop by hand: clock, window events, then the posted main-thread work. The
    // condition is asked after each round, so it sees what that round changed. It may run many
    // times, and false means that the time ran out.
    static bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 2000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            g_clock.update();
            window().poll();
            g_mainDispatcher.poll();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    // Our window speaks on its own connection, so the test's reads may overtake
    // its requests: wait for the server without polling anything.
    static bool eventually(const std::function<bool()>& done)
    {
        // At most 200 tries 5 ms apart, about one second.
        for (int attempt = 0; attempt < 200; ++attempt) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    void showWindow()
    {
        window().show();
        ASSERT_TRUE(pumpUntil([] { return window().isVisible(); })) << "the window never became visible";
    }

    // The raw bytes of a property of our window as the test's own connection reads it.
    static std::vector<unsigned char> property(const char* name, Atom* typeOut = nullptr, int* formatOut = nullptr)
    {
        XSync(s_x, False);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        std::vector<unsigned char> bytes;
        // The length counts 32-bit units, so up to 256 KiB are read from the start, of whatever
        // type. A property that does not exist gives no data: the result is then empty and the
        // type is 0.
        if (XGetWindowProperty(s_x, xid(), XInternAtom(s_x, name, False), 0, 1 << 16, False, AnyPropertyType, &type,
                               &format, &count, &remaining, &data) == Success &&
            data) {
            // Xlib hands out format 32 items as longs, whatever the size of a long. Where that is
            // 8 bytes, two items fill 16 bytes, not 8; formats 8 and 16 use their own size.
            const size_t unit = format == 32 ? sizeof(long) : static_cast<size_t>(format / 8);
            bytes.assign(data, data + count * unit);
            XFree(data);
        }
        if (typeOut) *typeOut = type;
        if (formatOut) *formatOut = format;
        return bytes;
    }

    static std::string textProperty(const char* name)
    {
        const auto bytes = property(name);
        return std::string(bytes.begin(), bytes.end());
    }

    static std::vector<long> longProperty(const char* name)
    {
        const auto bytes = property(name);
        // The bytes of a format 32 property are whole longs, so the division leaves no rest. A
        // missing property gives an empty list.
        std::vector<long> values(bytes.size() / sizeof(long));
        if (!values.empty()) std::memcpy(values.data(), bytes.data(), values.size() * sizeof(long));
        for (long& value : values) value &= 0xFFFFFFFFl; // format 32 comes back sign-extended
        return values;
    }

    static inline std::unique_ptr<xserver::PrivateXServer> s_server;
    static inline Display* s_x = nullptr;
    static inline std::filesystem::path s_dir;
};

TEST_F(WindowOperations, SettersFromAnotherThreadRunAtTheMainThreadsPoll)
{
    showWindow();
    std::thread logic([] {
        window().setTitle("Posted");
        window().setFullscreen(true);
        window().setFullscreen(false);
    });
    // After the join all three calls have returned, yet nothing has polled the main thread's
    // queue, so the checks below see the state in between.
    logic.join();
    // The flag is the caller's at once; the effects wait for the main thread.
    EXPECT_FALSE(window().isFullscreen());
    EXPECT_EQ(textProperty("WM_NAME"), "");
    g_mainDispatcher.poll();
    EXPECT_TRUE(eventually([] { return textProperty("WM_NAME") == "Posted"; }));

    // On the main thread the effect runs before the call returns: no poll follows.
    window().setTitle("Direct");
    // The wait does not poll, so the title can only arrive if the call itself has sent it.
    EXPECT_TRUE(eventually([] { return textProperty("WM_NAME") == "Direct"; }));
}

TEST_F(WindowOperations, TitleAndIconReadBackThroughProperties)
{
    // Window texts are Latin-1 on our side.
    window().setTitle("Caf\xE9");
    ASSERT_TRUE(eventually([] { return textProperty("WM_NAME") == "Caf\xE9"; }));
    Atom type = 0;
    property("_NET_WM_NAME", &type);
    EXPECT_EQ(type, XInternAtom(s_x, "UTF8_STRING", False));
    // The one byte E9 is U+00E9, which UTF-8 writes as the two bytes C3 A9.
    EXPECT_EQ(textProperty("_NET_WM_NAME"), "Caf\xC3\xA9");
    EXPECT_EQ(textProperty("WM_NAME"), "Caf\xE9");

    writePng("/icon.png", 2, 1, {0x10, 0x20, 0x30, 0x80});
    window().setIcon("/icon.png");
    EXPECT_TRUE(eventually([] { return longProperty("_NET_WM_ICON").size() == 4; }));
    // The property holds the width, the height and one ARGB value per pixel: 2 and 1, then two
    // pixels. The RGBA bytes 10 20 30 80 become 0x80102030, with the alpha moved to the top.
    EXPECT_EQ(longProperty("_NET_WM_ICON"), (std::vector<long>{2, 1, 0x80102030, 0x80102030}));

    ErrorLog log;
    window().setIcon("/missing.png");
    ASSERT_FALSE(log.lines().empty());
    // Searching backwards from position 0 can only match at the start, so this is a test for the
    // prefix; whatever follows it in the message is left open.
    EXPECT_EQ(log.lines().back().rfind("unable to load icon file /missing.png", 0), 0u) << log.lines().back();
    EXPECT_EQ(longProperty("_NET_WM_ICON").size(), 4u) << "a failed icon keeps the one before";
}

TEST_F(WindowOperations, MaximizeWhileHiddenTakesEffectOnShow)
{
    window().maximize();
    EXPECT_TRUE(window().isMaximized());
    EXPECT_TRUE(longProperty("_NET_WM_STATE").empty()) << "nothing is asked while hidden";
    showWindow();
    eventually([] { return !longProperty("_NET_WM_STATE").empty(); });
    const auto states = longProperty("_NET_WM_STATE");
    const long horizontal = static_cast<long>(XInternAtom(s_x, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
    const long vertical = static_cast<long>(XInternAtom(s_x, "_NET_WM_STATE_MAXIMIZED_VERT", False));
    // The comparison includes the order, and a further state in the list would fail it too.
    EXPECT_EQ(states, (std::vector<long>{horizontal, vertical}));
    EXPECT_TRUE(window().isMaximized());
}

TEST_F(WindowOperations, FullscreenAndBackRestoresTheGeometry)
{
    // A window manager that follows the ICCCM owns the selection WM_S0 on screen 0, so an owner
    // means that one is running.
    if (XGetSelectionOwner(s_x, XInternAtom(s_x, "WM_S0", False)) != 0)
        GTEST_SKIP() << "a window manager runs: it decides the fullscreen geometry itself";
    showWindow();
    window().move(Point(40, 30));
    // The move has to arrive before fullscreen starts, since this position is the one expected
    // back at the end.
    ASSERT_TRUE(pumpUntil([] { return window().getPosition() == Point(40, 30); }));
    const Size before = window().getSize();

    window().setFullscreen(true);
    EXPECT_TRUE(window().isFullscreen());
    const Size display = window().getDisplaySize();
    // Size and position are asked together because they may change in different rounds of the
    // loop.
    ASSERT_TRUE(pumpUntil([&] { return window().getSize() == display && window().getPosition() == Point(0, 0); }))
        << "size " << window().getWidth() << "x" << window().getHeight();

    window().setFullscreen(false);
    ASSERT_TRUE(pumpUntil([&] { return window().getSize() == before && window().getPosition() == Point(40, 30); }))
        << "size " << window().getWidth() << "x" << window().getHeight() << " at " << window().getX() << ","
        << window().getY();
    EXPECT_FALSE(window().isFullscreen());
}

// A second client owning CLIPBOARD with UTF-8 text, serving requests on its own thread.
class ForeignOwner
{
public:
    // The selection is owned, and the server has confirmed it, before the constructor returns, so
    // a request made right after it finds this owner. The thread starts last: from then on until
    // the join, only serve uses m_x.
    explicit ForeignOwner(std::string utf8) : m_text(std::move(utf8))
    {
        m_x = XOpenDisplay(nullptr);
        m_window = XCreateSimpleWindow(m_x, DefaultRootWindow(m_x), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(m_x, XInternAtom(m_x, "CLIPBOARD", False), m_window, CurrentTime);
        XSync(m_x, False);
        m_thread = std::thread([this] { serve(); });
    }
    // The order matters: the thread must have ended before the connection it uses is closed.
    // Closing it also destroys the window and gives up the selection.
    ~ForeignOwner()
    {
        m_stop = true;
        m_thread.join();
        XCloseDisplay(m_x);
    }

private:
    void serve()
    {
        while (!m_stop) {
            XEvent event;
            // The check returns at once when no request waits, so the loop comes back to m_stop
            // every 2 ms; a blocking read would keep the destructor's join waiting.
            if (!XCheckTypedWindowEvent(m_x, m_window, SelectionRequest, &event)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            const XSelectionRequestEvent& request = event.xselectionrequest;
            // The text goes into the requestor's property before the notification is sent, because
            // the requestor reads the property as soon as it is notified.
            XChangeProperty(m_x, request.requestor, request.property, request.target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(m_text.data()), static_cast<int>(m_text.size()));
            XEvent reply{};
            reply.xselection.type = SelectionNotify;
            reply.xselection.requestor = request.requestor;
            reply.xselection.selection = request.selection;
            reply.xselection.target = request.target;
            reply.xselection.property = request.property;
            reply.xselection.time = request.time;
            XSendEvent(m_x, request.requestor, False, NoEventMask, &reply);
            XFlush(m_x);
        }
    }

    std::string m_text;
    Display* m_x{nullptr};
    ::Window m_window{0};
    // Written by the destructor's thread while serve reads it on its own, hence atomic.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

TEST_F(WindowOperations, ClipboardRoundTripsLatin1AsUtf8)
{
    window().setClipboardText("\xE9");
    EXPECT_EQ(window().getClipboardText(), "\xE9");

    // Another client asks for UTF8_STRING; the answer comes from our poll.
    const Atom clipboard = XInternAtom(s_x, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(s_x, "UTF8_STRING", False);
    const Atom target = XInternAtom(s_x, "WINOPS_TEST", False);
    // This window is never shown; it exists to receive the converted text and the notification on
    // the test's connection.
    const ::Window requestor = XCreateSimpleWindow(s_x, DefaultRootWindow(s_x), 0, 0, 1, 1, 0, 0, 0);
    XConvertSelection(s_x, clipboard, utf8, target, requestor, CurrentTime);
    XFlush(s_x);
    XEvent event{};
    ASSERT_TRUE(pumpUntil([&] { return XCheckTypedWindowEvent(s_x, requestor, SelectionNotify, &event) != 0; }));
    // An owner that refuses a conversion answers with no property, so this check tells a real
    // answer from a refusal.
    ASSERT_EQ(event.xselection.property, target);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    ASSERT_EQ(XGetWindowProperty(s_x, requestor, target, 0, 1024, True, AnyPropertyType, &type, &format, &count,
                                 &remaining, &data),
              Success);
    EXPECT_EQ(type, utf8);
    // The stored format counts in bytes here, so the count is 2 for the single Latin-1 character.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), count), "\xC3\xA9");
    XFree(data);
    XDestroyWindow(s_x, requestor);

    // Another owner's text: a, é and the euro sign, which Latin-1 cannot hold.
    {
        ForeignOwner owner("a\xC3\xA9\xE2\x82\xAC");
        // The call waits for the answer on this thread, which is why the owner serves from
        // another. The euro sign is U+20AC, above 0xFF, and is left out: six bytes of UTF-8 come
        // back as two characters.
        EXPECT_EQ(window().getClipboardText(), "a\xE9");
    }
}

TEST_F(WindowOperations, DisplayDensityFollowsXftDpi)
{
    window().terminate();
    const Atom resources = XInternAtom(s_x, "RESOURCE_MANAGER", False);
    // A density of 1 stands for 96 dpi, so 144 / 96 gives the 1.5 expected below.
    const std::string dpi = "Xft.dpi:\t144\n";
    XChangeProperty(s_x, DefaultRootWindow(s_x), resources, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(dpi.data()), static_cast<int>(dpi.size()));
    // The window opens a connection of its own, so the server must have the property before init
    // runs.
    XSync(s_x, False);
    window().init();
    EXPECT_FLOAT_EQ(window().getDisplayDensity(), 1.5f);
    window().terminate();

    // The property belongs to the root window of the shared server; left in place, it would change
    // the density for later tests as well.
    XDeleteProperty(s_x, DefaultRootWindow(s_x), resources);
    XSync(s_x, False);
    window().init();
    EXPECT_FLOAT_EQ(window().getDisplayDensity(), 1.0f);
    EXPECT_GT(window().getDisplayWidth(), 0);
}

TEST_F(WindowOperations, KeyAndButtonQueriesOutOfRangeAnswerFalse)
{
    EXPECT_FALSE(window().isKeyPressed(static_cast<Fw::Key>(200)));
    EXPECT_FALSE(window().isKeyPressed(static_cast<Fw::Key>(255)));
    // This call returns nothing to compare; the test passes here if it comes back.
    window().setKeyDelay(static_cast<Fw::Key>(255), 100);
    EXPECT_FALSE(window().isMouseButtonPressed(static_cast<Fw::MouseButton>(32)));
    EXPECT_FALSE(window().isMouseButtonPressed(static_cast<Fw::MouseButton>(255)));
}

class Cursors : public WindowOperations
{
protected:
    // The first pixel of the cursor the server shows over our window, as ARGB.
    static unsigned long shownPixel()
    {
        XSync(s_x, False);
        XFixesCursorImage* image = XFixesGetCursorImage(s_x);
        if (!image) return 0;
        // XFixes stores each 32-bit ARGB pixel in an unsigned long, so the mask drops any upper
        // half. 0 stands for no image or an empty one, and differs from the opaque colours tested.
        const unsigned long pixel = image->width > 0 ? image->pixels[0] & 0xFFFFFFFFul : 0;
        XFree(image);
        return pixel;
    }

    // The loop keeps running during the wait, for up to a second, so that the window can handle
    // its events and posted work.
    static bool shows(unsigned long argb)
    {
        return pumpUntil([argb] { return shownPixel() == argb; }, 1000);
    }

    // The server shows the cursor of the window under the pointer, so the window has to be visible
    // before the pointer is moved to (10, 10) inside it.
    void showUnderPointer()
    {
        showWindow();
        XWarpPointer(s_x, 0, xid(), 0, 0, 0, 0, 10, 10);
        XSync(s_x, False);
    }
};

// ARGB as the server reports it: the RGBA bytes 255, 0, 0, 255 written to a picture read back as
// 0xFFFF0000.
constexpr unsigned long Red = 0xFFFF0000, Green = 0xFF00FF00, Blue = 0xFF0000FF;

TEST_F(Cursors, PushAndPopByNameFromAKlmlList)
{
    int dummy = 0;
    if (!XFixesQueryExtension(s_x, &dummy, &dummy)) GTEST_SKIP() << "the server has no XFIXES to read cursors back";
    std::filesystem::create_directories(s_dir / "cursors");
    writePng("/cursors/a.png", 4, 4, {255, 0, 0, 255});
    writePng("/cursors/b.png", 4, 4, {0, 255, 0, 255});
    writePng("/cursors/default.png", 4, 4, {0, 0, 255, 255});
    // The stream is a temporary that closes at the end of this statement, so the list is whole on
    // disk before it is loaded.
    std::ofstream(s_dir / "cursors" / "list.klml") << "Cursors\n"
                                                      "  default\n    image: default.png\n    hot-spot: 0 0\n"
                                                      "  A\n    image: a.png\n    hot-spot: 1 2\n"
                                                      "  B\n    image: \"b.png\"\n    hot-spot: 3 3\n";
    showUnderPointer();
    g_mouse.loadCursors("/cursors/list");
    EXPECT_TRUE(shows(Blue)) << "the default cursor is shown once the list is loaded";
    EXPECT_FALSE(g_mouse.isCursorChanged());

    EXPECT_TRUE(g_mouse.pushCursor("A"));
    EXPECT_TRUE(g_mouse.pushCursor("B"));
    EXPECT_TRUE(g_mouse.pushCursor("A"));
    EXPECT_TRUE(shows(Red));
    // The stack is A, B, A from the bottom up. This pop leaves A, B; the empty name then takes B
    // off and leaves A; the unknown name takes that last A.
    g_mouse.popCursor("A");
    EXPECT_TRUE(shows(Green)) << "popping A removes the top A and shows B";
    g_mouse.popCursor("");
    EXPECT_TRUE(shows(Red));
    g_mouse.popCursor("unknown");
    EXPECT_TRUE(shows(Blue)) << "an unknown name pops the top; an empty stack falls back to the default";
    EXPECT_FALSE(g_mouse.isCursorChanged());
    g_mouse.popCursor("");
    EXPECT_TRUE(shows(Blue));

    EXPECT_FALSE(g_mouse.pushCursor("missing"));
    EXPECT_EQ(g_mouse.getCursorId("missing"), -1);

    window().restoreMouseCursor();
    EXPECT_EQ(window().getCurrentCursor(), 0u);
}

TEST_F(Cursors, LoadErrorsNameTheirCause)
{
    ErrorLog log;
    g_mouse.loadCursors("/nowhere");
    ASSERT_FALSE(log.lines().empty());
    EXPECT_EQ(log.lines().back().rfind("Unable to load cursors file: ", 0), 0u) << log.lines().back();

    std::ofstream(s_dir / "broken.klml") << "Cursors\n  broken\n    image: none.png\n    hot-spot: 0 0\n"
                                            "  nohotspot\n    image: none.png\n";
    // A second log, so that the error about the missing list above is not counted here.
    ErrorLog second;
    g_mouse.loadCursors("/broken.klml");
    const auto lines = second.lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Unable to load cursor broken"), lines.end());
    EXPECT_EQ(lines.back().rfind("Unable to load cursors file: ", 0), 0u) << lines.back();
    EXPECT_EQ(g_mouse.getCursorId("broken"), -1);

    ErrorLog third;
    EXPECT_EQ(window().internalLoadMouseCursor(std::make_shared<Image>(Size(2, 2), 3), Point(0, 0)), -1);
    // Comparing the whole list also shows that the failure is reported just once.
    EXPECT_EQ(third.lines(), (std::vector<std::string>{"Failed to create colored cursor"}));
}

TEST_F(Cursors, SystemCursorsByExactName)
{
    // These checks compare cursor handles, not pixels, so the window need not be shown and XFIXES
    // is not needed.
    window().setSystemCursor("arrow");
    const unsigned long arrow = window().getCurrentCursor();
    EXPECT_NE(arrow, 0u);
    window().setSystemCursor("pointer");
    const unsigned long hand = window().getCurrentCursor();
    EXPECT_NE(hand, arrow);
    window().setSystemCursor("Pointer");
    EXPECT_EQ(window().getCurrentCursor(), arrow) << "names are case-sensitive; others mean the arrow";
    window().setSystemCursor("link");
    EXPECT_EQ(window().getCurrentCursor(), hand);
}

TEST_F(Cursors, AnimatedCursorCyclesItsFrames)
{
    auto frame = [](uint8_t red) {
        auto image = std::make_shared<Image>(Size(2, 2));
        // Four pixels of four bytes: only red and the opaque alpha are set, so the red value is
        // what tells the frames apart.
        for (int i = 0; i < 4; ++i) image->getPixelData()[i * 4] = red, image->getPixelData()[i * 4 + 3] = 255;
        return image;
    };
    const ImagePtr animated = frame(1);
    animated->addFrame(frame(1), 40);
    animated->addFrame(frame(2), 40);
    animated->addFrame(frame(3), 80);
    const int id = window().internalLoadMouseCursor(animated, Point(0, 0));
    ASSERT_GE(id, 0);
    window().setMouseCursor(id);
    std::vector<unsigned long> seen{window().getCurrentCursor()};
    // The condition also records: it adds the cursor whenever it differs from the last one seen.
    // With three frames the list becomes first, second, third, first, and the fourth entry ends
    // the wait.
    pumpUntil([&] {
        if (window().getCurrentCursor() != seen.back()) seen.push_back(window().getCurrentCursor());
        return seen.size() >= 4;
    });
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_NE(seen[0], seen[1]);
    EXPECT_NE(seen[1], seen[2]);
    EXPECT_EQ(seen[3], seen[0]) << "after the last frame the first comes again";

    window().restoreMouseCursor();
    // The condition never holds, so the loop simply runs for 100 ms, time for a frame change that
    // was still pending to show itself.
    pumpUntil([] { return false; }, 100);
    EXPECT_EQ(window().getCurrentCursor(), 0u) << "restoring stops the cycling";
}

} // namespace
