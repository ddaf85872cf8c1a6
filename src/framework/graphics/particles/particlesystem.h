#pragma once

#include <vector>

#include "framework/graphics/particles/particle.h"
#include "framework/graphics/particles/particledeclarations.h"
#include "framework/klml/declarations.h"

// One "System" of an effect: its emitters, affectors and live particles, advanced in fixed
// steps that catch up with the time passed to update.
class ParticleSystem
{
public:
    explicit ParticleSystem(float now);

    void load(const KLMLNodePtr& node);
    // `now` is in clock seconds; under one step since the last run it returns at once.
    void update(float now);
    // One fixed step: emitters, then affectors, then particles.
    void step();
    // Into the current draw pool, relative to its translation.
    void render() const;

    void addParticle(Particle particle) { m_particles.push_back(std::move(particle)); }

    bool isFinished() const { return m_finished; }
    float getLastUpdateTime() const { return m_lastUpdateTime; }
    const std::vector<Particle>& getParticles() const { return m_particles; }
    const std::vector<ParticleEmitterPtr>& getEmitters() const { return m_emitters; }
    const std::vector<ParticleAffectorPtr>& getAffectors() const { return m_affectors; }

private:
    bool m_finished{false};
    float m_lastUpdateTime;
    std::vector<Particle> m_particles;
    std::vector<ParticleEmitterPtr> m_emitters;
    std::vector<ParticleAffectorPtr> m_affectors;
};
