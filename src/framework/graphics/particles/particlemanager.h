#pragma once

#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "framework/graphics/particles/particledeclarations.h"

// The particle and effect types imported from klps files, and the live effects, which it
// advances once per logic turn. Every operation runs on the logic thread, apart from the polls
// the run loop makes on the main thread before the logic task starts.
class ParticleManager
{
public:
    using EffectTypeMap = absl::flat_hash_map<std::string, ParticleEffectTypePtr>;
    using ParticleTypeMap = absl::flat_hash_map<std::string, ParticleTypePtr>;

    // Logs and returns false when the file cannot be read; types stored before a failing
    // node stay registered.
    bool importParticle(std::string file);
    // Logs and returns null when the effect cannot be built.
    ParticleEffectPtr createEffect(const std::string& name);
    // Drops every live-list entry holding the effect.
    void removeEffect(const ParticleEffectPtr& effect);
    void poll();
    void poll(float now);
    void terminate();

    const EffectTypeMap& getEffectsTypes() const { return m_effectsTypes; }
    ParticleTypePtr getParticleType(const std::string& name) const;
    const std::vector<ParticleEffectPtr>& getEffects() const { return m_effects; }

private:
    std::vector<ParticleEffectPtr> m_effects;
    EffectTypeMap m_effectsTypes;
    ParticleTypeMap m_particleTypes;
};

extern ParticleManager g_particles;
