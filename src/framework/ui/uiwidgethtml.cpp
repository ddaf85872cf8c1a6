#include <string>
#include <vector>

#include <absl/container/inlined_vector.h>

#include "framework/core/logger.h"
#include "framework/html/htmlmanager.h"
#include "framework/html/htmlnode.h"
#include "framework/ui/layouts/uihtmllayout.h"
#include "framework/ui/layouts/uihtmlstate.h"
#include "framework/ui/uimanager.h"
#include "framework/ui/uiwidget.h"

namespace {
constexpr uint64_t HtmlTaskBits =
    static_cast<uint64_t>(HtmlTask::SizePass) | static_cast<uint64_t>(HtmlTask::AlignPass);
}

void UIWidget::scheduleHtmlTask(HtmlTask task)
{
    if (!m_htmlNode || (task != HtmlTask::SizePass && task != HtmlTask::AlignPass)) return;
    if ((m_flags & HtmlTaskBits) == 0) queueHtmlWidget(self());
    m_flags |= static_cast<uint64_t>(task);
    requestHtmlBatch();
}

uint64_t UIWidget::takeHtmlTasks()
{
    const uint64_t tasks = m_flags & HtmlTaskBits;
    m_flags &= ~HtmlTaskBits;
    return tasks;
}

void UIWidget::scheduleParentFlexPass()
{
    if (m_cssBox.isAbsolute()) return;
    const UIWidgetPtr parent = getParent();
    if (parent && (parent->getDisplay() == DisplayType::Flex || parent->getDisplay() == DisplayType::InlineFlex))
        parent->scheduleHtmlTask(HtmlTask::SizePass);
}

namespace {

struct FitTops
{
    UIWidgetPtr width;
    UIWidgetPtr height;
};

void takeIfFit(FitTops& tops, const UIWidgetPtr& widget)
{
    if (widget->getCssWidth().unit == CssLength::FitContent) tops.width = widget;
    if (widget->getCssHeight().unit == CssLength::FitContent) tops.height = widget;
}

// The farthest fit-content width and height from `from` up the widgets bound to nodes. Each
// widget keeps what was found above it: a box appended into the last one walks up to the first
// record still current, not to the root.
[[gnu::noinline]] FitTops walkFitContent(const UIWidgetPtr& from)
{
    FitTops tops;
    if (htmlPassesRunning()) {
        for (UIWidgetPtr ancestor = from; ancestor && ancestor->isOnHtml(); ancestor = ancestor->getParent())
            takeIfFit(tops, ancestor);
        return tops;
    }
    const uint64_t generation = htmlTreeGeneration();
    // An append into the last box usually finds a record a step or two up: no heap block for those.
    absl::InlinedVector<UIWidgetPtr, 4> unrecorded;
    for (UIWidgetPtr ancestor = from; ancestor && ancestor->isOnHtml(); ancestor = ancestor->getParent()) {
        if (const HtmlContainerState* state = ancestor->getHtmlContainer();
            state && state->fitTopsGeneration == generation) {
            tops = {state->fitWidthTop.lock(), state->fitHeightTop.lock()};
            break;
        }
        unrecorded.push_back(ancestor);
    }
    for (auto it = unrecorded.rbegin(); it != unrecorded.rend(); ++it) {
        if (!tops.width || !tops.height) {
            FitTops own;
            takeIfFit(own, *it);
            if (!tops.width) tops.width = own.width;
            if (!tops.height) tops.height = own.height;
        }
        HtmlContainerState& state = (*it)->htmlContainer();
        state.fitTopsGeneration = generation;
        state.fitWidthTop = tops.width;
        state.fitHeightTop = tops.height;
    }
    return tops;
}

FitTops farthestFitContent(const UIWidgetPtr& from)
{
    // Asked again for the same parent, as each of its boxes coming or going does, the record
    // there is current: the walk stays out of that road.
    if (!htmlPassesRunning() && from && from->isOnHtml())
        if (const HtmlContainerState* state = from->getHtmlContainer();
            state && state->fitTopsGeneration == htmlTreeGeneration())
            return {state->fitWidthTop.lock(), state->fitHeightTop.lock()};
    return walkFitContent(from);
}

} // namespace

void UIWidget::refreshHtmlSize(bool relayoutSiblings)
{
    if (!m_htmlNode) return;
    const UIWidgetPtr parent = getParent();
    if (!parent) return;

    const FitTops tops = farthestFitContent(parent);
    const UIWidgetPtr& fitWidth = tops.width;
    const UIWidgetPtr& fitHeight = tops.height;
    if (fitWidth) fitWidth->applyDimension(true, CssLength::FitContent, fitWidth->getCssWidth().value);
    if (fitHeight) fitHeight->applyDimension(false, CssLength::FitContent, fitHeight->getCssHeight().value);

    if (!relayoutSiblings || parent == g_ui.getRootWidget()) return;
    scheduleChildrenFlow(*parent, *this);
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
    m_htmlIdNumber = nextHtmlIdNumber();
    if (m_htmlNode->idAttr().empty()) return;
    // A copy: the handlers setId runs may change the node's attributes.
    const std::string id(m_htmlNode->idAttr());

    // Only another live element under the id makes a duplicate: an element whose
    // node joins the document after its widget is made is not in the index yet.
    if (const UIWidgetPtr parent = getParent(); parent && parent->isOnHtml()) {
        const HtmlNodePtr document = parent->getHtmlNode()->getRoot();
        const auto it = document->idIndex.find(id);
        const HtmlNodePtr holder = it == document->idIndex.end() ? nullptr : it->second.lock();
        if (holder && holder != m_htmlNode) {
            const std::string generated = getHtmlId();
            if (const HtmlDocumentPtr document = g_html.getDocument(m_htmlDocumentId))
                g_logger.log(Fw::LogWarning,
                             fmt::format("[{}] Duplicate id '{}' detected. Widget id reassigned to '{}'.",
                                         document->module, id, generated));
            setId(generated);
            return;
        }
    }
    setId(id);
}

std::string UIWidget::getHtmlId() const
{
    return m_htmlIdNumber == 0 ? std::string() : htmlIdName(m_htmlIdNumber);
}

HtmlContainerState& UIWidget::htmlContainer()
{
    if (!m_htmlContainer) m_htmlContainer = std::make_unique<HtmlContainerState>();
    return *m_htmlContainer;
}

HtmlAbsoluteMargins& UIWidget::absoluteMargins()
{
    if (!m_absoluteMargins) m_absoluteMargins = std::make_unique<HtmlAbsoluteMargins>();
    return *m_absoluteMargins;
}

void UIWidget::dropParentFlowSweep()
{
    if (m_childIndex < 1) return;
    if (const UIWidgetPtr parent = getParent()) parent->dropHtmlFlowSweep(m_childIndex - 1);
}
