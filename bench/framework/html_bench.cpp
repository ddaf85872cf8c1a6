/*
 * Times the HTML parser on a generated page of about 1 MB and the entity decoder on a long run of
 * ampersands. A bare memchr scan over the same page shows the least that reading those bytes
 * costs. The page is built once, before the first timed loop that uses it, and each benchmark
 * reports its throughput from the size of its text.
 */
#include <cstring>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "framework/html/htmlparser.h"

namespace {

// About 1 MB shaped like module pages: nested blocks with classes and ids,
// directive attributes, interpolations, entities, a style and a script.
const std::string& generatedPage()
{
    static const std::string text = [] {
        // The script contains a "<" that starts no tag, so the parser has to treat script text
        // differently from markup.
        std::string out = "<html><head><style>.row { color: red; }</style><script>let a = 1 < 2;</script></head><body>";
        for (int i = 0; out.size() < 1024 * 1024; ++i) {
            out += fmt::format("<div id=\"row{}\" class=\"row item\" *if=\"visible\">", i);
            out += fmt::format("<span class=\"name\">Entry {} &amp; more</span>", i);
            // A plain literal that does not pass through fmt, so the double braces stay in the
            // page as an interpolation.
            out += "<p>Price: {{ item.price }} gold &#8212; <b>bold</b><br>next line</p>";
            // The list items are left unclosed on purpose of form: the parser has to end each one
            // at the next item or at the end of the list.
            out += "<ul><li>one<li>two<li>three</ul><!-- note --></div>\n";
        }
        return out + "</body></html>";
    }();
    return text;
}

// Counts the root and everything below it, with an explicit stack in place of recursion. The root
// must not be null.
std::size_t countNodes(const HtmlNodePtr& root)
{
    std::size_t count = 0;
    std::vector<const HtmlNode*> pending{root.get()};
    while (!pending.empty()) {
        const HtmlNode* node = pending.back();
        pending.pop_back();
        ++count;
        for (const auto& child : node->children) pending.push_back(child.get());
    }
    return count;
}

void BM_HtmlParse(benchmark::State& state)
{
    const std::string& text = generatedPage();
    // Taken from a separate parse ahead of the loop, so the counting costs the benchmark nothing.
    const std::size_t nodes = countNodes(parseHtml(text));
    for (auto _ : state) {
        auto document = parseHtml(text);
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    // kIsRate divides the total by the elapsed time, so the total must cover all iterations.
    state.counters["nodes/s"] = benchmark::Counter(static_cast<double>(nodes) * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HtmlParse)->Unit(benchmark::kMillisecond);

// Baseline: one memchr scan counting "<" over the same bytes.
void BM_HtmlMemchrBaseline(benchmark::State& state)
{
    const std::string& text = generatedPage();
    for (auto _ : state) {
        std::size_t count = 0;
        const char* p = text.data();
        const char* end = p + text.size();
        // Each search starts just past the last hit. After a hit on the final byte the remaining
        // length is 0, memchr returns null and the loop ends.
        while ((p = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p)))) != nullptr) {
            ++count;
            ++p;
        }
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_HtmlMemchrBaseline)->Unit(benchmark::kMillisecond);

// A stretch of ampersands without a ";" stays linear.
void BM_HtmlDecodeAmpersands(benchmark::State& state)
{
    // If each ampersand led to a search through the rest of the text for its ";", this input would
    // take about 2^39 steps.
    const std::string text(1024 * 1024, '&');
    for (auto _ : state) {
        auto decoded = decodeHtmlEntities(text);
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_HtmlDecodeAmpersands)->Unit(benchmark::kMillisecond);

} // namespace
