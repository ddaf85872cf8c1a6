#pragma once

#include <cstdint>

// When an animation (or its current frame) began, in clock milliseconds. Owners that play an
// animation from a start of their own keep one: effects, animated images, paperdolls.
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
