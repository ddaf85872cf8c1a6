/*
 * Times two ways of laying out a page of roughly 5,000 widgets with Google Benchmark: HTML flow
 * driven by display types and CSS sizes, and plain widgets placed by anchors. The HTML case builds
 * its tree once and times only repeated size and align passes, while the plain case also times
 * creation and destruction, so the two figures cover different work. Both share the global
 * dispatcher and statistics, which each benchmark sets up at its start and puts back at its end.
 * Layout work runs when the dispatcher is polled, so the polls belong to the timed loops.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "framework/core/eventdispatcher.h"
#include "framework/core/stats.h"
#include "framework/html/htmlnode.h"
#include "framework/ui/uihtmllayout.h"
#include "framework/ui/uiwidget.h"

namespace {

struct Page
{
    // Must be set before the page goes out of scope, because the destructor calls through it. It
    // is not in widgets, so it is neither scheduled nor counted.
    UIWidgetPtr root;
    std::vector<UIWidgetPtr> widgets;
    int next{0};

    UIWidgetPtr add(const UIWidgetPtr& parent, DisplayType display, const char* width, const char* height)
    {
        const UIWidgetPtr widget = UIWidget::create();
        const HtmlNodePtr node = HtmlNode::create(HtmlNodeType::Element, "div");
        widget->setHtmlNode(node);
        node->widget = widget;
        widget->setId("w" + std::to_string(++next));
        parent->addChild(widget);
        widget->setDisplay(display);
        // The flag picks the dimension: true sets the width, false the height.
        widget->applyCssDimension(true, width);
        widget->applyCssDimension(false, height);
        widgets.push_back(widget);
        return widget;
    }
    ~Page()
    {
        // A node and its widget hold each other until the widget is destroyed.
        for (const UIWidgetPtr& widget : widgets) widget->destroy();
        root->destroy();
    }
};

// About 5,000 widgets: nested blocks of inline spans, a 20x20 table and a flex row.
void buildPage(Page& page)
{
    page.root = UIWidget::create();
    page.root->setHtmlNode(HtmlNode::create());
    page.root->setRect(Rect(0, 0, 1024, 768));
    for (int b = 0; b < 160; ++b) {
        const UIWidgetPtr outer = page.add(page.root, DisplayType::Block, "auto", "auto");
        const UIWidgetPtr inner = page.add(outer, DisplayType::Block, "auto", "auto");
        // 25 spans of 37px take 925px, which is less than the root's 1024px.
        for (int s = 0; s < 25; ++s) page.add(inner, DisplayType::InlineBlock, "37px", "12px");
    }
    const UIWidgetPtr table = page.add(page.root, DisplayType::Table, "600px", "auto");
    for (int r = 0; r < 20; ++r) {
        const UIWidgetPtr row = page.add(table, DisplayType::TableRow, "auto", "auto");
        for (int c = 0; c < 20; ++c) page.add(row, DisplayType::TableCell, "auto", "14px");
    }
    const UIWidgetPtr flex = page.add(page.root, DisplayType::Flex, "auto", "40px");
    for (int i = 0; i < 50; ++i) page.add(flex, DisplayType::Block, "20px", "20px");
}

// Every widget's size and flow queued and the batch run over the whole page.
void BM_HtmlPageLayout(benchmark::State& state)
{
    g_dispatcher.init(1);
    g_stats.pause();
    {
        // The inner scope destroys the page while the dispatcher is still running, before shutdown
        // below.
        Page page;
        buildPage(page);
        // Runs events queued by the building before timing starts.
        g_dispatcher.poll();
        for (auto _ : state) {
            for (const UIWidgetPtr& widget : page.widgets) {
                widget->scheduleHtmlTask(UIWidget::HtmlTask::SizePass);
                widget->scheduleHtmlTask(UIWidget::HtmlTask::AlignPass);
            }
            // Repeated polls also time events that an earlier poll queues for a later one.
            for (int i = 0; i < 8; ++i) g_dispatcher.poll();
        }
        // The page holds 160 * 27 + 421 + 51 = 4,792 widgets, counted once per iteration.
        state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(page.widgets.size()));
    }
    g_stats.resume();
    g_dispatcher.shutdown();
}
BENCHMARK(BM_HtmlPageLayout)->Unit(benchmark::kMillisecond);

// The baseline: as many plain widgets created and anchored, 200 stacked rows of 25.
void BM_PlainWidgetsAnchored(benchmark::State& state)
{
    g_dispatcher.init(1);
    g_stats.pause();
    constexpr int Rows = 200;
    constexpr int PerRow = 25;
    for (auto _ : state) {
        const UIWidgetPtr root = UIWidget::create();
        root->setRect(Rect(0, 0, 1024, 768));
        std::string previousRow;
        for (int r = 0; r < Rows; ++r) {
            const UIWidgetPtr row = UIWidget::create();
            row->setId("r" + std::to_string(r));
            root->addChild(row);
            row->resize(1024, 12);
            row->addAnchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
            // Row r0 hangs from the parent's top, and r1 from the bottom of r0, so row r starts at
            // 12 * r.
            row->addAnchor(Fw::AnchorTop, previousRow.empty() ? "parent" : previousRow,
                           previousRow.empty() ? Fw::AnchorTop : Fw::AnchorBottom);
            previousRow = row->getId();
            std::string previous;
            for (int i = 0; i < PerRow; ++i) {
                const UIWidgetPtr widget = UIWidget::create();
                // These ids repeat in every row and are unique only among siblings.
                widget->setId("p" + std::to_string(i));
                row->addChild(widget);
                widget->resize(37, 12);
                widget->addAnchor(Fw::AnchorLeft, previous.empty() ? "parent" : previous,
                                  previous.empty() ? Fw::AnchorLeft : Fw::AnchorRight);
                widget->addAnchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
                previous = widget->getId();
            }
        }
        for (int i = 0; i < 8; ++i) g_dispatcher.poll();
        // Inside the loop, so teardown is timed and each iteration starts with a new tree.
        root->destroy();
    }
    // The extra one is the row itself: 200 * 26 = 5,200 widgets per iteration, without the root.
    state.SetItemsProcessed(state.iterations() * Rows * (PerRow + 1));
    g_stats.resume();
    g_dispatcher.shutdown();
}
BENCHMARK(BM_PlainWidgetsAnchored)->Unit(benchmark::kMillisecond);

} // namespace
