#pragma once

// Checks shared by the targets that load thing types: what a loaded type promises the drawing
// code. Every sprite index a texture build computes lies in the type's sprite list, and every
// way a world object chooses a phase, with the animators stepped as drawing steps them, names a
// phase the type has a texture for. A broken promise traps.
#include <cstdint>
#include <initializer_list>

#include "client/appearance/animationphases.h"
#include "client/appearance/thingtype.h"
#include "client/appearance/thingtypemanager.h"
#include "framework/graphics/animationtimer.h"
#include "framework/stdext/random.h"

namespace thingfuzz {

// The program clock runs on in uneven steps: within a phase, across several and after a long pause.
inline int64_t g_now = 1000;
constexpr int64_t Steps[] = {0, 1, 7, 50, 99, 100, 250, 1000, 3'600'000};

// Animators start at a random phase and draw random durations: one seed per input, so that an
// input takes the same paths on every run and machine.
inline void seedRandom() { stdext::random_generator().seed(1); }

inline void check(bool promise)
{
    if (!promise) __builtin_trap();
}

// Sheets give a whole picture per sprite id; thing-type files one id per tile.
inline void checkSpriteIndexes(const ThingType& type, bool sheets)
{
    if (type.getWidth() < 1 || type.getHeight() < 1) return;
    uint64_t needed = uint64_t(type.getTotalAnimationPhases()) * type.getNumPatternZ() * type.getNumPatternY() *
                      type.getNumPatternX() * type.getLayers();
    if (!sheets) needed *= uint64_t(type.getWidth()) * uint64_t(type.getHeight());
    check(needed <= type.getSprites().size());
}

inline void stepAnimators(const ThingType& type)
{
    const int total = type.getTotalAnimationPhases();
    for (AnimationPhases* animator : {type.getIdleAnimator(), type.getAnimator()}) {
        if (!animator) continue;
        const int count = animator->getPhaseCount();
        check(count <= total);
        AnimationTimer timer{g_now, false};
        for (const int64_t step : Steps) {
            g_now += step;
            check(animator->getPhase(g_now) < count);
            const int at = animator->getPhaseAt(timer, 1.5f, g_now);
            check(at >= 0 && at < count);
        }
    }

    using Animators = PhaseChoice::Animators;
    using Fallback = PhaseChoice::Fallback;
    for (const Animators animators : {Animators::None, Animators::Idle, Animators::IdleOrMoving})
        for (const Fallback fallback : {Fallback::First, Fallback::Clock, Fallback::ClockSecond, Fallback::TimerOnce,
                                        Fallback::TimerLoop, Fallback::OwnStep})
            for (const bool ownTimer : {false, true}) {
                AnimationTimer timer{g_now, false};
                uint8_t ownPhase = 0;
                int64_t lastStep = g_now;
                PhaseChoice choice;
                choice.animators = animators;
                choice.fallback = fallback;
                choice.timer = ownTimer ? &timer : nullptr;
                choice.speed = ownTimer ? 0.7f : 1.0f;
                choice.ticks = 75;
                choice.ownPhase = &ownPhase;
                choice.lastStep = &lastStep;
                for (const int64_t step : Steps) {
                    g_now += step;
                    const int phase = choosePhase(type, choice, g_now);
                    check(phase >= 0 && (phase < total || (total == 0 && phase == 0)));
                }
            }
}

// Every type the manager built, in every category: its place, its sprite limit, its sprite
// indexes and its animators.
inline void checkLoadedTypes(bool sheets)
{
    for (int category = 0; category < ThingLastCategory; ++category) {
        const auto& types = g_things.getThingTypes(static_cast<ThingCategory>(category));
        for (const auto& type : types) {
            check(type != nullptr);
            if (type->isNull()) continue;
            check(type->getSprites().size() <= 4096);
            check(type->getId() == &type - types.data());
            checkSpriteIndexes(*type, sheets);
            stepAnimators(*type);
        }
    }
}

} // namespace thingfuzz
