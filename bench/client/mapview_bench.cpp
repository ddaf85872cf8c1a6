// The map view's visible-tile collection at several view sizes, each against two floors in the
// same run: the same view collecting on the calling thread alone (the single-thread loop: same
// cells, same tests, same lists), which the worker pool must beat wherever the view uses it, and
// a plain loop calling getTile over the same cells of the same floors and keeping the non-empty
// tiles, the least any collection does. Four floors of a ground and two items per cell, items of
// types loaded from a written .dat as the client holds them. A collection must grow with its
// tiles as the plain loop does: BM_MapViewCollectOneThread runs both in turns, each iteration one
// of each, and reports its ratio to the plain loop at every size.
// Real time: the threaded pass runs on the worker pool while this thread waits.
// BM_MapViewCollectAgainstOneThread takes the threaded and single-thread passes in turns and
// reports the threaded pass's time and its ratio to the single-thread pass: a change of the
// machine's load between two benchmarks run one after the other falls on both.
// BM_MapViewStepAgainstOneThread does the same with the camera stepping a cell east and back
// before every pass, so that every list changes.
// Every benchmark fails when its lists differ from the plain loop's.

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

#include "client/appearance/thingtypemanager.h"
#include "client/game/game.h"
#include "client/game/gameconfig.h"
#include "client/map/map.h"
#include "client/map/mapview.h"
#include "client/map/tile.h"
#include "client/world/item.h"
#include "framework/core/logger.h"
#include "framework/luaengine/luainterface.h"

#include "../../tests/support/thingassets.h"
#include "../benchfiles.h"

namespace {

// Apart from the other map benchmarks' areas: the map is one for the whole program.
const Position Camera(3000, 3000, 7);
constexpr int Half = 110;
// Item 100 a ground of speed 100, 101 a stackable item; one sprite each, one cell.
constexpr uint16_t GroundId = 100;
constexpr uint16_t ItemId = 101;

// Loaded again for every benchmark: another one may have loaded its own types since.
void loadTypes()
{
    static const std::filesystem::path dir = [] {
        const auto made = makeBenchDirectory("lumora-mapview-bench");
        const auto thing = [](assets::Bytes attributes) {
            assets::DatThing t;
            t.attributes = std::move(attributes);
            t.groups.front().sprites = {1};
            return t;
        };
        std::array<std::vector<assets::DatThing>, 4> things;
        // Attribute 0 is a ground with its speed, 5 stackable.
        things[ThingCategoryItem] = {thing(assets::attrU16(0, 100)), thing(assets::attr(5))};
        writeBenchFile(made / "mapviewbench.dat", assets::datFile(1, things, assets::DatLayout{}));
        return made;
    }();
    mountBenchDirectory(dir);
    // The version change is told to scripts.
    static const bool scriptsReady = [] {
        g_lua.init();
        return true;
    }();
    (void)scriptsReady;
    g_gameConfig.setLastSupportedVersion(assets::DatLayout{}.clientVersion);
    g_game.setClientVersion(assets::DatLayout{}.clientVersion);
    g_things.init();
    if (!g_things.loadDat("/mapviewbench")) std::abort();
}

// Floors 4 to 7 around the camera, each cell a ground and two items.
void buildWorld()
{
    loadTypes();
    // Built again when a benchmark run in between has cleaned the map (a disconnect does).
    if (g_map.getTile(Camera)) return;
    g_map.init();
    for (int z = 4; z <= 7; ++z) {
        for (int x = Camera.x - Half; x <= Camera.x + Half; ++x) {
            for (int y = Camera.y - Half; y <= Camera.y + Half; ++y) {
                const Position position(x, y, z);
                g_map.addThing(Item::create(GroundId), position, -1);
                g_map.addThing(Item::create(ItemId), position, -1);
                g_map.addThing(Item::create(ItemId), position, -1);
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

// The same cells of the same floors as the view's collection, by diagonal per floor, each
// non-empty tile appended to its floor's list.
class PlainLoop
{
public:
    explicit PlainLoop(const MapView& view) : m_view(view) {}

    void run()
    {
        const Size draw = m_view.getDrawDimension();
        const Point center = m_view.getVirtualCenterOffset();
        for (int z = m_view.getLastVisibleFloor(); z >= m_view.getFirstVisibleFloor(); --z) {
            auto& list = m_floors[z];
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
        benchmark::DoNotOptimize(m_floors[7].data());
    }

    // Whether the view drew the tiles this loop kept, floor by floor in the same order.
    bool sameAs(const MapView& view) const
    {
        for (int z = 0; z < static_cast<int>(m_floors.size()); ++z) {
            const bool shown = z >= m_view.getFirstVisibleFloor() && z <= m_view.getLastVisibleFloor();
            if (view.getFloorCache(static_cast<uint8_t>(z)).tiles != (shown ? m_floors[z] : std::vector<TilePtr>()))
                return false;
        }
        return true;
    }

private:
    const MapView& m_view;
    std::vector<std::vector<TilePtr>> m_floors = std::vector<std::vector<TilePtr>>(8);
};

double seconds(const std::chrono::steady_clock::time_point& start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double collectOnce(BenchView& view)
{
    const auto start = std::chrono::steady_clock::now();
    view.requestVisibleTilesRefresh();
    view.updateVisibleTiles();
    benchmark::DoNotOptimize(view.getFloorCache(7).tiles.data());
    return seconds(start);
}

double plainOnce(PlainLoop& plain)
{
    const auto start = std::chrono::steady_clock::now();
    plain.run();
    return seconds(start);
}

// The view as it decides by its size (the worker pool from 151 x 151 on).
void BM_MapViewCollect(benchmark::State& state)
{
    const auto view = makeView(viewSize(state));
    PlainLoop plain(*view);
    plain.run();
    for (auto _ : state) state.SetIterationTime(collectOnce(*view));
    if (!plain.sameAs(*view)) state.SkipWithError("not the plain loop's tiles");
    state.counters["tiles"] = static_cast<double>(view->getFloorCache(7).tiles.size());
}

// The collection on this thread and the plain loop in turns: "ratio" is the collection's time
// over the loop's.
void BM_MapViewCollectOneThread(benchmark::State& state)
{
    const auto view = makeView(viewSize(state));
    view->collectOnOneThread();
    PlainLoop plain(*view);
    double ours = 0, loop = 0;
    for (auto _ : state) {
        const double time = collectOnce(*view);
        state.SetIterationTime(time);
        ours += time;
        loop += plainOnce(plain);
    }
    if (!plain.sameAs(*view)) state.SkipWithError("not the plain loop's tiles");
    state.counters["tiles"] = static_cast<double>(view->getFloorCache(7).tiles.size());
    state.counters["plain_us"] = loop * 1e6 / static_cast<double>(state.iterations());
    state.counters["ratio"] = ours / loop;
}

void BM_PlainLoop(benchmark::State& state)
{
    const auto view = makeView(viewSize(state));
    PlainLoop plain(*view);
    for (auto _ : state) state.SetIterationTime(plainOnce(plain));
}

void BM_MapViewCollectAgainstOneThread(benchmark::State& state)
{
    const auto threaded = makeView(viewSize(state));
    const auto single = makeView(viewSize(state));
    single->collectOnOneThread();
    double threadedTime = 0, singleTime = 0;
    for (auto _ : state) {
        const double time = collectOnce(*threaded);
        state.SetIterationTime(time);
        threadedTime += time;
        singleTime += collectOnce(*single);
    }
    PlainLoop plain(*threaded);
    plain.run();
    if (!plain.sameAs(*threaded) || !plain.sameAs(*single)) state.SkipWithError("not the plain loop's tiles");
    state.counters["one_thread_us"] = singleTime * 1e6 / static_cast<double>(state.iterations());
    state.counters["ratio"] = threadedTime / singleTime;
}

// A pass after every camera step, one cell east and back: every range's lists change, as when the
// player walks, where a refresh with the camera still keeps most of them.
double stepOnce(BenchView& view, const Position& camera)
{
    const auto start = std::chrono::steady_clock::now();
    view.setCameraPosition(camera);
    view.updateRect(Rect(0, 0, 480, 352));
    view.updateVisibleTiles();
    benchmark::DoNotOptimize(view.getFloorCache(7).tiles.data());
    return seconds(start);
}

void BM_MapViewStepAgainstOneThread(benchmark::State& state)
{
    const auto threaded = makeView(viewSize(state));
    const auto single = makeView(viewSize(state));
    single->collectOnOneThread();
    double threadedTime = 0, singleTime = 0;
    bool east = false;
    for (auto _ : state) {
        east = !east;
        const Position camera = east ? Position(Camera.x + 1, Camera.y, Camera.z) : Camera;
        const double time = stepOnce(*threaded, camera);
        state.SetIterationTime(time);
        threadedTime += time;
        singleTime += stepOnce(*single, camera);
    }
    stepOnce(*threaded, Camera);
    stepOnce(*single, Camera);
    PlainLoop plain(*threaded);
    plain.run();
    if (!plain.sameAs(*threaded) || !plain.sameAs(*single)) state.SkipWithError("not the plain loop's tiles");
    state.counters["one_thread_us"] = singleTime * 1e6 / static_cast<double>(state.iterations());
    state.counters["ratio"] = threadedTime / singleTime;
}

void sizes(benchmark::internal::Benchmark* bench)
{
    for (const int side : {15, 41, 71, 101, 117, 151, 201}) bench->Arg(side);
    bench->UseManualTime()->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_MapViewCollect)->Apply(sizes);
BENCHMARK(BM_MapViewCollectOneThread)->Apply(sizes);
BENCHMARK(BM_PlainLoop)->Apply(sizes);
BENCHMARK(BM_MapViewCollectAgainstOneThread)->Arg(151)->Arg(201)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MapViewStepAgainstOneThread)->Arg(151)->Arg(201)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
