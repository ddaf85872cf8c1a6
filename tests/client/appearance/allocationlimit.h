#pragma once

#include <cstddef>

// From now on, on the calling thread, every operator new of at least `bytes` throws std::bad_alloc,
// as it does on a machine without that much memory left. SIZE_MAX lifts the limit.
void failAllocationsFrom(std::size_t bytes);
