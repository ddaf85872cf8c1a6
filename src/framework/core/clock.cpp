#include "clock.h"

void Clock::update()
{
    const int64_t micros = stdext::micros();
    m_micros.exchange(micros);
    m_millis.exchange(micros / 1000);
    m_seconds.exchange(static_cast<float>(micros) * 0.000001f);
}
