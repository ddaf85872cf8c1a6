#include <benchmark/benchmark.h>

#include <bitset>

#include "client/game/game.h"

namespace {

// The feature numbers a thing reader or a draw asks in turn.
constexpr int Asked[] = {18, 56, 100, 59, 71, 116, 135, 12, 22, 24};

// Readers and draws ask the session for features per thing.
void BM_GameFeature(benchmark::State& state)
{
    Game game;
    for (int feature : {18, 71, 116}) game.enableFeature(feature);
    for (auto _ : state) {
        int set = 0;
        for (int i = 0; i < 1000; ++i) set += game.getFeature(Asked[i % 10]);
        benchmark::DoNotOptimize(set);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_GameFeature);

// Baseline: the same questions put to a plain bitset without the range check.
void BM_GameFeatureBaseline(benchmark::State& state)
{
    std::bitset<Qel::LastGameFeature> features;
    for (int feature : {18, 71, 116}) features.set(feature);
    for (auto _ : state) {
        int set = 0;
        for (int i = 0; i < 1000; ++i) set += features[static_cast<std::size_t>(Asked[i % 10])];
        benchmark::DoNotOptimize(set);
        benchmark::DoNotOptimize(features);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_GameFeatureBaseline);

} // namespace
