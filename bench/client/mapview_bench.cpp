// The map view's visible-tile collection at several view sizes, each against two floors in the
// same run: the same view collecting on the calling thread alone (the single-thread loop: same
// cells, same tests, same lists), which the worker pool must beat wherever the view uses it, and
// a plain loop calling getTile over the same cells of the same floors and keeping the non-empty
// tiles, the least any collection does. Four floors of a ground and two items per cell.
// Real time: the threaded pass runs on the worker pool while this thread waits.
// BM_MapViewCollectAgainstOneThread takes both passes in turns, each iteration one of each, and
// reports the threaded pass's time and its ratio to the single-thread pass: a change of the
// machine's load between two benchmarks run one after the other falls on both.

#include <benchmark/benchmark.h>

#include <chrono>

#include <memory>
#include <vector>

#include "client/appearance/thingtype.h"
#include "client/map/map.h"
#include "client/map/mapview.h"
#include "client/map/tile.h"
#include "client/world/item.h"
#include "framework/core/logger.h"

namespace {

// Apart from the other map benchmarks' areas: the map is one for the whole program.
const Position Camera(3000, 3000, 7);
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
    // Built again when a benchmark run in between has cleaned the map (a disconnect does).
    if (g_map.getTile(Camera)) return;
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

// Lets a view of any size collect on the calling thread alone.
class BenchView : public MapView
{
public:
    void collectOnOneThread() { m_multithreaded = false; }
};

std::shared_ptr<BenchView> makeView(const Size& visible)
{
    buildWorld();
    auto view = std::make_shared<BenchView>();
    view->setLimitVisibleDimension(false);
    view->setVisibleDimension(visible);
    view->setCameraPosition(Camera);
    view->updateRect(Rect(0, 0, 480, 352));
    view->updateVisibleTiles();
    return view;
}

Size viewSize(const benchmark::State& state)
{
    // The 15 x 11 game view, or a square of the given side.
    const int side = static_cast<int>(state.range(0));
    return side == 15 ? Size(15, 11) : Size(side, side);
}

void collect(benchmark::State& state, bool oneThread)
{
    const auto view = makeView(viewSize(state));
    if (oneThread) view->collectOnOneThread();
    for (auto _ : state) {
        view->requestVisibleTilesRefresh();
        view->updateVisibleTiles();
        benchmark::DoNotOptimize(view->getFloorCache(7).tiles.data());
    }
    state.counters["tiles"] = static_cast<double>(view->getFloorCache(7).tiles.size());
}

// The same cells of the same floors (those the view shows), by diagonal per floor, each non-empty tile appended to a
// list.
void BM_PlainLoop(benchmark::State& state)
{
    const auto view = makeView(viewSize(state));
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

void BM_MapViewCollect(benchmark::State& state)
{
    collect(state, false);
}
void BM_MapViewCollectOneThread(benchmark::State& state)
{
    collect(state, true);
}

void BM_MapViewCollectAgainstOneThread(benchmark::State& state)
{
    const auto threaded = makeView(viewSize(state));
    const auto single = makeView(viewSize(state));
    single->collectOnOneThread();
    const auto pass = [](BenchView& view) {
        const auto start = std::chrono::steady_clock::now();
        view.requestVisibleTilesRefresh();
        view.updateVisibleTiles();
        benchmark::DoNotOptimize(view.getFloorCache(7).tiles.data());
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    double threadedTime = 0, singleTime = 0;
    for (auto _ : state) {
        const double time = pass(*threaded);
        state.SetIterationTime(time);
        threadedTime += time;
        singleTime += pass(*single);
    }
    state.counters["one_thread_us"] = singleTime * 1e6 / static_cast<double>(state.iterations());
    state.counters["ratio"] = threadedTime / singleTime;
}

void sizes(benchmark::internal::Benchmark* bench)
{
    for (const int side : {15, 41, 71, 101, 117, 151, 201}) bench->Arg(side);
    bench->UseRealTime()->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_MapViewCollect)->Apply(sizes);
BENCHMARK(BM_MapViewCollectOneThread)->Apply(sizes);
BENCHMARK(BM_PlainLoop)->Apply(sizes);
BENCHMARK(BM_MapViewCollectAgainstOneThread)
    ->Arg(151)
    ->Arg(201)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace
