#include "x11window.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <utility>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include "framework/core/logger.h"
#include "framework/core/stats.h"

namespace {

// Native keys are the keysyms of the keys' first level, so Shift or Num Lock
// never change which key was hit. The keypad's navigation keys are decided in
// translateKey, not here.
constexpr std::pair<uint32_t, Fw::Key> keyTable[] = {
    {XK_Escape, Fw::KeyEscape},
    {XK_Tab, Fw::KeyTab},
    {XK_ISO_Left_Tab, Fw::KeyTab},
    {XK_BackSpace, Fw::KeyBackspace},
    {XK_Return, Fw::KeyEnter},
    {XK_KP_Enter, Fw::KeyEnter},
    {XK_Insert, Fw::KeyInsert},
    {XK_Delete, Fw::KeyDelete},
    {XK_Pause, Fw::KeyPause},
    {XK_Print, Fw::KeyPrintScreen},
    {XK_Home, Fw::KeyHome},
    {XK_End, Fw::KeyEnd},
    {XK_Prior, Fw::KeyPageUp},
    {XK_Next, Fw::KeyPageDown},
    {XK_Up, Fw::KeyUp},
    {XK_Down, Fw::KeyDown},
    {XK_Left, Fw::KeyLeft},
    {XK_Right, Fw::KeyRight},
    {XK_Num_Lock, Fw::KeyNumLock},
    {XK_Scroll_Lock, Fw::KeyScrollLock},
    {XK_Caps_Lock, Fw::KeyCapsLock},
    {XK_Control_L, Fw::KeyCtrl},
    {XK_Control_R, Fw::KeyCtrl},
    {XK_Shift_L, Fw::KeyShift},
    {XK_Shift_R, Fw::KeyShift},
    {XK_Alt_L, Fw::KeyAlt},
    {XK_Alt_R, Fw::KeyAlt},
    {XK_Super_L, Fw::KeyMeta},
    {XK_Super_R, Fw::KeyMeta},
    {XK_Menu, Fw::KeyMenu},
    {XK_space, Fw::KeySpace},
    {XK_apostrophe, Fw::KeyApostrophe},
    {XK_comma, Fw::KeyComma},
    {XK_minus, Fw::KeyMinus},
    {XK_period, Fw::KeyPeriod},
    {XK_slash, Fw::KeySlash},
    {XK_semicolon, Fw::KeySemicolon},
    {XK_equal, Fw::KeyEqual},
    {XK_bracketleft, Fw::KeyLeftBracket},
    {XK_backslash, Fw::KeyBackslash},
    {XK_bracketright, Fw::KeyRightBracket},
    {XK_grave, Fw::KeyGrave},
    {XK_F1, Fw::KeyF1},
    {XK_F2, Fw::KeyF2},
    {XK_F3, Fw::KeyF3},
    {XK_F4, Fw::KeyF4},
    {XK_F5, Fw::KeyF5},
    {XK_F6, Fw::KeyF6},
    {XK_F7, Fw::KeyF7},
    {XK_F8, Fw::KeyF8},
    {XK_F9, Fw::KeyF9},
    {XK_F10, Fw::KeyF10},
    {XK_F11, Fw::KeyF11},
    {XK_F12, Fw::KeyF12},
};

// Keypad keys as their first level names them: the digit they type with Num
// Lock on gives the keypad code with Num Lock off.
constexpr std::pair<unsigned long, Fw::Key> keypadTable[] = {
    {XK_KP_Insert, Fw::KeyNumpad0}, {XK_KP_End, Fw::KeyNumpad1},  {XK_KP_Down, Fw::KeyNumpad2},
    {XK_KP_Next, Fw::KeyNumpad3},   {XK_KP_Left, Fw::KeyNumpad4}, {XK_KP_Begin, Fw::KeyNumpad5},
    {XK_KP_Right, Fw::KeyNumpad6},  {XK_KP_Home, Fw::KeyNumpad7}, {XK_KP_Up, Fw::KeyNumpad8},
    {XK_KP_Prior, Fw::KeyNumpad9},
};

::Display* xdisplay(void* display)
{
    return static_cast<::Display*>(display);
}

bool isModifierKey(Fw::Key key)
{
    return key == Fw::KeyCtrl || key == Fw::KeyShift || key == Fw::KeyAlt || key == Fw::KeyMeta;
}

int32_t modifierBits(Fw::Key key)
{
    switch (key) {
    case Fw::KeyCtrl:
        return Fw::KeyboardCtrlModifier | Fw::KeyboardCtrlKeyModifier;
    case Fw::KeyShift:
        return Fw::KeyboardShiftModifier;
    case Fw::KeyAlt:
        return Fw::KeyboardAltModifier;
    case Fw::KeyMeta:
        return Fw::KeyboardMetaModifier;
    default:
        return 0;
    }
}

// Xlib's default handler ends the process on any protocol error; a failed
// window request is logged and the program goes on.
int logXError(::Display* display, XErrorEvent* error)
{
    char text[256] = {};
    XGetErrorText(display, error->error_code, text, sizeof(text));
    g_logger.error("X error: {} (request {}.{})", text, error->request_code, error->minor_code);
    return 0;
}

} // namespace

X11Window::X11Window()
{
    for (const auto& [keysym, key] : keyTable) m_keyMap.emplace(keysym, key);
    for (char letter = 'a'; letter <= 'z'; ++letter)
        m_keyMap.emplace(XK_a + (letter - 'a'), static_cast<Fw::Key>(Fw::KeyA + (letter - 'a')));
    for (char digit = '0'; digit <= '9'; ++digit)
        m_keyMap.emplace(XK_0 + (digit - '0'), static_cast<Fw::Key>(Fw::Key0 + (digit - '0')));
}

// The global lives until the process ends; by then the X connection may be
// gone, so nothing native is released here (terminate does that).
X11Window::~X11Window() = default;

void X11Window::init()
{
    // From here on a fatal message is shown through the window.
    g_logger.setFatalErrorHandler([](std::string_view message) { g_window.displayFatalError(message); });
    openDisplay();

    m_eglDisplay = eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, m_display, nullptr);
    if (m_eglDisplay == EGL_NO_DISPLAY || !eglInitialize(m_eglDisplay, nullptr, nullptr))
        g_logger.fatal("Unable to initialize EGL context (error 0x{:X})", eglGetError());
    eglBindAPI(EGL_OPENGL_ES_API);

    if (!createContext(3) && !createContext(2)) {
        const EGLint error = eglGetError();
        eglTerminate(m_eglDisplay);
        m_eglDisplay = nullptr;
        g_logger.fatal("Unable to initialize EGL context (error 0x{:X})", error);
    }
    makeContextCurrent();
}

void X11Window::openDisplay()
{
    m_display = XOpenDisplay(nullptr);
    if (!m_display) g_logger.fatal("Unable to open X display");
    ::Display* display = xdisplay(m_display);
    XSetErrorHandler(logXError);

    m_wmProtocols = XInternAtom(display, "WM_PROTOCOLS", False);
    m_wmDeleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    m_netWmState = XInternAtom(display, "_NET_WM_STATE", False);
    m_netWmStateMaximizedHorz = XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
    m_netWmStateMaximizedVert = XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False);

    // Held keys repeat by our own timer; X's fake release/press pairs must
    // not reach the key state. Without the extension isAutoRepeatRelease
    // filters the pairs instead.
    Bool supported = False;
    m_detectableAutoRepeat = XkbSetDetectableAutoRepeat(display, True, &supported) && supported;

    findModifierMasks();
    const int screen = DefaultScreen(display);
    m_displaySize.store(Size(DisplayWidth(display, screen), DisplayHeight(display, screen)));
}

void X11Window::findModifierMasks()
{
    ::Display* display = xdisplay(m_display);
    m_numLockMask = m_altMask = m_metaMask = 0;
    if (XModifierKeymap* map = XGetModifierMapping(display)) {
        for (int modifier = 0; modifier < 8; ++modifier) {
            for (int i = 0; i < map->max_keypermod; ++i) {
                const KeyCode keycode = map->modifiermap[modifier * map->max_keypermod + i];
                if (keycode == 0) continue;
                const KeySym keysym = XkbKeycodeToKeysym(display, keycode, 0, 0);
                const unsigned int mask = 1u << modifier;
                if (keysym == XK_Num_Lock)
                    m_numLockMask |= mask;
                else if (keysym == XK_Alt_L || keysym == XK_Alt_R)
                    m_altMask |= mask;
                else if (keysym == XK_Super_L || keysym == XK_Super_R)
                    m_metaMask |= mask;
            }
        }
        XFreeModifiermap(map);
    }
    // The usual assignment when the server's map names none of them.
    if (!m_numLockMask) m_numLockMask = Mod2Mask;
    if (!m_altMask) m_altMask = Mod1Mask;
    if (!m_metaMask) m_metaMask = Mod4Mask;
}

bool X11Window::createContext(int version)
{
    const EGLint configAttributes[] = {
        EGL_RENDERABLE_TYPE,
        version == 3 ? EGL_OPENGL_ES3_BIT : EGL_OPENGL_ES2_BIT,
        EGL_SURFACE_TYPE,
        EGL_WINDOW_BIT,
        EGL_RED_SIZE,
        8,
        EGL_GREEN_SIZE,
        8,
        EGL_BLUE_SIZE,
        8,
        EGL_ALPHA_SIZE,
        8,
        EGL_NONE,
    };
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(m_eglDisplay, configAttributes, &config, 1, &count) || count < 1) return false;

    EGLint visualId = 0;
    if (!eglGetConfigAttrib(m_eglDisplay, config, EGL_NATIVE_VISUAL_ID, &visualId) || !createWindow(visualId))
        return false;

    EGLSurface surface =
        eglCreateWindowSurface(m_eglDisplay, config, static_cast<EGLNativeWindowType>(m_window), nullptr);
    if (surface == EGL_NO_SURFACE) return false;

    const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, version, EGL_NONE};
    EGLContext context = eglCreateContext(m_eglDisplay, config, EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT) {
        eglDestroySurface(m_eglDisplay, surface);
        return false;
    }

    m_eglConfig = config;
    m_eglSurface = surface;
    m_eglContext = context;
    m_glesVersion = version;
    g_logger.info("EGL initialized: {} (OpenGL ES {}.0)", eglQueryString(m_eglDisplay, EGL_VENDOR), version);
    return true;
}

bool X11Window::createWindow(unsigned long visualId)
{
    if (m_window && m_windowVisualId == visualId) return true;
    destroyWindow();

    ::Display* display = xdisplay(m_display);
    XVisualInfo visualTemplate{};
    visualTemplate.visualid = visualId;
    int count = 0;
    XVisualInfo* visual = XGetVisualInfo(display, VisualIDMask, &visualTemplate, &count);
    if (!visual) return false;

    const int screen = DefaultScreen(display);
    const ::Window root = RootWindow(display, screen);
    const Size size = getSize();
    const int x = std::max(0, static_cast<int>((DisplayWidth(display, screen) - size.width()) * 0.5));
    const int y = std::max(0, static_cast<int>((DisplayHeight(display, screen) - size.height()) * 0.5));
    m_position.store(Point(x, y));
    saveUnmaximizedGeometry();

    m_colormap = XCreateColormap(display, root, visual->visual, AllocNone);
    XSetWindowAttributes attributes{};
    attributes.colormap = m_colormap;
    attributes.background_pixel = BlackPixel(display, screen);
    attributes.border_pixel = 0;
    attributes.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            FocusChangeMask | StructureNotifyMask | PropertyChangeMask;
    m_window = XCreateWindow(display, root, x, y, size.width(), size.height(), 0, visual->depth, InputOutput,
                             visual->visual, CWColormap | CWBackPixel | CWBorderPixel | CWEventMask, &attributes);
    XFree(visual);
    if (!m_window) {
        g_logger.fatal("Unable to create window");
    }
    m_windowVisualId = visualId;
    m_nativeSize = size;

    Atom protocols[] = {m_wmDeleteWindow};
    XSetWMProtocols(display, m_window, protocols, 1);
    char className[] = "BASED_ON_VELDOR_GAME_ENGINE";
    XClassHint classHint{className, className};
    XSetClassHint(display, m_window, &classHint);
    updateSizeHints();
    XFlush(display);
    return true;
}

void X11Window::destroyWindow()
{
    ::Display* display = xdisplay(m_display);
    if (m_window) {
        XDestroyWindow(display, m_window);
        m_window = 0;
    }
    if (m_colormap) {
        XFreeColormap(display, m_colormap);
        m_colormap = 0;
    }
}

void X11Window::updateSizeHints()
{
    if (!m_window) return;
    XSizeHints* hints = XAllocSizeHints();
    if (!hints) return;
    const Size minimum = getMinimumSize();
    hints->flags = PPosition | PMinSize;
    hints->x = getX();
    hints->y = getY();
    hints->min_width = minimum.width();
    hints->min_height = minimum.height();
    XSetWMNormalHints(xdisplay(m_display), m_window, hints);
    XFree(hints);
}

void X11Window::makeContextCurrent()
{
    if (!eglMakeCurrent(m_eglDisplay, m_eglSurface, m_eglSurface, m_eglContext))
        g_logger.fatal("Unable to make current EGL context");
}

void X11Window::terminate()
{
    if (m_eglDisplay) {
        eglMakeCurrent(m_eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (m_eglContext) eglDestroyContext(m_eglDisplay, m_eglContext);
        if (m_eglSurface) eglDestroySurface(m_eglDisplay, m_eglSurface);
        eglTerminate(m_eglDisplay);
        m_eglDisplay = m_eglContext = m_eglSurface = m_eglConfig = nullptr;
    }
    if (m_display) {
        destroyWindow();
        XCloseDisplay(xdisplay(m_display));
        m_display = nullptr;
    }
    m_glesVersion = 0;
    m_visible = false;
    m_hidden = true;
}

void X11Window::poll()
{
    AutoStat stat(Stats::Render, "PollWindow");
    processKeyRepeat();

    ::Display* display = xdisplay(m_display);
    while (display && XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
        handleEvent(event);
    }

    saveUnmaximizedGeometry();
}

void X11Window::swapBuffers()
{
    eglSwapBuffers(m_eglDisplay, m_eglSurface);
}

void X11Window::handleEvent(XEvent& event)
{
    if (event.xany.window != m_window) return;

    bool keyMessage = false;
    switch (event.type) {
    case KeyPress:
    case KeyRelease:
        keyMessage = true;
        handleKey(event, event.type == KeyPress);
        break;
    case ButtonPress:
    case ButtonRelease:
        updateModifiers(event.xbutton.state);
        handleButton(event, event.type == ButtonPress);
        break;
    case MotionNotify:
        updateModifiers(event.xmotion.state);
        moveMouse(event.xmotion.x, event.xmotion.y);
        break;
    case FocusIn:
    case FocusOut:
        // Pointer-only focus notes say nothing about who gets the keys.
        if (event.xfocus.detail == NotifyPointer) return;
        m_focused = event.type == FocusIn;
        releaseAllKeys();
        break;
    case ConfigureNotify:
        handleConfigure(event);
        break;
    case MapNotify:
        m_visible = true;
        if (m_eglContext && eglGetCurrentContext() != m_eglContext) makeContextCurrent();
        handleResize(m_nativeSize, true);
        break;
    case UnmapNotify:
        m_visible = false;
        break;
    case PropertyNotify:
        if (event.xproperty.atom != m_netWmState) return;
        handleWindowState();
        break;
    case ClientMessage:
        if (event.xclient.message_type != m_wmProtocols ||
            static_cast<Atom>(event.xclient.data.l[0]) != m_wmDeleteWindow)
            return;
        close();
        break;
    default:
        return;
    }
    notifyKeyListeners(keyMessage);
}

void X11Window::updateModifiers(unsigned int state)
{
    int32_t modifiers = Fw::KeyboardNoModifier;
    if (state & ControlMask) modifiers |= Fw::KeyboardCtrlModifier | Fw::KeyboardCtrlKeyModifier;
    if (state & ShiftMask) modifiers |= Fw::KeyboardShiftModifier;
    if (state & m_altMask) modifiers |= Fw::KeyboardAltModifier;
    if (state & m_metaMask) modifiers |= Fw::KeyboardMetaModifier;
    setKeyboardModifiers(modifiers);
}

bool X11Window::isAutoRepeatRelease(const XEvent& event)
{
    if (m_detectableAutoRepeat) return false;
    ::Display* display = xdisplay(m_display);
    if (XEventsQueued(display, QueuedAfterReading) == 0) return false;
    XEvent next;
    XPeekEvent(display, &next);
    return next.type == KeyPress && next.xkey.window == event.xkey.window && next.xkey.keycode == event.xkey.keycode &&
           next.xkey.time == event.xkey.time;
}

void X11Window::handleKey(XEvent& event, bool pressed)
{
    if (!pressed && isAutoRepeatRelease(event)) return;

    const KeySym keysym = XLookupKeysym(&event.xkey, 0);
    // The event's state is the one before this key changed: a modifier key's
    // own event adds or removes its bits here.
    updateModifiers(event.xkey.state);
    if (const Fw::Key key = mapNativeKey(static_cast<uint32_t>(keysym)); isModifierKey(key)) {
        const int32_t bits = modifierBits(key);
        setKeyboardModifiers(pressed ? (getKeyboardModifiers() | bits) : (getKeyboardModifiers() & ~bits));
    }

    const Fw::Key key = translateKey(keysym, event.xkey.state);
    if (!pressed) {
        releaseKey(key);
        return;
    }
    pressKey(key);

    // Typed text is one Latin-1 byte. Alt combinations are commands, not text;
    // DEL and the control characters are no text either.
    char text[8];
    KeySym typed = 0;
    const int length = XLookupString(&event.xkey, text, sizeof(text), &typed, nullptr);
    const auto character = static_cast<uint8_t>(text[0]);
    if (length == 1 && character >= 32 && character != 127 && !(event.xkey.state & m_altMask)) typeText(character);
}

Fw::Key X11Window::translateKey(unsigned long keysym, unsigned int state) const
{
    // Keypad digits as first level give no key event, only their text.
    if ((keysym >= XK_KP_0 && keysym <= XK_KP_9) || keysym == XK_KP_Separator) return Fw::KeyUnknown;

    const bool numLock = (state & m_numLockMask) != 0;
    for (const auto& [keypadKeysym, key] : keypadTable) {
        if (keysym == keypadKeysym) return numLock ? Fw::KeyUnknown : key;
    }
    if (keysym == XK_KP_Delete) return numLock ? Fw::KeyUnknown : Fw::KeyDelete;

    if (keysym > UINT32_MAX) return Fw::KeyUnknown;
    const Fw::Key key = mapNativeKey(static_cast<uint32_t>(keysym));
    return isModifierKey(key) ? Fw::KeyUnknown : key;
}

void X11Window::handleButton(const XEvent& event, bool pressed)
{
    switch (event.xbutton.button) {
    case Button1:
        pressed ? pressMouseButton(Fw::MouseLeftButton) : releaseMouseButton(Fw::MouseLeftButton);
        break;
    case Button2:
        pressed ? pressMouseButton(Fw::MouseMidButton) : releaseMouseButton(Fw::MouseMidButton);
        break;
    case Button3:
        pressed ? pressMouseButton(Fw::MouseRightButton) : releaseMouseButton(Fw::MouseRightButton);
        break;
    case Button4:
        if (pressed) turnMouseWheel(Fw::MouseWheelUp);
        break;
    case Button5:
        if (pressed) turnMouseWheel(Fw::MouseWheelDown);
        break;
    case 8:
        pressed ? pressMouseButton(Fw::MouseXButton1) : releaseMouseButton(Fw::MouseXButton1);
        break;
    case 9:
        pressed ? pressMouseButton(Fw::MouseXButton2) : releaseMouseButton(Fw::MouseXButton2);
        break;
    default:
        break; // horizontal scrolling and buttons beyond 9 have no meaning here
    }
}

void X11Window::handleConfigure(const XEvent& event)
{
    const XConfigureEvent& configure = event.xconfigure;
    ::Display* display = xdisplay(m_display);

    // A reparenting window manager's real events are relative to its frame;
    // only its synthetic ones carry root coordinates.
    int x = configure.x;
    int y = configure.y;
    if (!configure.send_event) {
        ::Window child = 0;
        XTranslateCoordinates(display, m_window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    }
    m_position.store(Point(x, y));

    m_nativeSize = Size(configure.width, configure.height);
    handleResize(m_nativeSize, false);
}

void X11Window::handleWindowState()
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(xdisplay(m_display), m_window, m_netWmState, 0, 64, False, XA_ATOM, &type, &format, &count,
                           &remaining, &data) != Success)
        return;
    bool horizontal = false;
    bool vertical = false;
    if (data && format == 32) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count; ++i) {
            horizontal = horizontal || atoms[i] == m_netWmStateMaximizedHorz;
            vertical = vertical || atoms[i] == m_netWmStateMaximizedVert;
        }
    }
    if (data) XFree(data);
    m_maximized = horizontal && vertical;
}

void X11Window::show()
{
    postToMainThread([this] {
        if (!m_window) return;
        m_hidden = false;
        ::Display* display = xdisplay(m_display);
        // A maximised start is asked for before mapping, as the window state hints say.
        if (m_maximized) {
            const Atom states[] = {m_netWmStateMaximizedHorz, m_netWmStateMaximizedVert};
            XChangeProperty(display, m_window, m_netWmState, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(states), 2);
        }
        XMapRaised(display, m_window);
        XFlush(display);
    });
}

void X11Window::hide()
{
    postToMainThread([this] {
        if (!m_window) return;
        m_hidden = true;
        ::Display* display = xdisplay(m_display);
        XWithdrawWindow(display, m_window, DefaultScreen(display));
        XFlush(display);
    });
}

void X11Window::maximize()
{
    postToMainThread([this] {
        if (!m_window || m_hidden) {
            m_maximized = true;
            return;
        }
        ::Display* display = xdisplay(m_display);
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = m_window;
        event.xclient.message_type = m_netWmState;
        event.xclient.format = 32;
        event.xclient.data.l[0] = 1; // add
        event.xclient.data.l[1] = static_cast<long>(m_netWmStateMaximizedHorz);
        event.xclient.data.l[2] = static_cast<long>(m_netWmStateMaximizedVert);
        event.xclient.data.l[3] = 1; // from a normal application
        XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &event);
        XFlush(display);
    });
}

void X11Window::move(const Point& position)
{
    postToMainThread([this, position] {
        if (!m_window) return;
        XMoveWindow(xdisplay(m_display), m_window, position.x, position.y);
        XFlush(xdisplay(m_display));
    });
}

void X11Window::resize(const Size& size)
{
    postToMainThread([this, size] {
        const Size minimum = getMinimumSize();
        if (!m_window || size.width() < minimum.width() || size.height() < minimum.height()) return;
        XResizeWindow(xdisplay(m_display), m_window, static_cast<unsigned>(size.width()),
                      static_cast<unsigned>(size.height()));
        XFlush(xdisplay(m_display));
    });
}

void X11Window::setMinimumSize(const Size& minimumSize)
{
    postToMainThread([this, minimumSize] {
        m_minimumSize.store(minimumSize);
        updateSizeHints();
    });
}

void X11Window::setVerticalSync(bool enable)
{
    m_vsync = enable;
    postToMainThread([this, enable] {
        if (m_eglDisplay) eglSwapInterval(m_eglDisplay, enable ? 1 : 0);
    });
}

Size X11Window::getDisplaySize()
{
    return m_displaySize.load();
}

void X11Window::displayFatalError(std::string_view message)
{
    std::fprintf(stderr, "FATAL ERROR: %.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
}

// The operations below belong to the window-operation and cursor work (title,
// icon, clipboard, fullscreen, cursors); until it lands they leave the window
// as it is and answer as an empty clipboard and an unknown cursor.
void X11Window::showMouse() {}
void X11Window::hideMouse() {}
void X11Window::setMouseCursor(int) {}
void X11Window::restoreMouseCursor() {}
void X11Window::setTitle(std::string_view) {}
void X11Window::setFullscreen(bool) {}
void X11Window::setIcon(const std::string&) {}
void X11Window::setClipboardText(std::string_view) {}
std::string X11Window::getClipboardText()
{
    return {};
}
int X11Window::internalLoadMouseCursor(const ImagePtr&, const Point&)
{
    return -1;
}
