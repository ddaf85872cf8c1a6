#pragma once

#include <memory>

class Particle;
class ParticleAffector;
class ParticleEffect;
class ParticleEffectType;
class ParticleEmitter;
class ParticleManager;
class ParticleSystem;
struct ParticleType;

using ParticleAffectorPtr = std::shared_ptr<ParticleAffector>;
using ParticleEffectPtr = std::shared_ptr<ParticleEffect>;
using ParticleEffectTypePtr = std::shared_ptr<ParticleEffectType>;
using ParticleEmitterPtr = std::shared_ptr<ParticleEmitter>;
using ParticleSystemPtr = std::shared_ptr<ParticleSystem>;
using ParticleTypePtr = std::shared_ptr<const ParticleType>;

namespace particles {

// Every moving part advances by exactly this many seconds per step.
inline constexpr float Step = 0.0166f;
// Steps per second of elapsed time (1 / Step, as the descriptions were tuned with).
inline constexpr float StepsPerSecond = 60.240963f;
// Descriptions give degrees; the runtime holds radians.
inline constexpr float DegreesToRadians = 0.017453294f;
inline constexpr float FullTurn = 360.0f * DegreesToRadians;

// Uniform on [min(a, b), max(a, b)) from the calling thread's generator: the top 24 bits of one
// draw, so that every value the float can hold between the bounds is reachable.
float randomBetween(float a, float b);

} // namespace particles
