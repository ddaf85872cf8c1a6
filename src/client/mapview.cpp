/*
 * Keeps a view's camera, hover and foreground state. The camera either follows a creature or rests
 * at a stored position, and switching between the two moves the following mark and requests a
 * visible-tile refresh. A mouse move releases the old hovered tile before it selects another, and
 * world positions become pixels through the draw info.
 */
#include "client/mapview.h"

#include <algorithm>

#include "client/creature.h"
#include "client/tile.h"

MapView::MapView() = default;

MapView::~MapView() = default;

void MapView::followCreature(const CreaturePtr& creature)
{
    if (creature == m_followingCreature && creature) return;
    if (!creature) {
        setCameraPosition(m_followingCreature ? m_followingCreature->getPosition() : g_map.getCentralPosition());
        return;
    }
    if (m_followingCreature) m_followingCreature->setCameraFollowing(false);
    m_followingCreature = creature;
    creature->setCameraFollowing(true);
    m_lastCameraPosition = Position();
    m_follow = true;
    m_refreshVisibleTiles = true;
}

void MapView::setCameraPosition(const Position& position)
{
    if (m_followingCreature) m_followingCreature->setCameraFollowing(false);
    m_follow = false;
    m_customCameraPosition = position;
    // Released only after the position is copied, since the null path of followCreature passes
    // this creature's own position.
    m_followingCreature = nullptr;
    m_refreshVisibleTiles = true;
}

Position MapView::getCameraPosition() const
{
    if (isFollowingCreature()) return m_followingCreature->getPosition();
    return m_customCameraPosition;
}

void MapView::onMouseMove(const Position& position)
{
    m_mousePosition = position;
    // Clearing comes first: setHoveredTile overwrites the pointer, which would leave the old tile
    // selected.
    clearHoveredTile();
    setHoveredTile(position);
}

void MapView::setHoveredTile(const Position& position)
{
    if (!m_drawHighlightTarget) return;
    m_hoveredTile = g_map.getTile(position);
    if (m_hoveredTile) m_hoveredTile->select(m_shiftPressed ? UnfilteredSelection : FilteredSelection);
}

void MapView::clearHoveredTile()
{
    if (!m_hoveredTile) return;
    m_hoveredTile->unselect();
    m_hoveredTile = nullptr;
}

void MapView::addForegroundTile(const TilePtr& tile)
{
    if (std::find(m_foregroundTiles.begin(), m_foregroundTiles.end(), tile) == m_foregroundTiles.end())
        m_foregroundTiles.push_back(tile);
}

void MapView::removeForegroundTile(const TilePtr& tile)
{
    const auto it = std::find(m_foregroundTiles.begin(), m_foregroundTiles.end(), tile);
    if (it != m_foregroundTiles.end()) m_foregroundTiles.erase(it);
}

Point MapView::transformPositionTo2D(const Position& position) const
{
    const Position& camera = m_drawInfo.camera;
    // The floor difference shifts both axes: z 6 seen from camera z 7 gives d = -1, so with
    // 32-pixel tiles the point moves by (-32, -32).
    const int d = position.z - camera.z;
    return {(m_virtualCenterOffset.x + position.x + d - camera.x) * m_tileSize - m_drawInfo.drawOffset.x,
            (m_virtualCenterOffset.y + position.y + d - camera.y) * m_tileSize - m_drawInfo.drawOffset.y};
}

MapViewPtr gameMapPanelView()
{
    // The map widget registers the panel; until it exists the client holds none.
    return nullptr;
}
