#pragma once

#include <string>

#include "framework/ui/layouts/uianchorlayout.h"
#include "framework/ui/uiwidget.h"

namespace htmlanchors {

inline std::string edgeName(Fw::AnchorEdge edge)
{
    static const char* names[] = {"none", "top", "bottom", "left", "right", "vcenter", "hcenter"};
    return names[edge];
}

// The widget's anchors in the order they were added, as "edge>hooked.edge";
// "no layout" when its parent lays it out otherwise.
inline std::string anchorsOf(const UIWidgetPtr& widget)
{
    const UIAnchorLayoutPtr layout = widget->getAnchoredLayout();
    if (!layout) return "no layout";
    const UIAnchorGroup* group = layout->getAnchorGroup(widget);
    std::string text;
    if (!group) return text;
    for (const UIAnchorPtr& anchorPtr : group->anchors) {
        const UIAnchor& anchor = *anchorPtr;
        if (anchor.hookedEdge == Fw::AnchorNone) continue;
        if (!text.empty()) text += ' ';
        text += edgeName(anchor.anchoredEdge) + ">" + anchor.hookedWidgetId + "." + edgeName(anchor.hookedEdge);
    }
    return text;
}

} // namespace htmlanchors
