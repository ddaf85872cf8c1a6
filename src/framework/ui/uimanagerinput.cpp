/*
 * Sends input events to widgets and tracks which of them are pressed, dragged and hovered. A mouse
 * event gathers a target list and offers it widget by widget until a handler returns true; a key
 * event goes to the keyboard receiver. A left press records the pressed widget, a move far enough
 * away turns it into a drag, and the release ends the drag and then clears the press, which is
 * where a click fires. Handlers may change the manager's fields at any step, so the methods work
 * on local handles and mostly update a field before calling out.
 */
#include <algorithm>
#include <utility>
#include <vector>

#include "framework/core/eventdispatcher.h"
#include "framework/platform/inputevent.h"
#include "framework/platform/platformwindow.h"
#include "framework/ui/uimanager.h"
#include "framework/ui/uiwidget.h"

namespace {

using Targets = std::vector<UIWidgetPtr>;

// Dragging from the press starts once the pointer is 4 pixels away.
constexpr float DragStartDistanceSquared = 16.0f;

} // namespace

Point UIManager::getPointerPosition() const
{
    return m_pointerSource ? m_pointerSource() : g_window.getMousePosition();
}

void UIManager::inputEvent(const InputEvent& event)
{
    switch (event.type) {
    case Fw::KeyTextInputEvent:
    case Fw::KeyDownInputEvent:
    case Fw::KeyPressInputEvent:
    case Fw::KeyUpInputEvent: {
        // Held: a handler may destroy the receiver, which gives up the field.
        const UIWidgetPtr receiver = m_keyboardReceiver;
        if (!receiver) return;
        if (event.type == Fw::KeyTextInputEvent)
            receiver->routeKeyText(event.keyText);
        else if (event.type == Fw::KeyDownInputEvent)
            receiver->routeKeyDown(event.keyCode, event.keyboardModifiers);
        else if (event.type == Fw::KeyPressInputEvent)
            receiver->routeKeyPress(event.keyCode, event.keyboardModifiers, event.autoRepeatTicks);
        else
            receiver->routeKeyUp(event.keyCode, event.keyboardModifiers);
        return;
    }
    case Fw::MousePressInputEvent:
        mousePress(event);
        return;
    case Fw::MouseReleaseInputEvent:
        mouseRelease(event);
        return;
    case Fw::MouseMoveInputEvent:
        mouseMove(event);
        return;
    case Fw::MouseWheelInputEvent: {
        // The wheel scrolls what lies under the pointer even while a widget holds the mouse.
        const UIWidgetPtr root = m_rootWidget;
        if (!root) return;
        Targets targets;
        root->collectMouseTargets(event.mousePos, targets, false);
        // A handler that returns true ends the walk, so one turn of the wheel does not also scroll
        // the widgets later in the list.
        for (const UIWidgetPtr& widget : targets)
            if (widget->onMouseWheel(event.mousePos, event.wheelDirection)) break;
        return;
    }
    default:
        return;
    }
}

// The pressed widget is settled before any onMousePress runs, so the handlers already see the new
// one. Target list and candidate both come from the mouse receiver, which limits a press to the
// grabbing widget while there is a grab.
void UIManager::mousePress(const InputEvent& event)
{
    const UIWidgetPtr receiver = m_mouseReceiver;
    if (!receiver) return;
    Targets targets;
    receiver->collectMouseTargets(event.mousePos, targets, false);

    if (event.mouseButton == Fw::MouseLeftButton && !receiver->isHidden()) {
        UIWidgetPtr candidate = receiver->recursiveGetChildByPos(event.mousePos, false);
        if (candidate) {
            // Read before the reset below, which would lose the answer. A disabled widget under
            // the pointer presses nothing, but it still decides which of the two setters releases
            // the previous press.
            const bool onHtml = candidate->isOnHtml();
            if (candidate->isDisabled()) candidate.reset();
            if (onHtml)
                setPressedWidgets(candidate ? std::deque<UIWidgetPtr>(targets.begin(), targets.end())
                                            : std::deque<UIWidgetPtr>(),
                                  event.mousePos, true);
            else
                setPressedWidget(candidate, event.mousePos, true);
        } else {
            setPressedWidget(nullptr, event.mousePos, true);
        }
    }

    for (const UIWidgetPtr& widget : targets) {
        // Focus comes before the handler's answer, so a widget that declines the press has been
        // focused as well.
        widget->recursiveFocus();
        if (widget->onMousePress(event.mousePos, event.mouseButton)) break;
    }
}

// A drag whose end is accepted uses up the release: no onMouseRelease is sent, and the pressed
// state is cleared below without a click.
void UIManager::mouseRelease(const InputEvent& event)
{
    bool accepted = false;
    if (m_draggingWidget && event.mouseButton == Fw::MouseLeftButton)
        accepted = setDraggingWidget(nullptr, event.mousePos);

    if (!accepted) {
        Targets targets;
        if (const UIWidgetPtr receiver = m_mouseReceiver) receiver->collectMouseTargets(event.mousePos, targets, false);
        // The pressed widget hears its release first, wherever the pointer went.
        if (const UIWidgetPtr pressed = m_pressedWidget) {
            // Taken out of its place before it goes to the front, or the widget would be offered
            // the same release twice.
            if (const auto it = std::find(targets.begin(), targets.end(), pressed); it != targets.end())
                targets.erase(it);
            targets.insert(targets.begin(), pressed);
        }
        for (const UIWidgetPtr& widget : targets)
            if (widget->onMouseRelease(event.mousePos, event.mouseButton)) break;
    }

    // A handler may have changed the pressed widget meanwhile.
    if (const UIWidgetPtr pressed = m_pressedWidget; pressed && event.mouseButton == Fw::MouseLeftButton) {
        if (pressed->isOnHtml())
            setPressedWidgets({}, event.mousePos, !accepted);
        else
            setPressedWidget(nullptr, event.mousePos, !accepted);
    }
}

// The order matters: a drag may start, hover is refreshed, and then the move is offered to the
// dragged widget, the pressed widget and finally the targets under the pointer. The first to
// return true keeps it from the rest.
void UIManager::mouseMove(const InputEvent& event)
{
    // The comparison with the dragging widget keeps later moves from starting the same drag again.
    // If onDragEnter declined, the field is still empty and the next move tries once more.
    if (const UIWidgetPtr pressed = m_pressedWidget; pressed && pressed->isDraggable() && pressed != m_draggingWidget) {
        // Compared as squares, which spares the root: 3 right and 3 down gives 18 and starts the
        // drag, 3 right and 2 down gives 13 and does not.
        const Point delta = event.mousePos - pressed->getLastClickPosition();
        if (static_cast<float>(delta.x * delta.x + delta.y * delta.y) >= DragStartDistanceSquared)
            setDraggingWidget(pressed, event.mousePos - event.mouseMoved);
    }

    // Run at once instead of queued, so the move handlers below find the hovered widget up to
    // date.
    updateHoveredWidget(true);
    if (m_hoveredWidget) updateHoveredText(true);

    if (const UIWidgetPtr dragging = m_draggingWidget)
        if (dragging->onDragMove(event.mousePos, event.mouseMoved)) return;
    if (const UIWidgetPtr pressed = m_pressedWidget)
        if (pressed->onMouseMove(event.mousePos, event.mouseMoved)) return;

    const UIWidgetPtr receiver = m_mouseReceiver;
    if (!receiver) return;
    Targets targets;
    receiver->collectMoveTargets(event.mousePos, event.mouseMoved, targets);
    for (const UIWidgetPtr& widget : targets)
        if (widget->onMouseMove(event.mousePos, event.mouseMoved)) break;
}

// The field changes before onClick and updateState are called, so code they run that asks for the
// pressed widget gets the new one. The old widget is held locally because the field no longer
// keeps it alive.
void UIManager::setPressedWidget(const UIWidgetPtr& widget, const Point& pos, bool fire)
{
    const UIWidgetPtr old = m_pressedWidget;
    m_pressedWidget = widget;
    if (fire && old && !old->isDisabled() && old->containsPoint(pos)) old->onClick(pos);
    if (widget) widget->updateState(Fw::PressedState);
    if (old) old->updateState(Fw::PressedState);
}

void UIManager::setPressedWidgets(std::deque<UIWidgetPtr> widgets, const Point& pos, bool fire)
{
    const std::deque<UIWidgetPtr> old = m_pressedWidgets.take();
    m_pressedWidgets.assign(std::move(widgets));
    // The first target stands for the whole list in the code that knows a single pressed widget;
    // an empty list clears both.
    m_pressedWidget = m_pressedWidgets.empty() ? nullptr : m_pressedWidgets.widgets().front();

    // Walked as a copy: a widget erased from m_pressedWidgets during the loop would invalidate its
    // iterators.
    const std::deque<UIWidgetPtr> pressed = m_pressedWidgets.widgets();
    for (const UIWidgetPtr& widget : pressed)
        if (!widget->isDisabled()) widget->updateState(Fw::PressedState, true);
    // The outermost widget, collected last, is clicked first.
    for (auto it = old.rbegin(); it != old.rend(); ++it) {
        const UIWidgetPtr& widget = *it;
        // Checked for each widget as its turn comes, since the click before it may have disabled
        // or moved it.
        if (fire && !widget->isDisabled() && widget->containsPoint(pos)) widget->onClick(pos);
        widget->updateState(Fw::PressedState, false);
    }
}

bool UIManager::setDraggingWidget(const UIWidgetPtr& widget, const Point& pos)
{
    bool accepted = false;
    // Emptied before the handlers run, so no widget counts as dragged during onDrop and
    // onDragLeave.
    const UIWidgetPtr old = std::move(m_draggingWidget);
    m_draggingWidget.reset();

    if (old) {
        UIWidgetPtr dropped;
        // (0, 0) stands for no position: nothing is searched for a drop.
        if (pos != Point(0, 0) && m_rootWidget) {
            // The first candidate to accept ends the search. If none does, onDragLeave receives an
            // empty handle, and its answer, not that of onDrop, decides whether the end was
            // accepted.
            for (const UIWidgetPtr& candidate : m_rootWidget->recursiveGetChildrenByPos(pos)) {
                if (candidate->onDrop(old, pos)) {
                    dropped = candidate;
                    break;
                }
            }
        }
        accepted = old->onDragLeave(dropped, pos);
        old->updateState(Fw::DraggingState);
    }

    // The field is set after onDragEnter agrees and before updateState. A refusal leaves nothing
    // dragged, and the result is then that of the drag that ended.
    if (widget && widget->onDragEnter(pos)) {
        m_draggingWidget = widget;
        widget->updateState(Fw::DraggingState);
        accepted = true;
    }
    return accepted;
}

void UIManager::updateHoveredWidget(bool now)
{
    if (now) {
        hoverUpdate();
        return;
    }
    // Several requests before the dispatcher runs share one search of the tree.
    if (m_hoverUpdateScheduled) return;
    m_hoverUpdateScheduled = true;
    g_dispatcher.deferEvent([this] { hoverUpdate(); });
}

void UIManager::hoverUpdate()
{
    // Cleared first: a flag left set would keep every later update from being queued.
    m_hoverUpdateScheduled = false;
    const UIWidgetPtr root = m_rootWidget;
    if (!root) return;

    const Point pos = getPointerPosition();
    UIWidgetPtr hovered = root->recursiveGetChildByPos(pos, false);
    // Done before the disabled check, so the list is refreshed even when the topmost HTML widget
    // is disabled.
    if (hovered && hovered->isOnHtml()) updateHoveredWidgets(pos);
    if (hovered && hovered->isDisabled()) hovered.reset();
    // Pointing at a plain widget leaves the HTML content behind.
    if (hovered && !hovered->isOnHtml() && !m_hoveredWidgets.empty()) {
        const std::deque<UIWidgetPtr> left = m_hoveredWidgets.take();
        for (auto it = left.rbegin(); it != left.rend(); ++it) {
            (*it)->updateState(Fw::HoverState, false);
            (*it)->onHoverChange(false);
        }
    }
    if (hovered == m_hoveredWidget) return;

    // The old widget hears its leave before the new one hears its enter, and the field already
    // names the new one during both.
    const UIWidgetPtr old = m_hoveredWidget;
    m_hoveredWidget = hovered;
    if (old) {
        old->updateState(Fw::HoverState, false);
        old->onHoverChange(false);
        // The hovered text belonged to the old widget, so that widget is also told that the text
        // was left.
        if (old->hasEventListener(EVENT_TEXT_HOVER) && !m_hoveredText.empty()) {
            const std::string text = std::move(m_hoveredText);
            // A moved-from string has an unspecified value, so it is emptied explicitly.
            m_hoveredText.clear();
            old->onTextHoverChange(text, false);
        }
    }
    if (hovered) {
        // A widget on HTML takes its hover state from the proposal: it is hovered now.
        hovered->updateState(Fw::HoverState, true);
        hovered->onHoverChange(true);
    }
}

// Notifies just the difference between two hover lists. Going from a, div, body to b, div, body, a
// is left and b is entered, while div and body hear nothing. Leaves run from the end of the old
// list, enters from the start of the new one.
void UIManager::updateHoveredWidgets(const Point& pos)
{
    Targets fresh;
    if (const UIWidgetPtr receiver = m_mouseReceiver) receiver->collectMouseTargets(pos, fresh, false);
    TargetList previous = std::move(m_hoveredWidgets);
    // The new list is in place before any handler runs; the loops walk previous and fresh, which
    // handlers cannot reach.
    m_hoveredWidgets.assign(std::deque<UIWidgetPtr>(fresh.begin(), fresh.end()));
    for (auto it = previous.widgets().rbegin(); it != previous.widgets().rend(); ++it) {
        if (m_hoveredWidgets.holds(*it)) continue;
        (*it)->updateState(Fw::HoverState, false);
        (*it)->onHoverChange(false);
    }
    for (const UIWidgetPtr& widget : fresh) {
        if (widget->isDisabled() || previous.holds(widget)) continue;
        widget->updateState(Fw::HoverState, true);
        widget->onHoverChange(true);
    }
}

void UIManager::updateHoveredText(bool now)
{
    if (now) {
        hoverTextUpdate();
        return;
    }
    // With no hovered widget there is no text to ask for, so nothing is queued.
    if (m_hoverTextUpdateScheduled || !m_hoveredWidget) return;
    m_hoverTextUpdateScheduled = true;
    g_dispatcher.deferEvent([this] { hoverTextUpdate(); });
}

void UIManager::hoverTextUpdate()
{
    m_hoverTextUpdateScheduled = false;
    if (!m_rootWidget || !m_hoveredWidget) return;
    const UIWidgetPtr widget = m_hoveredWidget;
    if (!widget->hasEventListener(EVENT_TEXT_HOVER)) return;

    const std::string text = widget->getTextByPos(getPointerPosition());
    // Moving within the same text sends no events.
    if (text == m_hoveredText) return;
    // Swapped before the events, so getHoveredText gives the new text in both. From "a" to "b" the
    // widget hears "a" left, then "b" entered; from "a" to no text it hears just the first.
    const std::string old = std::exchange(m_hoveredText, text);
    if (!old.empty()) widget->onTextHoverChange(old, false);
    if (!m_hoveredText.empty()) widget->onTextHoverChange(m_hoveredText, true);
}

void UIManager::onWidgetShownOrHidden(const UIWidgetPtr& widget)
{
    // A widget away from the pointer cannot change what lies under it. Otherwise the updates are
    // queued, so a series of changes to the tree costs one search.
    if (!widget || !widget->containsPoint(getPointerPosition())) return;
    updateHoveredWidget(false);
    updateHoveredText(false);
}
