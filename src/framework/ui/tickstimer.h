#pragma once

#include <cstdint>

#include "framework/core/clock.h"

// A start time on the program clock, so that tests drive it without sleeping.
struct TicksTimer
{
    int64_t start{0};
    bool stopped{true};

    void restart()
    {
        start = g_clock.millis();
        stopped = false;
    }
    void stop() { stopped = true; }
    int64_t ticksElapsed() const { return g_clock.millis() - start; }
};
