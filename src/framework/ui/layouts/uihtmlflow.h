#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "framework/ui/declarations.h"

struct FlowContext;
struct HtmlFlowSweep;

// The HTML flow pass: the CSS flow of one widget turned into anchors to its parent, to a
// preceding sibling or, for right-aligned inline content, to the next sibling; the parent's
// anchor layout then places it. What the passes of one parent's children read of the siblings
// before them is kept in the parent's HtmlContainerState, so that a page of many boxes is read once.
class HtmlFlowPass
{
public:
    // The flow pass of one widget.
    static void updateHtmlFlow(UIWidget& widget);

private:
    static void anchorByRules(UIWidget& w, const UIWidgetPtr& parent);
    static void generalRules(UIWidget& w, const UIWidget& parent, const FlowContext& context, FloatType side);
    static void textAlignRules(UIWidget& w, const UIWidget& parent, const FlowContext& context, FloatType side);
    static void cellRules(UIWidget& w);
    static void absoluteRules(UIWidget& w);
    // The preceding in-flow siblings as the flow reads them; `side` picks lastSameSideFloat.
    static FlowContext collectFlowContext(const UIWidget& w, FloatType side);
    // Whether an inline widget starts a new line below the previous line's tallest box (target).
    static bool findInlineWrapTarget(const UIWidget& w, UIWidgetPtr& target);
    static void anchorFloat(UIWidget& w, const FlowContext& context, FloatType side, bool cleared);
    static void anchorInline(UIWidget& w, const FlowContext& context, bool cleared);
    static void anchorBlock(UIWidget& w, const FlowContext& context, bool cleared);
    static void anchorInRow(UIWidget& w, const FlowContext& context, bool cleared);
    static void anchorByTextAlign(UIWidget& w, uint32_t alignment);
    static void anchorByPlacement(UIWidget& w);
    static void anchorToLineTop(UIWidget& w);
    static bool applyClear(UIWidget& w, const FlowContext& context);
    // A style property of the widget's node, else of the nearest table ancestors that hold it.
    static std::string getTableInheritedStyle(const UIWidget& w, std::string_view property);
    static HtmlFlowSweep& sweepTo(UIWidget& parent, int index);
    static bool wrapsAt(UIWidget& parent, int index, int before, UIWidgetPtr& target);
    static UIWidgetPtr nextOnLine(const UIWidget& w);
};
