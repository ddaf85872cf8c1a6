/*
 * Adds a right-aligned option to the box layout: the base class reads its own style tags first,
 * and each pass hands the flag to the shared stacking.
 */
#include "framework/ui/layouts/uihorizontallayout.h"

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
    return stackChildren(false, m_alignRight);
}
