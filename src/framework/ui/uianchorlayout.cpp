/*
 * Stores a group for each anchored widget, keyed by the widget, with at most one anchor per
 * anchored edge. centerIn and fill are built from addAnchor, which asks for a layout pass only
 * when an anchor is added or changed. getAnchorGroup gives null for a widget that has no group.
 */
#include "framework/ui/uianchorlayout.h"

#include <algorithm>

#include "framework/ui/uiwidget.h"

void UIAnchorLayout::addAnchor(const UIWidgetPtr& widget, Fw::AnchorEdge anchoredEdge,
                               const std::string& hookedWidgetId, Fw::AnchorEdge hookedEdge)
{
    if (!widget) return;
    // The group is created here even when the new anchor turns out to be "none", so a group can
    // exist with an empty anchor list.
    UIAnchorGroup& group = m_anchorGroups[widget];
    const auto it = std::find_if(group.anchors.begin(), group.anchors.end(), [anchoredEdge](const UIAnchor& anchor) {
        return anchor.anchoredEdge == anchoredEdge;
    });
    if (it != group.anchors.end()) {
        // An existing anchor is overwritten even with "none".
        if (it->hookedWidgetId == hookedWidgetId && it->hookedEdge == hookedEdge) return;
        it->hookedWidgetId = hookedWidgetId;
        it->hookedEdge = hookedEdge;
        update();
        return;
    }
    if (hookedWidgetId == "none") return;
    group.anchors.push_back({anchoredEdge, hookedEdge, hookedWidgetId});
    update();
}

void UIAnchorLayout::removeAnchors(const UIWidgetPtr& widget)
{
    if (m_anchorGroups.erase(widget) > 0) update();
}

void UIAnchorLayout::clearAnchors(const UIWidgetPtr& widget)
{
    // Unlike removeAnchors, this keeps the emptied group and asks for no pass, so nothing is
    // placed anew until another update.
    if (const auto it = m_anchorGroups.find(widget); it != m_anchorGroups.end()) it->second.anchors.clear();
}

void UIAnchorLayout::centerIn(const UIWidgetPtr& widget, const std::string& hookedWidgetId)
{
    addAnchor(widget, Fw::AnchorHorizontalCenter, hookedWidgetId, Fw::AnchorHorizontalCenter);
    addAnchor(widget, Fw::AnchorVerticalCenter, hookedWidgetId, Fw::AnchorVerticalCenter);
}

void UIAnchorLayout::fill(const UIWidgetPtr& widget, const std::string& hookedWidgetId)
{
    for (const Fw::AnchorEdge edge : {Fw::AnchorLeft, Fw::AnchorRight, Fw::AnchorTop, Fw::AnchorBottom})
        addAnchor(widget, edge, hookedWidgetId, edge);
}

const UIAnchorGroup* UIAnchorLayout::getAnchorGroup(const UIWidgetPtr& widget) const
{
    const auto it = m_anchorGroups.find(widget);
    return it == m_anchorGroups.end() ? nullptr : &it->second;
}
