// A flat page: one block of N inline boxes, built and laid out by the HTML passes, against N
// plain widgets built and anchored in the same lines. The counter "ratio" is the page's time over
// the plain widgets'; run it at 1,000 and 10,000 boxes to see that both grow alike.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "../benchboxpages.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The page's boxes from nothing to their places; the widgets are destroyed untimed.
double layOutPage(int count)
{
    const Clock::time_point start = Clock::now();
    const boxpages::Page page = boxpages::buildHtmlPage(count, [](int) { return std::vector<std::string>{}; });
    const double seconds = secondsSince(start);
    boxpages::destroy(page);
    return seconds;
}

double anchorPlainWidgets(int count)
{
    const Clock::time_point start = Clock::now();
    const boxpages::Page page = boxpages::anchorPlainWidgets(count);
    const double seconds = secondsSince(start);
    boxpages::destroy(page);
    return seconds;
}

void BM_HtmlFlatPageAgainstPlainWidgets(benchmark::State& state)
{
    boxpages::runAgainstPlain(state, layOutPage, anchorPlainWidgets);
}
BENCHMARK(BM_HtmlFlatPageAgainstPlainWidgets)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
