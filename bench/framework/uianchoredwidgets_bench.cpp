// A module creating a list of anchored widgets and then removing them one by one, with the
// layout updates on as module code leaves them, against the same widgets without anchors.
// The counter "ratio" is the anchored widgets' time over the plain ones'; run it at 1,000
// and 10,000 widgets to see that both grow alike.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "../benchboxpages.h"

namespace {

using Clock = std::chrono::steady_clock;

// Creates `count` children of one panel, each below the one before when `anchored`, lets the
// polls run the deferred passes, then destroys them first to last and polls again.
double createAndRemove(int count, bool anchored)
{
    const UIWidgetPtr panel = UIWidget::create();
    panel->setRect(Rect(0, 0, 400, 300));
    std::vector<UIWidgetPtr> rows;
    rows.reserve(static_cast<std::size_t>(count));
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < count; ++i) {
        const UIWidgetPtr row = UIWidget::create();
        row->setId("row" + std::to_string(i));
        row->resize(100, 10);
        panel->addChild(row);
        if (anchored) {
            row->addAnchor(Fw::AnchorTop, i == 0 ? "parent" : "prev", i == 0 ? Fw::AnchorTop : Fw::AnchorBottom);
            row->addAnchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
        }
        rows.push_back(row);
    }
    boxpages::settle();
    // The anchored rows stand one below the other, each top on the last row of the one before
    // (corners are inclusive); a negative time tells the run they did not, or that a row outlived
    // its removal.
    const bool placed = !anchored || rows.back()->getY() == (count - 1) * 9;
    for (const UIWidgetPtr& row : rows) row->destroy();
    boxpages::settle();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const bool removed = panel->getChildCount() == 0;
    panel->destroy();
    g_dispatcher.poll();
    return placed && removed ? seconds : -1;
}

void BM_AnchoredWidgetsCreatedAndRemovedAgainstPlain(benchmark::State& state)
{
    boxpages::runAgainstPlain(
        state, [](int count) { return createAndRemove(count, true); },
        [](int count) { return createAndRemove(count, false); });
}
BENCHMARK(BM_AnchoredWidgetsCreatedAndRemovedAgainstPlain)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
