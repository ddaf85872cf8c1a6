#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class UIWidget;
struct HtmlFlowSweep;

// What the HTML passes keep of one widget between their runs. The widget owns it (made on
// first use); only the size, flow and placement passes read and write it.
struct HtmlLayoutState
{
    HtmlLayoutState();
    ~HtmlLayoutState();
    HtmlLayoutState(const HtmlLayoutState&) = delete;
    HtmlLayoutState& operator=(const HtmlLayoutState&) = delete;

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
