// Two singleton functions scripts call often, through the binding against a plain baseline
// measured in the same run: g_map.getSpectators over 100 creatures against the native call
// (the list of handles is the work; the binding adds one pushed object per creature), and
// g_things.getThingType against a hand-written lua_CFunction doing the same reads and push.
// Each reports "ratio" (binding time per call over the baseline's best time per call) and the
// native heap allocations of one call.
#include <benchmark/benchmark.h>

#include <array>
#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <lua.hpp>

#include "../benchfiles.h"
#include "client/appearance/thingtypemanager.h"
#include "client/client.h"
#include "client/game/game.h"
#include "client/game/gameconfig.h"
#include "client/luafunctions/clientcasts.h"
#include "client/map/map.h"
#include "client/world/creature.h"
#include "framework/core/application.h"
#include "../../tests/framework/luabinder/allocationcounter.h"
#include "../../tests/support/thingassets.h"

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

// The seconds per call of a native loop, best of a few rounds.
template <typename F> double nativeSecondsPerCall(F call)
{
    double best = 1e9;
    for (int round = 0; round < 20; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < CallsPerChunk; ++i) call();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        best = std::min(best, elapsed.count() / CallsPerChunk);
    }
    return best;
}

// The seconds per call of a chunk of CallsPerChunk calls, best of a few rounds.
double chunkSecondsPerCall(const std::string& chunk)
{
    g_lua.loadBuffer(chunk, "baseline");
    const int ref = g_lua.ref();
    double best = 1e9;
    for (int round = 0; round < 20; ++round) {
        g_lua.getRef(ref);
        const auto start = std::chrono::steady_clock::now();
        g_lua.safeCall(0, 0);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        best = std::min(best, elapsed.count() / CallsPerChunk);
    }
    g_lua.unref(ref);
    return best;
}

// Runs the chunk (CallsPerChunk calls) per iteration; the ratio is against the baseline's
// seconds per call.
void runChunk(benchmark::State& state, const std::string& chunk, const std::function<double()>& baseline)
{
    g_lua.loadBuffer(chunk, "bench");
    const int ref = g_lua.ref();
    // Class metatables are cached on the first push: no per-call cost.
    g_lua.getRef(ref);
    g_lua.safeCall(0, 0);
    long allocations = 0;
    double seconds = 0;
    for (auto _ : state) {
        g_lua.getRef(ref);
        const long before = allocationCount();
        const auto start = std::chrono::steady_clock::now();
        g_lua.safeCall(0, 0);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        seconds += elapsed.count();
        allocations += allocationCount() - before;
    }
    g_lua.unref(ref);
    const double calls = static_cast<double>(state.iterations()) * CallsPerChunk;
    state.SetItemsProcessed(static_cast<int64_t>(calls));
    state.counters["allocations/call"] = static_cast<double>(allocations) / calls;
    state.counters["ratio"] = (seconds / calls) / baseline();
}

// 100 creatures on the tiles around the centre, inside the aware range.
void BM_LuaGetSpectators(benchmark::State& state)
{
    startLua();
    g_map.init();
    const Position center(1000, 1000, 7);
    g_map.setCentralPosition(center);
    std::vector<CreaturePtr> creatures;
    for (int i = 0; i < 100; ++i) {
        auto creature = Creature::create();
        creature->setId(0x10000000 + i);
        g_map.addCreature(creature);
        g_map.addThing(creature, Position(center.x - 5 + i % 10, center.y - 5 + i / 10, 7), -1);
        creatures.push_back(creature);
    }
    runChunk(state,
             fmt::format("local f, p = g_map.getSpectators, {{x = {}, y = {}, z = 7}} "
                         "for i = 1, {} do f(p, false) end",
                         center.x, center.y, CallsPerChunk),
             [&] {
                 return nativeSecondsPerCall([&] {
                     auto list = g_map.getSpectators(center, false);
                     benchmark::DoNotOptimize(list);
                 });
             });
    if (g_map.getSpectators(center, false).size() != 100) state.SkipWithError("the creatures are not all seen");
    g_map.clean();
    g_map.setCentralPosition(Position());
    g_lua.terminate();
}
BENCHMARK(BM_LuaGetSpectators);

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
        return fmt::format("local f = {} for i = 1, {} do f(101, 0) end", function, CallsPerChunk);
    };
    runChunk(state, chunk("g_things.getThingType"),
             [&] { return chunkSecondsPerCall(chunk("handWrittenGetThingType")); });
    g_things.terminate();
    g_lua.terminate();
}
BENCHMARK(BM_LuaGetThingType);

} // namespace
