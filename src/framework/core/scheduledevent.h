#pragma once

#include <cstdint>

#include "framework/core/event.h"

class ScheduledEvent;
using ScheduledEventPtr = std::shared_ptr<ScheduledEvent>;

// A callback due at a deadline in program milliseconds, run once
// (maxCycles 1) or every `delay` milliseconds until canceled (maxCycles 0).
class ScheduledEvent : public Event
{
public:
    ScheduledEvent(EventCallback callback, int32_t delay, int32_t maxCycles, std::string_view name = "ScheduledEvent");

    void execute() override;
    // Moves the deadline on by one delay when the event has cycles left.
    bool nextCycle();

    // The deadline stays 64-bit everywhere: a 32-bit key would reorder events
    // after 2^31 ms (about 24.8 days) of uptime.
    int64_t ticks() const { return m_ticks; }
    int64_t remainingTicks() const;
    int32_t delay() const { return m_delay; }
    int32_t cyclesExecuted() const { return m_cyclesExecuted; }
    int32_t maxCycles() const { return m_maxCycles; }

private:
    bool hasCyclesLeft() const { return m_maxCycles == 0 || m_cyclesExecuted < m_maxCycles; }

    int64_t m_ticks;
    int32_t m_delay;
    int32_t m_maxCycles;
    int32_t m_cyclesExecuted{0};
};
