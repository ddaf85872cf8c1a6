// A notification raised on widgets without handlers: after the first raise of
// a name each widget skips it on one cache lookup. The baseline is that one
// lookup in a plain hash map per widget.
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/strings/string_view.h>
#include <benchmark/benchmark.h>

#include "framework/luaengine/luaobject_calls.h"
#include "framework/luafunctions/luafunctions.h"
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
