#pragma once

#include <vector>

#include "framework/graphics/particles/particledeclarations.h"

// A live instance of an effect type: one particle system per "System" node of the type.
class ParticleEffect
{
public:
    // Throws "effect type not found" without a type; errors of the nodes pass through.
    void load(const ParticleEffectTypePtr& effectType, float now);
    // Drops finished systems and advances the others.
    void update(float now);
    void render() const;

    const std::vector<ParticleSystemPtr>& getSystems() const { return m_systems; }
    const ParticleEffectTypePtr& getEffectType() const { return m_effectType; }

private:
    std::vector<ParticleSystemPtr> m_systems;
    ParticleEffectTypePtr m_effectType;
};
