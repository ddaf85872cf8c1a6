// Members bound through the binder against hand-written lua_CFunctions doing the safety work a
// correct binding of the same member needs (the object rule with the nil-object default, the
// number rule with its error, the string read, the argument's handle), called the same way in
// the same run: both stand in the class table, so a method call pays the same look-up on either
// side. Each benchmark reports "ratio" (bound over hand-written) and the bound calls' native
// allocations.
#include <benchmark/benchmark.h>

#include <string>

#include <lua.hpp>

#include "framework/luaengine/luabinder.h"
#include "framework/luaengine/luacastrules.h"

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

// The object at index as a T, null for nil or an object of another class; a Lua error for any
// other value.
template <class T> T* objectArgument(lua_State* L, int index)
{
    T* object = nullptr;
    if (!luaengine::readObjectRule(L, index, object)) luaL_error(L, "bad object argument %d", index);
    return object;
}

int intArgument(lua_State* L, int index)
{
    int value = 0;
    if (!luaengine::readNumberRule(L, index, value)) luaL_error(L, "bad number argument %d", index);
    return value;
}

// A member called without an object answers the default with the warning.
int pushSkipped(lua_State* L)
{
    luabinder::warnNilObject();
    lua_pushinteger(L, 0);
    return 1;
}

int handWrittenAdd(lua_State* L)
{
    const int b = intArgument(L, 3);
    const int a = intArgument(L, 2);
    BenchCounter* counter = objectArgument<BenchCounter>(L, 1);
    if (!counter) return pushSkipped(L);
    lua_pushinteger(L, counter->add(a, b));
    return 1;
}

int handWrittenLength(lua_State* L)
{
    std::size_t size = 0;
    const int type = lua_type(L, 2);
    const char* text = type == LUA_TSTRING || type == LUA_TNUMBER ? lua_tolstring(L, 2, &size) : nullptr;
    const std::string value(text ? text : "", size);
    BenchCounter* counter = objectArgument<BenchCounter>(L, 1);
    if (!counter) return pushSkipped(L);
    lua_pushinteger(L, counter->length(value));
    return 1;
}

int handWrittenSum(lua_State* L)
{
    std::shared_ptr<BenchCounter> other;
    if (BenchCounter* peer = objectArgument<BenchCounter>(L, 2))
        other = std::shared_ptr<BenchCounter>(luaengine::readObjectBlock(L, 2)->object, peer);
    BenchCounter* counter = objectArgument<BenchCounter>(L, 1);
    if (!counter) return pushSkipped(L);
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
