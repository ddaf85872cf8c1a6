#pragma once

#include <atomic>
#include <cstdint>

#include "framework/stdext/time.h"

// Program time cached once per loop turn, so that every reader in a frame sees
// the same value and no reader calls the operating system.
class Clock
{
public:
    void update();
    // Puts the clock at an instant instead of the system's time, so tests drive time without sleeping.
    void set(int64_t micros);

    int64_t micros() const { return m_micros.load(std::memory_order_relaxed); }
    int64_t millis() const { return m_millis.load(std::memory_order_relaxed); }
    float seconds() const { return m_seconds.load(std::memory_order_relaxed); }

    int64_t realMicros() const { return stdext::micros(); }
    int64_t realMillis() const { return stdext::millis(); }

private:
    std::atomic<int64_t> m_micros{0};
    std::atomic<int64_t> m_millis{0};
    std::atomic<float> m_seconds{0.0f};
};

extern Clock g_clock;
