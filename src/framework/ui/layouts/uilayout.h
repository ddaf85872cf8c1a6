#pragma once

#include <cstdint>
#include <vector>

#include "framework/klml/declarations.h"
#include "framework/luaengine/luaobject.h"
#include "framework/ui/declarations.h"

// Places the children of one widget. A layout must be owned by a shared
// handle: a deferred pass holds one to it until it has run.
class UILayout : public LuaObject
{
public:
    explicit UILayout(const UIWidgetPtr& parentWidget) : m_parentWidget(parentWidget) {}
    ~UILayout() override;

    virtual void applyStyle(const KLMLNodePtr&) {}
    virtual void addWidget(const UIWidgetPtr&) { update(); }
    virtual void removeWidget(const UIWidgetPtr&) { update(); }
    virtual bool isUIAnchorLayout() { return false; }
    virtual bool isUIBoxLayout() { return false; }
    virtual bool isUIHorizontalLayout() { return false; }
    virtual bool isUIVerticalLayout() { return false; }
    virtual bool isUIGridLayout() { return false; }
    // Hands over the widgets the layout holds, so that a dying tree can release them without
    // recursing as deep as the tree.
    virtual void releaseWidgets(std::vector<UIWidgetPtr>&) {}

    // One pass now; a request from inside a running pass becomes one deferred pass.
    void update();
    // One deferred pass at the end of the logic dispatcher's next poll, or in the poll
    // after it when asked for from inside a pass; requests coalesce.
    void updateLater();

    // While held, the deferred passes asked for wait in a list instead of the dispatcher's queue;
    // releaseHeldUpdates asks for each of them again.
    static void holdDeferredUpdates(bool hold);
    static bool isHoldingDeferredUpdates();
    static void releaseHeldUpdates();

    // Suspends update requests; they are dropped, not remembered.
    void disableUpdates();
    void enableUpdates();
    bool isUpdateDisabled() const { return m_updateDisabled > 0; }
    bool isUpdating() const { return m_updating; }

    void setParent(const UIWidgetPtr& parentWidget) { m_parentWidget = parentWidget; }
    UIWidgetPtr getParentWidget() const { return m_parentWidget.lock(); }

protected:
    // Places the children once; true when any child's rectangle changed.
    virtual bool internalUpdate() = 0;

private:
    uint8_t m_updateDisabled{0};
    bool m_updating{false};
    bool m_updateScheduled{false};
    // Weak: the widget owns its layout, and a strong link back would keep both alive for ever.
    UIWidgetWeakPtr m_parentWidget;
};
