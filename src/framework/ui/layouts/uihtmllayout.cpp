#include "framework/ui/layouts/uihtmllayout.h"

#include <exception>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/core/eventdispatcher.h"
#include "framework/core/logger.h"
#include "framework/html/htmlmanager.h"
#include "framework/html/htmlnode.h"
#include "framework/ui/layouts/uihtmlstate.h"
#include "framework/ui/layouts/uilayout.h"
#include "framework/ui/uimanager.h"
#include "framework/ui/uiwidget.h"

namespace {

constexpr uint64_t TaskBits =
    static_cast<uint64_t>(UIWidget::HtmlTask::SizePass) | static_cast<uint64_t>(UIWidget::HtmlTask::AlignPass);

// Logic thread only, like every widget: no lock.
std::vector<UIWidgetPtr> taskQueue;
bool batchScheduled = false;
// Never 0: a stamp of 0 means a length no batch has set.
uint32_t batchCounter = 1;
// Counts the batch's rounds: children queued in one round run in the next.
uint64_t roundSerial = 1;
uint64_t htmlIdCounter = 0;
HtmlLayoutPasses layoutPasses = defaultHtmlLayoutPasses();
// While a run goes on: the entries it has handled and those of its round still to come.
bool running = false;
std::size_t runHandled = 0;
std::size_t roundLeft = 0;
// Layout passes held for the run that empties the queue.
std::vector<std::weak_ptr<UILayout>> heldLayoutUpdates;

void postBatch()
{
    g_dispatcher.deferEvent(processHtmlTasks);
}

void runPasses(UIWidget& widget, uint64_t tasks)
{
    try {
        if (tasks & static_cast<uint64_t>(UIWidget::HtmlTask::SizePass)) layoutPasses.size(widget);
        if (tasks & static_cast<uint64_t>(UIWidget::HtmlTask::AlignPass)) layoutPasses.flow(widget);
    } catch (const std::exception& e) {
        g_logger.error("html layout of widget '{}' failed: {}", widget.getId(), e.what());
    }
}

} // namespace

uint32_t htmlBatchCounter()
{
    return batchCounter;
}

HtmlLayoutPasses defaultHtmlLayoutPasses()
{
    return {[](UIWidget& widget) { widget.updateHtmlSize(); }, [](UIWidget& widget) { widget.updateHtmlFlow(); }};
}

HtmlLayoutPasses setHtmlLayoutPasses(HtmlLayoutPasses passes)
{
    return std::exchange(layoutPasses, passes);
}

namespace {

// Whether the running batch run will stop with entries left: every entry counts, handled or
// skipped, so more than the run's share still to come leaves some for another run.
bool runLeavesEntries()
{
    return running && runHandled + roundLeft + taskQueue.size() > MaxHtmlTaskEntries;
}

void releaseHeldLayoutUpdates()
{
    std::vector<std::weak_ptr<UILayout>> held = std::move(heldLayoutUpdates);
    heldLayoutUpdates.clear();
    for (const auto& weak : held)
        if (const UILayoutPtr layout = weak.lock()) layout->updateLater();
}

} // namespace

bool holdLayoutUpdateForHtmlBatch(const UILayoutPtr& layout)
{
    if (!runLeavesEntries()) return false;
    // A page's children ask one after another: the last entry is most often the same layout.
    if (heldLayoutUpdates.empty() || heldLayoutUpdates.back().lock() != layout) heldLayoutUpdates.push_back(layout);
    return true;
}

void processHtmlTasks()
{
    std::size_t handled = 0;
    bool full = false;
    running = true;
    for (int round = 0; round < MaxHtmlTaskRounds && !full && !taskQueue.empty(); ++round) {
        // Widgets queued by this round's passes wait for the next round.
        std::vector<UIWidgetPtr> taken;
        taken.swap(taskQueue);
        ++roundSerial;
        for (std::size_t i = 0; i < taken.size(); ++i) {
            if (handled == MaxHtmlTaskEntries) {
                taskQueue.insert(taskQueue.begin(),
                                 std::make_move_iterator(taken.begin() + static_cast<std::ptrdiff_t>(i)),
                                 std::make_move_iterator(taken.end()));
                full = true;
                break;
            }
            ++handled;
            runHandled = handled;
            roundLeft = taken.size() - i - 1;
            UIWidget* widget = taken[i].get();
            if (!widget || widget->isDestroyed()) continue;
            const uint64_t tasks = widget->takeHtmlTasks();
            runPasses(*widget, tasks);
            // A child whose flow ran after its parent queued all of them in this round is queued
            // again by the parent's next such request (UIWidget::scheduleChildrenFlow).
            if (!(tasks & static_cast<uint64_t>(UIWidget::HtmlTask::AlignPass))) continue;
            if (const UIWidgetPtr parent = widget->getParent();
                parent && parent->htmlLayout().childrenQueuedRound == roundSerial)
                parent->htmlState().flowRanSinceQueued.push_back(taken[i]);
        }
    }
    running = false;
    runHandled = 0;
    roundLeft = 0;
    if (++batchCounter == 0) batchCounter = 1;
    if (taskQueue.empty()) {
        batchScheduled = false;
        releaseHeldLayoutUpdates();
    } else {
        postBatch();
    }
}

void UIWidget::scheduleHtmlTask(HtmlTask task)
{
    if (!m_htmlNode || (task != HtmlTask::SizePass && task != HtmlTask::AlignPass)) return;
    if ((m_flags & TaskBits) == 0) taskQueue.push_back(self());
    m_flags |= static_cast<uint64_t>(task);
    if (batchScheduled) return;
    batchScheduled = true;
    postBatch();
}

uint64_t UIWidget::takeHtmlTasks()
{
    const uint64_t tasks = m_flags & TaskBits;
    m_flags &= ~TaskBits;
    return tasks;
}

void UIWidget::refreshHtmlSize(bool relayoutSiblings)
{
    if (!m_htmlNode) return;
    const UIWidgetPtr parent = getParent();
    if (!parent) return;

    UIWidgetPtr fitWidth;
    UIWidgetPtr fitHeight;
    for (UIWidgetPtr ancestor = parent; ancestor && ancestor->isOnHtml(); ancestor = ancestor->getParent()) {
        if (ancestor->getCssWidth().unit == CssLength::FitContent) fitWidth = ancestor;
        if (ancestor->getCssHeight().unit == CssLength::FitContent) fitHeight = ancestor;
    }
    if (fitWidth) fitWidth->applyDimension(true, CssLength::FitContent, fitWidth->getCssWidth().value);
    if (fitHeight) fitHeight->applyDimension(false, CssLength::FitContent, fitHeight->getCssHeight().value);

    if (!relayoutSiblings || parent == g_ui.getRootWidget()) return;
    parent->scheduleChildrenFlow();
}

void UIWidget::scheduleChildrenFlow()
{
    // Every text of a line that takes its width, and every box a page appends, asks for its
    // siblings' flow: asked again in the same round, only the children whose flow ran since and
    // those appended since are not found queued, as the others wait for the next round.
    HtmlLayoutState& state = htmlState();
    const std::size_t count = m_children.size();
    const std::size_t queued = state.childrenQueuedCount;
    const bool queuedAlready = state.childrenQueuedRound == roundSerial && queued > 0 && queued <= count &&
                               m_children[queued - 1].get() == state.childrenQueuedLast;
    std::vector<UIWidgetWeakPtr> ran = std::move(state.flowRanSinceQueued);
    state.flowRanSinceQueued.clear();
    state.childrenQueuedRound = roundSerial;
    state.childrenQueuedCount = count;
    state.childrenQueuedLast = count > 0 ? m_children.back().get() : nullptr;
    if (queuedAlready)
        for (const UIWidgetWeakPtr& weak : ran)
            if (const UIWidgetPtr child = weak.lock(); child && child->getParent().get() == this)
                child->scheduleHtmlTask(HtmlTask::AlignPass);
    for (std::size_t i = queuedAlready ? queued : 0; i < count; ++i)
        m_children[i]->scheduleHtmlTask(HtmlTask::AlignPass);
}

HtmlLayoutState& UIWidget::htmlState()
{
    if (!m_htmlState) m_htmlState = std::make_unique<HtmlLayoutState>();
    return *m_htmlState;
}

void UIWidget::dropParentFlowSweep()
{
    if (m_childIndex < 1) return;
    if (const UIWidgetPtr parent = getParent()) parent->dropHtmlFlowSweep(m_childIndex - 1);
}

void UIWidget::scheduleParentFlexPass()
{
    if (m_positionType == 1) return;
    const UIWidgetPtr parent = getParent();
    if (parent && (parent->m_display == DisplayType::Flex || parent->m_display == DisplayType::InlineFlex))
        parent->scheduleHtmlTask(HtmlTask::SizePass);
}

void UIWidget::invalidateAutoHeightAncestors()
{
    for (UIWidgetPtr ancestor = getParent();
         ancestor && ancestor->isOnHtml() && ancestor->getCssHeight().unit == CssLength::FitContent;
         ancestor = ancestor->getParent()) {
        ancestor->layoutCssHeight().dirty = true;
        ancestor->layoutCssHeight().stamp = 0;
        ancestor->scheduleHtmlTask(HtmlTask::SizePass);
    }
}

void UIWidget::applyHtmlId()
{
    if (!m_htmlNode) return;
    m_htmlId = "html_" + std::to_string(++htmlIdCounter);
    const std::string id = m_htmlNode->getAttr("id");
    if (id.empty()) return;

    // Only another live element under the id makes a duplicate: an element whose
    // node joins the document after its widget is made is not in the index yet.
    if (const UIWidgetPtr parent = getParent(); parent && parent->isOnHtml()) {
        const HtmlNodePtr document = parent->getHtmlNode()->getRoot();
        const auto it = document->idIndex.find(id);
        const HtmlNodePtr holder = it == document->idIndex.end() ? nullptr : it->second.lock();
        if (holder && holder != m_htmlNode) {
            if (const HtmlDocumentPtr document = g_html.getDocument(m_htmlDocumentId))
                g_logger.log(Fw::LogWarning,
                             fmt::format("[{}] Duplicate id '{}' detected. Widget id reassigned to '{}'.",
                                         document->module, id, m_htmlId));
            setId(m_htmlId);
            return;
        }
    }
    setId(id);
}
