/*
 * Gives scripts the g_particles singleton, whose functions run on the one global manager, and the
 * ParticleEffectType class, whose objects they can create and query. The two registrars share only
 * g_lua, and neither calls the other.
 */
#include <memory>

#include "framework/graphics/particles/particleeffecttype.h"
#include "framework/graphics/particles/particlemanager.h"
#include "framework/luaengine/luabinder.h"
#include "framework/luaengine/luainterface.h"
#include "framework/luafunctions/luafunctions.h"

namespace luafunctions {

void registerParticles()
{
    g_lua.registerSingletonClass("g_particles");
    g_lua.bindSingletonFunction("g_particles", "importParticle", &ParticleManager::importParticle, &g_particles);
    // The map is copied into a new table each call.
    g_lua.bindSingletonFunction("g_particles", "getEffectsTypes", &ParticleManager::getEffectsTypes, &g_particles);
    g_lua.bindSingletonFunction("g_particles", "terminate", &ParticleManager::terminate, &g_particles);
}

void registerParticleEffectType()
{
    g_lua.registerClass<ParticleEffectType>();
    // Each call default-constructs a separate effect type held by a shared pointer; the lambda
    // itself does not hand it to g_particles.
    g_lua.bindClassStaticFunction<ParticleEffectType>("create", [] { return std::make_shared<ParticleEffectType>(); });
    g_lua.bindClassMemberFunction<ParticleEffectType>("getName", &ParticleEffectType::getName);
    g_lua.bindClassMemberFunction<ParticleEffectType>("getDescription", &ParticleEffectType::getDescription);
}

} // namespace luafunctions
