/*
 * Times two string helpers: casting text to a Color, once for each of several notations, and
 * resolving a path against the file that refers to it.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "framework/core/color.h"
#include "framework/stdext/cast.h"
#include "framework/stdext/string.h"

namespace {

void BM_ColorCast(benchmark::State& state, const char* text)
{
    // Reused by all iterations, so creating it is not measured.
    Color color;
    for (auto _ : state) {
        benchmark::DoNotOptimize(stdext::cast(text, color));
        benchmark::DoNotOptimize(color);
    }
}
BENCHMARK_CAPTURE(BM_ColorCast, hex, "#ff8000cc");
BENCHMARK_CAPTURE(BM_ColorCast, builtin, "lightGray");
BENCHMARK_CAPTURE(BM_ColorCast, css, "mediumspringgreen");
BENCHMARK_CAPTURE(BM_ColorCast, rgba, "rgba(255, 128, 0, 0.5)");
BENCHMARK_CAPTURE(BM_ColorCast, hsl, "hsl(210,50%,40%)");

void BM_ResolvePath(benchmark::State& state)
{
    const std::string source = "/modules/game_interface/widgets/minimap.lua";
    for (auto _ : state) benchmark::DoNotOptimize(stdext::resolve_path("images/arrow.png", source));
}
BENCHMARK(BM_ResolvePath);

void BM_ResolveAbsolutePath(benchmark::State& state)
{
    const std::string source = "/modules/game_interface/widgets/minimap.lua";
    // Same source as the benchmark above; only the leading slash differs, so the two results show
    // what a relative path costs beside an absolute one.
    for (auto _ : state) benchmark::DoNotOptimize(stdext::resolve_path("/images/arrow.png", source));
}
BENCHMARK(BM_ResolveAbsolutePath);

} // namespace
