/*
 * Looks up the types of effects and missiles by id, and times an effect's life: appearing on the
 * map fixes its duration and schedules its removal.
 */
#include "client/effect.h"

#include "client/animationphases.h"
#include "client/gameconfig.h"
#include "client/map.h"
#include "client/thingtype.h"
#include "client/thingtypemanager.h"
#include "framework/core/clock.h"
#include "framework/core/eventdispatcher.h"

Effect::Effect() : m_startTime(g_clock.millis()) {}

ThingType* Effect::getThingType() const
{
    if (m_id == 0 || m_id >= g_things.getThingTypes(ThingCategoryEffect).size()) return nullptr;
    return g_things.getRawThingType(m_id, ThingCategoryEffect);
}

void Effect::onAppear()
{
    const ThingType* type = getThingType();
    const int phases = type ? type->getAnimationPhases() : 1;
    // Effect 33 animates at a quarter of the pace.
    const int ticks = g_gameConfig.getEffectTicksPerFrame() * (m_id == 33 ? 4 : 1);
    // With 100 ticks per frame and 8 phases this gives 800 ms, or 3200 ms for effect 33. The
    // product has to fit in 16 bits.
    m_duration = static_cast<uint16_t>(ticks * phases);
    m_startTime = g_clock.millis();
    // The flag is read only here, so it must be set before the effect appears to prevent the
    // scheduled removal.
    if (m_permanent) return;
    // The event captures an owning pointer, which keeps the effect alive until the removal runs.
    auto self = std::static_pointer_cast<Effect>(shared_from_this());
    g_dispatcher.scheduleEventEx(
        "ScheduledEvent", [self] { g_map.removeThing(self); }, m_duration);
}

ThingType* Missile::getThingType() const
{
    if (m_id == 0 || m_id >= g_things.getThingTypes(ThingCategoryMissile).size()) return nullptr;
    return g_things.getRawThingType(m_id, ThingCategoryMissile);
}
