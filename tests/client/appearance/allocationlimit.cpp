#include "allocationlimit.h"

#include <cstdint>
#include <cstdlib>
#include <new>

// Replaces the global allocation functions of the test program. Kept in a unit of its own so
// that no caller sees the malloc/free pair behind new and delete.
namespace {
thread_local std::size_t t_failAllocationsFrom = SIZE_MAX;
}

void failAllocationsFrom(std::size_t bytes)
{
    t_failAllocationsFrom = bytes;
}

void* operator new(std::size_t size)
{
    if (size >= t_failAllocationsFrom) throw std::bad_alloc();
    if (void* memory = std::malloc(size ? size : 1)) return memory;
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}
