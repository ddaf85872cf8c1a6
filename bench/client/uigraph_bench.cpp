#include <benchmark/benchmark.h>

// Before the context header: X11 defines None, a display type name.
#include "client/ui/uigraph.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <vector>

#include "../benchpools.h"

namespace {

constexpr int PointCount = 1000;
const Rect Area(0, 0, 250, 120);

class BenchGraph : public UIGraph
{
public:
    BenchGraph()
    {
        m_rect = Area;
        setShowLabels(false);
        setShowInfo(false);
        createGraph();
        setCapacity(PointCount);
        for (int i = 0; i < PointCount; ++i) addValue(1, i * 37 % 500);
    }
};

// One frame: a new value arrives and the graph is drawn into the UI pool.
void BM_GraphDraw(benchmark::State& state)
{
    if (!benchPoolsReady()) {
        state.SkipWithError("no display");
        return;
    }
    auto graph = std::make_shared<BenchGraph>();
    int next = 0;
    for (auto _ : state) {
        graph->addValue(1, ++next % 500);
        g_drawPool.preDraw(DrawPoolType::ForegroundUI, [&] { graph->drawSelf(DrawPoolType::ForegroundUI); });
    }
    state.SetItemsProcessed(state.iterations() * PointCount);
}
BENCHMARK(BM_GraphDraw)->Unit(benchmark::kMicrosecond);

// Baseline: the same series kept in a queue and its line-strip vertices filled by a plain loop.
void BM_GraphPlainVertices(benchmark::State& state)
{
    std::deque<int> values;
    for (int i = 0; i < PointCount; ++i) values.push_back(i * 37 % 500);
    std::vector<float> vertices(PointCount * 2);
    int next = 0;
    for (auto _ : state) {
        values.push_back(++next % 500);
        values.pop_front();
        const auto [low, high] = std::minmax_element(values.begin(), values.end());
        const float step = Area.width() / static_cast<float>(PointCount - 1);
        const float scale = 1.0f / (*high - *low);
        for (int i = 0; i < PointCount; ++i) {
            vertices[2 * i] = static_cast<float>(static_cast<int>(i * step));
            vertices[2 * i + 1] =
                static_cast<float>(static_cast<int>(Area.height() - (values[i] - *low) * scale * Area.height()));
        }
        benchmark::DoNotOptimize(vertices.data());
    }
    state.SetItemsProcessed(state.iterations() * PointCount);
}
BENCHMARK(BM_GraphPlainVertices)->Unit(benchmark::kMicrosecond);

} // namespace
