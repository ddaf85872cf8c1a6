// The read-only questions the map answers: spectators, sight, item search, covering.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>

#include "client/game/gameconfig.h" // the game configuration, read by every layer
#include "client/map/map.h"
#include "client/map/minimap.h"
#include "client/map/tile.h"
#include "client/map/tileblock.h"
#include "client/world/creature.h"
#include "client/world/item.h"
#include "framework/core/logger.h"

namespace {

// The creature ids one spectator query has met: open addressing over slots stamped with the
// query's number, so that a query starts without clearing anything and, once the table has grown
// to the known creatures, without allocating. One per thread: nothing ties queries to one.
class SeenIds
{
public:
    // Every query on a thread shares this one set. A second query started before the first has
    // finished would make the first forget its ids, so collectors must not overlap.
    static SeenIds& forThisThread()
    {
        thread_local SeenIds ids;
        return ids;
    }

    // Empties the set, with room for `expected` ids at most half full.
    void start(std::size_t expected)
    {
        m_count = 0;
        // The table grows here but does not shrink. 100 expected ids ask for 200 slots, which
        // makeRoom rounds up to 256; a later query for 20 reuses those and merely takes the next
        // stamp. The first use finds no slots at all and therefore builds the table.
        if (const std::size_t room = std::max(2 * expected, MinimumSlots); m_slots.size() < room) {
            makeRoom(room, false);
        } else if (++m_query == 0) {
            // The stamps came round: old slots could pass for this query's.
            std::fill(m_slots.begin(), m_slots.end(), Slot{});
            m_query = 1;
        }
    }

    // Whether the id is new to this query; it is seen from then on.
    bool insert(uint32_t id)
    {
        // Linear probing: a slot with an older stamp is free, and because ids are not taken out
        // during a query, reaching a free one proves the id is new. The mask needs a table size
        // that is a power of two, and the loop ends because at least half of the slots stay free.
        for (std::size_t i = indexOf(id);; i = (i + 1) & (m_slots.size() - 1)) {
            Slot& slot = m_slots[i];
            if (slot.query != m_query) {
                // Stored before the table may grow, so that makeRoom carries this id over with the
                // rest. With 64 slots the 33rd id triggers the growth to 128. The slot reference
                // is dead after that.
                slot = {id, m_query};
                // Tiles may hold creatures the map does not know: past half full, twice the room.
                if (2 * ++m_count > m_slots.size()) makeRoom(2 * m_slots.size(), true);
                return true;
            }
            if (slot.id == id) return false;
        }
    }

private:
    struct Slot
    {
        // Means something only while the stamp beside it equals the current query.
        uint32_t id{0};
        uint32_t query{0}; // 0: never used
    };

    // The multiplication spreads neighbouring ids over 32 bits and the shift keeps the top ones as
    // the index: with 64 slots the shift is 26, which leaves 0 to 63.
    std::size_t indexOf(uint32_t id) const { return static_cast<uint32_t>(id * 0x9E3779B1u) >> m_shift; }

    // A table of at least `room` slots under a fresh stamp, holding this query's ids when they
    // are kept.
    void makeRoom(std::size_t room, bool keepIds)
    {
        // The ids have to be read out before the table is overwritten. m_count stays as it is,
        // since the same ids go back in.
        std::vector<uint32_t> kept;
        if (keepIds) {
            kept.reserve(m_count);
            for (const Slot& slot : m_slots)
                if (slot.query == m_query) kept.push_back(slot.id);
        }
        // Rounded up to a power of two, which the probing mask and the shift both depend on. A
        // size of 256 has 8 trailing zero bits, so the shift becomes 24.
        const std::size_t size = std::bit_ceil(room);
        m_slots.assign(size, Slot{});
        m_shift = 32 - std::countr_zero(size);
        // All stamps are 0 again, so numbering can restart at 1 without an old slot passing for a
        // current one.
        m_query = 1;
        for (const uint32_t id : kept) m_slots[probeFree(id)] = {id, m_query};
    }

    // Finds a place for an id known to be absent, hence no comparison of ids. It needs a free slot
    // in the table, which the growth has just provided.
    std::size_t probeFree(uint32_t id) const
    {
        std::size_t i = indexOf(id);
        while (m_slots[i].query == m_query) i = (i + 1) & (m_slots.size() - 1);
        return i;
    }

    static constexpr std::size_t MinimumSlots = 64;

    std::vector<Slot> m_slots;
    // Ids seen by the current query; insert compares it with the table size to decide on growth.
    std::size_t m_count{0};
    // Matches 64 slots, and makeRoom sets it together with the table.
    int m_shift{26};
    // Stays at 1 or more once a query has started, because 0 marks slots that were never used.
    uint32_t m_query{0};
};

} // namespace

// Gathers the creatures of tiles in first-appearance order, each id once.
class Map::SpectatorCollector
{
public:
    // Starts a new query in the thread's shared set, so create the collector just before gathering
    // and take the result before creating another.
    explicit SpectatorCollector(std::size_t knownCreatures) : m_seen(SeenIds::forThisThread())
    {
        m_creatures.reserve(knownCreatures);
        m_seen.start(knownCreatures);
    }

    // The tile appends its creatures at the end, and the loop then closes the gaps left by null
    // handles and ids already seen. With 3 creatures held and 2 appended, of which only the second
    // is new, that one moves from index 4 to index 3 and the list is cut to 4.
    void add(const Tile& tile)
    {
        std::size_t kept = m_creatures.size();
        tile.appendCreatures(m_creatures);
        for (std::size_t i = kept; i < m_creatures.size(); ++i) {
            CreaturePtr& creature = m_creatures[i];
            if (!creature || !m_seen.insert(creature->getId())) continue;
            // Skipped while there is no gap, which avoids moving a handle onto itself.
            if (i != kept) m_creatures[kept] = std::move(creature);
            ++kept;
        }
        m_creatures.erase(m_creatures.begin() + static_cast<std::ptrdiff_t>(kept), m_creatures.end());
    }

    // Hands over the list and leaves the collector without one, so it is the last call.
    std::vector<CreaturePtr> take() { return std::move(m_creatures); }

private:
    std::vector<CreaturePtr> m_creatures;
    SeenIds& m_seen;
};

namespace {

// The creatures of a run of adjacent tile slots. Cells without a tile (not seen yet, around the
// edges of what the map holds) come in runs: four slots are tested with one branch.
template <class Collector> void collectRun(const TilePtr* slots, std::size_t count, Collector& collector)
{
    // Asking hasCreatures first spares the collector a call for tiles without any.
    const auto visit = [&](const TilePtr& slot) {
        if (slot && slot->hasCreatures()) collector.add(*slot);
    };
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        // The combined addresses are zero only when all four handles are null. A run of 10 slots
        // is read as 4, 4 and then 2 one by one.
        const auto any = reinterpret_cast<std::uintptr_t>(slots[i].get()) |
                         reinterpret_cast<std::uintptr_t>(slots[i + 1].get()) |
                         reinterpret_cast<std::uintptr_t>(slots[i + 2].get()) |
                         reinterpret_cast<std::uintptr_t>(slots[i + 3].get());
        if (any == 0) continue;
        for (std::size_t j = i; j < i + 4; ++j) visit(slots[j]);
    }
    for (; i < count; ++i) visit(slots[i]);
}

} // namespace

// Uses the size of the aware range, but around the given centre rather than the map's central
// position.
std::vector<CreaturePtr> Map::getSpectators(const Position& centerPos, bool multiFloor) const
{
    return getSpectatorsInRangeEx(centerPos, multiFloor, m_awareRange.left, m_awareRange.right, m_awareRange.top,
                                  m_awareRange.bottom);
}

std::vector<CreaturePtr> Map::getSpectatorsInRange(const Position& centerPos, bool multiFloor, int xRange,
                                                   int yRange) const
{
    // The same reach on both sides: ranges of 3 and 2 cover 7 x 5 tiles.
    return getSpectatorsInRangeEx(centerPos, multiFloor, xRange, xRange, yRange, yRange);
}

std::vector<CreaturePtr> Map::getSpectatorsInRangeEx(const Position& centerPos, bool multiFloor, int minXRange,
                                                     int maxXRange, int minYRange, int maxYRange) const
{
    // With several floors the choice follows the map's central position, not the floor of
    // centerPos. Each floor is searched over the same x and y, without the shift per floor that
    // isInAwareRange applies. Creatures come out by floor, then row, then column.
    const int firstFloor = multiFloor ? getFirstAwareFloor() : centerPos.z;
    const int lastFloor = multiFloor ? getLastAwareFloor() : centerPos.z;
    // Only map coordinates hold tiles, so the loops skip the rest of the rectangle.
    const int64_t fromX = std::max<int64_t>(0, int64_t(centerPos.x) - minXRange);
    // 64-bit sums keep a very large range from overflowing before it is cut to the map.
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
                // Ends the run at the block's edge or at the rectangle's, whichever comes first.
                // With blocks 32 wide, x from 70 to 100 is read as 70 to 95 and then 96 to 100.
                // The remainder is right because x starts at 0 or more.
                const int64_t runEnd = std::min<int64_t>(toX, x - x % TileBlock::Side + TileBlock::Side - 1);
                const Position first(static_cast<int32_t>(x), static_cast<int32_t>(y), z);
                // The slots of one row lie next to each other in a block, so the address of the
                // first reaches the whole run. Without a block the run is skipped in one step.
                if (const TileBlock* block = floor.findBlock(first))
                    collectRun(&block->get(first), static_cast<std::size_t>(runEnd - x + 1), collector);
                x = runEnd + 1;
            }
        }
    }
    return collector.take();
}

// Reads the pattern into rows of cells and searches the tiles under the set ones on the centre's
// floor. Facing north, \"0N0 W1E 0S0\" gives the rows 010, 010 and 000: the centre and the tile
// north of it. A malformed pattern is logged and gives an empty result.
std::vector<CreaturePtr> Map::getSpectatorsByPattern(const Position& centerPos, const std::string& pattern,
                                                     Qel::Direction direction) const
{
    std::vector<bool> cells;
    int width = 0;
    int rows = 0;
    int rowWidth = 0;
    // Cells since the last separator: a separator after a single cell joins the lines.
    int segment = 0;
    // The first row sets the width; a later row of another width makes the pattern invalid.
    const auto endRow = [&] {
        if (rows > 0 && rowWidth != width) return false;
        width = rowWidth;
        ++rows;
        rowWidth = 0;
        return true;
    };

    for (const char c : pattern) {
        // Stays -1 for any character that is not a cell, which makes every such character a
        // separator.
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
            // A direction letter is a set cell only while that direction is the one asked for, so
            // one pattern serves all four.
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
        // A separator ends the row after two or more cells in succession. \"1,1,1\" is thus a
        // single row of three, while \"111,111,111\" is three rows. Repeated separators change
        // nothing, since the segment is back at 0.
        if (segment >= 2 && !endRow()) {
            g_logger.error("Invalid pattern for getSpectatorsByPattern: {}", pattern);
            return {};
        }
        segment = 0;
    }
    // The last row usually has no separator behind it, and cells joined one by one are closed here
    // too.
    if (rowWidth > 0 && !endRow()) {
        g_logger.error("Invalid pattern for getSpectatorsByPattern: {}", pattern);
        return {};
    }
    // Odd sides are needed for a middle cell to lie on centerPos. An empty pattern fails here as
    // well, with a width of 0.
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
            // A width of 3 covers the offsets -1, 0 and 1. Cells outside the map find no tile and
            // are passed over.
            const TilePtr& tile = getTile(Position(centerPos.x - width / 2 + c, centerPos.y - rows / 2 + r, centerPos.z));
            if (tile && tile->hasCreatures()) collector.add(*tile);
        }
    }
    return collector.take();
}

bool Map::isLookPossible(const Position& position) const
{
    // Where there is no tile, looking is not possible; isSightClear below treats a missing tile
    // the other way round, as open.
    const TilePtr& tile = getTile(position);
    return tile && tile->isLookPossible();
}

// Walks a line on the upper of the two floors to the column of the lower position, then goes down
// that column. Equal positions see each other without any test.
bool Map::isSightClear(const Position& fromPos, const Position& toPos) const
{
    if (fromPos == toPos) return true;

    // The smaller z is the higher floor, so the walk starts there whichever way the question was
    // asked.
    const Position& start = fromPos.z <= toPos.z ? fromPos : toPos;
    const Position& end = fromPos.z <= toPos.z ? toPos : fromPos;
    const auto sign = [](int64_t v) { return static_cast<int64_t>((v > 0) - (v < 0)); };
    const int64_t sx = sign(int64_t(end.x) - start.x);
    const int64_t sy = sign(int64_t(end.y) - start.y);
    // The line through both points is a * x + b * y = c, and the distance of a tile from it shows
    // in how far the left side misses c. 64 bits are needed: the product of two coordinates can
    // pass four billion.
    const int64_t a = int64_t(end.y) - start.y;
    const int64_t b = int64_t(start.x) - end.x;
    const int64_t c = b * end.y + a * end.x;

    int64_t x = start.x;
    int64_t y = start.y;
    while (x != end.x || y != end.y) {
        const int64_t nx = x + sx;
        const int64_t ny = y + sy;
        // How far the next tile would miss the line after a step in x, in y, or in both. From
        // (0,0) to (2,1) the first round gives 1, 2 and 1, so only x moves, to (1,0). The second
        // gives 2, 1 and 0, so both move, to (2,1).
        const int64_t e1 = std::llabs(b * y + a * nx - c);
        const int64_t e2 = std::llabs(a * x + b * ny - c);
        const int64_t e3 = std::llabs(b * ny + a * nx - c);
        // An axis that has arrived stands still and the other then moves every round, so the walk
        // cannot overshoot or stall.
        if (y != end.y && (x == end.x || e1 > e2 || e1 > e3)) y = ny;
        if (x != end.x && (y == end.y || e2 > e1 || e2 > e3)) x = nx;

        const TilePtr& tile = getTile(Position(static_cast<int32_t>(x), static_cast<int32_t>(y), start.z));
        // The starting tile is not tested, but the last one of the walk is.
        if (tile && !tile->isLookPossible()) return false;
    }

    // Anything on the target's column above its floor blocks the view. From floor 5 to 7, floors 5
    // and 6 must be empty there and 7 itself is not tested; on a single floor the loop does not
    // run.
    for (int z = start.z; z < end.z; ++z) {
        const TilePtr& tile = getTile(Position(static_cast<int32_t>(x), static_cast<int32_t>(y), z));
        if (tile && !tile->isEmpty()) return false;
    }
    return true;
}

int Map::getMinimapColor(const Position& position) const
{
    if (const TilePtr& tile = getTile(position)) {
        // A colour of 0 means the tile has none to offer, and the minimap's stored colour is used,
        // as it is for positions without a tile.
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
                    // Keeps the first match of each position, while the count goes up for every
                    // matching item. The result can therefore hold fewer entries than max. Because
                    // the count is raised before the comparison, a max of 0 does not stop the
                    // search.
                    found.try_emplace(tile->getPosition(), item);
                    if (++count == max) return found;
                }
            }
        }
    }
    return found;
}

// Goes up floor by floor, one tile further in x and y each time, as the floors are drawn shifted.
// From (100,100,7) with a first floor of 5 it tests around (101,101,6) and (102,102,5), then
// answers false. loading is only ever set to true, so the caller clears it beforehand.
bool Map::isCompletelyCovered(const Position& position, bool& loading, uint8_t firstFloor) const
{
    const TilePtr& checkTile = getTile(position);
    // True when nothing on the tile reaches beyond one cell: no thing with larger dimensions and
    // no creature walking across it. A position without a tile counts as one cell too.
    const bool singleCell = !checkTile || (!checkTile->hasThingWithFlags(TileThingNotSingleDimension) &&
                                           checkTile->getWalkingCreatures().empty());
    const uint8_t maxZ = g_gameConfig.getMapMaxZ();
    Position pos = position;
    while (true) {
        if (pos.x + 1 > 65535 || pos.y + 1 > 65535 || pos.z == 0 || pos.z - 1 > maxZ || pos.z - 1 < firstFloor)
            return false;
        pos = Position(pos.x + 1, pos.y + 1, static_cast<uint8_t>(pos.z - 1));

        // Four tiles with top ground, from this cell one further in x and y, hide everything
        // below. A missing tile breaks the cover.
        bool groundCover = true;
        for (int i = 0; i < 2 && groundCover; ++i) {
            for (int j = 0; j < 2 && groundCover; ++j) {
                const TilePtr& tile = getTile(Position(pos.x + i, pos.y + j, pos.z));
                groundCover = tile && tile->hasTopGround();
            }
        }
        if (groundCover) return true;

        // The second test takes the square in the other direction, from this cell one back in x
        // and y, and asks for full opacity.
        bool opaqueCover = true;
        for (int i = 0; i < 2 && opaqueCover; ++i) {
            for (int j = 0; j < 2 && opaqueCover; ++j) {
                const TilePtr& tile = getTile(Position(pos.x - i, pos.y - j, pos.z));
                // Opacity cannot be judged while a texture is still loading, so the search ends as
                // not covered and the flag tells the caller that this answer is provisional.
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
