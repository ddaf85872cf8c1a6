// The outfit window's nine arguments (200 outfits, 100 mounts) and a map of 1,000 position-keyed
// items pushed through the generic pushers, against hand-written lua_* pushes of the same tables.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>

#include <lua.hpp>

#include "client/game/game.h"
#include "client/luafunctions/clientrecords.h"
#include "client/world/creature.h"
#include "client/world/item.h"

namespace {

constexpr int Outfits = 200;
constexpr int Mounts = 100;
constexpr int ListEntries = 10;
constexpr int MapEntries = 1000;

// Test data built before the timed loop, so that making the strings and tuples costs the
// measurement nothing. Both outfit benchmarks read the same contents.
struct OutfitWindow
{
    CreaturePtr preview = std::make_shared<Creature>();
    OutfitWindowOutfits outfits;
    OutfitWindowMounts mounts;
    // One list of ten entries serves for the last five arguments, so it is pushed five times per
    // iteration.
    OutfitWindowList list;

    OutfitWindow()
    {
        for (int i = 0; i < Outfits; ++i)
            outfits.emplace_back(static_cast<uint16_t>(i + 128), "outfit " + std::to_string(i), 3, 0);
        for (int i = 0; i < Mounts; ++i) mounts.emplace_back(static_cast<uint16_t>(i + 368), "mount " + std::to_string(i), 0);
        for (int i = 0; i < ListEntries; ++i) list.emplace_back(static_cast<uint16_t>(i + 1), "entry " + std::to_string(i));
    }
};

// The keys form a block 40 wide and 25 deep: entry 999 is at (1039, 1024, 7). They must stay
// distinct, because emplace drops a duplicate key and the map would hold fewer than MapEntries.
// All entries share one item, so the same object is pushed again and again.
std::unordered_map<Position, ItemPtr> positionMap()
{
    std::unordered_map<Position, ItemPtr> map;
    const auto item = std::make_shared<Item>();
    for (int i = 0; i < MapEntries; ++i) map.emplace(Position(1000 + i % 40, 1000 + i / 40, 7), item);
    return map;
}

// Called at the start of each benchmark here and paired with g_lua.terminate() at its end.
// Creature is registered for the window's preview, Item for the map's values.
void startLua()
{
    g_lua.init();
    g_lua.registerClass<Item>();
    g_lua.registerClass<Creature>();
}

// Passing the length spares Lua a search for the terminator and keeps any zero bytes inside the
// text.
void pushString(lua_State* L, const std::string& text) { lua_pushlstring(L, text.data(), text.size()); }

// Leaves one array table on the stack. `fields` must push exactly one value for the entry:
// lua_rawseti pops it and expects the list's table right below. The index is raised before use, so
// entries start at 1 as Lua arrays do; an empty list gives an empty table.
template <typename List, typename PushFields> void pushHandWrittenList(lua_State* L, const List& list, PushFields fields)
{
    lua_createtable(L, static_cast<int>(list.size()), 0);
    int index = 0;
    for (const auto& entry : list) {
        fields(entry);
        lua_rawseti(L, -2, ++index);
    }
}

void BM_OutfitWindowPack(benchmark::State& state)
{
    startLua();
    const OutfitWindow window;
    for (auto _ : state) {
        // The null creature fills the third argument, where the hand-written version pushes nil.
        const int count = g_lua.pushArguments(window.preview, window.outfits, CreaturePtr(), window.mounts, window.list,
                                              window.list, window.list, window.list, window.list);
        benchmark::DoNotOptimize(count);
        // Clears the stack, which would otherwise grow by the pushed arguments with every
        // iteration.
        lua_settop(g_lua.L, 0);
    }
    g_lua.terminate();
}

void BM_OutfitWindowHandWritten(benchmark::State& state)
{
    startLua();
    const OutfitWindow window;
    // Read after startLua, since each run has a Lua state of its own and a pointer from an earlier
    // run would be stale.
    lua_State* L = g_lua.L;
    // Turns a list entry into {id, name}: tuple element 0 goes to index 1, element 1 to index 2.
    const auto pair = [L](const auto& entry) {
        lua_createtable(L, 2, 0);
        lua_pushinteger(L, std::get<0>(entry));
        lua_rawseti(L, -2, 1);
        pushString(L, std::get<1>(entry));
        lua_rawseti(L, -2, 2);
    };
    for (auto _ : state) {
        g_lua.pushObject(window.preview);
        pushHandWrittenList(L, window.outfits, [L](const auto& outfit) {
            lua_createtable(L, 4, 0);
            lua_pushinteger(L, std::get<0>(outfit));
            lua_rawseti(L, -2, 1);
            pushString(L, std::get<1>(outfit));
            lua_rawseti(L, -2, 2);
            lua_pushinteger(L, std::get<2>(outfit));
            lua_rawseti(L, -2, 3);
            lua_pushinteger(L, std::get<3>(outfit));
            lua_rawseti(L, -2, 4);
        });
        lua_pushnil(L);
        pushHandWrittenList(L, window.mounts, [L](const auto& mount) {
            lua_createtable(L, 3, 0);
            lua_pushinteger(L, std::get<0>(mount));
            lua_rawseti(L, -2, 1);
            pushString(L, std::get<1>(mount));
            lua_rawseti(L, -2, 2);
            lua_pushinteger(L, std::get<2>(mount));
            lua_rawseti(L, -2, 3);
        });
        // With the preview, the outfits, the nil and the mounts already pushed, these five bring
        // the stack to nine values.
        for (int i = 0; i < 5; ++i) pushHandWrittenList(L, window.list, pair);
        benchmark::DoNotOptimize(lua_gettop(L));
        lua_settop(L, 0);
    }
    g_lua.terminate();
}

void BM_PositionMapPush(benchmark::State& state)
{
    startLua();
    const auto map = positionMap();
    for (auto _ : state) {
        benchmark::DoNotOptimize(push_luavalue(map));
        lua_settop(g_lua.L, 0);
    }
    g_lua.terminate();
}

void BM_PositionMapHandWritten(benchmark::State& state)
{
    startLua();
    const auto map = positionMap();
    lua_State* L = g_lua.L;
    for (auto _ : state) {
        lua_newtable(L);
        for (const auto& [position, item] : map) {
            // The key is itself a table with x, y and z. Lua compares tables by identity, so a
            // fresh one per position makes an entry of its own.
            lua_createtable(L, 0, 3);
            lua_pushinteger(L, position.x);
            lua_setfield(L, -2, "x");
            lua_pushinteger(L, position.y);
            lua_setfield(L, -2, "y");
            lua_pushinteger(L, position.z);
            lua_setfield(L, -2, "z");
            g_lua.pushObject(item);
            // The stack holds map, key and item at this point; lua_rawset pops the upper two,
            // leaving the map on top for the next entry.
            lua_rawset(L, -3);
        }
        benchmark::DoNotOptimize(lua_gettop(L));
        lua_settop(L, 0);
    }
    g_lua.terminate();
}

} // namespace

BENCHMARK(BM_OutfitWindowPack);
BENCHMARK(BM_OutfitWindowHandWritten);
BENCHMARK(BM_PositionMapPush);
BENCHMARK(BM_PositionMapHandWritten);
