// Members bound through the binder (checked casts, the object rule, the strong handle, the
// result push) against hand-written lua_CFunctions that read the same object and arguments
// unchecked, called the same way in the same run: both stand in the class table, so a method
// call pays the same look-up on either side. Each benchmark reports "ratio" (bound over
// hand-written) and the bound calls' native allocations.
#include <benchmark/benchmark.h>

#include <string>

#include <lua.hpp>

#include "framework/luaengine/luabinder.h"

#include "../benchlua.h"

class BenchCounter : public LuaObject
{
public:
    int add(int a, int b) { return a + b + base; }
    int length(const std::string& text) { return static_cast<int>(text.size()) + base; }
    int sum(const std::shared_ptr<BenchCounter>& other) { return base + (other ? other->base : 0); }
    int base{1};
};

// A class that inherits every member from BenchCounter's table.
class BenchDerivedCounter : public BenchCounter
{
};

namespace {

constexpr int CallsPerIteration = 1000;

BenchCounter* counterAt(lua_State* L, int index)
{
    return static_cast<BenchCounter*>(static_cast<LuaObjectBlock*>(lua_touserdata(L, index))->object.get());
}

int handWrittenAdd(lua_State* L)
{
    BenchCounter* counter = counterAt(L, 1);
    const auto a = static_cast<int>(lua_tointeger(L, 2));
    const auto b = static_cast<int>(lua_tointeger(L, 3));
    lua_settop(L, 0);
    lua_pushinteger(L, counter->add(a, b));
    return 1;
}

int handWrittenLength(lua_State* L)
{
    BenchCounter* counter = counterAt(L, 1);
    std::size_t size = 0;
    const char* text = lua_tolstring(L, 2, &size);
    const std::string value(text ? text : "", text ? size : 0);
    lua_settop(L, 0);
    lua_pushinteger(L, counter->length(value));
    return 1;
}

int handWrittenSum(lua_State* L)
{
    BenchCounter* counter = counterAt(L, 1);
    auto* block = static_cast<LuaObjectBlock*>(lua_touserdata(L, 2));
    const auto other = std::static_pointer_cast<BenchCounter>(block->object);
    lua_settop(L, 0);
    lua_pushinteger(L, counter->sum(other));
    return 1;
}

// Runs `bound` and `hand` (expressions of the object o, its peer q and the loop's i) against
// each other; setup runs first, once.
void runCalls(benchmark::State& state, bool derived, const char* bound, const char* hand, const char* setup = "")
{
    g_lua.init();
    g_lua.registerClass<BenchCounter>();
    g_lua.registerClass<BenchDerivedCounter, BenchCounter>();
    g_lua.bindClassMemberFunction<BenchCounter>("add", &BenchCounter::add);
    g_lua.bindClassMemberFunction<BenchCounter>("length", &BenchCounter::length);
    g_lua.bindClassMemberFunction<BenchCounter>("sum", &BenchCounter::sum);
    lua_pushcfunction(g_lua.L, &handWrittenAdd);
    g_lua.setGlobal("handWrittenAdd");
    lua_pushcfunction(g_lua.L, &handWrittenLength);
    g_lua.setGlobal("handWrittenLength");
    lua_pushcfunction(g_lua.L, &handWrittenSum);
    g_lua.setGlobal("handWrittenSum");
    if (derived)
        push_luavalue(std::make_shared<BenchDerivedCounter>());
    else
        push_luavalue(std::make_shared<BenchCounter>());
    g_lua.setGlobal("counter");
    push_luavalue(std::make_shared<BenchCounter>());
    g_lua.setGlobal("peer");
    g_lua.loadBuffer(std::string("BenchCounter.handAdd = handWrittenAdd BenchCounter.handLength = handWrittenLength "
                                 "BenchCounter.handSum = handWrittenSum ") +
                         setup,
                     "setup");
    g_lua.safeCall(0, 0);

    const auto chunk = [](const char* call) {
        return benchlua::compileWarm(fmt::format("local o, q, add = counter, peer, BenchCounter.add local s = 0 "
                                                 "for i = 1, {} do s = s + {} end return s",
                                                 CallsPerIteration, call));
    };
    benchlua::runAgainstHandWritten(state, chunk(bound), chunk(hand), CallsPerIteration);
    g_lua.terminate();
}

// The binder's own cost: the bound function called directly, like the hand-written one.
void BM_BinderDirectCall(benchmark::State& state)
{
    runCalls(state, false, "add(o, i, 2)", "handWrittenAdd(o, i, 2)");
}
void BM_BinderOwnMember(benchmark::State& state)
{
    runCalls(state, false, "o:add(i, 2)", "o:handAdd(i, 2)");
}
// A member the object's class inherits from its base's table.
void BM_BinderInheritedMember(benchmark::State& state)
{
    runCalls(state, true, "o:add(i, 2)", "o:handAdd(i, 2)");
}
void BM_BinderStringArgument(benchmark::State& state)
{
    runCalls(state, false, "o:length('twelve chars')", "o:handLength('twelve chars')");
}
void BM_BinderObjectArgument(benchmark::State& state)
{
    runCalls(state, true, "o:sum(q)", "o:handSum(q)");
}
// The same once the object has a field of its own.
void BM_BinderOwnMemberOnObjectWithFields(benchmark::State& state)
{
    runCalls(state, false, "o:add(i, 2)", "o:handAdd(i, 2)", "counter.field = 1");
}
void BM_BinderInheritedMemberOnObjectWithFields(benchmark::State& state)
{
    runCalls(state, true, "o:add(i, 2)", "o:handAdd(i, 2)", "counter.field = 1");
}

} // namespace

BENCHMARK(BM_BinderDirectCall);
BENCHMARK(BM_BinderOwnMember);
BENCHMARK(BM_BinderInheritedMember);
BENCHMARK(BM_BinderStringArgument);
BENCHMARK(BM_BinderObjectArgument);
BENCHMARK(BM_BinderOwnMemberOnObjectWithFields);
BENCHMARK(BM_BinderInheritedMemberOnObjectWithFields);
