#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/stdext/size.h"
#include "framework/ui/layouts/uilayoutvalues.h"

class UIWidget;
struct HtmlFlowSweep;

// What only the HTML passes read of one widget: its flow properties, and what the size, flow
// and placement passes keep of it between their runs. The widget owns it, made when a setter
// or a pass first writes to it; a widget without one reads `defaults`.
struct HtmlLayoutState
{
    HtmlLayoutState();
    ~HtmlLayoutState();
    HtmlLayoutState(const HtmlLayoutState&) = delete;
    HtmlLayoutState& operator=(const HtmlLayoutState&) = delete;

    static const HtmlLayoutState defaults;

    // Float (none 0, left 1, right 2, inline-start 3, inline-end 4), clear and justify-items.
    uint8_t cssFloat{0};
    uint8_t cssClear{0};
    uint8_t justifyItems{0};
    // Cleared for a generated scroll bar: the flow and the anchoring leave it alone.
    bool inFlow{true};
    // A placement (Fw::AlignmentFlag) anchors the widget to its parent's edges instead of the flow.
    int32_t placement{0};
    CssLength lineHeight;
    CssLength cssTop{CssLength::Auto};
    CssLength cssRight{CssLength::Auto};
    CssLength cssBottom{CssLength::Auto};
    CssLength cssLeft{CssLength::Auto};
    // The text's size on one unwrapped line; -1 until the text of a bound node is measured.
    Size naturalTextSize{-1, -1};

    // An absolute widget's own margins, apart from the margins its offsets were written into.
    struct AbsoluteMargins
    {
        int32_t css[4]{};
        int32_t written[4]{};
        bool saved{false};
    } absoluteMargins;

    // The flow passes of the children read their preceding siblings in child order: what the
    // first children told them is kept, so that a page of many boxes is read once. Any change
    // of a child that was read drops it (UIWidget::dropHtmlFlowSweep).
    std::unique_ptr<HtmlFlowSweep> sweep;

    // The batch round in which every child's flow pass was queued, with the children as they
    // were then, and the children whose flow ran since: queued again in the same round, only
    // those are not found queued.
    uint64_t childrenQueuedRound{0};
    std::size_t childrenQueuedCount{0};
    const UIWidget* childrenQueuedLast{nullptr};
    std::vector<std::weak_ptr<UIWidget>> flowRanSinceQueued;
};
