#pragma once

#include <cstdint>

// When an animation frame began, in clock milliseconds.
struct AnimationTimer
{
    int64_t start{0};
    bool stopped{false};

    void restart(int64_t now)
    {
        start = now;
        stopped = false;
    }
};
