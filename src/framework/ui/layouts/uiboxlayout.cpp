/*
 * Places a widget's visible children one after another along one axis and aligns or stretches them
 * across the other. stackChildren measures the parent's content box, walks the children with a
 * running position, places each with setRect and adds up the room they take. With fit-children on,
 * a total that differs from the parent's size goes to deferParentResize, which queues the resize
 * instead of doing it inside the pass. The setters store what stackChildren reads and then ask for
 * an update.
 */
#include "framework/ui/layouts/uiboxlayout.h"

#include <algorithm>

#include "framework/core/eventdispatcher.h"
#include "framework/klml/klmlnode.h"
#include "framework/ui/uiwidget.h"

namespace {

// A widget's size and its two margins along one axis.
struct AxisExtent
{
    int32_t size;
    int32_t leadingMargin;
    int32_t trailingMargin;
};

AxisExtent extentAlong(const UIWidget& widget, bool vertical)
{
    if (vertical) return {widget.getHeight(), widget.getMarginTop(), widget.getMarginBottom()};
    return {widget.getWidth(), widget.getMarginLeft(), widget.getMarginRight()};
}

} // namespace

void UIBoxLayout::applyStyle(const KLMLNodePtr& styleNode)
{
    for (const KLMLNodePtr& node : styleNode->children()) {
        // Each known tag goes through its setter, so a style naming both asks for two updates;
        // other tags are skipped.
        if (node->tag() == "spacing")
            setSpacing(static_cast<int8_t>(node->value<int>()));
        else if (node->tag() == "fit-children")
            setFitChildren(node->value<bool>());
    }
}

void UIBoxLayout::setSpacing(int8_t spacing)
{
    m_spacing = spacing;
    update();
}

void UIBoxLayout::setFitChildren(bool fitChildren)
{
    m_fitChildren = fitChildren;
    update();
}

void UIBoxLayout::deferParentResize(int32_t preferred, bool vertical)
{
    // The event holds its own pointer, so the parent outlives the wait. It reads the rectangle
    // only when it runs, so a change made in between to the other axis is kept.
    g_dispatcher.deferEvent([parent = getParentWidget(), preferred, vertical] {
        Rect rect = parent->getRect();
        if (vertical)
            rect.setHeight(preferred);
        else
            rect.setWidth(preferred);
        parent->setRect(rect);
    });
}

bool UIBoxLayout::stackChildren(bool vertical, bool fromFarEdge)
{
    const UIWidgetPtr parent = getParentWidget();
    if (!parent) return false;
    const Rect& area = parent->getRect();
    const int32_t left = area.left() + parent->getPaddingLeft();
    const int32_t top = area.top() + parent->getPaddingTop();
    const int32_t right = area.right() - parent->getPaddingRight();
    const int32_t bottom = area.bottom() - parent->getPaddingBottom();
    // The content box along the stacking axis and across it.
    const int32_t start = vertical ? top : left;
    const int32_t end = vertical ? bottom : right;
    const int32_t crossStart = vertical ? left : top;
    const int32_t crossEnd = vertical ? right : bottom;
    // Edges are inclusive, hence the added one: 0 to 99 is 100 pixels.
    const int32_t crossContent = crossEnd - crossStart + 1;
    // Fixed-size children of the vertical layout have no far-edge alignment.
    const uint32_t crossStartBit = vertical ? Fw::AlignLeft : Fw::AlignTop;
    // A zero bit never matches, so a vertical child without left alignment falls through to
    // centring.
    const uint32_t crossEndBit = vertical ? 0u : static_cast<uint32_t>(Fw::AlignBottom);
    const Point& offset = parent->getVirtualOffset();
    const int32_t spacing = getSpacing();

    // Starting at the far edge and subtracting margin and size lands the first child one pixel inside.
    int32_t pen = fromFarEdge ? end : start;
    int32_t extent = 0;
    int32_t placed = 0;
    bool changed = false;
    auto place = [&](const UIWidgetPtr& child) {
        if (!child->isExplicitlyVisible()) return;
        const AxisExtent along = extentAlong(*child, vertical);
        const AxisExtent across = extentAlong(*child, !vertical);
        // The rectangle starts at its low corner, so a backward pass steps over the size before
        // placing: from 99, a child of 20 with a trailing margin of 5 starts at 74.
        pen += fromFarEdge ? -(along.trailingMargin + along.size) : along.leadingMargin;

        int32_t crossPosition;
        int32_t crossSize = across.size;
        if (child->isFixedSize()) {
            const uint32_t align = child->getTextAlign();
            if (align & crossStartBit)
                crossPosition = crossStart + across.leadingMargin;
            else if (align & crossEndBit)
                crossPosition = std::max(crossStart, crossEnd - across.size - across.trailingMargin);
            else
                crossPosition = std::max(
                    crossStart,
                    crossStart + (crossContent - across.size - across.leadingMargin - across.trailingMargin) / 2);
        } else {
            crossSize = crossContent - across.leadingMargin - across.trailingMargin;
            crossPosition = crossStart + (across.leadingMargin + across.trailingMargin) / 2;
        }
        const Rect rect = vertical ? Rect(crossPosition - offset.x, pen - offset.y, crossSize, along.size)
                                   : Rect(pen - offset.x, crossPosition - offset.y, along.size, crossSize);
        if (child->setRect(rect)) changed = true;

        // Read again: setRect may have clamped the size, and its handlers may change the margins.
        const AxisExtent after = extentAlong(*child, vertical);
        // A backward pass has already stepped over the size, so only the leading margin and the
        // spacing remain; a forward pass still has the size to cross.
        pen += fromFarEdge ? -after.leadingMargin - spacing : after.trailingMargin + after.size + spacing;
        // Spacing counts only between placed children: sizes 20 and 30 with a spacing of 5 make
        // 55.
        extent += after.leadingMargin + after.size + after.trailingMargin + (placed > 0 ? spacing : 0);
        ++placed;
    };
    // A copy, so that handlers run by setRect can add or remove children without upsetting the
    // walk.
    const auto children = parent->getChildren();
    if (fromFarEdge)
        std::for_each(children.rbegin(), children.rend(), place);
    else
        std::for_each(children.begin(), children.end(), place);

    const int32_t padding = vertical ? parent->getPaddingTop() + parent->getPaddingBottom()
                                     : parent->getPaddingLeft() + parent->getPaddingRight();
    const int32_t preferred = padding + extent;
    if (isFitChildren() && preferred != (vertical ? parent->getHeight() : parent->getWidth()))
        deferParentResize(preferred, vertical);
    // Tells only whether a child's rectangle changed; a queued parent resize is not included.
    return changed;
}
