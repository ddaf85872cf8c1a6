/*
 * Measures the time since construction or the last restart in whole microseconds; reading it does
 * not stop it.
 */
#pragma once

#include <cstdint>

#include "framework/stdext/time.h"

class Timer
{
public:
    Timer() { restart(); }

    void restart() { m_start = stdext::micros(); }
    int64_t elapsed_millis() const { return (stdext::micros() - m_start) / 1000; }
    int64_t elapsed_micros() const { return stdext::micros() - m_start; }

private:
    int64_t m_start;
};
