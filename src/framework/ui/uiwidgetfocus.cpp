/*
 * Decides which child of a widget holds the focus or a lock, and carries visibility, layout and
 * anchor changes to the parent. Focus and locks are kept by the parent, so focus, lock and unlock
 * hand the widget itself to it. focusChild switches m_focusedChild, and the next and previous
 * searches, locking and hiding lead there. Locking disables the other children, which also takes
 * them out of those searches. Anchor calls go to the parent's layout when it is an anchor layout.
 */
#include <algorithm>

#include "framework/core/logger.h"
#include "framework/luaengine/luaobject_calls.h"
#include "framework/ui/layouts/uianchorlayout.h"
#include "framework/ui/uimanager.h"
#include "framework/ui/uiwidget.h"

namespace {

// The explicit flag counts, not the disabled state inherited from ancestors.
bool canTakeFocus(const UIWidgetPtr& child)
{
    return child->isExplicitlyEnabled() && child->isFocusable() && !child->hasState(Fw::HiddenState);
}

template <typename It> UIWidgetPtr firstEligible(It begin, It end, const UIWidgetPtr& skip)
{
    const auto it = std::find_if(begin, end, [&skip](const UIWidgetPtr& c) { return c != skip && canTakeFocus(c); });
    return it == end ? nullptr : *it;
}

// The candidate after the focused child in the given order; with rotation the
// scan wraps round to the child before it.
template <typename It> UIWidgetPtr nextCandidate(It begin, It end, const UIWidgetPtr& focused, bool rotate)
{
    // With children A, B, C, D and B focused, the order is C, D and, with rotation, A. The focused
    // child itself is never returned, so null means that the scan found no other child.
    const It at = focused ? std::find(begin, end, focused) : end;
    if (at == end) return firstEligible(begin, end, focused);
    if (UIWidgetPtr candidate = firstEligible(std::next(at), end, focused)) return candidate;
    return rotate ? firstEligible(begin, at, focused) : nullptr;
}

// Keeps the size; the right edge first, then the bottom, the left and the
// top, so a rect wider than the bounds ends on their left edge.
Rect clampInto(Rect rect, const Rect& bounds)
{
    const auto degenerate = [](const Rect& r) { return r.width() == 0 && r.height() == 0; };
    if (degenerate(rect) || degenerate(bounds)) return rect;
    // With bounds from 0 to 99, a rect from 80 to 109 moves by -10 and spans 70 to 99. One from 0
    // to 119 first moves to -20 to 99 and then back to 0 to 119 through the left-edge step.
    if (rect.right() > bounds.right()) rect.translate(bounds.right() - rect.right(), 0);
    if (rect.bottom() > bounds.bottom()) rect.translate(0, bounds.bottom() - rect.bottom());
    if (rect.left() < bounds.left()) rect.translate(bounds.left() - rect.left(), 0);
    if (rect.top() < bounds.top()) rect.translate(0, bounds.top() - rect.top());
    return rect;
}

} // namespace

// Null clears the focus. The new child is told first, then the old one, then this widget;
// m_focusedChild is already switched by then, so a handler that asks for the focused child gets
// the new one.
void UIWidget::focusChild(const UIWidgetPtr& child, Fw::FocusReason reason)
{
    if (isDestroyed() || child == m_focusedChild) return;
    if (child && !hasChild(child)) {
        g_logger.error("Attempt to focus an unknown child in a UIWidget");
        return;
    }

    const UIWidgetPtr oldFocused = m_focusedChild;
    m_focusedChild = child;

    if (child) {
        child->m_lastFocusReason = reason;
        child->updateState(Fw::FocusState);
        child->updateState(Fw::ActiveState);
        child->onFocusChange(true, reason);
    }
    if (oldFocused) {
        oldFocused->m_lastFocusReason = reason;
        oldFocused->updateState(Fw::FocusState);
        oldFocused->updateState(Fw::ActiveState);
        oldFocused->onFocusChange(false, reason);
    }
    onChildFocusChange(child, oldFocused, reason);
}

void UIWidget::focusNextChild(Fw::FocusReason reason, bool rotate)
{
    if (isDestroyed()) return;
    const std::deque<UIWidgetPtr> children = m_children;
    const UIWidgetPtr candidate = nextCandidate(children.begin(), children.end(), m_focusedChild, rotate);
    if (candidate && candidate != m_focusedChild) focusChild(candidate, reason);
}

void UIWidget::focusPreviousChild(Fw::FocusReason reason, bool rotate)
{
    if (isDestroyed()) return;
    const std::deque<UIWidgetPtr> children = m_children;
    // Reverse iterators turn the same search round: with B focused among A, B and C it tries A and
    // then, with rotation, C.
    const UIWidgetPtr candidate = nextCandidate(children.rbegin(), children.rend(), m_focusedChild, rotate);
    if (candidate && candidate != m_focusedChild) focusChild(candidate, reason);
}

void UIWidget::enableOnly(const UIWidgetPtr& lockedChild)
{
    const std::deque<UIWidgetPtr> children = m_children;
    // Null enables each child, whatever its own flag was before.
    for (const UIWidgetPtr& child : children) child->setEnabled(!lockedChild || child == lockedChild);
}

void UIWidget::lockChild(const UIWidgetPtr& child)
{
    if (isDestroyed() || !child) return;
    if (!hasChild(child)) {
        g_logger.traceError("cannot find child");
        return;
    }
    // A child locked again moves to the front and is not listed twice: with A in front of B,
    // locking B first leaves A and then gives B, A.
    if (isChildLocked(child)) unlockChild(child);
    enableOnly(child);
    m_lockedChildren.push_front(child);
    if (child->isFocusable()) focusChild(child, Fw::ActiveFocusReason);
}

void UIWidget::unlockChild(const UIWidgetPtr& child)
{
    if (isDestroyed() || !child) return;
    if (!hasChild(child)) {
        g_logger.traceError("cannot find child");
        return;
    }
    const auto it = std::find(m_lockedChildren.begin(), m_lockedChildren.end(), child);
    if (it == m_lockedChildren.end()) return;
    m_lockedChildren.erase(it);

    // The front entry is the lock in force. Removing one further back applies the same front lock
    // again, and removing the last one enables the children once more.
    const UIWidgetPtr lockInForce = m_lockedChildren.empty() ? nullptr : m_lockedChildren.front();
    enableOnly(lockInForce);
    if (lockInForce && lockInForce->isFocusable()) focusChild(lockInForce, Fw::ActiveFocusReason);
}

bool UIWidget::isChildLocked(const UIWidgetPtr& child) const
{
    return std::find(m_lockedChildren.begin(), m_lockedChildren.end(), child) != m_lockedChildren.end();
}

void UIWidget::focus()
{
    if (isDestroyed() || !isFocusable()) return;
    if (const UIWidgetPtr parent = getParent()) parent->focusChild(self(), Fw::ActiveFocusReason);
}

void UIWidget::lock()
{
    if (isDestroyed()) return;
    if (const UIWidgetPtr parent = getParent()) parent->lockChild(self());
}

void UIWidget::unlock()
{
    if (isDestroyed()) return;
    if (const UIWidgetPtr parent = getParent()) parent->unlockChild(self());
}

void UIWidget::updateLayout()
{
    if (isDestroyed()) return;
    if (const UILayoutPtr layout = m_layout) layout->update();
    const UIWidgetPtr parent = getParent();
    if (parent) parent->dropHtmlFlowSweep(m_childIndex - 1);
    // Also while the parent's pass runs: this widget may have changed after the
    // pass placed its siblings. A cycle that never settles costs one pass per poll.
    if (parent && !parent->m_inFlexLayout && parent->m_layout) parent->m_layout->updateLater();
}

// Going through the parent updates its layout at once and may queue the grandparent's; a widget
// without a parent updates its own instead.
void UIWidget::updateParentLayout()
{
    if (isDestroyed()) return;
    dropParentFlowSweep();
    if (const UIWidgetPtr parent = getParent())
        parent->updateLayout();
    else
        updateLayout();
}

void UIWidget::setVisible(bool visible)
{
    if (hasFlag(FlagVisible) == visible) return;
    setFlag(FlagVisible, visible);
    // The focus moves on before the parent's layout sees the change.
    if (!visible && hasState(Fw::FocusState))
        if (const UIWidgetPtr parent = getParent()) parent->focusPreviousChild(Fw::ActiveFocusReason, true);
    updateParentLayout();
    updateState(Fw::ActiveState);
    updateState(Fw::HiddenState);
    if (visible) playSound(DisplaySoundEvent);
    g_ui.onWidgetShownOrHidden(self());
    refreshHtmlSize(true);
}

void UIWidget::recursiveFocus()
{
    if (isDestroyed()) return;
    if (const UIWidgetPtr parent = getParent()) {
        // A widget that cannot take the focus is passed over, but the walk goes on, so its
        // ancestors are still focused within their own parents.
        if (isFocusable()) parent->focusChild(self(), Fw::MouseFocusReason);
        parent->recursiveFocus();
    }
}

void UIWidget::grabMouse()
{
    if (!isDestroyed()) g_ui.setMouseReceiver(self());
}

void UIWidget::ungrabMouse()
{
    // Only the current receiver may release the mouse, so a late call leaves another widget's grab
    // alone.
    if (g_ui.getMouseReceiver().get() == this) g_ui.setMouseReceiver(nullptr);
}

void UIWidget::grabKeyboard()
{
    if (!isDestroyed()) g_ui.setKeyboardReceiver(self());
}

void UIWidget::ungrabKeyboard()
{
    if (g_ui.getKeyboardReceiver().get() == this) g_ui.setKeyboardReceiver(nullptr);
}

void UIWidget::bindRectToParent()
{
    if (isDestroyed()) return;
    Rect rect = m_rect;
    if (const UIWidgetPtr parent = getParent()) {
        Rect bounds = parent->getRect();
        // Negative amounts shrink the rect: a parent spanning 0 to 199 with 10 of padding on each
        // side leaves 10 to 189.
        bounds.expand(-parent->m_paddingTop, -parent->m_paddingRight, -parent->m_paddingBottom, -parent->m_paddingLeft);
        rect = clampInto(rect, bounds);
    }
    setRect(rect);
}

UIAnchorLayoutPtr UIWidget::getAnchoredLayout() const
{
    const UIWidgetPtr parent = getParent();
    // The check on the kind of layout is what makes the static cast below valid.
    if (!parent || !parent->m_layout || !parent->m_layout->isUIAnchorLayout()) return nullptr;
    return std::static_pointer_cast<UIAnchorLayout>(parent->m_layout);
}

void UIWidget::addAnchor(Fw::AnchorEdge anchoredEdge, const std::string& hookedWidgetId, Fw::AnchorEdge hookedEdge)
{
    if (isDestroyed()) return;
    if (const UIAnchorLayoutPtr layout = getAnchoredLayout())
        layout->addAnchor(self(), anchoredEdge, hookedWidgetId, hookedEdge);
    else
        logNoAnchorLayout();
}

void UIWidget::removeAnchor(Fw::AnchorEdge anchoredEdge)
{
    // Goes through addAnchor, with "none" and AnchorNone in place of a real hook, and so logs the
    // same error where the parent has no anchor layout.
    addAnchor(anchoredEdge, "none", Fw::AnchorNone);
}

void UIWidget::centerIn(const std::string& hookedWidgetId)
{
    if (isDestroyed()) return;
    if (const UIAnchorLayoutPtr layout = getAnchoredLayout())
        layout->centerIn(self(), hookedWidgetId);
    else
        logNoAnchorLayout();
}

void UIWidget::fill(const std::string& hookedWidgetId)
{
    if (isDestroyed()) return;
    if (const UIAnchorLayoutPtr layout = getAnchoredLayout())
        layout->fill(self(), hookedWidgetId);
    else
        logNoAnchorLayout();
}

void UIWidget::breakAnchors()
{
    if (isDestroyed()) return;
    if (const UIAnchorLayoutPtr layout = getAnchoredLayout()) layout->removeWidget(self());
}

void UIWidget::clearAnchors()
{
    // Unlike breakAnchors this also runs for a destroyed widget. Both stay silent without an
    // anchor layout, since there is nothing to undo then.
    if (const UIAnchorLayoutPtr layout = getAnchoredLayout()) layout->clearAnchors(self());
}

void UIWidget::logNoAnchorLayout() const
{
    g_logger.traceError("cannot add anchors to widget '{}': the parent doesn't use anchors layout", m_id);
}
