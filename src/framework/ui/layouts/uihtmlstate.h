#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/ui/layouts/uilayoutvalues.h"

class UIWidget;
struct HtmlFlowSweep;

// What a parent keeps for its children between their flow passes and the rounds of the HTML
// batch. The widget owns it, made when the flow pass or the batch first keeps something.
struct HtmlContainerState
{
    HtmlContainerState();
    ~HtmlContainerState();
    HtmlContainerState(const HtmlContainerState&) = delete;
    HtmlContainerState& operator=(const HtmlContainerState&) = delete;

    // What the flow passes read of the children from `from` (0-based) on is stale.
    void dropSweep(int32_t from);

    // The flow passes of the children read their preceding siblings in child order: what the
    // first children told them is kept, so that a page of many boxes is read once. Any change
    // of a child that was read drops it.
    std::unique_ptr<HtmlFlowSweep> sweep;

    // The batch round in which every child's flow pass was queued, with the number of children
    // and the last one then, and the children whose flow ran since: queued again in the same
    // round, only those are not found queued.
    uint64_t childrenQueuedRound{0};
    std::size_t childrenQueuedCount{0};
    std::weak_ptr<UIWidget> childrenQueuedLast;
    std::vector<std::weak_ptr<UIWidget>> flowRanSinceQueued;

    // The farthest widgets with a fit-content width and height up the widgets bound to nodes
    // from this one, itself included, as found while the tree generation was `fitTopsGeneration`.
    uint64_t fitTopsGeneration{0};
    std::weak_ptr<UIWidget> fitWidthTop;
    std::weak_ptr<UIWidget> fitHeightTop;
};

// An absolute box's own margins, apart from the margins its offsets were written into.
struct HtmlAbsoluteMargins
{
    int32_t css[4]{};
    int32_t written[4]{};
    bool saved{false};
};
