#include <algorithm>
#include <chrono>
#include <ctime>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include "framework/core/logger.h"
#include "framework/klml/klmldocument.h"

namespace {

using Clock = std::chrono::steady_clock;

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

std::string_view trimmed(std::string_view text)
{
    const std::size_t start = text.find_first_not_of(" \t\r");
    if (start == std::string_view::npos) return {};
    return text.substr(start, text.find_last_not_of(" \t\r") - start + 1);
}

// The plain baseline of the parse: the stream's lines, trimmed, and those that are
// neither blank nor comments copied. The storage is the caller's and is reused, so
// that after the first round nothing is allocated. Gives the number of lines kept.
std::size_t splitLines(std::istream& in, std::string& line, std::vector<std::string>& lines)
{
    std::size_t kept = 0;
    while (std::getline(in, line)) {
        const std::string_view text = trimmed(line);
        if (text.empty() || text.starts_with("//") || text.starts_with('#')) continue;
        if (kept == lines.size())
            lines.emplace_back(text);
        else
            lines[kept].assign(text);
        ++kept;
    }
    return kept;
}

// What the parse made of the same lines: one per node read from a line, one per line
// of a block value.
std::size_t parsedLines(const KLMLNodePtr& node)
{
    std::size_t lines = 0;
    for (int i = 0; i < node->size(); ++i) {
        const KLMLNodePtr child = node->atIndex(i);
        if (!child->source().empty())
            lines += 1 + static_cast<std::size_t>(std::count(child->rawValue().begin(), child->rawValue().end(), '\n'));
        lines += parsedLines(child);
    }
    return lines;
}

void rewind(std::istringstream& in)
{
    in.clear();
    in.seekg(0);
}

KLMLDocumentPtr parse(std::istringstream& in)
{
    rewind(in);
    return KLMLDocument::parse(in, "/bench.klui");
}

// Both ways over the text once, untimed: false when they disagree on the lines.
bool sameLines(const std::string& text, std::string& line, std::vector<std::string>& lines)
{
    std::istringstream in(text);
    const std::size_t parsed = parsedLines(parse(in));
    rewind(in);
    return parsed == splitLines(in, line, lines);
}

void parseBenchmark(benchmark::State& state, const std::string& text)
{
    g_logger.setLevel(Fw::LogWarning);
    std::string line;
    std::vector<std::string> lines;
    if (!sameLines(text, line, lines)) state.SkipWithError("the parse and the line split count different lines");
    std::istringstream in(text);
    for (auto _ : state) {
        auto doc = parse(in);
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_KLMLParse(benchmark::State& state)
{
    parseBenchmark(state, generatedDocument());
}
BENCHMARK(BM_KLMLParse)->Unit(benchmark::kMillisecond);

void BM_KLMLLineSplitCopy(benchmark::State& state)
{
    const std::string& text = generatedDocument();
    std::string line;
    std::vector<std::string> lines;
    // The check's round also warms the storage.
    if (!sameLines(text, line, lines)) state.SkipWithError("the parse and the line split count different lines");
    std::istringstream in(text);
    for (auto _ : state) {
        rewind(in);
        benchmark::DoNotOptimize(splitLines(in, line, lines));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_KLMLLineSplitCopy)->Unit(benchmark::kMillisecond);

// This thread's processor time: on a loaded machine the wall clock also counts the turns other
// processes take in the middle of a parse.
double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The parse and the split of the same text in one run, turn about, on the interface-shaped
// document (0) and the flat one (1): "ratio" is the parse's time over the split's, the parse
// timed with the release of the document it made.
void BM_KLMLParseAgainstLineSplit(benchmark::State& state)
{
    g_logger.setLevel(Fw::LogWarning);
    const std::string& text = state.range(0) == 0 ? generatedDocument() : flatDocument();
    std::string line;
    std::vector<std::string> lines;
    if (!sameLines(text, line, lines)) state.SkipWithError("the parse and the line split count different lines");
    std::istringstream in(text);
    double ours = 0, plain = 0;
    for (auto _ : state) {
        const double start = threadSeconds();
        benchmark::DoNotOptimize(parse(in));
        const double middle = threadSeconds();
        rewind(in);
        benchmark::DoNotOptimize(splitLines(in, line, lines));
        ours += middle - start;
        plain += threadSeconds() - middle;
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["parse_ms"] = ours * 1e3 / iterations;
    state.counters["split_ms"] = plain * 1e3 / iterations;
    state.counters["ratio"] = plain > 0 ? ours / plain : 0.0;
}
BENCHMARK(BM_KLMLParseAgainstLineSplit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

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

std::vector<std::string> keys(int64_t count)
{
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(count));
    for (int64_t i = 0; i < count; ++i) out.push_back(fmt::format("key{}", i));
    return out;
}

KLMLNodePtr keyNode(const std::string& key, const std::string& value)
{
    auto node = KLMLNode::create();
    node->setTag(key);
    node->setValue(value);
    node->setUnique(true);
    return node;
}

bool sameChildren(const KLMLNodePtr& node, const std::vector<KLMLNodePtr>& list)
{
    if (node->size() != static_cast<int>(list.size())) return false;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const KLMLNodePtr child = node->atIndex(static_cast<int>(i));
        if (child->tag() != list[i]->tag() || child->rawValue() != list[i]->rawValue()) return false;
    }
    return true;
}

// Times `ours` and `plain` turn about, each building and dropping its own result;
// reports both per child and "ratio", ours over plain.
template <typename Ours, typename Plain>
void runAgainstPlain(benchmark::State& state, int64_t count, const Ours& ours, const Plain& plain)
{
    Clock::duration oursTime{}, plainTime{};
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(ours());
        const auto middle = Clock::now();
        benchmark::DoNotOptimize(plain());
        oursTime += middle - start;
        plainTime += Clock::now() - middle;
    }
    const auto children = static_cast<double>(state.iterations()) * static_cast<double>(count);
    state.counters["ours_ns/child"] = std::chrono::duration<double, std::nano>(oursTime).count() / children;
    state.counters["plain_ns/child"] = std::chrono::duration<double, std::nano>(plainTime).count() / children;
    state.counters["ratio"] = plainTime.count() > 0 ? static_cast<double>(oursTime.count()) / plainTime.count() : 0.0;
    state.SetItemsProcessed(static_cast<int64_t>(children));
}

// A list of distinct keys written into one node, as a script table with that many
// entries becomes a settings node, against the same nodes appended to a vector.
void BM_KLMLWriteAt(benchmark::State& state)
{
    const std::vector<std::string> tags = keys(state.range(0));
    const std::string value = "value";
    const auto ours = [&] {
        auto node = KLMLNode::create();
        for (const std::string& tag : tags) node->writeAt(tag, value);
        return node;
    };
    const auto plain = [&] {
        std::vector<KLMLNodePtr> list;
        for (const std::string& tag : tags) list.push_back(keyNode(tag, value));
        return list;
    };
    if (!sameChildren(ours(), plain())) state.SkipWithError("writeAt and the vector hold different children");
    runAgainstPlain(state, state.range(0), ours, plain);
}
BENCHMARK(BM_KLMLWriteAt)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A node merged into a copy of one with the same keys, as a style is merged over its base,
// against copying the base's children and putting the other's in their places by hand.
void BM_KLMLMergeSameKeys(benchmark::State& state)
{
    const std::vector<std::string> tags = keys(state.range(0));
    const auto base = KLMLNode::create();
    const auto update = KLMLNode::create();
    std::vector<KLMLNodePtr> baseList, updateList;
    for (const std::string& tag : tags) {
        base->addChild(keyNode(tag, "old"));
        update->addChild(keyNode(tag, "new"));
        baseList.push_back(keyNode(tag, "old"));
        updateList.push_back(keyNode(tag, "new"));
    }
    const auto ours = [&] {
        const auto merged = base->clone();
        merged->merge(update);
        return merged;
    };
    const auto plain = [&] {
        std::vector<KLMLNodePtr> list;
        list.reserve(baseList.size());
        for (const KLMLNodePtr& node : baseList) list.push_back(node->clone());
        for (std::size_t i = 0; i < updateList.size(); ++i) list[i] = updateList[i]->clone();
        return list;
    };
    if (!sameChildren(ours(), plain())) state.SkipWithError("merge and the vector hold different children");
    runAgainstPlain(state, state.range(0), ours, plain);
}
BENCHMARK(BM_KLMLMergeSameKeys)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
