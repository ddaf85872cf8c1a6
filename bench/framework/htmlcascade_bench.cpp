/*
 * Times the application of a small style sheet to a page whose elements have widgets, against
 * running the selectors of that sheet alone. Page and sheet are each created on first use and
 * shared, so the difference between the two figures is the work beyond matching. The widgets
 * persist between rounds, so later rounds style widgets that were styled before.
 */
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "framework/html/css.h"
#include "framework/html/htmlmanager.h"
#include "framework/html/htmlparser.h"
#include "framework/ui/uiwidget.h"

namespace {

// 1,000 sections of 8 items, each element bound to a widget as a build binds them.
const HtmlNodePtr& boundPage()
{
    static const HtmlNodePtr document = [] {
        std::string html = "<div id=\"app\">";
        for (int i = 0; i < 1000; ++i) {
            html += fmt::format("<section class=\"group g{}\"><ul>", i % 10);
            for (int j = 0; j < 8; ++j) html += fmt::format("<li class=\"item\">x</li>");
            html += "</ul></section>";
        }
        HtmlNodePtr root = parseHtml(html + "</div>");
        // One separate widget for each element: the outer div, 1,000 sections, 1,000 lists and
        // 8,000 items make 10,001.
        for (const HtmlNodePtr& node : root->querySelectorAll("*")) node->widget = UIWidget::create();
        return root;
    }();
    return document;
}

const css::StyleSheet& sheet()
{
    // The first two rules overlap: "li" matches 8,000 items, and ".g3 li" matches 800 of them
    // again.
    static const css::StyleSheet parsed =
        css::parse("li { color: #ff0000 } .g3 li { font-size: 9px } section:hover { background-color: #0000ff }");
    return parsed;
}

// The cascade of one sheet, hand-downs included.
void BM_HtmlCascadeSheet(benchmark::State& state)
{
    const HtmlNodePtr& document = boundPage();
    for (auto _ : state) HtmlManager::applyStyleSheet(document, sheet());
    state.SetItemsProcessed(state.iterations());
}

// Baseline: the same selector queries alone, the matching the cascade cannot avoid.
void BM_HtmlCascadeQueriesOnly(benchmark::State& state)
{
    const HtmlNodePtr& document = boundPage();
    for (auto _ : state)
        for (const css::Rule& rule : sheet().rules)
            for (const std::string& selector : rule.selectors) {
                // Each selector of a rule is queried separately and its result dropped, with
                // nothing written to the widgets.
                auto found = document->querySelectorAll(selector);
                benchmark::DoNotOptimize(found);
            }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_HtmlCascadeSheet)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HtmlCascadeQueriesOnly)->Unit(benchmark::kMicrosecond);
