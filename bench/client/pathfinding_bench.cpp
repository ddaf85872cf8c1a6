// The three path searches on remembered square floors with 30 % obstacles, against a plain A*
// over the same records with the costs and neighbour order of the synchronous search. The
// synchronous search crosses floors of 64, 256 and 1024 tiles a side (117, 502 and 2,040 steps):
// its node store must grow as well at 2,040 steps as at 117; and it takes a single step, which
// must not pay for the room of a long search. The plain A* keeps its nodes in pages of 32 x 32
// cells made as the search reaches them, as the search keeps its own: a table of the whole
// floor, filled at every call, would cost the baseline more the larger the floor.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <physfs.h>

#include "client/map/map.h"
#include "client/map/minimap.h"
#include "framework/core/eventdispatcher.h"
#include "framework/core/logger.h"
#include "framework/core/resources/resourcemanager.h"

#include "../../tests/support/minimapassets.h"

namespace {

// Far from the central position, so every search reads the minimap's records.
constexpr int OriginY = 1024;
constexpr uint8_t Floor = 7;

// A side that is a power of two, so that cells split into x and y without a division.
struct Grid
{
    explicit Grid(int side, int originX) : side(side), shift(std::countr_zero(unsigned(side))), originX(originX) {}

    int cell(const Position& p) const { return ((p.y - OriginY) << shift) | (p.x - originX); }

    int side;
    int shift;
    int originX;
    std::vector<uint8_t> walkable = std::vector<uint8_t>(std::size_t(side) * side);
    // What the minimap holds for each cell, row-major.
    std::vector<assets::MinimapRecord> records = std::vector<assets::MinimapRecord>(std::size_t(side) * side);
    Position start{originX + 2, OriginY + 2, Floor};
    Position goal{originX + side - 3, OriginY + side - 3, Floor};
};

// Obstacles from a fixed seed, written as a KLMM file and loaded into the minimap.
Grid makeGrid(int side, int originX, const std::filesystem::path& dir)
{
    Grid g(side, originX);
    std::mt19937 random(20261215);
    std::uniform_int_distribution<int> percent(0, 99);
    for (auto& cell : g.walkable) cell = percent(random) >= 30;
    for (const Position& p : {g.start, g.goal}) g.walkable[g.cell(p)] = 1;
    for (std::size_t i = 0; i < g.records.size(); ++i)
        g.records[i] = g.walkable[i] ? assets::MinimapRecord{1, 30, 10} : assets::MinimapRecord{5, 86, 10};

    assets::Bytes file = assets::klmmHeader();
    for (int by = 0; by < side; by += 64) {
        for (int bx = 0; bx < side; bx += 64) {
            assets::MinimapRecords records = assets::defaultMinimapRecords();
            for (int y = 0; y < std::min(64, side - by); ++y)
                for (int x = 0; x < std::min(64, side - bx); ++x)
                    records[y * 64 + x] = g.records[(by + y) * side + bx + x];
            const auto block = assets::klmmBlock(uint16_t(originX + bx), uint16_t(OriginY + by), Floor, records);
            file.insert(file.end(), block.begin(), block.end());
        }
    }
    const auto end = assets::klmmEnd();
    file.insert(file.end(), end.begin(), end.end());
    std::ofstream(dir / ("grid" + std::to_string(side) + ".klmm"), std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    return g;
}

// The floor of the given side, its records in the minimap (loaded again when a benchmark run in
// between cleaned it).
const Grid& grid(int side)
{
    static const std::filesystem::path dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "lumora-path-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        return std::filesystem::path(pattern);
    }();
    static std::map<int, Grid> grids;
    g_logger.setLevel(Fw::LogError);
    if (!PHYSFS_isInit()) g_resources.init("lumora_bench");
    g_resources.addSearchPath(dir.string(), true);
    if (g_dispatcher.threadTaskCount() == 0) g_dispatcher.init();
    auto it = grids.find(side);
    if (it == grids.end()) {
        // Side by side, a gap between them.
        const int originX = 1024 + 2048 * static_cast<int>(grids.size());
        it = grids.emplace(side, makeGrid(side, originX, dir)).first;
    }
    const Grid& g = it->second;
    if (!g_minimap.getTile(g.start).hasFlag(MinimapTileWasSeen)) {
        g_minimap.init();
        if (!g_minimap.loadKlmm("/grid" + std::to_string(side) + ".klmm")) std::abort();
    }
    return g;
}

// The nodes of the plain A* in pages of 32 x 32 cells, found through a directory of the floor's
// pages and made when the search first reaches one of their cells.
class PlainNodes
{
public:
    struct Node
    {
        float cost = std::numeric_limits<float>::max();
        float total = 0;
        int prev = -1;
    };

    explicit PlainNodes(const Grid& g) : m_shift(g.shift), m_pages(std::size_t(g.side / 32) * (g.side / 32)) {}
    Node& operator[](int cell)
    {
        const int x = cell & ((1 << m_shift) - 1), y = cell >> m_shift;
        auto& page = m_pages[((y >> 5) << (m_shift - 5)) | (x >> 5)];
        if (!page) page = std::make_unique<std::array<Node, 32 * 32>>();
        return (*page)[((y & 31) << 5) | (x & 31)];
    }

private:
    int m_shift;
    std::vector<std::unique_ptr<std::array<Node, 32 * 32>>> m_pages;
};

// Where a search goes on a floor.
struct Route
{
    Position start;
    Position goal;
};

Route farCorner(const Grid& g)
{
    return {g.start, g.goal};
}

// One step from the start, to its first open straight neighbour.
Route oneStep(const Grid& g)
{
    for (const Position& next : {Position(g.start.x + 1, g.start.y, Floor), Position(g.start.x, g.start.y + 1, Floor)})
        if (g.walkable[g.cell(next)]) return {g.start, next};
    std::abort();
}

// A* over the records: the synchronous search's record tests, step costs, estimate, neighbour
// order and stopping rule, with no position table, no tiles and no minimap. A stale heap entry is
// not expanded again, as a plain A* does; the search's own re-expansion of one changes nothing.
// Answers the nodes expanded.
int plainAStar(const Grid& g, const Route& route, std::vector<int>& path)
{
    const int side = g.side;
    PlainNodes nodes(g);
    std::vector<std::pair<float, int>> open;
    const auto greater = [](const auto& a, const auto& b) { return a.first > b.first; };
    const int start = g.cell(route.start);
    const int goal = g.cell(route.goal);
    const float gx = float(goal & (side - 1)), gy = float(goal >> g.shift);
    nodes[start].cost = 0;
    int current = start;
    float key = 0;
    int found = -1;
    int expanded = 0;
    while (current >= 0) {
        const PlainNodes::Node& at = nodes[current];
        if (current == goal && (found < 0 || nodes[found].cost > at.cost)) found = current;
        if (found >= 0 && nodes[found].cost <= at.total) break;
        if (key <= at.total) {
            ++expanded;
            const float base = at.cost;
            const int cx = current & (side - 1), cy = current >> g.shift;
            for (int dx = -1; dx <= 1; ++dx) {
                for (int dy = -1; dy <= 1; ++dy) {
                    if (dx == 0 && dy == 0) continue;
                    const int nx = cx + dx, ny = cy + dy;
                    if (nx < 0 || ny < 0 || nx >= side || ny >= side) continue;
                    const int n = (ny << g.shift) | nx;
                    const auto [flags, color, speed] = g.records[n];
                    if (!(flags & MinimapTileWasSeen) || (flags & (MinimapTileNotPathable | MinimapTileNotWalkable)))
                        continue;
                    const float cost = base + float(speed) * 10.0f * (dx != 0 && dy != 0 ? 0.03f : 0.01f);
                    PlainNodes::Node& next = nodes[n];
                    if (next.cost <= cost) continue;
                    next.cost = cost;
                    next.prev = current;
                    next.total = cost + std::sqrt(float((nx - gx) * (nx - gx) + (ny - gy) * (ny - gy)));
                    open.emplace_back(next.total, n);
                    std::push_heap(open.begin(), open.end(), greater);
                }
            }
        }
        if (open.empty()) break;
        std::pop_heap(open.begin(), open.end(), greater);
        key = open.back().first;
        current = open.back().second;
        open.pop_back();
    }
    path.clear();
    for (int n = found; n >= 0 && n != start; n = nodes[n].prev) path.push_back(n);
    return expanded;
}

// The cells the directions lead through, in the baseline's order.
std::vector<int> cellsOf(const Grid& g, Position at, const std::vector<Qel::Direction>& path)
{
    std::vector<int> cells;
    for (const auto dir : path) {
        at = at.translatedToDirection(dir);
        cells.push_back(g.cell(at));
    }
    std::reverse(cells.begin(), cells.end());
    return cells;
}

void BM_PlainAStar(benchmark::State& state)
{
    const Grid& g = grid(static_cast<int>(state.range(0)));
    std::vector<int> path;
    int expanded = 0;
    for (auto _ : state) {
        expanded = plainAStar(g, farCorner(g), path);
        benchmark::DoNotOptimize(path.data());
    }
    state.counters["nodes"] = benchmark::Counter(expanded, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["steps"] = double(path.size());
}

// The calling thread's processor time: the machine may be shared, and both searches run here.
double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Must find the baseline's path; the rate counts the baseline's expansions. Each iteration also
// runs the baseline, outside the timing, for "ratio": the search's time over the baseline's. The
// second argument 1 takes the single step instead of crossing the floor, a thousand times between
// clock reads, as a read of the thread's clock takes longer than the step.
void BM_FindPath(benchmark::State& state)
{
    const Grid& g = grid(static_cast<int>(state.range(0)));
    const Route route = state.range(1) != 0 ? oneStep(g) : farCorner(g);
    std::vector<int> plainPath;
    const int expanded = plainAStar(g, route, plainPath);
    const int repeats = state.range(1) != 0 ? 1000 : 1;
    std::size_t steps = 0;
    double ours = 0, plain = 0;
    for (auto _ : state) {
        const double start = threadSeconds();
        auto [path, status] = g_map.findPath(route.start, route.goal, 1 << 30, 0);
        for (int i = 1; i < repeats; ++i) benchmark::DoNotOptimize(g_map.findPath(route.start, route.goal, 1 << 30, 0));
        ours += threadSeconds() - start;
        steps = path.size();
        benchmark::DoNotOptimize(path.data());

        state.PauseTiming();
        const double plainStart = threadSeconds();
        std::vector<int> again;
        for (int i = 0; i < repeats; ++i) plainAStar(g, route, again);
        plain += threadSeconds() - plainStart;
        if (status != Qel::PathFindResultOk || cellsOf(g, route.start, path) != again) {
            state.SkipWithError("not the baseline's path");
            break;
        }
        state.ResumeTiming();
    }
    state.counters["nodes"] = benchmark::Counter(expanded, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["steps"] = double(steps);
    state.counters["ratio"] = plain > 0 ? ours / plain : 0;
}

void sides(benchmark::internal::Benchmark* bench)
{
    bench->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_PlainAStar)->Apply(sides);
BENCHMARK(BM_FindPath)
    ->Args({64, 1})
    ->Args({64, 0})
    ->Args({256, 0})
    ->Args({1024, 0})
    ->ArgNames({"side", "oneStep"})
    ->Unit(benchmark::kMillisecond);

// Through the worker pool and back through a dispatcher poll, as the player's walk uses it. Its
// estimate weighs every step, so the search spreads wide: the goal lies Arg tiles down and right.
void BM_FindPathAsync(benchmark::State& state)
{
    const Grid& g = grid(256);
    Position goal(g.start.x + int(state.range(0)), g.start.y + int(state.range(0)), Floor);
    while (!g.walkable[g.cell(goal)]) ++goal.x;
    int64_t iterations = 0;
    std::size_t steps = 0;
    for (auto _ : state) {
        PathFindResultPtr result;
        g_map.findPathAsync(g.start, goal, [&](const PathFindResultPtr& r) { result = r; });
        while (!result) g_dispatcher.poll();
        if (result->status != Qel::PathFindResultOk) {
            state.SkipWithError(("no path, complexity " + std::to_string(result->complexity)).c_str());
            break;
        }
        iterations += result->complexity;
        steps = result->path.size();
    }
    state.counters["nodes"] = benchmark::Counter(double(iterations), benchmark::Counter::kIsRate);
    state.counters["steps"] = double(steps);
}
BENCHMARK(BM_FindPathAsync)->Arg(16)->Arg(32)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FindEveryPath(benchmark::State& state)
{
    const Grid& g = grid(256);
    const Position center(g.originX + g.side / 2, OriginY + g.side / 2, Floor);
    std::size_t reached = 0;
    for (auto _ : state) {
        const auto flood = g_map.findEveryPath(center, 40, {});
        reached = flood.size();
        benchmark::DoNotOptimize(reached);
    }
    state.counters["nodes"] = benchmark::Counter(double(reached), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FindEveryPath)->Unit(benchmark::kMillisecond);

} // namespace
