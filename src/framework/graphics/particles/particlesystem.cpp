/*
 * Simulates and draws one group of particles in fixed time steps. Loading builds emitters and
 * affectors from the node's children; update turns elapsed time into a number of steps, and step
 * lets emitters add particles through addParticle, then applies affectors and moves the particles.
 * Rendering reads the resulting list without changing it.
 */
#include "particlesystem.h"

#include <cmath>

#include "framework/graphics/animatedtexture.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/graphics/particles/particleaffector.h"
#include "framework/graphics/particles/particleemitter.h"
#include "framework/graphics/particles/particletype.h"
#include "framework/graphics/texture.h"
#include "framework/klml/klmlnode.h"

ParticleSystem::ParticleSystem(float now) : m_lastUpdateTime(now) {}

void ParticleSystem::load(const KLMLNodePtr& node)
{
    for (const KLMLNodePtr& child : node->children()) {
        const std::string& tag = child->tag();
        if (tag == "Emitter") {
            auto emitter = std::make_shared<ParticleEmitter>();
            emitter->load(child);
            m_emitters.push_back(std::move(emitter));
            continue;
        }
        ParticleAffectorPtr affector;
        if (tag == "GravityAffector")
            affector = std::make_shared<GravityAffector>();
        else if (tag == "AttractionAffector")
            affector = std::make_shared<AttractionAffector>();
        // A child with an unknown tag leaves the pointer null and is ignored.
        if (!affector) continue;
        affector->load(child);
        m_affectors.push_back(std::move(affector));
    }
}

void ParticleSystem::update(float now)
{
    const float elapsed = now - m_lastUpdateTime;
    if (elapsed < particles::Step) return;
    // Tested before stepping, so the system is marked finished by a later update than the one
    // whose step removed the last particle.
    if (m_particles.empty() && m_emitters.empty()) {
        m_finished = true;
        return;
    }

    // Whole steps catch up with the clock; the remainder waits for the next call.
    m_lastUpdateTime = now - std::fmod(elapsed, particles::Step);
    // With a step of 0.1 s, 0.25 s elapsed would give 2 steps and carry 0.05 s over.
    // StepsPerSecond has to be the reciprocal of Step, or this count and the remainder above would
    // disagree.
    const auto steps = static_cast<int64_t>(std::floor(elapsed * particles::StepsPerSecond));
    for (int64_t i = 0; i < steps; ++i) step();

    g_drawPool.repaint(DrawPoolType::ForegroundUI);
}

void ParticleSystem::step()
{
    std::erase_if(m_emitters, [](const ParticleEmitterPtr& emitter) { return emitter->isFinished(); });
    // Emitters append to m_particles, which is not being walked yet; what they add now is already
    // advanced by the walk below.
    for (const ParticleEmitterPtr& emitter : m_emitters) emitter->update(*this);

    std::erase_if(m_affectors, [](const ParticleAffectorPtr& affector) { return affector->isFinished(); });
    for (const ParticleAffectorPtr& affector : m_affectors) affector->update();

    // One walk drops the finished particles and advances the others, keeping their order.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_particles.size(); ++i) {
        Particle& particle = m_particles[i];
        if (particle.isFinished()) continue;
        for (const ParticleAffectorPtr& affector : m_affectors) affector->updateParticle(particle, particles::Step);
        particle.update();
        // With four particles and the second finished, the third moves to index 1 and the fourth
        // to index 2, and the erase cuts from index 3. The test avoids moving a particle onto
        // itself.
        if (kept != i) m_particles[kept] = std::move(particle);
        ++kept;
    }
    m_particles.erase(m_particles.begin() + static_cast<std::ptrdiff_t>(kept), m_particles.end());
}

void ParticleSystem::render() const
{
    for (const Particle& particle : m_particles) {
        const ParticleType& type = *particle.getType();
        // A type without a texture is drawn as a plain rectangle in the particle's colour.
        if (!type.texture) {
            g_drawPool.addFilledRect(particle.getRect(), particle.getColor());
            continue;
        }
        const TexturePtr texture = type.animatedTexture ? type.animatedTexture->getCurrentFrame() : type.texture;
        // The mode is set only with a rectangle to take it, or it would stay for the next command.
        if (!texture) continue;
        g_drawPool.setCompositionMode(static_cast<CompositionMode>(type.compositionMode), true);
        g_drawPool.addTexturedRect(particle.getRect(), texture, Rect(0, 0, texture->getWidth(), texture->getHeight()),
                                   particle.getColor());
    }
}
