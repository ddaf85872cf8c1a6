#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>

#include "framework/core/position.h"
#include "framework/ui/layouts/uianchorlayout.h"
#include "framework/ui/uiwidget.h"

class UIMinimap;
class UIMapAnchorLayout;
using UIMinimapPtr = std::shared_ptr<UIMinimap>;
using UIMapAnchorLayoutPtr = std::shared_ptr<UIMapAnchorLayout>;

// The minimap around a camera position at a power-of-two zoom: the satellite map, the static
// minimap chunks or the explored minimap. Child widgets can be pinned to map positions.
class UIMinimap : public UIWidget
{
public:
    // Made without a layout; the map anchor layout comes with the first pin, draw or style, and
    // keeps the anchors of the plain layout that children added before it made.
    static UIMinimapPtr create();
    ~UIMinimap() override;

    void drawSelf(DrawPoolType drawPane) override;
    void onStyleApply(std::string_view styleName, const KLMLNodePtr& styleNode) override;
    virtual void onZoomChange(int8_t zoom, int8_t oldZoom);
    virtual void onCameraPositionChange(const Position& position, const Position& oldPosition);

    bool setZoom(int8_t zoom);
    bool zoomIn() { return setZoom(static_cast<int8_t>(m_zoom + 1)); }
    bool zoomOut() { return setZoom(static_cast<int8_t>(m_zoom - 1)); }
    void setMixZoom(int8_t minZoom) { m_minZoom = minZoom; }
    void setMaxZoom(int8_t maxZoom) { m_maxZoom = maxZoom; }
    int8_t getZoom() const { return m_zoom; }
    int8_t getMinZoom() const { return m_minZoom; }
    int8_t getMaxZoom() const { return m_maxZoom; }
    float getScale() const { return m_scale; }

    void setCameraPosition(const Position& position);
    const Position& getCameraPosition() const { return m_cameraPosition; }
    bool floorUp();
    bool floorDown();

    Point getTilePoint(const Position& position) const;
    Rect getTileRect(const Position& position) const;
    Position getTilePosition(const Point& point) const;

    void anchorPosition(const UIWidgetPtr& widget, Fw::AnchorEdge anchoredEdge, const Position& position,
                        Fw::AnchorEdge hookedEdge);
    void fillPosition(const UIWidgetPtr& widget, const Position& position);
    void centerInPosition(const UIWidgetPtr& widget, const Position& position);

    void setSatelliteMode(bool satelliteMode);
    bool isSatelliteMode() const { return m_satelliteMode; }
    void setUseStaticMinimap(bool useStaticMinimap);
    bool isUseStaticMinimap() const { return m_useStaticMinimap; }
    void setFloorSeparatorOpacity(float opacity);
    float getFloorSeparatorOpacity() const { return m_floorSeparatorOpacity; }

private:
    // The layout that takes position anchors for `method`, put in place of the default anchor layout;
    // null without a layout, and null with a warning under a layout of another kind.
    UIMapAnchorLayoutPtr positionLayout(std::string_view method);
    bool changeFloor(int step);

    Position m_cameraPosition;
    float m_scale{1.0f};
    int8_t m_zoom{0};
    int8_t m_minZoom{-5};
    int8_t m_maxZoom{5};
    bool m_satelliteMode{false};
    bool m_useStaticMinimap{false};
    float m_floorSeparatorOpacity{1.0f};
};

// An anchor hooked to an edge of a map position's tile rectangle on the minimap that owns the
// layout, rather than to another widget.
struct UIPositionAnchor : UIAnchor
{
    UIPositionAnchor(Fw::AnchorEdge anchoredEdge, const Position& hookedPosition, Fw::AnchorEdge hookedEdge)
        : UIAnchor(anchoredEdge, hookedEdge, {}), hookedPosition(hookedPosition)
    {
    }

    UIWidgetPtr getHookedWidget(const UIWidgetPtr& widget, const UIWidgetPtr& parentWidget) const override;
    int32_t getHookedPoint(const UIWidgetPtr& hookedWidget, const UIWidgetPtr& parentWidget) const override;

    Position hookedPosition;
};

class UIMapAnchorLayout : public UIAnchorLayout
{
public:
    explicit UIMapAnchorLayout(UIWidgetPtr parentWidget) : UIAnchorLayout(std::move(parentWidget)) {}

    // The anchors the children have in a plain anchor layout that this one replaces.
    void takeAnchors(const UIAnchorLayout& plain, const std::deque<UIWidgetPtr>& children);
    // An anchor of the same edge is replaced in place.
    void addPositionAnchor(const UIWidgetPtr& widget, Fw::AnchorEdge anchoredEdge, const Position& position,
                           Fw::AnchorEdge hookedEdge);
};
