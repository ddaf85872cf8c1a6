// Removing the boxes of a flat page one by one, as a script destroying each widget does, against
// the same removals of plain anchored widgets. The counter "ratio" is the page's time over the
// plain widgets'; run it at 1,000 and 10,000 boxes to see that both grow alike.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "../benchboxpages.h"

namespace {

using Clock = std::chrono::steady_clock;

// Destroys the boxes first to last and lets the deferred passes run. Out of line, so that a
// profile finds the timed part alone. A page left with a box, or a node, has gone wrong.
[[gnu::noinline]] double removeOneByOne(const boxpages::Page& page)
{
    const Clock::time_point start = Clock::now();
    for (const UIWidgetPtr& box : page.boxes) box->destroy();
    boxpages::settle();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const HtmlNodePtr& node = page.page->getHtmlNode();
    const bool emptied = page.page->getChildCount() == 0 && (!node || node->children.empty());
    return emptied ? seconds : -1;
}

// The rest of the page goes untimed.
double destroyOneByOne(const boxpages::Page& page)
{
    const double seconds = removeOneByOne(page);
    boxpages::destroy(page);
    return seconds;
}

// Every box shares its tag and a class with all the others, so each removal meets the page's
// longest index lists.
std::vector<std::string> boxClasses(int box)
{
    return {"box", box % 2 ? "odd" : "even"};
}

// Apart, so that a profile tells the two sides' removals by their callers.
[[gnu::noinline]] double destroyHtmlPage(int count)
{
    return destroyOneByOne(boxpages::buildHtmlPage(count, boxClasses));
}

[[gnu::noinline]] double destroyPlainWidgets(int count)
{
    return destroyOneByOne(boxpages::anchorPlainWidgets(count));
}

void BM_HtmlPageRemovalsAgainstPlainWidgets(benchmark::State& state)
{
    boxpages::runAgainstPlain(state, destroyHtmlPage, destroyPlainWidgets);
}
BENCHMARK(BM_HtmlPageRemovalsAgainstPlainWidgets)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
