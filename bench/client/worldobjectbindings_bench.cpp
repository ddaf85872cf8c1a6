// Two world-object names scripts call per frame, tile:getTopThing() and thing:getPosition(),
// through their bindings against the native members, timed in the same run; "ratio" is the
// binding's time per call over the native one's. The native heap allocations of the bound
// calls are counted too (the program's counting operator new).
#include <benchmark/benchmark.h>

#include <memory>

#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"
#include "client/map/tile.h"
#include "client/world/item.h"

#include "../benchlua.h"

namespace {

constexpr int CallsPerIteration = 1000;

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

    benchlua::runAgainstNative(state, chunk, CallsPerIteration, [&] {
        for (int i = 0; i < CallsPerIteration; ++i) benchmark::DoNotOptimize(native(world));
    });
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
