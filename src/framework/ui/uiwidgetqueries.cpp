/*
 * Answers questions about a widget's surroundings: its rects and anchors, and relatives found by
 * index, position, state, style name or id. Searches that can match several children mostly run
 * from the last child to the first, so the topmost one wins, and the recursive ones call
 * themselves on each child they enter. Position searches share one clipping rule. The HTML methods
 * at the end work through m_htmlNode and do nothing useful without it, apart from the clearing
 * done by html.
 */
#include <cmath>
#include <limits>

#include "framework/graphics/texture.h"
#include "framework/html/htmlmanager.h"
#include "framework/html/htmlnode.h"
#include "framework/klml/klmlnode.h"
#include "framework/ui/layouts/uianchorlayout.h"
#include "framework/ui/uimanager.h"
#include "framework/ui/uiwidget.h"

namespace {

// Inline for the position searches, which ask it of every widget they pass.
bool clipsSearches(const UIWidget& widget)
{
    return widget.hasFlag(UIWidget::FlagClipping) ||
           (widget.isOnHtml() &&
            (widget.getOverflow() == OverflowType::Scroll || widget.getOverflow() == OverflowType::Clip));
}

} // namespace

Rect UIWidget::getPaddingRect() const
{
    Rect rect = m_rect;
    rect.expand(-m_paddingTop, -m_paddingRight, -m_paddingBottom, -m_paddingLeft);
    return rect;
}

Rect UIWidget::getMarginRect() const
{
    Rect rect = m_rect;
    rect.expand(m_marginTop, m_marginRight, m_marginBottom, m_marginLeft);
    return rect;
}

// Unites the margin rects of the visible children that have a valid rect, or returns the padding
// rect if there are none. A union of 150 by 20 in a padding rect of 100 by 80 comes back as 150 by
// 80.
Rect UIWidget::getChildrenRect() const
{
    const Rect padding = getPaddingRect();
    Rect united;
    bool any = false;
    for (const UIWidgetPtr& child : m_children) {
        if (!child->isExplicitlyVisible() || !child->getRect().isValid()) continue;
        // The first child replaces the default rect instead of being united with it, so the empty
        // start value cannot influence the result.
        united = any ? united.united(child->getMarginRect()) : child->getMarginRect();
        any = true;
    }
    if (!any) return padding;
    // At least the padding rect's size, the top-left corner kept.
    if (united.width() < padding.width()) united.setWidth(padding.width());
    if (united.height() < padding.height()) united.setHeight(padding.height());
    return united;
}

namespace {

// This widget's anchors in its parent's anchor layout, or none.
const UIAnchorGroup* anchorGroupOf(const UIWidget& widget)
{
    const UIAnchorLayoutPtr layout = widget.getAnchoredLayout();
    if (!layout) return nullptr;
    // The layout is asked by shared pointer, so the widget must already be owned by one:
    // shared_from_this throws otherwise, as it would inside a constructor. The cast only removes
    // const for the lookup.
    const auto self =
        std::const_pointer_cast<UIWidget>(std::static_pointer_cast<const UIWidget>(widget.shared_from_this()));
    return layout->getAnchorGroup(self);
}

} // namespace

bool UIWidget::isAnchored() const
{
    // True as soon as the layout holds a group for this widget, even if that group has no anchors
    // in it.
    return anchorGroupOf(*this) != nullptr;
}

std::vector<Fw::AnchorEdge> UIWidget::getAnchors() const
{
    std::vector<Fw::AnchorEdge> edges;
    if (const UIAnchorGroup* group = anchorGroupOf(*this))
        for (const UIAnchorPtr& anchor : group->anchors) edges.push_back(anchor->anchoredEdge);
    return edges;
}

Fw::AnchorEdge UIWidget::getAnchorType(Fw::AnchorEdge anchoredEdge) const
{
    // The first anchor on the given edge decides. AnchorNone covers a missing layout, a missing
    // group and an edge without an anchor alike.
    if (const UIAnchorGroup* group = anchorGroupOf(*this))
        for (const UIAnchorPtr& anchor : group->anchors)
            if (anchor->anchoredEdge == anchoredEdge) return anchor->hookedEdge;
    return Fw::AnchorNone;
}

UIWidgetPtr UIWidget::getRootParent()
{
    // A widget without a parent is its own root, so the result is never null.
    UIWidgetPtr widget = self();
    while (UIWidgetPtr parent = widget->getParent()) widget = std::move(parent);
    return widget;
}

UIWidgetPtr UIWidget::getChildAfter(const UIWidgetPtr& child) const
{
    if (!child || child->getParent().get() != this) return nullptr;
    const int32_t index = child->m_childIndex;
    // The 1-based index of the child is the list position of the one after it: of three children,
    // index 2 gives m_children[2], and index 3, the last, gives nullptr.
    if (index < 1 || index >= getChildCount()) return nullptr;
    return m_children[index];
}

UIWidgetPtr UIWidget::getChildBefore(const UIWidgetPtr& child) const
{
    if (!child || child->getParent().get() != this) return nullptr;
    const int32_t index = child->m_childIndex;
    // Two below the 1-based index is the child before: index 3 gives m_children[1]. Index 1 has
    // nothing before it.
    if (index < 2 || index > getChildCount()) return nullptr;
    return m_children[index - 2];
}

UIWidgetPtr UIWidget::getChildByPos(const Point& pos) const
{
    // The padding box limits this search even if the widget does not clip, unlike the recursive
    // search. Only direct children are tested, and phantom ones count.
    if (!containsPaddingPoint(pos)) return nullptr;
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it)
        if ((*it)->isExplicitlyVisible() && (*it)->containsPoint(pos)) return *it;
    return nullptr;
}

UIWidgetPtr UIWidget::getChildByIndex(int32_t index) const
{
    const int32_t count = getChildCount();
    // Positive indexes count from 1 at the front, negative ones from the back. With four children,
    // 1 gives position 0 and -1 gives position 3; 0 gives 4 and -5 gives -1, both out of range and
    // so nullptr.
    const int32_t position = index >= 1 ? index - 1 : count + index;
    if (position < 0 || position >= count) return nullptr;
    return m_children[position];
}

UIWidgetPtr UIWidget::getChildByState(Fw::WidgetState state) const
{
    if (state == Fw::InvalidState) return nullptr;
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it)
        if ((*it)->hasState(state)) return *it;
    return nullptr;
}

UIWidgetPtr UIWidget::getChildByStyleName(std::string_view styleName) const
{
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it)
        if ((*it)->getStyleName() == styleName) return *it;
    return nullptr;
}

UIWidgetPtr UIWidget::getNearestChild(const Point& pos) const
{
    UIWidgetPtr nearest;
    float best = std::numeric_limits<float>::max();
    for (const UIWidgetPtr& child : m_children) {
        if (!child->isExplicitlyVisible()) continue;
        // The distance runs to the centre, not to the nearest edge, so a large child that contains
        // the point can lose to a small one beside it. Offsets of 3 and 4 give a distance of 5.
        const Point center = child->getRect().center();
        const auto dx = static_cast<float>(center.x - pos.x);
        const auto dy = static_cast<float>(center.y - pos.y);
        const float distance = std::sqrt(dx * dx + dy * dy);
        // Strictly nearer only: the first of equally near children wins.
        if (distance < best) {
            best = distance;
            nearest = child;
        }
    }
    return nearest;
}

UIWidgetPtr UIWidget::recursiveGetChildById(const std::string& id) const
{
    // This level is asked before any child is entered. After that each child's subtree is searched
    // to the bottom before the next child's, so a deep match under an early child beats a shallow
    // one under a later child.
    if (UIWidgetPtr child = getChildById(id)) return child;
    for (const UIWidgetPtr& child : m_children)
        if (UIWidgetPtr found = child->recursiveGetChildById(id)) return found;
    return nullptr;
}

UIWidgetPtr UIWidget::recursiveGetChildByPos(const Point& pos, bool wantsPhantom) const
{
    if (clipsSearches(*this) && !containsPaddingPoint(pos)) return nullptr;
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        const UIWidgetPtr& child = *it;
        if (!child->isExplicitlyVisible()) continue;
        // Descends even when the child does not contain the point, since its descendants may stick
        // out of it. The child's own clipping test stops the search where they cannot be seen.
        if (child->hasChildren())
            if (UIWidgetPtr found = child->recursiveGetChildByPos(pos, wantsPhantom)) return found;
        // A phantom child is passed over as a result unless wanted, but its descendants have
        // already had their chance.
        if (child->containsPoint(pos) && (wantsPhantom || !child->isPhantom())) return child;
    }
    return nullptr;
}

UIWidgetPtr UIWidget::recursiveGetChildByState(Fw::WidgetState state, bool wantsPhantom) const
{
    if (state == Fw::InvalidState) return nullptr;
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        const UIWidgetPtr& child = *it;
        // A child without the state closes off its whole subtree, so a match is found only if
        // every widget on the way down to it holds the state too.
        if (!child->hasState(state)) continue;
        if (UIWidgetPtr found = child->recursiveGetChildByState(state, wantsPhantom)) return found;
        if (wantsPhantom || !child->isPhantom()) return child;
    }
    return nullptr;
}

std::vector<UIWidgetPtr> UIWidget::recursiveGetChildren() const
{
    std::vector<UIWidgetPtr> widgets;
    for (const UIWidgetPtr& child : m_children) {
        // Descendants are listed before the child itself: for children A and C, with B inside A,
        // the order is B, A, C.
        const std::vector<UIWidgetPtr> below = child->recursiveGetChildren();
        widgets.insert(widgets.end(), below.begin(), below.end());
        widgets.push_back(child);
    }
    return widgets;
}

namespace {

// Topmost and deepest first: each child after its own descendants, later siblings first.
template <typename Hit>
void collectChildrenByPos(const UIWidget& widget, const Point& pos, const Hit& hit, std::vector<UIWidgetPtr>& out)
{
    // Clipping is tested against the padding box whatever hit tests. A child that fails hit is
    // left out of the list, yet its descendants are still visited.
    if (clipsSearches(widget) && !widget.containsPaddingPoint(pos)) return;
    const auto& children = widget.getChildren();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        const UIWidgetPtr& child = *it;
        if (!child->isExplicitlyVisible()) continue;
        collectChildrenByPos(*child, pos, hit, out);
        if (hit(*child)) out.push_back(child);
    }
}

} // namespace

std::vector<UIWidgetPtr> UIWidget::recursiveGetChildrenByPos(const Point& pos) const
{
    std::vector<UIWidgetPtr> widgets;
    collectChildrenByPos(
        *this, pos, [&pos](const UIWidget& child) { return child.containsPoint(pos); }, widgets);
    return widgets;
}

std::vector<UIWidgetPtr> UIWidget::recursiveGetChildrenByMarginPos(const Point& pos) const
{
    std::vector<UIWidgetPtr> widgets;
    // Same walk as above, but a child also counts when the point lies only in its margin.
    collectChildrenByPos(
        *this, pos, [&pos](const UIWidget& child) { return child.containsMarginPoint(pos); }, widgets);
    return widgets;
}

std::vector<UIWidgetPtr> UIWidget::recursiveGetChildrenByState(Fw::WidgetState state) const
{
    std::vector<UIWidgetPtr> widgets;
    if (state == Fw::InvalidState) return widgets;
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        const UIWidgetPtr& child = *it;
        if (!child->hasState(state)) continue;
        const std::vector<UIWidgetPtr> below = child->recursiveGetChildrenByState(state);
        widgets.insert(widgets.end(), below.begin(), below.end());
        widgets.push_back(child);
    }
    return widgets;
}

std::vector<UIWidgetPtr> UIWidget::recursiveGetChildrenByStyleName(std::string_view styleName) const
{
    std::vector<UIWidgetPtr> widgets;
    for (const UIWidgetPtr& child : m_children) {
        // Here a child comes before its descendants, the reverse of recursiveGetChildren.
        if (child->getStyleName() == styleName) widgets.push_back(child);
        const std::vector<UIWidgetPtr> below = child->recursiveGetChildrenByStyleName(styleName);
        widgets.insert(widgets.end(), below.begin(), below.end());
    }
    return widgets;
}

UIWidgetPtr UIWidget::backwardsGetWidgetById(const std::string& id)
{
    // Looks among this widget's children first, then among its parent's, and so on up to the root.
    // Subtrees beside the path are not entered.
    for (UIWidgetPtr widget = self(); widget; widget = widget->getParent())
        if (UIWidgetPtr found = widget->getChildById(id)) return found;
    return nullptr;
}

UIWidgetPtr UIWidget::getHoveredChild() const
{
    // The child under the hovered widget's id, which need not be that widget.
    const UIWidgetPtr& hovered = g_ui.getHoveredWidget();
    return hovered ? getChildById(hovered->getId()) : nullptr;
}

std::string UIWidget::getStyleName() const
{
    return m_style ? m_style->tag() : std::string();
}

int32_t UIWidget::getImageTextureWidth() const
{
    return m_imageTexture ? m_imageTexture->getWidth() : 0;
}

int32_t UIWidget::getImageTextureHeight() const
{
    return m_imageTexture ? m_imageTexture->getHeight() : 0;
}

std::string UIWidget::getTextByPos(const Point& pos) const
{
    // Where areas overlap, the first one in the list gives the text.
    for (const TextEventRect& area : m_textEventRects)
        if (area.rect.contains(pos)) return area.text;
    return {};
}

std::vector<UIWidgetPtr> UIWidget::querySelectorAll(const std::string& selector) const
{
    std::vector<UIWidgetPtr> widgets;
    if (!m_htmlNode) return widgets;
    // Nodes without a widget are left out, so the list can be shorter than the number of matching
    // nodes.
    for (const HtmlNodePtr& node : m_htmlNode->querySelectorAll(selector))
        if (node->widget) widgets.push_back(node->widget);
    return widgets;
}

UIWidgetPtr UIWidget::querySelector(const std::string& selector) const
{
    if (!m_htmlNode) return nullptr;
    const HtmlNodePtr node = m_htmlNode->querySelector(selector);
    // Stricter than querySelectorAll: the widget must also be on HTML. Only the first matching
    // node is considered; if it fails the test, no later match is tried.
    if (!node || !node->widget || !node->widget->isOnHtml()) return nullptr;
    return node->widget;
}

UIWidgetPtr UIWidget::insert(int32_t index, const std::string& html)
{
    if (!m_htmlNode) return nullptr;
    // append takes only the markup, so the index is passed on through this member. It is set after
    // the node check, so a call that creates nothing leaves no index behind.
    m_childInsertIndex = index;
    return append(html);
}

UIWidgetPtr UIWidget::append(const std::string& html)
{
    if (!m_htmlNode) return nullptr;
    return g_html.createWidgetFromHTML(html, self(), m_htmlDocumentId);
}

UIWidgetPtr UIWidget::html(const std::string& html)
{
    // The old children must go before append runs, or the new ones would be destroyed with them.
    destroyChildren();
    return append(html);
}

uint64_t UIWidget::remove(const std::string& selector)
{
    if (!m_htmlNode) return 0;
    // The matches are gathered before the first is destroyed. Destroying one can take others in
    // the list with it, so each is checked first; the shared pointers keep them readable. Those
    // already gone still count in the result.
    const std::vector<UIWidgetPtr> found = querySelectorAll(selector);
    for (const UIWidgetPtr& widget : found)
        if (!widget->isDestroyed()) widget->destroy();
    return found.size();
}
