/*
 * Runs one X11 window with an OpenGL ES context made through EGL, and turns X events into the
 * input, focus and size calls of the platform window it builds on. prepare starts a thread that
 * opens the connection and then EGL; init takes the connection first, reads atoms and key maps,
 * and then waits for EGL. The window is made inside createContext, because the EGL config decides
 * its visual. From then on poll drains the event queue on the main thread, and the setters that
 * change the window post their work there. m_displayLost is shared with that starting thread and
 * with the loss handling: once it is set, poll reports the loss instead of reading events.
 * terminate undoes this in reverse, EGL before cursors, window and connection.
 */
#include "x11window.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <utility>

#include <poll.h>

#include <cstring>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>

#include "framework/core/clock.h"
#include "framework/core/logger.h"
#include "framework/core/stats.h"
#include "framework/graphics/image.h"
#include "framework/platform/crashhandler.h"
#include "framework/stdext/cast.h"
#include "framework/stdext/string.h"
#include "framework/stdext/thread.h"
#include "framework/stdext/time.h"

#include "displayloss.h"
#include "fatalerrorwindow.h"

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

// handleKey uses this to find the keys that change the modifier state, translateKey to hold them
// back: a modifier reaches pressKey as KeyUnknown and shows up as bits instead.
bool isModifierKey(Fw::Key key)
{
    return key == Fw::KeyCtrl || key == Fw::KeyShift || key == Fw::KeyAlt || key == Fw::KeyMeta;
}

// Ctrl stands for two bits, which must be set and cleared together; updateModifiers sets the same
// pair. A key that is no modifier gives 0.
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
    // Requests are sent without waiting, so an error can arrive during a much later Xlib call. The
    // request codes tell which request it belongs to.
    g_logger.error("X error: {} (request {}.{})", text, error->request_code, error->minor_code);
    return 0;
}

} // namespace

// Fills the key map from the table and adds letters and digits by offset: 'c' maps XK_a + 2 to
// KeyA + 2. This needs the letters and the digits to be consecutive in Fw::Key. The lower-case
// keysyms are used because they are a letter key's first level.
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
    // Returns at once when the caller has already run prepare, so init works with or without the
    // early start.
    prepare();
    m_display = m_connection.get();
    // The atoms and key maps are read while EGL still starts.
    openDisplay();

    // Waits for the thread to end. get also empties the future, so terminate will not shut EGL
    // down a second time through it.
    const EglStart start = m_eglStart.get();
    m_eglDisplay = start.display;
    if (!start.initialized) g_logger.fatal("Unable to initialize EGL context (error 0x{:X})", start.error);
    eglBindAPI(EGL_OPENGL_ES_API);

    // Version 3 is tried first. When the second try picks a config with the same visual,
    // createWindow keeps the window made by the first.
    if (!createContext(3) && !createContext(2)) {
        // Read before eglTerminate, because every EGL call replaces the stored error.
        const EGLint error = eglGetError();
        eglTerminate(m_eglDisplay);
        m_eglDisplay = nullptr;
        g_logger.fatal("Unable to initialize EGL context (error 0x{:X})", error);
    }
    // clearSurface issues GL calls, so the context has to be current first.
    makeContextCurrent();
    clearSurface();
}

void X11Window::prepare()
{
    // The future is valid from the start of the thread until init or terminate collects it. After
    // that a new prepare starts afresh, with the loss flags reset.
    if (m_eglStart.valid()) return;
    // Cursors load on the calling thread, beside the main thread's poll; EGL starts on its own.
    XInitThreads();
    // The connection and the driver's libraries take most of the start: they come up while the
    // main thread goes on.
    auto connected = std::make_shared<std::promise<void*>>();
    // The thread holds its own share of the promise, which therefore outlives this method. The
    // flags below are reset before the thread starts, so they cannot wipe out a loss it has
    // noticed.
    m_connection = connected->get_future();
    m_displayLost = false;
    m_displayLossReported = false;
    // The async policy matters: a deferred task would run at m_eglStart.get(), but init waits on
    // m_connection before that and would wait for ever. The thread keeps a pointer to
    // m_displayLost, so this object has to outlive it.
    m_eglStart = std::async(std::launch::async, [connected, lost = &m_displayLost] {
        CrashHandler::prepareThread();
        EglStart start;
        ::Display* display = XOpenDisplay(nullptr);
        if (display) {
            // The handler is one for the whole process, so it also covers the extra connection
            // that getClipboardText opens.
            XSetErrorHandler(logXError);
            x11::surviveLoss(display, *lost);
        }
        // Handed over before EGL starts, so openDisplay can work meanwhile, and after surviveLoss,
        // so a loss is already handled when another thread begins to use the connection. A null is
        // passed on too, for openDisplay to report.
        connected->set_value(display);
        if (!display) return start;
        start.display = eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, display, nullptr);
        start.initialized = start.display != EGL_NO_DISPLAY && eglInitialize(start.display, nullptr, nullptr);
        // EGL keeps its error per thread, so it must be read here; init's thread would not see it.
        if (!start.initialized) start.error = eglGetError();
        return start;
    });
}

// Reads what the event handling needs from the new connection: atoms, repeat mode, modifier masks,
// screen size and density. It makes no window and needs no EGL, so it can run while EGL is still
// starting.
void X11Window::openDisplay()
{
    if (!m_display) g_logger.fatal("Unable to open X display");
    ::Display* display = xdisplay(m_display);

    // False asks the server to create an atom that does not exist yet, so the ids compared later
    // are not 0 even where no window manager has used the names.
    m_wmProtocols = XInternAtom(display, "WM_PROTOCOLS", False);
    m_wmDeleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    m_netWmState = XInternAtom(display, "_NET_WM_STATE", False);
    m_netWmStateMaximizedHorz = XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
    m_netWmStateMaximizedVert = XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False);
    m_netWmStateFullscreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
    m_atomUtf8String = XInternAtom(display, "UTF8_STRING", False);
    m_atomClipboard = XInternAtom(display, "CLIPBOARD", False);
    m_atomTargets = XInternAtom(display, "TARGETS", False);
    m_atomNetWmName = XInternAtom(display, "_NET_WM_NAME", False);
    m_atomNetWmIcon = XInternAtom(display, "_NET_WM_ICON", False);

    // Held keys repeat by our own timer; X's fake release/press pairs must
    // not reach the key state. Without the extension isAutoRepeatRelease
    // filters the pairs instead.
    Bool supported = False;
    m_detectableAutoRepeat = XkbSetDetectableAutoRepeat(display, True, &supported) && supported;

    findModifierMasks();
    const int screen = DefaultScreen(display);
    // getDisplaySize answers from this stored copy and makes no X call of its own.
    m_displaySize.store(Size(DisplayWidth(display, screen), DisplayHeight(display, screen)));
    readDisplayDensity();
}

void X11Window::findModifierMasks()
{
    ::Display* display = xdisplay(m_display);
    // This runs again after each keyboard change, so masks of the old layout must be cleared
    // before new bits are added.
    m_numLockMask = m_altMask = m_metaMask = 0;
    if (XModifierKeymap* map = XGetModifierMapping(display)) {
        // The rows are Shift, Lock, Control and Mod1 to Mod5, and a row's number is its bit in an
        // event's state: Mod1 is row 3, and 1 << 3 is Mod1Mask.
        for (int modifier = 0; modifier < 8; ++modifier) {
            for (int i = 0; i < map->max_keypermod; ++i) {
                // The table is flat, with max_keypermod keycodes per row. With 4 per row, Mod2
                // (row 4) takes entries 16 to 19.
                const KeyCode keycode = map->modifiermap[modifier * map->max_keypermod + i];
                // Rows with fewer keys are filled up with 0, which is no keycode.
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

// Makes config, window, surface and context for one version. On false the EGL members are left as
// they were, so init can call it again with another version. A window may remain from the failed
// try; createWindow then reuses or replaces it.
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
    // The call can succeed with no match at all, so the count is checked as well. With room for
    // one config, EGL gives the first of its sorted list.
    if (!eglChooseConfig(m_eglDisplay, configAttributes, &config, 1, &count) || count < 1) return false;

    // The window must have the visual this config names, or EGL refuses to make a surface for it.
    // That is why the window is not made earlier.
    EGLint visualId = 0;
    if (!eglGetConfigAttrib(m_eglDisplay, config, EGL_NATIVE_VISUAL_ID, &visualId) || !createWindow(visualId))
        return false;

    EGLSurface surface =
        eglCreateWindowSurface(m_eglDisplay, config, static_cast<EGLNativeWindowType>(m_window), nullptr);
    if (surface == EGL_NO_SURFACE) return false;

    const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, version, EGL_NONE};
    EGLContext context = eglCreateContext(m_eglDisplay, config, EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT) {
        // A window can carry one surface at a time, so leaving this one would make the next try
        // fail if it reuses the window.
        eglDestroySurface(m_eglDisplay, surface);
        return false;
    }

    m_eglConfig = config;
    m_eglSurface = surface;
    // fitSurfaceToWindow compares this with m_nativeSize to see whether the surface is out of
    // date.
    m_surfaceSize = m_nativeSize;
    m_eglContext = context;
    m_glesVersion = version;
    g_logger.info("EGL initialized: {} (OpenGL ES {}.0)", eglQueryString(m_eglDisplay, EGL_VENDOR), version);
    return true;
}

// Makes the window, hidden and centred, with the given visual. False means the server has no such
// visual, and createContext then gives up this version.
bool X11Window::createWindow(unsigned long visualId)
{
    // A window's visual is fixed when it is made: the same one allows reuse, another one needs a
    // new window.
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
    // Centres the window: 800 wide on a 1920 wide screen gives x = 560. A window larger than the
    // screen would start at a negative position, so it is held at 0.
    const int x = std::max(0, static_cast<int>((DisplayWidth(display, screen) - size.width()) * 0.5));
    const int y = std::max(0, static_cast<int>((DisplayHeight(display, screen) - size.height()) * 0.5));
    m_position.store(Point(x, y));
    saveUnmaximizedGeometry();

    // A colormap belongs to one visual. The root's would not fit a window whose visual differs
    // from the root's.
    m_colormap = XCreateColormap(display, root, visual->visual, AllocNone);
    XSetWindowAttributes attributes{};
    attributes.colormap = m_colormap;
    attributes.background_pixel = BlackPixel(display, screen);
    // Set explicitly, because the default copies the parent's border, which is a protocol error
    // when the depths differ.
    attributes.border_pixel = 0;
    // StructureNotifyMask brings the map, unmap and configure events, PropertyChangeMask the
    // changes of the window state. Selection requests and client messages arrive without any mask.
    attributes.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            FocusChangeMask | StructureNotifyMask | PropertyChangeMask;
    m_window = XCreateWindow(display, root, x, y, size.width(), size.height(), 0, visual->depth, InputOutput,
                             visual->visual, CWColormap | CWBackPixel | CWBorderPixel | CWEventMask, &attributes);
    XFree(visual);
    if (!m_window) {
        g_logger.fatal("Unable to create window");
    }
    m_windowVisualId = visualId;
    // Stands in until the first ConfigureNotify tells the real size; createContext copies it as
    // the surface's size.
    m_nativeSize = size;

    Atom protocols[] = {m_wmDeleteWindow};
    // Without this entry a window manager closes the window by cutting the connection, instead of
    // sending the message that handleEvent turns into close().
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
    // A lost display's ids went with its server.
    ::Display* display = m_displayLost ? nullptr : xdisplay(m_display);
    if (m_window && display) XDestroyWindow(display, m_window);
    if (m_colormap && display) XFreeColormap(display, m_colormap);
    // createWindow tests m_window before it compares visuals, so the 0 is enough to make it build
    // a new window, though m_windowVisualId keeps its old value.
    m_window = 0;
    m_colormap = 0;
}

void X11Window::updateSizeHints()
{
    if (!hasWindow()) return;
    XSizeHints* hints = XAllocSizeHints();
    if (!hints) return;
    const Size minimum = getMinimumSize();
    // The P flags mark the values as the program's choice, not the user's, so a window manager may
    // still place the window elsewhere.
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
    // Binds the context to the calling thread. A context can be current in one thread at a time,
    // so this fails while another one holds it.
    if (!eglMakeCurrent(m_eglDisplay, m_eglSurface, m_eglSurface, m_eglContext))
        g_logger.fatal("Unable to make current EGL context");
}

// The software driver can keep drawing at the size a window surface was made with when the
// window grows before its first frame (the frames then fill only the old corner of the window),
// so a new window size gets a new surface.
void X11Window::fitSurfaceToWindow()
{
    // The surface can be replaced just by the thread that has the context current. A call from
    // elsewhere changes nothing, and since the two sizes still differ, a later call will try
    // again.
    if (!m_eglSurface || m_displayLost || m_nativeSize == m_surfaceSize || eglGetCurrentContext() != m_eglContext)
        return;
    // A window holds one surface at a time: the old one goes first.
    eglMakeCurrent(m_eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroySurface(m_eglDisplay, m_eglSurface);
    m_eglSurface =
        eglCreateWindowSurface(m_eglDisplay, m_eglConfig, static_cast<EGLNativeWindowType>(m_window), nullptr);
    if (m_eglSurface == EGL_NO_SURFACE)
        g_logger.fatal("Unable to create the window surface (error 0x{:X})", eglGetError());
    m_surfaceSize = m_nativeSize;
    makeContextCurrent();
    // The swap interval belongs to the surface that is bound when it is set, so the new surface
    // needs the chosen value again.
    eglSwapInterval(m_eglDisplay, m_vsync ? 1 : 0);
    clearSurface();
}

// A new surface starts black, as the window's background is, not with whatever its buffer
// holds. The clear also makes the driver's raster threads the first to touch the buffer's
// pages: a first present that read them untouched would map them read-only, and the next
// frame's writes would copy every page, each copy interrupting the process's other processors
// to flush their address-translation caches. The context's state is put back for the painter.
void X11Window::clearSurface()
{
    GLint framebuffer = 0;
    GLboolean mask[4] = {};
    GLfloat colour[4] = {};
    // glClear is limited by the bound framebuffer, the scissor test and the colour mask. Each is
    // read first, then overridden so that the whole window is cleared, and restored afterwards.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, colour);
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    // Framebuffer 0 is the window's surface; anything else bound here would be cleared in its
    // place.
    if (framebuffer != 0) glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (scissor) glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(colour[0], colour[1], colour[2], colour[3]);
    glColorMask(mask[0], mask[1], mask[2], mask[3]);
    if (scissor) glEnable(GL_SCISSOR_TEST);
    if (framebuffer != 0) glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(framebuffer));
}

// Works after a full init, after a prepare alone and when called twice, because each part is
// tested before it is released and emptied afterwards.
void X11Window::terminate()
{
    // A prepare that init never finished: its connection closes below.
    if (m_connection.valid()) m_display = m_connection.get();
    // Still valid when init did not collect the result. get waits for the thread, so eglInitialize
    // is over before its connection is closed below.
    if (m_eglStart.valid()) {
        const EglStart start = m_eglStart.get();
        if (start.initialized) eglTerminate(start.display);
    }
    if (m_eglDisplay) {
        // Unbound first, because EGL puts off destroying a context or surface that is still
        // current.
        eglMakeCurrent(m_eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (m_eglContext) eglDestroyContext(m_eglDisplay, m_eglContext);
        if (m_eglSurface) eglDestroySurface(m_eglDisplay, m_eglSurface);
        eglTerminate(m_eglDisplay);
        m_eglDisplay = m_eglContext = m_eglSurface = m_eglConfig = nullptr;
    }
    if (m_display) {
        // Before destroyWindow, since freeCursors takes the cursor off the window and needs its
        // id.
        freeCursors();
        destroyWindow();
        x11::closeDisplay(xdisplay(m_display), m_displayLost);
        m_display = nullptr;
    }
    m_glesVersion = 0;
    m_visible = false;
    m_hidden = true;
    m_ownsClipboard = false;
}

// One round of the main thread's window work: key repeats, then the queued events, then what
// depends on their outcome. It does not wait; waitForEvents does that.
void X11Window::poll()
{
    // The messages, the key table's repeat times and the input record belong to
    // the main thread: a poll asked for elsewhere (a script's) runs there.
    if (stdext::getThreadId() != g_mainThreadId.load()) {
        postToMainThread([this] { poll(); });
        return;
    }
    AutoStat stat(Stats::Render, "PollWindow");
    processKeyRepeat();

    ::Display* display = xdisplay(m_display);
    // The flag is tested in every round, because handling an event makes X calls of its own and
    // may be what discovers the loss.
    while (display && !m_displayLost && XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
        handleEvent(event);
    }
    if (m_displayLost) {
        reportDisplayLoss();
        return;
    }

    // Done after the queue is empty: a maximise sends its new size and its state change as
    // separate events, and both should be taken in before the geometry is saved.
    saveUnmaximizedGeometry();
    advanceCursorAnimation();
}

void X11Window::reportDisplayLoss()
{
    // poll comes here on every call after a loss. The flag lets the callback run once; prepare
    // clears it for a new connection.
    if (m_displayLossReported) return;
    m_displayLossReported = true;
    // Nothing is drawn or swapped any more: both loops take the hidden window's road.
    m_visible = false;
    m_focused = false;
    m_ownsClipboard = false;
    // No release events can arrive any more, so a key held at that moment would otherwise stay
    // down and go on repeating.
    releaseAllKeys();
    if (m_onDisplayLost) m_onDisplayLost();
}

void X11Window::waitForEvents(int timeoutMillis)
{
    ::Display* display = xdisplay(m_display);
    if (!display || m_displayLost) {
        // There is no socket left to watch, so the base class's way of waiting is used.
        PlatformWindow::waitForEvents(timeoutMillis);
        return;
    }
    // XPending sends what is queued and reads what has arrived; only then can the socket tell.
    if (XPending(display)) return;
    // Ends early as soon as the server sends something. The data is left in the socket for poll to
    // read.
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    ::poll(&connection, 1, timeoutMillis);
}

void X11Window::swapBuffers()
{
    if (!m_displayLost) eglSwapBuffers(m_eglDisplay, m_eglSurface);
}

// Handles one event. A case that breaks goes on to notifyKeyListeners at the end; one that returns
// skips it, as clipboard traffic and unrelated property changes do.
void X11Window::handleEvent(XEvent& event)
{
    // A layout change is addressed to every client, not to a window: without the refresh,
    // key symbols and the modifier masks stay those of the old layout.
    if (event.type == MappingNotify) {
        XRefreshKeyboardMapping(&event.xmapping);
        if (event.xmapping.request == MappingModifier || event.xmapping.request == MappingKeyboard) findModifierMasks();
        return;
    }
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
        // Each button and motion event carries the current modifiers. That corrects the state
        // after a modifier was pressed or released while another window had the keys.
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
        // Done on losing and on gaining focus: a key let go while another window has the focus
        // sends its release there, and would stay held here.
        releaseAllKeys();
        break;
    case ConfigureNotify:
        handleConfigure(event);
        break;
    case MapNotify:
        m_visible = true;
        // Must come before fitSurfaceToWindow, which does nothing unless the context is current in
        // this thread.
        if (m_eglContext && eglGetCurrentContext() != m_eglContext) makeContextCurrent();
        fitSurfaceToWindow();
        handleResize(m_nativeSize, true);
        break;
    case UnmapNotify:
        m_visible = false;
        break;
    case PropertyNotify:
        // Setting the title, the icon or the size hints changes properties too and comes back
        // here; those events are of no interest.
        if (event.xproperty.atom != m_netWmState) return;
        handleWindowState();
        break;
    case SelectionRequest:
        serveSelection(event);
        return;
    case SelectionClear:
        // Another client has taken the clipboard. From now on serveSelection refuses requests for
        // it.
        if (event.xselectionclear.selection == m_atomClipboard) m_ownsClipboard = false;
        return;
    case ClientMessage:
        // WM_PROTOCOLS messages serve several purposes, and the first data word says which. Just
        // the request to close is handled.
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

// Builds the whole set anew from an event's state, so a bit missing there is cleared. A state of
// 5, ShiftMask 1 plus ControlMask 4, gives Shift and both Ctrl bits. Alt and Meta go by the masks
// findModifierMasks found, since their places depend on the layout.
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
    // XPeekEvent blocks on an empty queue, so it may be called just when an event is there.
    if (XEventsQueued(display, QueuedAfterReading) == 0) return false;
    XEvent next;
    XPeekEvent(display, &next);
    // The server's fake pair has one keycode and one time for both events, while a real second
    // press comes later. The press is merely looked at: it stays queued and reaches handleKey
    // next.
    return next.type == KeyPress && next.xkey.window == event.xkey.window && next.xkey.keycode == event.xkey.keycode &&
           next.xkey.time == event.xkey.time;
}

// One key event passes through three steps: it updates the modifiers, presses or releases a key,
// and on a press may also type a character. The last two are independent, so a key can type
// without counting as a key.
void X11Window::handleKey(XEvent& event, bool pressed)
{
    if (!pressed && isAutoRepeatRelease(event)) return;

    const KeySym keysym = XLookupKeysym(&event.xkey, 0);
    // The event's state is the one before this key changed: a modifier key's
    // own event adds or removes its bits here.
    updateModifiers(event.xkey.state);
    if (const Fw::Key key = mapNativeKey(static_cast<uint32_t>(keysym)); isModifierKey(key)) {
        const int32_t bits = modifierBits(key);
        // Letting go of Shift arrives with ShiftMask still set: updateModifiers has just turned
        // the bit on, and this turns it off again.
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
    // Unlike the lookup above, this one applies Shift, Caps Lock and Num Lock. Keypad 5 with Num
    // Lock on gives '5' here, although translateKey made it KeyUnknown.
    const int length = XLookupString(&event.xkey, text, sizeof(text), &typed, nullptr);
    const auto character = static_cast<uint8_t>(text[0]);
    // Ctrl+C looks up as byte 3 and falls below the lower limit, while an accented letter such as
    // 233 passes. A length of 0 means the key has no text.
    if (length == 1 && character >= 32 && character != 127 && !(event.xkey.state & m_altMask)) typeText(character);
}

// Gives the key code for a first-level keysym, or KeyUnknown where the key should act by its text
// alone or as a modifier. handleKey calls it for press and release with each event's own state.
Fw::Key X11Window::translateKey(unsigned long keysym, unsigned int state) const
{
    // Keypad digits as first level give no key event, only their text.
    if ((keysym >= XK_KP_0 && keysym <= XK_KP_9) || keysym == XK_KP_Separator) return Fw::KeyUnknown;

    const bool numLock = (state & m_numLockMask) != 0;
    for (const auto& [keypadKeysym, key] : keypadTable) {
        if (keysym == keypadKeysym) return numLock ? Fw::KeyUnknown : key;
    }
    // Not in the keypad table because it has no digit: with Num Lock off it acts as the ordinary
    // Delete key.
    if (keysym == XK_KP_Delete) return numLock ? Fw::KeyUnknown : Fw::KeyDelete;

    // Keysyms are unsigned long, while the map's keys have 32 bits. A larger value would be cut
    // down and could match an unrelated key.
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
        // X reports a wheel step as a press followed by a release. Counting both would turn the
        // wheel twice.
        if (pressed) turnMouseWheel(Fw::MouseWheelUp);
        break;
    case Button5:
        if (pressed) turnMouseWheel(Fw::MouseWheelDown);
        break;
    // Xlib has names for the first five buttons alone, hence plain numbers for the two side
    // buttons.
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
        // Translates the window's own corner (0, 0) to root coordinates and overwrites x and y,
        // which held the place inside the frame.
        XTranslateCoordinates(display, m_window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    }
    m_position.store(Point(x, y));

    // Stored before the next call, which compares it with the surface's size. handleResize comes
    // last, so that it finds a surface that already fits.
    m_nativeSize = Size(configure.width, configure.height);
    fitSurfaceToWindow();
    handleResize(m_nativeSize, false);
}

void X11Window::handleWindowState()
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    // Length counts 32-bit units, so up to 64 states are read. Xlib delivers such data as an array
    // of longs, which is what Atom is, hence the cast below.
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
    // A window stretched in one direction is not maximised. A missing or empty property leaves
    // both false and clears the flag.
    m_maximized = horizontal && vertical;
}

void X11Window::show()
{
    postToMainThread([this] {
        if (!hasWindow()) return;
        m_hidden = false;
        ::Display* display = xdisplay(m_display);
        // A maximised or fullscreen start is asked for before mapping, as the window state hints say.
        if (m_maximized || m_fullscreen) writeWindowStateHint();
        // m_visible is not set here: it becomes true with MapNotify, once the server has really
        // mapped the window.
        XMapRaised(display, m_window);
        XFlush(display);
    });
}

void X11Window::hide()
{
    postToMainThread([this] {
        if (!hasWindow()) return;
        m_hidden = true;
        ::Display* display = xdisplay(m_display);
        // Withdrawing also tells the window manager to let go of the window, which a plain unmap
        // does not. The manager may then drop the state property, so show writes it again.
        XWithdrawWindow(display, m_window, DefaultScreen(display));
        XFlush(display);
    });
}

void X11Window::maximize()
{
    postToMainThread([this] {
        // A window that is not shown yet just remembers the wish, and show passes it on.
        if (!hasWindow() || m_hidden) {
            m_maximized = true;
            return;
        }
        // For a shown window this is a request: m_maximized follows when the property changes and
        // handleWindowState reads it.
        sendWindowState(true, m_netWmStateMaximizedHorz, m_netWmStateMaximizedVert);
        XFlush(xdisplay(m_display));
    });
}

void X11Window::move(const Point& position)
{
    postToMainThread([this, position] {
        if (!hasWindow()) return;
        // m_position is left alone; the ConfigureNotify that answers the move brings the real
        // place.
        XMoveWindow(xdisplay(m_display), m_window, position.x, position.y);
        XFlush(xdisplay(m_display));
    });
}

void X11Window::resize(const Size& size)
{
    postToMainThread([this, size] {
        const Size minimum = getMinimumSize();
        // A size below the minimum in either direction is ignored as a whole, not raised: with a
        // minimum of 800x600, a request for 1000x500 does nothing.
        if (!hasWindow() || size.width() < minimum.width() || size.height() < minimum.height()) return;
        XResizeWindow(xdisplay(m_display), m_window, static_cast<unsigned>(size.width()),
                      static_cast<unsigned>(size.height()));
        XFlush(xdisplay(m_display));
    });
}

void X11Window::setMinimumSize(const Size& minimumSize)
{
    postToMainThread([this, minimumSize] {
        // Kept even when there is no window; createWindow calls updateSizeHints for the one it
        // makes.
        m_minimumSize.store(minimumSize);
        updateSizeHints();
    });
}

void X11Window::setVerticalSync(bool enable)
{
    // Stored at once, so a surface rebuilt by fitSurfaceToWindow gets the newest setting. The EGL
    // call itself is posted, because it acts on the context current in the thread that makes it.
    m_vsync = enable;
    postToMainThread([this, enable] {
        if (m_eglDisplay && !m_displayLost) eglSwapInterval(m_eglDisplay, enable ? 1 : 0);
    });
}

Size X11Window::getDisplaySize()
{
    return m_displaySize.load();
}

void X11Window::displayFatalError(std::string_view message)
{
    // The precision bounds the output, because a string_view need not end in a zero byte.
    std::fprintf(stderr, "FATAL ERROR: %.*s\n", static_cast<int>(message.size()), message.data());
    // Flushed before the window appears, because show waits for the user and the text should be
    // readable in the terminal meanwhile.
    std::fflush(stderr);
    // A player started from a desktop launcher sees no terminal.
    FatalErrorWindow::show("FATAL ERROR", message);
}

void X11Window::setTitle(std::string_view title)
{
    // The task owns a copy of the text, since the caller's may be gone by the time it runs.
    postToMainThread([this, title = std::string(title)] {
        if (!hasWindow()) return;
        ::Display* display = xdisplay(m_display);
        // Window texts are Latin-1 on our side: WM_NAME's STRING is Latin-1 as
        // it is, _NET_WM_NAME wants UTF-8.
        const std::string utf8 = stdext::latin1_to_utf8(title);
        XChangeProperty(display, m_window, m_atomNetWmName, m_atomUtf8String, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
        XChangeProperty(display, m_window, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
        XFlush(display);
    });
}

void X11Window::setIcon(const std::string& file)
{
    postToMainThread([this, file] {
        const ImagePtr image = Image::load(file);
        if (!image) {
            g_logger.traceError("unable to load icon file {}", file);
            return;
        }
        // The loop below steps four bytes per pixel, so an image with fewer channels would be read
        // past its end.
        if (image->getBpp() != 4) {
            g_logger.error("The app icon must have 4 channels");
            return;
        }
        if (!hasWindow()) return;
        // Width, height, then one ARGB value per pixel; format 32 data is a long array.
        const std::size_t pixels = static_cast<std::size_t>(image->getWidth()) * image->getHeight();
        std::vector<unsigned long> data;
        data.reserve(pixels + 2);
        data.push_back(static_cast<unsigned long>(image->getWidth()));
        data.push_back(static_cast<unsigned long>(image->getHeight()));
        const uint8_t* rgba = image->getPixelData();
        // Reorders RGBA bytes into one value per pixel: opaque red, bytes 255, 0, 0, 255, becomes
        // 0xFFFF0000.
        for (std::size_t i = 0; i < pixels; ++i, rgba += 4)
            data.push_back((static_cast<unsigned long>(rgba[3]) << 24) | (static_cast<unsigned long>(rgba[0]) << 16) |
                           (static_cast<unsigned long>(rgba[1]) << 8) | rgba[2]);
        ::Display* display = xdisplay(m_display);
        XChangeProperty(display, m_window, m_atomNetWmIcon, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
        XFlush(display);
    });
}

// X does not store clipboard text: the window just claims ownership. The text stays in
// m_clipboardText, and serveSelection hands it out whenever another program asks.
void X11Window::setClipboardText(std::string_view text)
{
    postToMainThread([this, text = std::string(text)] {
        if (!hasWindow()) return;
        {
            // getClipboardText may read the text from any thread at the same time.
            std::lock_guard lock(m_clipboardMutex);
            m_clipboardText = text;
        }
        ::Display* display = xdisplay(m_display);
        XSetSelectionOwner(display, m_atomClipboard, m_window, CurrentTime);
        // The claim itself returns no result, so the server is asked who owns the clipboard now.
        m_ownsClipboard = XGetSelectionOwner(display, m_atomClipboard) == m_window;
        XFlush(display);
    });
}

// Answers another program that wants to paste. The text is put in a property on the asker's
// window, and then an event tells it where to look. A refusal is the same event with property 0;
// it is sent as well, or the asker would wait until it gives up.
void X11Window::serveSelection(const XEvent& event)
{
    const XSelectionRequestEvent& request = event.xselectionrequest;
    ::Display* display = xdisplay(m_display);
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    // Obsolete clients give no property: the target names it then.
    const Atom property = request.property ? request.property : request.target;
    reply.xselection.property = property;

    std::string text;
    {
        std::lock_guard lock(m_clipboardMutex);
        // Copied so that the lock is not held during the conversion and the X calls below.
        text = m_clipboardText;
    }
    if (request.selection != m_atomClipboard || !m_ownsClipboard) {
        reply.xselection.property = 0;
    } else if (request.target == m_atomTargets) {
        // An asker often wants the list of formats first. It must match the targets handled in the
        // next branch.
        const Atom targets[] = {m_atomTargets, m_atomUtf8String, XA_STRING};
        XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(targets), 3);
    } else if (request.target == m_atomUtf8String || request.target == XA_STRING) {
        // The text is kept as Latin-1, which is what STRING means, so just the UTF-8 target needs
        // converting.
        const std::string data = request.target == XA_STRING ? text : stdext::latin1_to_utf8(text);
        XChangeProperty(display, request.requestor, property, request.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    } else {
        reply.xselection.property = 0;
    }
    // Sent after the property is written, because the asker reads it as soon as this arrives.
    XSendEvent(display, request.requestor, False, NoEventMask, &reply);
    XFlush(display);
}

std::string X11Window::getClipboardText()
{
    // A connection of its own: the answer must not land in the main thread's
    // poll, and any thread may ask.
    ::Display* display = XOpenDisplay(nullptr);
    if (!display) return {};
    std::atomic<bool> lost{false};
    x11::surviveLoss(display, lost);
    std::string result;
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom property = XInternAtom(display, "LUMORA_CLIPBOARD", False);
    const ::Window owner = XGetSelectionOwner(display, clipboard);
    // Window ids hold for the whole server, so the comparison works across connections. Our own
    // text is taken directly: asked through X, it would need poll to answer, and a caller on the
    // main thread would be waiting for itself.
    if (owner != 0 && owner == m_window) {
        std::lock_guard lock(m_clipboardMutex);
        result = m_clipboardText;
    } else if (owner != 0) {
        // Not mapped, so it stays invisible; it is there to receive the answer's property and
        // event.
        const ::Window requestor = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        XConvertSelection(display, clipboard, utf8, property, requestor, CurrentTime);
        XFlush(display);

        const int64_t end = stdext::millis() + ClipboardTimeoutMs;
        XEvent event{};
        bool answered = false;
        while (!answered && !lost && stdext::millis() < end) {
            // Takes a matching event without blocking. The wait below lasts at most 10 ms, so a
            // loss or the end of the time limit is noticed even when the owner stays silent.
            if (XCheckTypedWindowEvent(display, requestor, SelectionNotify, &event)) {
                answered = true;
                break;
            }
            pollfd fd{ConnectionNumber(display), POLLIN, 0};
            ::poll(&fd, 1, 10);
        }
        // Property 0 is the owner's refusal, and the result stays empty.
        if (answered && !lost && event.xselection.property != 0) {
            Atom type = 0;
            int format = 0;
            unsigned long count = 0;
            unsigned long remaining = 0;
            unsigned char* data = nullptr;
            // The length counts units of four bytes, so at most 4 MiB are read. An answer that is
            // not in 8-bit format gives an empty result.
            if (XGetWindowProperty(display, requestor, property, 0, 1 << 20, True, AnyPropertyType, &type, &format,
                                   &count, &remaining, &data) == Success &&
                data && format == 8) {
                const std::string_view bytes(reinterpret_cast<const char*>(data), count);
                // Our texts are Latin-1; what Latin-1 cannot hold is dropped.
                result = type == XA_STRING ? std::string(bytes) : stdext::utf8_to_latin1(bytes);
            }
            if (data) XFree(data);
        }
        if (!lost) XDestroyWindow(display, requestor);
    }
    x11::closeDisplay(display, lost);
    return result;
}

bool X11Window::hasWindowManager() const
{
    ::Display* display = xdisplay(m_display);
    // A window manager owns the selection named after its screen, "WM_S0" for screen 0. The owner
    // is looked up on each call, so a manager that starts or ends later is noticed.
    const std::string name = "WM_S" + std::to_string(DefaultScreen(display));
    return XGetSelectionOwner(display, XInternAtom(display, name.c_str(), False)) != 0;
}

// Asks the window manager to change one or two states of a mapped window. The message goes to the
// root window with the masks a manager listens on, and it can be ignored.
void X11Window::sendWindowState(bool add, unsigned long first, unsigned long second)
{
    ::Display* display = xdisplay(m_display);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = m_window;
    event.xclient.message_type = m_netWmState;
    event.xclient.format = 32;
    event.xclient.data.l[0] = add ? 1 : 0;
    event.xclient.data.l[1] = static_cast<long>(first);
    // 0 means there is no second state, as with fullscreen; a maximise uses both, one for each
    // direction.
    event.xclient.data.l[2] = static_cast<long>(second);
    event.xclient.data.l[3] = 1; // from a normal application
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

void X11Window::writeWindowStateHint()
{
    // An unmapped window states its wishes in the property itself.
    std::vector<Atom> states;
    if (m_maximized) {
        states.push_back(m_netWmStateMaximizedHorz);
        states.push_back(m_netWmStateMaximizedVert);
    }
    if (m_fullscreen) states.push_back(m_netWmStateFullscreen);
    // With no state wanted this writes an empty list, which clears wishes left from earlier.
    XChangeProperty(xdisplay(m_display), m_window, m_netWmState, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(states.data()), static_cast<int>(states.size()));
}

void X11Window::setFullscreen(bool fullscreen)
{
    // The flag is the caller's at once; a repeated value posts nothing.
    if (m_fullscreen.exchange(fullscreen) == fullscreen) return;
    postToMainThread([this, fullscreen] { applyFullscreen(fullscreen); });
}

void X11Window::applyFullscreen(bool fullscreen)
{
    if (!hasWindow()) return;
    ::Display* display = xdisplay(m_display);
    if (fullscreen) {
        // Taken before anything moves and on entering alone, so leaving fullscreen finds the old
        // place. The pair is used just when no window manager does the restoring.
        m_restorePosition = getPosition();
        m_restoreSize = m_nativeSize;
    }
    if (m_hidden) {
        // show has not mapped the window yet, and the hint is read when it does.
        writeWindowStateHint();
    } else if (hasWindowManager()) {
        sendWindowState(fullscreen, m_netWmStateFullscreen, 0);
    }
    if (!hasWindowManager()) {
        // Nobody else places the window: cover the display, or go back.
        if (fullscreen) {
            const Size screenSize = getDisplaySize();
            XMoveResizeWindow(display, m_window, 0, 0, static_cast<unsigned>(screenSize.width()),
                              static_cast<unsigned>(screenSize.height()));
        } else {
            XMoveResizeWindow(display, m_window, m_restorePosition.x, m_restorePosition.y,
                              static_cast<unsigned>(m_restoreSize.width()),
                              static_cast<unsigned>(m_restoreSize.height()));
        }
    }
    XFlush(display);
}

void X11Window::readDisplayDensity()
{
    // Xft.dpi of the desktop's resources; 96 is the unscaled density.
    m_displayDensity = 1.0f;
    // The string belongs to the connection and must not be freed. It is null when the desktop has
    // set no resources, and the density then stays 1.
    const char* resources = XResourceManagerString(xdisplay(m_display));
    if (!resources) return;
    XrmInitialize();
    XrmDatabase database = XrmGetStringDatabase(resources);
    if (!database) return;
    char* type = nullptr;
    XrmValue value{};
    if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
        double dpi = 0;
        // 144 gives a density of 1.5. Text that is no number, or one not above 0, leaves 1. The
        // value points into the database, so it has to be used before that is destroyed.
        if (stdext::cast(std::string(value.addr, std::strlen(value.addr)), dpi) && dpi > 0)
            m_displayDensity = static_cast<float>(dpi / 96.0);
    }
    XrmDestroyDatabase(database);
}

namespace {

// The names scripts use, the X cursor font shape each one shows.
const std::pair<std::string_view, unsigned int> systemCursorTable[] = {
    {"arrow", XC_left_ptr},
    {"default", XC_left_ptr},
    {"horizontal", XC_sb_h_double_arrow},
    {"sizewe", XC_sb_h_double_arrow},
    {"vertical", XC_sb_v_double_arrow},
    {"sizens", XC_sb_v_double_arrow},
    {"diagonal1", XC_bottom_right_corner},
    {"sizenwse", XC_bottom_right_corner},
    {"diagonal2", XC_bottom_left_corner},
    {"sizenesw", XC_bottom_left_corner},
    {"move", XC_fleur},
    {"sizeall", XC_fleur},
    {"text", XC_xterm},
    {"ibeam", XC_xterm},
    {"textselect", XC_xterm},
    {"hand", XC_hand2},
    {"pointer", XC_hand2},
    {"link", XC_hand2},
    {"linkselect", XC_hand2},
    {"cross", XC_crosshair},
    {"precision", XC_crosshair},
    {"precisionselect", XC_crosshair},
    {"wait", XC_watch},
    {"hourglass", XC_watch},
    {"no", XC_X_cursor},
    {"forbidden", XC_X_cursor},
    {"unavailable", XC_X_cursor},
    {"help", XC_question_arrow},
    {"appstarting", XC_watch},
    {"uparrow", XC_sb_up_arrow},
};

} // namespace

// Puts the chosen state on the window: a hidden mouse wins over a chosen cursor, and with neither
// the window shows its parent's. Callers change the members first and then call this.
void X11Window::applyCursor()
{
    if (!hasWindow()) return;
    ::Display* display = xdisplay(m_display);
    if (m_mouseHidden) {
        if (!m_blankCursor) {
            // An empty 1x1 bitmap cursor: X has no hidden pointer of its own.
            char empty = 0;
            // Serves as shape and mask at once; with its one mask bit clear, nothing is drawn. The
            // cursor is made at first use and kept until freeCursors.
            const Pixmap pixmap = XCreateBitmapFromData(display, m_window, &empty, 1, 1);
            XColor black{};
            m_blankCursor = XCreatePixmapCursor(display, pixmap, pixmap, &black, &black, 0, 0);
            // The server keeps what the cursor needs, so the bitmap can go at once.
            XFreePixmap(display, pixmap);
        }
        XDefineCursor(display, m_window, m_blankCursor);
    } else if (m_currentCursor) {
        XDefineCursor(display, m_window, m_currentCursor);
    } else {
        XUndefineCursor(display, m_window);
    }
    XFlush(display);
}

// Index is the place in m_cursors that advanceCursorAnimation steps through, or -1 for a cursor
// that is not in that list. Choosing a cursor also ends hiding.
void X11Window::selectCursor(unsigned long cursor, int index)
{
    m_currentCursor = cursor;
    m_cursorIndex = index;
    m_mouseHidden = false;
    applyCursor();
}

void X11Window::showMouse()
{
    postToMainThread([this] {
        m_mouseHidden = false;
        applyCursor();
    });
}

void X11Window::hideMouse()
{
    postToMainThread([this] {
        m_mouseHidden = true;
        applyCursor();
    });
}

// Runs on the calling thread and returns an id for setMouseCursor, or -1 on failure. A cursor is
// kept whole or not at all: one bad frame frees those already made.
int X11Window::internalLoadMouseCursor(const ImagePtr& image, const Point& hotSpot)
{
    if (!image || !m_display || m_displayLost) return -1;
    std::vector<ImageFrame> frames = image->getFrames();
    // A still image becomes a single frame, so m_cursors holds no entry without frames;
    // setMouseCursor relies on that.
    if (frames.empty()) frames.push_back({image, 0});

    ::Display* display = xdisplay(m_display);
    NativeCursor cursor;
    for (const ImageFrame& frame : frames) {
        const ImagePtr& picture = frame.image;
        XcursorImage* native =
            picture && picture->getBpp() == 4 ? XcursorImageCreate(picture->getWidth(), picture->getHeight()) : nullptr;
        Cursor handle = 0;
        if (native) {
            // A hot spot outside the picture is moved to its edge: x = 40 on a picture 32 wide
            // becomes 31.
            native->xhot = static_cast<XcursorDim>(std::clamp(hotSpot.x, 0, picture->getWidth() - 1));
            native->yhot = static_cast<XcursorDim>(std::clamp(hotSpot.y, 0, picture->getHeight() - 1));
            // Xcursor wants premultiplied ARGB.
            const uint8_t* rgba = picture->getPixelData();
            const std::size_t count = static_cast<std::size_t>(picture->getWidth()) * picture->getHeight();
            for (std::size_t i = 0; i < count; ++i, rgba += 4) {
                const unsigned alpha = rgba[3];
                // Adding 127 rounds to the nearest value: 200 at alpha 128 gives 25727 / 255 =
                // 100. At alpha 255 a channel is unchanged, at 0 it becomes 0.
                auto premultiply = [alpha](unsigned channel) { return (channel * alpha + 127) / 255; };
                native->pixels[i] =
                    (alpha << 24) | (premultiply(rgba[0]) << 16) | (premultiply(rgba[1]) << 8) | premultiply(rgba[2]);
            }
            std::lock_guard lock(m_cursorMutex);
            handle = XcursorImageLoadCursor(display, native);
            XcursorImageDestroy(native);
        }
        if (!handle) {
            g_logger.error("Failed to create colored cursor");
            // The lock taken for loading ended with its block, so it can be taken again here.
            std::lock_guard lock(m_cursorMutex);
            for (const unsigned long made : cursor.frames) XFreeCursor(display, made);
            return -1;
        }
        cursor.frames.push_back(handle);
        cursor.delays.push_back(frame.delay);
    }
    std::lock_guard lock(m_cursorMutex);
    XFlush(display);
    m_cursors.push_back(std::move(cursor));
    // The id is the index. Entries are added at the end and removed just by freeCursors, so an id
    // holds until then.
    return static_cast<int>(m_cursors.size()) - 1;
}

void X11Window::setMouseCursor(int cursorId)
{
    postToMainThread([this, cursorId] {
        unsigned long first = 0;
        bool animated = false;
        {
            std::lock_guard lock(m_cursorMutex);
            // An unknown id changes nothing: the present cursor and its animation go on.
            if (cursorId < 0 || cursorId >= static_cast<int>(m_cursors.size())) return;
            first = m_cursors[cursorId].frames.front();
            animated = m_cursors[cursorId].frames.size() > 1;
        }
        m_cursorFrame = 0;
        // The first frame's delay counts from now, not from the last animation.
        if (animated) m_cursorFrameTicks = g_clock.millis();
        selectCursor(first, cursorId);
    });
}

void X11Window::restoreMouseCursor()
{
    postToMainThread([this] {
        // With no cursor chosen there is nothing to undo, and a hidden mouse stays hidden;
        // otherwise selectCursor would show it.
        if (!m_currentCursor) return;
        selectCursor(0, -1);
    });
}

void X11Window::setSystemCursor(const std::string& name)
{
    postToMainThread([this, name] {
        if (!m_display || m_displayLost) return;
        // Used for names the table does not have. The comparison is exact, so upper-case letters
        // do not match.
        unsigned int shape = XC_left_ptr;
        for (const auto& [cursorName, cursorShape] : systemCursorTable) {
            if (cursorName == name) {
                shape = cursorShape;
                break;
            }
        }
        unsigned long cursor = 0;
        // Cached by shape, not by name: "text" and "ibeam" share one cursor.
        for (const auto& [cachedShape, cachedCursor] : m_systemCursors) {
            if (cachedShape == shape) cursor = cachedCursor;
        }
        if (!cursor) {
            std::lock_guard lock(m_cursorMutex);
            cursor = XCreateFontCursor(xdisplay(m_display), shape);
            if (!cursor) return;
            m_systemCursors.emplace_back(shape, cursor);
        }
        selectCursor(cursor, -1);
    });
}

// Called at the end of each poll. It moves on by one frame at most, so a late poll does not catch
// up: with delays of 100 ms, 250 ms after the first frame the second one is shown, not the third.
void X11Window::advanceCursorAnimation()
{
    if (m_cursorIndex < 0) return;
    unsigned long next = 0;
    {
        std::lock_guard lock(m_cursorMutex);
        if (m_cursorIndex >= static_cast<int>(m_cursors.size())) return;
        const NativeCursor& cursor = m_cursors[m_cursorIndex];
        const int count = static_cast<int>(cursor.frames.size());
        if (count < 2) return;
        const int64_t now = g_clock.millis();
        if (now - m_cursorFrameTicks < cursor.delays[m_cursorFrame]) return;
        m_cursorFrameTicks = now;
        // Wraps round: after frame 2 of 3 comes (2 + 1) % 3 = 0.
        m_cursorFrame = (m_cursorFrame + 1) % count;
        next = cursor.frames[m_cursorFrame];
    }
    // Set directly and not through selectCursor, which would make a hidden mouse visible at the
    // next frame.
    m_currentCursor = next;
    applyCursor();
}

// Called by terminate while window and connection still exist. The lists are emptied even when the
// display is lost, since their ids mean nothing on a new connection.
void X11Window::freeCursors()
{
    std::lock_guard lock(m_cursorMutex);
    // A lost display's cursors went with its server.
    if (::Display* display = m_displayLost ? nullptr : xdisplay(m_display)) {
        // The window lets go of its cursor before the cursors are freed.
        if (m_window) XUndefineCursor(display, m_window);
        for (const NativeCursor& cursor : m_cursors)
            for (const unsigned long frame : cursor.frames) XFreeCursor(display, frame);
        for (const auto& [shape, cursor] : m_systemCursors) XFreeCursor(display, cursor);
        if (m_blankCursor) XFreeCursor(display, m_blankCursor);
    }
    m_cursors.clear();
    m_systemCursors.clear();
    m_blankCursor = 0;
    m_currentCursor = 0;
    m_cursorIndex = -1;
    m_mouseHidden = false;
}
