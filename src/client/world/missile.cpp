/*
 * Shows a projectile in flight without changing its map position. Setting a path stores the start
 * tile, the pixel offset to the target and a flight time, restarts the timer and schedules the
 * removal from the map. Each draw then works out from the elapsed time how much of that offset to
 * add. The events capture a shared handle, so the missile must be owned by a shared pointer before
 * it gets a path.
 */
#include "client/world/missile.h"

#include <algorithm>
#include <cmath>

#include "client/appearance/thingtypemanager.h"
#include "client/client.h"
#include "client/game/gameconfig.h" // the game configuration, read by every layer
#include "client/map/map.h"         // a finished missile leaves the map
#include "framework/core/clock.h"
#include "framework/core/eventdispatcher.h"
#include "framework/graphics/drawpool.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/graphics/shadermanager.h"

Missile::Missile()
{
    m_animationTimer.restart(g_clock.millis());
}

ThingType* Missile::getThingType() const
{
    return g_things.getRawThingType(m_id, ThingCategoryMissile);
}

void Missile::setId(uint32_t id)
{
    // Thing-type ids are 16-bit: the table is asked about the low 16 bits, which are what is kept.
    const auto low = static_cast<uint16_t>(id);
    // Id 0 stands for no type and canDraw refuses it, so an id beyond the table leaves the missile
    // undrawn. 65537 has the low bits 1 and is kept as 1.
    m_id = low != 0 && low < g_things.getThingTypes(ThingCategoryMissile).size() ? low : 0;
}

void Missile::setDirection(Qel::Direction direction)
{
    m_direction = direction;
    // The patterns form a 3 by 3 grid: x runs from west (0) to east (2), y from north (0) to south
    // (2). North-east is therefore (2, 0), and a value that is no compass direction takes the
    // centre (1, 1).
    switch (direction) {
    case Qel::North:
        m_patternX = 1, m_patternY = 0;
        break;
    case Qel::East:
        m_patternX = 2, m_patternY = 1;
        break;
    case Qel::South:
        m_patternX = 1, m_patternY = 2;
        break;
    case Qel::West:
        m_patternX = 0, m_patternY = 1;
        break;
    case Qel::NorthEast:
        m_patternX = 2, m_patternY = 0;
        break;
    case Qel::SouthEast:
        m_patternX = 2, m_patternY = 2;
        break;
    case Qel::SouthWest:
        m_patternX = 0, m_patternY = 2;
        break;
    case Qel::NorthWest:
        m_patternX = 0, m_patternY = 0;
        break;
    default:
        m_patternX = 1, m_patternY = 1;
        break;
    }
}

void Missile::setPath(const Position& from, const Position& to)
{
    m_position = from;
    const int dx = to.x - from.x;
    const int dy = to.y - from.y;
    // In float: a path across the whole map squares past int.
    const auto fx = static_cast<float>(dx);
    const auto fy = static_cast<float>(dy);
    const float distance = std::sqrt(fx * fx + fy * fy);
    // Only x and y count, so a path that differs in z alone ends here too. Direction, duration and
    // offset keep their earlier values.
    if (distance == 0) {
        g_dispatcher.addEventEx("Event", [self = asMissile()] { g_map.removeThing(self); });
        return;
    }

    setDirection(getDirectionFromPos(from, to));
    // The time grows with the square root of the distance: 4 tiles take 4 times the configured
    // ticks, 16 tiles only 8 times.
    m_duration = std::sqrt(distance) * 2 * g_gameConfig.getMissileTicksPerFrame();
    const int spriteSize = g_gameConfig.getSpriteSize();
    m_delta = Point(dx * spriteSize, dy * spriteSize);
    m_animationTimer.restart(g_clock.millis());
    // Clamped before the cast, because a float beyond the range of 8 bits converts to an undefined
    // value.
    m_distance = static_cast<uint8_t>(std::min(distance, 255.0f));
    g_dispatcher.scheduleEventEx(
        "ScheduledEvent", [self = asMissile()] { g_map.removeThing(self); }, static_cast<int32_t>(m_duration));
}

void Missile::draw(const Point& dest, bool drawThings, LightView* lightView)
{
    if (!canDraw() || isOwnerHidden()) return;
    ThingType* type = getThingType();
    // The draw call below asks for phase 0, so the type needs at least one phase.
    if (!type || type->isNull() || type->getAnimationPhases() == 0) return;

    // Drawn after its flight time, while its removal is still pending, it flies on past the target.
    const auto elapsed = static_cast<float>(g_clock.millis() - m_animationTimer.start);
    const float fraction = m_duration > 0 ? elapsed / m_duration : 1.0f;

    const bool onMap = g_drawPool.getCurrentType() == DrawPoolType::Map;
    if (onMap) {
        g_drawPool.setDrawOrder(DrawOrder::Fourth);
        const float alpha = m_source == 0 ? g_client.getMissileAlpha() : g_client.getEffectAlpha(m_source);
        if (drawThings && alpha < 1.0f) g_drawPool.setOpacity(alpha, true);
    }
    if (drawThings && m_shaderId != 0) g_drawPool.setShaderProgram(g_shaders.getShaderById(m_shaderId), true);

    const DrawPool* pool = g_drawPool.getCurrentPool();
    const float scale = pool ? pool->getScaleFactor() : 1.0f;
    // The offset is cut to whole unscaled pixels before scaling: 64 pixels at fraction 0.4 give
    // 25, and 50 at scale 2, not 51.
    const Point offset(static_cast<int>(static_cast<int>(m_delta.x * fraction) * scale),
                       static_cast<int>(static_cast<int>(m_delta.y * fraction) * scale));
    type->draw(dest + offset, 0, m_patternX, m_patternY, 0, 0, Color::white, drawThings, lightView);
    // The order is state of the shared pool and would otherwise carry over to what is drawn next.
    if (onMap) g_drawPool.resetDrawOrder();
}
