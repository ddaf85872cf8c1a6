#pragma once

#include "framework/ui/uilayout.h"

// The default layout: a widget that gets its first child without a layout is given one.
class UIAnchorLayout : public UILayout
{
public:
    explicit UIAnchorLayout(UIWidgetPtr parentWidget) : UILayout(std::move(parentWidget)) {}

    // Drops the widget's anchors; a child without anchors leaves nothing to place.
    void removeWidget(const UIWidgetPtr&) override {}
    bool isUIAnchorLayout() override { return true; }

protected:
    // The anchor pass comes with the anchor groups; until then no child is anchored.
    bool internalUpdate() override { return false; }
};
