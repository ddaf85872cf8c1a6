#include <benchmark/benchmark.h>

#include <GLES2/gl2.h>

#include <memory>

#include "framework/graphics/drawpool.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/painter.h"

#include "../../tests/support/eglcontext.h"

namespace {

constexpr int Surface = 256;

void addRect(DrawPool& pool, int i, const Color& color)
{
    DrawMethod method;
    method.dest = Rect((i * 7) % Surface, (i * 13) % Surface, 8, 8);
    pool.add(color, nullptr, method);
}

// Commands of one state: after the first, each is appended to the same vertex buffer.
void BM_DrawPoolRecordMerged(benchmark::State& state)
{
    DrawPool pool(DrawPoolType::Light);
    const auto commands = static_cast<int>(state.range(0));
    for (auto _ : state) {
        pool.resetState();
        for (int i = 0; i < commands; ++i) addRect(pool, i, Color::red);
        pool.release();
    }
    state.SetItemsProcessed(state.iterations() * commands);
}
BENCHMARK(BM_DrawPoolRecordMerged)->Arg(1000)->Arg(10000);

// Alternating colours: every command starts an object with a buffer of its own.
void BM_DrawPoolRecordNewObjects(benchmark::State& state)
{
    DrawPool pool(DrawPoolType::Light);
    const auto commands = static_cast<int>(state.range(0));
    for (auto _ : state) {
        pool.resetState();
        for (int i = 0; i < commands; ++i) addRect(pool, i, (i & 1) ? Color::red : Color::blue);
        pool.release();
    }
    state.SetItemsProcessed(state.iterations() * commands);
}
BENCHMARK(BM_DrawPoolRecordNewObjects)->Arg(1000)->Arg(10000);

// The same, batched across the fill as the creature-information and foreground-map pools do.
void BM_DrawPoolRecordBatched(benchmark::State& state)
{
    auto pool = DrawPool::create(DrawPoolType::ForegroundMap);
    const auto commands = static_cast<int>(state.range(0));
    for (auto _ : state) {
        pool->resetState();
        for (int i = 0; i < commands; ++i) addRect(*pool, i, (i & 1) ? Color::red : Color::blue);
        pool->release();
    }
    state.SetItemsProcessed(state.iterations() * commands);
}
BENCHMARK(BM_DrawPoolRecordBatched)->Arg(1000)->Arg(10000);

EglContext* replayContext()
{
    static std::unique_ptr<EglContext> context = [] {
        auto opened = std::make_unique<EglContext>(Surface, Surface);
        if (!opened->isValid()) return opened;
        g_graphics.setViewportSize(Size(Surface, Surface));
        g_graphics.init();
        g_painter->setResolution(Size(Surface, Surface));
        return opened;
    }();
    return context.get();
}

// One frame's replay of a published pool: range(0) commands in range(1) alternating colours
// (1: one merged object, 2: one object per command); glFinish closes the frame.
void BM_DrawPoolReplay(benchmark::State& state)
{
    if (!replayContext()->isValid()) {
        state.SkipWithError(("no display: " + replayContext()->error()).c_str());
        return;
    }
    const auto commands = static_cast<int>(state.range(0));
    const bool alternate = state.range(1) == 2;
    DrawPool pool(DrawPoolType::Light);
    pool.resetState();
    for (int i = 0; i < commands; ++i) addRect(pool, i, alternate && (i & 1) ? Color::blue : Color::red);
    pool.release();

    for (auto _ : state) {
        pool.draw();
        glFinish();
    }
    state.counters["objects"] = static_cast<double>(pool.getDrawingObjects().size());
    state.SetItemsProcessed(state.iterations() * commands);
}
BENCHMARK(BM_DrawPoolReplay)->Args({1000, 1})->Args({1000, 2})->Unit(benchmark::kMicrosecond);

} // namespace
