/*
 * Refreshes the cached time, deriving all three units from one microsecond reading.
 */
#include "clock.h"

void Clock::update()
{
    set(stdext::micros());
}

void Clock::set(int64_t micros)
{
    m_micros.exchange(micros);
    m_millis.exchange(micros / 1000);
    m_seconds.exchange(static_cast<float>(micros) * 0.000001f);
}
