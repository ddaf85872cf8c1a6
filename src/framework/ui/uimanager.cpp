#include "framework/ui/uimanager.h"

#include <algorithm>
#include <utility>

#include "framework/core/eventdispatcher.h"
#include "framework/core/logger.h"
#include "framework/core/modules/modulemanager.h"
#include "framework/core/scheduledevent.h"
#include "framework/core/stats.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/graphics/graphics.h"
#include "framework/luaengine/luainterface.h"
#include "framework/ui/uiwidget.h"

UIManager g_ui;

std::deque<UIWidgetPtr> UIManager::TargetList::take()
{
    m_members.clear();
    m_eraseHint = 0;
    return std::exchange(m_widgets, {});
}

void UIManager::TargetList::assign(std::deque<UIWidgetPtr> widgets)
{
    m_widgets = std::move(widgets);
    m_members.clear();
    for (const UIWidgetPtr& widget : m_widgets) m_members.insert(widget.get());
    m_eraseHint = 0;
}

void UIManager::TargetList::erase(const UIWidgetPtr& widget)
{
    // Most widgets leave while nothing is hovered or pressed: no key is hashed then.
    if (m_members.empty() || !m_members.erase(widget.get())) return;
    // A teardown destroys widgets in tree order, the list's order or its reverse: searched outward
    // from the last one, each is found next to it.
    const std::size_t size = m_widgets.size();
    const std::size_t start = std::min(m_eraseHint, size - 1);
    for (std::size_t distance = 0; distance <= std::max(start, size - 1 - start); ++distance) {
        for (const std::size_t at : {start + distance, start - distance}) {
            if (at >= size || m_widgets[at] != widget) continue;
            m_widgets.erase(m_widgets.begin() + static_cast<std::ptrdiff_t>(at));
            m_eraseHint = at;
            return;
        }
    }
}

void UIManager::init()
{
    m_rootWidget = UIWidget::create();
    m_rootWidget->setPositionType(PositionType::Relative);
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
    m_hoveredWidgets.take();
    m_pressedWidgets.take();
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

void UIManager::render(DrawPoolType)
{
    const Size viewport = g_graphics.getViewportSize();
    g_drawPool.preDraw(
        DrawPoolType::ForegroundUI,
        [this] {
            if (m_rootWidget) m_rootWidget->draw(m_rootWidget->getRect(), DrawPoolType::ForegroundUI);
        },
        nullptr, Rect(0, 0, viewport.width(), viewport.height()), Rect(), Color::alpha);
}

void UIManager::onWidgetDestroy(const UIWidgetPtr& widget)
{
    AutoStat stat(Stats::MainLoop, "UIManager::onWidgetDestroy", widget->getId());
    if (m_keyboardReceiver == widget) m_keyboardReceiver = m_rootWidget;
    if (m_mouseReceiver == widget) m_mouseReceiver = m_rootWidget;
    // The hovered widget keeps its place until the deferred hover search finds it gone.
    if (m_hoveredWidget == widget) {
        updateHoveredWidget(false);
        updateHoveredText(false);
    }
    // No click reaches a widget on its way out, even when its rect holds the point.
    if (m_pressedWidget == widget) setPressedWidget(nullptr, Point(), false);
    // No position: no drop target is searched.
    if (m_draggingWidget == widget) setDraggingWidget(nullptr, Point(0, 0));
    if (widget->isOnHtml()) {
        m_pressedWidgets.erase(widget);
        m_hoveredWidgets.erase(widget);
    }
    if (g_modules.isAutoReloadEnabled() && m_rootWidget && widget != m_rootWidget) scheduleReferenceCheck(widget);
}

// Reports destroyed widgets that something still holds. Garbage is collected
// first, so that Lua values only garbage held let go of their widgets; one
// check a second serves every widget destroyed meanwhile.
void UIManager::scheduleReferenceCheck(const UIWidgetPtr& widget)
{
    m_destroyedWidgets.push_back(widget);
    if (m_checkEvent && !m_checkEvent->isExecuted()) return;
    m_checkEvent = g_dispatcher.scheduleEvent(
        [this] {
            g_lua.collectGarbage();
            auto batch = std::make_shared<std::deque<UIWidgetPtr>>(std::move(m_destroyedWidgets));
            m_destroyedWidgets.clear();
            g_dispatcher.scheduleEvent(
                [batch] {
                    g_lua.collectGarbage();
                    for (const UIWidgetPtr& destroyed : *batch) {
                        const long references = destroyed.use_count();
                        if (references > 1)
                            g_logger.warning("Widget '{}' destroyed but still have {} reference(s) left",
                                             destroyed->getId(), references - 1);
                    }
                },
                1);
        },
        1000);
}
