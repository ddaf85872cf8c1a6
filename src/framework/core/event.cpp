#include "event.h"

Event::Event(EventCallback callback, const std::string_view name) : m_name(name), m_callback(std::move(callback)) {}

Event::Event(Event&& other) noexcept
    : m_name(std::move(other.m_name)), m_callback(std::move(other.m_callback)), m_canceled(other.m_canceled),
      m_executed(other.m_executed)
{
}

Event& Event::operator=(Event&& other) noexcept
{
    m_name = std::move(other.m_name);
    m_callback = std::move(other.m_callback);
    m_canceled = other.m_canceled;
    m_executed = other.m_executed;
    return *this;
}

void Event::execute()
{
    // Taken out before it runs: a callback that cancels its own event must not
    // destroy itself mid-call, and a throwing one is released all the same.
    const EventCallback callback = std::move(m_callback);
    m_callback = nullptr;
    if (m_canceled || m_executed || !callback) return;
    try {
        callback();
    } catch (...) {
        m_executed = true;
        throw;
    }
    m_executed = true;
}

void Event::cancel()
{
    m_canceled = true;
    releaseCallback();
}

void Event::releaseCallback()
{
    // Taken out before it is destroyed: what the callback holds may cancel this event again
    // from its destructor.
    const EventCallback callback = std::move(m_callback);
    m_callback = nullptr;
}
