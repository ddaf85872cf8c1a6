/*
 * Runs layout passes at once or through the dispatcher, with flags that keep passes from nesting
 * and merge deferred requests.
 */
#include "framework/ui/uilayout.h"

#include <limits>

#include "framework/core/eventdispatcher.h"
#include "framework/ui/uiwidget.h"

UILayout::~UILayout() = default;

void UILayout::update()
{
    if (!m_parentWidget || m_updateDisabled > 0) return;
    if (m_updating) {
        updateLater();
        return;
    }
    // The widget may drop this layout from inside its own event.
    const UIWidgetPtr parent = m_parentWidget;
    // Still set during onLayoutUpdate, so an update asked for by that event is deferred instead of
    // recursing.
    m_updating = true;
    internalUpdate();
    parent->onLayoutUpdate();
    m_updating = false;
}

void UILayout::updateLater()
{
    if (m_updateDisabled > 0 || m_updateScheduled) return;
    if (!m_parentWidget) return;
    auto self = std::static_pointer_cast<UILayout>(shared_from_this());
    g_dispatcher.deferEvent([self] {
        // Cleared before the pass, so that a request made during it can queue another.
        self->m_updateScheduled = false;
        self->update();
    });
    m_updateScheduled = true;
}

void UILayout::disableUpdates()
{
    // Saturates: wrapping to 0 would silently re-enable updates.
    if (m_updateDisabled < std::numeric_limits<uint8_t>::max()) ++m_updateDisabled;
}

void UILayout::enableUpdates()
{
    // Surplus calls stop at 0 instead of wrapping to 255, which would block updates.
    if (m_updateDisabled > 0) --m_updateDisabled;
}
