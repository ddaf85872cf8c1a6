// The read-only questions the map answers: spectators, sight, item search, covering.

#include <algorithm>
#include <cstdlib>

#include <absl/container/flat_hash_set.h>

#include "client/game/gameconfig.h" // the game configuration, read by every layer
#include "client/map/map.h"
#include "client/map/minimap.h"
#include "client/map/tile.h"
#include "client/map/tileblock.h"
#include "client/world/creature.h"
#include "client/world/item.h"
#include "framework/core/logger.h"

// Gathers the creatures of tiles in first-appearance order, each id once. A view holds a few
// creatures: their ids are compared one by one, without a set to allocate and hash into, until
// there are enough for a set to pay.
class Map::SpectatorCollector
{
public:
    explicit SpectatorCollector(std::size_t knownCreatures) { m_creatures.reserve(knownCreatures); }

    void add(const Tile& tile)
    {
        std::size_t kept = m_creatures.size();
        tile.appendCreatures(m_creatures);
        for (std::size_t i = kept; i < m_creatures.size(); ++i) {
            CreaturePtr& creature = m_creatures[i];
            if (!creature || !firstOf(creature->getId(), kept)) continue;
            if (i != kept) m_creatures[kept] = std::move(creature);
            ++kept;
        }
        m_creatures.erase(m_creatures.begin() + static_cast<std::ptrdiff_t>(kept), m_creatures.end());
    }

    std::vector<CreaturePtr> take() { return std::move(m_creatures); }

private:
    static constexpr std::size_t ScannedIds = 32;

    // Whether no creature of the first `count` kept ones has this id; the id counts as seen after.
    bool firstOf(uint32_t id, std::size_t count)
    {
        if (!m_ids.empty()) return m_ids.insert(id).second;
        for (std::size_t i = 0; i < count; ++i)
            if (m_creatures[i]->getId() == id) return false;
        if (count + 1 >= ScannedIds) {
            m_ids.reserve(m_creatures.capacity());
            for (std::size_t i = 0; i < count; ++i) m_ids.insert(m_creatures[i]->getId());
            m_ids.insert(id);
        }
        return true;
    }

    std::vector<CreaturePtr> m_creatures;
    absl::flat_hash_set<uint32_t> m_ids;
};

std::vector<CreaturePtr> Map::getSpectators(const Position& centerPos, bool multiFloor) const
{
    return getSpectatorsInRangeEx(centerPos, multiFloor, m_awareRange.left, m_awareRange.right, m_awareRange.top,
                                  m_awareRange.bottom);
}

std::vector<CreaturePtr> Map::getSpectatorsInRange(const Position& centerPos, bool multiFloor, int xRange,
                                                   int yRange) const
{
    return getSpectatorsInRangeEx(centerPos, multiFloor, xRange, xRange, yRange, yRange);
}

std::vector<CreaturePtr> Map::getSpectatorsInRangeEx(const Position& centerPos, bool multiFloor, int minXRange,
                                                     int maxXRange, int minYRange, int maxYRange) const
{
    const int firstFloor = multiFloor ? getFirstAwareFloor() : centerPos.z;
    const int lastFloor = multiFloor ? getLastAwareFloor() : centerPos.z;
    // Only map coordinates hold tiles, so the loops skip the rest of the rectangle.
    const int64_t fromX = std::max<int64_t>(0, int64_t(centerPos.x) - minXRange);
    const int64_t toX = std::min<int64_t>(65534, int64_t(centerPos.x) + maxXRange);
    const int64_t fromY = std::max<int64_t>(0, int64_t(centerPos.y) - minYRange);
    const int64_t toY = std::min<int64_t>(65534, int64_t(centerPos.y) + maxYRange);

    SpectatorCollector collector(m_knownCreatures.size());
    for (int z = firstFloor; z <= lastFloor; ++z) {
        if (z < 0 || z > g_gameConfig.getMapMaxZ() || std::size_t(z) >= m_floors.size()) continue;
        const MapFloor& floor = m_floors[std::size_t(z)];
        for (int64_t y = fromY; y <= toY; ++y) {
            // A row crosses a block or two: each is looked up once and its slots read in a run.
            for (int64_t x = fromX; x <= toX;) {
                const int64_t runEnd = std::min<int64_t>(toX, x - x % TileBlock::Side + TileBlock::Side - 1);
                const Position first(static_cast<int32_t>(x), static_cast<int32_t>(y), z);
                if (const TileBlock* block = floor.findBlock(first)) {
                    const TilePtr* slot = &block->get(first);
                    for (int64_t i = 0; i <= runEnd - x; ++i)
                        if (slot[i] && slot[i]->hasCreatures()) collector.add(*slot[i]);
                }
                x = runEnd + 1;
            }
        }
    }
    return collector.take();
}

std::vector<CreaturePtr> Map::getSpectatorsByPattern(const Position& centerPos, const std::string& pattern,
                                                     Qel::Direction direction) const
{
    std::vector<bool> cells;
    int width = 0;
    int rows = 0;
    int rowWidth = 0;
    // Cells since the last separator: a separator after a single cell joins the lines.
    int segment = 0;
    const auto endRow = [&] {
        if (rows > 0 && rowWidth != width) return false;
        width = rowWidth;
        ++rows;
        rowWidth = 0;
        return true;
    };

    for (const char c : pattern) {
        int cell = -1;
        switch (c) {
        case '1':
        case '+':
            cell = 1;
            break;
        case '0':
        case '-':
            cell = 0;
            break;
        case 'N':
        case 'n':
            cell = direction == Qel::North;
            break;
        case 'E':
        case 'e':
            cell = direction == Qel::East;
            break;
        case 'S':
        case 's':
            cell = direction == Qel::South;
            break;
        case 'W':
        case 'w':
            cell = direction == Qel::West;
            break;
        default:
            break;
        }
        if (cell >= 0) {
            cells.push_back(cell == 1);
            ++rowWidth;
            ++segment;
            continue;
        }
        if (segment >= 2 && !endRow()) {
            g_logger.error("Invalid pattern for getSpectatorsByPattern: {}", pattern);
            return {};
        }
        segment = 0;
    }
    if (rowWidth > 0 && !endRow()) {
        g_logger.error("Invalid pattern for getSpectatorsByPattern: {}", pattern);
        return {};
    }
    if (width % 2 == 0 || rows % 2 == 0) {
        g_logger.error(
            "Invalid pattern for getSpectatorsByPattern, width and height should be odd (height: {} width: {})", rows,
            width);
        return {};
    }

    SpectatorCollector collector(m_knownCreatures.size());
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < width; ++c) {
            if (!cells[r * width + c]) continue;
            const TilePtr& tile = getTile(Position(centerPos.x - width / 2 + c, centerPos.y - rows / 2 + r, centerPos.z));
            if (tile && tile->hasCreatures()) collector.add(*tile);
        }
    }
    return collector.take();
}

bool Map::isLookPossible(const Position& position) const
{
    const TilePtr& tile = getTile(position);
    return tile && tile->isLookPossible();
}

bool Map::isSightClear(const Position& fromPos, const Position& toPos) const
{
    if (fromPos == toPos) return true;

    const Position& start = fromPos.z <= toPos.z ? fromPos : toPos;
    const Position& end = fromPos.z <= toPos.z ? toPos : fromPos;
    const auto sign = [](int64_t v) { return static_cast<int64_t>((v > 0) - (v < 0)); };
    const int64_t sx = sign(int64_t(end.x) - start.x);
    const int64_t sy = sign(int64_t(end.y) - start.y);
    const int64_t a = int64_t(end.y) - start.y;
    const int64_t b = int64_t(start.x) - end.x;
    const int64_t c = b * end.y + a * end.x;

    int64_t x = start.x;
    int64_t y = start.y;
    while (x != end.x || y != end.y) {
        const int64_t nx = x + sx;
        const int64_t ny = y + sy;
        const int64_t e1 = std::llabs(b * y + a * nx - c);
        const int64_t e2 = std::llabs(a * x + b * ny - c);
        const int64_t e3 = std::llabs(b * ny + a * nx - c);
        if (y != end.y && (x == end.x || e1 > e2 || e1 > e3)) y = ny;
        if (x != end.x && (y == end.y || e2 > e1 || e2 > e3)) x = nx;

        const TilePtr& tile = getTile(Position(static_cast<int32_t>(x), static_cast<int32_t>(y), start.z));
        if (tile && !tile->isLookPossible()) return false;
    }

    for (int z = start.z; z < end.z; ++z) {
        const TilePtr& tile = getTile(Position(static_cast<int32_t>(x), static_cast<int32_t>(y), z));
        if (tile && !tile->isEmpty()) return false;
    }
    return true;
}

int Map::getMinimapColor(const Position& position) const
{
    if (const TilePtr& tile = getTile(position)) {
        if (const uint8_t color = tile->getMinimapColor(); color != 0) return color;
    }
    return g_minimap.getTile(position).color;
}

std::unordered_map<Position, ItemPtr> Map::findItemsById(uint16_t clientId, uint32_t max) const
{
    std::unordered_map<Position, ItemPtr> found;
    uint32_t count = 0;
    for (const auto& floor : m_floors) {
        for (const MapFloor::Block& block : floor.getBlocks()) {
            for (const auto& tile : block.tiles->getTiles()) {
                if (!tile || tile->isEmpty()) continue;
                for (const auto& item : tile->getItems()) {
                    if (item->getId() != clientId) continue;
                    found.try_emplace(tile->getPosition(), item);
                    if (++count == max) return found;
                }
            }
        }
    }
    return found;
}

bool Map::isCompletelyCovered(const Position& position, bool& loading, uint8_t firstFloor) const
{
    const TilePtr& checkTile = getTile(position);
    const bool singleCell = !checkTile || (!checkTile->hasThingWithFlags(TileThingNotSingleDimension) &&
                                           checkTile->getWalkingCreatures().empty());
    const uint8_t maxZ = g_gameConfig.getMapMaxZ();
    Position pos = position;
    while (true) {
        if (pos.x + 1 > 65535 || pos.y + 1 > 65535 || pos.z == 0 || pos.z - 1 > maxZ || pos.z - 1 < firstFloor)
            return false;
        pos = Position(pos.x + 1, pos.y + 1, static_cast<uint8_t>(pos.z - 1));

        bool groundCover = true;
        for (int i = 0; i < 2 && groundCover; ++i) {
            for (int j = 0; j < 2 && groundCover; ++j) {
                const TilePtr& tile = getTile(Position(pos.x + i, pos.y + j, pos.z));
                groundCover = tile && tile->hasTopGround();
            }
        }
        if (groundCover) return true;

        bool opaqueCover = true;
        for (int i = 0; i < 2 && opaqueCover; ++i) {
            for (int j = 0; j < 2 && opaqueCover; ++j) {
                const TilePtr& tile = getTile(Position(pos.x - i, pos.y - j, pos.z));
                if (tile && tile->hasLoadingTexture()) {
                    loading = true;
                    return false;
                }
                opaqueCover = tile && tile->isFullyOpaque();
                // A one-cell tile without walkers is hidden by the cell right above it.
                if (opaqueCover && i == 0 && j == 0 && singleCell) return true;
            }
        }
        if (opaqueCover) return true;
    }
}
