/*
 * Times drawing a tree of 2,000 small filled widgets through the UI manager against adding the
 * same rectangles straight to the foreground interface pool. Both benchmarks first call setUpOnce,
 * which creates the context, initialises graphics, pools and UI, and hangs the tree under the
 * global root widget. The baseline reads its rectangles back from that tree, so the two runs fill
 * the same geometry.
 */
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "framework/graphics/drawpool.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/graphics/graphics.h"
#include "framework/ui/uimanager.h"
#include "framework/ui/uiwidget.h"

#include "../../tests/support/eglcontext.h"

namespace {

constexpr int Widgets = 2000;

class FilledWidget : public UIWidget
{
public:
    void drawSelf(DrawPoolType) override { g_drawPool.addFilledRect(getRect(), Color::red); }
};

// 40 rows of 50 widgets, 20 rows deep in groups, inside a 200 x 200 root.
std::vector<Rect> buildTree()
{
    std::vector<Rect> rects;
    // 200 groups, each with nine children, make up the 2,000 widgets. Group 25 goes to column 5 of
    // the second row, at (50, 10).
    for (int i = 0; i < Widgets / 10; ++i) {
        auto group = std::make_shared<FilledWidget>();
        g_ui.getRootWidget()->addChild(group);
        group->setRect(Rect((i % 20) * 10, (i / 20) * 10, 10, 10));
        rects.push_back(group->getRect());
        for (int j = 0; j < 9; ++j) {
            auto child = std::make_shared<FilledWidget>();
            group->addChild(child);
            // Child positions start from the group's own corner, so they share its coordinate
            // space. The last child, at offset 8 and 2 wide, ends exactly at the edge of the 10 x
            // 10 group.
            child->setRect(Rect(group->getRect().x() + j, group->getRect().y() + j, 2, 2));
            rects.push_back(child->getRect());
        }
    }
    return rects;
}

bool setUpOnce()
{
    static std::unique_ptr<EglContext> context;
    // An invalid context is kept too, so a failed first attempt is reported again rather than
    // retried. Returning here also keeps a second call from adding another 2,000 widgets to the
    // root.
    if (context) return context->isValid();
    context = std::make_unique<EglContext>(200, 200);
    if (!context->isValid()) return false;
    g_graphics.setViewportSize(Size(200, 200));
    g_graphics.init();
    g_drawPool.init(0);
    g_ui.init();
    g_ui.getRootWidget()->setRect(Rect(0, 0, 200, 200));
    buildTree();
    return true;
}

void BM_UIRenderTree(benchmark::State& state)
{
    if (!setUpOnce()) {
        state.SkipWithError("no display");
        return;
    }
    for (auto _ : state) g_ui.render(DrawPoolType::ForegroundUI);
    state.SetItemsProcessed(state.iterations() * Widgets);
}
BENCHMARK(BM_UIRenderTree);

// Baseline: the same rectangles filled straight into the interface pool.
void BM_UIRenderBaseline(benchmark::State& state)
{
    if (!setUpOnce()) {
        state.SkipWithError("no display");
        return;
    }
    // Collected before the timed loop, parent before children, so that walking the tree is not
    // part of the baseline.
    std::vector<Rect> rects;
    for (const auto& group : g_ui.getRootWidget()->getChildren()) {
        rects.push_back(group->getRect());
        for (const auto& child : group->getChildren()) rects.push_back(child->getRect());
    }
    for (auto _ : state)
        g_drawPool.preDraw(DrawPoolType::ForegroundUI, [&] {
            for (const Rect& rect : rects) g_drawPool.addFilledRect(rect, Color::red);
        });
    state.SetItemsProcessed(state.iterations() * Widgets);
}
BENCHMARK(BM_UIRenderBaseline);

} // namespace
