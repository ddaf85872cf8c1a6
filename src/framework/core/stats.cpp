/*
 * Collects timings per kind and the set of live widgets, and renders both as text, either in
 * aligned columns or as fields split by '|'. A timing begins in AutoStat, which measures a span
 * and passes the finished record to addTimer(); there it is summed by name and, if slow, also kept
 * whole. One mutex guards the timers, slow records and widget set, while the creation and
 * destruction counts are updated outside it. The widget report combines that set with a walk of
 * the widget tree, made through callbacks, to find widgets that the root does not reach.
 */
#include "stats.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

namespace {

// A name fills at most 45 columns, which leaves at least 5 for the value that ends at column 50.
constexpr std::size_t NameWidth = 45;
constexpr std::size_t FirstColumnEnd = 50;

// The steady clock does not jump when the system time is set, so a difference of two readings
// cannot turn negative.
int64_t steadyNanos()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The name cut to 45 characters, then the value right-aligned so that its field
// ends at column 50 whatever the name's length.
void appendFirstColumns(std::string& out, const std::string_view name, const uint64_t value)
{
    const std::string_view cut = name.substr(0, NameWidth);
    // "abc" gets a field of 47 and a full 45-character name one of 5; both end at column 50, under
    // a header built as 8 + 42. A value wider than its field pushes the later columns to the
    // right.
    fmt::format_to(std::back_inserter(out), "{}{:>{}}", cut, value, FirstColumnEnd - cut.size());
}

// The limit itself is still admitted: 10 lets 0 to 10 through, eleven rows, 0 lets one through and
// a negative limit none. The sum is 64-bit so that the largest int does not overflow.
bool underLimit(const std::size_t written, const int limit)
{
    return static_cast<int64_t>(written) < int64_t{limit} + 1;
}

} // namespace

Stats::Stats(const TimeSource now) : m_now(now) {}

Stats::~Stats() = default;

void Stats::addTimer(const int kind, TimingRecord&& record)
{
    // Tested before the lock is taken, so records that are dropped cost no waiting.
    if (!validKind(kind) || isPaused()) return;

    std::lock_guard lock(m_mutex);
    KindData& data = m_kinds[kind];
    // The key is copied, not moved, because the whole record may still go into the slow list
    // below. The description stays that of the first record under the name.
    auto [it, inserted] = data.timers.try_emplace(record.name);
    Timer& timer = it->second;
    if (inserted) timer.description = record.description;
    ++timer.calls;
    timer.total += record.elapsed;

    if (record.elapsed > SlowMicros) {
        // The oldest slow record makes room for the newest. The move comes last, after the
        // record's other uses.
        if (data.slow.size() > MaxSlowRecords) data.slow.pop_front();
        data.slow.push_back(std::move(record));
    }
}

// Times are summed in microseconds. With totals of 3000 and 1000 and 20000 elapsed, the first row
// shows 3 ms, 75 % of the measured time and 15 % of the elapsed time; all divisions round down.
std::string Stats::get(const int kind, const int limit, const bool pretty)
{
    if (!validKind(kind)) return {};

    std::lock_guard lock(m_mutex);
    const KindData& data = m_kinds[kind];
    const int64_t now = m_now();
    const auto elapsed = static_cast<uint64_t>(now - data.since);
    uint64_t sum = 0;
    for (const auto& [name, timer] : data.timers) sum += static_cast<uint64_t>(timer.total);
    // Both values are divisors below. With nothing measured the result is empty, without even a
    // header.
    if (sum == 0 || elapsed == 0) return {};

    // The views point at the keys of the timer map, so they hold only while the lock is kept.
    std::vector<std::pair<std::string_view, const Timer*>> sorted;
    sorted.reserve(data.timers.size());
    for (const auto& [name, timer] : data.timers) sorted.emplace_back(name, &timer);
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& a, const auto& b) { return a.second->total > b.second->total; });

    std::string out;
    auto it = std::back_inserter(out);
    if (pretty)
        fmt::format_to(it, "Function{:>42}{:>10}{:>10}{:>10}\n", "Calls", "Time (ms)", "Time (%)", "Cpu (%)");
    else
        fmt::format_to(it, "Stats|{}|{}|{}|{}|{}\n", kind, limit, now, sum, elapsed);

    for (std::size_t i = 0; i < sorted.size() && underLimit(i, limit); ++i) {
        const auto& [name, timer] = sorted[i];
        const auto total = static_cast<uint64_t>(timer->total);
        if (pretty) {
            appendFirstColumns(out, name, static_cast<uint32_t>(timer->calls));
            fmt::format_to(std::back_inserter(out), "{:>10}{:>10}{:>10}\n", total / 1000, total * 100 / sum,
                           total * 100 / elapsed);
        } else {
            fmt::format_to(std::back_inserter(out), "{}|{}|{}\n", name, timer->calls, timer->total);
        }
    }
    return out;
}

// Restarts the period against which get() measures the share of elapsed time. Slow records stay
// until clearSlow().
void Stats::clear(const int kind)
{
    if (!validKind(kind)) return;
    std::lock_guard lock(m_mutex);
    m_kinds[kind].since = m_now();
    m_kinds[kind].timers.clear();
}

void Stats::clearAll()
{
    std::lock_guard lock(m_mutex);
    for (KindData& data : m_kinds) {
        data.timers.clear();
        data.slow.clear();
    }
    m_sleepTime.store(0, std::memory_order_relaxed);
}

// Lists records from oldest to newest, not by duration. Those under the minimum are skipped
// without counting towards the limit.
std::string Stats::getSlow(const int kind, const int limit, const uint32_t minMillis, const bool pretty)
{
    if (!validKind(kind)) return {};

    std::lock_guard lock(m_mutex);
    std::string out;
    auto it = std::back_inserter(out);
    if (pretty)
        fmt::format_to(it, "Function{:>42}{:>20}\n", "Time (ms)", "Extra description");
    else
        fmt::format_to(it, "Slow|{}|{}|{}|{}\n", kind, limit, minMillis, m_now());

    // Widened before multiplying, since a minimum above 4294967 ms would overflow 32 bits.
    const int64_t minMicros = int64_t{minMillis} * 1000;
    std::size_t written = 0;
    for (const TimingRecord& record : m_kinds[kind].slow) {
        if (!underLimit(written, limit)) break;
        if (record.elapsed < minMicros) continue;
        ++written;
        if (pretty) {
            appendFirstColumns(out, record.name, static_cast<uint64_t>(record.elapsed) / 1000);
            fmt::format_to(std::back_inserter(out), "{:>20}\n", record.description);
        } else {
            fmt::format_to(std::back_inserter(out), "{}|{}|{}\n", record.name, record.elapsed, record.description);
        }
    }
    return out;
}

void Stats::clearSlow(const int kind)
{
    if (!validKind(kind)) return;
    std::lock_guard lock(m_mutex);
    m_kinds[kind].slow.clear();
}

void Stats::addWidget(UIWidget* widget)
{
    m_createdWidgets.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard lock(m_mutex);
    m_widgets.insert(widget);
}

// Must run before the widget's memory is gone, because getWidgetsInfo() hands the stored pointers
// to the tree callbacks.
void Stats::removeWidget(UIWidget* widget)
{
    m_destroyedWidgets.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard lock(m_mutex);
    m_widgets.erase(widget);
}

std::size_t Stats::liveWidgetCount()
{
    std::lock_guard lock(m_mutex);
    return m_widgets.size();
}

namespace {

constexpr int ActiveWidgetMinDescendants = 50;
constexpr int CrowdedSourceMinWidgets = 20;

struct SourceCount
{
    int widgets{0};
    int64_t useCount{0};
};

// Sources need more than minWidgets widgets, so 20 demands at least 21. The map yields names in
// order and the sort is stable, so equal counts stay alphabetical.
void appendSources(std::string& out, const std::map<std::string, SourceCount>& sources, const int minWidgets,
                   const int limit)
{
    std::vector<std::pair<const std::string*, SourceCount>> sorted;
    for (const auto& [source, count] : sources)
        if (count.widgets > minWidgets) sorted.emplace_back(&source, count);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.second.widgets > b.second.widgets; });
    // At least one line is allowed; a negative limit would otherwise become a huge unsigned
    // number.
    const std::size_t lines = static_cast<std::size_t>(std::max(limit, 1));
    for (std::size_t i = 0; i < sorted.size() && i < lines; ++i)
        fmt::format_to(std::back_inserter(out), "{}|{}|{}\n", *sorted[i].first, sorted[i].second.widgets,
                       sorted[i].second.useCount);
}

} // namespace

std::string Stats::getWidgetsInfo(const int limit, const bool pretty)
{
    // Works on a copy so that the callbacks run without the lock held. The pointers are used until
    // the end of the report, so the widgets must outlive it.
    std::vector<UIWidget*> widgets;
    {
        std::lock_guard lock(m_mutex);
        widgets.assign(m_widgets.begin(), m_widgets.end());
    }
    const WidgetTree& tree = m_widgetTree;
    // Without every callback no tree is walked: all widgets fall under an empty source and count
    // as unvisited.
    const bool haveTree = tree.root && tree.children && tree.id && tree.source && tree.useCount;
    UIWidget* const root = haveTree ? tree.root() : nullptr;

    // Descendant counts of every widget reachable from the root.
    std::unordered_map<UIWidget*, int> descendants;
    std::unordered_map<UIWidget*, std::vector<UIWidget*>> children;
    std::function<int(UIWidget*)> count = [&](UIWidget* widget) {
        if (descendants.contains(widget)) return descendants[widget]; // a widget seen twice is counted once
        // Entered before the recursion, so that a cycle in the tree finds the entry and ends.
        descendants[widget] = 0;
        // The reference survives the insertions made by the recursion, because unordered_map does
        // not move its elements when it rehashes.
        auto& list = children[widget];
        tree.children(widget, list);
        int total = static_cast<int>(list.size());
        for (UIWidget* child : list) total += count(child);
        descendants[widget] = total;
        return total;
    };
    if (root) count(root);

    std::map<std::string, SourceCount> all;
    std::map<std::string, SourceCount> unused;
    int unvisited = 0;
    for (UIWidget* widget : widgets) {
        const std::string source = haveTree ? tree.source(widget) : std::string();
        const int uses = haveTree ? tree.useCount(widget) : 0;
        all[source].widgets += 1;
        all[source].useCount += uses;
        if (!descendants.contains(widget)) {
            ++unvisited;
            unused[source].widgets += 1;
            unused[source].useCount += uses;
        }
    }

    std::string out;
    // The iterator appends to the string's current end, so it can be mixed with direct appends to
    // the same string.
    auto it = std::back_inserter(out);
    const auto counts = [&](const char* label, uint32_t created, uint32_t destroyed, const int* unvisitedCount) {
        // Signed 64-bit, so more destructions than creations show as a negative number. With 120
        // created, 20 destroyed and 5 unvisited, the pretty line reads "Widgets: 100 (20/120/5)".
        const int64_t alive = int64_t{created} - destroyed;
        if (pretty)
            fmt::format_to(it, "{}: {} ({}/{}", label, alive, destroyed, created);
        else
            fmt::format_to(it, "{}|{}|{}", alive, destroyed, created);
        if (unvisitedCount) fmt::format_to(it, "{}{}", pretty ? "/" : "|", *unvisitedCount);
        out += pretty ? ")\n" : "\n";
    };
    counts("Widgets", createdWidgets(), destroyedWidgets(), &unvisited);
    counts("Textures", createdTextures(), destroyedTextures(), nullptr);
    counts("Creatures", createdCreatures(), destroyedCreatures(), nullptr);
    counts("Things", createdThings(), destroyedThings(), nullptr);

    out += "Active widgets (Widget|Childerns)\n";
    std::function<void(UIWidget*, int)> active = [&](UIWidget* widget, const int depth) {
        // The limit serves as the greatest depth here. In a tree no child has more descendants
        // than its parent, so a whole branch can be dropped at its first small widget.
        if (depth >= limit || descendants[widget] < ActiveWidgetMinDescendants) return;
        fmt::format_to(it, "{}{}|{}\n", std::string(static_cast<std::size_t>(depth), '-'), tree.id(widget),
                       descendants[widget]);
        for (UIWidget* child : children[widget]) active(child, depth + 1);
    };
    if (root) active(root, 0);

    out += pretty ? "\n\nAll Widgets (Source|Widgets|UseCount)\n\n" : "AllWidgets|Source|Widgets|UseCount\n";
    appendSources(out, all, CrowdedSourceMinWidgets, limit);
    out += pretty ? "\n\nUnused Widgets (Source|Widgets|UseCount)\n\n" : "UnusedWidgets|Source|Widgets|UseCount\n";
    appendSources(out, unused, 0, limit);
    return out;
}

void AutoStat::begin(const int kind, const std::string_view name, const std::string_view description)
{
    m_kind = kind;
    m_record.emplace(TimingRecord{0, std::string(name), std::string(description)});
    // The clock is read last, so copying the strings is not part of the measured span.
    m_start = steadyNanos();
}

// Needs a begin() before it, as the record is used unchecked. Nanoseconds become whole
// microseconds, rounded down: 1999 ns count as 1.
void AutoStat::finish()
{
    m_record->elapsed = (steadyNanos() - m_start) / 1000;
    g_stats.addTimer(m_kind, std::move(*m_record));
}
