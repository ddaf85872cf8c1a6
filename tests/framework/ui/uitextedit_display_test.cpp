#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "framework/core/clock.h"
#include "framework/fonts/fontfixture.h"
#include "framework/platform/mouse.h"
#include "framework/platform/x11/x11window.h"
#include "framework/ui/uimanager.h"
#include "framework/ui/uitestfixture.h"
#include "framework/ui/uitextedit.h"
#include "support/privatexserver.h"

// Last: the X headers define None, Bool and Status, names the headers above use.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace std::chrono_literals;

// A second client of the server that owns CLIPBOARD and answers UTF8_STRING alone, on a
// thread of its own: the asking side blocks until it is served.
class ClipboardOwner
{
public:
    explicit ClipboardOwner(std::string utf8) : m_utf8(std::move(utf8))
    {
        m_x = XOpenDisplay(nullptr);
        m_window = XCreateSimpleWindow(m_x, DefaultRootWindow(m_x), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(m_x, XInternAtom(m_x, "CLIPBOARD", False), m_window, CurrentTime);
        XSync(m_x, False);
        m_thread = std::thread([this] { serve(); });
    }
    ~ClipboardOwner()
    {
        m_stop = true;
        m_thread.join();
        XCloseDisplay(m_x);
    }
    ClipboardOwner(const ClipboardOwner&) = delete;
    ClipboardOwner& operator=(const ClipboardOwner&) = delete;

    ::Window window() const { return m_window; }

private:
    void serve()
    {
        const Atom utf8 = XInternAtom(m_x, "UTF8_STRING", False);
        while (!m_stop) {
            XEvent event;
            if (!XCheckTypedWindowEvent(m_x, m_window, SelectionRequest, &event)) {
                std::this_thread::sleep_for(1ms);
                continue;
            }
            const XSelectionRequestEvent& request = event.xselectionrequest;
            XEvent reply{};
            reply.xselection.type = SelectionNotify;
            reply.xselection.requestor = request.requestor;
            reply.xselection.selection = request.selection;
            reply.xselection.target = request.target;
            reply.xselection.time = request.time;
            if (request.target == utf8) {
                XChangeProperty(m_x, request.requestor, request.property, request.target, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(m_utf8.data()), static_cast<int>(m_utf8.size()));
                reply.xselection.property = request.property;
            }
            XSendEvent(m_x, request.requestor, False, NoEventMask, &reply);
            XFlush(m_x);
        }
    }

    std::string m_utf8;
    Display* m_x{nullptr};
    ::Window m_window{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A text edit in the root widget of the real window, driven by keys and the pointer of the
// X server's test extension. The program clock is driven by the test: no key repeats come
// from waiting, and two clicks at one instant are a double click.
class UITextEditWindowTest : public UITest
{
protected:
    static constexpr KeySym Marker = XK_F12;

    static void SetUpTestSuite()
    {
        UITest::SetUpTestSuite();
        fonts::FontFiles::startServices();
        s_server = std::make_unique<xserver::PrivateXServer>();
        if (s_server->display().empty()) return;
        // The test's own connection lives as long as the suite.
        s_x = XOpenDisplay(nullptr);
        if (!s_x) return;
        g_window.init();
        g_window.setOnClose([] {});
        g_window.setOnResize([](const Size&) {});
        g_window.show();
        pumpUntil([] { return g_window.isVisible(); });
        XSetInputFocus(s_x, window(), RevertToParent, CurrentTime);
        XSync(s_x, False);
        pumpUntil([] { return g_window.hasFocus(); });
    }

    static void TearDownTestSuite()
    {
        if (s_x) {
            g_window.terminate();
            XCloseDisplay(s_x);
            s_x = nullptr;
        }
        s_server.reset();
        fonts::FontFiles::stopServices();
        UITest::TearDownTestSuite();
    }

    void SetUp() override
    {
        UITest::SetUp();
        ASSERT_FALSE(s_server->display().empty()) << "Xvfb did not start";
        ASSERT_NE(s_x, nullptr) << "no connection to the test's X server";
        ASSERT_TRUE(g_window.isVisible() && g_window.hasFocus()) << "the window never showed with the focus";
        luafunctions::registerUITextEdit();
        g_ui.init();
        root()->setRect(Rect(Point(0, 0), g_window.getSize()));
        g_window.setOnInputEvent([](const InputEvent& event) {
            if (event.type == Fw::KeyUpInputEvent && event.keyCode == Fw::KeyF12) s_markerSeen = true;
            g_ui.inputEvent(event);
        });

        files.writeGrid();
        // Glyphs 5 wide, the space 3, lines 8 high.
        files.write("grid.klfont",
                    fonts::klfont("grid", fonts::GridKeys + "  fixed-glyph-width: 5\n  space-width: 3\n"));
        ASSERT_TRUE(g_fonts.importFont("/grid"));
        edit->setFont("grid");
        edit->setRect(Rect(10, 20, 100, 30));
        root()->addChild(edit);
        root()->focusChild(edit, Fw::ActiveFocusReason);

        push_luavalue(UIWidgetPtr(edit));
        g_lua.setGlobal("e");
        push_luavalue(root());
        g_lua.setGlobal("root");
        // What the field leaves alone reaches the root; the marker key is left out.
        runAs("areas = {}; passed = {}; texts = {}\n"
              "e.onTextAreaUpdate = function(_, o, v, t)\n"
              "  areas[#areas + 1] = {o.x, o.y, v.width, v.height, t.width, t.height}\n"
              "end\n"
              "root.onKeyPress = function(_, key) if key ~= " +
                  std::to_string(Fw::KeyF12) +
                  " then passed[#passed + 1] = key end end\n"
                  "root.onKeyText = function(_, text) texts[#texts + 1] = text end",
              "@setup.lua");
    }

    void TearDown() override
    {
        g_window.setOnInputEvent(nullptr);
        g_ui.terminate();
        // A field left under the pointer never hears it leave: its cursor goes here.
        while (g_mouse.isCursorChanged()) g_mouse.popCursor("");
        g_mouse.setUseNativeCursor(false);
        UITest::TearDown();
    }

    static ::Window window() { return dynamic_cast<X11Window&>(g_window).getNativeWindow(); }
    static UIWidgetPtr root() { return g_ui.getRootWidget(); }

    // One turn of the main loop, at the driven instant.
    static void pump()
    {
        g_clock.set(s_nowMillis * 1000);
        g_window.poll();
        g_mainDispatcher.poll();
        g_dispatcher.poll();
    }
    // `done` is asked once per turn: it may take what it waits for.
    static bool pumpUntil(const std::function<bool()>& done)
    {
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < end) {
            pump();
            if (done()) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    // Taps the marker key after whatever was sent and waits for its release: the server
    // delivers in order, so everything before it has been handled.
    void settle()
    {
        s_markerSeen = false;
        tap(Marker);
        ASSERT_TRUE(pumpUntil([] { return s_markerSeen.load(); })) << "the marker key never arrived";
    }

    static void key(KeySym keysym, bool down)
    {
        XTestFakeKeyEvent(s_x, XKeysymToKeycode(s_x, keysym), down ? True : False, CurrentTime);
    }
    // A key with modifier keys held around it.
    static void tap(KeySym keysym, const std::vector<KeySym>& modifiers = {})
    {
        for (const KeySym modifier : modifiers) key(modifier, true);
        key(keysym, true);
        key(keysym, false);
        for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) key(*it, false);
        XFlush(s_x);
    }
    // Types ASCII text key by key, with Shift where the keymap puts the byte on a second level.
    void typeText(const std::string& text)
    {
        for (const char c : text) {
            const KeySym keysym = c == ' ' ? XK_space : static_cast<KeySym>(static_cast<unsigned char>(c));
            const bool shifted = XkbKeycodeToKeysym(s_x, XKeysymToKeycode(s_x, keysym), 0, 0) != keysym;
            tap(keysym, shifted ? std::vector<KeySym>{XK_Shift_L} : std::vector<KeySym>{});
        }
        settle();
    }

    // Window coordinates to the pointer's place on the screen.
    static void moveTo(const Point& pos)
    {
        int rootX = 0;
        int rootY = 0;
        ::Window child = 0;
        XTranslateCoordinates(s_x, window(), DefaultRootWindow(s_x), pos.x, pos.y, &rootX, &rootY, &child);
        XTestFakeMotionEvent(s_x, DefaultScreen(s_x), rootX, rootY, CurrentTime);
        XFlush(s_x);
    }
    static void button(bool down)
    {
        XTestFakeButtonEvent(s_x, 1, down ? True : False, CurrentTime);
        XFlush(s_x);
    }
    // A click well apart in time from the one before, so it is never a double click.
    void click(const Point& pos)
    {
        s_nowMillis += 1000;
        moveTo(pos);
        button(true);
        button(false);
        settle();
    }
    void doubleClick(const Point& pos)
    {
        s_nowMillis += 1000;
        moveTo(pos);
        for (int i = 0; i < 2; ++i) {
            button(true);
            button(false);
        }
        settle();
    }

    int luaInt(const std::string& expression)
    {
        g_lua.loadBuffer("return " + expression, "@probe.lua");
        g_lua.safeCall(0, 1);
        return g_lua.popValue<int>();
    }
    std::string luaString(const std::string& expression)
    {
        g_lua.loadBuffer("return " + expression, "@probe.lua");
        g_lua.safeCall(0, 1);
        return g_lua.popString();
    }
    Point glyphCenter(int displayed) const { return edit->getGlyphRecords().at(displayed).first.center(); }

    static inline std::unique_ptr<xserver::PrivateXServer> s_server;
    static inline Display* s_x{nullptr};
    static inline std::atomic<bool> s_markerSeen{false};
    static inline int64_t s_nowMillis{100'000};

    fonts::FontFiles files;
    const std::shared_ptr<UITextEdit> edit = UITextEdit::create();
};

TEST_F(UITextEditWindowTest, TypingPastTheWidthScrollsWithOneAreaEventPerChange)
{
    const int visible = edit->getRect().width();
    for (int i = 1; i <= 30; ++i) {
        const Point offset = edit->getTextVirtualOffset();
        const Size total = edit->getTextTotalSize();
        const int events = luaInt("#areas");
        typeText("x");
        ASSERT_EQ(edit->getText(), std::string(i, 'x'));
        const Point now = edit->getTextVirtualOffset();
        EXPECT_EQ(now.x, std::max(0, 5 * i - (visible - 1))) << i;
        const bool changed = now != offset || edit->getTextTotalSize() != total;
        ASSERT_EQ(luaInt("#areas"), events + (changed ? 1 : 0)) << i;
        if (!changed) continue;
        const Size& virtualSize = edit->getTextVirtualSize();
        const Size& totalSize = edit->getTextTotalSize();
        EXPECT_EQ(luaString("table.concat(areas[#areas], ' ')"),
                  std::to_string(now.x) + " " + std::to_string(now.y) + " " + std::to_string(virtualSize.width()) +
                      " " + std::to_string(virtualSize.height()) + " " + std::to_string(totalSize.width()) + " " +
                      std::to_string(totalSize.height()));
    }
    EXPECT_GT(edit->getTextVirtualOffset().x, 0);

    // Backspace back to a text that fits: the view goes back to 0, though the cursor stays
    // at the text end and never left the visible part.
    for (int i = 0; i < 11; ++i) tap(XK_BackSpace);
    settle();
    ASSERT_EQ(edit->getText(), std::string(19, 'x'));
    EXPECT_EQ(edit->getTextVirtualOffset(), Point(0, 0));
    EXPECT_EQ(luaInt("areas[#areas][1]"), 0);
}

TEST_F(UITextEditWindowTest, ClicksAndVerticalKeysFollowTheLines)
{
    edit->setMultiline(true);
    edit->setRect(Rect(10, 20, 100, 60));
    edit->setText("abc\nde\nfgh");
    const Rect c = edit->getGlyphRecords()[2].first;

    click(Point(c.right() + 30, c.center().y));
    EXPECT_EQ(edit->getCursorPos(), 3) << "right of a line ended by a break: before the break";
    click(Point(20, 75));
    EXPECT_EQ(edit->getCursorPos(), 10) << "below the last line: the text end";

    click(glyphCenter(2));
    ASSERT_EQ(edit->getCursorPos(), 2);
    tap(XK_Up);
    settle();
    EXPECT_EQ(edit->getCursorPos(), 0) << "Up on the first line";
    click(glyphCenter(8));
    tap(XK_Down);
    settle();
    EXPECT_EQ(edit->getCursorPos(), 10) << "Down on the last line";
}

TEST_F(UITextEditWindowTest, ShiftArrowsCtrlBackspaceAndKeysLeftToOthers)
{
    edit->setText("abcdefg");
    click(glyphCenter(3));
    ASSERT_EQ(edit->getCursorPos(), 3);
    tap(XK_Right, {XK_Shift_L});
    tap(XK_Right, {XK_Shift_L});
    settle();
    EXPECT_EQ(edit->getSelectionStart(), 3);
    EXPECT_EQ(edit->getSelectionEnd(), 5);
    EXPECT_EQ(edit->getCursorPos(), 5);
    tap(XK_Right);
    settle();
    EXPECT_FALSE(edit->hasSelection());
    EXPECT_EQ(edit->getCursorPos(), 6);

    edit->setText("");
    typeText("ab cd  ");
    ASSERT_EQ(edit->getText(), "ab cd  ");
    tap(XK_BackSpace, {XK_Control_L});
    settle();
    EXPECT_EQ(edit->getText(), "ab ");
    EXPECT_EQ(edit->getCursorPos(), 3);

    // Only the keys the field leaves alone reach the root.
    runAs("passed = {}", "@reset.lua");
    tap(XK_Return);
    tap(XK_Left);
    settle();
    EXPECT_EQ(luaString("table.concat(passed, ' ')"), "5");
    EXPECT_EQ(edit->getText(), "ab ");

    // The window never types DEL, so that byte comes as the platform layer would deliver it.
    InputEvent del;
    del.reset(Fw::KeyTextInputEvent);
    del.keyText = "\x7f";
    g_ui.inputEvent(del);
    EXPECT_EQ(luaString("table.concat(texts, '|')"), "\x7f") << "typed text was all taken";
    EXPECT_EQ(edit->getText(), "ab ");
}

TEST_F(UITextEditWindowTest, DoubleClicksSelectOneClassOfBytes)
{
    struct Case
    {
        std::string text;
        int displayed;
        std::string selected;
    };
    for (const Case& c : std::vector<Case>{{"foo_bar baz", 1, "foo_bar"}, {"ab cd", 2, " "}, {"a++b", 1, "++"}}) {
        edit->setText(c.text);
        doubleClick(glyphCenter(c.displayed));
        EXPECT_EQ(edit->getSelection(), c.selected) << c.text;
        EXPECT_EQ(edit->getCursorPos(), edit->getSelectionEnd()) << c.text;
    }
}

TEST_F(UITextEditWindowTest, ADragSelectsOnlyWhilePressed)
{
    edit->setText("abcdef");
    s_nowMillis += 1000;
    moveTo(glyphCenter(1));
    button(true);
    moveTo(glyphCenter(4));
    settle();
    EXPECT_EQ(edit->getSelection(), "bcd");
    button(false);
    moveTo(glyphCenter(5));
    settle();
    EXPECT_EQ(edit->getSelection(), "bcd");
    EXPECT_EQ(edit->getCursorPos(), 4);
}

TEST_F(UITextEditWindowTest, ClipboardSpeaksLatin1AndUtf8ToOtherClients)
{
    // Ctrl+C of the Latin-1 byte for "é": a second client reads it in both forms.
    edit->setText("a\xE9");
    edit->setSelection(1, 2);
    tap(XK_c, {XK_Control_L});
    settle();
    ASSERT_EQ(XGetSelectionOwner(s_x, XInternAtom(s_x, "CLIPBOARD", False)), window());

    const ::Window requestor = XCreateSimpleWindow(s_x, DefaultRootWindow(s_x), 0, 0, 1, 1, 0, 0, 0);
    const auto read = [&](Atom target) {
        const Atom property = XInternAtom(s_x, "TEXTEDIT_TEST", False);
        XConvertSelection(s_x, XInternAtom(s_x, "CLIPBOARD", False), target, property, requestor, CurrentTime);
        XFlush(s_x);
        XEvent event{};
        if (!pumpUntil([&] { return XCheckTypedWindowEvent(s_x, requestor, SelectionNotify, &event) != 0; }) ||
            event.xselection.property != property)
            return std::string("(refused)");
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(s_x, requestor, property, 0, 1024, True, AnyPropertyType, &type, &format, &count, &remaining,
                           &data);
        std::string text = data && type == target ? std::string(reinterpret_cast<char*>(data), count) : "(mistyped)";
        if (data) XFree(data);
        return text;
    };
    EXPECT_EQ(read(XInternAtom(s_x, "UTF8_STRING", False)), "\xC3\xA9");
    EXPECT_EQ(read(XA_STRING), "\xE9");
    XDestroyWindow(s_x, requestor);

    // Ctrl+V of the other client's "é" inserts the one byte 0xE9.
    {
        const ClipboardOwner owner("\xC3\xA9");
        edit->setText("ab");
        edit->setCursorPos(1);
        tap(XK_v, {XK_Control_L});
        settle();
        EXPECT_EQ(edit->getText(), "a\xE9"
                                   "b");
        EXPECT_EQ(edit->getCursorPos(), 2);

        // A hidden field copies nothing: the other client keeps the clipboard and its text.
        edit->setTextHidden(true);
        edit->setText("secret");
        edit->selectAll();
        tap(XK_c, {XK_Control_L});
        settle();
        EXPECT_EQ(XGetSelectionOwner(s_x, XInternAtom(s_x, "CLIPBOARD", False)), owner.window());
        EXPECT_EQ(g_window.getClipboardText(), "\xE9");
    }
}

TEST_F(UITextEditWindowTest, FocusByKeyboardEndsTheCursorAndByMouseFocusesTheChain)
{
    // Tab moves the keyboard focus on to a second field: its cursor goes to its end.
    const auto second = UITextEdit::create();
    second->setFont("grid");
    second->setRect(Rect(10, 60, 100, 70));
    second->setText("hello");
    second->setCursorPos(1);
    root()->addChild(second);
    tap(XK_Tab);
    settle();
    ASSERT_TRUE(second->isFocused());
    EXPECT_EQ(second->getCursorPos(), 5);

    // A click into a field inside a panel that takes no focus itself: the field makes every
    // ancestor focus its way down to it.
    const auto panel = UIWidget::create();
    panel->setFocusable(false);
    panel->setRect(Rect(200, 100, 400, 200));
    root()->addChild(panel);
    const auto inner = UITextEdit::create();
    inner->setFont("grid");
    inner->setRect(Rect(210, 110, 300, 120));
    inner->setText("inner");
    panel->addChild(inner);
    click(inner->getGlyphRecords().at(2).first.center());
    EXPECT_EQ(root()->getFocusedChild(), panel);
    EXPECT_EQ(panel->getFocusedChild(), inner);
    EXPECT_TRUE(inner->isActive());
    EXPECT_EQ(inner->getCursorPos(), 2) << "a click places the cursor where it lands, not at the end";
}

TEST_F(UITextEditWindowTest, HoverShowsTheTextCursor)
{
    files.write("cursor-text.png", [] {
        const fixture::Bytes png = fixture::solidPng(4, 4, {255, 0, 0, 255});
        return std::string(png.begin(), png.end());
    }());
    g_mouse.addCursor("text", "/cursor-text.png", Point(1, 1));
    const int textId = g_mouse.getCursorId("text");
    ASSERT_GE(textId, 0);
    X11Window& x11 = dynamic_cast<X11Window&>(g_window);
    g_window.setMouseCursor(textId);
    const unsigned long textCursor = x11.getCurrentCursor();
    g_window.setSystemCursor("text");
    const unsigned long systemText = x11.getCurrentCursor();
    g_window.restoreMouseCursor();
    ASSERT_NE(textCursor, 0u);
    ASSERT_NE(systemText, 0u);

    struct Case
    {
        bool native;
        bool changeCursorImage;
        unsigned long hovered;
    };
    for (const Case& c : std::vector<Case>{{false, true, textCursor}, {true, true, systemText}, {false, false, 0}}) {
        SCOPED_TRACE(std::to_string(c.native) + std::to_string(c.changeCursorImage));
        g_mouse.setUseNativeCursor(c.native);
        edit->setChangeCursorImage(c.changeCursorImage);
        moveTo(Point(300, 300));
        settle();
        moveTo(edit->getRect().center());
        settle();
        EXPECT_EQ(x11.getCurrentCursor(), c.hovered);
        EXPECT_EQ(g_mouse.isCursorChanged(), c.hovered == textCursor) << "only a loaded cursor is pushed";
        moveTo(Point(300, 300));
        settle();
        EXPECT_EQ(x11.getCurrentCursor(), 0u) << "leaving gives the window's cursor back";
        EXPECT_FALSE(g_mouse.isCursorChanged());
    }
}

} // namespace
