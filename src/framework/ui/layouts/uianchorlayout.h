#pragma once

#include <memory>
#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "framework/ui/layouts/uilayout.h"

// One edge of a widget tied to an edge of its parent ("parent"), a sibling
// ("next", "prev" or an id). Layouts of their own hook edges to other things by deriving.
struct UIAnchor
{
    UIAnchor(Fw::AnchorEdge anchoredEdge, Fw::AnchorEdge hookedEdge, std::string hookedWidgetId)
        : anchoredEdge(anchoredEdge), hookedEdge(hookedEdge), hookedWidgetId(std::move(hookedWidgetId))
    {
    }
    virtual ~UIAnchor() = default;

    // Empty when the hooked widget cannot be found, or without a parent.
    virtual UIWidgetPtr getHookedWidget(const UIWidgetPtr& widget, const UIWidgetPtr& parentWidget) const;
    // The parent is seen as its padded rectangle, scrolled by its virtual offset.
    virtual int32_t getHookedPoint(const UIWidgetPtr& hookedWidget, const UIWidgetPtr& parentWidget) const;
    // The one widget the anchor holds on to, for anchors that do not look their widget up.
    virtual const UIWidget* getHookedTarget() const { return nullptr; }

    Fw::AnchorEdge anchoredEdge{Fw::AnchorNone};
    Fw::AnchorEdge hookedEdge{Fw::AnchorNone};
    std::string hookedWidgetId;
};
using UIAnchorPtr = std::shared_ptr<UIAnchor>;

// An anchor to one sibling itself: another child entered under the same id, or one that
// takes it later, does not take its place. The id is kept for display.
struct UIWidgetAnchor : UIAnchor
{
    UIWidgetAnchor(Fw::AnchorEdge anchoredEdge, Fw::AnchorEdge hookedEdge, const UIWidgetPtr& hookedWidget);

    // Empty once the widget has gone or left the parent.
    UIWidgetPtr getHookedWidget(const UIWidgetPtr& widget, const UIWidgetPtr& parentWidget) const override;
    const UIWidget* getHookedTarget() const override { return m_hooked.lock().get(); }

private:
    UIWidgetWeakPtr m_hooked;
};

// The anchors of one widget, at most one per anchored edge, in the order they were added.
struct UIAnchorGroup
{
    std::vector<UIAnchorPtr> anchors;
    bool updated{true};
    // Set while the widget is being placed: meeting it again means a cycle.
    bool inProgress{false};
};

// The default layout: a widget that gets its first child without a layout is given one.
class UIAnchorLayout : public UILayout
{
public:
    explicit UIAnchorLayout(UIWidgetPtr parentWidget) : UILayout(std::move(parentWidget)) {}

    void addAnchor(const UIWidgetPtr& widget, Fw::AnchorEdge anchoredEdge, const std::string& hookedWidgetId,
                   Fw::AnchorEdge hookedEdge);
    // Hooks the edge to the sibling itself instead of to the child its id finds.
    void addWidgetAnchor(const UIWidgetPtr& widget, Fw::AnchorEdge anchoredEdge, const UIWidgetPtr& hookedWidget,
                         Fw::AnchorEdge hookedEdge);
    void removeAnchors(const UIWidgetPtr& widget);
    // Empties the widget's anchors without a layout update.
    void clearAnchors(const UIWidgetPtr& widget);
    void centerIn(const UIWidgetPtr& widget, const std::string& hookedWidgetId);
    void fill(const UIWidgetPtr& widget, const std::string& hookedWidgetId);
    const UIAnchorGroup* getAnchorGroup(const UIWidgetPtr& widget) const;
    // Places one widget by its anchors, outside a pass; the widgets it hooks keep their rects.
    // Nothing while updates are disabled or a pass runs. True when its rect changed.
    bool placeWidget(const UIWidgetPtr& widget);

    void addWidget(const UIWidgetPtr& widget) override;
    void removeWidget(const UIWidgetPtr& widget) override { removeAnchors(widget); }
    void releaseWidgets(std::vector<UIWidgetPtr>& widgets) override;
    bool isUIAnchorLayout() override { return true; }

protected:
    // Finds or creates (empty) the widget's group.
    UIAnchorGroup& anchorGroupOf(const UIWidgetPtr& widget) { return m_anchorGroups[widget]; }
    // Adds or replaces the anchor of its edge; an equal anchor changes nothing.
    void setAnchor(const UIWidgetPtr& widget, UIAnchorPtr anchor);
    bool internalUpdate() override;
    // Places one widget, its hooked siblings first; first is where the chain of hooks began.
    virtual bool updateWidget(const UIWidgetPtr& widget, UIAnchorGroup& group, const UIWidgetPtr& first);

private:
    absl::flat_hash_map<UIWidgetPtr, UIAnchorGroup> m_anchorGroups;
    // One recursion message per pass, however many widgets the cycle touches.
    bool m_cycleLogged{false};
};
