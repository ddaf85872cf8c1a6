/*
 * Keeps the widget's own state small: a zoom with its limits, a ratio, two switches and two
 * rectangles, with the rest asked of the map view or passed on to it. The view is made in the
 * constructor and not replaced afterwards, so the inline forwarders use it without a check.
 * Setters that alter the zoom, the ratio or the shape have to finish with updateMapRect or
 * updateVisibleDimension; a new one that skipped this would leave picture and view out of step.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/declarations.h"
#include "client/map/mapview.h"
#include "framework/ui/uiwidget.h"

// The widget that shows the world: it owns one map view, registered with the map for the
// widget's life, fits the map's picture into its padding rectangle, turns zoom into the view's
// visible dimension and fills the map, light and foreground-map pools with the view's drawing.
class UIMap : public UIWidget
{
public:
    UIMap();
    ~UIMap() override;
    static std::shared_ptr<UIMap> create() { return std::make_shared<UIMap>(); }

    void drawSelf(DrawPoolType drawPane) override;
    // The per-frame pool fill of the "gameMapPanel" widget: map, light and foreground-map panes.
    void draw(DrawPoolType drawPane);

    bool setZoom(int zoom);
    bool zoomIn();
    bool zoomOut();
    // Limits count tile rows, so the closest zoom is the smaller number. A new limit does not
    // touch the present zoom; it takes effect at the next zoom call. Values are cut to 16 bits:
    // 65537 is kept as 1.
    void setMaxZoomIn(int zoom) { m_maxZoomIn = static_cast<uint16_t>(zoom); }
    void setMaxZoomOut(int zoom) { m_maxZoomOut = static_cast<uint16_t>(zoom); }
    int getMaxZoomIn() const { return m_maxZoomIn; }
    int getMaxZoomOut() const { return m_maxZoomOut; }
    int getZoom() const { return m_zoom; }

    void setVisibleDimension(const Size& size);
    const Size& getVisibleDimension() const { return m_mapView->getVisibleDimension(); }
    void setKeepAspectRatio(bool enable);
    bool isKeepAspectRatioEnabled() const { return m_keepAspectRatio; }
    void setLimitVisibleRange(bool limit);
    bool isLimitVisibleRangeEnabled() const { return m_limitVisibleRange; }
    void setLimitVisibleDimension(bool limit);
    bool isLimitedVisibleDimension() const { return m_mapView->isLimitingVisibleDimension(); }
    void setDrawViewportEdge(bool draw);

    Point getTilePoint(const Position& position) const;
    Rect getTileRect(const Position& position) const;
    TilePtr getTile(const Point& point) const;
    Position getPosition(const Point& point) const { return m_mapView->getPosition(point); }
    std::vector<CreaturePtr> getSpectators(bool multiFloor) const;
    std::vector<CreaturePtr> getSightSpectators(bool multiFloor) const;

    void movePixels(int x, int y) { m_mapView->move(x, y); }
    void setDrawLights(bool enable);
    // Both have to hold: lights switched on, and light in use by the view at present.
    bool isDrawingLights() const { return m_mapView->isDrawingLights() && m_mapView->isLightInUse(); }
    void setCrosshairTexture(const std::string& path);
    void setAntiAliasingMode(Qel::AntialiasingMode mode) { m_mapView->setAntiAliasingMode(mode); }
    void clearTiles() { m_mapView->clearForegroundTiles(); }

    // Forwarders to the view.
    void followCreature(const CreaturePtr& creature) { m_mapView->followCreature(creature); }
    void setCameraPosition(const Position& position) { m_mapView->setCameraPosition(position); }
    Position getCameraPosition() const { return m_mapView->getCameraPosition(); }
    CreaturePtr getFollowingCreature() const { return m_mapView->getFollowingCreature(); }
    void lockVisibleFloor(int floor);
    void unlockVisibleFloor();
    void setFloorViewMode(Qel::FloorViewMode mode) { m_mapView->setFloorViewMode(mode); }
    Qel::FloorViewMode getFloorViewMode() const { return m_mapView->getFloorViewMode(); }
    void setDrawNames(bool draw) { m_mapView->setDrawNames(draw); }
    bool isDrawingNames() const { return m_mapView->isDrawingNames(); }
    void setDrawHealthBars(bool draw) { m_mapView->setDrawHealthBars(draw); }
    bool isDrawingHealthBars() const { return m_mapView->isDrawingHealthBars(); }
    void setDrawManaBar(bool draw) { m_mapView->setDrawManaBar(draw); }
    bool isDrawingManaBar() const { return m_mapView->isDrawingManaBar(); }
    void setDrawHarmony(bool draw) { m_mapView->setDrawHarmony(draw); }
    void setDrawHighlightTarget(bool draw) { m_mapView->setDrawHighlightTarget(draw); }
    void setCursorAnimations(bool enabled) { m_mapView->setCursorAnimations(enabled); }
    void setFloorFading(uint16_t millis) { m_mapView->setFloorFading(millis); }
    void setMinimumAmbientLight(float intensity);
    float getMinimumAmbientLight() const { return m_mapView->getMinimumAmbientLight(); }
    void setShadowFloorIntensity(float intensity);
    void setShader(const std::string& name, float fadeIn, float fadeOut)
    {
        m_mapView->setShader(name, fadeIn, fadeOut);
    }
    PainterShaderProgramPtr getShader() const { return m_mapView->getShader(); }
    PainterShaderProgramPtr getNextShader() const { return m_mapView->getNextShader(); }
    bool isSwitchingShader() const { return !m_mapView->isShaderSwitchDone(); }
    bool isInRange(const Position& position) const;

    const MapViewPtr& getMapView() const { return m_mapView; }
    const Rect& getMapRect() const { return m_mapRect; }
    const Rect& getMapViewRect() const { return m_mapViewRect; }
    // Has to run after a change of padding, ratio or zoom that should reshape the picture; with a
    // free ratio it resizes the view as well.
    void updateMapRect();
    void updateVisibleDimension();
    void resetCursor();

    void onStyleApply(std::string_view styleName, const KLMLNodePtr& styleNode) override;
    void onGeometryChange(const Rect& oldRect, const Rect& newRect) override;
    void onHoverChange(bool hovered) override;
    bool onMousePress(const Point& mousePos, Fw::MouseButton button) override;
    bool onMouseRelease(const Point& mousePos, Fw::MouseButton button) override;
    bool onMouseMove(const Point& mousePos, const Point& mouseMoved) override;

private:
    MapViewPtr m_mapView;
    // The picture in UI units, from which the frame and the hole are drawn. It starts at 1 x 1, so
    // a ratio taken from it does not divide by zero.
    Rect m_mapRect{0, 0, 1, 1};
    // The same picture times the display density, in screen pixels; not set until the first
    // updateMapRect.
    Rect m_mapViewRect;
    // Width over height in tiles. It is kept while the shape is free, so that setLimitVisibleRange
    // can go back to it.
    float m_aspectRatio{1.0f};
    bool m_keepAspectRatio{true};
    // Matters only with a free shape: when set, the columns follow m_aspectRatio instead of the
    // picture's proportions.
    bool m_limitVisibleRange{false};
    uint16_t m_maxZoomIn{3};
    uint16_t m_maxZoomOut{513};
    // Tile rows asked for, before an even number is raised to the next odd one; the constructor
    // replaces this default with the view's own height.
    uint16_t m_zoom{11};
};
