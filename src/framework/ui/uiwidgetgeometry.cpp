/*
 * Takes new sizes, positions, flex values and states for a widget, stores them and passes the
 * effects on to layouts, text, drawing and Lua handlers. Geometry ends in setRect, which applies
 * the size limits, stores the rect, runs the widget's own layout at once and leaves the
 * notification to a deferred event. move stores the new corner first and has a deferred event run
 * setRect for the rest. Pending flags make repeated changes share one queued event, so a flag has
 * to be cleared when its event runs. Flex values that concern the children update the widget's
 * layout, and those that concern the widget as an item update its parent's.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "framework/core/eventdispatcher.h"
#include "framework/graphics/coordsbuffer.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/luaengine/luaobject_calls.h"
#include "framework/stdext/exception.h"
#include "framework/stdext/string.h"
#include "framework/ui/layouts/uicsslength.h"
#include "framework/ui/layouts/uilayout.h"
#include "framework/ui/uimanager.h"
#include "framework/ui/uitextedit.h"
#include "framework/ui/uiwidget.h"

// Moves the children one by one from the old layout to the new one while both have updates
// disabled, so neither arranges a half-moved set. m_layout is switched last: until then it still
// names the old layout.
void UIWidget::setLayout(const UILayoutPtr& layout)
{
    // Thrown before anything has changed, so the widget keeps the layout it had.
    if (!layout) throw stdext::exception("attempt to set a nil layout to a widget");

    // This pointer keeps the old layout alive until the end, after m_layout has let go of it.
    const UILayoutPtr oldLayout = m_layout;
    if (oldLayout) oldLayout->disableUpdates();
    layout->setParent(self());
    layout->disableUpdates();

    // A copy, so the loop stays valid and the children stay alive even if removeWidget or
    // addWidget leads to a change of m_children.
    const std::deque<UIWidgetPtr> children = m_children;
    for (const UIWidgetPtr& child : children) {
        if (oldLayout) oldLayout->removeWidget(child);
        layout->addWidget(child);
    }

    if (oldLayout) {
        oldLayout->enableUpdates();
        oldLayout->setParent(nullptr);
    }
    // The children are placed by the next update of the new layout.
    layout->enableUpdates();
    m_layout = layout;
}

// Returns true only if the stored rect changed. The comparison uses the limited size, so a request
// beyond the maximum gives false when the widget already has that maximum at the same place.
bool UIWidget::setRect(const Rect& requested)
{
    Rect rect = requested;
    const bool limited =
        m_minSize.width() != -1 || m_minSize.height() != -1 || m_maxSize.width() != -1 || m_maxSize.height() != -1;
    // One limit that is set brings both dimensions under the clamp: with only a maximum width, a
    // requested height of -5 becomes 0. With no limits the request is taken as it is.
    if (limited) {
        // A negative minimum counts as none; the maximum wins over the minimum.
        const int minWidth = std::max(0, m_minSize.width());
        const int minHeight = std::max(0, m_minSize.height());
        const int maxWidth = m_maxSize.width() >= 0 ? m_maxSize.width() : std::numeric_limits<int32_t>::max();
        const int maxHeight = m_maxSize.height() >= 0 ? m_maxSize.height() : std::numeric_limits<int32_t>::max();
        // With a minimum of 50 and a maximum of 40, a request of 10 is raised to 50 and then cut
        // to 40.
        rect.setWidth(std::min(std::max(requested.width(), minWidth), maxWidth));
        rect.setHeight(std::min(std::max(requested.height(), minHeight), maxHeight));
    }

    // Done before the early return below, so the computed pixel size follows the request even when
    // the rect stays the same.
    if (!isOnHtml()) {
        if (m_cssBox.width.unit == CssLength::Pixels) m_cssBox.width.computed = rect.width();
        if (m_cssBox.height.unit == CssLength::Pixels) m_cssBox.height.computed = rect.height();
    }
    if (rect == m_rect) return false;

    const Rect oldRect = m_rect;
    m_rect = rect;
    // Before the own layout runs: the children it anchors are placed again from the new rect.
    shiftFlexItems(oldRect);
    updateLayout();

    // The event keeps the rect from before the first change, and later changes until it runs add
    // no event. A width going 100, 120, 100 in that time therefore ends as no change. The captured
    // self() keeps the widget alive until then.
    if (!hasFlag(FlagGeometryEventPending)) {
        setFlag(FlagGeometryEventPending, true);
        g_dispatcher.deferEvent([self = self(), oldRect] { self->notifyGeometryChange(oldRect); });
    }
    return true;
}

// The flex layout places an HTML flex container's items once; a container that only
// moves takes its whole subtree and the text-event areas along, without events.
void UIWidget::shiftFlexItems(const Rect& oldRect)
{
    if (!isOnHtml() || !isFlexContainerDisplay(m_cssBox.display) || m_inFlexLayout) return;
    // Only a pure move is handled: after a change of size, one common shift would not give the
    // items their places.
    if (oldRect.size() != m_rect.size() || oldRect.topLeft() == m_rect.topLeft()) return;
    if (const UIWidgetPtr parent = getParent(); parent && parent->m_inFlexLayout) return;
    const Point delta = m_rect.topLeft() - oldRect.topLeft();
    // An explicit stack of raw pointers replaces recursion. They stay valid only while the parents
    // hold their children, so nothing called in the loop may remove one.
    std::vector<UIWidget*> pending;
    for (const UIWidgetPtr& child : m_children) pending.push_back(child.get());
    while (!pending.empty()) {
        UIWidget* widget = pending.back();
        pending.pop_back();
        // Skips the whole subtree too, since children are pushed only at the end of a pass.
        if (widget->isDestroyed()) continue;
        // Written directly rather than through setRect, which would make a nested flex container
        // shift its own items, and this loop would then shift them again.
        widget->m_rect.translate(delta);
        for (TextEventRect& area : widget->m_textEventRects) area.rect.translate(delta);
        // A field keeps its glyphs and its draw area in screen coordinates: both come from the rect.
        if (widget->isTextEdit()) static_cast<UITextEdit*>(widget)->update(false, true);
        for (const UIWidgetPtr& child : widget->m_children) pending.push_back(child.get());
    }
}

void UIWidget::notifyGeometryChange(const Rect& oldRect)
{
    // Cleared before the handlers run, so that a setRect made inside one can queue the next
    // notification.
    setFlag(FlagGeometryEventPending, false);
    // A widget destroyed meanwhile hears nothing more.
    if (isDestroyed()) return;
    // A copy, so the later handlers get the same values even if an earlier one changes the
    // widget's rect.
    const Rect rect = m_rect;
    // The rect is back where it began, but the text may have been wrapped for a width in between,
    // so it is wrapped again if its width differs.
    if (rect == oldRect) {
        if (hasFlag(FlagTextWrap) && m_textWrapWidth != rect.width()) updateText();
        return;
    }
    if (rect.contains(g_ui.getPointerPosition())) g_ui.updateHoveredWidget(false);
    if (rect.width() != oldRect.width()) callLuaField("onWidthChange", rect.width(), oldRect.width());
    if (rect.height() != oldRect.height()) callLuaField("onHeightChange", rect.height(), oldRect.height());
    // Reached for a pure move as well, as it follows a difference in either place or size.
    callLuaField("onResize", oldRect, rect);
    onGeometryChange(oldRect, rect);
}

// The new corner can be read at once, while layout and notification wait for the deferred event.
// Moves to (10, 10) and then (20, 5) before it runs cost one layout, for (20, 5).
void UIWidget::move(int32_t x, int32_t y)
{
    if (m_rect.topLeft() == Point(x, y)) return;
    if (!hasFlag(FlagMoveRefreshPending)) {
        setFlag(FlagMoveRefreshPending, true);
        g_dispatcher.deferEvent([self = self()] {
            self->setFlag(FlagMoveRefreshPending, false);
            if (self->isDestroyed()) return;
            // Applied from the invalid rect: the notification reports that as the old one.
            const Rect moved = self->m_rect;
            // Without this setRect would find the rect equal to the stored one and return before
            // the layout and the notification.
            self->m_rect = Rect();
            self->setRect(moved);
        });
    }
    m_rect.moveTo(x, y);
    dropParentFlowSweep();
}

// Keeps the top left corner and goes through setRect, so the size limits apply.
void UIWidget::resize(int32_t width, int32_t height)
{
    setRect(Rect(m_rect.topLeft(), Size(width, height)));
}

void UIWidget::setEnabled(bool enabled)
{
    if (hasFlag(FlagEnabled) == enabled) return;
    // Set before the state updates and the Lua call, so they can already read the new value.
    setFlag(FlagEnabled, enabled);
    updateState(Fw::DisabledState);
    updateState(Fw::ActiveState);
    callLuaField("onEnabled", enabled);
}

void UIWidget::setOn(bool on)
{
    if (hasState(Fw::OnState) == on) return;
    setStateBit(Fw::OnState, on);
    updateStyle();
}

void UIWidget::setChecked(bool checked)
{
    if (hasState(Fw::CheckedState) == checked) return;
    setStateBit(Fw::CheckedState, checked);
    // The style is updated before Lua hears of the change, so the handler finds the widget
    // restyled.
    updateStyle();
    callLuaField("onCheckChange", checked);
}

void UIWidget::setFocusable(bool focusable)
{
    if (hasFlag(FlagFocusable) == focusable) return;
    setFlag(FlagFocusable, focusable);
    const UIWidgetPtr parent = getParent();
    if (!parent) return;
    // Takes the focus only if no sibling has it and the parent's policy allows automatic focus. In
    // the other direction, a focused widget that stops being focusable hands the focus on.
    if (focusable && !parent->getFocusedChild() && parent->getAutoFocusPolicy() != Fw::AutoFocusNone)
        focus();
    else if (!focusable && hasState(Fw::FocusState))
        parent->focusPreviousChild(Fw::ActiveFocusReason, true);
}

void UIWidget::setFixedSize(bool fixed)
{
    setFlag(FlagFixedSize, fixed);
    updateParentLayout();
}

void UIWidget::setPadding(int32_t padding)
{
    m_paddingTop = m_paddingRight = m_paddingBottom = m_paddingLeft = padding;
    updateLayout();
}

void UIWidget::setVirtualOffset(const Point& offset)
{
    m_virtualOffset = offset;
    if (const UILayoutPtr layout = m_layout) layout->update();
}

// Holds back the layout until the deferred event. The flag makes further calls in between return,
// so one disable is matched by one enable.
void UIWidget::disableUpdateTemporarily()
{
    if (hasFlag(FlagUpdatesDisabledTemporarily) || !m_layout) return;
    setFlag(FlagUpdatesDisabledTemporarily, true);
    m_layout->disableUpdates();
    g_dispatcher.deferEvent([self = self()] {
        if (!self->isDestroyed()) {
            if (const UILayoutPtr layout = self->m_layout) {
                layout->enableUpdates();
                self->updateLayout();
            }
        }
        // Cleared after the update, so a call made during that update returns at once.
        self->setFlag(FlagUpdatesDisabledTemporarily, false);
    });
}

void UIWidget::setColor(const Color& color)
{
    if (color.rgba() == m_color.rgba()) return;
    if (!m_textColors.empty()) {
        // Runs in the base colour follow it; the others keep theirs.
        for (auto* runs : {&m_textColors, &m_drawTextColors})
            for (auto& [position, runColor] : *runs)
                if (runColor == m_textBaseColor) runColor = color;
        m_textBaseColor = color;
        // The cached glyph coordinates are grouped by colour, so they are emptied, and the reset
        // rect keeps them from being taken as current.
        m_textColorCoords.clear();
        if (m_textCoords) m_textCoords->clear();
        m_textCachedRect = Rect();
    }
    m_color = color;
    g_drawPool.repaint(DrawPoolType::ForegroundUI);
}

const FlexState FlexState::defaults;

// Creates the record on first use, so it is meant for writing. Reading goes through getFlexState,
// which needs no record.
FlexState& UIWidget::flexState()
{
    if (!m_flex) m_flex = std::make_unique<FlexState>();
    return *m_flex;
}

// Each flex setter makes the record only for a value that differs from what the widget reads.
void UIWidget::setFlexDirection(uint8_t value)
{
    if (value == getFlexState().flexDirection) return;
    flexState().flexDirection = value;
    updateLayout();
}

void UIWidget::setFlexWrap(uint8_t value)
{
    if (value == getFlexState().flexWrap) return;
    flexState().flexWrap = value;
    updateLayout();
}

void UIWidget::setJustifyContent(uint8_t value)
{
    if (value == getFlexState().justifyContent) return;
    flexState().justifyContent = value;
    updateLayout();
}

void UIWidget::setAlignItems(uint8_t value)
{
    if (value == getFlexState().alignItems) return;
    flexState().alignItems = value;
    updateLayout();
}

void UIWidget::setAlignContent(uint8_t value)
{
    if (value == getFlexState().alignContent) return;
    flexState().alignContent = value;
    updateLayout();
}

void UIWidget::setRowGap(int32_t gap)
{
    setGap(gap, getFlexState().columnGap);
}

void UIWidget::setColumnGap(int32_t gap)
{
    setGap(getFlexState().rowGap, gap);
}

void UIWidget::setGap(int32_t rowGap, int32_t columnGap)
{
    // Negative gaps count as 0 before the comparison, so -5 on a gap of 0 changes nothing and
    // makes no record.
    rowGap = std::max(0, rowGap);
    columnGap = std::max(0, columnGap);
    if (rowGap == getFlexState().rowGap && columnGap == getFlexState().columnGap) return;
    FlexState& flex = flexState();
    flex.rowGap = rowGap;
    flex.columnGap = columnGap;
    updateLayout();
}

// Concerns the widget's place among its siblings, so the parent's layout is updated and not its
// own. The same holds for grow, shrink, basis and align-self.
void UIWidget::setOrder(int32_t order)
{
    if (order == getFlexState().order) return;
    flexState().order = order;
    updateParentLayout();
}

void UIWidget::setFlexGrow(float grow)
{
    // NaN fails the comparison and becomes 0 like a negative value. The tolerance below ignores a
    // step such as 1.0 to 1.0000005.
    grow = grow > 0 ? grow : 0.0f;
    if (std::abs(grow - getFlexState().flexGrow) < 1e-6f) return;
    flexState().flexGrow = grow;
    updateParentLayout();
}

void UIWidget::setFlexShrink(float shrink)
{
    shrink = shrink > 0 ? shrink : 0.0f;
    if (std::abs(shrink - getFlexState().flexShrink) < 1e-6f) return;
    flexState().flexShrink = shrink;
    updateParentLayout();
}

void UIWidget::setFlexBasis(const FlexBasis& basis)
{
    const FlexBasis& current = getFlexState().flexBasis;
    // The same number in another unit still counts as a change.
    if (basis.unit == current.unit && std::abs(basis.value - current.value) < 1e-6f) return;
    flexState().flexBasis = basis;
    updateParentLayout();
}

void UIWidget::setAlignSelf(uint8_t value)
{
    if (value == getFlexState().alignSelf) return;
    flexState().alignSelf = value;
    updateParentLayout();
}

LayoutValues UIWidget::snapshotLayoutValues() const
{
    LayoutValues values;
    // Assigns the whole FlexState part in one go, so a field added there is copied too, while a
    // value kept elsewhere in the widget needs its own line below.
    static_cast<FlexState&>(values) = getFlexState();
    values.display = m_cssBox.display;
    values.positionType = m_cssBox.position;
    values.cssWidth = m_cssBox.width;
    values.cssHeight = m_cssBox.height;
    values.minWidth = m_minSize.width();
    values.minHeight = m_minSize.height();
    values.maxWidth = m_maxSize.width();
    values.maxHeight = m_maxSize.height();
    values.marginTopAuto = m_marginTopAuto;
    values.marginBottomAuto = m_marginBottomAuto;
    values.marginLeftAuto = m_marginLeftAuto;
    values.marginRightAuto = m_marginRightAuto;
    return values;
}
