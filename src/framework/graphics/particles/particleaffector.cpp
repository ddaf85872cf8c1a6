/*
 * Times the affectors and applies their forces to particle velocities. load() draws one delay and
 * one duration for the affector, so all particles it handles share them. update() advances that
 * clock and switches m_active on, and updateParticle() does nothing until then. Velocities point
 * up in y while positions point down, which the forces have to respect.
 */
#include "particleaffector.h"

#include <cmath>

#include "framework/graphics/particles/particle.h"
#include "framework/klml/klmlnode.h"

void ParticleAffector::load(const KLMLNodePtr& node)
{
    float minDelay = 0.0f;
    float maxDelay = 0.0f;
    float minDuration = -1.0f;
    float maxDuration = -1.0f;
    // Later tags override earlier ones: "delay" 1 followed by "max-delay" 3 gives the range 1 to
    // 3, the reverse order gives exactly 1. A bound that is not given keeps its default.
    for (const KLMLNodePtr& child : node->children()) {
        const std::string& tag = child->tag();
        if (tag == "delay")
            minDelay = maxDelay = child->value<float>();
        else if (tag == "min-delay")
            minDelay = child->value<float>();
        else if (tag == "max-delay")
            maxDelay = child->value<float>();
        else if (tag == "duration")
            minDuration = maxDuration = child->value<float>();
        else if (tag == "min-duration")
            minDuration = child->value<float>();
        else if (tag == "max-duration")
            maxDuration = child->value<float>();
    }
    m_delay = particles::randomBetween(minDelay, maxDelay);
    m_duration = particles::randomBetween(minDuration, maxDuration);
}

void ParticleAffector::update()
{
    // Finishing does not clear m_active, so isFinished() is what tells that the affector is over.
    if (m_duration >= 0 && m_duration + m_delay <= m_elapsedTime) {
        m_finished = true;
        return;
    }
    // The comparison is strict: with a delay of 0 the first update only advances the clock and the
    // second one activates.
    if (!m_active && m_delay < m_elapsedTime) m_active = true;
    m_elapsedTime += particles::Step;
}

void GravityAffector::load(const KLMLNodePtr& node)
{
    ParticleAffector::load(node);
    m_angle = 270.0f * particles::DegreesToRadians;
    m_gravity = 9.8f;
    for (const KLMLNodePtr& child : node->children()) {
        if (child->tag() == "angle")
            m_angle = child->value<float>() * particles::DegreesToRadians;
        else if (child->tag() == "gravity")
            m_gravity = child->value<float>();
    }
    // Computed after the loop, since angle and gravity may come in either order or be missing. The
    // defaults give about (0, -9.8), which is down because velocity points up.
    m_pull = PointF(std::cos(m_angle) * m_gravity, std::sin(m_angle) * m_gravity);
}

void GravityAffector::updateParticle(Particle& particle, float elapsed) const
{
    if (!m_active) return;
    PointF velocity = particle.getVelocity();
    velocity.x += m_pull.x * elapsed;
    velocity.y += m_pull.y * elapsed;
    particle.setVelocity(velocity);
}

void AttractionAffector::load(const KLMLNodePtr& node)
{
    ParticleAffector::load(node);
    m_acceleration = 32.0f;
    m_reduction = 0.0f;
    m_repelish = false;
    for (const KLMLNodePtr& child : node->children()) {
        const std::string& tag = child->tag();
        if (tag == "position")
            m_position = child->value<Point>();
        else if (tag == "acceleration")
            m_acceleration = child->value<float>();
        else if (tag == "velocity-reduction-percent")
            m_reduction = child->value<float>();
        else if (tag == "repelish")
            m_repelish = child->value<bool>();
    }
}

void AttractionAffector::updateParticle(Particle& particle, float elapsed) const
{
    if (!m_active) return;
    const PointF& position = particle.getPosition();
    // From the particle to the point, with y pointing up like the velocity.
    const float dx = static_cast<float>(m_position.x) - position.x;
    const float dy = position.y - static_cast<float>(m_position.y);
    const float distance = std::sqrt(dx * dx + dy * dy);
    // At the point itself there is no direction, and dividing by the distance would put NaN into
    // the velocity. The damping is skipped too.
    if (distance == 0) return;

    const float sign = m_repelish ? -1.0f : 1.0f;
    // The pull has the same strength at any distance, and the damping also covers the pull just
    // added. With the point 30 right and 40 below, acceleration 32, reduction 10 and half a
    // second, a resting particle gets (9.6, -12.8), damped by 5% to (9.12, -12.16).
    const float damping = m_reduction * elapsed * 0.01f;
    PointF velocity = particle.getVelocity();
    velocity.x += dx / distance * m_acceleration * elapsed * sign;
    velocity.x -= velocity.x * damping;
    velocity.y += dy / distance * m_acceleration * elapsed * sign;
    velocity.y -= velocity.y * damping;
    particle.setVelocity(velocity);
}
