#include "time.h"

#include <chrono>

namespace stdext {

namespace {
int64_t steadyNanos()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Taken by a static initialiser, before the program entry runs.
const int64_t startInstant = steadyNanos();
} // namespace

int64_t micros() { return (steadyNanos() - startInstant) / 1000; }
int64_t millis() { return (steadyNanos() - startInstant) / 1000000; }

} // namespace stdext
