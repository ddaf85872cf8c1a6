/*
 * Builds the particle systems of an effect from its type's node and passes update and render on to
 * them in node order. The type is stored last, so it stays unset when a first load throws.
 */
#include "particleeffect.h"

#include "framework/graphics/particles/particleeffecttype.h"
#include "framework/graphics/particles/particlesystem.h"
#include "framework/klml/klmlnode.h"
#include "framework/stdext/exception.h"

void ParticleEffect::load(const ParticleEffectTypePtr& effectType, float now)
{
    if (!effectType) throw stdext::exception("effect type not found");
    for (const KLMLNodePtr& child : effectType->getNode()->children()) {
        if (child->tag() != "System") continue;
        auto system = std::make_shared<ParticleSystem>(now);
        system->load(child);
        m_systems.push_back(std::move(system));
    }
    m_effectType = effectType;
}

void ParticleEffect::update(float now)
{
    // Runs before the updates, so a system that finishes in this call is still rendered until the
    // next one.
    std::erase_if(m_systems, [](const ParticleSystemPtr& system) { return system->isFinished(); });
    for (const ParticleSystemPtr& system : m_systems) system->update(now);
}

void ParticleEffect::render() const
{
    for (const ParticleSystemPtr& system : m_systems) system->render();
}
