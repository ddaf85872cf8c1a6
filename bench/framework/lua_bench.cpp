// Cost of a native function bound through the engine's trampoline (argument
// casts, exception guard, state swap) against a raw lua_CFunction doing the
// same addition.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include "framework/luaengine/luainterface.h"
#include "framework/luaengine/luavaluecasts.h"

namespace {

constexpr int CallsPerIteration = 1000;

int rawAdd(lua_State* L)
{
    const lua_Integer a = lua_tointeger(L, 1);
    const lua_Integer b = lua_tointeger(L, 2);
    // Drops both arguments, so the sum is the only value left on the stack.
    lua_settop(L, 0);
    lua_pushinteger(L, a + b);
    return 1;
}

int boundAdd(LuaInterface* lua)
{
    // The last argument lies on top of the stack, so b has to come off before a.
    const int b = lua->popValue<int>();
    const int a = lua->popValue<int>();
    return push_luavalue(a + b);
}

void runCalls(benchmark::State& state, const char* function)
{
    g_lua.init();
    g_lua.pushCppFunction(&boundAdd);
    g_lua.setGlobal("boundAdd");
    lua_pushcfunction(g_lua.L, &rawAdd);
    g_lua.setGlobal("rawAdd");
    // The local f keeps the global look-up out of the loop. One run adds i + 2 for i from 1 to
    // 1000, so either function gives 500500 + 2000 = 502500.
    g_lua.loadBuffer(fmt::format("local f = {} local s = 0 for i = 1, {} do s = s + f(i, 2) end return s", function,
                                 CallsPerIteration),
                     "bench");
    const int chunk = g_lua.ref();

    for (auto _ : state) {
        // The call uses up the chunk and popInteger takes its one result, so the stack is level
        // again for the next iteration.
        g_lua.getRef(chunk);
        g_lua.safeCall(0, 1);
        benchmark::DoNotOptimize(g_lua.popInteger());
    }
    state.SetItemsProcessed(state.iterations() * CallsPerIteration);
    g_lua.terminate();
}

void BM_LuaBoundFunctionCall(benchmark::State& state)
{
    runCalls(state, "boundAdd");
}
void BM_LuaRawCFunctionCall(benchmark::State& state)
{
    runCalls(state, "rawAdd");
}

} // namespace

BENCHMARK(BM_LuaBoundFunctionCall);
BENCHMARK(BM_LuaRawCFunctionCall);
