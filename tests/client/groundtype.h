#pragma once

#include "mapfixture.h"

// A ground type of the given speed, optionally with a minimap colour.
class GroundType : public TestThingType
{
public:
    explicit GroundType(uint16_t speed, uint8_t minimapColor = 0)
    {
        m_groundSpeed = speed;
        flag(ThingFlagAttrGround);
        if (minimapColor) this->minimapColor(minimapColor);
    }
};
