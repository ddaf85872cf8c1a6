#include "client/thing.h"

#include "client/game.h"
#include "client/thingtype.h"
#include "framework/core/logger.h"

void Thing::setPosition(const Position& position, uint8_t, bool)
{
    if (m_position == position) return;
    const Position oldPosition = m_position;
    m_position = position;
    onPositionChange(position, oldPosition);
}

bool Thing::hasLight() const
{
    const ThingType* type = getThingType();
    return type && type->hasLight();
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

int Thing::getStackPos() const
{
    if (m_position.x == 65535 && isItem()) return m_position.z;
    if (m_stackPos >= 0) return m_stackPos;
    g_logger.traceError("got a thing with invalid stackpos");
    return -1;
}

int Thing::getStackPriority() const
{
    const ThingType* type = getThingType();
    if (type && g_game.getClientVersion() <= 800 && type->isSplash()) return 0;
    if (isGround()) return 0;
    if (isGroundBorder()) return 1;
    if (isOnBottom()) return 2;
    if (isOnTop()) return 3;
    if (isCreature()) return 4;
    return 5;
}

namespace {

template <bool (ThingType::*flag)() const> bool typeHas(const Thing& thing)
{
    const ThingType* type = thing.getThingType();
    return type && (type->*flag)();
}

} // namespace

// A creature's look type may carry item flags; they never make it part of the floor.
bool Thing::isGround() const
{
    return !isCreature() && typeHas<&ThingType::isGround>(*this);
}
bool Thing::isGroundBorder() const
{
    return !isCreature() && typeHas<&ThingType::isGroundBorder>(*this);
}
bool Thing::isOnBottom() const
{
    return !isCreature() && typeHas<&ThingType::isOnBottom>(*this);
}
bool Thing::isOnTop() const
{
    return !isCreature() && typeHas<&ThingType::isOnTop>(*this);
}
bool Thing::isSplash() const
{
    return typeHas<&ThingType::isSplash>(*this);
}
bool Thing::isForceUse() const
{
    return typeHas<&ThingType::isForceUse>(*this);
}
bool Thing::isNotMoveable() const
{
    return typeHas<&ThingType::isNotMoveable>(*this);
}
bool Thing::isIgnoreLook() const
{
    return typeHas<&ThingType::isIgnoreLook>(*this);
}
bool Thing::isUsable() const
{
    return typeHas<&ThingType::isUsable>(*this);
}
bool Thing::isFluidContainer() const
{
    return typeHas<&ThingType::isFluidContainer>(*this);
}
bool Thing::isLyingCorpse() const
{
    return typeHas<&ThingType::isLyingCorpse>(*this);
}
bool Thing::isFullGround() const
{
    return typeHas<&ThingType::isFullGround>(*this);
}
bool Thing::isTopEffect() const
{
    return typeHas<&ThingType::isTopEffect>(*this);
}
bool Thing::isContainer() const
{
    return typeHas<&ThingType::isContainer>(*this);
}

bool Thing::isSingleGround() const
{
    const ThingType* type = getThingType();
    return !isCreature() && type && type->isGround() && type->getWidth() * type->getHeight() == 1;
}

bool Thing::isSingleGroundBorder() const
{
    const ThingType* type = getThingType();
    return !isCreature() && type && type->isGroundBorder() && type->getWidth() * type->getHeight() == 1;
}

bool Thing::canDraw(const Color& color) const
{
    const ThingType* type = getThingType();
    return type && m_drawEnabled && getId() > 0 && color.aF() > 0.003f && type->getOpacity() > 0.003f;
}
