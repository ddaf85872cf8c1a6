#pragma once

#include <deque>
#include <string>
#include <unordered_map>

#include <absl/container/flat_hash_map.h>

#include "framework/klml/declarations.h"
#include "framework/stdext/point.h"
#include "framework/ui/declarations.h"

class ScheduledEvent;

// The singleton behind g_ui: the root of the tree and the widgets that
// receive, are pressed by, are dragged by and lie under the mouse. Used on
// the logic thread only.
class UIManager
{
public:
    // Creates the root widget; both receivers point at it.
    void init();
    // Destroys the tree and empties every field.
    void terminate();

    const UIWidgetPtr& getRootWidget() const { return m_rootWidget; }
    const UIWidgetPtr& getMouseReceiver() const { return m_mouseReceiver; }
    const UIWidgetPtr& getKeyboardReceiver() const { return m_keyboardReceiver; }
    const UIWidgetPtr& getDraggingWidget() const { return m_draggingWidget; }
    const UIWidgetPtr& getHoveredWidget() const { return m_hoveredWidget; }
    const UIWidgetPtr& getPressedWidget() const { return m_pressedWidget; }
    bool isMouseGrabbed() const { return m_mouseReceiver != m_rootWidget; }
    bool isKeyboardGrabbed() const { return m_keyboardReceiver != m_rootWidget; }

    // Grabbing: an empty receiver falls back to the root widget.
    void setMouseReceiver(const UIWidgetPtr& widget);
    void setKeyboardReceiver(const UIWidgetPtr& widget);

    // The left button went down on widget (or came up, with an empty one):
    // the previous pressed widget is clicked when fire is set and pos lies in it.
    void setPressedWidget(const UIWidgetPtr& widget, const Point& pos, bool fire);

    // Drops the references to a widget that destroy tore down.
    void onWidgetDestroy(const UIWidgetPtr& widget);

private:
    UIWidgetPtr m_rootWidget;
    UIWidgetPtr m_mouseReceiver;
    UIWidgetPtr m_keyboardReceiver;
    UIWidgetPtr m_draggingWidget;
    UIWidgetPtr m_hoveredWidget;
    UIWidgetPtr m_pressedWidget;
    std::deque<UIWidgetPtr> m_hoveredWidgets;
    std::deque<UIWidgetPtr> m_pressedWidgets;
    bool m_hoverUpdateScheduled{false};
    bool m_drawDebugBoxes{false};
    bool m_hoverTextUpdateScheduled{false};
    absl::flat_hash_map<std::string, KLMLNodePtr> m_styles;
    std::unordered_map<std::string, std::string> m_globalVariables;
    std::string m_hoveredText;
    std::deque<UIWidgetPtr> m_destroyedWidgets;
    std::shared_ptr<ScheduledEvent> m_checkEvent;
};

extern UIManager g_ui;
