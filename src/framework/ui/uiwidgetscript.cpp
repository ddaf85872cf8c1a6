/*
 * Applies named styles, conditional display, grouped margins and paddings and CSS offsets, and
 * tells whether the pointer is over a widget or its descendants. Setters store their values first
 * and only then ask for layout or HTML passes.
 */
#include "framework/core/logger.h"
#include "framework/klml/klmlnode.h"
#include "framework/ui/uimanager.h"
#include "framework/ui/uiwidget.h"

void UIWidget::setStyle(std::string_view styleName)
{
    const KLMLNodePtr style = g_ui.getStyle(styleName);
    if (!style) {
        // An unknown name is logged and the widget keeps the style it has.
        g_logger.traceError("unable to retrieve style '{}': not a defined style", styleName);
        return;
    }
    // The registered style stays as it was declared.
    const KLMLNodePtr copy = style->clone();
    applyStyle(copy);
    // updateStyle matches the state blocks of m_style, so the copy must be stored before that
    // call.
    m_style = copy;
    updateStyle();
}

// A false condition saves the current display, sets None and hides the widget; a second one
// changes nothing. A true condition brings the saved display back and shows the widget.
void UIWidget::setConditionIf(bool condition)
{
    const DisplayType current = m_cssBox.display;
    DisplayType next = DisplayType::None;
    if (condition) {
        if (current != DisplayType::None) return;
        next = m_cssBox.savedDisplay;
    } else if (current != DisplayType::None) {
        // A second false condition keeps the display the first one saved.
        m_cssBox.savedDisplay = current;
    }
    if (next == current) return;
    m_cssBox.display = next;
    dropParentFlowSweep();
    if (next == DisplayType::None)
        setVisible(false);
    else if (current == DisplayType::None)
        setVisible(true);
    scheduleHtmlTask(HtmlTask::AlignPass);
}

void UIWidget::setTextAlign(uint32_t align)
{
    if (align == m_textAlign) return;
    m_textAlign = align;
    updateText();
}

void UIWidget::setMargin(int32_t margin)
{
    m_marginTop = m_marginRight = m_marginBottom = m_marginLeft = margin;
    // Explicit pixels end auto on all four sides.
    m_marginTopAuto = m_marginRightAuto = m_marginBottomAuto = m_marginLeftAuto = false;
    updateParentLayout();
    scheduleParentFlexPass();
}

void UIWidget::setMarginHorizontal(int32_t margin)
{
    m_marginLeft = m_marginRight = margin;
    m_marginLeftAuto = m_marginRightAuto = false;
    updateParentLayout();
    scheduleParentFlexPass();
}

void UIWidget::setMarginVertical(int32_t margin)
{
    m_marginTop = m_marginBottom = margin;
    m_marginTopAuto = m_marginBottomAuto = false;
    updateParentLayout();
    scheduleParentFlexPass();
}

void UIWidget::setPaddingHorizontal(int32_t padding)
{
    m_paddingLeft = m_paddingRight = padding;
    updateLayout();
}

void UIWidget::setPaddingVertical(int32_t padding)
{
    m_paddingTop = m_paddingBottom = padding;
    updateLayout();
}

void UIWidget::setCssOffsetPixels(CssLength& offset, int32_t pixels)
{
    // The unit is set along with the value, or the number would be read in whatever unit was there
    // before.
    offset.unit = CssLength::Pixels;
    offset.value = pixels;
    scheduleHtmlTask(HtmlTask::SizePass);
    scheduleHtmlTask(HtmlTask::AlignPass);
    updateLayout();
}

void UIWidget::setTop(int32_t pixels)
{
    setCssOffsetPixels(m_cssBox.top, pixels);
}
void UIWidget::setBottom(int32_t pixels)
{
    setCssOffsetPixels(m_cssBox.bottom, pixels);
}
void UIWidget::setLeft(int32_t pixels)
{
    setCssOffsetPixels(m_cssBox.left, pixels);
}
void UIWidget::setRight(int32_t pixels)
{
    setCssOffsetPixels(m_cssBox.right, pixels);
}

bool UIWidget::isHovered(bool orChildHovered) const
{
    return hasState(Fw::HoverState) || (orChildHovered && isChildHovered());
}

bool UIWidget::isChildHovered() const
{
    const UIWidgetPtr& hovered = g_ui.getHoveredWidget();
    // Starts at the hovered widget's parent, so hovering this widget itself does not count. Any
    // depth below it does.
    for (UIWidgetPtr widget = hovered ? hovered->getParent() : nullptr; widget; widget = widget->getParent())
        if (widget.get() == this) return true;
    return false;
}
