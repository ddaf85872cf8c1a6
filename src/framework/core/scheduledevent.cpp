#include "scheduledevent.h"

#include "framework/core/clock.h"

ScheduledEvent::ScheduledEvent(EventCallback callback, const int32_t delay, const int32_t maxCycles,
                               const std::string_view name)
    : Event(std::move(callback), name), m_ticks(g_clock.millis() + delay), m_delay(delay), m_maxCycles(maxCycles)
{
}

void ScheduledEvent::execute()
{
    if (m_canceled || !m_callback || !hasCyclesLeft()) {
        m_callback = nullptr;
        ++m_cyclesExecuted;
        return;
    }

    // Cycle callbacks often cancel their own event: the callable is held
    // outside the event while it runs, and put back only if still wanted.
    struct Run
    {
        ScheduledEvent& event;
        EventCallback callback;
        ~Run()
        {
            ++event.m_cyclesExecuted;
            event.m_executed = true;
            if (!event.m_canceled && !event.m_callback) event.m_callback = std::move(callback);
        }
    } run{*this, std::move(m_callback)};
    m_callback = nullptr;
    run.callback();
}

bool ScheduledEvent::nextCycle()
{
    if (m_callback && !m_canceled && hasCyclesLeft()) {
        m_ticks += m_delay;
        return true;
    }
    m_callback = nullptr;
    return false;
}

int64_t ScheduledEvent::remainingTicks() const
{
    return m_ticks - g_clock.millis();
}
