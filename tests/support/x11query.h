#pragma once

#include <string>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

// Looks at other clients' windows the way a desktop tool would.
namespace x11query {

// Other programs' windows may go away between a query and the next: the errors that
// brings are ignored for the scope instead of ending the test program.
class IgnoreErrors
{
public:
    explicit IgnoreErrors(Display* display) : m_display(display)
    {
        XSync(m_display, False);
        m_previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~IgnoreErrors()
    {
        XSync(m_display, False);
        XSetErrorHandler(m_previous);
    }
    IgnoreErrors(const IgnoreErrors&) = delete;
    IgnoreErrors& operator=(const IgnoreErrors&) = delete;

private:
    Display* m_display;
    XErrorHandler m_previous{nullptr};
};

// The process id a window carries in _NET_WM_PID; 0 without one.
inline long windowPid(Display* display, Window window)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = 0;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data) == Success &&
        data && count == 1 && format == 32)
        pid = *reinterpret_cast<long*>(data);
    if (data) XFree(data);
    return pid;
}

// A top-level window of process `pid` with this WM_NAME; 0 when there is none. Other test
// programs may show windows of the same name on the same server at the same time.
inline Window findWindowNamed(Display* display, const std::string& name, long pid)
{
    const IgnoreErrors ignore(display);
    Window root = 0, parent = 0, found = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        char* title = nullptr;
        if (XFetchName(display, children[i], &title) && title) {
            if (name == title && windowPid(display, children[i]) == pid) found = children[i];
            XFree(title);
        }
    }
    if (children) XFree(children);
    return found;
}

inline std::string textProperty(Display* display, Window window, const char* name)
{
    const IgnoreErrors ignore(display);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 4096, False, AnyPropertyType, &type,
                           &format, &count, &after, &data) != Success ||
        !data)
        return {};
    std::string text(reinterpret_cast<char*>(data), count);
    XFree(data);
    return text;
}

// What the window manager sends when the user closes the window.
inline void sendDeleteWindow(Display* display, Window window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

} // namespace x11query
