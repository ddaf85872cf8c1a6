#include "framework/ui/layouts/uianchorlayout.h"

#include <algorithm>
#include <deque>
#include <optional>

#include "framework/core/logger.h"
#include "framework/ui/layouts/uihtmlplacement.h"
#include "framework/ui/uiwidget.h"

void UIAnchorLayout::addAnchor(const UIWidgetPtr& widget, Fw::AnchorEdge anchoredEdge,
                               const std::string& hookedWidgetId, Fw::AnchorEdge hookedEdge)
{
    if (!widget) return;
    setAnchor(widget, std::make_shared<UIAnchor>(anchoredEdge, hookedEdge, hookedWidgetId));
}

void UIAnchorLayout::addWidgetAnchor(const UIWidgetPtr& widget, Fw::AnchorEdge anchoredEdge,
                                     const UIWidgetPtr& hookedWidget, Fw::AnchorEdge hookedEdge)
{
    if (!widget || !hookedWidget) return;
    setAnchor(widget, std::make_shared<UIWidgetAnchor>(anchoredEdge, hookedEdge, hookedWidget));
}

void UIAnchorLayout::setAnchor(const UIWidgetPtr& widget, UIAnchorPtr anchor)
{
    UIAnchorGroup& group = m_anchorGroups[widget];
    const Fw::AnchorEdge anchoredEdge = anchor->anchoredEdge;
    const auto it = std::find_if(group.anchors.begin(), group.anchors.end(), [anchoredEdge](const UIAnchorPtr& held) {
        return held->anchoredEdge == anchoredEdge;
    });
    if (it != group.anchors.end()) {
        // An existing anchor is overwritten even with "none"; one of another kind is replaced.
        const UIAnchor& existing = **it;
        if (existing.hookedWidgetId == anchor->hookedWidgetId && existing.hookedEdge == anchor->hookedEdge &&
            existing.getHookedTarget() == anchor->getHookedTarget())
            return;
        *it = std::move(anchor);
        updateLater();
        return;
    }
    if (anchor->hookedWidgetId == "none") return;
    group.anchors.push_back(std::move(anchor));
    // Deferred: a module anchoring or dropping thousands of children pays one pass, not one each.
    updateLater();
}

void UIAnchorLayout::addWidget(const UIWidgetPtr& widget)
{
    // A child pinned before it was added is placed at once. One without anchors only moves the
    // siblings that hook it, so a list filled a child at a time pays one deferred pass, not one each.
    if (m_anchorGroups.contains(widget))
        update();
    else
        updateLater();
}

void UIAnchorLayout::removeAnchors(const UIWidgetPtr& widget)
{
    if (m_anchorGroups.erase(widget) > 0) updateLater();
}

void UIAnchorLayout::clearAnchors(const UIWidgetPtr& widget)
{
    if (const auto it = m_anchorGroups.find(widget); it != m_anchorGroups.end()) it->second.anchors.clear();
}

void UIAnchorLayout::releaseWidgets(std::vector<UIWidgetPtr>& widgets)
{
    for (auto& [widget, group] : m_anchorGroups) widgets.push_back(widget);
    m_anchorGroups.clear();
}

void UIAnchorLayout::centerIn(const UIWidgetPtr& widget, const std::string& hookedWidgetId)
{
    addAnchor(widget, Fw::AnchorHorizontalCenter, hookedWidgetId, Fw::AnchorHorizontalCenter);
    addAnchor(widget, Fw::AnchorVerticalCenter, hookedWidgetId, Fw::AnchorVerticalCenter);
}

void UIAnchorLayout::fill(const UIWidgetPtr& widget, const std::string& hookedWidgetId)
{
    for (const Fw::AnchorEdge edge : {Fw::AnchorLeft, Fw::AnchorRight, Fw::AnchorTop, Fw::AnchorBottom})
        addAnchor(widget, edge, hookedWidgetId, edge);
}

const UIAnchorGroup* UIAnchorLayout::getAnchorGroup(const UIWidgetPtr& widget) const
{
    const auto it = m_anchorGroups.find(widget);
    return it == m_anchorGroups.end() ? nullptr : &it->second;
}

UIWidgetPtr UIAnchor::getHookedWidget(const UIWidgetPtr& widget, const UIWidgetPtr& parentWidget) const
{
    if (!parentWidget) return nullptr;
    if (hookedWidgetId == "parent") return parentWidget;
    const auto& siblings = parentWidget->getChildren();
    if (hookedWidgetId == "next" || hookedWidgetId == "prev") {
        // The child's own 1-based index finds it at once; a chain of "prev"
        // anchors would otherwise search the siblings once per child.
        const int32_t index = widget->getChildIndexInParent() - 1;
        auto it = index >= 0 && index < static_cast<int32_t>(siblings.size()) && siblings[index] == widget
                      ? siblings.begin() + index
                      : std::find(siblings.begin(), siblings.end(), widget);
        if (it == siblings.end()) return nullptr;
        if (hookedWidgetId == "next") return std::next(it) == siblings.end() ? nullptr : *std::next(it);
        return it == siblings.begin() ? nullptr : *std::prev(it);
    }
    return parentWidget->getChildByIdEntry(hookedWidgetId);
}

UIWidgetAnchor::UIWidgetAnchor(Fw::AnchorEdge anchoredEdge, Fw::AnchorEdge hookedEdge, const UIWidgetPtr& hookedWidget)
    : UIAnchor(anchoredEdge, hookedEdge, hookedWidget->getId()), m_hooked(hookedWidget)
{
}

UIWidgetPtr UIWidgetAnchor::getHookedWidget(const UIWidgetPtr&, const UIWidgetPtr& parentWidget) const
{
    UIWidgetPtr hooked = m_hooked.lock();
    if (!hooked || !parentWidget || hooked->getParent() != parentWidget) return nullptr;
    return hooked;
}

int32_t UIAnchor::getHookedPoint(const UIWidgetPtr& hookedWidget, const UIWidgetPtr& parentWidget) const
{
    Rect rect = hookedWidget->getRect();
    Point offset;
    if (hookedWidget == parentWidget) {
        rect = Rect(
            Point(rect.left() + hookedWidget->getPaddingLeft(), rect.top() + hookedWidget->getPaddingTop()),
            Point(rect.right() - hookedWidget->getPaddingRight(), rect.bottom() - hookedWidget->getPaddingBottom()));
        offset = hookedWidget->getVirtualOffset();
    }
    switch (hookedEdge) {
    case Fw::AnchorTop:
        return rect.top() - offset.y;
    case Fw::AnchorBottom:
        return rect.bottom() - offset.y;
    case Fw::AnchorVerticalCenter:
        return rect.top() + (rect.bottom() - rect.top()) / 2 - offset.y;
    case Fw::AnchorLeft:
        return rect.left() - offset.x;
    case Fw::AnchorRight:
        return rect.right() - offset.x;
    case Fw::AnchorHorizontalCenter:
        return rect.left() + (rect.right() - rect.left()) / 2 - offset.x;
    default:
        return 0;
    }
}

bool UIAnchorLayout::placeWidget(const UIWidgetPtr& widget)
{
    if (isUpdateDisabled() || isUpdating()) return false;
    const auto it = m_anchorGroups.find(widget);
    return it != m_anchorGroups.end() && updateWidget(widget, it->second, nullptr);
}

bool UIAnchorLayout::internalUpdate()
{
    // Children added while none is anchored cost nothing: a page builds its boxes first.
    if (m_anchorGroups.empty()) return false;
    for (auto& [widget, group] : m_anchorGroups) group.updated = false;
    m_cycleLogged = false;
    bool changed = false;
    // Child order makes the pass deterministic; hooked widgets are placed before their dependants
    // whatever the order, so the rectangles do not depend on it.
    const auto children = getParentWidget() ? getParentWidget()->getChildren() : std::deque<UIWidgetPtr>();
    for (const UIWidgetPtr& child : children) {
        const auto it = m_anchorGroups.find(child);
        if (it != m_anchorGroups.end() && !it->second.updated && updateWidget(child, it->second, nullptr))
            changed = true;
    }
    return changed;
}

namespace {

// One axis of a rectangle as a span of two inclusive coordinates.
struct Span
{
    int32_t low;
    int32_t high;
};

// Moving the first edge of an axis shifts the span; once the axis has moved, an edge stretches it.
void placeEdge(Span& span, bool& moved, bool lowEdge, int32_t value)
{
    int32_t& edge = lowEdge ? span.low : span.high;
    int32_t& other = lowEdge ? span.high : span.low;
    if (!moved) other += value - edge;
    edge = value;
    moved = true;
}

// What the plain rules add to the hooked point (or take from it, for bottom and right).
int32_t plainMargin(const UIWidget& widget, Fw::AnchorEdge anchoredEdge)
{
    switch (anchoredEdge) {
    case Fw::AnchorTop:
        return widget.getMarginTop();
    case Fw::AnchorBottom:
        return widget.getMarginBottom();
    case Fw::AnchorLeft:
        return widget.getMarginLeft();
    case Fw::AnchorRight:
        return widget.getMarginRight();
    case Fw::AnchorVerticalCenter:
        return widget.getMarginTop() - widget.getMarginBottom();
    case Fw::AnchorHorizontalCenter:
        return widget.getMarginLeft() - widget.getMarginRight();
    default:
        return 0;
    }
}

// Centres keep the size and truncate like the hooked point does.
void placeCentre(Span& span, bool& moved, int32_t value)
{
    const int32_t extent = span.high - span.low;
    span.low = value - extent / 2;
    span.high = span.low + extent;
    moved = true;
}

} // namespace

bool UIAnchorLayout::updateWidget(const UIWidgetPtr& widget, UIAnchorGroup& group, const UIWidgetPtr& first)
{
    const UIWidgetPtr& parentWidget = getParentWidget();
    if (!parentWidget) return false;
    // A widget met again while it is being placed closes a cycle, whether or not the chain began
    // there; it keeps its current rectangle for the widget hooked to it.
    if (first == widget || group.inProgress) {
        if (!m_cycleLogged) {
            m_cycleLogged = true;
            g_logger.error("Child '{}' of parent widget '{}' is recursively anchored to itself, please fix this",
                           widget->getId(), parentWidget->getId());
        }
        return false;
    }
    const UIWidgetPtr chainStart = first ? first : widget;

    group.inProgress = true;
    struct ClearInProgress
    {
        UIAnchorGroup& group;
        ~ClearInProgress() { group.inProgress = false; }
    } clearInProgress{group};

    // Boxes built from HTML take the CSS rules on top of the plain arithmetic.
    std::optional<HtmlPlacement> html;
    if (widget->isOnHtml()) html.emplace(*this, *widget, parentWidget);

    const Rect& rect = widget->getRect();
    Span horizontal{rect.left(), rect.right()};
    Span vertical{rect.top(), rect.bottom()};
    bool horizontalMoved = false;
    bool verticalMoved = false;
    for (const UIAnchorPtr& anchorPtr : group.anchors) {
        const UIAnchor& anchor = *anchorPtr;
        if (anchor.hookedEdge == Fw::AnchorNone) continue;
        const UIWidgetPtr& base = html ? html->baseFor(anchor.anchoredEdge) : parentWidget;
        const UIWidgetPtr hooked = anchor.getHookedWidget(widget, base);
        if (!hooked) continue;
        if (hooked != parentWidget) {
            if (const auto it = m_anchorGroups.find(hooked); it != m_anchorGroups.end() && !it->second.updated)
                updateWidget(hooked, it->second, chainStart);
        }
        const bool sibling = hooked != base;
        if (html && html->centresByAutoMargins(anchor.anchoredEdge, !sibling)) {
            const int32_t width = horizontal.high - horizontal.low;
            horizontal.low = html->autoMarginLeft(*base, width);
            horizontal.high = horizontal.low + width;
            horizontalMoved = true;
            continue;
        }
        int32_t point = anchor.getHookedPoint(hooked, base);
        int32_t margin = 0;
        if (html) {
            point = html->flowPoint(anchor, *hooked, sibling, point);
            margin = html->margin(anchor, *hooked, sibling);
        } else {
            margin = plainMargin(*widget, anchor.anchoredEdge);
        }
        switch (anchor.anchoredEdge) {
        case Fw::AnchorTop:
            placeEdge(vertical, verticalMoved, true, point + margin);
            break;
        case Fw::AnchorBottom:
            placeEdge(vertical, verticalMoved, false, point - margin);
            break;
        case Fw::AnchorLeft:
            placeEdge(horizontal, horizontalMoved, true, point + margin);
            break;
        case Fw::AnchorRight:
            placeEdge(horizontal, horizontalMoved, false, point - margin);
            break;
        case Fw::AnchorVerticalCenter:
            placeCentre(vertical, verticalMoved, point + margin);
            break;
        case Fw::AnchorHorizontalCenter:
            placeCentre(horizontal, horizontalMoved, point + margin);
            break;
        default:
            break;
        }
    }
    // A relatively positioned box is drawn away from where this pass put it, on the axes it
    // placed; the anchors hooked to it measure from that place (HtmlPlacement::flowPoint).
    if (html) {
        const Point shift = HtmlPlacement::relativeShift(*widget);
        if (horizontalMoved) horizontal = {horizontal.low + shift.x, horizontal.high + shift.x};
        if (verticalMoved) vertical = {vertical.low + shift.y, vertical.high + shift.y};
    }
    group.updated = true;
    return widget->setRect(Rect(Point(horizontal.low, vertical.low), Point(horizontal.high, vertical.high)));
}
