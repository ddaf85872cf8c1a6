#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "client/declarations.h"
#include "client/map.h"
#include "client/mapviewdrawinfo.h"
#include "framework/core/position.h"
#include "framework/luaengine/luaobject.h"
#include "framework/stdext/point.h"
#include "framework/stdext/rect.h"

// One view of the world. This holds what the map tells a view (refresh
// requests, the hovered tile, the Shift state, the followed creature, the view
// ranges, the foreground tiles) and the geometry the attached widgets are
// placed by; the camera, floors and visible-tile passes grow from here.
class MapView : public LuaObject
{
public:
    MapView();
    ~MapView() override;

    void followCreature(const CreaturePtr& creature);
    const CreaturePtr& getFollowingCreature() const { return m_followingCreature; }
    bool isFollowingCreature() const { return m_followingCreature && m_follow; }
    void setCameraPosition(const Position& position);
    Position getCameraPosition() const;

    void onMouseMove(const Position& position);
    void setHoveredTile(const Position& position);
    void clearHoveredTile();
    const TilePtr& getHoveredTile() const { return m_hoveredTile; }
    const Position& getLastMousePosition() const { return m_mousePosition; }
    bool isShiftPressed() const { return m_shiftPressed; }
    void setShiftPressed(bool pressed) { m_shiftPressed = pressed; }
    void setDrawHighlightTarget(bool draw) { m_drawHighlightTarget = draw; }

    void requestVisibleTilesRefresh() { m_refreshVisibleTiles = true; }
    bool isVisibleTilesRefreshRequested() const { return m_refreshVisibleTiles; }
    void requestRectRefresh() { m_refreshRect = true; }
    bool isRectRefreshRequested() const { return m_refreshRect; }
    void requestCoveredCacheReset() { m_resetCoveredCache = true; }
    bool isCoveredCacheResetRequested() const { return m_resetCoveredCache; }

    // Index 0 to 7 by walking direction, 8 while standing.
    void setViewRange(Qel::Direction direction, const AwareRange& range) { m_viewRanges.at(direction) = range; }
    void selectViewRange(Qel::Direction direction) { m_viewRange = m_viewRanges.at(direction); }
    const AwareRange& getViewRange() const { return m_viewRange; }

    void addForegroundTile(const TilePtr& tile);
    void removeForegroundTile(const TilePtr& tile);
    const std::vector<TilePtr>& getForegroundTiles() const { return m_foregroundTiles; }

    // The pixel point of a position's tile in the frame buffer.
    Point transformPositionTo2D(const Position& position) const;
    const MapViewDrawInfo& getDrawInfo() const { return m_drawInfo; }
    uint16_t getTileSize() const { return m_tileSize; }
    const Point& getVirtualCenterOffset() const { return m_virtualCenterOffset; }

protected:
    MapViewDrawInfo m_drawInfo;
    Point m_virtualCenterOffset;
    uint16_t m_tileSize{32};
    // Cleared by the passes they ask for.
    bool m_refreshVisibleTiles{true};
    bool m_refreshRect{true};
    bool m_resetCoveredCache{true};

private:
    std::array<AwareRange, 9> m_viewRanges{};
    AwareRange m_viewRange;
    std::vector<TilePtr> m_foregroundTiles;
    CreaturePtr m_followingCreature;
    TilePtr m_hoveredTile;
    Position m_customCameraPosition;
    Position m_lastCameraPosition;
    Position m_mousePosition;
    bool m_follow{true};
    bool m_drawHighlightTarget{false};
    bool m_shiftPressed{false};
};

// The view of the "gameMapPanel" widget; none while the client holds no such panel.
MapViewPtr gameMapPanelView();
