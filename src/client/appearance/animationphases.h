#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "framework/graphics/animationtimer.h"

class FileStream;
class ThingType;

namespace lumora::protobuf::appearances {
class SpriteAnimation;
}

// The animator of one frame group: how many phases, how long each lasts, how
// the animation loops, and which phase to draw now.
class AnimationPhases
{
public:
    struct Duration
    {
        uint16_t minimum = 0;
        uint16_t maximum = 0;
        bool operator==(const Duration&) const = default;
    };

    explicit AnimationPhases(const lumora::protobuf::appearances::SpriteAnimation& animation);
    // The thing-type file's form, read after the phase count.
    AnimationPhases(uint16_t phases, FileStream& stream);
    AnimationPhases(const AnimationPhases&) = delete;
    AnimationPhases& operator=(const AnimationPhases&) = delete;

    // Advances by the program clock; `now` is that clock in milliseconds.
    uint8_t getPhase();
    uint8_t getPhase(int64_t now);
    // The phase for the time elapsed on the caller's timer; restarts it after the last phase.
    int getPhaseAt(AnimationTimer& timer, float durationFactor);
    int getPhaseAt(AnimationTimer& timer, float durationFactor, int64_t now) const;

    uint16_t getPhaseCount() const { return m_phaseCount; }
    int8_t getStartPhase() const { return m_startPhase; }
    int8_t getLoopCount() const { return m_loopCount; }
    int32_t getCountedLoops() const { return m_countedLoops; }
    uint16_t getShortestMinimum() const { return m_shortestMinimum; }
    bool isAsync() const { return m_async; }
    const std::vector<Duration>& getDurations() const { return m_durations; }

    // Snapshots of the running state, taken under the lock.
    uint16_t getPhaseTimeLeft() const;
    bool isFinished() const;

private:
    void applyStartPhase();
    int duration(std::size_t phase) const;
    void resynchronise(int64_t now);

    int8_t m_startPhase = 0;
    // Negative: ping-pong; 0: forever; n > 0: n plays, then the last phase stays.
    int8_t m_loopCount = 0;
    int32_t m_countedLoops = 1;
    uint8_t m_currentLoop = 0;
    uint8_t m_phase = 0;
    uint16_t m_shortestMinimum = 0;
    uint16_t m_phaseTimeLeft = 0;
    uint16_t m_phaseCount = 0;
    bool m_finished = false;
    bool m_async = false;
    std::vector<Duration> m_durations;
    bool m_backwards = false;
    int64_t m_lastUpdate = 0;
    // Every object of a type shares its animator, and draw tasks of one frame run in
    // parallel; the lock keeps one step of the state machine whole.
    mutable std::mutex m_mutex;
};

// The lock of an object's own animation state, which the map and light passes may step at once
// (a return to phase 0 must count once). A copy has a lock of its own.
struct AnimationLock
{
    AnimationLock() = default;
    AnimationLock(const AnimationLock&) {}
    AnimationLock& operator=(const AnimationLock&) { return *this; }
    mutable std::mutex mutex;
};

// Which phase of its thing type a world object draws now. Items, creatures, effects, attached
// effects and paperdolls all choose through choosePhase; the fields are where they differ.
struct PhaseChoice
{
    // The animators that lead when the type has them.
    enum class Animators : uint8_t
    {
        None,
        // The idle group's (also that of a single-group type).
        Idle,
        // The idle group's, else the moving group's of an animate-always type.
        IdleOrMoving,
    };
    // What is drawn when no animator leads, over the type's phases.
    enum class Fallback : uint8_t
    {
        First,
        // The walk phase below as it is.
        Walk,
        // Every phase in turn by the program clock, `ticks` each: equal objects animate in step.
        Clock,
        // As Clock, every phase once a second at speed 1.
        ClockSecond,
        // `ticks` each from the timer's start, staying on the last phase.
        TimerOnce,
        // As TimerOnce, the timer starting again at the last phase.
        TimerLoop,
        // One phase further once `ticks` have passed since `lastStep`, kept in `ownPhase`.
        OwnStep,
    };

    Animators animators = Animators::Idle;
    Fallback fallback = Fallback::First;
    // The object's own timer: animators answer for the time elapsed on it. Without one they step
    // their shared state, so every object of the type shows the same phase.
    AnimationTimer* timer = nullptr;
    // Pace of the timer-driven animators and of the fallbacks; 0 or less holds them at phase 0.
    float speed = 1.0f;
    // Milliseconds per phase of the fallbacks that count time, before the speed.
    int64_t ticks = 0;
    // 0 standing, 1..n walking; the walking phases follow the idle animator's.
    int walkPhase = 0;
    // The fallback runs over the phases between the first and the last.
    bool innerPhases = false;
    uint8_t* ownPhase = nullptr;
    int64_t* lastStep = nullptr;
};

// `now` is the program clock in milliseconds.
int choosePhase(const ThingType& type, const PhaseChoice& choice, int64_t now);
