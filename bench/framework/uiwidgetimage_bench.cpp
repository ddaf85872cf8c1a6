/*
 * Times drawing 1,000 bordered image widgets from cached geometry against the same draws with that
 * geometry rebuilt. Both benchmarks go through drawFrames, where the rebuild flag is the sole
 * difference, and the widgets and their one shared texture are created before the timed loop.
 */
#include <benchmark/benchmark.h>

// Before the context header: X11 defines None, a display type name.
#include "framework/ui/uiwidget.h"

#include <memory>
#include <vector>

#include "../benchpools.h"
#include "framework/graphics/image.h"
#include "framework/graphics/texture.h"

namespace {

constexpr int NineSliceCount = 1000;

class NineSliceWidget : public UIWidget
{
public:
    NineSliceWidget(int i, const TexturePtr& texture)
    {
        m_imageTexture = texture;
        // Eight texels off each side of the 32 x 32 texture leave a 16 x 16 centre.
        setImageBorder(8);
        // Widget 25 lands at (25, 25), since 175 and 325 both wrap at 150.
        m_rect = Rect(i * 7 % 150, i * 13 % 150, 100, 60);
    }
    void drawLayer() { drawImage(m_rect); }
};

std::vector<std::shared_ptr<NineSliceWidget>> makeNineSliceWidgets()
{
    const auto texture = std::make_shared<Texture>(std::make_shared<Image>(Size(32, 32)));
    std::vector<std::shared_ptr<NineSliceWidget>> widgets;
    for (int i = 0; i < NineSliceCount; ++i) widgets.push_back(std::make_shared<NineSliceWidget>(i, texture));
    return widgets;
}

void drawFrames(benchmark::State& state, bool rebuild)
{
    if (!benchPoolsReady()) {
        state.SkipWithError("no display");
        return;
    }
    const auto widgets = makeNineSliceWidgets();
    for (auto _ : state)
        g_drawPool.preDraw(DrawPoolType::ForegroundUI, [&] {
            for (const auto& widget : widgets) {
                // The rebuild case relies on this call dropping the geometry although the border
                // is already 8. A setter that returned early on an equal value would make both
                // benchmarks measure the same thing.
                if (rebuild) widget->setImageBorder(8);
                widget->drawLayer();
            }
        });
    state.SetItemsProcessed(state.iterations() * NineSliceCount);
}

void BM_NineSliceFromCache(benchmark::State& state)
{
    drawFrames(state, false);
}
BENCHMARK(BM_NineSliceFromCache)->Unit(benchmark::kMicrosecond);

// Baseline: the same widgets with their geometry dropped and rebuilt every frame.
void BM_NineSliceRebuiltEachFrame(benchmark::State& state)
{
    drawFrames(state, true);
}
BENCHMARK(BM_NineSliceRebuiltEachFrame)->Unit(benchmark::kMicrosecond);

} // namespace
