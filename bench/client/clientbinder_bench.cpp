// Client members bound through the binder with the client's casts, a (Position) -> bool
// and a () -> object member, against hand-written lua_CFunctions that read the same
// objects and arguments unchecked. Each also counts the native heap allocations of its
// calls, which must stay at none.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include <lua.hpp>

#include "client/luafunctions/clientcasts.h"
#include "client/world/item.h"
// The counting operator new of the binder tests, for this whole program: an atomic
// increment on top of each allocation, the same for every benchmark.
#include "../tests/framework/luabinder/allocationcounter.cpp"

class BenchTile : public LuaObject
{
public:
    bool isNear(const Position& position) const
    {
        return position.z == m_position.z && std::abs(position.x - m_position.x) <= 1 &&
               std::abs(position.y - m_position.y) <= 1;
    }
    const ItemPtr& getTopItem() const { return m_item; }

private:
    Position m_position{100, 100, 7};
    ItemPtr m_item = std::make_shared<Item>();
};

namespace {

constexpr int CallsPerIteration = 1000;

BenchTile* tileAt(lua_State* L)
{
    return static_cast<BenchTile*>(static_cast<LuaObjectBlock*>(lua_touserdata(L, 1))->object.get());
}

int integerField(lua_State* L, const char* key)
{
    lua_getfield(L, 2, key);
    const auto value = static_cast<int>(lua_tointeger(L, -1));
    lua_pop(L, 1);
    return value;
}

int handWrittenIsNear(lua_State* L)
{
    const Position position(integerField(L, "x"), integerField(L, "y"), static_cast<uint8_t>(integerField(L, "z")));
    const bool near = tileAt(L)->isNear(position);
    lua_settop(L, 0);
    lua_pushboolean(L, near);
    return 1;
}

int handWrittenGetTopItem(lua_State* L)
{
    const ItemPtr item = tileAt(L)->getTopItem();
    lua_settop(L, 0);
    g_lua.pushObject(item);
    return 1;
}

// The chunk runs the call CallsPerIteration times on the tile o and the position p.
void runCalls(benchmark::State& state, const char* call)
{
    g_lua.init();
    g_lua.registerClass<Item>();
    g_lua.registerClass<BenchTile>();
    g_lua.bindClassMemberFunction<BenchTile>("isNear", &BenchTile::isNear);
    g_lua.bindClassMemberFunction<BenchTile>("getTopItem", &BenchTile::getTopItem);
    lua_pushcfunction(g_lua.L, &handWrittenIsNear);
    g_lua.setGlobal("handWrittenIsNear");
    lua_pushcfunction(g_lua.L, &handWrittenGetTopItem);
    g_lua.setGlobal("handWrittenGetTopItem");
    push_luavalue(std::make_shared<BenchTile>());
    g_lua.setGlobal("tile");

    g_lua.loadBuffer(fmt::format("local o, p = tile, {{x = 101, y = 99, z = 7}} "
                                 "local isNear, getTopItem = BenchTile.isNear, BenchTile.getTopItem "
                                 "local n = 0 for i = 1, {} do if {} then n = n + 1 end end return n",
                                 CallsPerIteration, call),
                     "bench");
    const int chunk = g_lua.ref();
    // The first push of a class caches its metatable once; that is no per-call cost.
    g_lua.getRef(chunk);
    g_lua.safeCall(0, 1);
    g_lua.pop();
    long allocations = 0;
    for (auto _ : state) {
        g_lua.getRef(chunk);
        const long before = allocationCount();
        g_lua.safeCall(0, 1);
        allocations += allocationCount() - before;
        benchmark::DoNotOptimize(g_lua.popInteger());
    }
    const auto calls = static_cast<double>(state.iterations()) * CallsPerIteration;
    state.SetItemsProcessed(static_cast<int64_t>(calls));
    state.counters["allocations/call"] = static_cast<double>(allocations) / calls;
    if (allocations != 0) state.SkipWithError("the calls allocated on the native heap");
    g_lua.unref(chunk);
    g_lua.terminate();
}

void BM_ClientBinderPositionToBool(benchmark::State& state)
{
    runCalls(state, "isNear(o, p)");
}
void BM_ClientHandWrittenPositionToBool(benchmark::State& state)
{
    runCalls(state, "handWrittenIsNear(o, p)");
}
void BM_ClientBinderObjectResult(benchmark::State& state)
{
    runCalls(state, "getTopItem(o)");
}
void BM_ClientHandWrittenObjectResult(benchmark::State& state)
{
    runCalls(state, "handWrittenGetTopItem(o)");
}

} // namespace

BENCHMARK(BM_ClientBinderPositionToBool);
BENCHMARK(BM_ClientHandWrittenPositionToBool);
BENCHMARK(BM_ClientBinderObjectResult);
BENCHMARK(BM_ClientHandWrittenObjectResult);
