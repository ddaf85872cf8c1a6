// The visible floors of a map view, their fades and the tiles each floor draws.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <future>
#include <iterator>

#include "client/game/gameconfig.h" // the game configuration, read by every layer
#include "client/map/mapview.h"
#include "client/map/tile.h"
#include "client/world/creature.h"
#include "framework/core/clock.h"
#include "framework/core/globals.h"

namespace {

bool validCell(int x, int y, int z)
{
    return x >= 0 && x <= 65535 && y >= 0 && y <= 65535 && z >= 0 && z <= g_gameConfig.getMapMaxZ();
}

} // namespace

uint8_t MapView::calcFirstVisibleFloor(bool checkLimits) const
{
    const Position camera = getCameraPosition();
    const int seaFloor = g_gameConfig.getMapSeaFloor();
    int z = 0;
    if (m_lockedFirstVisibleFloor != -1) {
        z = m_lockedFirstVisibleFloor;
    } else if (!camera.isValid()) {
        z = seaFloor;
    } else if (camera.z > seaFloor) {
        z = std::max<int>(static_cast<uint8_t>(camera.z - g_gameConfig.getMapAwareUndergroundFloorRange()),
                          g_gameConfig.getMapUndergroundFloorRange());
    }

    if (checkLimits && m_lockedFirstVisibleFloor == -1 && camera.isValid()) {
        for (int ix = -1; ix <= 1 && z < camera.z; ++ix) {
            for (int iy = -1; iy <= 1 && z < camera.z; ++iy) {
                const Position pos(camera.x + ix, camera.y + iy, camera.z);
                const TilePtr& tile = g_map.getTile(pos);
                const bool lookPossible = tile && tile->isLookPossible();
                // The centre always; its orthogonal neighbours only where the view passes them.
                if (!((ix == 0 && iy == 0) || (std::abs(ix) != std::abs(iy) && lookPossible))) continue;
                Position upper = pos;
                Position covered = pos;
                bool stop = false;
                while (!stop) {
                    if (!validCell(covered.x + 1, covered.y + 1, covered.z - 1) || upper.z - 1 < z) break;
                    covered = Position(covered.x + 1, covered.y + 1, covered.z - 1);
                    upper = Position(upper.x, upper.y, upper.z - 1);
                    if (const TilePtr& above = g_map.getTile(upper); above && above->limitsFloorsView(!lookPossible)) {
                        z = upper.z + 1;
                        stop = true;
                    } else if (const TilePtr& hidden = g_map.getTile(covered);
                               hidden && hidden->limitsFloorsView(lookPossible)) {
                        z = covered.z + 1;
                        stop = true;
                    }
                }
            }
        }
    }
    return static_cast<uint8_t>(std::min<int>(z, g_gameConfig.getMapMaxZ()));
}

float MapView::getFloorFadeLevel(uint8_t z) const
{
    if (m_floorViewMode != Qel::FloorViewFade || m_floorFading == 0) return 1.0f;
    const float x =
        std::clamp(static_cast<float>(g_clock.millis() - m_floors[z].fadeStart) / m_floorFading, 0.0f, 1.0f);
    return z < m_firstVisibleFloor ? 1.0f - x : x;
}

bool MapView::isInRange(const Position& position) const
{
    MapViewDrawInfo info = m_drawInfo;
    info.camera = getCameraPosition();
    return info.isInRange(position);
}

void MapView::adjustFades(uint8_t from, uint8_t to, int64_t now)
{
    // A floor in the middle of a fade turns back from the level it reached.
    for (int z = from; z < to; ++z) {
        FloorCache& floor = m_floors[z];
        const int64_t remaining = std::max<int64_t>(0, floor.fadeStart + m_floorFading - now);
        floor.fadeStart = now - remaining;
        floor.fadeFlag = 0;
    }
}

void MapView::updateFloorFades(const Position& camera, uint8_t previousFirst, uint8_t fadeFirst)
{
    const int64_t now = g_clock.millis();
    const int dx = camera.x - m_lastCameraPosition.x;
    const int dy = camera.y - m_lastCameraPosition.y;
    if (!m_lastCameraPosition.isValid() || camera.z != m_lastCameraPosition.z || dx * dx + dy * dy >= 9) {
        m_fadeDirection = 0;
        for (int z = m_lastVisibleFloor; z >= fadeFirst; --z) {
            m_floors[z].fadeStart = now - m_floorFading;
            m_floors[z].fadeFlag = 0;
        }
    } else if (previousFirst < m_firstVisibleFloor) {
        m_fadeDirection = 2;
        adjustFades(previousFirst, m_firstVisibleFloor, now);
    } else if (m_firstVisibleFloor < previousFirst) {
        m_fadeDirection = 1;
        m_floorFadeRefreshed = false;
        adjustFades(m_firstVisibleFloor, previousFirst, now);
    }
}

void MapView::updateVisibleTiles()
{
    const Position camera = m_drawInfo.camera;
    if (!camera.isValid()) return;

    for (int z = m_lowestCachedFloor; z <= m_highestCachedFloor && z < static_cast<int>(m_floors.size()); ++z) {
        m_floors[z].tiles.clear();
        m_floors[z].shades.clear();
    }
    m_lowestCachedFloor = m_highestCachedFloor + 1;

    m_lockedFirstVisibleFloor = m_floorViewMode == Qel::FloorViewLocked ? static_cast<int8_t>(camera.z) : -1;

    const uint8_t previousFirst = m_firstVisibleFloor;
    if (camera != m_lastCameraPosition) {
        if (camera.z != m_lastCameraPosition.z) updateLight();
        m_firstVisibleFloor = calcFirstVisibleFloor(m_floorViewMode != Qel::FloorViewAlways);
        int last = g_gameConfig.getMapSeaFloor();
        if (camera.z > last) last = camera.z + g_gameConfig.getMapAwareUndergroundFloorRange();
        if (m_lockedFirstVisibleFloor != -1) last = std::max<int>(last, m_lockedFirstVisibleFloor);
        last = std::min<int>(last, g_gameConfig.getMapMaxZ());
        m_lastVisibleFloor = static_cast<uint8_t>(std::max<int>(m_firstVisibleFloor, last));
        m_lowestCachedFloor = m_highestCachedFloor = camera.z;
    }

    uint8_t fadeFirst = m_firstVisibleFloor;
    if (m_floorViewMode == Qel::FloorViewAlwaysTransparent ||
        (m_floorViewMode == Qel::FloorViewFade && m_floorFading != 0))
        fadeFirst = calcFirstVisibleFloor(false);
    m_fadeFirstFloor = fadeFirst;

    updateFloorFades(camera, previousFirst, fadeFirst);
    m_lastCameraPosition = camera;
    clearHoveredTile();

    const bool skipCovered = !m_smallView && getFloorFadeLevel(m_firstVisibleFloor) == 1.0f;
    const int diagonals = m_drawDimension.width() + m_drawDimension.height() - 1;

    if (!m_multithreaded) {
        Bucket pass;
        pass.floors.swap(m_floors);
        pass.lowest = m_lowestCachedFloor;
        pass.highest = m_highestCachedFloor;
        collectVisibleTiles(pass, 0, diagonals, skipCovered);
        m_floors.swap(pass.floors);
        m_lowestCachedFloor = pass.lowest;
        m_highestCachedFloor = pass.highest;
    } else {
        collectOnWorkers(diagonals, skipCovered);
    }

    // Corpse marking writes neighbours' flags, so it runs here in drawing order whatever collected the tiles.
    for (int z = m_lastVisibleFloor; z >= fadeFirst; --z)
        for (const TilePtr& tile : m_floors[z].tiles) tile->updateCorpseCoveredTiles();

    m_refreshVisibleTiles = false;
    m_resetCoveredCache = false;
    setHoveredTile(m_hoverPosition);
}

void MapView::collectOnWorkers(int diagonals, bool skipCovered)
{
    const std::size_t threads = m_buckets.size();
    const int per = static_cast<int>((diagonals + threads - 1) / threads);
    m_futures.clear();
    for (std::size_t i = 0; i < threads; ++i) {
        Bucket& bucket = m_buckets[i];
        for (auto& floor : bucket.floors) {
            floor.tiles.clear();
            floor.shades.clear();
        }
        bucket.lowest = m_lowestCachedFloor;
        bucket.highest = m_highestCachedFloor;
        const int first = static_cast<int>(i) * per;
        m_futures.push_back(submitToThreadPool([this, &bucket, first, per, skipCovered] {
            collectVisibleTiles(bucket, first, first + per, skipCovered);
        }));
    }
    for (std::size_t i = 0; i < threads; ++i) {
        try {
            m_futures[i].get();
        } catch (const std::future_error&) {
            // A task the pool refused never ran: its range is collected here.
            Bucket& bucket = m_buckets[i];
            for (auto& floor : bucket.floors) {
                floor.tiles.clear();
                floor.shades.clear();
            }
            const int first = static_cast<int>(i) * per;
            collectVisibleTiles(bucket, first, first + per, skipCovered);
        }
    }
    m_futures.clear();

    for (const Bucket& bucket : m_buckets) {
        m_lowestCachedFloor = std::min(m_lowestCachedFloor, bucket.lowest);
        m_highestCachedFloor = std::max(m_highestCachedFloor, bucket.highest);
    }
    for (std::size_t z = 0; z < m_floors.size(); ++z) {
        FloorCache& floor = m_floors[z];
        floor.tiles.clear();
        floor.shades.clear();
        // The buckets are emptied before the next pass, so their handles move.
        for (Bucket& bucket : m_buckets) {
            auto& tiles = bucket.floors[z].tiles;
            auto& shades = bucket.floors[z].shades;
            floor.tiles.insert(floor.tiles.end(), std::make_move_iterator(tiles.begin()),
                               std::make_move_iterator(tiles.end()));
            floor.shades.insert(floor.shades.end(), std::make_move_iterator(shades.begin()),
                                std::make_move_iterator(shades.end()));
        }
    }
}

void MapView::collectVisibleTiles(Bucket& bucket, int firstDiagonal, int endDiagonal, bool skipCovered) const
{
    const Position camera = m_drawInfo.camera;
    const int drawWidth = m_drawDimension.width();
    const int drawHeight = m_drawDimension.height();
    const int lastDiagonal = std::min(endDiagonal, drawWidth + drawHeight - 1);
    const bool shades = m_drawLights && isLightInUse();
    for (int z = m_lastVisibleFloor; z >= m_fadeFirstFloor; --z) {
        FloorCache& floor = bucket.floors[z];
        const int dz = static_cast<int8_t>(camera.z - z);
        for (int d = firstDiagonal; d < lastDiagonal; ++d) {
            for (int ix = d < drawHeight ? 0 : d - drawHeight, iy = d - ix; iy >= 0 && ix < drawWidth; ++ix, --iy) {
                Position pos(camera.x + ix - m_virtualCenterOffset.x, camera.y + iy - m_virtualCenterOffset.y,
                             camera.z);
                if (validCell(pos.x + dz, pos.y + dz, z)) pos = Position(pos.x + dz, pos.y + dz, z);
                const TilePtr& tile = g_map.getTile(pos);
                if (!tile || (tile->isEmpty() && tile->getWalkingCreatures().empty() && tile->getEffects().empty() &&
                              !tile->hasAttachedEffects()))
                    continue;

                bool drawn = true;
                if (skipCovered && tile->isCompletelyCovered(m_firstVisibleFloor, m_resetCoveredCache) &&
                    (m_floorViewMode != Qel::FloorViewAlwaysTransparent ||
                     (pos.z < camera.z && tile->isCovered(static_cast<int8_t>(m_firstVisibleFloor)))))
                    drawn = false;
                if (drawn) floor.tiles.push_back(tile);
                if (shades && (tile->isFullyOpaque() || tile->hasTopGround() || tile->isFullGround()))
                    floor.shades.push_back(tile);
                if (drawn || !floor.shades.empty()) {
                    if (z < bucket.lowest)
                        bucket.lowest = static_cast<uint8_t>(z);
                    else if (z > bucket.highest)
                        bucket.highest = static_cast<uint8_t>(z);
                }
            }
        }
    }
}

TilePtr MapView::getTopTile(Position position) const
{
    if (!position.isValid()) return nullptr;
    const int range = g_gameConfig.getTileTransparentFloorViewRange();
    if (m_floorViewMode == Qel::FloorViewAlwaysTransparent && position.z == m_lastCameraPosition.z &&
        std::abs(position.x - m_lastCameraPosition.x) <= range &&
        std::abs(position.y - m_lastCameraPosition.y) <= range)
        return g_map.getTile(position);

    const int first = m_firstVisibleFloor;
    const int shift = static_cast<int8_t>(position.z - first);
    if (validCell(position.x + shift, position.y + shift, first))
        position = Position(position.x + shift, position.y + shift, first);
    for (int z = position.z; z <= m_highestCachedFloor; ++z) {
        if (const TilePtr& tile = g_map.getTile(position);
            tile && (position.z == m_lastCameraPosition.z || tile->isClickable()))
            return tile;
        if (validCell(position.x - 1, position.y - 1, position.z + 1))
            position = Position(position.x - 1, position.y - 1, position.z + 1);
    }
    return nullptr;
}
