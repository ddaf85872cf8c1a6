#include <benchmark/benchmark.h>

#include <atomic>

#include "framework/core/eventdispatcher.h"
#include "framework/core/stats.h"

namespace {

constexpr int Batch = 1000;

// Events posted by one thread may run after that thread's benchmark body ends,
// so what they touch must outlive it.
std::atomic<int64_t> eventsRun{0};

// Shared by the benchmark threads; only thread 0 polls, as one logic thread would.
EventDispatcher& sharedDispatcher()
{
    static EventDispatcher* dispatcher = [] {
        auto* created = new EventDispatcher;
        created->init(EventDispatcher::workerPoolSize());
        return created;
    }();
    return *dispatcher;
}

// Post a batch of events and poll them; timing is paused so the figure is the
// dispatcher's own cost.
void BM_PostAndPoll(benchmark::State& state)
{
    EventDispatcher& dispatcher = sharedDispatcher();
    g_stats.pause();
    for (auto _ : state) {
        for (int i = 0; i < Batch; ++i) dispatcher.addEvent([] { eventsRun.fetch_add(1, std::memory_order_relaxed); });
        if (state.thread_index() == 0) dispatcher.poll();
    }
    if (state.thread_index() == 0) dispatcher.poll();
    g_stats.resume();
    state.SetItemsProcessed(state.iterations() * Batch);
}
BENCHMARK(BM_PostAndPoll)->Threads(1)->Threads(4)->UseRealTime();

// The same with statistics on: one timing record per event.
void BM_PostAndPollTimed(benchmark::State& state)
{
    EventDispatcher dispatcher;
    dispatcher.init(2);
    int ran = 0;
    for (auto _ : state) {
        for (int i = 0; i < Batch; ++i) dispatcher.addEvent([&ran] { ++ran; });
        dispatcher.poll();
    }
    benchmark::DoNotOptimize(ran);
    state.SetItemsProcessed(state.iterations() * Batch);
}
BENCHMARK(BM_PostAndPollTimed);

void BM_AutoStatPaused(benchmark::State& state)
{
    g_stats.pause();
    for (auto _ : state) {
        AutoStat stat(Stats::Events, "BenchmarkScope");
        benchmark::DoNotOptimize(&stat);
    }
    g_stats.resume();
}
BENCHMARK(BM_AutoStatPaused);

void BM_AutoStatActive(benchmark::State& state)
{
    for (auto _ : state) {
        AutoStat stat(Stats::Events, "BenchmarkScope");
        benchmark::DoNotOptimize(&stat);
    }
}
BENCHMARK(BM_AutoStatActive);

} // namespace
