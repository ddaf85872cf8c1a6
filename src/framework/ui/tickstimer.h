#pragma once

#include <cstdint>

#include "framework/core/clock.h"

// A start time on the program clock, so that tests drive it without sleeping.
struct TicksTimer
{
    // Milliseconds of the program clock unless a test sets its own source.
    using Source = int64_t (*)();
    static inline Source source = nullptr;
    static int64_t now() { return source ? source() : g_clock.millis(); }

    int64_t start{0};
    bool stopped{true};

    void restart()
    {
        start = now();
        stopped = false;
    }
    void stop() { stopped = true; }
    bool running() const { return !stopped; }
    int64_t ticksElapsed() const { return now() - start; }
};
