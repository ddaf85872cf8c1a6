/*
 * Places the visible children of a widget in equal cells, filling each row before the next.
 * Settings come from style nodes or the setters, each of which stores its value and asks for an
 * update. A pass settles the column count, then the spacing, then each child's rectangle, so every
 * step depends on the one before. It can also fit the parent's height to the rows it used.
 */
#include "framework/ui/layouts/uigridlayout.h"

#include <algorithm>
#include <limits>

#include "framework/core/eventdispatcher.h"
#include "framework/klml/klmlnode.h"
#include "framework/ui/uiwidget.h"

void UIGridLayout::applyStyle(const KLMLNodePtr& styleNode)
{
    for (const KLMLNodePtr& node : styleNode->children()) {
        const std::string& tag = node->tag();
        if (tag == "cell-size")
            setCellSize(node->value<Size>());
        else if (tag == "cell-width")
            setCellWidth(node->value<int>());
        else if (tag == "cell-height")
            setCellHeight(node->value<int>());
        else if (tag == "cell-spacing")
            setCellSpacing(static_cast<uint8_t>(node->value<int>()));
        else if (tag == "num-columns")
            setNumColumns(static_cast<uint8_t>(node->value<int>()));
        else if (tag == "num-lines")
            setNumLines(static_cast<uint16_t>(node->value<int>()));
        else if (tag == "fit-children")
            setFitChildren(node->value<bool>());
        else if (tag == "auto-spacing")
            setAutoSpacing(node->value<bool>());
        else if (tag == "flow")
            setFlow(node->value<bool>());
    }
}

void UIGridLayout::setCellSize(const Size& size)
{
    m_cellSize = size;
    update();
}

void UIGridLayout::setCellWidth(int32_t width)
{
    m_cellSize.setWidth(width);
    update();
}

void UIGridLayout::setCellHeight(int32_t height)
{
    m_cellSize.setHeight(height);
    update();
}

void UIGridLayout::setCellSpacing(uint8_t spacing)
{
    m_cellSpacing = spacing;
    update();
}

void UIGridLayout::setNumColumns(uint8_t columns)
{
    m_numColumns = columns;
    update();
}

void UIGridLayout::setNumLines(uint16_t lines)
{
    m_numLines = lines;
    update();
}

void UIGridLayout::setAutoSpacing(bool autoSpacing)
{
    m_autoSpacing = autoSpacing;
    update();
}

void UIGridLayout::setFitChildren(bool fitChildren)
{
    m_fitChildren = fitChildren;
    update();
}

void UIGridLayout::setFlow(bool flow)
{
    m_flow = flow;
    update();
}

// Counts the columns that fit when the last one needs no gap after it, which is why one spacing is
// added to the width. Width 100, cells of 16 and spacing 2 give 102 / 18 = 5. The cell width must
// be positive.
int32_t UIGridLayout::flowColumns(int32_t contentWidth)
{
    const int32_t columns = (contentWidth + m_cellSpacing) / (m_cellSize.width() + m_cellSpacing);
    if (columns < 1) return 1;
    // The field is 8 bits: more columns saturate instead of wrapping to a count of 0.
    m_numColumns = static_cast<uint8_t>(std::min<int32_t>(columns, std::numeric_limits<uint8_t>::max()));
    const auto children = static_cast<int32_t>(getParentWidget()->getChildren().size());
    // Rounds up so that a partly filled row counts: 7 children in 5 columns give (7 + 4) / 5 = 2
    // lines.
    m_numLines = static_cast<uint16_t>((children + columns - 1) / columns);
    return columns;
}

bool UIGridLayout::internalUpdate()
{
    const UIWidgetPtr parent = getParentWidget();
    if (!parent) return false;
    const Rect& area = parent->getRect();
    const int32_t left = area.left() + parent->getPaddingLeft();
    const int32_t right = area.right() - parent->getPaddingRight();
    const int32_t top = area.top() + parent->getPaddingTop();
    const int32_t contentWidth = right - left + 1;
    const int32_t cellWidth = m_cellSize.width();
    const int32_t cellHeight = m_cellSize.height();

    // A column count of zero is read as one, since the placement below divides by it.
    int32_t columns;
    if (m_flow && cellWidth > 0)
        columns = flowColumns(contentWidth);
    else
        columns = m_numColumns == 0 ? 1 : m_numColumns;

    int32_t spacing = m_cellSpacing;
    // Shares what the cells leave among the gaps: width 100 with 3 cells of 20 gives (100 - 60) /
    // 2 = 20. The result also separates the rows, and a single column would divide by zero.
    if (m_autoSpacing && columns > 1) spacing = (contentWidth - columns * cellWidth) / (columns - 1);

    const Point& offset = parent->getVirtualOffset();
    bool changed = false;
    int32_t index = 0;
    int32_t lastRow = -1;
    const auto children = parent->getChildren();
    for (const UIWidgetPtr& child : children) {
        // Hidden children take no index, so they leave no empty cell.
        if (!child->isExplicitlyVisible()) continue;
        const int32_t column = index % columns;
        const int32_t row = index / columns;
        const int32_t originX = left + column * (cellWidth + spacing) - offset.x;
        const int32_t originY = top + row * (cellHeight + spacing) - offset.y;
        const Rect cell(Point(originX + child->getMarginLeft(), originY + child->getMarginTop()),
                        Point(originX + cellWidth - child->getMarginRight() - 1,
                              originY + cellHeight - child->getMarginBottom() - 1));
        if (child->setRect(cell)) changed = true;
        lastRow = row;
        ++index;
        if (m_numLines != 0 && index >= columns * m_numLines) break;
    }

    if (m_fitChildren) {
        // Five children in 2 columns end on row 2, so height 16 and spacing 2 give 48 + 4 = 52.
        const int32_t used = lastRow < 0 ? 0 : (lastRow + 1) * cellHeight + lastRow * spacing;
        const int32_t preferred = parent->getPaddingTop() + parent->getPaddingBottom() + used;
        if (preferred != parent->getHeight()) {
            // The resize waits until this pass is over, and the rectangle is read again then, so
            // only the height is replaced.
            g_dispatcher.deferEvent([parent, preferred] {
                Rect rect = parent->getRect();
                rect.setHeight(preferred);
                parent->setRect(rect);
            });
        }
    }
    return changed;
}
