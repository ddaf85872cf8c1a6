// One pass of an anchor layout over a column of children, each hooked to the
// one before it. The parent's top padding alternates, so every pass moves
// every child. The baseline computes the same rectangles in a plain loop.
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "framework/core/eventdispatcher.h"
#include "framework/luaengine/luainterface.h"
#include "framework/luafunctions/luafunctions.h"
#include "framework/ui/layouts/uianchorlayout.h"
#include "framework/ui/uiwidget.h"

namespace {

constexpr int Children = 2000;
constexpr int ChildHeight = 10;

void BM_AnchorLayoutChainPass(benchmark::State& state)
{
    g_lua.init();
    luafunctions::registerUIWidget();
    const UIWidgetPtr parent = UIWidget::create();
    parent->setRect(Rect(0, 0, 200, 200));
    auto layout = std::make_shared<UIAnchorLayout>(parent);
    parent->setLayout(layout);
    layout->disableUpdates();
    for (int i = 0; i < Children; ++i) {
        const UIWidgetPtr child = UIWidget::create();
        parent->addChild(child);
        child->setRect(Rect(0, 0, 50, ChildHeight));
        child->addAnchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
        child->addAnchor(Fw::AnchorTop, i == 0 ? "parent" : "prev", i == 0 ? Fw::AnchorTop : Fw::AnchorBottom);
    }
    layout->enableUpdates();

    int padding = 0;
    for (auto _ : state) {
        padding ^= 1;
        // The padding setter runs the parent's pass at once.
        parent->setPaddingTop(padding);
        // The geometry notifications the pass deferred are not part of it.
        state.PauseTiming();
        g_dispatcher.poll();
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(parent->getChildren().back()->getRect());
    state.SetItemsProcessed(state.iterations() * Children);
    parent->destroy();
    g_dispatcher.poll();
    g_lua.terminate();
}

void BM_PlainChainOfRectangles(benchmark::State& state)
{
    std::vector<Rect> rects(Children, Rect(0, 0, 50, ChildHeight));
    int padding = 0;
    for (auto _ : state) {
        padding ^= 1;
        // Without a gap a top hooked to the previous bottom lands on its last row.
        int top = padding;
        for (Rect& rect : rects) {
            rect = Rect(0, top, 50, ChildHeight);
            top = rect.bottom();
        }
        benchmark::DoNotOptimize(rects.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * Children);
}

} // namespace

BENCHMARK(BM_AnchorLayoutChainPass);
BENCHMARK(BM_PlainChainOfRectangles);
