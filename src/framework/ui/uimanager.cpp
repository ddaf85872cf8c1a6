#include "framework/ui/uimanager.h"

#include "framework/core/scheduledevent.h"
#include "framework/ui/uiwidget.h"

UIManager g_ui;

void UIManager::init()
{
    m_rootWidget = UIWidget::create();
    m_rootWidget->setPositionType(2);
    m_rootWidget->setId("root");
    m_mouseReceiver = m_rootWidget;
    m_keyboardReceiver = m_rootWidget;
}

void UIManager::terminate()
{
    if (m_rootWidget) m_rootWidget->destroy();
    m_mouseReceiver.reset();
    m_keyboardReceiver.reset();
    m_rootWidget.reset();
    m_draggingWidget.reset();
    m_hoveredWidget.reset();
    m_pressedWidget.reset();
    m_styles.clear();
    m_globalVariables.clear();
    m_destroyedWidgets.clear();
    m_checkEvent.reset();
    m_hoveredWidgets.clear();
    m_pressedWidgets.clear();
    m_hoveredText.clear();
}

void UIManager::setMouseReceiver(const UIWidgetPtr& widget)
{
    m_mouseReceiver = widget ? widget : m_rootWidget;
}

void UIManager::setKeyboardReceiver(const UIWidgetPtr& widget)
{
    m_keyboardReceiver = widget ? widget : m_rootWidget;
}

void UIManager::setPressedWidget(const UIWidgetPtr& widget, const Point& pos, bool fire)
{
    const UIWidgetPtr old = m_pressedWidget;
    m_pressedWidget = widget;
    if (fire && old && !old->hasState(Fw::DisabledState) && old->containsPoint(pos)) old->onClick(pos);
    if (widget) widget->updateState(Fw::PressedState);
    if (old) old->updateState(Fw::PressedState);
}

void UIManager::onWidgetDestroy(const UIWidgetPtr& widget)
{
    if (m_keyboardReceiver == widget) m_keyboardReceiver = m_rootWidget;
    if (m_mouseReceiver == widget) m_mouseReceiver = m_rootWidget;
    // The hovered widget keeps its place until the deferred hover search of
    // the input routing finds it gone.
    // No click reaches a widget on its way out.
    if (m_pressedWidget == widget) setPressedWidget(nullptr, Point(), false);
    if (m_draggingWidget == widget) {
        // No position: no drop target is searched.
        m_draggingWidget.reset();
        widget->onDragLeave(nullptr, Point());
        widget->updateState(Fw::DraggingState);
    }
}
