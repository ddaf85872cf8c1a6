#include "framework/ui/layouts/uihtmlplacement.h"

#include <algorithm>
#include <iterator>

#include "framework/ui/layouts/uianchorlayout.h"
#include "framework/ui/layouts/uicsslength.h"
#include "framework/ui/layouts/uihtmllayout.h"
#include "framework/ui/layouts/uihtmlsizepass.h"
#include "framework/ui/layouts/uihtmlstate.h"
#include "framework/ui/uiwidget.h"

namespace {

bool isInlineBox(DisplayType display)
{
    return display == DisplayType::Inline || display == DisplayType::InlineBlock;
}

bool isSet(const CssLength& offset)
{
    return offset.unit != CssLength::Auto;
}

// The pixels an offset or a line height stands for in the anchor pass.
int32_t pixels(const CssLength& length)
{
    return length.value;
}

int32_t lineHeightPixels(const UIWidget& widget)
{
    const CssLength& length = widget.getLineHeight();
    return length.unit == CssLength::Pixels || length.unit == CssLength::Em ? length.value : 0;
}

// Two margins that meet between stacked blocks: the larger when both are positive, else their sum.
int32_t collapse(int32_t own, int32_t other)
{
    return own > 0 && other > 0 ? std::max(own, other) : own + other;
}

bool takesAutoMargins(DisplayType display)
{
    return display == DisplayType::Block || display == DisplayType::Flex || display == DisplayType::Grid ||
           display == DisplayType::Table || display == DisplayType::ListItem;
}

bool centresAutoMargins(DisplayType parentDisplay)
{
    return parentDisplay == DisplayType::Block || parentDisplay == DisplayType::InlineBlock ||
           parentDisplay == DisplayType::TableCell || parentDisplay == DisplayType::ListItem;
}

int32_t sizeOf(const UIWidget& widget, bool horizontal)
{
    return horizontal ? rectWidth(widget) : rectHeight(widget);
}

// A px offset as given, a percent of the containing block's extent; any other unit is 0.
int32_t offsetOf(const CssLength& offset, int32_t extent)
{
    if (offset.unit == CssLength::Pixels) return offset.value;
    if (offset.unit == CssLength::Percent) return percentOf(offset.value, extent);
    return 0;
}

} // namespace

// One axis of an absolute box: which offsets are set and their pixels.
struct HtmlPlacement::Axis
{
    bool startSet;
    bool endSet;
    int32_t start;
    int32_t end;
};

HtmlPlacement::HtmlPlacement(const UIAnchorLayout& layout, const UIWidget& widget, const UIWidgetPtr& parent)
    : m_widget(widget), m_parent(parent)
{
    const bool absolute = widget.cssBox().isAbsolute();
    // An absolute box is block-level whatever its display: it takes no line's margins.
    m_inline = isInlineBox(widget.getDisplay()) && !absolute;
    if (absolute) m_containingBlock = HtmlSizePass::getContainingBlock(widget);
    m_autoMarginCentre = (widget.isMarginLeftAuto() || widget.isMarginRightAuto()) && !absolute &&
                         !widget.cssBox().isFloated() && takesAutoMargins(widget.getDisplay()) &&
                         centresAutoMargins(parent->getDisplay());
    readLine(layout, parent);
}

void HtmlPlacement::readLine(const UIAnchorLayout& layout, const UIWidgetPtr& parent)
{
    if (!m_inline) return;
    // The child's own index finds it at once; a search would make a pass over many inline
    // children quadratic.
    const auto& siblings = parent->getChildren();
    const int32_t index = m_widget.getChildIndexInParent() - 1;
    if (index < 0 || index >= static_cast<int32_t>(siblings.size()) || siblings[index].get() != &m_widget) return;
    const auto self = siblings.begin() + index;
    const UIWidget* previous = self == siblings.begin() ? nullptr : std::prev(self)->get();

    const bool startsLine = !previous || previous->getDisplay() == DisplayType::Block;
    const bool centred =
        parent->getTextAlign() == Fw::AlignCenter || parent->cssBox().justifyItems == JustifyItemsType::Center;
    const UIAnchorGroup* own = layout.getAnchorGroup(*self);
    const auto hasAnchor = [own](const auto& matches) {
        return own && std::any_of(own->anchors.begin(), own->anchors.end(),
                                  [&matches](const UIAnchorPtr& anchor) { return matches(*anchor); });
    };
    // A box that the flow centred on the parent after a wrap starts a line of its own.
    const bool wrappedCentred = hasAnchor([](const UIAnchor& anchor) {
        return anchor.anchoredEdge == Fw::AnchorHorizontalCenter && anchor.hookedWidgetId == "parent";
    });
    const bool centresLine = centred && (!previous || !isInlineBox(previous->getDisplay()) || wrappedCentred);
    if (startsLine && m_widget.getDisplay() == DisplayType::InlineBlock) m_lineTopMargin = m_widget.getMarginTop();

    // The siblings that share the line, as long as they fit the parent's content width. A box's
    // width holds its paddings already: the line is measured on the boxes' outer widths.
    if (startsLine || centresLine) {
        const int32_t available =
            std::max(0, parent->getRect().width() - parent->getPaddingLeft() - parent->getPaddingRight());
        int32_t used = m_widget.getMarginLeft() + m_widget.getMarginRight() + m_widget.getRect().width();
        for (auto it = std::next(self); it != siblings.end(); ++it) {
            const UIWidget& sibling = **it;
            if (!sibling.isInHtmlFlow() || sibling.cssBox().isAbsolute() || !isInlineBox(sibling.getDisplay())) break;
            const int32_t size = sibling.getMarginLeft() + sibling.getRect().width() + sibling.getMarginRight();
            if (available > 0 && used + size > available) break;
            used += size;
            if (centresLine) m_lineExtent += size;
            if (startsLine && sibling.getDisplay() == DisplayType::InlineBlock)
                m_lineTopMargin = std::max(m_lineTopMargin, sibling.getMarginTop());
        }
    }

    // A line whose followers centre on this box: it moves down by half of what the tallest adds.
    const auto centresOn = [&layout](const UIWidgetPtr& sibling, const UIWidget& chained) {
        const UIAnchorGroup* group = layout.getAnchorGroup(sibling);
        const auto hooksChained = [&chained](const UIAnchor& anchor) {
            const UIWidget* target = anchor.getHookedTarget();
            return target ? target == &chained : anchor.hookedWidgetId == chained.getId();
        };
        return group && std::any_of(group->anchors.begin(), group->anchors.end(), [&](const UIAnchorPtr& anchor) {
                   return anchor->anchoredEdge == Fw::AnchorVerticalCenter &&
                          anchor->hookedEdge == Fw::AnchorVerticalCenter && hooksChained(*anchor);
               });
    };
    if (hasAnchor([](const UIAnchor& anchor) { return anchor.anchoredEdge == Fw::AnchorVerticalCenter; })) return;
    int32_t chainHeight = m_widget.getRect().height();
    const UIWidget* chained = &m_widget;
    for (auto it = std::next(self); it != siblings.end(); ++it) {
        const UIWidget& sibling = **it;
        if (centresOn(*it, *chained)) {
            chainHeight = std::max(chainHeight, sibling.getRect().height());
            chained = &sibling;
        } else if (!sibling.cssBox().isAbsolute() && !sibling.cssBox().isFloated() && !sibling.isHidden()) {
            break;
        }
    }
    m_lineCentreOffset = std::max(0, (chainHeight - m_widget.getRect().height()) / 2);
}

const UIWidgetPtr& HtmlPlacement::baseFor(Fw::AnchorEdge anchoredEdge) const
{
    if (!m_containingBlock) return m_parent;
    const UIWidget& w = m_widget;
    const bool offsetSet = (anchoredEdge == Fw::AnchorTop && isSet(w.getCssTop())) ||
                           (anchoredEdge == Fw::AnchorBottom && isSet(w.getCssBottom())) ||
                           (anchoredEdge == Fw::AnchorLeft && isSet(w.getCssLeft())) ||
                           (anchoredEdge == Fw::AnchorRight && isSet(w.getCssRight()));
    return offsetSet ? m_containingBlock : m_parent;
}

bool HtmlPlacement::centresByAutoMargins(Fw::AnchorEdge anchoredEdge, bool hookedIsBase) const
{
    return m_autoMarginCentre && hookedIsBase &&
           (anchoredEdge == Fw::AnchorLeft || anchoredEdge == Fw::AnchorRight ||
            anchoredEdge == Fw::AnchorHorizontalCenter);
}

int32_t HtmlPlacement::autoMarginLeft(const UIWidget& base, int32_t width) const
{
    const UIWidget& w = m_widget;
    const int32_t left = w.isMarginLeftAuto() ? 0 : w.getMarginLeft();
    const int32_t right = w.isMarginRightAuto() ? 0 : w.getMarginRight();
    const int32_t contentLeft = base.getRect().left() + base.getPaddingLeft();
    const int32_t contentRight = base.getRect().right() - base.getPaddingRight();
    const int32_t free = std::max(0, contentRight - width - contentLeft - right - left);
    const int32_t autoShift = w.isMarginLeftAuto() && w.isMarginRightAuto() ? free / 2
                              : w.isMarginLeftAuto()                        ? free
                                                                            : 0;
    return contentLeft + left + autoShift - base.getVirtualOffset().x;
}

Point HtmlPlacement::relativeShift(const UIWidget& widget)
{
    if (widget.getPositionType() != PositionType::Relative || !widget.getHtmlNode()) return {};
    const auto shift = [](const CssLength& start, const CssLength& end) {
        return isSet(start) ? pixels(start) : isSet(end) ? -pixels(end) : 0;
    };
    return {shift(widget.getCssLeft(), widget.getCssRight()), shift(widget.getCssTop(), widget.getCssBottom())};
}

int32_t HtmlPlacement::flowPoint(const UIAnchor& anchor, const UIWidget& hooked, bool sibling, int32_t point) const
{
    if (!sibling) return point;
    const Point shift = relativeShift(hooked);
    const bool horizontal = anchor.hookedEdge == Fw::AnchorLeft || anchor.hookedEdge == Fw::AnchorRight ||
                            anchor.hookedEdge == Fw::AnchorHorizontalCenter;
    return point - (horizontal ? shift.x : shift.y);
}

int32_t HtmlPlacement::margin(const UIAnchor& anchor, const UIWidget& hooked, bool sibling) const
{
    const UIWidget& w = m_widget;
    // Edges that meet across a gap start on the pixel after the hooked one.
    const int32_t across = anchor.anchoredEdge != anchor.hookedEdge ? 1 : 0;
    switch (anchor.anchoredEdge) {
    case Fw::AnchorTop:
        return topMargin(hooked, sibling) + across;
    case Fw::AnchorBottom:
        return bottomMargin(hooked, sibling);
    case Fw::AnchorLeft:
        return leftMargin(hooked, sibling) + across;
    case Fw::AnchorRight:
        return rightMargin(hooked);
    case Fw::AnchorVerticalCenter:
        return w.getMarginTop() - w.getMarginBottom();
    case Fw::AnchorHorizontalCenter:
        return m_lineExtent > 0 ? -(m_lineExtent / 2) : w.getMarginLeft() - w.getMarginRight();
    default:
        return 0;
    }
}

// An absolute box's offsets are in its margins already (placeAbsolute): the anchor only
// measures them from the containing block's padding edge.
int32_t HtmlPlacement::topMargin(const UIWidget& hooked, bool sibling) const
{
    const UIWidget& w = m_widget;
    int32_t m = w.getMarginTop();
    if (sibling) {
        if (m_inline)
            m = m_lineTopMargin;
        else if (w.cssBox().isFloated())
            m -= hooked.getMarginTop();
        else if (hooked.getDisplay() == DisplayType::Block)
            m = collapse(m, hooked.getMarginBottom());
    } else if (m_inline) {
        m = m_lineTopMargin;
    }
    if (m_inline) m += lineHeightPixels(w) - lineHeightPixels(hooked) + m_lineCentreOffset;
    if (w.cssBox().isAbsolute() && isSet(w.getCssTop())) m -= hooked.getPaddingTop();
    return m;
}

int32_t HtmlPlacement::bottomMargin(const UIWidget& hooked, bool sibling) const
{
    const UIWidget& w = m_widget;
    int32_t m = w.getMarginBottom();
    if (sibling) {
        if (w.cssBox().isFloated())
            m -= hooked.getMarginBottom();
        else if (w.getDisplay() == DisplayType::Inline)
            m = 0;
        else if (hooked.getDisplay() == DisplayType::Block)
            m = collapse(m, hooked.getMarginTop());
    }
    if (w.cssBox().isAbsolute() && isSet(w.getCssBottom())) m -= hooked.getPaddingBottom();
    return m;
}

int32_t HtmlPlacement::leftMargin(const UIWidget& hooked, bool sibling) const
{
    const UIWidget& w = m_widget;
    int32_t m = w.getMarginLeft();
    if (sibling && isInlineBox(hooked.getDisplay())) m += hooked.getMarginRight();
    if (w.cssBox().isAbsolute() && isSet(w.getCssLeft())) m -= hooked.getPaddingLeft();
    return m;
}

int32_t HtmlPlacement::rightMargin(const UIWidget& hooked) const
{
    const UIWidget& w = m_widget;
    int32_t m = w.getMarginRight();
    if (w.cssBox().isAbsolute() && isSet(w.getCssRight())) m -= hooked.getPaddingRight();
    return m;
}

// The widget's own margins: what it holds now, unless that is what the last
// placement wrote for its offsets.
void HtmlPlacement::ownMargins(UIWidget& w, int32_t (&own)[4])
{
    const int32_t current[4] = {w.getMarginTop(), w.getMarginRight(), w.getMarginBottom(), w.getMarginLeft()};
    HtmlAbsoluteMargins& m = w.absoluteMargins();
    if (!m.saved || !std::equal(std::begin(current), std::end(current), std::begin(m.written)))
        std::copy(std::begin(current), std::end(current), std::begin(m.css));
    m.saved = true;
    std::copy(std::begin(m.css), std::end(m.css), std::begin(own));
}

// One axis of an absolute widget: its size, and the offsets of both sides.
void HtmlPlacement::placeAbsoluteAxis(UIWidget& w, bool horizontal, int32_t extent, Axis& axis, int32_t marginSum)
{
    CssLength& length = horizontal ? w.layoutCssWidth() : w.layoutCssHeight();
    const auto size = [&] { return sizeOf(w, horizontal); };
    // The size the offsets give, before the widget's own size limits clamp the rect.
    int32_t wanted = size();
    const auto setSize = [&](int32_t value) {
        wanted = value;
        if (horizontal)
            w.setWidth(value);
        else
            w.resize(sizeOf(w, true), value);
        markApplied(length, size());
    };
    const bool autoSize = isAutoOrFit(length);
    const bool bothSet = axis.startSet && axis.endSet;
    // Both sides are anchored, and the margins that carry the offsets hold nothing else: a
    // side worked out from the size leaves the box's own margins out, or the anchors would
    // stretch the box by them.
    const auto endBetweenOffsets = [&](int32_t boxSize) { axis.end = extent - boxSize - axis.start; };
    if (bothSet) {
        // A px size is taken as given: anchoring both sides may have stretched the rect.
        const int32_t fixedSize = length.unit == CssLength::Pixels ? length.value : size();
        if (autoSize)
            setSize(std::max(0, extent - axis.start - axis.end - marginSum));
        else
            endBetweenOffsets(fixedSize);
    } else {
        if (autoSize) {
            int32_t maxWidth = 0;
            int32_t height = 0;
            HtmlSizePass::measureHtmlContent(w, maxWidth, height);
            setSize(std::max(0, horizontal ? maxWidth : height));
        }
        if (axis.startSet)
            axis.end = extent - size() - marginSum - axis.start;
        else if (axis.endSet)
            axis.start = extent - size() - marginSum - axis.end;
    }

    const int32_t minimum = horizontal ? w.getMinSize().width() : w.getMinSize().height();
    const int32_t maximum = horizontal ? w.getMaxSize().width() : w.getMaxSize().height();
    int32_t clamped = wanted;
    if (minimum > 0) clamped = std::max(clamped, minimum);
    if (maximum > 0) clamped = std::min(clamped, maximum);
    if (clamped == wanted) return;
    setSize(clamped);
    if (bothSet)
        endBetweenOffsets(size());
    else if (axis.startSet)
        axis.end = extent - size() - marginSum - axis.start;
    else
        axis.start = extent - size() - marginSum - axis.end;
}

void HtmlPlacement::placeAbsolute(UIWidget& w)
{
    const UIWidgetPtr block = HtmlSizePass::getContainingBlock(w);
    if (!block) return;
    if (!block->isInFlexLayout()) HtmlSizePass::updateHtmlSize(*block);
    const int32_t width = sizeOf(*block, true);
    const int32_t height = sizeOf(*block, false);

    int32_t own[4];
    ownMargins(w, own);
    Axis horizontal{isSet(w.getCssLeft()), isSet(w.getCssRight()), offsetOf(w.getCssLeft(), width),
                    offsetOf(w.getCssRight(), width)};
    Axis vertical{isSet(w.getCssTop()), isSet(w.getCssBottom()), offsetOf(w.getCssTop(), height),
                  offsetOf(w.getCssBottom(), height)};
    placeAbsoluteAxis(w, true, width, horizontal, own[3] + own[1]);
    placeAbsoluteAxis(w, false, height, vertical, own[0] + own[2]);

    // The anchors of the set sides measure from the containing block (baseFor); the offsets
    // act through these margins alone.
    const auto side = [](bool set, int32_t offset) { return set ? std::max(offset, 0) : 0; };
    const int32_t written[4] = {side(vertical.startSet, vertical.start), side(horizontal.endSet, horizontal.end),
                                side(vertical.endSet, vertical.end), side(horizontal.startSet, horizontal.start)};
    std::copy(std::begin(written), std::end(written), std::begin(w.absoluteMargins().written));
    w.setMarginTop(written[0]);
    w.setMarginRight(written[1]);
    w.setMarginBottom(written[2]);
    w.setMarginLeft(written[3]);
}
