#pragma once

#include <cstdint>

namespace stdext {

// Steady time since the program's start instant, truncated.
int64_t micros();
int64_t millis();

} // namespace stdext
