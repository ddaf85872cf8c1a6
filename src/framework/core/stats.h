#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "framework/stdext/time.h"

class UIWidget;

// One finished measurement.
struct TimingRecord
{
    int64_t elapsed{0}; // microseconds
    std::string name;
    std::string description;
};

// Collects named timings per kind and keeps runs above one millisecond as slow
// records. AutoStats end on every thread, so the collections sit under one mutex.
class Stats
{
public:
    enum Kind : int
    {
        MainLoop = 1,  // main-thread poll steps and g_dispatcher polls
        Render = 2,    // drawing, buffer swaps and the other dispatchers' polls
        Events = 3,    // each event a dispatcher runs
        Callbacks = 4, // script callbacks on objects and global tables
        Protocol = 6,  // server messages parsed by the game protocol
    };
    static constexpr int KindCount = 7;
    static constexpr int64_t SlowMicros = 1000;
    static constexpr std::size_t MaxSlowRecords = 10000;

    // What the widget report reads of the UI layer, which installs it when the
    // root widget exists. Widgets are walked on the logic thread.
    struct WidgetTree
    {
        UIWidget* (*root)() = nullptr;
        void (*children)(UIWidget* widget, std::vector<UIWidget*>& out) = nullptr;
        std::string (*id)(UIWidget* widget) = nullptr;
        std::string (*source)(UIWidget* widget) = nullptr;
        int (*useCount)(UIWidget* widget) = nullptr;
    };

    using TimeSource = int64_t (*)();
    // The time source is the program clock; tests hand in their own.
    explicit Stats(TimeSource now = stdext::micros);
    ~Stats();

    void addTimer(int kind, TimingRecord&& record);

    int types() const { return KindCount; }
    std::string get(int kind, int limit, bool pretty);
    void clear(int kind);
    void clearAll();
    std::string getSlow(int kind, int limit, uint32_t minMillis, bool pretty);
    void clearSlow(int kind);

    void pause() { m_paused.exchange(true); }
    void resume() { m_paused.exchange(false); }
    bool isPaused() const { return m_paused.load(std::memory_order_relaxed); }

    int64_t getSleepTime() const { return m_sleepTime.load(std::memory_order_relaxed); }
    void resetSleepTime() { m_sleepTime.store(0, std::memory_order_relaxed); }

    // Object counters, fed by the constructors and destructors of their owners.
    void addWidget(UIWidget* widget);
    void removeWidget(UIWidget* widget);
    void addTexture() { m_createdTextures.fetch_add(1, std::memory_order_relaxed); }
    void removeTexture() { m_destroyedTextures.fetch_add(1, std::memory_order_relaxed); }
    void addThing() { m_createdThings.fetch_add(1, std::memory_order_relaxed); }
    void removeThing() { m_destroyedThings.fetch_add(1, std::memory_order_relaxed); }
    void addCreature() { m_createdCreatures.fetch_add(1, std::memory_order_relaxed); }
    void removeCreature() { m_destroyedCreatures.fetch_add(1, std::memory_order_relaxed); }

    uint32_t createdWidgets() const { return m_createdWidgets.load(std::memory_order_relaxed); }
    uint32_t destroyedWidgets() const { return m_destroyedWidgets.load(std::memory_order_relaxed); }
    uint32_t createdTextures() const { return m_createdTextures.load(std::memory_order_relaxed); }
    uint32_t destroyedTextures() const { return m_destroyedTextures.load(std::memory_order_relaxed); }
    uint32_t createdThings() const { return m_createdThings.load(std::memory_order_relaxed); }
    uint32_t destroyedThings() const { return m_destroyedThings.load(std::memory_order_relaxed); }
    uint32_t createdCreatures() const { return m_createdCreatures.load(std::memory_order_relaxed); }
    uint32_t destroyedCreatures() const { return m_destroyedCreatures.load(std::memory_order_relaxed); }
    std::size_t liveWidgetCount();
    void setWidgetTree(const WidgetTree& tree) { m_widgetTree = tree; }
    std::string getWidgetsInfo(int limit, bool pretty);

private:
    struct Timer
    {
        int32_t calls{0};
        int64_t total{0};
        std::string description;
    };
    struct KindData
    {
        std::unordered_map<std::string, Timer> timers;
        std::deque<TimingRecord> slow;
        int64_t since{0};
    };

    static bool validKind(int kind) { return kind >= 0 && kind < KindCount; }

    TimeSource m_now;
    std::mutex m_mutex;
    std::array<KindData, KindCount> m_kinds;
    std::unordered_set<UIWidget*> m_widgets;
    WidgetTree m_widgetTree;
    std::atomic<int64_t> m_sleepTime{0};
    std::atomic<bool> m_paused{false};
    std::atomic<uint32_t> m_createdWidgets{0}, m_destroyedWidgets{0};
    std::atomic<uint32_t> m_createdTextures{0}, m_destroyedTextures{0};
    std::atomic<uint32_t> m_createdThings{0}, m_destroyedThings{0};
    std::atomic<uint32_t> m_createdCreatures{0}, m_destroyedCreatures{0};
};

extern Stats g_stats;

// Times its own scope and hands the result to g_stats. While statistics are
// paused it costs one flag test and allocates nothing.
class AutoStat
{
public:
    AutoStat(int kind, std::string_view name, std::string_view description = {})
    {
        if (!g_stats.isPaused()) begin(kind, name, description);
    }
    ~AutoStat()
    {
        if (m_record) finish();
    }
    AutoStat(const AutoStat&) = delete;
    AutoStat& operator=(const AutoStat&) = delete;

private:
    void begin(int kind, std::string_view name, std::string_view description);
    void finish();

    int m_kind{0};
    int64_t m_start{0}; // steady clock, nanoseconds
    std::optional<TimingRecord> m_record;
};
