// A notification raised on widgets without handlers: after the first raise of
// a name each widget skips it on one cache lookup. The baseline is that one
// lookup in a plain hash map per widget.
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/strings/string_view.h>
#include <benchmark/benchmark.h>

#include "framework/klml/klmldocument.h"
#include "framework/klml/klmlnode.h"
#include "framework/luaengine/luaobject_calls.h"
#include "framework/luafunctions/luafunctions.h"
#include "framework/ui/uimanager.h"
#include "framework/ui/uiwidget.h"

namespace {

constexpr int Widgets = 2000;

void BM_UIWidgetNotificationWithoutHandler(benchmark::State& state)
{
    g_lua.init();
    luafunctions::registerUIWidget();
    std::vector<UIWidgetPtr> widgets;
    for (int i = 0; i < Widgets; ++i) widgets.push_back(UIWidget::create());
    // The first raise looks each field up once and remembers it is empty.
    for (const auto& widget : widgets) widget->onHoverChange(true);

    for (auto _ : state)
        for (const auto& widget : widgets) widget->onHoverChange(true);
    state.SetItemsProcessed(state.iterations() * Widgets);
    widgets.clear();
    g_lua.terminate();
}

void BM_PlainHashMapLookupPerWidget(benchmark::State& state)
{
    std::vector<absl::flat_hash_map<std::string, bool>> caches(Widgets);
    for (auto& cache : caches) cache.emplace("onHoverChange", false);
    const std::string_view field = "onHoverChange";

    for (auto _ : state)
        for (const auto& cache : caches) {
            const auto it = cache.find(absl::string_view(field.data(), field.size()));
            benchmark::DoNotOptimize(it);
        }
    state.SetItemsProcessed(state.iterations() * Widgets);
}

} // namespace

BENCHMARK(BM_UIWidgetNotificationWithoutHandler);
BENCHMARK(BM_PlainHashMapLookupPerWidget);

// A pressed-state change on a widget with three state blocks: the state style
// is rebuilt (reset copies, matching blocks merged) and applied. The baseline
// clones and merges the same nodes directly.
namespace {

const char* const ThreeBlockStyle = "Button\n"
                                    "  color: white\n"
                                    "  opacity: 1\n"
                                    "  $pressed\n"
                                    "    color: blue\n"
                                    "    opacity: 0.5\n"
                                    "  $pressed !disabled\n"
                                    "    color: red\n"
                                    "  $!on\n"
                                    "    opacity: 0.8\n";

KLMLNodePtr threeBlockStyle()
{
    std::istringstream in(ThreeBlockStyle);
    return KLMLDocument::parse(in, "bench.klui")->children().front();
}

void BM_UIWidgetStateStyleRebuild(benchmark::State& state)
{
    g_lua.init();
    luafunctions::registerUIWidget();
    g_ui.init();
    const UIWidgetPtr widget = UIWidget::create();
    g_ui.getRootWidget()->addChild(widget);
    widget->setStyleFromNode(threeBlockStyle());
    bool pressed = false;
    for (auto _ : state) {
        pressed = !pressed;
        g_ui.setPressedWidget(pressed ? widget : nullptr, Point(), false);
    }
    state.SetItemsProcessed(state.iterations());
    g_ui.terminate();
    g_lua.terminate();
}

void BM_CloneAndMergeStateBlocks(benchmark::State& state)
{
    const KLMLNodePtr style = threeBlockStyle();
    const KLMLNodeList blocks = {style->get("$pressed"), style->get("$pressed !disabled"), style->get("$!on")};
    bool pressed = false;
    for (auto _ : state) {
        pressed = !pressed;
        const KLMLNodePtr merged = KLMLNode::create();
        merged->addChild(style->get("color")->clone());
        merged->addChild(style->get("opacity")->clone());
        if (pressed) {
            merged->merge(blocks[0]);
            merged->merge(blocks[1]);
        }
        merged->merge(blocks[2]);
        benchmark::DoNotOptimize(merged);
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_UIWidgetStateStyleRebuild);
BENCHMARK(BM_CloneAndMergeStateBlocks);
