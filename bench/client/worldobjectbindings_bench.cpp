// Two world-object names scripts call per frame, tile:getTopThing() and thing:getPosition(),
// through their bindings against the native members, timed in the same run; "ratio" is the
// binding's time per call over the native one's. The native heap allocations of the bound
// calls are counted too (the program's counting operator new).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"
#include "client/map/tile.h"
#include "client/world/item.h"

#include "../benchlua.h"

namespace {

constexpr int CallsPerIteration = 1000;

using Clock = std::chrono::steady_clock;

struct World
{
    TilePtr tile = std::make_shared<Tile>(Position(100, 100, 7));
    ItemPtr item = std::make_shared<Item>();

    World()
    {
        tile->addThing(std::make_shared<Item>(), -1);
        tile->addThing(item, -1);
    }
};

// `native` makes one call natively; the chunk makes CallsPerIteration of the same through Lua.
template <typename Native> void compare(benchmark::State& state, const char* call, Native native)
{
    g_lua.init();
    clientluafunctions::registerAttachableObject();
    clientluafunctions::registerThing();
    clientluafunctions::registerItem();
    clientluafunctions::registerTile();
    auto owned = std::make_unique<World>();
    const World& world = *owned;
    g_lua.pushObject(world.tile);
    g_lua.setGlobal("tile");
    g_lua.pushObject(world.item);
    g_lua.setGlobal("thing");
    const int chunk = benchlua::compileWarm(fmt::format("local tile, thing = tile, thing local n = 0 "
                                                        "for i = 1, {} do if {} then n = n + 1 end end return n",
                                                        CallsPerIteration, call));

    Clock::duration bound{}, direct{};
    long allocations = 0;
    for (auto _ : state) {
        g_lua.getRef(chunk);
        const long before = allocationCount();
        const auto start = Clock::now();
        g_lua.safeCall(0, 1);
        const auto middle = Clock::now();
        allocations += allocationCount() - before;
        benchmark::DoNotOptimize(g_lua.popInteger());
        for (int i = 0; i < CallsPerIteration; ++i) benchmark::DoNotOptimize(native(world));
        bound += middle - start;
        direct += Clock::now() - middle;
    }
    const auto calls = static_cast<double>(state.iterations()) * CallsPerIteration;
    state.SetItemsProcessed(static_cast<int64_t>(calls));
    state.counters["bound ns/call"] = std::chrono::duration<double, std::nano>(bound).count() / calls;
    state.counters["native ns/call"] = std::chrono::duration<double, std::nano>(direct).count() / calls;
    state.counters["ratio"] = direct.count() > 0 ? static_cast<double>(bound.count()) / direct.count() : 0.0;
    state.counters["allocations/call"] = static_cast<double>(allocations) / calls;
    g_lua.unref(chunk);
    // Lua's references go last, as a script's would.
    owned.reset();
    g_lua.terminate();
}

void BM_TileGetTopThing(benchmark::State& state)
{
    compare(state, "tile:getTopThing()", [](const World& world) { return world.tile->getTopThing(); });
}

void BM_ThingGetPosition(benchmark::State& state)
{
    // Virtual, as the binding calls it.
    compare(state, "thing:getPosition()", [](const World& world) {
        const Thing& thing = *world.item;
        return thing.getPosition();
    });
}

} // namespace

BENCHMARK(BM_TileGetTopThing);
BENCHMARK(BM_ThingGetPosition);
