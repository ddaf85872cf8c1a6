#pragma once

#include <cstdint>

#include "framework/graphics/particles/particledeclarations.h"
#include "framework/klml/declarations.h"
#include "framework/stdext/point.h"

// Emits bursts of particles of one type into its system: burstCount particles per burst,
// burstRate bursts per second, for duration seconds after delay (forever when duration <= 0).
class ParticleEmitter
{
public:
    // Throws when the node names no registered particle type.
    void load(const KLMLNodePtr& node);
    void update(ParticleSystem& system);

    const Point& getPosition() const { return m_position; }
    float getDuration() const { return m_duration; }
    float getDelay() const { return m_delay; }
    float getElapsedTime() const { return m_elapsedTime; }
    float getBurstRate() const { return m_burstRate; }
    int32_t getCurrentBurst() const { return m_currentBurst; }
    int32_t getBurstCount() const { return m_burstCount; }
    bool isFinished() const { return m_finished; }
    bool isActive() const { return m_active; }
    const ParticleTypePtr& getParticleType() const { return m_particleType; }

private:
    void burst(ParticleSystem& system) const;

    Point m_position;
    float m_duration{-1.0f};
    float m_delay{0.0f};
    float m_elapsedTime{0.0f};
    float m_burstRate{1.0f};
    int32_t m_currentBurst{0};
    int32_t m_burstCount{32};
    bool m_finished{false};
    bool m_active{false};
    ParticleTypePtr m_particleType;
};
