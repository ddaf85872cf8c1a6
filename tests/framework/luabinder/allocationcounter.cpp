#include "allocationcounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

// Replaces the global allocation functions of the test program. Kept in a unit
// of its own so that no caller sees the malloc/free pair behind new and delete.
namespace {
std::atomic<long> allocations{0};
}

long allocationCount() { return allocations.load(); }

void* operator new(std::size_t size)
{
    ++allocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
