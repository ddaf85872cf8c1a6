/*
 * Times selector queries over one large HTML tree and the parsing of about 1 MB of style sheet
 * text. The tree is built on first use and shared by the queries and by a plain walk, which shows
 * what visiting the nodes costs without a selector engine. The queries differ mainly in how they
 * select and in how many elements they match, from one to thousands.
 */
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "framework/html/css.h"
#include "framework/html/htmlparser.h"

namespace {

// 10,000 elements: sections holding lists of items with ids, classes and
// attributes.
const HtmlNodePtr& page()
{
    // Built by the first caller ahead of its timed loop, so the HTML parse stays out of the
    // figures.
    static const HtmlNodePtr document = [] {
        std::string html = "<div id=\"app\">";
        for (int i = 0; i < 1000; ++i) {
            // The remainder spreads the sections over ten classes, so ".g3" matches 100 of the
            // 1,000.
            html += fmt::format("<section class=\"group g{}\"><ul>", i % 10);
            for (int j = 0; j < 8; ++j)
                html += fmt::format("<li id=\"item{}_{}\" class=\"item\"{}>x</li>", i, j, j == 3 ? " data-flag" : "");
            html += "</ul></section>";
        }
        return parseHtml(html + "</div>");
    }();
    return document;
}

void query(benchmark::State& state, const char* selector)
{
    const HtmlNodePtr& document = page();
    for (auto _ : state) {
        auto found = document->querySelectorAll(selector);
        benchmark::DoNotOptimize(found);
    }
}

void BM_CssQueryId(benchmark::State& state)
{
    // Ids are unique in the page, so this matches a single item.
    query(state, "#item500_3");
}
void BM_CssQueryClass(benchmark::State& state)
{
    query(state, ".g3");
}
void BM_CssQueryTag(benchmark::State& state)
{
    query(state, "section");
}
void BM_CssQueryDescendantChain(benchmark::State& state)
{
    // Matches all 8,000 items, and each match depends on a chain of ancestors.
    query(state, "div section ul li.item");
}
void BM_CssQueryBareAttribute(benchmark::State& state)
{
    // Only the item with j == 3 in each list carries the attribute, which makes 1,000 matches.
    query(state, "[data-flag]");
}
BENCHMARK(BM_CssQueryId);
BENCHMARK(BM_CssQueryClass)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CssQueryTag)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CssQueryDescendantChain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CssQueryBareAttribute)->Unit(benchmark::kMicrosecond);

// Baseline: one plain walk comparing every node's tag.
void BM_CssTagLoopBaseline(benchmark::State& state)
{
    const HtmlNodePtr& document = page();
    for (auto _ : state) {
        std::vector<HtmlNode*> found;
        // An explicit stack of raw pointers; the static document keeps the nodes alive. Popping
        // from the back visits the last child first, so the result is not in document order.
        std::vector<HtmlNode*> pending{document.get()};
        while (!pending.empty()) {
            HtmlNode* node = pending.back();
            pending.pop_back();
            if (node->tag == "section") found.push_back(node);
            for (const auto& child : node->children) pending.push_back(child.get());
        }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_CssTagLoopBaseline)->Unit(benchmark::kMicrosecond);

void BM_CssParse(benchmark::State& state)
{
    std::string sheet;
    // The size is tested before each append, so the text ends slightly above 1 MiB. Doubled braces
    // are fmt's escape for a literal brace.
    for (int i = 0; sheet.size() < 1024 * 1024; ++i)
        sheet += fmt::format(".panel{} > li:hover, #id{} .x:not(:focus) {{ color: red; margin: {}px 2px !important; "
                             "--custom: {}; }}\n/* note */ @media (w) {{ a{} {{ b: c }} }}\n",
                             i, i, i % 9, i, i);
    for (auto _ : state) {
        auto parsed = css::parse(sheet);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(sheet.size()));
}
BENCHMARK(BM_CssParse)->Unit(benchmark::kMillisecond);

} // namespace
