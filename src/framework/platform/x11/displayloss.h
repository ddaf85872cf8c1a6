#pragma once

#include <atomic>

struct _XDisplay;

namespace x11 {

// Xlib's own answer to a broken connection ends the process at once, from whichever thread
// met it, under the threads still running. Instead the loss is logged once, naming the
// display, and `lost` is set; the display's owner then stops using it and closes it as usual.
// `lost` must outlive the display.
void surviveLoss(_XDisplay* display, std::atomic<bool>& lost);

} // namespace x11
