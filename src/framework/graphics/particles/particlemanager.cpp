/*
 * Keeps a registry of particle and effect types by name and a list of running effects built from
 * them. Importing fills the registry, creating an effect looks its type up and lists the result,
 * and polling prunes and advances the list. Types must therefore be imported before an effect that
 * names them is created.
 */
#include "particlemanager.h"

#include <exception>

#include "framework/core/clock.h"
#include "framework/core/logger.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/graphics/particles/particleeffect.h"
#include "framework/graphics/particles/particleeffecttype.h"
#include "framework/graphics/particles/particletype.h"
#include "framework/klml/klmldocument.h"

ParticleManager g_particles;

bool ParticleManager::importParticle(std::string file)
{
    // From here on file is the guessed path, which is also the one the error message reports.
    file = g_resources.guessFilePath(file, "klps");
    try {
        const KLMLDocumentPtr document = KLMLDocument::parse(file);
        for (const KLMLNodePtr& node : document->children()) {
            if (node->tag() == "Effect") {
                auto effectType = std::make_shared<ParticleEffectType>();
                effectType->load(node);
                // A name imported again replaces the earlier entry, so the last definition read
                // wins. Nodes with other tags are skipped without a message.
                m_effectsTypes[effectType->getName()] = std::move(effectType);
            } else if (node->tag() == "Particle") {
                auto particleType = std::make_shared<ParticleType>();
                particleType->load(node);
                m_particleTypes[particleType->name] = std::move(particleType);
            }
        }
        return true;
    } catch (const std::exception& e) {
        g_logger.error("Could not load particles file {}: {}", file, e.what());
        return false;
    }
}

ParticleEffectPtr ParticleManager::createEffect(const std::string& name)
{
    try {
        auto effect = std::make_shared<ParticleEffect>();
        const auto it = m_effectsTypes.find(name);
        // An unknown name reaches load as a null type. The effect is listed after load returns, so
        // a throw leaves the live list as it was.
        effect->load(it != m_effectsTypes.end() ? it->second : nullptr, g_clock.seconds());
        m_effects.push_back(effect);
        return effect;
    } catch (const std::exception& e) {
        g_logger.error("Failed to create effect '{}': {}", name, e.what());
        return nullptr;
    }
}

void ParticleManager::removeEffect(const ParticleEffectPtr& effect)
{
    std::erase(m_effects, effect);
}

void ParticleManager::poll()
{
    // The clock is read once, so all effects in this poll advance to the same time.
    poll(g_clock.seconds());
}

void ParticleManager::poll(float now)
{
    // An effect goes in the first poll that finds it without systems.
    std::erase_if(m_effects, [](const ParticleEffectPtr& effect) { return effect->getSystems().empty(); });
    // update must not create or remove effects through this manager: changing the vector would
    // invalidate this loop's iterators.
    for (const ParticleEffectPtr& effect : m_effects) effect->update(now);
}

void ParticleManager::terminate()
{
    m_effects.clear();
    m_effectsTypes.clear();
    m_particleTypes.clear();
}

ParticleTypePtr ParticleManager::getParticleType(const std::string& name) const
{
    const auto it = m_particleTypes.find(name);
    return it != m_particleTypes.end() ? it->second : nullptr;
}
