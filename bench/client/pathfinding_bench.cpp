// The three path searches on a remembered 256 x 256 floor with 30 % obstacles, against a plain
// A* over a flat array of the same records with the costs and neighbour order of the
// synchronous search.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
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

constexpr int Side = 256;
// Far from the central position, so every search reads the minimap's records.
constexpr int OriginX = 1024;
constexpr int OriginY = 1024;
constexpr uint8_t Floor = 7;

struct Grid
{
    std::vector<uint8_t> walkable = std::vector<uint8_t>(Side * Side);
    // What the minimap holds for each cell, row-major.
    std::vector<assets::MinimapRecord> records = std::vector<assets::MinimapRecord>(Side * Side);
    Position start{OriginX + 2, OriginY + 2, Floor};
    Position goal{OriginX + Side - 3, OriginY + Side - 3, Floor};
};

// Obstacles from a fixed seed, loaded into the minimap as a KLMM file.
const Grid& grid()
{
    static const Grid made = [] {
        Grid g;
        std::mt19937 random(20261215);
        std::uniform_int_distribution<int> percent(0, 99);
        for (auto& cell : g.walkable) cell = percent(random) >= 30;
        for (const Position& p : {g.start, g.goal}) g.walkable[(p.y - OriginY) * Side + (p.x - OriginX)] = 1;
        for (int i = 0; i < Side * Side; ++i)
            g.records[i] = g.walkable[i] ? assets::MinimapRecord{1, 30, 10} : assets::MinimapRecord{5, 86, 10};

        std::string pattern = (std::filesystem::temp_directory_path() / "lumora-path-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        g_logger.setLevel(Fw::LogError);
        if (!PHYSFS_isInit()) g_resources.init("lumora_bench");
        g_resources.addSearchPath(pattern, true);
        g_minimap.init();
        if (g_dispatcher.threadTaskCount() == 0) g_dispatcher.init();

        assets::Bytes file = assets::klmmHeader();
        for (int by = 0; by < Side; by += 64) {
            for (int bx = 0; bx < Side; bx += 64) {
                assets::MinimapRecords records;
                for (int y = 0; y < 64; ++y)
                    for (int x = 0; x < 64; ++x)
                        records.push_back(g.records[(by + y) * Side + bx + x]);
                const auto block = assets::klmmBlock(uint16_t(OriginX + bx), uint16_t(OriginY + by), Floor, records);
                file.insert(file.end(), block.begin(), block.end());
            }
        }
        const auto end = assets::klmmEnd();
        file.insert(file.end(), end.begin(), end.end());
        std::ofstream(std::filesystem::path(pattern) / "grid.klmm", std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        if (!g_minimap.loadKlmm("/grid.klmm")) std::abort();
        return g;
    }();
    return made;
}

// A* on the flat array: the synchronous search's record tests, step costs, estimate, neighbour
// order and stopping rule, with no node table, no tiles and no minimap. A stale heap entry is
// not expanded again, as a plain A* does; the search's own re-expansion of one changes nothing.
// Answers the nodes expanded.
int plainAStar(const Grid& g, std::vector<int>& path)
{
    struct Node
    {
        float cost = std::numeric_limits<float>::max();
        float total = 0;
        int prev = -1;
    };
    std::vector<Node> nodes(Side * Side);
    std::vector<std::pair<float, int>> open;
    const auto greater = [](const auto& a, const auto& b) { return a.first > b.first; };
    const int start = (g.start.y - OriginY) * Side + (g.start.x - OriginX);
    const int goal = (g.goal.y - OriginY) * Side + (g.goal.x - OriginX);
    const float gx = float(goal % Side), gy = float(goal / Side);
    nodes[start].cost = 0;
    int current = start;
    float key = 0;
    int found = -1;
    int expanded = 0;
    while (current >= 0) {
        if (current == goal && (found < 0 || nodes[found].cost > nodes[current].cost)) found = current;
        if (found >= 0 && nodes[found].cost <= nodes[current].total) break;
        if (key <= nodes[current].total) {
            ++expanded;
            const int cx = current % Side, cy = current / Side;
            for (int dx = -1; dx <= 1; ++dx) {
                for (int dy = -1; dy <= 1; ++dy) {
                    if (dx == 0 && dy == 0) continue;
                    const int nx = cx + dx, ny = cy + dy;
                    if (nx < 0 || ny < 0 || nx >= Side || ny >= Side) continue;
                    const int n = ny * Side + nx;
                    const auto [flags, color, speed] = g.records[n];
                    if (!(flags & MinimapTileWasSeen) || (flags & (MinimapTileNotPathable | MinimapTileNotWalkable)))
                        continue;
                    const float cost =
                        nodes[current].cost + float(speed) * 10.0f * (dx != 0 && dy != 0 ? 0.03f : 0.01f);
                    if (nodes[n].cost <= cost) continue;
                    nodes[n].cost = cost;
                    nodes[n].prev = current;
                    nodes[n].total = cost + std::sqrt(float((nx - gx) * (nx - gx) + (ny - gy) * (ny - gy)));
                    open.emplace_back(nodes[n].total, n);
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

struct Baseline
{
    int expanded = 0;
    // The cells of the path from the goal back to the start's neighbour.
    std::vector<int> path;
};

const Baseline& baseline()
{
    static const Baseline made = [] {
        Baseline b;
        b.expanded = plainAStar(grid(), b.path);
        return b;
    }();
    return made;
}

// The cells the directions lead through, in the baseline's order.
std::vector<int> cellsOf(Position at, const std::vector<Qel::Direction>& path)
{
    std::vector<int> cells;
    for (const auto dir : path) {
        at = at.translatedToDirection(dir);
        cells.push_back((at.y - OriginY) * Side + (at.x - OriginX));
    }
    std::reverse(cells.begin(), cells.end());
    return cells;
}

void BM_PlainAStar(benchmark::State& state)
{
    const Grid& g = grid();
    std::vector<int> path;
    int expanded = 0;
    for (auto _ : state) {
        expanded = plainAStar(g, path);
        benchmark::DoNotOptimize(path.data());
    }
    state.counters["nodes"] = benchmark::Counter(expanded, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["steps"] = double(path.size());
}
BENCHMARK(BM_PlainAStar)->Unit(benchmark::kMillisecond);

// The calling thread's processor time: the machine may be shared, and both searches run here.
double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Expands the same nodes as the baseline and must find its path: the rate counts the baseline's
// expansions. Each iteration also runs the baseline, outside the timing, for "ratio": the
// search's time over the baseline's.
void BM_FindPath(benchmark::State& state)
{
    const Grid& g = grid();
    if (cellsOf(g.start, g_map.findPath(g.start, g.goal, 1 << 30, 0).first) != baseline().path)
        state.SkipWithError("not the baseline's path");
    std::size_t steps = 0;
    std::vector<int> plainPath;
    double ours = 0, plain = 0;
    for (auto _ : state) {
        const double start = threadSeconds();
        auto [path, status] = g_map.findPath(g.start, g.goal, 1 << 30, 0);
        ours += threadSeconds() - start;
        if (status != Qel::PathFindResultOk) state.SkipWithError("no path");
        steps = path.size();
        benchmark::DoNotOptimize(path.data());

        state.PauseTiming();
        const double plainStart = threadSeconds();
        plainAStar(g, plainPath);
        plain += threadSeconds() - plainStart;
        benchmark::DoNotOptimize(plainPath.data());
        state.ResumeTiming();
    }
    state.counters["nodes"] = benchmark::Counter(baseline().expanded, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["steps"] = double(steps);
    state.counters["ratio"] = plain > 0 ? ours / plain : 0;
}
BENCHMARK(BM_FindPath)->Unit(benchmark::kMillisecond);

// Through the worker pool and back through a dispatcher poll, as the player's walk uses it. Its
// estimate weighs every step, so the search spreads wide: the goal lies Arg tiles down and right.
void BM_FindPathAsync(benchmark::State& state)
{
    const Grid& g = grid();
    Position goal(g.start.x + int(state.range(0)), g.start.y + int(state.range(0)), Floor);
    while (!g.walkable[(goal.y - OriginY) * Side + (goal.x - OriginX)]) ++goal.x;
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
    const Grid& g = grid();
    const Position center(OriginX + Side / 2, OriginY + Side / 2, Floor);
    std::size_t reached = 0;
    for (auto _ : state) {
        const auto flood = g_map.findEveryPath(center, 40, {});
        reached = flood.size();
        benchmark::DoNotOptimize(reached);
    }
    (void)g;
    state.counters["nodes"] = benchmark::Counter(double(reached), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FindEveryPath)->Unit(benchmark::kMillisecond);

} // namespace
