/*
 * Measures how fast RelayOrder takes in duplicated, locally shuffled packet numbers, against a
 * small ordered map fed the same sequence. The sequence is built once from a fixed seed and
 * shared. Both sides start each iteration with an empty container, because the numbers begin at 1
 * again, and reuse one message so that no payload is allocated per packet.
 */
#include <map>
#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "framework/net/relayorder.h"

namespace {

// Packet numbers as two proxies deliver them: each message twice, windows of
// eight shuffled.
const std::vector<uint32_t>& arrivals()
{
    static const std::vector<uint32_t> numbers = [] {
        std::vector<uint32_t> out;
        std::mt19937 random(7);
        for (uint32_t base = 1; base <= 100000; base += 8) {
            std::vector<uint32_t> window;
            for (uint32_t i = 0; i < 8; ++i) window.push_back(base + i), window.push_back(base + i);
            // Shuffling stays inside the window, so both copies of 1 to 8 arrive before any 9. The
            // 12500 windows give 200000 arrivals.
            std::shuffle(window.begin(), window.end(), random);
            out.insert(out.end(), window.begin(), window.end());
        }
        return out;
    }();
    return numbers;
}

void BM_RelayOrderAccept(benchmark::State& state)
{
    const auto message = std::make_shared<std::vector<uint8_t>>(64);
    for (auto _ : state) {
        RelayOrder order;
        std::size_t delivered = 0;
        for (const uint32_t number : arrivals()) order.accept(number, message, [&](const auto&) { ++delivered; });
        benchmark::DoNotOptimize(delivered);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * arrivals().size()));
}
BENCHMARK(BM_RelayOrderAccept)->Unit(benchmark::kMillisecond);

// Baseline: a plain std::map insert of every arrival and erase of the front.
void BM_RelayOrderMapBaseline(benchmark::State& state)
{
    const auto message = std::make_shared<std::vector<uint8_t>>(64);
    for (auto _ : state) {
        std::map<uint32_t, std::shared_ptr<std::vector<uint8_t>>> held;
        for (const uint32_t number : arrivals()) {
            held.emplace(number, message);
            // Keeps eight entries: with 1 to 8 held, a 9 pushes out the 1. Older windows go first,
            // so a second copy still finds its number held and emplace ignores it.
            if (held.size() > 8) held.erase(held.begin());
        }
        benchmark::DoNotOptimize(held);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * arrivals().size()));
}
BENCHMARK(BM_RelayOrderMapBaseline)->Unit(benchmark::kMillisecond);

} // namespace
