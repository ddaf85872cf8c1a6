#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/ui/layouts/uihtmllayout.h"
#include "framework/ui/uiwidget.h"

// The text is tested as given: callers lower-case it first. A plain number,
// an empty text or an unknown word is px.
CssUnit parseCssUnit(std::string_view text);
// The text without a "px", "em" or "%" suffix.
std::string stripCssUnit(std::string_view text);

// Auto and fit-content: the content or the container gives the size.
inline bool isAutoOrFit(const CssLength& length)
{
    return length.unit == CssLength::Auto || length.unit == CssLength::FitContent;
}
// Those and a percent: sizes that follow the container.
inline bool isRelativeLength(const CssLength& length)
{
    return isAutoOrFit(length) || length.unit == CssLength::Percent;
}
// `value` percent of `base`, to the nearest pixel.
inline int32_t percentOf(int32_t value, int32_t base)
{
    return static_cast<int32_t>(std::lround(value * 0.01 * base));
}
// A box's size per axis, 0 for an invalid rect: an empty box still has its other axis.
inline int32_t rectWidth(const UIWidget& w)
{
    return std::max(0, w.getRect().width());
}
inline int32_t rectHeight(const UIWidget& w)
{
    return std::max(0, w.getRect().height());
}
// The size pass gave this axis `size` in the running batch.
inline void markApplied(CssLength& length, int32_t size)
{
    length.computed = size;
    length.stamp = htmlBatchCounter();
    length.dirty = false;
}

// The display classes the flow and table layouts test.
bool isBlockLevelDisplay(DisplayType display);
// With an auto width the box takes its container's content width.
bool isFullWidthDisplay(DisplayType display);
bool isInlineLevelDisplay(DisplayType display);
bool isFlexContainerDisplay(DisplayType display);
// Placed by the table layout: table-row-group to table-caption.
bool isTablePartDisplay(DisplayType display);
