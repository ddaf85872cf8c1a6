#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "framework/core/logger.h"
#include "framework/klml/klmldocument.h"

namespace {

// About 1 MB shaped like interface files: nested widgets with sizes, anchors,
// inline lists, quoted texts, blocks, comments and variables.
const std::string& generatedDocument()
{
    static const std::string text = [] {
        std::string out = "&accent: #ffaa00\n&pad: 4\n";
        for (int i = 0; out.size() < 1024 * 1024; ++i) {
            out += fmt::format("Window{}\n", i);
            out += fmt::format("  id: window{}\n  size: {} {}\n  // layout\n", i, 100 + i % 50, 80 + i % 30);
            out += "  anchors: [top, left]\n  color: $accent\n  padding: $pad\n";
            for (int j = 0; j < 6; ++j) {
                out += fmt::format("  Label\n    id: label{}_{}\n    text: \"Entry {} of {}\"\n", i, j, j, i);
                out += "    margin-top: 2\n    visible: true\n";
            }
            out += "  note: |\n    first line of help\n    second line of help\n";
        }
        return out;
    }();
    return text;
}

// About 1 MB of one long list of distinct keys, as a large settings file holds.
const std::string& flatDocument()
{
    static const std::string text = [] {
        std::string out;
        for (int i = 0; out.size() < 1024 * 1024; ++i) out += fmt::format("key{}: value {}\n", i, i);
        return out;
    }();
    return text;
}

void parseBenchmark(benchmark::State& state, const std::string& text)
{
    g_logger.setLevel(Fw::LogWarning);
    for (auto _ : state) {
        std::istringstream in(text);
        auto doc = KLMLDocument::parse(in, "/bench.klui");
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_KLMLParse(benchmark::State& state)
{
    parseBenchmark(state, generatedDocument());
}
BENCHMARK(BM_KLMLParse)->Unit(benchmark::kMillisecond);

// The plain baseline for the parse: the same bytes split into lines, each copied.
void BM_KLMLLineSplitCopy(benchmark::State& state)
{
    const std::string text = generatedDocument();
    for (auto _ : state) {
        std::istringstream in(text);
        std::vector<std::string> lines;
        std::string line;
        while (std::getline(in, line)) lines.push_back(line);
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_KLMLLineSplitCopy)->Unit(benchmark::kMillisecond);

void BM_KLMLParseFlat(benchmark::State& state)
{
    parseBenchmark(state, flatDocument());
}
BENCHMARK(BM_KLMLParseFlat)->Unit(benchmark::kMillisecond);

void BM_KLMLEmit(benchmark::State& state)
{
    const std::string& text = generatedDocument();
    std::istringstream in(text);
    const auto doc = KLMLDocument::parse(in, "/bench.klui");
    for (auto _ : state) {
        auto emitted = doc->emit();
        benchmark::DoNotOptimize(emitted);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_KLMLEmit)->Unit(benchmark::kMillisecond);

} // namespace
