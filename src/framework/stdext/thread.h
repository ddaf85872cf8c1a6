#pragma once

#include <atomic>
#include <cstdint>

#include "framework/stdext/point.h"
#include "framework/stdext/size.h"

namespace stdext {

// Tells the processor a spin-wait is running: it eases the core's sibling and the memory order
// checks while a flag is polled.
inline void cpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
    __asm__ __volatile__("yield");
#endif
}

// Two 32-bit values (a size or a point) read and written as one, so a reader
// on another thread never sees the width of one size and the height of another.
template <typename T> class PackedAtomic
{
public:
    explicit PackedAtomic(const T& value) { store(value); }
    T load() const { return unpack(m_value.load(std::memory_order_relaxed)); }
    void store(const T& value) { m_value.store(pack(value), std::memory_order_relaxed); }

private:
    static uint64_t join(int first, int second)
    {
        return (static_cast<uint64_t>(static_cast<uint32_t>(first)) << 32) | static_cast<uint32_t>(second);
    }
    static uint64_t pack(const Size& size) { return join(size.width(), size.height()); }
    static uint64_t pack(const Point& point) { return join(point.x, point.y); }
    static T unpack(uint64_t bits)
    {
        return T(static_cast<int32_t>(static_cast<uint32_t>(bits >> 32)),
                 static_cast<int32_t>(static_cast<uint32_t>(bits)));
    }
    std::atomic<uint64_t> m_value;
};

// Small per-thread id from a process-wide counter: the first thread to ask
// (the main thread, asked by a static initialiser) gets 0. Ids are never reused.
int16_t getThreadId();

} // namespace stdext

// The main thread's id is fixed before start-up. The event (logic) thread and
// the only thread allowed into Lua are -1 outside the run loop. They are read
// from every thread, hence atomic.
extern std::atomic<int16_t> g_mainThreadId;
extern std::atomic<int16_t> g_eventThreadId;
extern std::atomic<int16_t> g_luaThreadId;
