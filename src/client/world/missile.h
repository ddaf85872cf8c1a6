#pragma once

#include <cstdint>

#include "client/world/thing.h"
#include "framework/graphics/animationtimer.h"

// A projectile flying from its position towards a target; it removes itself from the map
// when the flight is over.
class Missile : public Thing
{
public:
    Missile();

    static MissilePtr create() { return std::make_shared<Missile>(); }

    // id for 0 < id < the number of missile types, else 0.
    void setId(uint32_t id) override;
    bool isMissile() const override { return true; }
    ThingType* getThingType() const override;
    void draw(const Point& dest, bool drawThings = true, LightView* lightView = nullptr) override;

    void setPath(const Position& from, const Position& to);
    void setDirection(Qel::Direction direction);
    Qel::Direction getDirection() const { return m_direction; }
    void setSource(uint8_t source) { m_source = source; }
    uint8_t getSource() const { return m_source; }
    float getDuration() const { return m_duration; }
    uint8_t getDistance() const { return m_distance; }

private:
    MissilePtr asMissile() { return std::static_pointer_cast<Missile>(shared_from_this()); }

    AnimationTimer m_animationTimer;
    Point m_delta;
    float m_duration{0};
    Qel::Direction m_direction{Qel::InvalidDirection};
    uint8_t m_distance{0};
    uint8_t m_source{0};
};
