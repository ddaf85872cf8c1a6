#pragma once

#include <cstdint>

#include "framework/core/color.h"
#include "framework/graphics/particles/particledeclarations.h"
#include "framework/stdext/point.h"
#include "framework/stdext/rect.h"
#include "framework/stdext/size.h"

// One particle of a system. Positions are pixels relative to where the effect is drawn, y down;
// velocity and acceleration point y up. Colours, stops, texture and composition come from the
// type, whose colour list the particle walks through as it ages.
class Particle
{
public:
    Particle(ParticleTypePtr type, const PointF& position, const PointF& velocity, const PointF& acceleration,
             const Size& startSize, const Size& finalSize, float duration);

    // One fixed step of life, colour, size and motion.
    void update();

    const ParticleTypePtr& getType() const { return m_type; }
    const PointF& getPosition() const { return m_position; }
    const PointF& getVelocity() const { return m_velocity; }
    void setVelocity(const PointF& velocity) { m_velocity = velocity; }
    const PointF& getAcceleration() const { return m_acceleration; }
    const Rect& getRect() const { return m_rect; }
    const Color& getColor() const { return m_color; }
    const Size& getSize() const { return m_size; }
    const Size& getStartSize() const { return m_startSize; }
    const Size& getFinalSize() const { return m_finalSize; }
    float getDuration() const { return m_duration; }
    float getElapsedTime() const { return m_elapsedTime; }
    bool isFinished() const { return m_finished; }

private:
    void updateColor();
    void updateSize();
    void updatePosition();

    ParticleTypePtr m_type;
    // The type's colours before this index are used up.
    uint32_t m_colorIndex{0};
    PointF m_position;
    PointF m_velocity;
    PointF m_acceleration;
    Rect m_rect;
    Color m_color{Color::white};
    Size m_size{-1, -1};
    Size m_startSize;
    Size m_finalSize;
    float m_duration;
    float m_elapsedTime{0.0f};
    bool m_finished{false};
};
