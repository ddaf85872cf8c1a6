/*
 * Answers what depends on a thing's look by asking the type that getThingType supplies. Without a
 * type the answers are neutral: zero sizes and offsets, a default light, not a container, not
 * drawable. Position changes go through setPosition, whose hook lets subclasses react.
 */
#include "client/thing.h"

#include "client/map.h"
#include "client/thingtype.h"
#include "client/tile.h"

void Thing::setPosition(const Position& position, uint8_t /*stackPos*/)
{
    if (m_position == position) return;
    const Position oldPosition = m_position;
    // Stored before the hook runs, so code called from there already finds the new place in
    // m_position; the old one survives as a copy.
    m_position = position;
    onPositionChange(position, oldPosition);
}

Point Thing::getDisplacement() const
{
    const ThingType* type = getThingType();
    return type ? type->getDisplacement() : Point();
}

int Thing::getDisplacementX() const
{
    const ThingType* type = getThingType();
    return type ? type->getDisplacementX() : 0;
}

int Thing::getDisplacementY() const
{
    const ThingType* type = getThingType();
    return type ? type->getDisplacementY() : 0;
}

int Thing::getExactSize(int layer, int xPattern, int yPattern, int zPattern, int animationPhase)
{
    ThingType* type = getThingType();
    return type ? type->getExactSize(layer, xPattern, yPattern, zPattern, animationPhase) : 0;
}

Light Thing::getLight() const
{
    const ThingType* type = getThingType();
    return type ? type->getLight() : Light{};
}

bool Thing::hasLight() const
{
    const ThingType* type = getThingType();
    return type && type->hasLight();
}

bool Thing::isContainer() const
{
    const ThingType* type = getThingType();
    return type && type->isContainer();
}

const TilePtr& Thing::getTile() const
{
    return g_map.getTile(m_position);
}

bool Thing::canDraw(const Color& color) const
{
    const ThingType* type = getThingType();
    // 0.003 lies just under 1/255, about 0.0039, so the faintest nonzero 8-bit alpha still counts
    // as visible.
    return type && m_drawEnabled && getId() > 0 && color.aF() > 0.003f && type->getOpacity() > 0.003f;
}
