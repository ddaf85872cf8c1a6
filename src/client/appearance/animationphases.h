#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "framework/graphics/animationtimer.h"

class FileStream;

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
