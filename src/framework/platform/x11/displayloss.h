#pragma once

#include <atomic>

struct _XDisplay;

namespace x11 {

// Xlib's own answer to a broken connection ends the process at once, from whichever thread
// met it, under the threads still running. Instead the loss is logged once, naming the
// display, and `lost` is set; the display's owner then stops using it and closes it as usual.
// `lost` must outlive the display.
void surviveLoss(_XDisplay* display, std::atomic<bool>& lost);

// A lost display takes no more requests: Xlib keeps them in a buffer it never sends again,
// and one that no longer fits there crashes it. Closing makes requests too, so a lost display
// is not closed but kept, reachable, until the process ends; a live one is closed.
void closeDisplay(_XDisplay* display, const std::atomic<bool>& lost);

} // namespace x11
