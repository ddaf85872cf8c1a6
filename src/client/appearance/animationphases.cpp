/*
 * Turns elapsed milliseconds into the animation phase to draw. An animator is filled once, from a
 * catalogue message or a binary stream, and then answers in two ways. getPhase steps one running
 * state under m_mutex, shared by whoever asks; getPhaseAt only reads the durations and keeps its
 * progress in the caller's timer, so it takes no lock. choosePhase sits above both: it asks the
 * type's idle or moving animator where the choice allows one, and otherwise works out a phase by
 * the choice's fallback.
 */
#include "client/appearance/animationphases.h"

#include <algorithm>
#include <cmath>

#include "client/appearance/protobuf/appearances.pb.h"
#include "client/appearance/thingtype.h"
#include "framework/core/clock.h"
#include "framework/core/resources/filestream.h"
#include "framework/stdext/random.h"

AnimationPhases::AnimationPhases(const lumora::protobuf::appearances::SpriteAnimation& animation)
    : m_startPhase(static_cast<int8_t>(animation.default_start_phase())),
      m_loopCount(static_cast<int8_t>(animation.loop_type())),
      m_countedLoops(animation.has_loop_count() ? static_cast<int32_t>(animation.loop_count()) : 0),
      m_phaseCount(static_cast<uint16_t>(animation.sprite_phase_size())), m_async(!animation.synchronized())
{
    m_durations.reserve(m_phaseCount);
    for (const auto& phase : animation.sprite_phase())
        m_durations.push_back(
            {static_cast<uint16_t>(phase.duration_min()), static_cast<uint16_t>(phase.duration_max())});

    // Catalogues leave phases without a duration; they borrow the first real one.
    Duration fallback{1, 1};
    const auto real = std::find_if(m_durations.begin(), m_durations.end(),
                                   [](const Duration& d) { return d.minimum != 0 || d.minimum < d.maximum; });
    if (real != m_durations.end()) fallback = *real;
    // With {0, 0}, {100, 200}, {0, 0} every phase ends up as 100 to 200 ms. If all are zero each
    // gets 1 ms, which keeps the total in resynchronise above 0.
    for (auto& d : m_durations)
        if (d.minimum == 0 && d.maximum == 0) d = fallback;

    applyStartPhase();
}

// The reads follow the stream's layout and can't be reordered: a byte that is 0 for async, the
// loop count, the start phase, then two 32-bit durations per phase, each cut to 16 bits.
AnimationPhases::AnimationPhases(uint16_t phases, FileStream& stream) : m_phaseCount(phases)
{
    m_async = stream.getU8() == 0;
    // The file's 32-bit count is read as the animator's 8 bits.
    m_loopCount = static_cast<int8_t>(stream.get32());
    m_startPhase = stream.get8();

    m_durations.reserve(phases);
    for (uint16_t i = 0; i < phases; ++i) {
        const auto minimum = static_cast<uint16_t>(stream.getU32());
        const auto maximum = static_cast<uint16_t>(stream.getU32());
        m_durations.push_back({minimum, maximum});
        // Zero minimums are passed over, since 0 here means none found yet: 0, 120, 80 gives 80.
        if (minimum != 0 && (m_shortestMinimum == 0 || minimum < m_shortestMinimum)) m_shortestMinimum = minimum;
    }

    applyStartPhase();
}

// Needs the start phase and the phase count, so the constructors call it last. A start of 5 in 3
// phases becomes 2; a negative start picks a random phase. The time left stays 0, so the first
// getPhase at a later clock value already steps.
void AnimationPhases::applyStartPhase()
{
    // Catalogues and thing-type files may name a start past the last phase.
    if (m_startPhase >= m_phaseCount) m_startPhase = static_cast<int8_t>(std::max(0, m_phaseCount - 1));
    if (m_startPhase >= 0)
        m_phase = static_cast<uint8_t>(m_startPhase);
    else if (m_phaseCount > 0)
        m_phase = static_cast<uint8_t>(stdext::random_range(0, m_phaseCount - 1));
    else
        m_phase = 0;
}

// The index is not checked, so callers must pass an existing phase. A range such as 100 to 200 is
// drawn anew on each call.
int AnimationPhases::duration(std::size_t phase) const
{
    const Duration& d = m_durations[phase];
    if (d.minimum == d.maximum) return d.minimum;
    return stdext::random_range(d.minimum, d.maximum);
}

uint8_t AnimationPhases::getPhase()
{
    return getPhase(g_clock.millis());
}

uint8_t AnimationPhases::getPhase(int64_t now)
{
    std::lock_guard lock(m_mutex);
    // Objects asking again within the same millisecond get the same phase, and the time is counted
    // once.
    if (now == m_lastUpdate || m_finished) return m_phase;

    const auto elapsed = static_cast<int32_t>(now - m_lastUpdate);
    // A single phase has nowhere to go, and ping-pong would step outside it.
    if (elapsed < m_phaseTimeLeft || m_phaseCount <= 1) {
        m_phaseTimeLeft = static_cast<uint16_t>(std::max(0, m_phaseTimeLeft - elapsed));
        m_lastUpdate = now;
        return m_phase;
    }

    int next;
    // Ping-pong turns round without repeating the end phases: three phases run 0, 1, 2, 1, 0, 1.
    if (m_loopCount < 0) {
        int step = m_backwards ? -1 : 1;
        if (m_phase + step < 0 || m_phase + step >= m_phaseCount) {
            m_backwards = !m_backwards;
            step = -step;
        }
        next = m_phase + step;
    } else {
        next = m_phase + 1;
        if (next >= m_phaseCount) {
            // With a loop count of 2 and three phases this gives 0, 1, 2, 0, 1, 2. At the second
            // end m_currentLoop is already 1, so next stays on the last phase, which marks the
            // animation finished below.
            if (m_loopCount == 0)
                next = 0;
            else if (m_currentLoop < m_loopCount - 1) {
                ++m_currentLoop;
                next = 0;
            } else
                next = m_phase;
        }
    }

    // The phase in hand is always one of the phases, and so must the next be: its duration is read.
    if (next < 0 || next >= m_phaseCount) next = 0;
    if (next == m_phase) {
        m_finished = true;
        m_lastUpdate = now;
        return m_phase;
    }

    // The overshoot is taken from the next phase: 10 ms left, 30 elapsed and a next duration of
    // 100 leave 80. A negative result means the next phase would be over too; a synchronised
    // animator then realigns, an async one enters it with 0 left.
    const int left = duration(static_cast<std::size_t>(next)) + m_phaseTimeLeft - elapsed;
    if (left < 0 && !m_async)
        resynchronise(now);
    else {
        m_phase = static_cast<uint8_t>(next);
        m_phaseTimeLeft = static_cast<uint16_t>(std::max(left, 0));
    }
    m_lastUpdate = now;
    return m_phase;
}

// Places the animator by the absolute clock instead of its own history. The caller must hold
// m_mutex; taking it again here would deadlock.
void AnimationPhases::resynchronise(int64_t now)
{
    int64_t total = 0;
    for (std::size_t i = 0; i < m_durations.size(); ++i) total += duration(i);
    m_lastUpdate = now;
    // Durations of 0 (possible in a thing-type file) leave nothing to line up with.
    if (total <= 0) return;

    // Fixed durations of 100, 200 and 100 total 400: at 1350 the remainder is 150, which lies in
    // phase 1 (100 to 300) with 150 ms left.
    const int64_t t = now % total;
    int64_t start = 0;
    for (std::size_t i = 0; i < m_durations.size(); ++i) {
        const int length = duration(i);
        if (start <= t && t < start + length) {
            m_phase = static_cast<uint8_t>(i);
            m_phaseTimeLeft = static_cast<uint16_t>(start + length - t);
            return;
        }
        start += length;
    }
}

int AnimationPhases::getPhaseAt(AnimationTimer& timer, float durationFactor)
{
    return getPhaseAt(timer, durationFactor, g_clock.millis());
}

// Uses the maximum durations, without a random draw, so equal times give equal phases. The caller
// must guard the timer, which is written at the end of a pass.
int AnimationPhases::getPhaseAt(AnimationTimer& timer, float durationFactor, int64_t now) const
{
    if (durationFactor <= 0.0f) return 0;

    const int64_t elapsed = now - timer.start;
    const float scale = 1.0f / durationFactor;
    int64_t acc = 0;
    for (std::size_t i = 0; i < m_durations.size(); ++i) {
        // A factor of 2 halves the durations: 100 and 200 end at 50 and 150, so 60 ms elapsed is
        // phase 1.
        acc = static_cast<int64_t>(static_cast<float>(acc) + static_cast<float>(m_durations[i].maximum) * scale);
        if (elapsed < acc) return static_cast<int>(i);
    }

    timer.start = now;
    timer.stopped = false;
    return std::max(0, std::min<int>(m_phaseCount - 1, static_cast<int>(m_durations.size())));
}

uint16_t AnimationPhases::getPhaseTimeLeft() const
{
    std::lock_guard lock(m_mutex);
    return m_phaseTimeLeft;
}

bool AnimationPhases::isFinished() const
{
    std::lock_guard lock(m_mutex);
    return m_finished;
}

namespace {

using Fallback = PhaseChoice::Fallback;

// Milliseconds per phase at the choice's speed.
int64_t phaseLength(const PhaseChoice& choice)
{
    // 100 ticks at speed 2 are 50 ms. The floor of 1 matters because callers divide by the result;
    // they must also have ruled out a speed of 0.
    return std::max<int64_t>(1, static_cast<int64_t>(choice.ticks / choice.speed));
}

int fallbackPhase(const PhaseChoice& choice, int phases, int64_t now)
{
    if (choice.fallback == Fallback::First) return 0;
    if (choice.fallback == Fallback::Walk) return choice.walkPhase;

    int first = 0;
    // Eight phases leave six, drawn as 1 to 6.
    if (choice.innerPhases) {
        phases = std::max(1, phases - 2);
        first = 1;
    }
    // Nothing to step through, and the divisions by the speed below need it above 0.
    if (phases < 2 || choice.speed <= 0.0f) return first;

    switch (choice.fallback) {
    case Fallback::Clock: {
        const int64_t length = phaseLength(choice);
        return first + static_cast<int>((now % (phases * length)) / length);
    }
    case Fallback::ClockSecond: {
        // Eight phases at speed 1 get 125 ms each.
        const int64_t length = std::max<int64_t>(1, std::lround(1000.0 / (phases * choice.speed)));
        return first + static_cast<int>((now % (phases * length)) / length);
    }
    case Fallback::TimerOnce:
    case Fallback::TimerLoop: {
        if (!choice.timer) return first;
        const int64_t elapsed = now - choice.timer->start;
        // The clamp holds the last phase once time runs over, and phase 0 if the timer starts
        // after now.
        const int phase = static_cast<int>(std::clamp<int64_t>(elapsed / phaseLength(choice), 0, phases - 1));
        if (phase == phases - 1 && choice.fallback == Fallback::TimerLoop) choice.timer->restart(now);
        return first + phase;
    }
    case Fallback::OwnStep:
        if (!choice.ownPhase || !choice.lastStep) return first;
        // One step at most per call, however late: 350 ms with a length of 100 still moves a
        // single phase.
        if (now - *choice.lastStep >= phaseLength(choice)) {
            *choice.ownPhase = static_cast<uint8_t>((*choice.ownPhase + 1) % phases);
            *choice.lastStep = now;
        }
        return first + *choice.ownPhase;
    default:
        return first;
    }
}

} // namespace

int choosePhase(const ThingType& type, const PhaseChoice& choice, int64_t now)
{
    const auto ask = [&](AnimationPhases& animator) {
        return choice.timer ? animator.getPhaseAt(*choice.timer, choice.speed, now) : animator.getPhase(now);
    };
    if (choice.animators != PhaseChoice::Animators::None) {
        if (AnimationPhases* idle = type.getIdleAnimator()) {
            // Walking needs no animator: with four idle phases, walk phase 1 draws phase 4.
            if (choice.walkPhase > 0) return choice.walkPhase - 1 + idle->getPhaseCount();
            return ask(*idle);
        }
        AnimationPhases* moving = type.getAnimator();
        if (moving && choice.animators == PhaseChoice::Animators::IdleOrMoving && type.isAnimateAlways())
            // The moving group's textures follow the idle group's.
            return ask(*moving) + std::max(0, type.getTotalAnimationPhases() - moving->getPhaseCount());
    }
    return fallbackPhase(choice, type.getAnimationPhases(), now);
}
