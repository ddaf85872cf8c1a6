// Client members bound through the binder with the client's casts, a (Position) -> bool
// and a () -> object member, against hand-written lua_CFunctions doing the safety work a
// correct binding of the same member needs (the object rule with the nil-object default, the
// position's table and number checks, the result's handle), standing in the same class table
// and run in the same iterations. Each reports "ratio" (bound over hand-written) and the bound
// calls' native heap allocations, which must stay at none.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <utility>

#include <lua.hpp>

#include "client/luafunctions/clientcasts.h"
#include "client/world/item.h"
#include "framework/luaengine/luabinder.h"
#include "framework/luaengine/luacastrules.h"

#include "../benchlua.h"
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

// Inherits both members from BenchTile's table.
class BenchGround : public BenchTile
{
};

namespace {

constexpr int CallsPerIteration = 1000;

// The tile in slot 1, null for nil or an object of another class; a Lua error for any other value.
BenchTile* tileAt(lua_State* L)
{
    BenchTile* tile = nullptr;
    if (!luaengine::readObjectRule(L, 1, tile)) luaL_error(L, "bad object argument");
    return tile;
}

int64_t integerField(lua_State* L, const char* key)
{
    lua_getfield(L, 2, key);
    int64_t value = 0;
    if (!luaengine::readNumberRule(L, -1, value)) luaL_error(L, "bad position field %s", key);
    lua_pop(L, 1);
    return value;
}

int handWrittenIsNear(lua_State* L)
{
    if (!lua_istable(L, 2)) luaL_error(L, "bad position");
    const auto x = static_cast<int32_t>(integerField(L, "x"));
    const auto y = static_cast<int32_t>(integerField(L, "y"));
    const auto z = static_cast<uint8_t>(integerField(L, "z"));
    const Position position(x, y, z);
    BenchTile* tile = tileAt(L);
    if (!tile) {
        luabinder::warnNilObject();
        lua_pushboolean(L, 0);
        return 1;
    }
    lua_pushboolean(L, tile->isNear(position));
    return 1;
}

int handWrittenGetTopItem(lua_State* L)
{
    BenchTile* tile = tileAt(L);
    if (!tile) {
        luabinder::warnNilObject();
        lua_pushnil(L);
        return 1;
    }
    const ItemPtr& item = tile->getTopItem();
    if (!item) {
        lua_pushnil(L);
        return 1;
    }
    // pushObject works on g_lua.L, which must be the calling state (a coroutine's, maybe).
    lua_State* const previous = std::exchange(g_lua.L, L);
    g_lua.pushObject(item);
    g_lua.L = previous;
    return 1;
}

// Runs the bound call against the hand-written one, CallsPerIteration times each per
// iteration, on the tile o (a BenchGround when derived) and the position p.
void runCalls(benchmark::State& state, bool derived, const char* bound, const char* hand)
{
    g_lua.init();
    g_lua.registerClass<Item>();
    g_lua.registerClass<BenchTile>();
    g_lua.registerClass<BenchGround, BenchTile>();
    g_lua.bindClassMemberFunction<BenchTile>("isNear", &BenchTile::isNear);
    g_lua.bindClassMemberFunction<BenchTile>("getTopItem", &BenchTile::getTopItem);
    lua_pushcfunction(g_lua.L, &handWrittenIsNear);
    g_lua.setGlobal("handWrittenIsNear");
    lua_pushcfunction(g_lua.L, &handWrittenGetTopItem);
    g_lua.setGlobal("handWrittenGetTopItem");
    if (derived)
        push_luavalue(std::make_shared<BenchGround>());
    else
        push_luavalue(std::make_shared<BenchTile>());
    g_lua.setGlobal("tile");
    g_lua.loadBuffer("BenchTile.handIsNear = handWrittenIsNear BenchTile.handGetTopItem = handWrittenGetTopItem", "setup");
    g_lua.safeCall(0, 0);

    const auto chunk = [](const char* call) {
        return benchlua::compileWarm(fmt::format("local o, p = tile, {{x = 101, y = 99, z = 7}} "
                                                 "local n = 0 for i = 1, {} do if {} then n = n + 1 end end return n",
                                                 CallsPerIteration, call));
    };
    benchlua::runAgainstHandWritten(state, chunk(bound), chunk(hand), CallsPerIteration);
    g_lua.terminate();
}

void BM_ClientBinderPositionToBool(benchmark::State& state)
{
    runCalls(state, false, "o:isNear(p)", "o:handIsNear(p)");
}
void BM_ClientBinderInheritedPositionToBool(benchmark::State& state)
{
    runCalls(state, true, "o:isNear(p)", "o:handIsNear(p)");
}
void BM_ClientBinderObjectResult(benchmark::State& state)
{
    runCalls(state, false, "o:getTopItem()", "o:handGetTopItem()");
}

} // namespace

BENCHMARK(BM_ClientBinderPositionToBool);
BENCHMARK(BM_ClientBinderInheritedPositionToBool);
BENCHMARK(BM_ClientBinderObjectResult);
