/*
 * Turns the display, float, clear, alignment and inset values of widgets with an HTML node into
 * anchors. updateHtmlFlow clears a widget's anchors, lets anchorByRules choose one set of rules,
 * and places the widget at once, because the passes of later siblings read its rectangle. What
 * came before a widget is read through a sweep stored in the parent, which folds in each preceding
 * child once as long as the passes run in child order. Whoever changes a child that was already
 * read has to drop the sweep.
 */
#include "framework/ui/layouts/uihtmlflow.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "framework/html/htmlnode.h"
#include "framework/ui/layouts/uianchorlayout.h"
#include "framework/ui/layouts/uicsslength.h"
#include "framework/ui/layouts/uihtmlstate.h"
#include "framework/ui/uitranslator.h"
#include "framework/ui/uiwidget.h"

namespace {

// The side a float goes to: inline-start and inline-end float like left and right.
FloatType floatSide(FloatType cssFloat)
{
    if (cssFloat == FloatType::Left || cssFloat == FloatType::InlineStart) return FloatType::Left;
    if (cssFloat == FloatType::Right || cssFloat == FloatType::InlineEnd) return FloatType::Right;
    return FloatType::None;
}

// Keeps only the horizontal part of a combined alignment. The centre flag is tested first, and a
// value with none of the three flags comes back as it was, which textAlignRules takes as no
// horizontal alignment.
uint32_t horizontalAlign(uint32_t align)
{
    if (align & Fw::AlignHorizontalCenter) return Fw::AlignCenter;
    if (align & Fw::AlignLeft) return Fw::AlignLeft;
    if (align & Fw::AlignRight) return Fw::AlignRight;
    return align;
}

enum class VerticalAlign : uint8_t
{
    Top,
    Middle,
    Bottom
};

} // namespace

// What the preceding in-flow siblings of one widget tell its flow pass.
struct FlowContext
{
    // Static here means in flow and not floated. The indices count from 0 in the parent's child
    // list, and -1 stands for none.
    UIWidgetPtr lastStatic;
    int lastStaticIndex{-1};
    UIWidgetPtr lastLeftFloat;
    int lastLeftFloatIndex{-1};
    UIWidgetPtr lastRightFloat;
    int lastRightFloatIndex{-1};
    // Filled in by collectFlowContext for the side its caller asks for; the shared sweep leaves it
    // empty.
    UIWidgetPtr lastSameSideFloat;
    bool hasLeftFloat{false};
    bool hasRightFloat{false};
    int32_t lineWidth{0};
    UIWidgetPtr tallest;
};

// What the flow passes of one parent's children have read of the first `folded` children:
// the state of the walks over the preceding siblings, kept between the passes.
struct HtmlFlowSweep
{
    int folded{0};
    // The parent's content width the line breaking was read at.
    int32_t available{0};
    FlowContext context;
    int32_t lineBottom{0};
    // Starts below zero so that a box of height 0 can still become the tallest.
    int32_t tallestHeight{-1};
    bool lineStarted{false};
    // Line breaking by widths alone, so it also works for siblings that have not been placed yet,
    // unlike the context, which finds its lines by the positions of the rectangles.
    struct Wrap
    {
        int32_t lineWidth{0};
        UIWidgetPtr tallest;
        UIWidgetPtr previousTallest;
        int32_t tallestHeight{-1};
    } wrap;
    struct Top
    {
        int32_t lineWidth{0};
        // The box the current line starts below; null while no line and no block came before it,
        // which means the parent's top.
        UIWidgetPtr above;
        UIWidgetPtr tallest;
    } top;
};

// Defaulted here, where HtmlFlowSweep is complete, since deleting the sweep through its owning
// pointer needs the full type.
HtmlContainerState::HtmlContainerState() = default;
HtmlContainerState::~HtmlContainerState() = default;

// Forgets the sweep when the child at this index has already been read: with 3 folded children, 0
// to 2 drop it and 3 does not. A negative index changes nothing. sweepTo notices only an earlier
// index or a new content width, so other changes to a child already read have to come through
// here.
void HtmlContainerState::dropSweep(int32_t from)
{
    if (from < 0 || !sweep || from >= sweep->folded) return;
    sweep.reset();
}

namespace {

using Edge = Fw::AnchorEdge;

bool isAbsolute(const UIWidget& w)
{
    return w.cssBox().isAbsolute();
}

bool inFlow(const UIWidget& w)
{
    return w.getDisplay() != DisplayType::None && w.isInHtmlFlow() && !isAbsolute(w);
}

int32_t outerWidth(const UIWidget& w)
{
    return w.getRect().width() + w.getMarginLeft() + w.getMarginRight();
}

int32_t outerHeight(const UIWidget& w)
{
    return w.getRect().height() + w.getMarginTop() + w.getMarginBottom();
}

int32_t contextWidth(const UIWidget& w)
{
    return outerWidth(w) + w.getPaddingLeft() + w.getPaddingRight();
}

int32_t contextHeight(const UIWidget& w)
{
    return outerHeight(w) + w.getPaddingTop() + w.getPaddingBottom();
}

// The line and float state of the children read so far (collectFlowContext).
void foldContext(HtmlFlowSweep& sweep, const UIWidgetPtr& sibling, int index)
{
    if (!inFlow(*sibling)) return;
    FlowContext& context = sweep.context;
    const FloatType siblingSide = floatSide(sibling->cssBox().cssFloat);
    // Floats are recorded by side and return early, so they neither end the current line nor count
    // towards its width or its tallest box.
    if (siblingSide == FloatType::Left) {
        context.lastLeftFloat = sibling;
        context.lastLeftFloatIndex = index;
        context.hasLeftFloat = true;
        return;
    }
    if (siblingSide == FloatType::Right) {
        context.lastRightFloat = sibling;
        context.lastRightFloatIndex = index;
        context.hasRightFloat = true;
        return;
    }
    context.lastStatic = sibling;
    context.lastStaticIndex = index;
    if (!isInlineLevelDisplay(sibling->getDisplay())) {
        context.lineWidth = 0;
        context.tallest = nullptr;
        sweep.tallestHeight = -1;
        sweep.lineStarted = false;
        return;
    }
    // A sibling below the line's lowest edge starts a new line: a shorter one centred
    // on the line starts lower than the line's top and still belongs to it.
    if (!sweep.lineStarted || sibling->getRect().top() >= sweep.lineBottom) {
        sweep.lineStarted = true;
        sweep.lineBottom = sibling->getRect().bottom();
        context.lineWidth = 0;
        context.tallest = nullptr;
        sweep.tallestHeight = -1;
    }
    // The line's lowest edge can move down with each box: after boxes from 0 to 19 and from 5 to
    // 29, a box with its top at 25 still belongs to the line, while one at 30 opens the next.
    sweep.lineBottom = std::max(sweep.lineBottom, sibling->getRect().bottom());
    context.lineWidth += contextWidth(*sibling);
    if (contextHeight(*sibling) > sweep.tallestHeight) {
        sweep.tallestHeight = contextHeight(*sibling);
        context.tallest = sibling;
    }
}

// One child of the greedy line breaking on the boxes' outer widths (findInlineWrapTarget);
// true when it starts a new line.
bool foldWrap(HtmlFlowSweep::Wrap& wrap, const UIWidgetPtr& child, int32_t available)
{
    if (!isInlineLevelDisplay(child->getDisplay())) {
        // Resets the whole state: the next inline box starts a fresh line below the block.
        wrap = {};
        return false;
    }
    bool newLine = false;
    const int32_t width = outerWidth(*child);
    // An empty line takes a box of any width, so one wider than the parent does not wrap by
    // itself. With 100 available, widths 60, 30 and 20 first add up to 60 and 90; the third box
    // would reach 110, so it opens a line of width 20.
    if (wrap.lineWidth > 0 && wrap.lineWidth + width > available) {
        newLine = true;
        wrap.previousTallest = std::move(wrap.tallest);
        wrap.tallest = nullptr;
        wrap.tallestHeight = -1;
        wrap.lineWidth = width;
    } else {
        wrap.lineWidth += width;
    }
    if (outerHeight(*child) > wrap.tallestHeight) {
        wrap.tallestHeight = outerHeight(*child);
        wrap.tallest = child;
    }
    return newLine;
}

// One child of the line tops of anchorToLineTop: what the line starts below.
void foldTop(HtmlFlowSweep::Top& top, const UIWidgetPtr& child, int32_t available)
{
    if (!isInlineLevelDisplay(child->getDisplay())) {
        top.above = child;
        top.tallest = nullptr;
        top.lineWidth = 0;
        return;
    }
    const int32_t width = outerWidth(*child);
    // The same break test as in foldWrap, on the same outer widths, so both agree on where lines
    // begin. The tallest box of the finished line becomes what the new one starts below.
    if (top.lineWidth > 0 && top.lineWidth + width > available) {
        top.above = std::move(top.tallest);
        top.tallest = nullptr;
        top.lineWidth = 0;
    }
    top.lineWidth += width;
    if (!top.tallest || outerHeight(*child) > outerHeight(*top.tallest)) top.tallest = child;
}

bool inLine(const UIWidget& child)
{
    return inFlow(child) && !child.cssBox().isFloated();
}

int32_t contentWidthOf(const UIWidget& parent)
{
    return parent.getRect().width() - parent.getPaddingLeft() - parent.getPaddingRight();
}

// The widget's own index counts from 1 and is used only if that slot of the list really holds the
// widget; otherwise the list is searched. Gives -1 when the widget is not in it.
int indexOf(const UIWidget& w, const std::deque<UIWidgetPtr>& siblings)
{
    const int index = w.getChildIndexInParent() - 1;
    if (index >= 0 && index < static_cast<int>(siblings.size()) && siblings[index].get() == &w) return index;
    const auto it =
        std::find_if(siblings.begin(), siblings.end(), [&w](const UIWidgetPtr& s) { return s.get() == &w; });
    return it == siblings.end() ? -1 : static_cast<int>(it - siblings.begin());
}

// The last static sibling before the widget, leaving out columns and column groups: generalRules
// hooks those to the table's bottom, so a row hung below one would land outside the table. Null
// when nothing is stacked yet.
UIWidgetPtr lastStackedInTable(const UIWidget& w)
{
    UIWidgetPtr above;
    for (const UIWidgetPtr& sibling : w.getParent()->getChildren()) {
        if (sibling.get() == &w) break;
        if (inFlow(*sibling) && floatSide(sibling->cssBox().cssFloat) == FloatType::None &&
            sibling->getDisplay() != DisplayType::TableColumnGroup && sibling->getDisplay() != DisplayType::TableColumn)
            above = sibling;
    }
    return above;
}

// Hooked to the sibling itself: another child under the same id (a second page's top
// element, a klui widget) must not take its place.
void anchor(UIWidget& w, Edge edge, const UIWidgetPtr& sibling, Edge hooked)
{
    if (const UIAnchorLayoutPtr layout = w.getAnchoredLayout())
        layout->addWidgetAnchor(w.self(), edge, sibling, hooked);
}

void toParent(UIWidget& w, Edge edge)
{
    w.addAnchor(edge, "parent", edge);
}

// Children of these containers are handled as not floated, whatever their own float value says:
// anchorByRules passes no side for them.
bool ignoresFloats(DisplayType display)
{
    switch (display) {
    case DisplayType::Flex:
    case DisplayType::InlineFlex:
    case DisplayType::Grid:
    case DisplayType::InlineGrid:
    case DisplayType::Table:
    case DisplayType::TableRowGroup:
    case DisplayType::TableHeaderGroup:
    case DisplayType::TableFooterGroup:
    case DisplayType::TableRow:
        return true;
    default:
        return false;
    }
}

} // namespace

// The parent's sweep with its first `index` children read. The passes of one round run in
// child order, so each reads one child more; any other order reads again from the first.
HtmlFlowSweep& HtmlFlowPass::sweepTo(UIWidget& parent, int index)
{
    HtmlContainerState& state = parent.htmlContainer();
    if (!state.sweep) state.sweep = std::make_unique<HtmlFlowSweep>();
    HtmlFlowSweep& sweep = *state.sweep;
    const int32_t available = contentWidthOf(parent);
    // A sweep that has read past the index cannot be wound back, and a new content width moves the
    // line breaks, so both start from an empty state. Going from index 2 to 5 folds children 2, 3
    // and 4; going back to 1 reads child 0 again.
    if (sweep.folded > index || sweep.available != available) {
        sweep = HtmlFlowSweep{};
        sweep.available = available;
    }
    const auto& siblings = parent.getChildren();
    for (; sweep.folded < index; ++sweep.folded) {
        const UIWidgetPtr& sibling = siblings[static_cast<std::size_t>(sweep.folded)];
        foldContext(sweep, sibling, sweep.folded);
        if (!inLine(*sibling)) continue;
        foldWrap(sweep.wrap, sibling, available);
        foldTop(sweep.top, sibling, available);
    }
    return sweep;
}

// Gives a copy, so the caller may keep it while the sweep moves on. An absolute widget, one
// without a parent or one not found among the children gets an empty context, which the rules
// treat as having nothing before it.
FlowContext HtmlFlowPass::collectFlowContext(const UIWidget& w, FloatType side)
{
    const UIWidgetPtr parent = w.getParent();
    if (!parent || isAbsolute(w)) return {};
    const int index = indexOf(w, parent->getChildren());
    if (index < 0) return {};
    FlowContext context = sweepTo(*parent, index).context;
    // Only the same side given by the caller counts; none matches only a static sibling.
    context.lastSameSideFloat = side == FloatType::Left    ? context.lastLeftFloat
                                : side == FloatType::Right ? context.lastRightFloat
                                                           : nullptr;
    return context;
}

// Whether the child at `index` starts a new line of the parent's line breaking, below the
// previous line's tallest box (the target).
bool HtmlFlowPass::wrapsAt(UIWidget& parent, int index, int before, UIWidgetPtr& target)
{
    const HtmlFlowSweep& sweep = sweepTo(parent, before);
    // Worked on a copy: nextOnLine looks ahead past its own widget, and folding those siblings
    // into the shared sweep would read boxes whose own pass has not run.
    HtmlFlowSweep::Wrap wrap = sweep.wrap;
    const auto& siblings = parent.getChildren();
    for (int i = before; i < index; ++i)
        if (inLine(*siblings[static_cast<std::size_t>(i)]))
            foldWrap(wrap, siblings[static_cast<std::size_t>(i)], sweep.available);
    // The child itself is folded last, since its own width decides the break. The target is left
    // untouched unless the result is true.
    if (!foldWrap(wrap, siblings[static_cast<std::size_t>(index)], sweep.available) || !wrap.previousTallest)
        return false;
    target = wrap.previousTallest;
    return true;
}

bool HtmlFlowPass::findInlineWrapTarget(const UIWidget& w, UIWidgetPtr& target)
{
    const UIWidgetPtr parent = w.getParent();
    // Without a valid parent rectangle there is no width to break at, so the widget counts as
    // staying on the line.
    if (!parent || !parent->getRect().isValid()) return false;
    const int index = indexOf(w, parent->getChildren());
    return index >= 0 && wrapsAt(*parent, index, index, target);
}

// The next in-flow sibling when it goes on the widget's line.
UIWidgetPtr HtmlFlowPass::nextOnLine(const UIWidget& w)
{
    const UIWidgetPtr parent = w.getParent();
    const auto& siblings = parent->getChildren();
    const int self = indexOf(w, siblings);
    if (self < 0) return {};
    // Only the first in-line sibling after the widget matters: a block or a box that wraps ends
    // the line there, and floats or hidden widgets in between are stepped over. The sweep is read
    // up to the widget itself, and wrapsAt folds the rest.
    for (int i = self + 1; i < static_cast<int>(siblings.size()); ++i) {
        const UIWidgetPtr& sibling = siblings[static_cast<std::size_t>(i)];
        if (!inLine(*sibling)) continue;
        UIWidgetPtr target;
        if (!isInlineLevelDisplay(sibling->getDisplay()) ||
            (parent->getRect().isValid() && wrapsAt(*parent, i, self, target)))
            return {};
        return sibling;
    }
    return {};
}

// Floats of one side form a chain from the parent's edge inwards, each beside the one before and
// level with its top. When cleared, applyClear has already set the top anchor, so none is added
// here.
void HtmlFlowPass::anchorFloat(UIWidget& w, const FlowContext& context, FloatType side, bool cleared)
{
    if (const UIWidgetPtr& previous = context.lastSameSideFloat) {
        if (side == FloatType::Left)
            anchor(w, Fw::AnchorLeft, previous, Fw::AnchorRight);
        else
            anchor(w, Fw::AnchorRight, previous, Fw::AnchorLeft);
        if (!cleared) anchor(w, Fw::AnchorTop, previous, Fw::AnchorTop);
    } else if (side == FloatType::Left) {
        toParent(w, Fw::AnchorLeft);
        if (!cleared) toParent(w, Fw::AnchorTop);
    } else {
        toParent(w, Fw::AnchorRight);
        if (cleared) return;
        const bool besideBlock = context.lastStatic && context.hasLeftFloat &&
                                 context.lastLeftFloatIndex < context.lastStaticIndex &&
                                 !isInlineLevelDisplay(context.lastStatic->getDisplay());
        if (besideBlock)
            anchor(w, Fw::AnchorTop, context.lastStatic, Fw::AnchorTop);
        else
            toParent(w, Fw::AnchorTop);
    }
}

void HtmlFlowPass::anchorInline(UIWidget& w, const FlowContext& context, bool cleared)
{
    const UIWidgetPtr parent = w.getParent();
    const UIWidgetPtr& last = context.lastStatic;
    if (parent && parent->getRect().isValid()) {
        const int32_t available = parent->getRect().width() - parent->getPaddingLeft() - parent->getPaddingRight();
        // The box does not fit what remains of the line: with 200 available, a line of 150 and a
        // box of 60 need 210, so it goes to the parent's left edge, below the last static sibling.
        // Until the parent's rectangle is valid there is no width to compare with and the test is
        // skipped.
        if (available < context.lineWidth + contextWidth(w)) {
            toParent(w, Fw::AnchorLeft);
            if (cleared) return;
            if (last)
                anchor(w, Fw::AnchorTop, last, Fw::AnchorBottom);
            else
                toParent(w, Fw::AnchorTop);
            return;
        }
    }
    if (!last) {
        if (context.hasLeftFloat)
            anchor(w, Fw::AnchorLeft, context.lastLeftFloat, Fw::AnchorRight);
        else if (context.hasRightFloat)
            toParent(w, Fw::AnchorRight);
        else
            toParent(w, Fw::AnchorLeft);
        if (!cleared) toParent(w, Fw::AnchorTop);
        return;
    }
    if (isInlineLevelDisplay(last->getDisplay())) {
        anchor(w, Fw::AnchorLeft, last, Fw::AnchorRight);
        if (!cleared) anchor(w, Fw::AnchorTop, last, Fw::AnchorTop);
    } else {
        toParent(w, Fw::AnchorLeft);
        if (!cleared) anchor(w, Fw::AnchorTop, last, Fw::AnchorBottom);
    }
}

void HtmlFlowPass::anchorBlock(UIWidget& w, const FlowContext& context, bool cleared)
{
    const UIWidgetPtr& last = context.lastStatic;
    if (last) {
        // After a line of inline boxes the block goes below the tallest one; hooked to the last
        // box, it could overlap a taller neighbour earlier on the line.
        const UIWidgetPtr& below = isInlineLevelDisplay(last->getDisplay()) && context.tallest ? context.tallest : last;
        toParent(w, Fw::AnchorLeft);
        if (!cleared) anchor(w, Fw::AnchorTop, below, Fw::AnchorBottom);
    } else if (context.hasLeftFloat) {
        anchor(w, Fw::AnchorLeft, context.lastLeftFloat, Fw::AnchorRight);
        toParent(w, Fw::AnchorRight);
        if (!cleared) toParent(w, Fw::AnchorTop);
    } else if (context.hasRightFloat) {
        toParent(w, Fw::AnchorRight);
        if (!cleared) toParent(w, Fw::AnchorTop);
    } else {
        toParent(w, Fw::AnchorLeft);
        if (!cleared) toParent(w, Fw::AnchorTop);
    }
}

void HtmlFlowPass::anchorInRow(UIWidget& w, const FlowContext& context, bool cleared)
{
    if (const UIWidgetPtr& last = context.lastStatic) {
        anchor(w, Fw::AnchorLeft, last, Fw::AnchorRight);
        if (!cleared) anchor(w, Fw::AnchorTop, last, Fw::AnchorTop);
    } else {
        toParent(w, Fw::AnchorLeft);
        if (!cleared) toParent(w, Fw::AnchorTop);
    }
}

void HtmlFlowPass::anchorByTextAlign(UIWidget& w, uint32_t alignment)
{
    if (alignment == Fw::AlignCenter)
        toParent(w, Fw::AnchorHorizontalCenter);
    else if (alignment == Fw::AlignRight)
        toParent(w, Fw::AnchorRight);
    else
        toParent(w, Fw::AnchorLeft);
}

// Matches the value as a whole; 48, for one, centres the widget on both axes. A value not in the
// table adds no anchor, and as anchorByRules then returns, no other rules step in.
void HtmlFlowPass::anchorByPlacement(UIWidget& w)
{
    struct Placement
    {
        int32_t value;
        Edge first;
        Edge second;
    };
    static constexpr Placement placements[] = {
        {5, Fw::AnchorLeft, Fw::AnchorTop},
        {6, Fw::AnchorRight, Fw::AnchorTop},
        {9, Fw::AnchorLeft, Fw::AnchorBottom},
        {10, Fw::AnchorRight, Fw::AnchorBottom},
        {20, Fw::AnchorTop, Fw::AnchorHorizontalCenter},
        {24, Fw::AnchorBottom, Fw::AnchorHorizontalCenter},
        {33, Fw::AnchorLeft, Fw::AnchorVerticalCenter},
        {34, Fw::AnchorRight, Fw::AnchorVerticalCenter},
        {48, Fw::AnchorVerticalCenter, Fw::AnchorHorizontalCenter},
    };
    for (const Placement& placement : placements) {
        if (placement.value != w.cssBox().placement) continue;
        toParent(w, placement.first);
        toParent(w, placement.second);
        return;
    }
}

// The clear target's bottom; true when the widget was cleared below it.
bool HtmlFlowPass::applyClear(UIWidget& w, const FlowContext& context)
{
    UIWidgetPtr target;
    switch (w.cssBox().clear) {
    case ClearType::Left:
    case ClearType::InlineStart:
        target = context.lastLeftFloat;
        break;
    case ClearType::Right:
    case ClearType::InlineEnd:
        target = context.lastRightFloat;
        break;
    case ClearType::Both:
        // With floats on both sides the one that reaches lower decides, and a tie goes to the left
        // one: a left bottom of 80 and a right bottom of 120 pick the right float.
        if (!context.lastLeftFloat)
            target = context.lastRightFloat;
        else if (context.lastRightFloat &&
                 context.lastRightFloat->getRect().bottom() > context.lastLeftFloat->getRect().bottom())
            target = context.lastRightFloat;
        else
            target = context.lastLeftFloat;
        break;
    default:
        break;
    }
    if (!target) return false;
    anchor(w, Fw::AnchorTop, target, Fw::AnchorBottom);
    return true;
}

// Clear comes first because the float, inline and block rules leave out their top anchor when it
// has set one. A floated widget is then settled by its side, and the rest by the parent's display.
void HtmlFlowPass::generalRules(UIWidget& w, const UIWidget& parent, const FlowContext& context, FloatType side)
{
    const bool cleared = applyClear(w, context);
    if (side != FloatType::None) {
        anchorFloat(w, context, side, cleared);
        return;
    }
    const auto topBelowLast = [&] {
        if (cleared) return;
        if (context.lastStatic)
            anchor(w, Fw::AnchorTop, context.lastStatic, Fw::AnchorBottom);
        else
            toParent(w, Fw::AnchorTop);
    };
    switch (parent.getDisplay()) {
    case DisplayType::Flex:
    case DisplayType::InlineFlex:
        return;
    case DisplayType::Grid:
    case DisplayType::InlineGrid:
    case DisplayType::TableColumnGroup:
    case DisplayType::TableColumn:
    case DisplayType::TableCaption:
        anchorInRow(w, context, cleared);
        return;
    case DisplayType::Table:
        if (w.getDisplay() == DisplayType::TableCaption) {
            toParent(w, Fw::AnchorLeft);
            toParent(w, Fw::AnchorRight);
            toParent(w, Fw::AnchorTop);
        } else if (w.getDisplay() == DisplayType::TableColumnGroup || w.getDisplay() == DisplayType::TableColumn) {
            toParent(w, Fw::AnchorLeft);
            toParent(w, Fw::AnchorTop);
            toParent(w, Fw::AnchorBottom);
        } else {
            toParent(w, Fw::AnchorLeft);
            toParent(w, Fw::AnchorRight);
            // Column groups span the table: rows and groups stack below what came before them.
            if (cleared) return;
            if (const UIWidgetPtr above = lastStackedInTable(w))
                anchor(w, Fw::AnchorTop, above, Fw::AnchorBottom);
            else
                toParent(w, Fw::AnchorTop);
        }
        return;
    case DisplayType::TableRowGroup:
    case DisplayType::TableHeaderGroup:
    case DisplayType::TableFooterGroup:
        toParent(w, Fw::AnchorLeft);
        toParent(w, Fw::AnchorRight);
        topBelowLast();
        return;
    case DisplayType::TableRow:
        toParent(w, Fw::AnchorTop);
        if (context.lastStatic)
            anchor(w, Fw::AnchorLeft, context.lastStatic, Fw::AnchorRight);
        else
            toParent(w, Fw::AnchorLeft);
        return;
    default:
        if (isInlineLevelDisplay(w.getDisplay()))
            anchorInline(w, context, cleared);
        else
            anchorBlock(w, context, cleared);
    }
}

// Settles the horizontal anchor first, then the vertical one. If neither the text alignment nor
// justify-items yields a horizontal anchor, generalRules does both. Wrapped means that the inline
// widget opens a new line, continuing that it goes on the line of the sibling before; both stay
// false when that sibling is a block or there is none.
void HtmlFlowPass::textAlignRules(UIWidget& w, const UIWidget& parent, const FlowContext& context, FloatType side)
{
    const UIWidgetPtr& last = context.lastStatic;
    const bool isInline = isInlineLevelDisplay(w.getDisplay());
    bool wrapped = false;
    bool continuing = false;
    UIWidgetPtr target;
    if (isInline && last && isInlineLevelDisplay(last->getDisplay())) {
        wrapped = findInlineWrapTarget(w, target);
        continuing = !wrapped;
    }

    bool horizontal = true;
    // Only the horizontal part counts: the style names give left and right vertically centred.
    const uint32_t align = isInline ? horizontalAlign(parent.getTextAlign()) : 0;
    if (isInline) {
        if (align == Fw::AlignCenter || align == Fw::AlignLeft) {
            if (continuing)
                anchor(w, Fw::AnchorLeft, last, Fw::AnchorRight);
            else if (align == Fw::AlignCenter)
                toParent(w, Fw::AnchorHorizontalCenter);
            else
                toParent(w, Fw::AnchorLeft);
        } else if (align == Fw::AlignRight) {
            // The line's last widget takes the right edge and the others hook their
            // followers, so that the line keeps its order and ends at the edge.
            if (const UIWidgetPtr next = nextOnLine(w); !next)
                toParent(w, Fw::AnchorRight);
            else if (next->getChildIndexInParent() == w.getChildIndexInParent() + 1)
                w.addAnchor(Fw::AnchorRight, "next", Fw::AnchorLeft);
            else
                anchor(w, Fw::AnchorRight, next, Fw::AnchorLeft);
        } else {
            horizontal = false;
        }
    } else if (parent.cssBox().justifyItems == JustifyItemsType::Center) {
        toParent(w, Fw::AnchorHorizontalCenter);
    } else if (parent.cssBox().justifyItems == JustifyItemsType::Start) {
        toParent(w, Fw::AnchorLeft);
    } else if (parent.cssBox().justifyItems == JustifyItemsType::End) {
        toParent(w, Fw::AnchorRight);
    } else {
        horizontal = false;
    }

    // A parent that centres its content vertically replaces the top rules altogether, and it
    // returns before generalRules could add a second vertical anchor.
    if (parent.getHtmlNode()) {
        const bool middle = parent.getDisplay() == DisplayType::InlineBlock &&
                            parent.getHtmlNode()->getStyle("vertical-align") == "middle";
        const bool centred =
            parent.getDisplay() == DisplayType::Block && parent.getHtmlNode()->getStyle("align-items") == "center";
        if (middle || centred) {
            toParent(w, Fw::AnchorVerticalCenter);
            return;
        }
    }
    if (!horizontal) {
        generalRules(w, parent, context, side);
        return;
    }
    // Only the vertical hook is left: a wrapped box goes below the tallest of the line above,
    // while one that continues a left or centred line is centred on its neighbour.
    if (!last)
        toParent(w, Fw::AnchorTop);
    else if (wrapped)
        anchor(w, Fw::AnchorTop, target, Fw::AnchorBottom);
    else if (continuing && align == Fw::AlignRight)
        // The widget before hooks this one: hooking it back would close a cycle.
        anchorToLineTop(w);
    else if (continuing)
        anchor(w, Fw::AnchorVerticalCenter, last, Fw::AnchorVerticalCenter);
    else
        anchor(w, Fw::AnchorTop, last, Fw::AnchorBottom);
}

// The top of the widget's line: below the tallest of the line before, below the
// block before, or the parent's top.
void HtmlFlowPass::anchorToLineTop(UIWidget& w)
{
    const UIWidgetPtr parent = w.getParent();
    const int index = indexOf(w, parent->getChildren());
    UIWidgetPtr above;
    if (index >= 0) {
        const HtmlFlowSweep& sweep = sweepTo(*parent, index);
        // A copy takes in the widget itself, because its own width may open the line. With 100
        // available and boxes of 60 by 20, 30 by 40 and 20 by 20, the third starts a line below
        // the second, the taller of the two.
        HtmlFlowSweep::Top top = sweep.top;
        foldTop(top, parent->getChildren()[static_cast<std::size_t>(index)], sweep.available);
        above = std::move(top.above);
    }
    if (above)
        anchor(w, Fw::AnchorTop, above, Fw::AnchorBottom);
    else
        toParent(w, Fw::AnchorTop);
}

// Alignment comes from the widget or the table parts around it, and any value not tested for means
// left or top. The first static child is hooked to the cell, and later ones take their vertical
// place from what came before them.
void HtmlFlowPass::cellRules(UIWidget& w)
{
    const std::string textAlign = getTableInheritedStyle(w, "text-align");
    const uint32_t alignment = textAlign == "center"  ? Fw::AlignCenter
                               : textAlign == "right" ? Fw::AlignRight
                                                      : Fw::AlignLeft;
    const std::string vertical = getTableInheritedStyle(w, "vertical-align");
    const VerticalAlign valign = vertical == "middle" || vertical == "center" ? VerticalAlign::Middle
                                 : vertical == "bottom"                       ? VerticalAlign::Bottom
                                                                              : VerticalAlign::Top;
    const FlowContext context = collectFlowContext(w, FloatType::None);
    const UIWidgetPtr parent = w.getParent();
    // Vertical alignment is applied only when the widget is the cell's sole static child. With
    // more to come the first stays at the top, since the others are placed below or beside it.
    bool following = false;
    bool after = false;
    for (const UIWidgetPtr& sibling : parent->getChildren()) {
        if (sibling.get() == &w) {
            after = true;
            continue;
        }
        if (after && inFlow(*sibling) && !sibling->cssBox().isFloated()) {
            following = true;
            break;
        }
    }

    const UIWidgetPtr& last = context.lastStatic;
    if (!last) {
        anchorByTextAlign(w, alignment);
        if (!following && valign == VerticalAlign::Middle)
            toParent(w, Fw::AnchorVerticalCenter);
        else if (!following && valign == VerticalAlign::Bottom)
            toParent(w, Fw::AnchorBottom);
        else
            toParent(w, Fw::AnchorTop);
        return;
    }
    if (isInlineLevelDisplay(w.getDisplay()) && isInlineLevelDisplay(last->getDisplay())) {
        UIWidgetPtr target;
        if (!findInlineWrapTarget(w, target)) {
            anchor(w, Fw::AnchorLeft, last, Fw::AnchorRight);
            anchor(w, Fw::AnchorVerticalCenter, last, Fw::AnchorVerticalCenter);
        } else {
            anchorByTextAlign(w, alignment);
            anchor(w, Fw::AnchorTop, target, Fw::AnchorBottom);
        }
        return;
    }
    anchorByTextAlign(w, alignment);
    anchor(w, Fw::AnchorTop, last, Fw::AnchorBottom);
}

// An edge is hooked where its inset is set. With neither side given on an axis, left and top are
// the fallback; with both given, both edges are hooked. Setting only bottom therefore gives left
// and bottom.
void HtmlFlowPass::absoluteRules(UIWidget& w)
{
    const bool left = w.getCssLeft().unit != CssLength::Auto;
    const bool right = w.getCssRight().unit != CssLength::Auto;
    const bool top = w.getCssTop().unit != CssLength::Auto;
    const bool bottom = w.getCssBottom().unit != CssLength::Auto;
    if (right) {
        toParent(w, Fw::AnchorRight);
        if (left) toParent(w, Fw::AnchorLeft);
    } else {
        toParent(w, Fw::AnchorLeft);
    }
    if (!bottom) {
        toParent(w, Fw::AnchorTop);
    } else {
        if (top) toParent(w, Fw::AnchorTop);
        toParent(w, Fw::AnchorBottom);
    }
}

void HtmlFlowPass::updateHtmlFlow(UIWidget& w)
{
    if (!w.getHtmlNode() || !w.isInHtmlFlow()) return;
    // Holds a reference for the whole pass, so the widget outlives whatever the layout calls do.
    const UIWidgetPtr keepAlive = w.self();
    const UIWidgetPtr parent = w.getParent();
    if (!parent) return;
    // Old anchors go before the display test: a widget that turned hidden must not keep any.
    w.clearAnchors();
    if (w.getDisplay() == DisplayType::None) return;
    const UIAnchorLayoutPtr layout = w.getAnchoredLayout();
    if (!layout) return;
    // A full pass of the parent's layout per added anchor would place every sibling once per
    // sibling: the widget alone is placed now, hooked only to what comes before it, and the
    // siblings once, after the batch.
    layout->disableUpdates();
    anchorByRules(w, parent);
    layout->enableUpdates();
    // The rectangle has to be set now, as the passes of the following siblings measure lines and
    // float positions from it.
    layout->placeWidget(w.self());
    layout->updateLater();
}

// The first match takes the widget whole, so the order is the priority: placement beats
// everything, then comes a table cell as parent, then absolute positioning. Only the remaining
// widgets get as far as the float side and the parent's display.
void HtmlFlowPass::anchorByRules(UIWidget& w, const UIWidgetPtr& parent)
{
    if (w.cssBox().placement != 0) {
        anchorByPlacement(w);
        return;
    }
    if (parent->getDisplay() == DisplayType::TableCell) {
        cellRules(w);
        return;
    }
    if (isAbsolute(w)) {
        absoluteRules(w);
        return;
    }
    const FloatType side = ignoresFloats(parent->getDisplay()) ? FloatType::None : floatSide(w.cssBox().cssFloat);
    const FlowContext context = collectFlowContext(w, side);
    if (parent->getDisplay() == DisplayType::Block || parent->getDisplay() == DisplayType::InlineBlock)
        textAlignRules(w, *parent, context, side);
    else
        generalRules(w, *parent, context, side);
}

// The widget's own value wins, then the nearest one among the table and table parts above it. The
// walk stops at the first ancestor that is neither, so a style on a block around the table is not
// seen. Empty when no value is found.
std::string HtmlFlowPass::getTableInheritedStyle(const UIWidget& w, std::string_view property)
{
    if (w.getHtmlNode())
        if (const std::string_view value = w.getHtmlNode()->getStyle(property); !value.empty())
            return std::string(value);
    for (UIWidgetPtr widget = w.getParent();
         widget && (widget->getDisplay() == DisplayType::Table || isTablePartDisplay(widget->getDisplay()));
         widget = widget->getParent())
        if (widget->getHtmlNode())
            if (const std::string_view value = widget->getHtmlNode()->getStyle(property); !value.empty())
                return std::string(value);
    return {};
}
