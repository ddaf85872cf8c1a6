#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

#include "framework/core/eventdispatcher.h"
#include "framework/graphics/coordsbuffer.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/luaengine/luaobject_calls.h"
#include "framework/stdext/exception.h"
#include "framework/stdext/string.h"
#include "framework/ui/layouts/uilayout.h"
#include "framework/ui/uimanager.h"
#include "framework/ui/uiwidget.h"

void UIWidget::setLayout(const UILayoutPtr& layout)
{
    if (!layout) throw stdext::exception("attempt to set a nil layout to a widget");

    const UILayoutPtr oldLayout = m_layout;
    if (oldLayout) oldLayout->disableUpdates();
    layout->setParent(self());
    layout->disableUpdates();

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

bool UIWidget::setRect(const Rect& requested)
{
    Rect rect = requested;
    const bool limited =
        m_minSize.width() != -1 || m_minSize.height() != -1 || m_maxSize.width() != -1 || m_maxSize.height() != -1;
    if (limited) {
        // A negative minimum counts as none; the maximum wins over the minimum.
        const int minWidth = std::max(0, m_minSize.width());
        const int minHeight = std::max(0, m_minSize.height());
        const int maxWidth = m_maxSize.width() >= 0 ? m_maxSize.width() : std::numeric_limits<int32_t>::max();
        const int maxHeight = m_maxSize.height() >= 0 ? m_maxSize.height() : std::numeric_limits<int32_t>::max();
        rect.setWidth(std::min(std::max(requested.width(), minWidth), maxWidth));
        rect.setHeight(std::min(std::max(requested.height(), minHeight), maxHeight));
    }

    if (!isOnHtml()) {
        if (m_cssWidth.unit == CssLength::Pixels) m_cssWidth.computed = rect.width();
        if (m_cssHeight.unit == CssLength::Pixels) m_cssHeight.computed = rect.height();
    }
    if (rect == m_rect) return false;

    const Rect oldRect = m_rect;
    m_rect = rect;
    // Before the own layout runs: the children it anchors are placed again from the new rect.
    shiftFlexItems(oldRect);
    updateLayout();

    if (!hasFlag(FlagGeometryEventPending)) {
        setFlag(FlagGeometryEventPending, true);
        g_dispatcher.deferEvent([self = self(), oldRect] { self->notifyGeometryChange(oldRect); });
    }
    return true;
}

void UIWidget::notifyGeometryChange(const Rect& oldRect)
{
    setFlag(FlagGeometryEventPending, false);
    // A widget destroyed meanwhile hears nothing more.
    if (isDestroyed()) return;
    const Rect rect = m_rect;
    if (rect == oldRect) {
        if (hasFlag(FlagTextWrap) && m_textWrapWidth != rect.width()) updateText();
        return;
    }
    if (rect.contains(g_ui.getPointerPosition())) g_ui.updateHoveredWidget(false);
    if (rect.width() != oldRect.width()) callLuaField("onWidthChange", rect.width(), oldRect.width());
    if (rect.height() != oldRect.height()) callLuaField("onHeightChange", rect.height(), oldRect.height());
    callLuaField("onResize", oldRect, rect);
    onGeometryChange(oldRect, rect);
}

void UIWidget::move(int32_t x, int32_t y)
{
    if (m_rect.topLeft() == Point(x, y)) return;
    if (!hasFlag(FlagMoveRefreshPending)) {
        setFlag(FlagMoveRefreshPending, true);
        // The rect from before the burst: a pure move reports equal sizes.
        const Rect before = m_rect;
        g_dispatcher.deferEvent([self = self(), before] {
            self->setFlag(FlagMoveRefreshPending, false);
            if (self->isDestroyed()) return;
            const Rect moved = self->m_rect;
            self->m_rect = before;
            self->setRect(moved);
        });
    }
    m_rect.moveTo(x, y);
    dropParentFlowSweep();
}

void UIWidget::resize(int32_t width, int32_t height)
{
    setRect(Rect(m_rect.topLeft(), Size(width, height)));
}

void UIWidget::setEnabled(bool enabled)
{
    if (hasFlag(FlagEnabled) == enabled) return;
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
    updateStyle();
    callLuaField("onCheckChange", checked);
}

void UIWidget::setFocusable(bool focusable)
{
    if (hasFlag(FlagFocusable) == focusable) return;
    setFlag(FlagFocusable, focusable);
    const UIWidgetPtr parent = getParent();
    if (!parent) return;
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
        m_textColorCoords.clear();
        if (m_textCoords) m_textCoords->clear();
        m_textCachedRect = Rect();
    }
    m_color = color;
    g_drawPool.repaint(DrawPoolType::ForegroundUI);
}

namespace {

template <typename T> bool store(T& field, T value)
{
    if constexpr (std::is_floating_point_v<T>) {
        if (std::abs(field - value) < 1e-6f) return false;
    } else {
        if (field == value) return false;
    }
    field = value;
    return true;
}

} // namespace

void UIWidget::setFlexDirection(uint8_t value)
{
    if (store(m_flexDirection, value)) updateLayout();
}

void UIWidget::setFlexWrap(uint8_t value)
{
    if (store(m_flexWrap, value)) updateLayout();
}

void UIWidget::setJustifyContent(uint8_t value)
{
    if (store(m_justifyContent, value)) updateLayout();
}

void UIWidget::setAlignItems(uint8_t value)
{
    if (store(m_alignItems, value)) updateLayout();
}

void UIWidget::setAlignContent(uint8_t value)
{
    if (store(m_alignContent, value)) updateLayout();
}

void UIWidget::setRowGap(int32_t gap)
{
    if (store(m_rowGap, std::max(0, gap))) updateLayout();
}

void UIWidget::setColumnGap(int32_t gap)
{
    if (store(m_columnGap, std::max(0, gap))) updateLayout();
}

void UIWidget::setGap(int32_t rowGap, int32_t columnGap)
{
    const bool rowChanged = store(m_rowGap, std::max(0, rowGap));
    const bool columnChanged = store(m_columnGap, std::max(0, columnGap));
    if (rowChanged || columnChanged) updateLayout();
}

void UIWidget::setOrder(int32_t order)
{
    if (store(m_order, order)) updateParentLayout();
}

void UIWidget::setFlexGrow(float grow)
{
    if (store(m_flexGrow, grow > 0 ? grow : 0.0f)) updateParentLayout();
}

void UIWidget::setFlexShrink(float shrink)
{
    if (store(m_flexShrink, shrink > 0 ? shrink : 0.0f)) updateParentLayout();
}

void UIWidget::setFlexBasis(const FlexBasis& basis)
{
    if (basis.unit == m_flexBasis.unit && std::abs(basis.value - m_flexBasis.value) < 1e-6f) return;
    m_flexBasis = basis;
    updateParentLayout();
}

void UIWidget::setAlignSelf(uint8_t value)
{
    if (store(m_alignSelf, value)) updateParentLayout();
}

const LayoutValues& UIWidget::snapshotLayoutValues()
{
    LayoutValues& values = m_lastLayoutValues;
    values.display = m_display;
    values.positionType = m_positionType;
    values.flexDirection = m_flexDirection;
    values.flexWrap = m_flexWrap;
    values.justifyContent = m_justifyContent;
    values.alignItems = m_alignItems;
    values.alignContent = m_alignContent;
    values.rowGap = m_rowGap;
    values.columnGap = m_columnGap;
    values.order = m_order;
    values.flexGrow = m_flexGrow;
    values.flexShrink = m_flexShrink;
    values.flexBasis = m_flexBasis;
    values.alignSelf = m_alignSelf;
    values.cssWidth = m_cssWidth;
    values.cssHeight = m_cssHeight;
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
