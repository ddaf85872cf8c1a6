/*
 * Checks how changes to HTML-bound widgets turn into deferred layout work, and how such widgets
 * get their ids. Most cases queue size or align passes, directly or through dimension and tree
 * changes, then call g_dispatcher.poll() and count the passes that ran for a widget. Where the
 * order or batch of a pass matters, a test installs its own passes, whose captureless lambdas
 * record into namespace-level or static variables, so those are reset before use. The value of
 * htmlBatchCounter() read before polling identifies the run that comes next. The id cases bind
 * widgets to a small parsed document instead.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/html/htmlparser.h"
#include "uihtmltestfixture.h"

namespace {

class UIHtmlLayoutTest : public UIHtmlTest
{
protected:
    // The widgets come back in creation order, which the order tests compare against, and the
    // vector keeps them alive while it exists.
    static std::vector<UIWidgetPtr> boundWidgets(int count)
    {
        std::vector<UIWidgetPtr> widgets;
        for (int i = 0; i < count; ++i) widgets.push_back(boundWidget());
        return widgets;
    }
};

TEST_F(UIHtmlLayoutTest, ChangesCoalesceIntoOneEntry)
{
    const UIWidgetPtr widget = boundWidget();
    widget->setDisplay(DisplayType::Block);
    // Nothing may run before the poll, so the display change and three widths all find the same
    // entry still waiting.
    for (const char* width : {"10%", "fit-content", "auto"}) widget->applyCssDimension(true, width);
    EXPECT_EQ(sizeRunsOf(widget), 0);
    // Three shifted by the flag's position covers that bit and the one above it, so both must be
    // pending now.
    EXPECT_EQ(widget->getFlags() & (uint64_t{3} << UIWidget::FlagHtmlAlignTask),
              uint64_t{3} << UIWidget::FlagHtmlAlignTask);
    // Stamps that later tests take inside passes equal the value read before polling, so the
    // counter moves on only after a run's passes.
    const uint32_t before = htmlBatchCounter();
    g_dispatcher.poll();
    EXPECT_EQ(sizeRunsOf(widget), 1);
    EXPECT_EQ(flowRunsOf(widget), 1) << "both passes run from the one entry";
    EXPECT_EQ(htmlBatchCounter(), before + 1);
    EXPECT_FALSE(widget->hasFlag(UIWidget::FlagHtmlSizeTask));
    EXPECT_FALSE(widget->hasFlag(UIWidget::FlagHtmlAlignTask));

    // The run that emptied the queue let the next change post a new batch.
    widget->scheduleHtmlTask(UIWidget::HtmlTask::SizePass);
    g_dispatcher.poll();
    EXPECT_EQ(sizeRunsOf(widget), 2);

    // More changes than one run takes entries still make one entry.
    for (std::size_t i = 0; i <= MaxHtmlTaskEntries; ++i) widget->scheduleHtmlTask(UIWidget::HtmlTask::SizePass);
    g_dispatcher.poll();
    // The three polls add one batch each, although the last one followed MaxHtmlTaskEntries + 1
    // requests for the same widget.
    EXPECT_EQ(htmlBatchCounter(), before + 3);
}

TEST_F(UIHtmlLayoutTest, WidgetsThatQueueNothing)
{
    // No HTML node is set on this widget, so neither a direct request nor a display change may
    // lead to a pass.
    const UIWidgetPtr unbound = UIWidget::create();
    unbound->scheduleHtmlTask(UIWidget::HtmlTask::SizePass);
    unbound->setDisplay(DisplayType::Block);
    const UIWidgetPtr widget = boundWidget();
    // Casts force in values that are not one proper task: two adjacent bits at once, then plain 1.
    // Neither may lead to a pass or leave those flag bits set.
    widget->scheduleHtmlTask(static_cast<UIWidget::HtmlTask>(uint64_t{3} << UIWidget::FlagHtmlAlignTask));
    widget->scheduleHtmlTask(static_cast<UIWidget::HtmlTask>(1));
    // The local pointer still holds the widget during the poll, so it is destroy(), not the end of
    // its lifetime, that makes the queued entry run nothing.
    const UIWidgetPtr destroyed = boundWidget();
    destroyed->scheduleHtmlTask(UIWidget::HtmlTask::SizePass);
    destroyed->destroy();
    g_dispatcher.poll();
    EXPECT_TRUE(sizeRuns().empty());
    EXPECT_TRUE(flowRuns().empty());
    EXPECT_EQ(widget->getFlags() & (uint64_t{3} << UIWidget::FlagHtmlAlignTask), 0u);

    // A widget on the stack has no shared pointer owning it. Queueing needs such an owner, and
    // std::bad_weak_ptr is what the standard library throws when there is none.
    UIWidget unowned;
    unowned.setHtmlNode(HtmlNode::create());
    EXPECT_THROW(unowned.scheduleHtmlTask(UIWidget::HtmlTask::SizePass), std::bad_weak_ptr);
    unowned.setHtmlNode(nullptr);
}

// Every size pass queues the next widget of a chain.
std::vector<UIWidgetPtr> chain;
// One stamp for each size pass. A round of the chain runs a single widget, so the index in this
// vector is also the round, counted from zero.
std::vector<uint32_t> chainStamps;

// With the limit of 48 rounds there are 58 widgets: stamps 0 to 47 belong to the first run and the
// remaining 10 to the second.
TEST_F(UIHtmlLayoutTest, ChainStopsAfterTheRoundLimitAndGoesOn)
{
    chain.clear();
    chainStamps.clear();
    for (int i = 0; i < MaxHtmlTaskRounds + 10; ++i) chain.push_back(boundWidget());
    setHtmlLayoutPasses({[](UIWidget& widget) {
                             chainStamps.push_back(htmlBatchCounter());
                             // The bound i + 1 < size leaves the last widget without a successor,
                             // which is what ends the chain.
                             for (std::size_t i = 0; i + 1 < chain.size(); ++i)
                                 if (chain[i].get() == &widget)
                                     chain[i + 1]->scheduleHtmlTask(UIWidget::HtmlTask::SizePass);
                         },
                         [](UIWidget&) {}});
    chain.front()->scheduleHtmlTask(UIWidget::HtmlTask::SizePass);
    const uint32_t first = htmlBatchCounter();
    g_dispatcher.poll();
    // A single poll completes both runs, because the batch posted by the first is picked up by the
    // same call. The size must hold before the stamps are indexed below.
    ASSERT_EQ(chainStamps.size(), chain.size());
    EXPECT_EQ(chainStamps[MaxHtmlTaskRounds - 1], first);
    EXPECT_EQ(chainStamps[MaxHtmlTaskRounds], first + 1) << "the 49th round runs in the next deferred run";
    EXPECT_EQ(chainStamps.back(), first + 1);
    EXPECT_EQ(htmlBatchCounter(), first + 2);
    // The vector outlives the test, so it is emptied here to release the widgets.
    chain.clear();
}

std::vector<uint32_t> runStamps;

TEST_F(UIHtmlLayoutTest, EntriesBeyondTheLimitWaitForTheNextRun)
{
    runStamps.clear();
    setHtmlLayoutPasses({[](UIWidget&) { runStamps.push_back(htmlBatchCounter()); }, [](UIWidget&) {}});
    const std::vector<UIWidgetPtr> widgets = boundWidgets(3000);
    // A skipped entry counts against the limit: the destroyed widget's slot is
    // one of the 2048 of the first run.
    widgets[10]->scheduleHtmlTask(UIWidget::HtmlTask::SizePass);
    widgets[10]->destroy();
    for (const UIWidgetPtr& widget : widgets) widget->scheduleHtmlTask(UIWidget::HtmlTask::SizePass);
    const uint32_t first = htmlBatchCounter();
    g_dispatcher.poll();
    // Of 3000 widgets one is destroyed, leaving 2999 passes. The first run spends one of its 2048
    // slots on the skipped entry, so it makes 2047 passes and leaves 2999 - 2047 = 952 for the
    // second.
    ASSERT_EQ(runStamps.size(), 2999u);
    EXPECT_EQ(std::count(runStamps.begin(), runStamps.end(), first), 2047);
    EXPECT_EQ(std::count(runStamps.begin(), runStamps.end(), first + 1), 952);
    EXPECT_EQ(htmlBatchCounter(), first + 2);
}

// Passes that queue more while a run fills up: the entries the full run left go first in the next
// run, then those its passes queued, each once; a later batch runs only what it is given.
std::vector<const UIWidget*> runOrder;
// Compared by address only; the vector inside the test owns the widget.
UIWidget* lateQueuer = nullptr;
UIWidgetPtr lateWidget;

// With 2048 entries to a run, the first takes widgets 0 to 2047, and widget 5 queues lateWidget on
// the way. The second run takes the 52 left over and then lateWidget, which therefore lands at
// index 2100.
TEST_F(UIHtmlLayoutTest, EntriesLeftByAFullRunGoBeforeTheOnesItQueued)
{
    runOrder.clear();
    const std::vector<UIWidgetPtr> widgets = boundWidgets(2100);
    lateWidget = boundWidget();
    lateQueuer = widgets[5].get();
    setHtmlLayoutPasses({[](UIWidget& widget) {
                             runOrder.push_back(&widget);
                             if (&widget == lateQueuer) lateWidget->scheduleHtmlTask(UIWidget::HtmlTask::SizePass);
                         },
                         [](UIWidget&) {}});
    for (const UIWidgetPtr& widget : widgets) widget->scheduleHtmlTask(UIWidget::HtmlTask::SizePass);
    const uint32_t first = htmlBatchCounter();
    g_dispatcher.poll();
    // The second poll must add nothing: the counter still shows two batches and the order holds
    // each widget once.
    g_dispatcher.poll();
    EXPECT_EQ(htmlBatchCounter(), first + 2);
    ASSERT_EQ(runOrder.size(), widgets.size() + 1);
    // Together with the exact size above, a match at each index proves that no widget was skipped,
    // repeated or moved.
    for (std::size_t i = 0; i < widgets.size(); ++i) ASSERT_EQ(runOrder[i], widgets[i].get()) << i;
    EXPECT_EQ(runOrder.back(), lateWidget.get());

    // A fresh batch after the overflow shows that no entry from the earlier runs is carried along.
    runOrder.clear();
    widgets[7]->scheduleHtmlTask(UIWidget::HtmlTask::SizePass);
    g_dispatcher.poll();
    EXPECT_EQ(runOrder, std::vector<const UIWidget*>{widgets[7].get()});
    lateWidget.reset();
}

TEST_F(UIHtmlLayoutTest, AFailingPassIsLoggedAndTheBatchGoesOn)
{
    setHtmlLayoutPasses({[](UIWidget& widget) {
                             if (widget.getId() == "bad") throw std::runtime_error("boom");
                             // These passes replace the ones in place before, so they must do the
                             // counting that sizeRunsOf and flowRunsOf read.
                             ++sizeRuns()[&widget];
                         },
                         [](UIWidget& widget) { ++flowRuns()[&widget]; }});
    const UIWidgetPtr bad = boundWidget();
    bad->setId("bad");
    const UIWidgetPtr good = boundWidget();
    bad->scheduleHtmlTask(UIWidget::HtmlTask::SizePass);
    // Queued after the failing widget, so its pass can only run if the exception is caught for
    // each widget and not for the whole batch.
    good->scheduleHtmlTask(UIWidget::HtmlTask::SizePass);
    g_dispatcher.poll();
    EXPECT_EQ(loggedCount("html layout of widget 'bad' failed: boom"), 1);
    EXPECT_EQ(sizeRunsOf(good), 1);
    good->scheduleHtmlTask(UIWidget::HtmlTask::AlignPass);
    g_dispatcher.poll();
    EXPECT_EQ(flowRunsOf(good), 1) << "a later change gets a batch";
}

TEST_F(UIHtmlLayoutTest, FitContentAncestorsAreSizedAgain)
{
    // outer (fit-content width) > middle (fit-content height) > inner (both fit-content) > leaf;
    // root is unbound.
    const UIWidgetPtr root = UIWidget::create();
    const UIWidgetPtr outer = boundWidget();
    const UIWidgetPtr middle = boundWidget();
    const UIWidgetPtr inner = boundWidget();
    const UIWidgetPtr leaf = boundWidget();
    const UIWidgetPtr sibling = boundWidget();
    root->addChild(outer);
    outer->addChild(middle);
    middle->addChild(inner);
    inner->addChild(leaf);
    inner->addChild(sibling);
    outer->applyDimension(true, CssLength::FitContent, 0);
    middle->applyDimension(false, CssLength::FitContent, 0);
    inner->applyDimension(false, CssLength::FitContent, 0);
    inner->applyDimension(true, CssLength::FitContent, 0);
    // Building the tree and setting the units queue work of their own. It is run and its counts
    // dropped, so that the numbers below come from the refresh alone.
    g_dispatcher.poll();
    sizeRuns().clear();
    flowRuns().clear();

    // Each axis is followed separately to its farthest fit-content ancestor. Width leads past
    // inner to outer and height past inner to middle, so inner itself gets no size pass.
    leaf->refreshHtmlSize(false);
    g_dispatcher.poll();
    EXPECT_EQ(sizeRunsOf(outer), 1) << "the farthest fit-content width";
    EXPECT_EQ(sizeRunsOf(middle), 1) << "the farthest fit-content height";
    EXPECT_EQ(sizeRunsOf(inner), 0);
    EXPECT_EQ(flowRunsOf(leaf) + flowRunsOf(sibling), 0);

    flowRuns().clear();
    // Passing true also asks for the flow of all children of the leaf's parent, the leaf included.
    leaf->refreshHtmlSize(true);
    g_dispatcher.poll();
    EXPECT_EQ(flowRunsOf(leaf), 1);
    EXPECT_EQ(flowRunsOf(sibling), 1);
    EXPECT_EQ(flowRunsOf(outer), 1) << "the re-sized ancestor's siblings are laid out again";

    // The walk for auto heights stops at the first ancestor that is not fit-content.
    sizeRuns().clear();
    outer->applyDimension(false, CssLength::FitContent, 0);
    g_dispatcher.poll();
    sizeRuns().clear();
    // A fixed height on middle breaks the chain between inner and outer, although outer's height
    // is fit-content by now.
    middle->applyDimension(false, CssLength::Pixels, 10);
    g_dispatcher.poll();
    sizeRuns().clear();
    leaf->invalidateAutoHeightAncestors();
    // The height is marked dirty at once, while the size pass itself waits for the poll.
    EXPECT_TRUE(inner->getCssHeight().dirty);
    g_dispatcher.poll();
    EXPECT_EQ(sizeRunsOf(inner), 1);
    EXPECT_EQ(sizeRunsOf(middle), 0);
    EXPECT_EQ(sizeRunsOf(outer), 0);
    root->destroy();
}

// What the walk from an append found above it before does not outlive a move of the boxes
// above, nor a box above turning to or from fit-content.
TEST_F(UIHtmlLayoutTest, TheFarthestFitContentFollowsMovesAndUnits)
{
    // The root holds fit, with a fit-content height, and plain, fixed at 10 pixels. The branch box
    // > deep starts under fit and is later moved under plain.
    const UIWidgetPtr root = UIWidget::create();
    const UIWidgetPtr fit = boundWidget();
    const UIWidgetPtr plain = boundWidget();
    const UIWidgetPtr box = boundWidget();
    const UIWidgetPtr deep = boundWidget();
    root->addChild(fit);
    root->addChild(plain);
    fit->addChild(box);
    box->addChild(deep);
    fit->applyDimension(false, CssLength::FitContent, 0);
    plain->applyDimension(false, CssLength::Pixels, 10);
    // Polls and clears the counts before appending, so what is counted afterwards was caused by
    // this append and not by an earlier move or unit change. The new widget is returned so that
    // later appends can go below it.
    const auto appendInto = [&](const UIWidgetPtr& parent) {
        g_dispatcher.poll();
        sizeRuns().clear();
        const UIWidgetPtr added = boundWidget();
        parent->addChild(added);
        g_dispatcher.poll();
        return added;
    };
    const UIWidgetPtr first = appendInto(deep);
    EXPECT_EQ(sizeRunsOf(fit), 1) << "the fit-content height above";

    plain->addChild(box);
    appendInto(deep);
    EXPECT_EQ(sizeRunsOf(fit), 0) << "moved away from it";

    plain->applyDimension(false, CssLength::FitContent, 0);
    // Appending below first makes the way up one level longer: first, deep, box, then plain.
    appendInto(first);
    EXPECT_EQ(sizeRunsOf(plain), 1) << "a box with children turned fit-content";

    plain->applyDimension(false, CssLength::Pixels, 10);
    appendInto(first);
    EXPECT_EQ(sizeRunsOf(plain), 0) << "and back";

    // A box without children drops what it found when it turns fit-content.
    const UIWidgetPtr lone = appendInto(deep);
    const UIWidgetPtr tip = appendInto(lone);
    lone->removeChild(tip);
    // At this moment lone has no children, unlike plain above, and it is the width that changes
    // instead of the height. The next append must still find lone itself.
    lone->applyDimension(true, CssLength::FitContent, 0);
    appendInto(lone);
    EXPECT_EQ(sizeRunsOf(lone), 1);
    root->destroy();
}

TEST_F(UIHtmlLayoutTest, RootChildrenGetNoSiblingFlowPass)
{
    const UIWidgetPtr widget = boundWidget();
    const UIWidgetPtr sibling = boundWidget();
    g_ui.getRootWidget()->addChild(widget);
    g_ui.getRootWidget()->addChild(sibling);
    widget->refreshHtmlSize(true);
    g_dispatcher.poll();
    EXPECT_EQ(flowRunsOf(sibling), 0);
    // The UI's root widget is shared beyond this test, so both children are destroyed here instead
    // of being left attached.
    widget->destroy();
    sibling->destroy();
}

// Asked twice in one round for every child's flow: a child whose flow ran in between runs again
// in the next round, the others once.
TEST_F(UIHtmlLayoutTest, SiblingFlowsAskedTwiceInARoundRunWhatRanBetween)
{
    const UIWidgetPtr parent = boundWidget();
    const std::vector<UIWidgetPtr> children = boundWidgets(4);
    for (const UIWidgetPtr& child : children) parent->addChild(child);
    // Static so that the captureless size pass below can reach it. It is filled anew before the
    // passes are installed.
    static std::vector<UIWidget*> asking;
    asking = {children[0].get(), children[2].get()};
    setHtmlLayoutPasses({[](UIWidget& widget) {
                             ++sizeRuns()[&widget];
                             if (std::find(asking.begin(), asking.end(), &widget) != asking.end())
                                 widget.refreshHtmlSize(true);
                         },
                         [](UIWidget& widget) { ++flowRuns()[&widget]; }});
    // Adding the children queued their flows already.
    g_dispatcher.poll();
    flowRuns().clear();
    // One round: the first child asks, the second's flow runs, the third asks again.
    children[0]->scheduleHtmlTask(UIWidget::HtmlTask::SizePass);
    children[1]->scheduleHtmlTask(UIWidget::HtmlTask::AlignPass);
    children[2]->scheduleHtmlTask(UIWidget::HtmlTask::SizePass);
    // When the third child asks, children 0, 2 and 3 still wait from the first request and are not
    // queued twice. Child 1 has already run in this round, so it is queued anew and reaches 1 + 1
    // = 2.
    g_dispatcher.poll();
    EXPECT_EQ(flowRunsOf(children[0]), 1);
    EXPECT_EQ(flowRunsOf(children[1]), 2) << "it ran before the second request";
    EXPECT_EQ(flowRunsOf(children[2]), 1);
    EXPECT_EQ(flowRunsOf(children[3]), 1);
    parent->destroy();
}

// Boxes leaving one by one, as a script destroys a page, first to last or last to first: the
// siblings' flows are asked for once in the round, not once per removal, and each stays runs once.
TEST_F(UIHtmlLayoutTest, RemovalsOneByOneAskForTheSiblingsFlowsOnce)
{
    constexpr int Boxes = 300;
    for (const bool fromFirst : {true, false}) {
        const UIWidgetPtr parent = boundWidget();
        std::vector<UIWidgetPtr> boxes = boundWidgets(Boxes);
        for (const UIWidgetPtr& box : boxes) parent->addChild(box);
        g_dispatcher.poll();
        flowRuns().clear();
        if (!fromFirst) std::reverse(boxes.begin(), boxes.end());
        // The last box in removal order stays. After the reversal that is the parent's first
        // child, so both ends of the child list are covered.
        const UIWidgetPtr staying = boxes.back();
        boxes.pop_back();
        const uint64_t before = htmlChildFlowRequests();
        for (const UIWidgetPtr& box : boxes) parent->removeChild(box);
        // Asking each remaining sibling at each removal would take 299 + 298 + ... + 1 = 44850
        // requests; the bound allows 3 * 300 = 900.
        EXPECT_LE(htmlChildFlowRequests() - before, uint64_t{3} * Boxes) << (fromFirst ? "first" : "last") << " to "
                                                                         << (fromFirst ? "last" : "first");
        g_dispatcher.poll();
        EXPECT_EQ(flowRunsOf(staying), 1);
        EXPECT_EQ(flowRunsOf(boxes.front()), 1) << "queued while it was still there";
        parent->destroy();
    }
}

// Two paragraphs share the id "x" and the third has none, so the id tests cover a duplicate and a
// missing attribute with one document.
class UIHtmlIdTest : public UIHtmlTest
{
protected:
    // The two "p" widgets under a widget bound to the document's "div"; added
    // before the div is bound, so the document keeps its order.
    void SetUp() override
    {
        UIHtmlTest::SetUp();
        document = parseHtml(R"(<div id="top"><p id="x"></p><p id="x"></p><p></p></div>)");
        // The index stores weak pointers, so lock() gives a node only while the document's tree is
        // alive.
        const HtmlNodePtr div = document->idIndex.at("top").lock();
        parent = UIWidget::create();
        for (const HtmlNodePtr& node : div->children) parent->addChild(bind(UIWidget::create(), node));
        bind(parent, div);
    }
    // Counts the current children from zero, so removing one shifts those after it down.
    UIWidgetPtr child(int i) const { return parent->getChildren()[i]; }

    // Held for the whole test because the id index does not keep the nodes alive by itself.
    HtmlNodePtr document;
    UIWidgetPtr parent;
};

TEST_F(UIHtmlIdTest, TheDocumentsHolderKeepsTheId)
{
    child(0)->applyHtmlId();
    child(1)->applyHtmlId();
    // Generated ids are "html_" plus a number that goes up by one with each of these calls. If
    // this one is html_7, the second child gets html_8, although its visible id stays "x", and the
    // third gets html_9.
    const std::string first = child(0)->getHtmlId();
    // A match at position 0 means the id starts with the prefix. It is asserted because the
    // substr(5) and stoi calls below need a number after those five characters.
    ASSERT_EQ(first.rfind("html_", 0), 0u);
    EXPECT_EQ(child(0)->getId(), first) << "the earlier element is not the one the index holds";
    EXPECT_EQ(child(1)->getId(), "x");
    EXPECT_EQ(child(1)->getHtmlId(), "html_" + std::to_string(std::stoi(first.substr(5)) + 1));

    child(2)->setId("kept");
    child(2)->applyHtmlId();
    EXPECT_EQ(child(2)->getId(), "kept") << "no attribute leaves the id alone";
    EXPECT_EQ(child(2)->getHtmlId(), "html_" + std::to_string(std::stoi(first.substr(5)) + 2));
}

TEST_F(UIHtmlIdTest, UncheckedWithoutABoundParentOrAnIndexEntry)
{
    const UIWidgetPtr holder = UIWidget::create();
    // Fetched before the removal, since child(0) would name the second paragraph afterwards.
    const UIWidgetPtr earlier = child(0);
    parent->removeChild(earlier);
    holder->addChild(earlier);
    earlier->applyHtmlId();
    EXPECT_EQ(earlier->getId(), "x") << "an unbound parent leaves the attribute unchecked";

    // A fragment's element joins the document only after its widget is made.
    const UIWidgetPtr late = UIWidget::create();
    parent->addChild(late);
    const HtmlNodePtr fragment = HtmlNode::create(HtmlNodeType::Element, "span");
    // Set on a node outside the document, so the index has no entry for "late". The parent is
    // bound this time, and the attribute is still taken as it is.
    fragment->attributes["id"] = "late";
    bind(late, fragment);
    late->applyHtmlId();
    EXPECT_EQ(late->getId(), "late");
    holder->destroy();
}

// Adding a bound child applies the parent's id again without an explicit call: the attribute "top"
// replaces "temporary", and a new generated id is handed out.
TEST_F(UIHtmlIdTest, InsertingANodeAppliesTheParentWidgetsId)
{
    parent->setId("temporary");
    const std::string before = parent->getHtmlId();
    parent->addChild(boundWidget());
    EXPECT_EQ(parent->getId(), "top");
    EXPECT_NE(parent->getHtmlId(), before);
}

} // namespace
