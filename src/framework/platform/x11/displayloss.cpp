#include "displayloss.h"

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

} // namespace

void surviveLoss(::Display* display, std::atomic<bool>& lost)
{
    XSetIOErrorHandler(ignoreIOError);
    XSetIOErrorExitHandler(display, flagLoss, &lost);
}

} // namespace x11
