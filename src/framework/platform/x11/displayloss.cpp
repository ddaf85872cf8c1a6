#include "displayloss.h"

#include <mutex>
#include <vector>

#include <X11/Xlib.h>

#include "framework/core/logger.h"

namespace x11 {

namespace {

// Stands in for Xlib's, which prints its own text; the exit handler below reports the loss.
int ignoreIOError(::Display*)
{
    return 0;
}

void flagLoss(::Display* display, void* lost)
{
    // Closing a lost display can meet the loss again.
    if (static_cast<std::atomic<bool>*>(lost)->exchange(true)) return;
    g_logger.error("Lost the connection to the X display {}", DisplayString(display));
}

std::mutex lostDisplaysMutex;
std::vector<::Display*> lostDisplays;

} // namespace

void surviveLoss(::Display* display, std::atomic<bool>& lost)
{
    XSetIOErrorHandler(ignoreIOError);
    XSetIOErrorExitHandler(display, flagLoss, &lost);
}

void closeDisplay(::Display* display, const std::atomic<bool>& lost)
{
    if (!lost) {
        XCloseDisplay(display);
        return;
    }
    const std::lock_guard lock(lostDisplaysMutex);
    lostDisplays.push_back(display);
}

} // namespace x11
