#include "framework/ui/layouts/uihtmllayout.h"

#include <exception>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/core/eventdispatcher.h"
#include "framework/core/logger.h"
#include "framework/ui/layouts/uihtmlflow.h"
#include "framework/ui/layouts/uihtmlsizepass.h"
#include "framework/ui/layouts/uihtmlstate.h"
#include "framework/ui/layouts/uilayout.h"
#include "framework/ui/uiwidget.h"

namespace {

// Logic thread only, like every widget: no lock.
std::vector<UIWidgetPtr> taskQueue;
bool batchScheduled = false;
// Never 0: a stamp of 0 means a length no batch has set.
uint32_t batchCounter = 1;
// Counts the batch's rounds: children queued in one round run in the next.
uint64_t roundSerial = 1;
uint64_t htmlIdCounter = 0;
// Never 0: a record of generation 0 is one never made.
uint64_t treeGeneration = 1;
int passDepth = 0;
HtmlLayoutPasses layoutPasses = defaultHtmlLayoutPasses();
// While a run goes on: the entries it has handled and those of its round still to come.
bool running = false;
// The widget whose passes run now: its task bits are cleared though it was queued.
const UIWidget* runningWidget = nullptr;
std::size_t runHandled = 0;
std::size_t roundLeft = 0;
uint64_t childFlowRequests = 0;

void postBatch()
{
    g_dispatcher.deferEvent(processHtmlTasks);
}

void runPasses(UIWidget& widget, uint64_t tasks)
{
    try {
        if (tasks & static_cast<uint64_t>(HtmlTask::SizePass)) layoutPasses.size(widget);
        if (tasks & static_cast<uint64_t>(HtmlTask::AlignPass)) layoutPasses.flow(widget);
    } catch (const std::exception& e) {
        g_logger.error("html layout of widget '{}' failed: {}", widget.getId(), e.what());
    }
}

// Whether the running batch run will stop with entries left: every entry counts, handled or
// skipped, so more than the run's share still to come leaves some for another run. Within a run
// the count only grows, as entries are queued.
bool runLeavesEntries()
{
    return running && runHandled + roundLeft + taskQueue.size() > MaxHtmlTaskEntries;
}

void holdLayoutUpdatesIfRunLeavesEntries()
{
    if (UILayout::isHoldingDeferredUpdates() || !runLeavesEntries()) return;
    UILayout::holdDeferredUpdates(true);
}

} // namespace

uint32_t htmlBatchCounter()
{
    return batchCounter;
}

uint64_t htmlTreeGeneration()
{
    return treeGeneration;
}

void bumpHtmlTreeGeneration()
{
    ++treeGeneration;
}

void dropHtmlWalkRecords(UIWidget& widget)
{
    if (!widget.getChildren().empty()) {
        bumpHtmlTreeGeneration();
        return;
    }
    if (HtmlContainerState* state = widget.getHtmlContainer()) state->fitTopsGeneration = 0;
}

HtmlPassScope::HtmlPassScope()
{
    ++passDepth;
}

HtmlPassScope::~HtmlPassScope()
{
    --passDepth;
}

bool htmlPassesRunning()
{
    return passDepth > 0;
}

uint64_t nextHtmlIdNumber()
{
    return ++htmlIdCounter;
}

std::string htmlIdName(uint64_t number)
{
    return "html_" + std::to_string(number);
}

HtmlLayoutPasses defaultHtmlLayoutPasses()
{
    return {HtmlSizePass::updateHtmlSize, HtmlFlowPass::updateHtmlFlow};
}

HtmlLayoutPasses setHtmlLayoutPasses(HtmlLayoutPasses passes)
{
    return std::exchange(layoutPasses, passes);
}

void queueHtmlWidget(UIWidgetPtr widget)
{
    taskQueue.push_back(std::move(widget));
    holdLayoutUpdatesIfRunLeavesEntries();
}

void requestHtmlBatch()
{
    if (batchScheduled) return;
    batchScheduled = true;
    postBatch();
}

void processHtmlTasks()
{
    const HtmlPassScope passes;
    std::size_t handled = 0;
    bool full = false;
    running = true;
    holdLayoutUpdatesIfRunLeavesEntries();
    for (int round = 0; round < MaxHtmlTaskRounds && !full && !taskQueue.empty(); ++round) {
        // Widgets queued by this round's passes wait for the next round.
        std::vector<UIWidgetPtr> taken;
        taken.swap(taskQueue);
        ++roundSerial;
        for (std::size_t i = 0; i < taken.size(); ++i) {
            if (handled == MaxHtmlTaskEntries) {
                // The rest stays in its own storage, ahead of what this round queued: a page
                // losing thousands of boxes would copy them into a fresh block on every run.
                taken.erase(taken.begin(), taken.begin() + static_cast<std::ptrdiff_t>(i));
                taken.insert(taken.end(), std::make_move_iterator(taskQueue.begin()),
                             std::make_move_iterator(taskQueue.end()));
                taskQueue.swap(taken);
                full = true;
                break;
            }
            ++handled;
            runHandled = handled;
            roundLeft = taken.size() - i - 1;
            UIWidget* widget = taken[i].get();
            if (!widget || widget->isDestroyed()) continue;
            const uint64_t tasks = widget->takeHtmlTasks();
            runningWidget = widget;
            runPasses(*widget, tasks);
            runningWidget = nullptr;
            // A child whose flow ran after its parent queued all of them in this round is queued
            // again by the parent's next such request (scheduleChildrenFlow).
            if (!(tasks & static_cast<uint64_t>(HtmlTask::AlignPass))) continue;
            if (const UIWidgetPtr parent = widget->getParent()) {
                const HtmlContainerState* container = parent->getHtmlContainer();
                if (container && container->childrenQueuedRound == roundSerial)
                    parent->htmlContainer().flowRanSinceQueued.push_back(taken[i]);
            }
        }
        // Nothing queued meanwhile: the round's storage takes the next requests, so that a page
        // removing its boxes one by one does not grow a queue as long as the page every time.
        if (!full && taskQueue.empty()) {
            taken.clear();
            taskQueue.swap(taken);
        }
    }
    running = false;
    runHandled = 0;
    roundLeft = 0;
    UILayout::holdDeferredUpdates(false);
    if (++batchCounter == 0) batchCounter = 1;
    if (taskQueue.empty()) {
        batchScheduled = false;
        UILayout::releaseHeldUpdates();
    } else {
        postBatch();
    }
}

namespace {
bool sameOwner(const UIWidgetWeakPtr& weak, const UIWidgetPtr& strong)
{
    return !weak.owner_before(strong) && !strong.owner_before(weak);
}
} // namespace

void scheduleChildrenFlow(UIWidget& parent, UIWidget& asking)
{
    // Every text of a line that takes its width, and every box a page appends or removes, asks
    // for its siblings' flow: asked again in the same round, only the asking child, the children
    // whose flow ran since and those appended since are not found queued, as the others wait for
    // the next round. A child joins through addChild or insertChild, which ask for it, so while
    // children only leave (the last one staying or leaving too) nothing is walked.
    HtmlContainerState& state = parent.htmlContainer();
    const auto& children = parent.getChildren();
    const std::size_t count = children.size();
    const std::size_t queued = state.childrenQueuedCount;
    const bool sameRound = state.childrenQueuedRound == roundSerial && queued > 0 && count > 0;
    // Owners compared, not locked: a run of removals touches no count to find the last one kept.
    const bool lastStays = count > 0 && sameOwner(state.childrenQueuedLast, children.back());
    UIWidgetPtr last;
    if (sameRound && !lastStays) last = state.childrenQueuedLast.lock();
    const bool onlyLeft = sameRound && count <= queued &&
                          (lastStays || !last || last->getParent().get() != &parent);
    const bool appended = sameRound && !onlyLeft && queued <= count && children[queued - 1] == last;
    std::vector<UIWidgetWeakPtr> ran;
    if (!state.flowRanSinceQueued.empty()) {
        ran = std::move(state.flowRanSinceQueued);
        state.flowRanSinceQueued.clear();
    }
    state.childrenQueuedRound = roundSerial;
    state.childrenQueuedCount = count;
    if (count == 0)
        state.childrenQueuedLast.reset();
    else if (!lastStays)
        state.childrenQueuedLast = children.back();
    const auto ask = [](UIWidget& child) {
        ++childFlowRequests;
        child.scheduleHtmlTask(HtmlTask::AlignPass);
    };
    if (!onlyLeft && !appended) {
        for (const UIWidgetPtr& child : children) ask(*child);
        return;
    }
    for (const UIWidgetWeakPtr& weak : ran)
        if (const UIWidgetPtr child = weak.lock(); child && child->getParent().get() == &parent) ask(*child);
    // Where some left, one that joined in their place has only its own request to queue it.
    if (onlyLeft && (count < queued || !lastStays)) ask(asking);
    for (std::size_t i = onlyLeft ? count : queued; i < count; ++i) ask(*children[i]);
    // Every child there at the first request waits with its flow asked for, ran since (asked
    // again above) or runs now; one without either came in since, where one left, and the
    // children after it read it.
    if (onlyLeft && &asking != runningWidget && !asking.hasFlag(UIWidget::FlagHtmlAlignTask) &&
        asking.getParent().get() == &parent) {
        for (std::size_t i = static_cast<std::size_t>(asking.getChildIndexInParent() - 1); i < count; ++i)
            ask(*children[i]);
    }
}

uint64_t htmlChildFlowRequests()
{
    return childFlowRequests;
}
