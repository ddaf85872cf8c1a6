/*
 * Holds the spacing and fit-children settings of a box layout, from style or code, and resizes the
 * parent through the dispatcher.
 */
#include "framework/ui/uiboxlayout.h"

#include "framework/core/eventdispatcher.h"
#include "framework/klml/klmlnode.h"
#include "framework/ui/uiwidget.h"

void UIBoxLayout::applyStyle(const KLMLNodePtr& styleNode)
{
    for (const KLMLNodePtr& node : styleNode->children()) {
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
    g_dispatcher.deferEvent([parent = getParentWidget(), preferred, vertical] {
        // The rect is read when the event runs, not when it is queued, so moves made in between
        // are kept; the captured handle keeps the parent alive until then.
        Rect rect = parent->getRect();
        if (vertical)
            rect.setHeight(preferred);
        else
            rect.setWidth(preferred);
        parent->setRect(rect);
    });
}
