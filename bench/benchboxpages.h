#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "framework/core/eventdispatcher.h"
#include "framework/core/stats.h"
#include "framework/html/htmlnode.h"
#include "framework/ui/layouts/uilayout.h"
#include "framework/ui/uiwidget.h"

// A flat page of inline boxes built by the HTML passes, and the same lines of plain anchored
// widgets, for the benchmarks that weigh the HTML side against the plain one.
namespace boxpages {

constexpr int PageWidth = 1024;
constexpr int BoxWidth = 37;
constexpr int BoxHeight = 12;
constexpr int PerLine = PageWidth / BoxWidth;

inline void settle()
{
    for (int i = 0; i < 8; ++i) g_dispatcher.poll();
}

inline UIWidgetPtr htmlWidget(DisplayType display, std::vector<std::string> classes = {})
{
    const UIWidgetPtr widget = UIWidget::create();
    const HtmlNodePtr node = HtmlNode::create(HtmlNodeType::Element, "div");
    node->classes = std::move(classes);
    widget->setHtmlNode(node);
    node->widget = widget;
    widget->setDisplay(display);
    return widget;
}

struct Page
{
    UIWidgetPtr root;
    UIWidgetPtr page;
    std::vector<UIWidgetPtr> boxes;
};

// Boxes "b0", "b1", ... in one block; `classesOf` (box number) gives each box's classes.
template <typename ClassesOf> Page buildHtmlPage(int count, ClassesOf classesOf)
{
    Page out;
    out.root = UIWidget::create();
    out.root->setHtmlNode(HtmlNode::create());
    out.root->setRect(Rect(0, 0, PageWidth, 768));
    out.page = htmlWidget(DisplayType::Block);
    out.page->setId("page");
    out.root->addChild(out.page);
    out.page->applyCssDimension(true, std::to_string(PageWidth) + "px");
    out.page->applyCssDimension(false, "768px");
    out.page->scheduleHtmlTask(UIWidget::HtmlTask::AlignPass);
    out.boxes.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const UIWidgetPtr box = htmlWidget(DisplayType::InlineBlock, classesOf(i));
        box->setId("b" + std::to_string(i));
        out.page->addChild(box);
        box->applyCssDimension(true, std::to_string(BoxWidth) + "px");
        box->applyCssDimension(false, std::to_string(BoxHeight) + "px");
        box->scheduleHtmlTask(UIWidget::HtmlTask::AlignPass);
        out.boxes.push_back(box);
    }
    settle();
    return out;
}

// Boxes "p0", "p1", ...: each after the one before it, each line below the first box of the
// line before. One deferred pass of the parent's layout places them all.
inline Page anchorPlainWidgets(int count)
{
    Page out;
    out.page = UIWidget::create();
    out.page->setRect(Rect(0, 0, PageWidth, 768));
    out.boxes.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const UIWidgetPtr box = UIWidget::create();
        box->setId("p" + std::to_string(i));
        out.page->addChild(box);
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
        out.boxes.push_back(box);
    }
    // As a module builds: every anchor asks for the deferred pass, which the polls then run.
    settle();
    return out;
}

// A node and its widget hold each other until the widget is destroyed; the page's destruction
// takes its boxes down without removing them one by one.
inline void destroy(const Page& page)
{
    page.page->destroy();
    if (page.root) page.root->destroy();
    g_dispatcher.poll();
}

// Times `timePage` (count) as the benchmark's manual time and `timePlain` (count) beside it, in
// turns; reports both means and the page's time over the plain widgets' as "ratio". A side whose
// work did not end as it should returns a negative time, and the run stops with an error. The
// caller has the services both sides need running.
template <typename TimePage, typename TimePlain>
void timeAgainstPlain(benchmark::State& state, TimePage timePage, TimePlain timePlain)
{
    const int count = static_cast<int>(state.range(0));
    // One untimed round of each first: the first to run would pay for faulting in fresh memory that
    // the other then reuses, and a single long iteration is all a large page gets timed.
    const char* const unlike = "the page and the plain widgets did not end alike";
    if (timePage(count) < 0 || timePlain(count) < 0) state.SkipWithError(unlike);
    double page = 0;
    double plain = 0;
    for (auto _ : state) {
        const double seconds = timePage(count);
        const double plainSeconds = timePlain(count);
        if (seconds < 0 || plainSeconds < 0) {
            state.SkipWithError(unlike);
            break;
        }
        state.SetIterationTime(seconds);
        page += seconds;
        plain += plainSeconds;
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["page_ms"] = benchmark::Counter(page * 1000 / iterations);
    state.counters["plain_ms"] = benchmark::Counter(plain * 1000 / iterations);
    state.counters["ratio"] = benchmark::Counter(plain > 0 ? page / plain : 0);
    state.SetItemsProcessed(state.iterations() * count);
}

// The same with the event dispatcher, which is all the widget pages need.
template <typename TimePage, typename TimePlain>
void runAgainstPlain(benchmark::State& state, TimePage timePage, TimePlain timePlain)
{
    g_dispatcher.init(1);
    g_stats.pause();
    timeAgainstPlain(state, timePage, timePlain);
    g_stats.resume();
    g_dispatcher.shutdown();
}

} // namespace boxpages
