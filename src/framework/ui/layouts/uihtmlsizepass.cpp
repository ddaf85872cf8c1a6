/*
 * Turns the CSS widths and heights of an HTML widget into pixel sizes, drawing on its parent or
 * containing block from above and on its children from below. Control enters through
 * updateHtmlSize, and run then treats the widget as text, flex item, absolute box, flex container,
 * table part or plain box. Relative sizes come first and content is measured afterwards, because
 * lines break at the width just applied. The measure recursion sizes nested boxes bottom-up and
 * re-enters run for text children. What the steps know of each other lives in the widgets' rects
 * and in their CssLength records, where unit, dirty flag, stamp and computed value decide whether
 * an axis still needs work.
 */
#include "framework/ui/layouts/uihtmlsizepass.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <vector>

#include <absl/container/inlined_vector.h>

#include "framework/html/htmlnode.h"
#include "framework/ui/layouts/uicsslength.h"
#include "framework/ui/layouts/uicssvalues.h"
#include "framework/ui/layouts/uiflexlayout.h"
#include "framework/ui/layouts/uihtmllayout.h"
#include "framework/ui/layouts/uihtmlplacement.h"
#include "framework/ui/layouts/uihtmltable.h"
#include "framework/ui/uiwidget.h"

namespace {

// The root counts as depth 0. One level past the cap measure leaves its outputs untouched and
// fitContentWidth returns 0, so deeper boxes add nothing to the sizes above them.
constexpr int MaxMeasureDepth = 32;

// The children a pass walks while script callbacks may change the list.
using ChildrenCopy = absl::InlinedVector<UIWidgetPtr, 1>;

// The stamp keeps a length from being resolved twice in one batch: a dirty length that carries the
// current counter is no longer pending.
bool isPending(const CssLength& length)
{
    return length.dirty && length.stamp != htmlBatchCounter();
}

// Callers take any other value as a column, so a new row-like direction has to be added here.
bool isRowDirection(uint8_t direction)
{
    return direction == cssvalue::FlexRow || direction == cssvalue::FlexRowReverse;
}

// A temporary length unit, restored on every way out.
class ScopedUnit
{
public:
    // The old unit is saved in the initialiser list, before the body overwrites it. Other fields
    // changed during the scope, such as the dirty flag, are not put back.
    ScopedUnit(CssLength& length, uint8_t unit) : m_length(length), m_saved(length.unit) { length.unit = unit; }
    ~ScopedUnit() { m_length.unit = m_saved; }
    // A copy would write the saved unit back a second time when it is destroyed.
    ScopedUnit(const ScopedUnit&) = delete;
    ScopedUnit& operator=(const ScopedUnit&) = delete;

private:
    CssLength& m_length;
    uint8_t m_saved;
};

// The whole stored length and its dirty flag come back; a rect change stays.
class ScopedLength
{
public:
    // Saves the length as it is at construction, so build this before changing the unit, as
    // childSize does.
    explicit ScopedLength(CssLength& length) : m_length(length), m_saved(length) {}
    ~ScopedLength() { m_length = m_saved; }
    ScopedLength(const ScopedLength&) = delete;
    ScopedLength& operator=(const ScopedLength&) = delete;

private:
    CssLength& m_length;
    CssLength m_saved;
};

// A rect 100 wide with paddings 10 and 20 gives 70. Paddings wider than the rect give a negative
// result, which run and applyRelativeSizes read as no available width.
int32_t contentWidth(const UIWidget& w)
{
    return w.getRect().width() > 0 ? w.getRect().width() - w.getPaddingLeft() - w.getPaddingRight() : 0;
}

int32_t contentHeight(const UIWidget& w)
{
    return w.getRect().height() > 0 ? w.getRect().height() - w.getPaddingTop() - w.getPaddingBottom() : 0;
}

bool isAbsolute(const UIWidget& w)
{
    return w.cssBox().isAbsolute();
}

// A measured size closer than 2 pixels to the current one is not applied.
int32_t applyMeasuredWidth(UIWidget& w, int32_t width)
{
    // At 100 wide, a measured 101 is dropped and 102 is applied. The result is read back from the
    // rect, so the caller records the width the box really has.
    if (std::abs(width - rectWidth(w)) >= 2) w.setWidth(width);
    return rectWidth(w);
}

int32_t applyMeasuredHeight(UIWidget& w, int32_t height)
{
    if (std::abs(height - rectHeight(w)) >= 2) w.setHeight(height);
    return rectHeight(w);
}

// An absolute child of a flex container is no flex item; run sizes it against its containing block
// instead.
bool isFlexItem(const UIWidget& w, const UIWidget& parent)
{
    return isFlexContainerDisplay(parent.getDisplay()) && !isAbsolute(w);
}

// An element with the inherit-text style is sized like a text node by run, whereas measure tests
// the node type alone and sends such an element down its other branches.
bool isTextWidget(const UIWidget& w)
{
    return w.getHtmlNode() &&
           (w.getHtmlNode()->type == HtmlNodeType::Text || w.getHtmlNode()->getStyle("inherit-text") == "true");
}

// Tells whether the widget shares its line with another box. Hidden, floated and absolute siblings
// do not count, since they take no room on the line.
bool hasInlineSiblings(const UIWidget& w, const UIWidget& parent)
{
    if (!isInlineLevelDisplay(w.getDisplay())) return false;
    for (const UIWidgetPtr& sibling : parent.getChildren())
        if (sibling.get() != &w && sibling->isInHtmlFlow() && sibling->getDisplay() != DisplayType::None &&
            !sibling->cssBox().isFloated() && !isAbsolute(*sibling) && isInlineLevelDisplay(sibling->getDisplay()))
            return true;
    return false;
}

// The search starts at the parent and stops at the nearest table, so a cell of a nested table
// finds the inner one. The result is null outside a table.
UIWidgetPtr tableOf(const UIWidget& w)
{
    for (UIWidgetPtr ancestor = w.getParent(); ancestor; ancestor = ancestor->getParent())
        if (ancestor->getDisplay() == DisplayType::Table) return ancestor;
    return nullptr;
}

// The width of the text on one line. The laid-out lines were wrapped at the width the
// widget had, which a longer text or a wider font must not keep.
int32_t unwrappedTextWidth(const UIWidget& w)
{
    // A natural width of 0 gives no usable measure, so the laid-out text size stands in for it.
    return w.getNaturalTextSize().width() > 0 ? w.getNaturalTextSize().width() : w.getTextSize().width();
}

} // namespace

// Chooses the width at which the text wraps; no height is set here. In a 300 pixel parent that
// does not fit its content, a text 80 wide gets 80 beside inline siblings and 300 when alone. A
// fit-content parent gives it its unwrapped width.
void HtmlSizePass::sizeText(UIWidget& w, UIWidget& parent)
{
    w.setTextVerticalAutoResize(true);
    const int32_t textWidth = unwrappedTextWidth(w);
    const bool inlineSiblings = hasInlineSiblings(w, parent);
    int32_t target = 0;
    if (parent.getCssWidth().unit == CssLength::FitContent) {
        w.setTextHorizontalAutoResize(true);
        target = textWidth;
        const int32_t cellWidth = contentWidth(parent);
        // A cell that already has a width narrower than the text makes it wrap: 60 pixels of
        // content and a text of 200 give 60. A cell without a width yet reports 0 and keeps the
        // unwrapped width.
        if (parent.getDisplay() == DisplayType::TableCell && cellWidth > 0 && cellWidth < textWidth) {
            w.setTextHorizontalAutoResize(false);
            target = cellWidth;
        }
    } else {
        w.setTextHorizontalAutoResize(false);
        target = rectWidth(parent);
        // A text width of 0 would collapse the widget, so the parent's width stays in that case.
        if (textWidth > 0 && inlineSiblings) target = std::min(target, textWidth);
    }
    // Only a width change moves the line: re-flowing on every pass would
    // queue the fit-content ancestors, whose measurement sizes this text again.
    if (target != rectWidth(w)) {
        w.setWidth(target);
        if (inlineSiblings) {
            scheduleChildrenFlow(parent, w);
            if (parent.getCssWidth().unit != CssLength::FitContent) w.invalidateAutoHeightAncestors();
        }
    }
    // Has to follow setWidth, so that the text wraps at the new width; it also runs when the width
    // stood.
    w.updateText();
    // The grid layout takes the cell heights from the text as it is wrapped now; the
    // table's pass is queued once for all the texts of a round.
    if (isTablePartDisplay(parent.getDisplay()))
        if (const UIWidgetPtr table = tableOf(w)) table->scheduleHtmlTask(HtmlTask::SizePass);
}

// Gives a flex item the width of its content. Measuring passes applySelf as false, so the item's
// own size is set here: content of 120 with paddings of 5 on both sides makes 130.
void HtmlSizePass::sizeFlexItemWidth(UIWidget& w)
{
    int32_t measured = 0;
    int32_t height = 0;
    {
        // Under this unit measure breaks no lines and takes the unwrapped width of text children.
        // The block ends before markApplied, which must see the real unit again.
        const ScopedUnit fit(w.layoutCssWidth(), CssLength::FitContent);
        measure(w, measured, height, -1, 0, false);
    }
    const int32_t paddings = w.getPaddingLeft() + w.getPaddingRight();
    int32_t width = std::max(0, paddings + measured);
    if (width < 1 && !w.getText().empty()) width = paddings + w.getTextSize().width();
    markApplied(w.layoutCssWidth(), applyMeasuredWidth(w, width));
}

// Finds the height in one of three ways: a wrapping row container is laid out and its rect read
// back, another flex container adds up or compares its children's present heights, and any other
// box has its content measured.
void HtmlSizePass::sizeColumnItemHeight(UIWidget& w)
{
    const int32_t paddings = w.getPaddingTop() + w.getPaddingBottom();
    int32_t height = 0;
    if (isFlexContainerDisplay(w.getDisplay())) {
        const bool row = isRowDirection(w.getFlexDirection());
        // The height of wrapping rows depends on where the lines break, which takes a real layout
        // and thus a valid rect. The last test keeps a layout already running on this widget from
        // being entered again.
        if (row && w.getFlexWrap() != cssvalue::FlexNoWrap && w.getRect().isValid() && !w.isInFlexLayout()) {
            FlexLayout::layoutFlex(w);
            height = rectHeight(w);
        } else {
            int count = 0;
            for (const UIWidgetPtr& child : w.getChildren()) {
                if (child->getDisplay() == DisplayType::None || isAbsolute(*child)) continue;
                const int32_t outer =
                    std::max(0, rectHeight(*child) + child->getMarginTop() + child->getMarginBottom());
                // Children of outer heights 20, 30 and 10 give 30 in a row; in a column with a gap
                // of 5 they give 20 + 35 + 15 = 70.
                if (row)
                    height = std::max(height, outer);
                else
                    height += outer + (count > 0 ? w.getRowGap() : 0);
                ++count;
            }
            height = std::max(0, height + paddings);
            // A container with no counted children and no paddings keeps the height it has instead
            // of collapsing to 0.
            if (height <= 0 && rectHeight(w) >= 1) height = rectHeight(w);
        }
    } else {
        int32_t maxWidth = 0;
        int32_t measured = 0;
        {
            const ScopedUnit fit(w.layoutCssHeight(), CssLength::FitContent);
            measure(w, maxWidth, measured, -1, 0, false);
        }
        height = paddings + measured;
    }
    if (height < 1 && !w.getText().empty()) height = w.getTextSize().height() + paddings;
    markApplied(w.layoutCssHeight(), applyMeasuredHeight(w, height));
}

// Tells whether the child's rect cannot be taken as it stands. The last test relies on the order
// of the DisplayType enumerators: one inserted between Inline and TableCaption would be measured
// too.
bool HtmlSizePass::needsMeasuring(const UIWidget& child)
{
    const bool unknownWidth = !child.getRect().isValid() && child.getCssWidth().computed < 0;
    const bool unknownHeight = !child.getRect().isValid() && child.getCssHeight().computed < 0;
    return unknownWidth || unknownHeight || (isPending(child.getCssWidth()) && isRelativeLength(child.getCssWidth())) ||
           (isPending(child.getCssHeight()) && isRelativeLength(child.getCssHeight())) ||
           (child.getDisplay() >= DisplayType::Inline && child.getDisplay() <= DisplayType::TableCaption);
}

// Finds the size of a child whose rect may be out of date, from its children if it has some and
// otherwise from its text. It calls measure one level deeper, and the two recurse through each
// other down to MaxMeasureDepth.
void HtmlSizePass::childSize(UIWidget& child, int depth, int32_t& width, int32_t& height)
{
    int32_t measuredWidth = 0;
    int32_t measuredHeight = 0;
    if (!child.getChildren().empty()) {
        // An auto-width block breaks its lines at the content width it has now. Other boxes pass
        // -1, which measure turns into 0 under the fit-content unit, so their lines do not break.
        const bool fillsWidth = child.getCssWidth().unit == CssLength::Auto && isBlockLevelDisplay(child.getDisplay());
        const int32_t available = fillsWidth ? contentWidth(child) : -1;
        {
            // The width length alone is protected; what measure records on the height length
            // remains.
            const ScopedLength keep(child.layoutCssWidth());
            child.layoutCssWidth().unit = CssLength::FitContent;
            measure(child, measuredWidth, measuredHeight, available, depth + 1, true);
        }
        // Runs before the rect is read below, so that the result includes the flex layout. It is
        // skipped while that layout is already running on the child.
        if (isFlexContainerDisplay(child.getDisplay()) && !child.isInFlexLayout()) FlexLayout::layoutFlex(child);
    } else if (!child.getText().empty()) {
        measuredWidth = child.getTextSize().width();
        measuredHeight = child.getTextSize().height();
    }
    const int32_t rw = rectWidth(child);
    const int32_t rh = rectHeight(child);
    // A rect of 50 and a measured 80 give 80. With no rect width, a computed 40 wins over the
    // measured 80, and the measurement counts when nothing was computed.
    width = rw > 0 ? std::max(rw, measuredWidth)
                   : (child.getCssWidth().computed >= 0 ? child.getCssWidth().computed : measuredWidth);
    height = rh > 0 ? std::max(rh, measuredHeight)
                    : (child.getCssHeight().computed >= 0 ? child.getCssHeight().computed : measuredHeight);
}

// Walks the children as a flow: inline boxes gather on a line, a block closes the line and takes
// its own, heights add up and the widest line wins. The outputs leave out the paddings of `w`.
// Callers must initialise them, since the width is raised to a maximum and the height is added to.
// With applySelf the pending relative lengths of `w` are set as well.
void HtmlSizePass::measure(UIWidget& w, int32_t& maxWidthOut, int32_t& heightOut, int32_t available, int depth,
                           bool applySelf)
{
    if (depth > MaxMeasureDepth) return;
    const bool flex = isFlexContainerDisplay(w.getDisplay());
    const bool rowFlex = flex && isRowDirection(w.getFlexDirection());
    const bool columnFlex = flex && !rowFlex;
    const int32_t gap = rowFlex ? std::max(0, w.getColumnGap()) : columnFlex ? std::max(0, w.getRowGap()) : 0;
    // Zero turns off line breaking further down, so a fit-content box is measured with its inline
    // content on one line.
    if (available < 0) available = w.getCssWidth().unit == CssLength::FitContent ? 0 : contentWidth(w);

    int32_t maxWidth = 0;
    int32_t height = 0;
    int32_t lineWidth = 0;
    int32_t lineHeight = 0;
    int count = 0;
    // Closing an empty line adds nothing, so blocks may call this without checking whether a line
    // is open.
    const auto closeLine = [&] {
        height += lineHeight;
        maxWidth = std::max(maxWidth, lineWidth);
        lineWidth = 0;
        lineHeight = 0;
    };
    // A copy: the size passes below may reorder nothing, but a script callback could. A box
    // without children allocates nothing, nor one with a single child (a nested chain's every
    // box); the copy is no larger on the stack than a vector, as this recursion runs deep.
    const ChildrenCopy children(w.getChildren().begin(), w.getChildren().end());
    for (const UIWidgetPtr& child : children) {
        if (child->cssBox().isFloated() || isAbsolute(*child) || child->getDisplay() == DisplayType::None) continue;
        int32_t width = 0;
        int32_t childHeight = 0;
        const bool textNode = child->getHtmlNode() && child->getHtmlNode()->type == HtmlNodeType::Text;
        // Under a fit-content box the unwrapped width is read without sizing the text. The width
        // of an earlier wrap would otherwise hold the box at its old size.
        if (textNode && w.getCssWidth().unit == CssLength::FitContent && unwrappedTextWidth(*child) > 0) {
            width = unwrappedTextWidth(*child);
            childHeight = std::max(child->getTextSize().height(), rectHeight(*child));
        } else if (textNode) {
            // The text needs its width from the parent before its height is known, so it is sized
            // first and its rect read afterwards.
            updateHtmlSize(*child);
            width = rectWidth(*child);
            childHeight = rectHeight(*child);
        } else if (needsMeasuring(*child)) {
            childSize(*child, depth, width, childHeight);
        } else {
            width = rectWidth(*child);
            childHeight = rectHeight(*child);
        }
        // Negative margins may shrink a box to nothing but do not pull the total below what the
        // other boxes need.
        const int32_t outerWidth = std::max(0, width + child->getMarginLeft() + child->getMarginRight());
        const int32_t outerHeight = std::max(0, childHeight + child->getMarginTop() + child->getMarginBottom());

        // In a flex container the direction decides whether children stack, whatever their own
        // display is.
        const bool block = flex ? columnFlex : isBlockLevelDisplay(child->getDisplay());
        if (block) {
            closeLine();
            if (columnFlex && count > 0) height += gap;
            height += outerHeight;
            maxWidth = std::max(maxWidth, outerWidth);
        } else {
            // With 100 available, boxes of 60x20 and 50x30 would reach 110, so the second starts a
            // new line and the content becomes 60x50. A first box wider than the space stays where
            // it is, as an empty line is not closed. Flex rows are measured unbroken.
            if (!flex && lineWidth > 0 && available > 0 && lineWidth + outerWidth > available) closeLine();
            if (rowFlex && count > 0) lineWidth += gap;
            lineWidth += outerWidth;
            lineHeight = std::max(lineHeight, outerHeight);
        }
        ++count;
    }
    // The last line is still open when the children end.
    closeLine();
    maxWidthOut = std::max(maxWidthOut, maxWidth);
    heightOut += height;
    if (!applySelf) return;

    // The children are done by now, so nested boxes take their sizes from the inside out. Content
    // of 80 with paddings of 10 on both sides sets a width of 100.
    if (isPending(w.getCssWidth()) && isRelativeLength(w.getCssWidth())) {
        w.setWidth(std::max(0, w.getPaddingLeft() + w.getPaddingRight() + maxWidth));
        markApplied(w.layoutCssWidth(), rectWidth(w));
    }
    if (isPending(w.getCssHeight()) && isRelativeLength(w.getCssHeight())) {
        w.setHeight(std::max(0, w.getPaddingTop() + w.getPaddingBottom() + height));
        markApplied(w.layoutCssHeight(), rectHeight(w));
    }
}

// Queues the absolute boxes whose containing block is `block`. The walk passes through static
// descendants and stops at positioned ones, which contain their own absolute boxes. It mirrors the
// upward search in getContainingBlock, so the two must change together.
void HtmlSizePass::requeueContainedBoxes(const UIWidget& block)
{
    if (block.getPositionType() == PositionType::Static) return;
    std::vector<const UIWidget*> pending{&block};
    while (!pending.empty()) {
        const UIWidget* widget = pending.back();
        pending.pop_back();
        for (const UIWidgetPtr& child : widget->getChildren()) {
            if (isAbsolute(*child))
                child->scheduleHtmlTask(HtmlTask::SizePass);
            else if (child->getPositionType() == PositionType::Static)
                pending.push_back(child.get());
        }
    }
}

// The order matters: relative sizes, then the offsets of an absolute box, then fitting the
// content, then flex or table layout. A later step reads the rect that the earlier ones left.
void HtmlSizePass::run(UIWidget& w)
{
    const UIWidgetPtr parent = w.getParent();
    if (!parent || !w.isInHtmlFlow()) return;
    // However the pass leaves, the boxes this one contains follow a change of its size.
    struct Follow
    {
        UIWidget& block;
        // Taken when the struct is built, so it has to stay ahead of the first call that can
        // resize the widget.
        Size before;
        ~Follow()
        {
            if (block.getRect().size() != before) requeueContainedBoxes(block);
        }
    } follow{w, w.getRect().size()};
    // Text takes its width from its parent and skips the handling of CSS lengths below.
    if (isTextWidget(w)) {
        sizeText(w, *parent);
        return;
    }

    const bool absolute = isAbsolute(w);
    const bool flexItem = isFlexItem(w, *parent);
    const bool columnItem = flexItem && !isRowDirection(parent->getFlexDirection());
    // Outside a running flex layout an auto-width item is neither measured here nor stretched,
    // since applyRelativeSizes skips automatic widths of flex items.
    const bool flexRunning = parent->isInFlexLayout();
    // Looser than isPending: a dirty length already stamped in this batch is measured again when
    // the flex layout asks for it.
    const auto unsettled = [&](const CssLength& length) {
        return length.dirty || length.computed < 0 || !w.getRect().isValid();
    };
    const bool measureWidth = flexItem && flexRunning && isAutoOrFit(w.getCssWidth()) && unsettled(w.getCssWidth());
    const bool widthWork = measureWidth || (isPending(w.getCssWidth()) && (w.getCssWidth().unit == CssLength::Auto ||
                                                                           w.getCssWidth().unit == CssLength::Percent));
    const bool measureHeight =
        columnItem && flexRunning && isAutoOrFit(w.getCssHeight()) && unsettled(w.getCssHeight());
    const bool heightWork =
        measureHeight || (isPending(w.getCssHeight()) && w.getCssHeight().unit == CssLength::Percent);

    if (widthWork || heightWork) {
        // An absolute box refers to the whole rect of its container, a box in the flow to the
        // content area. In a container 200 wide with paddings of 10 on both sides, 50% gives 100
        // for the first and 90 for the second.
        const UIWidgetPtr container = absolute ? getContainingBlock(w) : parent;
        // The value -1 leaves an axis alone, while 0 is a real size to resolve against.
        int32_t availableWidth = -1;
        int32_t availableHeight = -1;
        if (measureWidth)
            sizeFlexItemWidth(w);
        else if (widthWork && container)
            availableWidth = absolute ? rectWidth(*container) : contentWidth(*container);
        if (measureHeight)
            sizeColumnItemHeight(w);
        else if (heightWork && container)
            availableHeight = absolute ? rectHeight(*container) : contentHeight(*container);
        if (availableWidth >= 0 || availableHeight >= 0) applyRelativeSizes(w, availableWidth, availableHeight);
    }

    // Comes before the content is measured, because the offsets can give the box its size.
    if (absolute) HtmlPlacement::placeAbsolute(w);

    if (w.getChildren().empty() && w.getText().empty()) {
        w.layoutCssWidth().dirty = false;
        w.layoutCssHeight().dirty = false;
        return;
    }
    const bool flexContainer = isFlexContainerDisplay(w.getDisplay());
    const auto pendingFit = [](const CssLength& length) {
        return isPending(length) && length.unit == CssLength::FitContent;
    };
    // Flex containers are left out because FlexLayout sizes them below.
    if (!flexContainer && (pendingFit(w.getCssWidth()) || pendingFit(w.getCssHeight()))) {
        int32_t maxWidth = 0;
        int32_t height = 0;
        // The outputs go unused: measureContent applies the fitted size to the widget itself.
        measureContent(w, maxWidth, height, -1);
    }
    if (flexContainer) {
        FlexLayout::layoutFlex(w);
        w.layoutCssWidth().dirty = false;
        w.layoutCssHeight().dirty = false;
        return;
    }
    if (w.getDisplay() == DisplayType::Table) {
        // The columns must come second, as the grid layout undoes column widths set before it.
        HtmlTableLayout::layoutTable(w);
        HtmlTableLayout::computeAndApplyTableColumns(w);
    } else if (isTablePartDisplay(w.getDisplay())) {
        // The table's whole pass, once for all its parts: run here, each cell would lay
        // out the table again, and the grid layout alone would undo the column widths.
        if (const UIWidgetPtr table = tableOf(w)) table->scheduleHtmlTask(HtmlTask::SizePass);
    }
    if (w.getHtmlNode() && !w.getText().empty()) w.updateText();
}

// The reference is declared first and so released last, after run and its follow-up on the
// contained boxes have finished with the widget, even if a script callback removes it from the
// tree.
void HtmlSizePass::updateHtmlSize(UIWidget& widget)
{
    const UIWidgetPtr keepAlive = widget.self();
    const HtmlPassScope passes;
    run(widget);
}

void HtmlSizePass::htmlSizePass(UIWidget& widget)
{
    if (widget.isOnHtml()) updateHtmlSize(widget);
}

// Resolves percentages and automatic widths from above and carries a change down to the children.
// The result tells whether an automatic width took the available space, not whether the size
// changed.
bool HtmlSizePass::applyRelativeSizes(UIWidget& widget, int32_t availableWidth, int32_t availableHeight)
{
    const UIWidgetPtr parent = widget.getParent();
    const bool flexItem = parent && isFlexItem(widget, *parent);
    CssLength& cssWidth = widget.layoutCssWidth();
    CssLength& cssHeight = widget.layoutCssHeight();
    bool tookAvailable = false;
    bool changed = false;
    if (availableWidth >= 0) {
        int32_t width = -1;
        if (isPending(cssWidth) && cssWidth.unit == CssLength::Percent) {
            // Percentages need a pending length, but a full-width display takes the available
            // width even when nothing is pending, so it follows a parent that was resized.
            width = percentOf(cssWidth.value, availableWidth);
        } else if (!flexItem && cssWidth.unit == CssLength::Auto &&
                   (isPending(cssWidth) || isFullWidthDisplay(widget.getDisplay()))) {
            width = availableWidth;
            tookAvailable = true;
        }
        if (width >= 0) {
            // Compared before setWidth, since afterwards the old width is gone.
            changed = width != rectWidth(widget);
            widget.setWidth(width);
            markApplied(cssWidth, rectWidth(widget));
        }
    }
    if (availableHeight >= 0 && isPending(cssHeight) && cssHeight.unit == CssLength::Percent) {
        const int32_t height = percentOf(cssHeight.value, availableHeight);
        changed = changed || height != rectHeight(widget);
        widget.setHeight(height);
        markApplied(cssHeight, rectHeight(widget));
    }
    // With an unchanged size the children's percentages keep their base, so the descent ends here.
    // Flex containers hand out the space to their items themselves.
    if (!changed || isFlexContainerDisplay(widget.getDisplay())) return tookAvailable;

    const int32_t width = contentWidth(widget);
    const int32_t height = contentHeight(widget);
    const ChildrenCopy children(widget.getChildren().begin(), widget.getChildren().end());
    // Children with neither automatic nor percentage lengths do not depend on this size, and their
    // subtrees are skipped with them.
    for (const UIWidgetPtr& child : children)
        if (child->getCssWidth().unit == CssLength::Auto || child->getCssWidth().unit == CssLength::Percent ||
            child->getCssHeight().unit == CssLength::Percent)
            applyRelativeSizes(*child, width, height);
    return tookAvailable;
}

// The size of the widget itself is updated too, unlike in measureHtmlContent. A negative
// `availableWidth` lets measure choose the space.
void HtmlSizePass::measureContent(UIWidget& widget, int32_t& maxWidth, int32_t& height, int32_t availableWidth)
{
    const UIWidgetPtr keepAlive = widget.self();
    const HtmlPassScope passes;
    measure(widget, maxWidth, height, availableWidth, 0, true);
}

// Leaves the widget's own size alone, though children may still be resized while they are
// measured.
void HtmlSizePass::measureHtmlContent(UIWidget& widget, int32_t& maxWidth, int32_t& height)
{
    const HtmlPassScope passes;
    measure(widget, maxWidth, height, -1, 0, false);
}

// Works from styles without changing a widget. A child of 200 pixels with margins of 5 on both
// sides counts 210, and a parent with paddings of 10 and no margins makes it 230. Negative margins
// count as 0.
int32_t HtmlSizePass::fitContentWidth(const UIWidget& widget, int depth)
{
    if (depth > MaxMeasureDepth || !widget.isExplicitlyVisible()) return 0;
    const int32_t margins = std::max(widget.getMarginLeft(), 0) + std::max(widget.getMarginRight(), 0);
    // A pixel width settles the matter, so the children are not looked at.
    if (widget.getCssWidth().unit == CssLength::Pixels) return margins + std::max(widget.getCssWidth().value, 0);
    int32_t widest = 0;
    for (const UIWidgetPtr& child : widget.getChildren()) widest = std::max(widest, fitContentWidth(*child, depth + 1));
    // Without a pixel width below, the box reports 0, paddings and margins included, so that empty
    // wrappers do not widen the result.
    return widest > 0 ? widest + widget.getPaddingLeft() + widget.getPaddingRight() + margins : 0;
}

// The result is null when the widget has no parent. A box that is not absolute gets its direct
// parent, whatever that parent's position is.
UIWidgetPtr HtmlSizePass::getContainingBlock(const UIWidget& widget)
{
    UIWidgetPtr ancestor = widget.getParent();
    if (!isAbsolute(widget)) return ancestor;
    // With only static ancestors the top-most one contains the widget.
    while (ancestor && ancestor->getPositionType() == PositionType::Static) {
        UIWidgetPtr next = ancestor->getParent();
        if (!next) break;
        ancestor = std::move(next);
    }
    return ancestor;
}
