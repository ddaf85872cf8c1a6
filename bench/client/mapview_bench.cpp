// The map view's visible-tile collection against a plain loop calling getTile
// over the same cells of the same floors: a 15 x 11 view on the logic thread
// and a 201 x 201 view on the worker pool, over four floors of several things each.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "client/appearance/thingtype.h"
#include "client/map/map.h"
#include "client/map/mapview.h"
#include "client/map/tile.h"
#include "client/world/item.h"
#include "framework/core/logger.h"

namespace {

const Position Camera(1000, 1000, 7);
constexpr int Half = 110;

class BenchType : public ThingType
{
public:
    explicit BenchType(ThingFlagAttr flag)
    {
        m_null = false;
        m_size = Size(1, 1);
        m_flags = uint64_t(1) << flag;
    }
};

class BenchItem : public Item
{
public:
    BenchItem(uint16_t id, ThingType* type) : m_type(type) { m_id = id; }
    ThingType* getThingType() const override { return m_type; }

private:
    ThingType* m_type;
};

// Floors 4 to 7 around the camera, each cell a ground and two items.
void buildWorld()
{
    static bool built = false;
    if (built) return;
    built = true;
    g_logger.setLevel(Fw::LogError);
    g_map.init();
    static BenchType ground(ThingFlagAttrGround);
    static BenchType item(ThingFlagAttrStackable);
    for (int z = 4; z <= 7; ++z) {
        for (int x = Camera.x - Half; x <= Camera.x + Half; ++x) {
            for (int y = Camera.y - Half; y <= Camera.y + Half; ++y) {
                const Position position(x, y, z);
                g_map.addThing(std::make_shared<BenchItem>(1, &ground), position, -1);
                g_map.addThing(std::make_shared<BenchItem>(2, &item), position, -1);
                g_map.addThing(std::make_shared<BenchItem>(3, &item), position, -1);
            }
        }
    }
}

std::shared_ptr<MapView> makeView(const Size& visible)
{
    buildWorld();
    auto view = std::make_shared<MapView>();
    view->setLimitVisibleDimension(false);
    view->setVisibleDimension(visible);
    view->setCameraPosition(Camera);
    view->updateRect(Rect(0, 0, 480, 352));
    view->updateVisibleTiles();
    return view;
}

void collect(benchmark::State& state, const Size& visible)
{
    const auto view = makeView(visible);
    for (auto _ : state) {
        view->requestVisibleTilesRefresh();
        view->updateVisibleTiles();
        benchmark::DoNotOptimize(view->getFloorCache(7).tiles.data());
    }
}

// The same cells of the same floors (those the view shows), by diagonal per floor, each non-empty tile appended to a
// list.
void plainLoop(benchmark::State& state, const Size& visible)
{
    const auto view = makeView(visible);
    const Size draw = view->getDrawDimension();
    const Point center = view->getVirtualCenterOffset();
    std::vector<std::vector<TilePtr>> floors(8);
    for (auto _ : state) {
        for (int z = view->getLastVisibleFloor(); z >= view->getFirstVisibleFloor(); --z) {
            auto& list = floors[z];
            list.clear();
            const int dz = Camera.z - z;
            for (int d = 0; d < draw.width() + draw.height() - 1; ++d) {
                for (int ix = d < draw.height() ? 0 : d - draw.height(), iy = d - ix; iy >= 0 && ix < draw.width();
                     ++ix, --iy) {
                    const Position position(Camera.x + ix - center.x + dz, Camera.y + iy - center.y + dz, z);
                    if (const TilePtr& tile = g_map.getTile(position); tile && !tile->isEmpty()) list.push_back(tile);
                }
            }
        }
        benchmark::DoNotOptimize(floors[7].data());
    }
}

void BM_MapViewCollectSmall(benchmark::State& state)
{
    collect(state, Size(15, 11));
}
void BM_PlainLoopSmall(benchmark::State& state)
{
    plainLoop(state, Size(15, 11));
}
void BM_MapViewCollectLargeThreaded(benchmark::State& state)
{
    collect(state, Size(201, 201));
}
void BM_PlainLoopLarge(benchmark::State& state)
{
    plainLoop(state, Size(201, 201));
}

BENCHMARK(BM_MapViewCollectSmall);
BENCHMARK(BM_PlainLoopSmall);
BENCHMARK(BM_MapViewCollectLargeThreaded)->UseRealTime();
BENCHMARK(BM_PlainLoopLarge)->UseRealTime();

} // namespace
