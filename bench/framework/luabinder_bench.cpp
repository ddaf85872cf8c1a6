// A member bound through the binder templates (checked casts, the object
// check, result push) against a hand-written lua_CFunction that reads the same
// object and arguments unchecked.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include "framework/luaengine/luabinder.h"

class BenchCounter : public LuaObject
{
public:
    int add(int a, int b) { return a + b + base; }
    int base{1};
};

namespace {

constexpr int CallsPerIteration = 1000;

int handWrittenAdd(lua_State* L)
{
    auto* holder = static_cast<LuaObjectPtr*>(lua_touserdata(L, 1));
    auto* counter = static_cast<BenchCounter*>(holder->get());
    const auto a = static_cast<int>(lua_tointeger(L, 2));
    const auto b = static_cast<int>(lua_tointeger(L, 3));
    lua_settop(L, 0);
    lua_pushinteger(L, counter->add(a, b));
    return 1;
}

// setup runs once before the timed chunk.
void runCalls(benchmark::State& state, const char* call, const char* setup = "")
{
    g_lua.init();
    g_lua.registerClass<BenchCounter>();
    g_lua.bindClassMemberFunction<BenchCounter>("add", &BenchCounter::add);
    lua_pushcfunction(g_lua.L, &handWrittenAdd);
    g_lua.setGlobal("handWrittenAdd");
    push_luavalue(std::make_shared<BenchCounter>());
    g_lua.setGlobal("counter");
    g_lua.loadBuffer(setup, "setup");
    g_lua.safeCall(0, 0);

    g_lua.loadBuffer(
        fmt::format(
            "local o = counter local add = BenchCounter.add local s = 0 for i = 1, {} do s = s + {} end return s",
            CallsPerIteration, call),
        "bench");
    const int chunk = g_lua.ref();
    for (auto _ : state) {
        g_lua.getRef(chunk);
        g_lua.safeCall(0, 1);
        benchmark::DoNotOptimize(g_lua.popInteger());
    }
    state.SetItemsProcessed(state.iterations() * CallsPerIteration);
    g_lua.terminate();
}

// The binder's own cost: the bound function called directly, like the hand-written one.
void BM_BinderBoundMemberCall(benchmark::State& state)
{
    runCalls(state, "add(o, i, 2)");
}
void BM_BinderHandWrittenCFunction(benchmark::State& state)
{
    runCalls(state, "handWrittenAdd(o, i, 2)");
}
// What a script pays with the colon form: the object's __index look-up on top.
void BM_BinderMethodSyntaxCall(benchmark::State& state)
{
    runCalls(state, "o:add(i, 2)");
}
// The same once the class reads its objects through the full __index (an
// object of it has a fields table).
void BM_BinderMethodSyntaxCallFullIndex(benchmark::State& state)
{
    runCalls(state, "o:add(i, 2)", "counter.field = 1");
}

} // namespace

BENCHMARK(BM_BinderBoundMemberCall);
BENCHMARK(BM_BinderHandWrittenCFunction);
BENCHMARK(BM_BinderMethodSyntaxCall);
BENCHMARK(BM_BinderMethodSyntaxCallFullIndex);
