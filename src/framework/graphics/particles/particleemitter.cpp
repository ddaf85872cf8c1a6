/*
 * Turns elapsed time into bursts of particles. load() needs a known particle type; update() then
 * advances the clock, ends or activates the emitter, and fires the bursts that have come due.
 * burst() draws random values from the type's ranges and hands the finished particles to the
 * system passed in.
 */
#include "particleemitter.h"

#include <cmath>

#include "framework/graphics/particles/particle.h"
#include "framework/graphics/particles/particlemanager.h"
#include "framework/graphics/particles/particlesystem.h"
#include "framework/graphics/particles/particletype.h"
#include "framework/klml/klmlnode.h"
#include "framework/stdext/exception.h"

using particles::randomBetween;

void ParticleEmitter::load(const KLMLNodePtr& node)
{
    for (const KLMLNodePtr& child : node->children()) {
        const std::string& tag = child->tag();
        if (tag == "position")
            m_position = child->value<Point>();
        else if (tag == "duration")
            m_duration = child->value<float>();
        else if (tag == "delay")
            m_delay = child->value<float>();
        else if (tag == "burst-rate")
            m_burstRate = child->value<float>();
        else if (tag == "burst-count")
            m_burstCount = child->value<int>();
        else if (tag == "particle-type")
            m_particleType = g_particles.getParticleType(child->value<std::string>());
    }
    // Reached both when the tag is absent and when the lookup by name gave null; burst()
    // dereferences the type without a check.
    if (!m_particleType) throw stdext::exception("emitter didn't provide a valid particle type");
}

void ParticleEmitter::update(ParticleSystem& system)
{
    m_elapsedTime += particles::Step;
    // A duration of zero or less never ends. The end is tested before emitting, so the finishing
    // step fires no burst.
    if (m_duration > 0 && m_elapsedTime >= m_duration + m_delay) {
        m_finished = true;
        return;
    }
    if (!m_active) {
        if (m_elapsedTime <= m_delay) return;
        m_active = true;
    }

    // By emitter time T, floor((T - delay) * rate) + 1 bursts: the first in the activating step.
    const auto end = static_cast<int32_t>(std::floor((m_elapsedTime - m_delay) * m_burstRate)) + 1;
    // Fires what is due beyond the bursts already counted. Without delay, a rate of 10 gives an
    // end of 1 in the first step and 2 in the seventh (0.1162 s); a rate of 120 gives 2 in the
    // first step. A rate of 0 leaves the end at 1.
    for (; m_currentBurst < end; ++m_currentBurst) burst(system);
}

void ParticleEmitter::burst(ParticleSystem& system) const
{
    const ParticleType& type = *m_particleType;
    const float radius = randomBetween(type.minPositionRadius, type.maxPositionRadius);
    const float angle = randomBetween(type.minPositionAngle, type.maxPositionAngle);
    // One start point for the whole burst, its offset cut to whole pixels: radius 10 at 45 degrees
    // gives 7 and 7. The offset's y points down, so 90 degrees lies below the emitter, while a
    // velocity angle of 90 degrees points up.
    const PointF start(static_cast<float>(m_position.x + static_cast<int>(std::cos(angle) * radius)),
                       static_cast<float>(m_position.y + static_cast<int>(std::sin(angle) * radius)));

    for (int32_t i = 0; i < m_burstCount; ++i) {
        const float duration = randomBetween(type.minDuration, type.maxDuration);
        const float speed = randomBetween(type.minVelocity, type.maxVelocity);
        const float velocityAngle = randomBetween(type.minVelocityAngle, type.maxVelocityAngle);
        const float magnitude = randomBetween(type.minAcceleration, type.maxAcceleration);
        const float accelerationAngle = randomBetween(type.minAccelerationAngle, type.maxAccelerationAngle);
        // One factor scales width and height of both the start and the final size, so the
        // proportions hold up to truncation: 1.5 turns 5 by 8 into 7 by 12.
        const float multiplier = randomBetween(type.sizeMultiplier.x, type.sizeMultiplier.y);
        const auto scaled = [multiplier](const Size& size) {
            return Size(static_cast<int>(static_cast<float>(size.width()) * multiplier),
                        static_cast<int>(static_cast<float>(size.height()) * multiplier));
        };
        system.addParticle(
            Particle(m_particleType, start, PointF(std::cos(velocityAngle) * speed, std::sin(velocityAngle) * speed),
                     PointF(std::cos(accelerationAngle) * magnitude, std::sin(accelerationAngle) * magnitude),
                     scaled(type.startSize), scaled(type.finalSize), duration));
    }
}
