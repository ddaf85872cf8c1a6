/*
 * Times the widget's own background and border drawing against the same box written by hand as one
 * fill and four one-pixel edges. Both benchmarks create their widgets before the timed loop and
 * refill the foreground pool in every iteration, with the fill in the second draw order and the
 * edges in the third. Colours, border width and draw orders appear both in BoxWidget and in the
 * direct version, so a change to one needs the same change in the other.
 */
#include <benchmark/benchmark.h>

// Before the context header: X11 defines None, a display type name.
#include "framework/ui/uiwidget.h"

#include <memory>
#include <vector>

#include "../benchpools.h"

namespace {

constexpr int WidgetCount = 2000;

class BoxWidget : public UIWidget
{
public:
    explicit BoxWidget(int i)
    {
        m_backgroundColor = Color(10, 20, 30, 200);
        m_borderWidthTop = m_borderWidthRight = m_borderWidthBottom = m_borderWidthLeft = 1;
        m_backgroundDrawOrder = DrawOrder::Second;
        m_borderDrawOrder = DrawOrder::Third;
        // Coordinates wrap at 200: widget 30 lands at (10, 190). The pattern repeats after 200
        // widgets, so ten widgets share each position and the boxes overlap heavily.
        m_rect = Rect(i * 7 % 200, i * 13 % 200, 40, 20);
    }
    const Rect& rect() const { return m_rect; }
    void drawBox()
    {
        drawBackground(m_rect);
        drawBorder(m_rect);
    }
};

std::vector<std::shared_ptr<BoxWidget>> makeWidgets()
{
    std::vector<std::shared_ptr<BoxWidget>> widgets;
    for (int i = 0; i < WidgetCount; ++i) widgets.push_back(std::make_shared<BoxWidget>(i));
    return widgets;
}

void BM_WidgetBoxLayers(benchmark::State& state)
{
    if (!benchPoolsReady()) {
        state.SkipWithError("no display");
        return;
    }
    const auto widgets = makeWidgets();
    for (auto _ : state)
        g_drawPool.preDraw(DrawPoolType::ForegroundUI, [&] {
            for (const auto& widget : widgets) widget->drawBox();
        });
    state.SetItemsProcessed(state.iterations() * WidgetCount);
}
BENCHMARK(BM_WidgetBoxLayers)->Unit(benchmark::kMicrosecond);

// Baseline: the same five rects per widget added straight to the pool.
void BM_WidgetBoxRectsDirect(benchmark::State& state)
{
    if (!benchPoolsReady()) {
        state.SkipWithError("no display");
        return;
    }
    const auto widgets = makeWidgets();
    // Has to equal the background colour set in BoxWidget's constructor.
    const Color fill(10, 20, 30, 200);
    for (auto _ : state)
        g_drawPool.preDraw(DrawPoolType::ForegroundUI, [&] {
            for (const auto& widget : widgets) {
                const Rect& r = widget->rect();
                g_drawPool.setDrawOrder(DrawOrder::Second);
                g_drawPool.addFilledRect(r, fill);
                g_drawPool.setDrawOrder(DrawOrder::Third);
                // Each edge spans the full width or height, so neighbouring edges overlap at the
                // corners, here at the top left with the left edge below.
                g_drawPool.addFilledRect(Rect(r.left(), r.top(), r.width(), 1), Color::black);
                g_drawPool.addFilledRect(Rect(r.right(), r.top(), 1, r.height()), Color::black);
                g_drawPool.addFilledRect(Rect(r.left(), r.bottom(), r.width(), 1), Color::black);
                g_drawPool.addFilledRect(Rect(r.left(), r.top(), 1, r.height()), Color::black);
                // Without the reset, the third order would stay in force for whatever is added
                // after the last widget.
                g_drawPool.resetDrawOrder();
            }
        });
    state.SetItemsProcessed(state.iterations() * WidgetCount);
}
BENCHMARK(BM_WidgetBoxRectsDirect)->Unit(benchmark::kMicrosecond);

} // namespace
