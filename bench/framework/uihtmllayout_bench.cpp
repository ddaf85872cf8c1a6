/*
 * Measures what the queue for deferred HTML layout tasks costs on top of the passes it calls. Both
 * benchmarks use the same 10,000 widgets and an empty pass; one queues a task per widget and
 * polls, the other calls the pass directly.
 */
#include <benchmark/benchmark.h>

#include <vector>

#include "framework/core/eventdispatcher.h"
#include "framework/core/stats.h"
#include "framework/html/htmlnode.h"
#include "framework/ui/layouts/uihtmllayout.h"
#include "framework/ui/uiwidget.h"

namespace {

// At 2,048 entries a run this makes four full runs, 8,192 entries, and a fifth of 1,808.
constexpr int HtmlWidgetCount = 10000;

// Does no layout, so the time left is that of queuing and calling.
void emptyPass(UIWidget& widget)
{
    benchmark::DoNotOptimize(&widget);
}

std::vector<UIWidgetPtr> htmlWidgets()
{
    std::vector<UIWidgetPtr> widgets;
    for (int i = 0; i < HtmlWidgetCount; ++i) {
        widgets.push_back(UIWidget::create());
        widgets.back()->setHtmlNode(HtmlNode::create());
    }
    return widgets;
}

// Queuing and the deferred batch: five runs of at most 2048 entries per poll.
void BM_HtmlTaskBatch(benchmark::State& state)
{
    g_dispatcher.init(1);
    g_stats.pause();
    // The passes are global, so the ones replaced are kept and put back after the loop.
    const HtmlLayoutPasses previous = setHtmlLayoutPasses({emptyPass, emptyPass});
    const std::vector<UIWidgetPtr> widgets = htmlWidgets();
    for (auto _ : state) {
        for (const UIWidgetPtr& widget : widgets) widget->scheduleHtmlTask(UIWidget::HtmlTask::SizePass);
        g_dispatcher.poll();
    }
    state.SetItemsProcessed(state.iterations() * HtmlWidgetCount);
    setHtmlLayoutPasses(previous);
    g_stats.resume();
    g_dispatcher.shutdown();
}
BENCHMARK(BM_HtmlTaskBatch);

// The baseline: the same passes called in a plain loop over the live widgets.
void BM_HtmlPassesLoop(benchmark::State& state)
{
    HtmlLayoutPasses passes{emptyPass, emptyPass};
    const std::vector<UIWidgetPtr> widgets = htmlWidgets();
    for (auto _ : state) {
        // Hides the pointers' values from the compiler, so the call stays indirect.
        benchmark::DoNotOptimize(passes);
        for (const UIWidgetPtr& widget : widgets)
            if (!widget->isDestroyed()) passes.size(*widget);
    }
    state.SetItemsProcessed(state.iterations() * HtmlWidgetCount);
}
BENCHMARK(BM_HtmlPassesLoop);

} // namespace
