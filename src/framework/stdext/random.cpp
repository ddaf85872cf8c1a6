/*
 * Draws uniform integers from a generator owned by the calling thread, so drawing needs no lock.
 */
#include "random.h"

#include <algorithm>
#include <array>
#include <limits>

namespace stdext {

std::mt19937& random_generator()
{
    thread_local std::mt19937 generator = [] {
        std::random_device device;
        // Eight draws are mixed by seed_seq to fill the engine's large state; a single 32-bit seed
        // could start at most 2^32 different sequences.
        std::array<uint32_t, 8> entropy;
        for (auto& value : entropy)
            value = device();
        std::seed_seq seed(entropy.begin(), entropy.end());
        return std::mt19937(seed);
    }();
    return generator;
}

int32_t random_range(int32_t a, int32_t b)
{
    // The distribution requires its lower bound first, so swapped arguments are put in order here.
    const int32_t low = std::min(a, b);
    const int32_t high = std::max(a, b);
    auto& generator = random_generator();
    // The distribution cannot express the full 2^32 span; the raw draw covers it exactly.
    if (low == std::numeric_limits<int32_t>::min() && high == std::numeric_limits<int32_t>::max())
        return static_cast<int32_t>(static_cast<uint32_t>(low) + static_cast<uint32_t>(generator()));
    return std::uniform_int_distribution<int32_t>(low, high)(generator);
}

} // namespace stdext
