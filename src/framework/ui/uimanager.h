#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "framework/graphics/declarations.h"
#include "framework/klml/declarations.h"
#include "framework/stdext/point.h"
#include "framework/ui/declarations.h"

class ScheduledEvent;
struct InputEvent;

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

    // Input routing (uimanagerinput.cpp). Each event's target list holds its
    // widgets until the walk ends, whatever the handlers destroy.
    void inputEvent(const InputEvent& event);
    // The widgets on HTML that the left button went down on, the first being the pressed widget.
    void setPressedWidgets(std::deque<UIWidgetPtr> widgets, const Point& pos, bool fire);
    // Ends the current drag (offering the drop at pos unless pos is (0, 0)) and
    // starts one for widget; true when the end or the start was accepted.
    bool setDraggingWidget(const UIWidgetPtr& widget, const Point& pos);
    // Without now, the update is queued on the dispatcher once until it runs.
    void updateHoveredWidget(bool now = false);
    void updateHoveredText(bool now = false);
    void onWidgetShownOrHidden(const UIWidgetPtr& widget);
    const std::string& getHoveredText() const { return m_hoveredText; }
    const std::deque<UIWidgetPtr>& getHoveredWidgets() const { return m_hoveredWidgets.widgets(); }
    const std::deque<UIWidgetPtr>& getPressedWidgets() const { return m_pressedWidgets.widgets(); }
    // Where the hover updates read the pointer: the window's position unless set.
    using PointerSource = Point (*)();
    void setPointerSource(PointerSource source) { m_pointerSource = source; }
    Point getPointerPosition() const;

    // Drops the references to a widget that destroy tore down.
    void onWidgetDestroy(const UIWidgetPtr& widget);

    // Fills the interface pool from the tree, on the task that owns that pool.
    void render(DrawPoolType drawPane);
    void setDebugBoxesDrawing(bool enabled) { m_drawDebugBoxes = enabled; }
    bool isDrawingDebugBoxes() const { return m_drawDebugBoxes; }

    // Style registry (uistyleregistry.cpp).
    void clearStyles();
    bool importStyle(const std::string& file, bool deviceStyles = true);
    KLMLNodePtr getStyle(std::string_view styleName);
    std::string getStyleName(std::string_view styleName);
    std::string getStyleClass(std::string_view styleName);
    void declareStyle(const KLMLNodePtr& styleNode);
    void importDocumentStyles(const KLMLDocumentPtr& document);
    void mergeGlobalVariables(const KLMLDocumentPtr& document);
    const std::unordered_map<std::string, std::string>& getGlobalVariables() const { return m_globalVariables; }
    static std::string styleVariantPath(const std::string& file, std::string_view variant);

    // klui loading (uiloader.cpp). The loaders log their errors and give an empty handle.
    UIWidgetPtr loadUI(const std::string& file, const UIWidgetPtr& parent);
    UIWidgetPtr loadUIFromString(const std::string& data, const UIWidgetPtr& parent);
    UIWidgetPtr displayUI(const std::string& file) { return loadUI(file, m_rootWidget); }
    UIWidgetPtr createWidget(const std::string& styleName, const UIWidgetPtr& parent);
    // Throws stdext::exception.
    UIWidgetPtr createWidgetFromKLML(const KLMLNodePtr& widgetNode, const UIWidgetPtr& parent);
    KLMLNodePtr loadDeviceVariant(const std::string& file);
    KLMLNodePtr loadOsVariant(const std::string& file);
    static KLMLNodePtr findMainWidgetNode(const KLMLDocumentPtr& document);
    static std::string uiVariantPath(const std::string& file, std::string_view variant);

private:
    // The top-level nodes of a klui document: styles are declared at once, the main widget returned.
    KLMLNodePtr declareStylesAndFindMain(const KLMLDocumentPtr& document);
    KLMLNodePtr loadVariant(const std::string& file, const std::string& variant, std::string_view kind);
    void scheduleReferenceCheck(const UIWidgetPtr& widget);
    void mousePress(const InputEvent& event);
    void mouseRelease(const InputEvent& event);
    void mouseMove(const InputEvent& event);
    void hoverUpdate();
    void hoverTextUpdate();
    void updateHoveredWidgets(const Point& pos);

    UIWidgetPtr m_rootWidget;
    UIWidgetPtr m_mouseReceiver;
    UIWidgetPtr m_keyboardReceiver;
    UIWidgetPtr m_draggingWidget;
    UIWidgetPtr m_hoveredWidget;
    UIWidgetPtr m_pressedWidget;
    // HTML widgets in the order they were collected, with their set: a page under the pointer can
    // hold thousands, and its teardown asks for each widget it destroys.
    class TargetList
    {
    public:
        const std::deque<UIWidgetPtr>& widgets() const { return m_widgets; }
        bool empty() const { return m_widgets.empty(); }
        bool holds(const UIWidgetPtr& widget) const { return m_members.contains(widget.get()); }
        // The old list, left empty.
        std::deque<UIWidgetPtr> take();
        void assign(std::deque<UIWidgetPtr> widgets);
        void erase(const UIWidgetPtr& widget);

    private:
        std::deque<UIWidgetPtr> m_widgets;
        absl::flat_hash_set<const UIWidget*> m_members;
        // Where the last erased widget stood: the next is searched from there.
        std::size_t m_eraseHint{0};
    };
    TargetList m_hoveredWidgets;
    TargetList m_pressedWidgets;
    bool m_hoverUpdateScheduled{false};
    bool m_drawDebugBoxes{false};
    bool m_hoverTextUpdateScheduled{false};
    absl::flat_hash_map<std::string, KLMLNodePtr> m_styles;
    std::unordered_map<std::string, std::string> m_globalVariables;
    std::string m_hoveredText;
    std::deque<UIWidgetPtr> m_destroyedWidgets;
    std::shared_ptr<ScheduledEvent> m_checkEvent;
    PointerSource m_pointerSource{nullptr};
};

extern UIManager g_ui;
