#pragma once

#include <cstdint>

#include "client/attachableobject.h"
#include "framework/core/position.h"

// Anything that lies on the map or is held by the player. A held item's
// position has x 65535; y is the inventory slot, or the container id with bit
// 0x40 set and z the slot in that container.
class Thing : public AttachableObject
{
public:
    virtual uint16_t getId() const { return 0; }

    const Position& getPosition() const { return m_position; }
    void setPosition(const Position& position) { m_position = position; }

protected:
    Position m_position;
};
