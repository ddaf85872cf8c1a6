#include "framework/ui/layouts/uilayout.h"

#include <limits>
#include <memory>
#include <vector>

#include "framework/core/eventdispatcher.h"
#include "framework/ui/uiwidget.h"

namespace {

// Logic thread only, like every layout.
bool holdingUpdates = false;
std::vector<std::weak_ptr<UILayout>> heldUpdates;

} // namespace

UILayout::~UILayout() = default;

void UILayout::holdDeferredUpdates(bool hold)
{
    holdingUpdates = hold;
}

bool UILayout::isHoldingDeferredUpdates()
{
    return holdingUpdates;
}

void UILayout::releaseHeldUpdates()
{
    std::vector<std::weak_ptr<UILayout>> held;
    held.swap(heldUpdates);
    for (const auto& weak : held)
        if (const UILayoutPtr layout = weak.lock()) layout->updateLater();
    // The list keeps its room for the next hold: a long page holds one entry per box, and growing
    // it again every time merged the allocator's free chunks at each doubling.
    held.clear();
    if (heldUpdates.empty()) heldUpdates.swap(held);
}

void UILayout::update()
{
    if (m_updateDisabled > 0) return;
    // Held to the end: the widget may drop this layout from inside its own event.
    const UIWidgetPtr parent = m_parentWidget.lock();
    if (!parent) return;
    if (m_updating) {
        updateLater();
        return;
    }
    m_updating = true;
    internalUpdate();
    parent->onLayoutUpdate();
    m_updating = false;
}

void UILayout::updateLater()
{
    if (m_updateDisabled > 0 || m_updateScheduled) return;
    if (m_parentWidget.expired()) return;
    auto self = std::static_pointer_cast<UILayout>(shared_from_this());
    if (holdingUpdates) {
        // Many children ask one after another: the last entry is most often the same layout.
        if (heldUpdates.empty() || heldUpdates.back().lock() != self) heldUpdates.push_back(self);
        return;
    }
    auto pass = [self] {
        self->m_updateScheduled = false;
        self->update();
    };
    // Events deferred while deferred events run still run in the same poll, so a pass
    // asked for from inside a pass waits for the next poll: a placement that never
    // settles then costs one pass per poll instead of holding the logic thread. A
    // scheduled event, unlike a plain one, is dropped at shutdown instead of rerun.
    if (m_updating)
        g_dispatcher.scheduleEvent(std::move(pass), 0);
    else
        g_dispatcher.deferEvent(std::move(pass));
    m_updateScheduled = true;
}

void UILayout::disableUpdates()
{
    // Saturates: wrapping to 0 would silently re-enable updates.
    if (m_updateDisabled < std::numeric_limits<uint8_t>::max()) ++m_updateDisabled;
}

void UILayout::enableUpdates()
{
    if (m_updateDisabled > 0) --m_updateDisabled;
}
