/*
 * Compares one step of the real particle system with the same arithmetic written as a loop over
 * plain structs. Both sides hold the same number of particles with equal starting values and
 * advance by the same time step. Their state carries over from one iteration to the next, and the
 * long lifetime keeps the particles alive throughout.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <vector>

#include "framework/graphics/particles/particle.h"
#include "framework/graphics/particles/particleaffector.h"
#include "framework/graphics/particles/particlesystem.h"
#include "framework/graphics/particles/particletype.h"
#include "framework/klml/klmldocument.h"

namespace {

constexpr int ParticleCount = 10'000;
constexpr float Step = particles::Step;

// Red to blue, 32 to 64 pixels over a life far longer than the run, pulled by default gravity.
ParticleSystem makeSystem()
{
    auto type = std::make_shared<ParticleType>();
    type->colors = {Color::red, Color::blue};
    type->colorsStops = {0.0f, 1.0f};
    std::istringstream text("Effect\n  System\n    GravityAffector\n");
    ParticleSystem system(0.0f);
    // The two front() calls go from the document to the Effect node and then to its System node,
    // which is what load receives.
    system.load(KLMLDocument::parse(text, "bench.klps")->children().front()->children().front());
    // Starts the particles on a 100 by 100 grid: number 250 begins at (50, 2).
    for (int i = 0; i < ParticleCount; ++i)
        system.addParticle(Particle(type, PointF(float(i % 100), float(i / 100)), PointF(40, 30), PointF(-5, 10),
                                    Size(32, 32), Size(64, 64), 1e6f));
    return system;
}

void BM_ParticleSystemStep(benchmark::State& state)
{
    ParticleSystem system = makeSystem();
    for (auto _ : state) {
        system.step();
        benchmark::DoNotOptimize(system.getParticles().data());
    }
    state.SetItemsProcessed(state.iterations() * ParticleCount);
}
BENCHMARK(BM_ParticleSystemStep);

// The same arithmetic over a plain struct array: gravity, colour between two stops, size,
// motion, the centred rectangle and the age.
struct PlainParticle
{
    // The baseline's brace list fills these six in order, so moving them would change the starting
    // state; the members below keep their defaults.
    float x, y, vx, vy, ax, ay;
    float elapsed{0}, duration{1e6f};
    int startW{32}, startH{32}, finalW{64}, finalH{64};
    int w{0}, h{0};
    int left{0}, top{0};
    uint32_t rgba{0};
};

void BM_ParticlePlainLoopBaseline(benchmark::State& state)
{
    std::vector<PlainParticle> particles(ParticleCount);
    for (int i = 0; i < ParticleCount; ++i) particles[i] = {float(i % 100), float(i / 100), 40, 30, -5, 10};
    const float gravityX = std::cos(270.0f * particles::DegreesToRadians) * 9.8f * Step;
    // The sine of 270 degrees is -1, so vy falls at each step, and because y subtracts vy the
    // particle sinks towards larger y.
    const float gravityY = std::sin(270.0f * particles::DegreesToRadians) * 9.8f * Step;
    for (auto _ : state) {
        for (PlainParticle& p : particles) {
            if (p.elapsed >= p.duration) continue;
            p.vx += gravityX;
            p.vy += gravityY;
            const float f = std::clamp(p.elapsed / p.duration, 0.0f, 1.0f);
            const auto mix = [f](float a, float b) { return static_cast<uint32_t>(((1 - f) * a + f * b) * 255); };
            // Packs red into the lowest byte and alpha into the highest. At f = 0 this gives
            // 0xff0000ff, at f = 0.5 it gives 0xff7f007f.
            p.rgba = mix(1, 0) | mix(0, 0) << 8 | mix(0, 1) << 16 | mix(1, 1) << 24;
            // The inner int cuts the growth rate to whole pixels per unit of time: 32 / 1e6
            // becomes 0, so the width stays 32 here.
            p.w = p.startW + int(float(int(float(p.finalW - p.startW) / p.duration)) * p.elapsed);
            p.h = p.startH + int(float(int(float(p.finalH - p.startH) / p.duration)) * p.elapsed);
            // Position moves with the velocity from before this step's own acceleration, which is
            // added just below.
            p.x += p.vx * Step;
            p.y -= p.vy * Step;
            p.vx += p.ax * Step;
            p.vy += p.ay * Step;
            p.left = int(p.x) - p.w / 2;
            p.top = int(p.y) - p.h / 2;
            // Ageing comes last, so colour and size above use the age at the start of the step.
            p.elapsed += Step;
        }
        benchmark::DoNotOptimize(particles.data());
    }
    state.SetItemsProcessed(state.iterations() * ParticleCount);
}
BENCHMARK(BM_ParticlePlainLoopBaseline);

} // namespace
