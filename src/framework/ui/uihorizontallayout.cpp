/*
 * Places the visible children in one row inside the parent's padding, from the left or the right
 * edge. A pen walks along the row while a separate extent sums the space used; with fit-children
 * on, that extent plus the padding is the width the parent is later resized to.
 */
#include "framework/ui/uihorizontallayout.h"

#include <algorithm>

#include "framework/klml/klmlnode.h"
#include "framework/ui/uiwidget.h"

void UIHorizontalLayout::applyStyle(const KLMLNodePtr& styleNode)
{
    UIBoxLayout::applyStyle(styleNode);
    for (const KLMLNodePtr& node : styleNode->children())
        if (node->tag() == "align-right") setAlignRight(node->value<bool>());
}

void UIHorizontalLayout::setAlignRight(bool alignRight)
{
    m_alignRight = alignRight;
    update();
}

bool UIHorizontalLayout::internalUpdate()
{
    const UIWidgetPtr parent = getParentWidget();
    if (!parent) return false;
    const Rect& area = parent->getRect();
    const int32_t left = area.left() + parent->getPaddingLeft();
    const int32_t top = area.top() + parent->getPaddingTop();
    const int32_t right = area.right() - parent->getPaddingRight();
    const int32_t bottom = area.bottom() - parent->getPaddingBottom();
    const int32_t contentHeight = bottom - top + 1;
    const Point& offset = parent->getVirtualOffset();
    const int32_t spacing = getSpacing();

    // Starting at the right edge and subtracting margin and size lands the first child one column inside.
    int32_t pen = m_alignRight ? right : left;
    int32_t extent = 0;
    int32_t placed = 0;
    bool changed = false;
    auto place = [&](const UIWidgetPtr& child) {
        if (!child->isExplicitlyVisible()) return;
        const int32_t width = child->getWidth();
        const int32_t height = child->getHeight();
        pen += m_alignRight ? -(child->getMarginRight() + width) : child->getMarginLeft();

        int32_t y;
        int32_t placedHeight = height;
        // Only fixed-size children keep their height; without a top or bottom flag they are
        // centred. With 100 rows, no margins and a height of 20, that is 40 below the top; a
        // height of 120 gives -10, which max clamps to the top.
        if (child->isFixedSize()) {
            const uint32_t align = child->getTextAlign();
            if (align & Fw::AlignTop)
                y = top + child->getMarginTop();
            else if (align & Fw::AlignBottom)
                y = std::max(top, bottom - height - child->getMarginBottom());
            else
                y = std::max(top,
                             top + (contentHeight - height - child->getMarginTop() - child->getMarginBottom()) / 2);
        } else {
            placedHeight = contentHeight - child->getMarginTop() - child->getMarginBottom();
            y = top + (child->getMarginTop() + child->getMarginBottom()) / 2;
        }
        if (child->setRect(Rect(pen - offset.x, y - offset.y, width, placedHeight))) changed = true;

        // Read again after setRect, so that the pen and the extent follow the width the child
        // ended up with.
        const int32_t placedWidth = child->getWidth();
        pen += m_alignRight ? -child->getMarginLeft() - spacing : child->getMarginRight() + placedWidth + spacing;
        // Spacing counts only between children: widths 10 and 20 with spacing 2 and no margins
        // give 32, although a left-aligned pen has moved 34.
        extent += child->getMarginLeft() + placedWidth + child->getMarginRight() + (placed > 0 ? spacing : 0);
        ++placed;
    };
    const auto children = parent->getChildren();
    // Walking backwards keeps the last child rightmost, so both alignments show the same order.
    if (m_alignRight)
        std::for_each(children.rbegin(), children.rend(), place);
    else
        std::for_each(children.begin(), children.end(), place);

    const int32_t preferred = parent->getPaddingLeft() + parent->getPaddingRight() + extent;
    if (isFitChildren() && preferred != parent->getWidth()) deferParentResize(preferred, false);
    return changed;
}
