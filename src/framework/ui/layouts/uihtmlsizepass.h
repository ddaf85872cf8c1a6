#pragma once

#include <cstdint>

#include "framework/ui/declarations.h"

// The HTML size pass: the width and height of one widget from its CSS lengths (auto widths that
// fill the container, percentages of it, fit-content sizes measured from the content, the sizes
// of text widgets and the offsets of an absolute box), then the flex or table layout of the
// widget's children. The batch runs it per queued widget; the flex layout and the content
// measurement run it for their items and text children.
class HtmlSizePass
{
public:
    // The size pass of one widget.
    static void updateHtmlSize(UIWidget& widget);
    // The flex layout's call: widgets it places outside a page keep the sizes they were given.
    static void htmlSizePass(UIWidget& widget);
    // Auto and percent sizes top-down; -1 means the size of that axis is not known. True when
    // the width was given the available width.
    static bool applyRelativeSizes(UIWidget& widget, int32_t availableWidth, int32_t availableHeight);
    // Measures the content of the widget's children in a simple line flow and applies the
    // widget's pending content-dependent sizes from it.
    static void measureContent(UIWidget& widget, int32_t& maxWidth, int32_t& height, int32_t availableWidth);
    // The same measurement without applying the widget's own sizes.
    static void measureHtmlContent(UIWidget& widget, int32_t& maxWidth, int32_t& height);
    // The intrinsic width the table layout reads; 0 below depth 32.
    static int32_t fitContentWidth(const UIWidget& widget, int depth);
    // The parent, or for an absolute box the nearest ancestor whose position is not static.
    static UIWidgetPtr getContainingBlock(const UIWidget& widget);
    // Queues the size pass of the absolute boxes that `block` contains, also those below static
    // descendants: their offsets follow its size.
    static void requeueContainedBoxes(const UIWidget& block);

private:
    static void run(UIWidget& w);
    static void sizeText(UIWidget& w, UIWidget& parent);
    static void sizeFlexItemWidth(UIWidget& w);
    static void sizeColumnItemHeight(UIWidget& w);
    static void measure(UIWidget& w, int32_t& maxWidthOut, int32_t& heightOut, int32_t available, int depth,
                        bool applySelf);
    static bool needsMeasuring(const UIWidget& child);
    static void childSize(UIWidget& child, int depth, int32_t& width, int32_t& height);
};
