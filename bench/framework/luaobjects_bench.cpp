// BM_ObjectReadsUnderChurn: method reads of objects under interface churn: 64 objects without fields of their own are
// read, each four times, right after a batch of 16 new objects of their class was given a field each and dropped
// (widgets made and destroyed every frame), and the same reads again right after, with nothing made in between (the
// steady state). Both reads run in the same iteration; "ratio" is the reads after the churn over the steady reads.
// BM_FieldCheckAfterScriptRan: LuaObject::hasField on an object three classes deep with a field of
// its own, when Lua code ran since the last check (so the kept answer cannot be used), against the
// plain read a script would make: the object pushed and the key read through its __index.
// BM_MissingCallbackOnFreshObjects: the first raise of a callback no script set (callLuaField("onCreate"), as a
// new widget makes it) on 64 fresh objects three classes deep, against a plain lua_getfield of the same key on a
// table whose metatable chain is the same class tables; "ratio" is ours over the plain reads.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include <lua.hpp>

#include "framework/luaengine/luabinder.h"
#include "framework/luaengine/luaobject_calls.h"

namespace {

class ChurnObject : public LuaObject
{
public:
    int value() const { return 1; }
};

constexpr int Steady = 64;
constexpr int ReadsEach = 4;

int compile(const char* source)
{
    g_lua.loadBuffer(source, "bench");
    return g_lua.ref();
}

void runChunk(int chunk)
{
    g_lua.getRef(chunk);
    g_lua.safeCall(0, 1);
    benchmark::DoNotOptimize(g_lua.popInteger());
}

void BM_ObjectReadsUnderChurn(benchmark::State& state)
{
    g_lua.init();
    g_lua.registerClass<ChurnObject>();
    g_lua.bindClassStaticFunction<ChurnObject>("create", [] { return std::make_shared<ChurnObject>(); });
    g_lua.bindClassMemberFunction<ChurnObject>("value", &ChurnObject::value);
    g_lua.loadBuffer("steady = {} for i = 1, 64 do steady[i] = ChurnObject.create() end "
                     "kept = ChurnObject.create() kept.field = 1",
                     "setup");
    g_lua.safeCall(0, 0);
    const int churn = compile("for i = 1, 16 do local o = ChurnObject.create() o.field = i end return 0");
    const int reads = compile("local s, steady = 0, steady for r = 1, 4 do for i = 1, 64 do "
                              "s = s + steady[i]:value() end end return s");
    runChunk(churn);
    runChunk(reads);

    using Clock = std::chrono::steady_clock;
    Clock::duration afterChurn{}, steady{};
    for (auto _ : state) {
        runChunk(churn);
        const auto start = Clock::now();
        runChunk(reads);
        const auto middle = Clock::now();
        runChunk(reads);
        afterChurn += middle - start;
        steady += Clock::now() - middle;
    }
    const double readCount = static_cast<double>(state.iterations()) * Steady * ReadsEach;
    state.SetItemsProcessed(static_cast<int64_t>(readCount));
    state.counters["after churn ns/read"] = std::chrono::duration<double, std::nano>(afterChurn).count() / readCount;
    state.counters["steady ns/read"] = std::chrono::duration<double, std::nano>(steady).count() / readCount;
    state.counters["ratio"] = steady.count() > 0 ? static_cast<double>(afterChurn.count()) / steady.count() : 0.0;
    g_lua.unref(churn);
    g_lua.unref(reads);
    g_lua.terminate();
}

class CheckBase : public LuaObject
{
};
class CheckMiddle : public CheckBase
{
};
class CheckLeaf : public CheckMiddle
{
};

void BM_FieldCheckAfterScriptRan(benchmark::State& state)
{
    g_lua.init();
    g_lua.registerClass<CheckBase>();
    g_lua.registerClass<CheckMiddle, CheckBase>();
    g_lua.registerClass<CheckLeaf, CheckMiddle>();
    const auto object = std::make_shared<CheckLeaf>();
    g_lua.pushBoolean(true);
    object->luaSetField("onOther");
    LuaObject::FieldLookUpCheck check;
    lua_State* const L = g_lua.L;

    using Clock = std::chrono::steady_clock;
    Clock::duration ours{}, plain{};
    for (auto _ : state) {
        // A look-up that may run a metamethod: whatever native code does after it, Lua may have run.
        g_lua.getGlobal("CheckLeaf");
        g_lua.pop();
        const auto start = Clock::now();
        benchmark::DoNotOptimize(object->hasField("onHook", check));
        const auto middle = Clock::now();
        g_lua.pushObject(object);
        lua_getfield(L, -1, "onHook");
        benchmark::DoNotOptimize(lua_isnil(L, -1));
        lua_pop(L, 2);
        ours += middle - start;
        plain += Clock::now() - middle;
    }
    state.counters["ours ns"] = std::chrono::duration<double, std::nano>(ours).count() / state.iterations();
    state.counters["plain read ns"] = std::chrono::duration<double, std::nano>(plain).count() / state.iterations();
    state.counters["ratio"] = plain.count() > 0 ? static_cast<double>(ours.count()) / plain.count() : 0.0;
    g_lua.terminate();
}

void BM_MissingCallbackOnFreshObjects(benchmark::State& state)
{
    constexpr int Fresh = 64;
    g_lua.init();
    g_lua.registerClass<CheckBase>();
    g_lua.registerClass<CheckMiddle, CheckBase>();
    g_lua.registerClass<CheckLeaf, CheckMiddle>();
    lua_State* const L = g_lua.L;
    g_lua.newTable();
    g_lua.newTable();
    g_lua.getGlobal("CheckLeaf");
    g_lua.setField(-2, "__index");
    g_lua.setMetatable(-2);
    const int table = g_lua.getTop();

    using Clock = std::chrono::steady_clock;
    Clock::duration ours{}, plain{};
    std::vector<std::shared_ptr<CheckLeaf>> objects(Fresh);
    for (auto _ : state) {
        state.PauseTiming();
        for (auto& object : objects) object = std::make_shared<CheckLeaf>();
        state.ResumeTiming();
        const auto start = Clock::now();
        for (const auto& object : objects) object->callLuaField("onCreate");
        const auto middle = Clock::now();
        for (int i = 0; i < Fresh; ++i) {
            lua_getfield(L, table, "onCreate");
            benchmark::DoNotOptimize(lua_isnil(L, -1));
            lua_pop(L, 1);
        }
        ours += middle - start;
        plain += Clock::now() - middle;
    }
    const double calls = static_cast<double>(state.iterations()) * Fresh;
    state.SetItemsProcessed(static_cast<int64_t>(calls));
    state.counters["ours ns"] = std::chrono::duration<double, std::nano>(ours).count() / calls;
    state.counters["plain read ns"] = std::chrono::duration<double, std::nano>(plain).count() / calls;
    state.counters["ratio"] = plain.count() > 0 ? static_cast<double>(ours.count()) / plain.count() : 0.0;
    objects.clear();
    g_lua.terminate();
}

} // namespace

BENCHMARK(BM_ObjectReadsUnderChurn);
BENCHMARK(BM_FieldCheckAfterScriptRan);
BENCHMARK(BM_MissingCallbackOnFreshObjects);
