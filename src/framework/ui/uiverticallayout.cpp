/*
 * Stacks the visible children of a widget in one column, downwards from the top or upwards from
 * the bottom edge. A pen holds the next free row in unscrolled coordinates; the scroll offset is
 * subtracted only when a child's rectangle is set. The summed extent can then request a new parent
 * height, and the result tells whether a child's rectangle changed.
 */
#include "framework/ui/uiverticallayout.h"

#include <algorithm>

#include "framework/klml/klmlnode.h"
#include "framework/ui/uiwidget.h"

void UIVerticalLayout::applyStyle(const KLMLNodePtr& styleNode)
{
    UIBoxLayout::applyStyle(styleNode);
    for (const KLMLNodePtr& node : styleNode->children())
        if (node->tag() == "align-bottom") setAlignBottom(node->value<bool>());
}

void UIVerticalLayout::setAlignBottom(bool alignBottom)
{
    m_alignBottom = alignBottom;
    update();
}

bool UIVerticalLayout::internalUpdate()
{
    const UIWidgetPtr parent = getParentWidget();
    if (!parent) return false;
    const Rect& area = parent->getRect();
    const int32_t left = area.left() + parent->getPaddingLeft();
    const int32_t top = area.top() + parent->getPaddingTop();
    const int32_t right = area.right() - parent->getPaddingRight();
    const int32_t bottom = area.bottom() - parent->getPaddingBottom();
    const int32_t contentWidth = right - left + 1;
    const Point& offset = parent->getVirtualOffset();
    const int32_t spacing = getSpacing();

    // Starting at the bottom edge and subtracting margin and size lands the first child one row inside.
    int32_t pen = m_alignBottom ? bottom : top;
    int32_t extent = 0;
    int32_t placed = 0;
    bool changed = false;
    auto place = [&](const UIWidgetPtr& child) {
        if (!child->isExplicitlyVisible()) return;
        const int32_t width = child->getWidth();
        const int32_t height = child->getHeight();
        // Upwards, the pen must reach the child's top before placing: from 199 with bottom margin
        // 5 and height 20 it goes to 174.
        pen += m_alignBottom ? -(child->getMarginBottom() + height) : child->getMarginTop();

        int32_t x;
        int32_t placedWidth = width;
        if (child->isFixedSize()) {
            if (child->getTextAlign() & Fw::AlignLeft)
                x = left + child->getMarginLeft();
            else
                x = std::max(left,
                             left + (contentWidth - width - child->getMarginLeft() - child->getMarginRight()) / 2);
        } else {
            placedWidth = contentWidth - child->getMarginLeft() - child->getMarginRight();
            x = left + (child->getMarginLeft() + child->getMarginRight()) / 2;
        }
        if (child->setRect(Rect(x - offset.x, pen - offset.y, placedWidth, height))) changed = true;

        // Read again after setRect, so that the extent counts the height the child ended up with.
        const int32_t placedHeight = child->getHeight();
        pen += m_alignBottom ? -child->getMarginTop() - spacing : child->getMarginBottom() + placedHeight + spacing;
        // Spacing counts only between placed children: three of height 20 with spacing 2 give 20 +
        // 22 + 22 = 64.
        extent += child->getMarginTop() + placedHeight + child->getMarginBottom() + (placed > 0 ? spacing : 0);
        ++placed;
    };
    const auto children = parent->getChildren();
    if (m_alignBottom)
        std::for_each(children.rbegin(), children.rend(), place);
    else
        std::for_each(children.begin(), children.end(), place);

    const int32_t preferred = parent->getPaddingTop() + parent->getPaddingBottom() + extent;
    // Once the height matches, no further resize is requested.
    if (isFitChildren() && preferred != parent->getHeight()) deferParentResize(preferred, true);
    return changed;
}
