#pragma once

// Script calls timed from Lua: a chunk makes a fixed number of calls in a loop and returns a
// count, so one iteration is one chunk run. The native heap allocations of the calls are
// counted with the program's counting operator new.
#include <chrono>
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

// Runs the chunk, then the native body doing the same calls, once per iteration, timing the two
// apart: reports each per call, "ratio" (bound over native) and the chunk's allocations per call.
template <typename Native>
void runAgainstNative(benchmark::State& state, int chunk, int callsPerIteration, const Native& native)
{
    using Clock = std::chrono::steady_clock;
    Clock::duration bound{}, direct{};
    long allocations = 0;
    for (auto _ : state) {
        g_lua.getRef(chunk);
        const long before = allocationCount();
        const auto start = Clock::now();
        g_lua.safeCall(0, 1);
        const auto middle = Clock::now();
        allocations += allocationCount() - before;
        benchmark::DoNotOptimize(g_lua.popInteger());
        native();
        bound += middle - start;
        direct += Clock::now() - middle;
    }
    const auto calls = static_cast<double>(state.iterations()) * callsPerIteration;
    state.SetItemsProcessed(static_cast<int64_t>(calls));
    state.counters["bound ns/call"] = std::chrono::duration<double, std::nano>(bound).count() / calls;
    state.counters["native ns/call"] = std::chrono::duration<double, std::nano>(direct).count() / calls;
    state.counters["ratio"] = direct.count() > 0 ? static_cast<double>(bound.count()) / direct.count() : 0.0;
    state.counters["allocations/call"] = static_cast<double>(allocations) / calls;
    g_lua.unref(chunk);
}

// runAgainstNative with a hand-written chunk as the baseline: both chunks run once each per
// iteration, alternately and timed alike (collections of what either creates fall in its own
// time); "native ns/call" is the hand-written chunk's. Both chunks are released.
inline void runAgainstHandWritten(benchmark::State& state, int boundChunk, int handChunk, int callsPerIteration)
{
    runAgainstNative(state, boundChunk, callsPerIteration, [handChunk] {
        g_lua.getRef(handChunk);
        g_lua.safeCall(0, 1);
        benchmark::DoNotOptimize(g_lua.popInteger());
    });
    g_lua.unref(handChunk);
}

} // namespace benchlua
