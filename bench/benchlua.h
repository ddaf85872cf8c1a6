#pragma once

// Script calls timed from Lua: a chunk makes a fixed number of calls in a loop and returns a
// count, so one iteration is one chunk run. The native heap allocations of the calls are
// counted with the program's counting operator new.
#include <cstdint>
#include <string_view>

#include <benchmark/benchmark.h>

#include "framework/luaengine/luainterface.h"

#include "../tests/framework/luabinder/allocationcounter.h"

namespace benchlua {

// Compiles the chunk and runs it once: the first push of a class caches its metatable, which is
// no per-call cost. Answers the chunk's registry reference.
inline int compileWarm(std::string_view source)
{
    g_lua.loadBuffer(source, "bench");
    const int chunk = g_lua.ref();
    g_lua.getRef(chunk);
    g_lua.safeCall(0, 1);
    g_lua.pop();
    return chunk;
}

// Runs the chunk once per iteration and releases it; reports calls per second and allocations
// per call, and fails the benchmark when the calls allocated at all.
inline void runCounted(benchmark::State& state, int chunk, int callsPerIteration)
{
    long allocations = 0;
    for (auto _ : state) {
        g_lua.getRef(chunk);
        const long before = allocationCount();
        g_lua.safeCall(0, 1);
        allocations += allocationCount() - before;
        benchmark::DoNotOptimize(g_lua.popInteger());
    }
    const auto calls = static_cast<double>(state.iterations()) * callsPerIteration;
    state.SetItemsProcessed(static_cast<int64_t>(calls));
    state.counters["allocations/call"] = static_cast<double>(allocations) / calls;
    if (allocations != 0) state.SkipWithError("the calls allocated on the native heap");
    g_lua.unref(chunk);
}

} // namespace benchlua
