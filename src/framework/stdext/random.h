#pragma once

#include <cstdint>
#include <random>

namespace stdext {

// The calling thread's own generator, seeded from the random device on first use.
std::mt19937& random_generator();

// Uniform in [min(a, b), max(a, b)], both ends included.
int32_t random_range(int32_t a, int32_t b);

} // namespace stdext
