// Two singleton functions scripts call often, through the binding against a plain baseline
// measured in the same run and the same way (summed over the same iterations, alternately):
// g_map.getSpectators over 100 creatures against the native call (the list of handles is the
// work; the binding adds one pushed object per creature), and g_things.getThingType against a
// hand-written lua_CFunction doing the same reads and push (the collection of the objects
// either pushes falls in its own time). Each reports "ratio" (binding over baseline) and the
// binding's native heap allocations per call. g_map.getSpectators is also run against a
// hand-written lua_CFunction making the same result with the bare Lua API (the native call, a
// table, one userdata per creature holding its handle, a shared metatable whose "__gc" drops
// it): the floor of any binding that gives each push a userdata of its own, as objects must.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include <lua.hpp>

#include "../../tests/support/thingassets.h"
#include "../benchfiles.h"
#include "../benchlua.h"
#include "client/appearance/thingtypemanager.h"
#include "client/client.h"
#include "client/game/game.h"
#include "client/game/gameconfig.h"
#include "client/luafunctions/clientcasts.h"
#include "client/map/map.h"
#include "client/world/creature.h"
#include "framework/core/application.h"

namespace {

constexpr int CallsPerChunk = 200;

struct Framework : Application
{
    void run() override {}
    using Application::registerLuaFunctions;
};

void startLua()
{
    g_lua.init();
    Framework().registerLuaFunctions();
    Client::registerLuaFunctions();
}

// 100 creatures on the tiles around the centre, inside the aware range.
std::vector<CreaturePtr> placeCrowd(const Position& center)
{
    g_map.init();
    g_map.setCentralPosition(center);
    std::vector<CreaturePtr> creatures;
    for (int i = 0; i < 100; ++i) {
        auto creature = Creature::create();
        creature->setId(0x10000000 + i);
        g_map.addCreature(creature);
        g_map.addThing(creature, Position(center.x - 5 + i % 10, center.y - 5 + i / 10, 7), -1);
        creatures.push_back(creature);
    }
    return creatures;
}

int spectatorsChunk(const char* function, const Position& center)
{
    return benchlua::compileWarm(fmt::format("local f, p = {}, {{x = {}, y = {}, z = 7}} "
                                             "for i = 1, {} do f(p, false) end return 0",
                                             function, center.x, center.y, CallsPerChunk));
}

void clearCrowd()
{
    g_map.clean();
    g_map.setCentralPosition(Position());
    g_lua.terminate();
}

void BM_LuaGetSpectators(benchmark::State& state)
{
    startLua();
    const Position center(1000, 1000, 7);
    const auto creatures = placeCrowd(center);
    const int chunk = spectatorsChunk("g_map.getSpectators", center);
    benchlua::runAgainstNative(state, chunk, CallsPerChunk, [&] {
        for (int i = 0; i < CallsPerChunk; ++i) {
            auto list = g_map.getSpectators(center, false);
            benchmark::DoNotOptimize(list);
        }
    });
    if (g_map.getSpectators(center, false).size() != 100) state.SkipWithError("the creatures are not all seen");
    clearCrowd();
}
BENCHMARK(BM_LuaGetSpectators);

int dropHandle(lua_State* L)
{
    static_cast<CreaturePtr*>(lua_touserdata(L, 1))->~CreaturePtr();
    return 0;
}

int handWrittenGetSpectators(lua_State* L)
{
    const auto coordinate = [L](const char* key) {
        lua_getfield(L, 1, key);
        const auto value = lua_tointeger(L, -1);
        lua_pop(L, 1);
        return value;
    };
    const Position center(static_cast<int32_t>(coordinate("x")), static_cast<int32_t>(coordinate("y")),
                          static_cast<uint8_t>(coordinate("z")));
    auto list = g_map.getSpectators(center, lua_toboolean(L, 2) != 0);
    lua_createtable(L, static_cast<int>(list.size()), 0);
    int index = 0;
    for (auto& creature : list) {
        new (lua_newuserdata(L, sizeof(CreaturePtr))) CreaturePtr(std::move(creature));
        lua_pushvalue(L, lua_upvalueindex(1));
        lua_setmetatable(L, -2);
        lua_rawseti(L, -2, ++index);
    }
    return 1;
}

void BM_LuaGetSpectatorsAgainstHandWritten(benchmark::State& state)
{
    startLua();
    const Position center(1000, 1000, 7);
    const auto creatures = placeCrowd(center);
    lua_newtable(g_lua.L);
    lua_pushcfunction(g_lua.L, &dropHandle);
    lua_setfield(g_lua.L, -2, "__gc");
    lua_pushcclosure(g_lua.L, &handWrittenGetSpectators, 1);
    g_lua.setGlobal("handWrittenGetSpectators");
    g_lua.evaluateExpression(
        fmt::format("#handWrittenGetSpectators({{x = {}, y = {}, z = 7}}, false)", center.x, center.y));
    if (g_lua.popInteger() != 100) state.SkipWithError("the hand-written call does not see the creatures");
    benchlua::runAgainstHandWritten(state, spectatorsChunk("g_map.getSpectators", center),
                                    spectatorsChunk("handWrittenGetSpectators", center), CallsPerChunk);
    clearCrowd();
}
BENCHMARK(BM_LuaGetSpectatorsAgainstHandWritten);

int handWrittenGetThingType(lua_State* L)
{
    const auto id = static_cast<uint16_t>(lua_tointeger(L, 1));
    const auto category = static_cast<ThingCategory>(lua_tointeger(L, 2));
    const ThingTypePtr& type = g_things.getThingType(id, category);
    lua_settop(L, 0);
    g_lua.pushObject(type);
    return 1;
}

bool loadItemTypes()
{
    const auto dir = makeBenchDirectory("lumora-singletons");
    mountBenchDirectory(dir);
    std::array<std::vector<assets::DatThing>, 4> things;
    assets::DatThing item;
    item.groups[0].sprites = {0};
    things[ThingCategoryItem] = {item, item, item};
    const assets::DatLayout layout;
    writeBenchFile(dir / "singletonsbench.dat", assets::datFile(1, things, layout));
    g_gameConfig.setLastSupportedVersion(layout.clientVersion);
    g_game.setProtocolVersion(0);
    g_game.setClientVersion(layout.clientVersion);
    g_things.init();
    return g_things.loadDat("/singletonsbench");
}

void BM_LuaGetThingType(benchmark::State& state)
{
    startLua();
    if (!loadItemTypes()) {
        state.SkipWithError("the thing types did not load");
        g_lua.terminate();
        return;
    }
    lua_pushcfunction(g_lua.L, &handWrittenGetThingType);
    g_lua.setGlobal("handWrittenGetThingType");
    const auto chunk = [](const char* function) {
        return benchlua::compileWarm(
            fmt::format("local f = {} for i = 1, {} do f(101, 0) end return 0", function, CallsPerChunk));
    };
    benchlua::runAgainstHandWritten(state, chunk("g_things.getThingType"), chunk("handWrittenGetThingType"),
                                    CallsPerChunk);
    g_things.terminate();
    g_lua.terminate();
}
BENCHMARK(BM_LuaGetThingType);

} // namespace
