#pragma once

#include "framework/graphics/particles/particledeclarations.h"
#include "framework/klml/declarations.h"
#include "framework/stdext/point.h"

// Changes the velocity of every particle of its system while active: after a delay drawn from
// its delay range, for a duration drawn from its duration range (negative: forever).
class ParticleAffector
{
public:
    virtual ~ParticleAffector() = default;

    virtual void load(const KLMLNodePtr& node);
    virtual void updateParticle(Particle& particle, float elapsed) const = 0;

    // The timing, once per step.
    void update();

    bool isFinished() const { return m_finished; }
    bool isActive() const { return m_active; }
    float getDelay() const { return m_delay; }
    float getDuration() const { return m_duration; }
    float getElapsedTime() const { return m_elapsedTime; }

protected:
    bool m_finished{false};
    bool m_active{false};
    float m_delay{0.0f};
    float m_duration{-1.0f};
    float m_elapsedTime{0.0f};
};

// A constant pull in one direction; the default angle pulls down the screen.
class GravityAffector : public ParticleAffector
{
public:
    void load(const KLMLNodePtr& node) override;
    void updateParticle(Particle& particle, float elapsed) const override;

private:
    float m_angle{270.0f * particles::DegreesToRadians};
    float m_gravity{9.8f};
    // cos and sin of the angle, times the gravity: the same for every particle.
    PointF m_pull;
};

// Pulls particles towards a point (or pushes them away with repelish) and damps their velocity
// by `reduction` percent per second.
class AttractionAffector : public ParticleAffector
{
public:
    void load(const KLMLNodePtr& node) override;
    void updateParticle(Particle& particle, float elapsed) const override;

private:
    Point m_position;
    float m_acceleration{32.0f};
    float m_reduction{0.0f};
    bool m_repelish{false};
};
