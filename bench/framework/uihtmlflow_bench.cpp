/*
 * Times HTML pages at three levels: the layout passes alone over a tree of boxes made by hand, a
 * page text taken through parsing, building and first layout, and rows appended one by one to a
 * loaded page. Plain anchored widgets serve as the baseline. Layout work is deferred to the
 * dispatcher, so a timed part that is to include it must also poll. The benchmarks that load pages
 * share global services, which one PageServices object brings up before the loop and takes down
 * after it. The append runs check the tree they built and give a negative time when it is wrong.
 */
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <string>
#include <vector>

#include "framework/core/eventdispatcher.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/core/stats.h"
#include "framework/graphics/text/fontmanager.h"
#include "framework/graphics/text/ttfloader.h"
#include "framework/html/htmlmanager.h"
#include "framework/html/htmlnode.h"
#include "framework/html/htmlparser.h"
#include "framework/luaengine/luainterface.h"
#include "framework/luafunctions/luafunctions.h"
#include "framework/ui/layouts/uihtmllayout.h"
#include "framework/ui/uimanager.h"
#include "framework/ui/uiwidget.h"

#include "../benchboxpages.h"
#include "../tests/framework/platform/tempdir.h"

namespace {

// Holds a hand-made tree without parser or style sheet. The widgets are listed in creation order,
// parents before children, and the root is kept apart from them.
struct Page
{
    UIWidgetPtr root;
    std::vector<UIWidgetPtr> widgets;
    int next{0};

    // Links widget and node both ways before the widget joins its parent, then sets the display
    // and both sizes. The running number makes every id in the page unique.
    UIWidgetPtr add(const UIWidgetPtr& parent, DisplayType display, const char* width, const char* height)
    {
        const UIWidgetPtr widget = UIWidget::create();
        const HtmlNodePtr node = HtmlNode::create(HtmlNodeType::Element, "div");
        widget->setHtmlNode(node);
        node->widget = widget;
        widget->setId("w" + std::to_string(++next));
        parent->addChild(widget);
        widget->setDisplay(display);
        // The flag picks the axis: true sets the width, false the height.
        widget->applyCssDimension(true, width);
        widget->applyCssDimension(false, height);
        widgets.push_back(widget);
        return widget;
    }
    ~Page()
    {
        // A node and its widget hold each other until the widget is destroyed.
        for (const UIWidgetPtr& widget : widgets) widget->destroy();
        // The root is not in the list, so it needs its own call. It must have been set by
        // buildPage, since it is used here without a check.
        root->destroy();
    }
};

// About 5,000 widgets: nested blocks of inline spans, a 20x20 table and a flex row.
void buildPage(Page& page)
{
    // The blocks give 160 x (2 + 25) = 4,320 widgets, the table 1 + 20 + 400 = 421 and the flex
    // row 1 + 50 = 51. That makes 4,792 in the list, which is the item count of one iteration; the
    // root is not counted.
    page.root = UIWidget::create();
    page.root->setHtmlNode(HtmlNode::create());
    page.root->setRect(Rect(0, 0, 1024, 768));
    for (int b = 0; b < 160; ++b) {
        const UIWidgetPtr outer = page.add(page.root, DisplayType::Block, "auto", "auto");
        const UIWidgetPtr inner = page.add(outer, DisplayType::Block, "auto", "auto");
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
        // The inner scope ends the page's life before the dispatcher is shut down below.
        Page page;
        buildPage(page);
        // Runs work that building the page has queued, so that less of it falls into the first
        // iteration.
        g_dispatcher.poll();
        for (auto _ : state) {
            // Both tasks are asked for on each widget, 2 x 4,792 = 9,584 requests per iteration,
            // so no part of the page is left out.
            for (const UIWidgetPtr& widget : page.widgets) {
                widget->scheduleHtmlTask(UIWidget::HtmlTask::SizePass);
                widget->scheduleHtmlTask(UIWidget::HtmlTask::AlignPass);
            }
            // Work that one poll puts off to the next still falls into the timed part, within this
            // fixed number of polls.
            for (int i = 0; i < 8; ++i) g_dispatcher.poll();
        }
        state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(page.widgets.size()));
    }
    g_stats.resume();
    g_dispatcher.shutdown();
}
BENCHMARK(BM_HtmlPageLayout)->Unit(benchmark::kMillisecond);

// The same shape as module text: about 5,000 nodes, texts included, in the system's
// TrueType font.
std::string pageText(const std::string& font)
{
    // Each of the 160 blocks holds two divs, 12 spans and 12 texts, 4,160 nodes in all. The table
    // adds 1 + 20 + 400 cells + 400 texts = 821 and the flex row 51, so 5,032 before the enclosing
    // elements and the style.
    std::string html = "<html><div id=\"page\">";
    for (int b = 0; b < 160; ++b) {
        html += "<div class=\"outer\"><div class=\"inner\">";
        for (int s = 0; s < 12; ++s) html += fmt::format("<span>item {}</span>", s);
        html += "</div></div>";
    }
    html += "<table id=\"grid\">";
    for (int r = 0; r < 20; ++r) {
        html += "<tr>";
        for (int c = 0; c < 20; ++c) html += "<td>x</td>";
        html += "</tr>";
    }
    html += "</table><div id=\"row\">";
    for (int i = 0; i < 50; ++i) html += "<div class=\"item\"></div>";
    // Closes the flex row, the page and the root, so the style block stands after the root
    // element.
    html += "</div></div></html><style>";
    html += "#page { display: block; width: 1024px; height: fit-content; font: " + font + " } ";
    html += ".outer, .inner { display: block; width: auto; height: fit-content } ";
    html += "span { display: inline-block; width: fit-content; height: fit-content } ";
    html += "#grid { display: table; width: 600px; height: fit-content } tr { display: table-row; height: auto } ";
    html += "td { display: table-cell; width: auto; height: auto } ";
    html += "#row { display: flex; width: auto; height: 40px } .item { display: block; width: 20px; height: 20px }";
    return html + "</style>";
}

// Counts the root and everything below it, so the root must not be null. The explicit stack keeps
// deep nesting off the call stack, and the raw pointers stay valid because the caller's reference
// holds the tree during the call.
std::size_t countNodes(const HtmlNodePtr& root)
{
    std::size_t count = 0;
    std::vector<const HtmlNode*> pending{root.get()};
    while (!pending.empty()) {
        const HtmlNode* node = pending.back();
        pending.pop_back();
        ++count;
        for (const auto& child : node->children) pending.push_back(child.get());
    }
    return count;
}

// What g_html.load needs: a module file, the widget classes in Lua, the interface root.
class PageServices
{
public:
    // The order matters: the search paths must be there before the font is imported, Lua before
    // the widget classes are registered, and the interface before its root is sized. The font's
    // name goes into the page text, so the text is made last.
    PageServices()
    {
        g_dispatcher.init(1);
        g_stats.pause();
        g_resources.init(nullptr);
        g_resources.addSearchPath(m_dir.path().string(), true);
        // This directory is where the import below finds "/DejaVuSans.ttf".
        g_resources.addSearchPath("/usr/share/fonts/truetype/dejavu", true);
        g_lua.init();
        luafunctions::registerUIWidget();
        luafunctions::registerUIManager();
        // Gives Lua a UIHTML class that falls back to UIWidget for whatever it lacks and whose
        // create returns a plain UIWidget. loadBuffer only loads the chunk; the safeCall after it
        // runs the definitions.
        g_lua.loadBuffer("UIHTML = setmetatable({__baseName = 'UIWidget'}, {__index = UIWidget})\n"
                         "function UIHTML.create() return UIWidget.create() end",
                         "bench");
        g_lua.safeCall(0, 0);
        g_ui.init();
        g_ui.getRootWidget()->setRect(Rect(0, 0, 1024, 768));
        TTFLoader::init();
        const std::string font = g_fonts.importTTFFont("/DejaVuSans.ttf", 12);
        // An import that gives no name puts "none" into the style, so the page can still be built.
        text = pageText(font.empty() ? "none" : font);
        testing_fs::writeText(m_dir / "modules/bench/page.html", text);
        // Counted once on a separate parse, outside any timed loop.
        nodes = countNodes(parseHtml(text));
    }
    // The interface goes first, while fonts, Lua and resources are still up, and the dispatcher
    // last. The temporary directory is a member, so it is still there while this body runs.
    ~PageServices()
    {
        g_ui.terminate();
        g_fonts.clearFonts();
        g_lua.terminate();
        g_resources.terminate();
        g_stats.resume();
        g_dispatcher.shutdown();
    }
    // A copy's destructor would take the same global services down a second time.
    PageServices(const PageServices&) = delete;
    PageServices& operator=(const PageServices&) = delete;

    // Static, yet it works only while a PageServices lives, whose constructor wrote page.html. The
    // id returned is what unload needs.
    static uint32_t load() { return g_html.load("bench", "page.html", nullptr); }
    // Writes the file anew on each call, so one name can be used for round after round.
    uint32_t load(const std::string& name, const std::string& page)
    {
        testing_fs::writeText(m_dir / "modules/bench" / name, page);
        return g_html.load("bench", name, nullptr);
    }
    static void layout()
    {
        for (int i = 0; i < 16; ++i) g_dispatcher.poll();
    }
    // The poll runs what the destruction deferred, which would otherwise land in the next timed
    // part.
    static void unload(uint32_t id)
    {
        g_html.destroy(id);
        g_dispatcher.poll();
    }

    std::string text;
    std::size_t nodes{0};

private:
    testing_fs::TempDir m_dir;
};

void setNodeRate(benchmark::State& state, std::size_t nodes)
{
    // The counter gets the nodes of all iterations, and kIsRate divides them by the measured time:
    // 5,000 nodes in 10 iterations taking 0.5 s show as 100,000 per second.
    state.counters["nodes/s"] = benchmark::Counter(static_cast<double>(nodes) * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(nodes));
}

// The stages of a page: parse, build (g_html.load parses and builds), the first layout batch, and all three.
void BM_HtmlPageParse(benchmark::State& state)
{
    const PageServices services;
    for (auto _ : state) {
        // The document is released at the end of each iteration, so its destruction is part of the
        // parse time.
        auto document = parseHtml(services.text);
        benchmark::DoNotOptimize(document);
    }
    setNodeRate(state, services.nodes);
}
BENCHMARK(BM_HtmlPageParse)->Unit(benchmark::kMillisecond);

void BM_HtmlPageParseAndBuild(benchmark::State& state)
{
    const PageServices services;
    for (auto _ : state) {
        const uint32_t id = PageServices::load();
        state.PauseTiming();
        // Unloading is left out of the time but must happen in every iteration, or the loaded
        // pages would pile up.
        PageServices::unload(id);
        state.ResumeTiming();
    }
    setNodeRate(state, services.nodes);
}
BENCHMARK(BM_HtmlPageParseAndBuild)->Unit(benchmark::kMillisecond);

void BM_HtmlPageFirstLayout(benchmark::State& state)
{
    const PageServices services;
    for (auto _ : state) {
        // Loading is paused here, so that only the polls that place a freshly built page are
        // timed.
        state.PauseTiming();
        const uint32_t id = PageServices::load();
        state.ResumeTiming();
        PageServices::layout();
        state.PauseTiming();
        PageServices::unload(id);
        state.ResumeTiming();
    }
    setNodeRate(state, services.nodes);
}
BENCHMARK(BM_HtmlPageFirstLayout)->Unit(benchmark::kMillisecond);

void BM_HtmlPageTotal(benchmark::State& state)
{
    const PageServices services;
    for (auto _ : state) {
        // Loading and layout are timed as one stretch, without a pause between them.
        const uint32_t id = PageServices::load();
        PageServices::layout();
        state.PauseTiming();
        PageServices::unload(id);
        state.ResumeTiming();
    }
    setNodeRate(state, services.nodes);
}
BENCHMARK(BM_HtmlPageTotal)->Unit(benchmark::kMillisecond);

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
            // The first row has no predecessor and hangs from the parent's top; each later one
            // hangs from the bottom of the row before, found by its id.
            row->addAnchor(Fw::AnchorTop, previousRow.empty() ? "parent" : previousRow,
                           previousRow.empty() ? Fw::AnchorTop : Fw::AnchorBottom);
            previousRow = row->getId();
            std::string previous;
            for (int i = 0; i < PerRow; ++i) {
                const UIWidgetPtr widget = UIWidget::create();
                // The ids start again at p0 in each row, as does the chain: the first widget hooks
                // to the row's left edge, the next to p0's right.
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
        // Destruction counts in this baseline's time, unlike the unloading in the page stages
        // above.
        root->destroy();
    }
    // Each row counts along with its 25 widgets: 200 x 26 = 5,200 items per iteration.
    state.SetItemsProcessed(state.iterations() * Rows * (PerRow + 1));
    g_stats.resume();
    g_dispatcher.shutdown();
}
BENCHMARK(BM_PlainWidgetsAnchored)->Unit(benchmark::kMillisecond);

// Rows added one fragment at a time, as a module fills a list, against plain widgets created and
// anchored one at a time with their layout updates on; "ratio" is the page's time over theirs.
// Both sides make their widgets as a module does, through g_ui.createWidget (the class's script
// create, "onCreate", the style, "onSetup"): the page's widgets come from there too.
// Run at 1,000 and 10,000 rows: both sides should grow alike.
using Clock = std::chrono::steady_clock;

// Mixes id, class, tag, child and descendant selectors, so each added element is matched against
// several kinds of rule. "#missing" matches nothing built here, and in a nested chain "#list > .n"
// can match the outermost box at most.
const char* const AppendSheet = "<style>#list { display: block; width: 1024px; height: fit-content } "
                                ".row { display: block; width: auto; height: 12px } "
                                "#list > .row { margin-top: 1px } .row .name { display: inline-block; width: 40px } "
                                ".n { display: block; width: auto; height: fit-content } #list > .n { margin-left: 1px } "
                                "div span { height: 12px } #missing { color: red }</style>";

// Not inlined, so that a profile finds the timed part of each side by its name.
template <typename Build> [[gnu::noinline]] double timed(Build build)
{
    // The polls are inside the measured span, so layout deferred by the build is paid for on both
    // sides.
    const Clock::time_point start = Clock::now();
    build();
    PageServices::layout();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Each timed part starts without the garbage the rounds before left in Lua: its collection would
// land on whichever side runs next (it swung the plain widgets' time at 10,000 rows between 150
// and 480 ms, and the page's widgets from the round before were freed inside the next page round).
void collectRoundsGarbage()
{
    g_lua.collectGarbage();
}

// Every row came in with its one child, or the chain of first children is as deep as the count:
// a negative time tells the run it did not.
double rowsChecked(double seconds, bool nested, const UIWidgetPtr& parent, std::size_t before, int count)
{
    const auto& children = parent->getChildren();
    // In a nested run each append goes inside the one before, so 1,000 appends must give a chain
    // 1,000 deep. The earlier child count plays no part there.
    if (nested) {
        int depth = 0;
        for (UIWidgetPtr widget = parent; widget->getChildCount() > 0; widget = widget->getFirstChild()) ++depth;
        return depth == count ? seconds : -1;
    }
    if (children.size() != before + static_cast<std::size_t>(count)) return -1;
    // Starts after the children that were there before, so only the appended rows are checked.
    for (std::size_t i = before; i < children.size(); ++i)
        if (children[i]->getChildCount() != 1) return -1;
    return seconds;
}

// Each call loads a fresh page and lays it out before the clock starts, so just the appends and
// their layout are timed.
double appendHtmlRows(PageServices& services, int count, bool nested)
{
    const uint32_t id = services.load("list.html", std::string("<html><div id=\"list\"></div></html>") + AppendSheet);
    PageServices::layout();
    const UIWidgetPtr list = g_html.getRootWidget(id);
    UIWidgetPtr parent = list;
    const std::size_t before = list->getChildren().size();
    collectRoundsGarbage();
    double seconds = timed([&] {
        for (int i = 0; i < count; ++i) {
            // When nested, the new widget becomes the next parent; otherwise each row goes to the
            // same one.
            if (nested)
                parent = g_html.createWidgetFromHTML("<div class=\"n\"></div>", parent, id);
            else
                g_html.createWidgetFromHTML(R"(<div class="row"><span class="name"></span></div>)", parent, id);
        }
    });
    // The check reads the page's widgets, so it has to come before the unload.
    seconds = rowsChecked(seconds, nested, list, before, count);
    PageServices::unload(id);
    return seconds;
}

// Builds the counterpart of the HTML rows: a 1024 x 12 row holding one 40 x 12 child, or, when
// nested, a chain of rows without that child.
double appendPlainRows(int count, bool nested)
{
    const UIWidgetPtr root = UIWidget::create();
    root->setRect(Rect(0, 0, 1024, 768));
    UIWidgetPtr parent = root;
    UIWidgetPtr previous;
    collectRoundsGarbage();
    double seconds = timed([&] {
        for (int i = 0; i < count; ++i) {
            const UIWidgetPtr row = g_ui.createWidget("UIWidget", parent);
            row->resize(1024, 12);
            row->addAnchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
            if (nested) {
                row->addAnchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
                parent = row;
                continue;
            }
            // The id is needed because the next row names this one in its top anchor.
            row->setId("r" + std::to_string(i));
            if (previous)
                row->addAnchor(Fw::AnchorTop, previous->getId(), Fw::AnchorBottom);
            else
                row->addAnchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
            const UIWidgetPtr name = g_ui.createWidget("UIWidget", row);
            name->resize(40, 12);
            name->addAnchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
            name->addAnchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
            previous = row;
        }
    });
    // The root is new and started empty, so no earlier children are discounted.
    seconds = rowsChecked(seconds, nested, root, 0, count);
    root->destroy();
    g_dispatcher.poll();
    return seconds;
}

void runAppends(benchmark::State& state, bool nested)
{
    // One object serves all rounds and both sides: the plain rows need its Lua and interface as
    // well, because they are made through g_ui.createWidget.
    PageServices services;
    boxpages::timeAgainstPlain(
        state, [&](int count) { return appendHtmlRows(services, count, nested); },
        [nested](int count) { return appendPlainRows(count, nested); });
}

void BM_HtmlRowsAppendedAgainstPlainWidgets(benchmark::State& state)
{
    runAppends(state, false);
}
// With manual time the library reports the seconds handed to it, so loading, checking and
// unloading around the timed parts stay out.
BENCHMARK(BM_HtmlRowsAppendedAgainstPlainWidgets)->Arg(1000)->Arg(2000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_HtmlNestedAppendsAgainstPlainWidgets(benchmark::State& state)
{
    runAppends(state, true);
}
BENCHMARK(BM_HtmlNestedAppendsAgainstPlainWidgets)->Arg(1000)->Arg(2000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
