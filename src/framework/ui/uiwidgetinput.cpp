/*
 * Passes keyboard and mouse input through the widget tree. A key goes down the focused children
 * first, and a widget's own handler is asked only once they have all declined, so the deepest
 * focused widget answers first and the first true ends the walk. Mouse input calls no handler
 * here: the collect methods fill the caller's list, descendants before their ancestors.
 */
#include <vector>

#include "framework/ui/uiwidget.h"

namespace {

// The focused children are copied before any handler runs: a handler may
// change the children while the chain is walked.
std::vector<UIWidgetPtr> focusedChildren(const std::deque<UIWidgetPtr>& children)
{
    std::vector<UIWidgetPtr> chain;
    for (const UIWidgetPtr& child : children)
        if (child->isExplicitlyEnabled() && child->isExplicitlyVisible() && child->isFocused()) chain.push_back(child);
    return chain;
}

} // namespace

bool UIWidget::routeKeyText(std::string_view keyText)
{
    for (const UIWidgetPtr& child : focusedChildren(m_children))
        if (child->routeKeyText(keyText)) return true;
    return onKeyText(keyText);
}

bool UIWidget::routeKeyDown(uint8_t keyCode, int32_t keyboardModifiers)
{
    for (const UIWidgetPtr& child : focusedChildren(m_children))
        if (child->routeKeyDown(keyCode, keyboardModifiers)) return true;
    return onKeyDown(keyCode, keyboardModifiers);
}

bool UIWidget::routeKeyPress(uint8_t keyCode, int32_t keyboardModifiers, int32_t autoRepeatTicks)
{
    for (const UIWidgetPtr& child : focusedChildren(m_children))
        if (child->routeKeyPress(keyCode, keyboardModifiers, autoRepeatTicks)) return true;
    // Each widget holds repeats back for its own delay; the first press always passes.
    if (autoRepeatTicks != 0 && autoRepeatTicks < m_autoRepeatDelay) return false;
    return onKeyPress(keyCode, keyboardModifiers, autoRepeatTicks);
}

bool UIWidget::routeKeyUp(uint8_t keyCode, int32_t keyboardModifiers)
{
    for (const UIWidgetPtr& child : focusedChildren(m_children))
        if (child->routeKeyUp(keyCode, keyboardModifiers)) return true;
    return onKeyUp(keyCode, keyboardModifiers);
}

bool UIWidget::collectMouseTargets(const Point& pos, std::vector<UIWidgetPtr>& targets, bool checkContainsPoint)
{
    // A clipping widget cuts off its children outside its padding box. Without clipping, children
    // that stick out are still searched.
    if (isClipping() && !containsPaddingPoint(pos)) return false;

    bool taken = false;
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        const UIWidgetPtr& child = *it;
        if (!child->isExplicitlyEnabled() || !child->isExplicitlyVisible()) continue;
        // Later siblings come first, and the first one that takes the event keeps it from the
        // earlier ones.
        if (child->collectMouseTargets(pos, targets, true)) {
            taken = true;
            break;
        }
    }
    // Outside its own rect the widget is not listed, but a child's take is still reported upwards.
    if (checkContainsPoint && !containsPoint(pos)) return taken;

    targets.push_back(self());
    // Phantom widgets and plain HTML boxes let the siblings below them hear the event too.
    if ((!isPhantom() && !isOnHtml()) || isDraggable()) return true;
    return taken;
}

bool UIWidget::collectMoveTargets(const Point& pos, const Point& mouseMoved, std::vector<UIWidgetPtr>& targets)
{
    // Unlike the walk above, this one follows every matching sibling, and the widget itself is
    // listed even when the point is outside.
    if (containsPaddingPoint(pos)) {
        for (const UIWidgetPtr& child : m_children)
            if (child->isExplicitlyEnabled() && child->isExplicitlyVisible() && child->containsPoint(pos))
                child->collectMoveTargets(pos, mouseMoved, targets);
    }
    targets.push_back(self());
    return true;
}
