// A flat page: one block of N inline boxes, built and laid out by the HTML passes, against N
// plain widgets built and anchored in the same lines. The counter "ratio" is the page's time over
// the plain widgets'; run it at 1,000 and 10,000 boxes to see that both grow alike.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "framework/core/eventdispatcher.h"
#include "framework/core/stats.h"
#include "framework/html/htmlnode.h"
#include "framework/ui/layouts/uilayout.h"
#include "framework/ui/uiwidget.h"

namespace {

constexpr int PageWidth = 1024;
constexpr int BoxWidth = 37;
constexpr int BoxHeight = 12;
constexpr int PerLine = PageWidth / BoxWidth;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void settle()
{
    for (int i = 0; i < 8; ++i) g_dispatcher.poll();
}

UIWidgetPtr htmlWidget(DisplayType display)
{
    const UIWidgetPtr widget = UIWidget::create();
    const HtmlNodePtr node = HtmlNode::create(HtmlNodeType::Element, "div");
    widget->setHtmlNode(node);
    node->widget = widget;
    widget->setDisplay(display);
    return widget;
}

// The page's boxes from nothing to their places; the widgets are destroyed untimed.
double layOutPage(int count)
{
    const Clock::time_point start = Clock::now();
    const UIWidgetPtr root = UIWidget::create();
    root->setHtmlNode(HtmlNode::create());
    root->setRect(Rect(0, 0, PageWidth, 768));
    const UIWidgetPtr page = htmlWidget(DisplayType::Block);
    page->setId("page");
    root->addChild(page);
    page->applyCssDimension(true, std::to_string(PageWidth) + "px");
    page->applyCssDimension(false, "768px");
    page->scheduleHtmlTask(UIWidget::HtmlTask::AlignPass);
    std::vector<UIWidgetPtr> boxes;
    boxes.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const UIWidgetPtr box = htmlWidget(DisplayType::InlineBlock);
        box->setId("b" + std::to_string(i));
        page->addChild(box);
        box->applyCssDimension(true, std::to_string(BoxWidth) + "px");
        box->applyCssDimension(false, std::to_string(BoxHeight) + "px");
        box->scheduleHtmlTask(UIWidget::HtmlTask::AlignPass);
        boxes.push_back(box);
    }
    settle();
    const double seconds = secondsSince(start);
    // A node and its widget hold each other until the widget is destroyed; the page's
    // destruction takes its boxes down without removing them one by one.
    page->destroy();
    root->destroy();
    g_dispatcher.poll();
    return seconds;
}

// The same lines of plain widgets: each box after the one before it, each line below the first
// box of the line before. One pass of the parent's layout places them all.
double anchorPlainWidgets(int count)
{
    const Clock::time_point start = Clock::now();
    const UIWidgetPtr page = UIWidget::create();
    page->setRect(Rect(0, 0, PageWidth, 768));
    std::vector<UIWidgetPtr> boxes;
    boxes.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const UIWidgetPtr box = UIWidget::create();
        box->setId("p" + std::to_string(i));
        page->addChild(box);
        if (i == 0) page->getLayout()->disableUpdates();
        box->resize(BoxWidth, BoxHeight);
        if (i % PerLine == 0) {
            box->addAnchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
            if (i == 0)
                box->addAnchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
            else
                box->addAnchor(Fw::AnchorTop, "p" + std::to_string(i - PerLine), Fw::AnchorBottom);
        } else {
            const std::string previous = "p" + std::to_string(i - 1);
            box->addAnchor(Fw::AnchorLeft, previous, Fw::AnchorRight);
            box->addAnchor(Fw::AnchorTop, previous, Fw::AnchorTop);
        }
        boxes.push_back(box);
    }
    page->getLayout()->enableUpdates();
    page->getLayout()->update();
    settle();
    const double seconds = secondsSince(start);
    page->destroy();
    g_dispatcher.poll();
    return seconds;
}

void BM_HtmlFlatPageAgainstPlainWidgets(benchmark::State& state)
{
    g_dispatcher.init(1);
    g_stats.pause();
    const int count = static_cast<int>(state.range(0));
    double page = 0;
    double plain = 0;
    for (auto _ : state) {
        const double seconds = layOutPage(count);
        state.SetIterationTime(seconds);
        page += seconds;
        plain += anchorPlainWidgets(count);
    }
    state.counters["page_ms"] = benchmark::Counter(page * 1000 / static_cast<double>(state.iterations()));
    state.counters["plain_ms"] = benchmark::Counter(plain * 1000 / static_cast<double>(state.iterations()));
    state.counters["ratio"] = benchmark::Counter(plain > 0 ? page / plain : 0);
    state.SetItemsProcessed(state.iterations() * count);
    g_stats.resume();
    g_dispatcher.shutdown();
}
BENCHMARK(BM_HtmlFlatPageAgainstPlainWidgets)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
