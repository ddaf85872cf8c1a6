/*
 * Keeps the bottom-alignment flag, taken from style or code, asks for a new pass at each set, and
 * leaves the placing itself to stackChildren.
 */
#include "framework/ui/layouts/uiverticallayout.h"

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
    return stackChildren(true, m_alignBottom);
}
