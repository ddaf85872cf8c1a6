/*
 * Resolves a creature's look to a thing type, measures its walking step and keeps its information
 * widget registered with the map.
 */
#include "client/creature.h"

#include "client/map.h"
#include "client/thingtypemanager.h"
#include "framework/core/clock.h"

ThingType* Creature::getThingType() const
{
    // Item and effect looks show the aux id in that category.
    const bool creatureLook = m_outfit.category == ThingCategoryCreature || m_outfit.category == Outfit::NoCategory;
    const uint16_t id = creatureLook ? m_outfit.type : m_outfit.auxType;
    const auto category = creatureLook ? ThingCategoryCreature : static_cast<ThingCategory>(m_outfit.category);
    // Id 0 and ids beyond the category's table yield null, so callers must check the result.
    if (id == 0 || id >= g_things.getThingTypes(category).size()) return nullptr;
    return g_things.getRawThingType(id, category);
}

float Creature::getStepProgress() const
{
    // A zero duration counts as a finished step and avoids dividing by zero; otherwise 125 ms into
    // a 500 ms step gives 0.25.
    if (m_stepDuration == 0) return 1.0f;
    return static_cast<float>(g_clock.millis() - m_walkStart) / m_stepDuration;
}

void Creature::setWidgetInformation(const UIWidgetPtr& widget)
{
    if (m_widgetInformation == widget) return;
    // The old widget leaves the map before the new one is stored; passing null therefore only
    // detaches.
    if (m_widgetInformation) g_map.removeAttachedWidget(m_widgetInformation);
    m_widgetInformation = widget;
    if (widget && !g_map.isWidgetAttached(widget))
        g_map.addAttachedWidget(widget, std::static_pointer_cast<AttachableObject>(shared_from_this()));
}
