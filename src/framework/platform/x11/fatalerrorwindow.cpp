#include "fatalerrorwindow.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "framework/stdext/string.h"

#include "displayloss.h"

namespace FatalErrorWindow {

namespace {

constexpr int Margin = 16;
constexpr int MaxTextWidth = 560;
constexpr int MinWidth = 300;

// The box shows the message's start; the whole text is in the log. A script error can
// carry hundreds of kilobytes, which no one reads in a box.
constexpr std::size_t MaxShownBytes = 4096;
constexpr std::string_view CutNote = "\n[... the rest of the message is in the log]";

int charWidth(const XFontStruct* font, char c)
{
    // Without the core font the window still shows, sized for 6-pixel glyphs.
    if (!font) return 6;
    return XTextWidth(const_cast<XFontStruct*>(font), &c, 1);
}

int textWidth(const XFontStruct* font, std::string_view text)
{
    if (!font) return static_cast<int>(text.size()) * 6;
    return XTextWidth(const_cast<XFontStruct*>(font), text.data(), static_cast<int>(text.size()));
}

// Breaks at blanks to fit the width; a word wider than the line is cut. One pass over the
// text: the core fonts have no kerning, so a line's width is the sum of its glyphs'.
std::vector<std::string> wrap(const XFontStruct* font, std::string_view text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view paragraph = text.substr(start, end - start);
        const std::size_t before = lines.size();
        std::size_t lineStart = 0;
        int width = 0;
        // The last blank of the current line and the width of the line after it.
        std::size_t blank = std::string_view::npos;
        int widthAfterBlank = 0;
        for (std::size_t i = 0; i < paragraph.size(); ++i) {
            const char c = paragraph[i];
            const int w = charWidth(font, c);
            while (width + w > MaxTextWidth && i > lineStart) {
                if (blank != std::string_view::npos && blank > lineStart) {
                    lines.emplace_back(paragraph.substr(lineStart, blank - lineStart));
                    lineStart = blank + 1;
                    width = widthAfterBlank;
                } else {
                    lines.emplace_back(paragraph.substr(lineStart, i - lineStart));
                    lineStart = i;
                    width = 0;
                }
                blank = std::string_view::npos;
            }
            // Blanks at a wrapped line's start are dropped.
            if (c == ' ' && i == lineStart && lines.size() > before) {
                ++lineStart;
                continue;
            }
            if (c == ' ') {
                blank = i;
                widthAfterBlank = 0;
            } else {
                widthAfterBlank += w;
            }
            width += w;
        }
        if (lineStart < paragraph.size() || lines.size() == before) lines.emplace_back(paragraph.substr(lineStart));
        start = end + 1;
    }
    return lines;
}

void setText(Display* display, Window window, Atom property, Atom type, std::string_view text)
{
    XChangeProperty(display, window, property, type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
}

// The write end of the pipe that wakes the box when a stop signal arrives; -1 while no box is up.
std::atomic<int> stopSignalPipe{-1};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void wakeOnStopSignal(int)
{
    const int savedErrno = errno;
    if (const int fd = stopSignalPipe.load(); fd >= 0) {
        // A full pipe already holds a wake-up.
        const ssize_t written = write(fd, "", 1);
        static_cast<void>(written);
    }
    errno = savedErrno;
}

// While the box is up, SIGTERM and SIGINT close it: a launcher, a CI run or a terminal
// that stops the program must not wait for a key to reach a window nobody sees.
class StopSignals
{
public:
    static constexpr std::array<int, 2> Signals{SIGTERM, SIGINT};

    StopSignals()
    {
        std::array<int, 2> fds{-1, -1};
        if (pipe2(fds.data(), O_CLOEXEC | O_NONBLOCK) != 0) return;
        m_read = fds[0];
        m_write = fds[1];
        stopSignalPipe.store(m_write);
        struct sigaction action
        {
        };
        action.sa_handler = wakeOnStopSignal;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < Signals.size(); ++i) sigaction(Signals[i], &action, &m_previous[i]);
    }
    ~StopSignals()
    {
        if (m_read < 0) return;
        for (std::size_t i = 0; i < Signals.size(); ++i) sigaction(Signals[i], &m_previous[i], nullptr);
        stopSignalPipe.store(-1);
        close(m_read);
        close(m_write);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    int readEnd() const { return m_read; }

    bool requested() const
    {
        pollfd fd{m_read, POLLIN, 0};
        return m_read >= 0 && poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN) != 0;
    }

private:
    int m_read{-1};
    int m_write{-1};
    std::array<struct sigaction, Signals.size()> m_previous{};
};

// Blocks until the display has an event or a stop signal arrived; false on the signal and
// once the display is lost.
bool waitForEvent(Display* display, const StopSignals& stop, const std::atomic<bool>& lost)
{
    while (XPending(display) == 0) {
        if (lost) return false;
        std::array<pollfd, 2> fds{pollfd{ConnectionNumber(display), POLLIN, 0}, pollfd{stop.readEnd(), POLLIN, 0}};
        // Without the pipe only the display is watched.
        const nfds_t count = stop.readEnd() >= 0 ? 2 : 1;
        if (poll(fds.data(), count, -1) < 0 && errno != EINTR) return true;
        if (count == 2 && (fds[1].revents & POLLIN) != 0) return false;
    }
    return true;
}

} // namespace

bool show(std::string_view title, std::string_view latin1Text)
{
    // Before the window maps: a stop sent once the box shows is never missed.
    const StopSignals stop;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    std::atomic<bool> lost{false};
    x11::surviveLoss(display, lost);

    std::string shown(latin1Text.substr(0, MaxShownBytes));
    if (shown.size() < latin1Text.size()) shown += CutNote;
    XFontStruct* font = XLoadQueryFont(display, "fixed");
    std::vector<std::string> lines = wrap(font, shown);
    const int lineHeight = font ? font->ascent + font->descent + 2 : 15;
    const int screen = DefaultScreen(display);
    // The box stays on the screen: the lines beyond its height give way to a note.
    const std::size_t maxLines =
        static_cast<std::size_t>(std::max(2, (DisplayHeight(display, screen) - 2 * Margin - 40) / lineHeight));
    if (lines.size() > maxLines) {
        lines.resize(maxLines - 1);
        lines.emplace_back(CutNote.substr(1));
    }
    int width = MinWidth;
    for (const std::string& line : lines) width = std::max(width, textWidth(font, line) + 2 * Margin);
    const int height = static_cast<int>(lines.size()) * lineHeight + 2 * Margin;

    const Window window =
        XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), 1, BlackPixel(display, screen), WhitePixel(display, screen));
    XSelectInput(display, window, ExposureMask | KeyPressMask | ButtonPressMask | StructureNotifyMask);

    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    setText(display, window, XA_WM_NAME, XA_STRING, title);
    setText(display, window, XInternAtom(display, "_NET_WM_NAME", False), utf8, stdext::latin1_to_utf8(title));
    setText(display, window, XInternAtom(display, "_LUMORA_MESSAGE", False), utf8, stdext::latin1_to_utf8(shown));
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    // Tells the window manager (and anyone looking) which process is waiting on it.
    const long pid = getpid();
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XSetWMProtocols(display, window, &deleteWindow, 1);
    // A fixed size: the text is laid out once.
    XSizeHints hints{};
    hints.flags = PMinSize | PMaxSize;
    hints.min_width = hints.max_width = width;
    hints.min_height = hints.max_height = height;
    XSetWMNormalHints(display, window, &hints);

    const GC gc = XCreateGC(display, window, 0, nullptr);
    XSetForeground(display, gc, BlackPixel(display, screen));
    if (font) XSetFont(display, gc, font->fid);
    XMapRaised(display, window);

    // A stop that came while the box was laid out ends it before it waits.
    bool open = !stop.requested();
    while (open) {
        if (!waitForEvent(display, stop, lost)) break;
        XEvent event;
        XNextEvent(display, &event);
        if (lost) break;
        switch (event.type) {
        case Expose:
            if (event.xexpose.count != 0) break;
            for (std::size_t i = 0; i < lines.size(); ++i) {
                const int baseline = Margin + static_cast<int>(i) * lineHeight + (font ? font->ascent : 11);
                XDrawString(display, window, gc, Margin, baseline, lines[i].data(), static_cast<int>(lines[i].size()));
            }
            break;
        case KeyPress:
        case ButtonPress:
        case DestroyNotify:
            open = false;
            break;
        case ClientMessage:
            open =
                event.xclient.message_type != protocols || static_cast<Atom>(event.xclient.data.l[0]) != deleteWindow;
            break;
        default:
            break;
        }
    }

    if (!lost) {
        XFreeGC(display, gc);
        if (font) XFreeFont(display, font);
        XDestroyWindow(display, window);
    }
    x11::closeDisplay(display, lost);
    return true;
}

} // namespace FatalErrorWindow
