/*
 * Keeps an object's own list of attached widgets alongside the map's registry, which is asked
 * first, so a widget already registered there is refused with an error.
 */
#include "client/attachableobject.h"

#include "client/map.h"
#include "framework/core/logger.h"
#include "framework/ui/uiwidget.h"

void AttachableObject::attachWidget(const UIWidgetPtr& widget)
{
    if (!widget) return;
    if (g_map.isWidgetAttached(widget)) {
        g_logger.error("Failed to attach widget {}, this widget is already attached to map.", widget->getId());
        return;
    }
    m_attachedWidgets.push_back(widget);
    g_map.addAttachedWidget(widget, std::static_pointer_cast<AttachableObject>(shared_from_this()));
}

void AttachableObject::clearAttachedWidgets(bool)
{
    // The list is moved out before the loop, so this object already holds none while the map drops
    // each widget.
    const auto widgets = std::move(m_attachedWidgets);
    m_attachedWidgets.clear();
    for (const auto& widget : widgets) g_map.removeAttachedWidget(widget);
}
