#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>

#include <absl/container/flat_hash_map.h>

#include "client/game/gameconfig.h" // the game configuration, read by every layer
#include "client/map/map.h"
#include "client/map/minimap.h"
#include "client/map/tile.h"
#include "client/world/creature.h"
#include "framework/core/eventdispatcher.h"
#include "framework/core/globals.h"
#include "framework/core/logger.h"
#include "framework/stdext/cast.h"
#include "framework/stdext/string.h"

namespace {

constexpr float UnreachedCost = 10000000.0f;
constexpr int AsyncBudget = 50000;
constexpr int MaxUnseenRun = 51;

float distance(const Position& a, const Position& b)
{
    const float dx = static_cast<float>(a.x - b.x);
    const float dy = static_cast<float>(a.y - b.y);
    return std::sqrt(dx * dx + dy * dy);
}

// The direction of a step to a neighbour, as getDirectionFromPos gives it, without its
// trigonometry on every expansion.
Qel::Direction stepDirection(const Position& from, const Position& to)
{
    static const auto table = [] {
        std::array<Qel::Direction, 9> directions{};
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                directions[(dy + 1) * 3 + dx + 1] = getDirectionFromPos(Position(1, 1, 0), Position(1 + dx, 1 + dy, 0));
        return directions;
    }();
    return table[(to.y - from.y + 1) * 3 + (to.x - from.x + 1)];
}

bool isDiagonal(Qel::Direction direction)
{
    return direction > Qel::West;
}

struct NeighbourStep
{
    int dx;
    int dy;
    Qel::Direction dir;
};

// The eight steps to the neighbours, x outer and y inner, with their directions.
const std::array<NeighbourStep, 8>& neighbourSteps()
{
    static const auto steps = [] {
        std::array<NeighbourStep, 8> made{};
        std::size_t i = 0;
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                if (dx != 0 || dy != 0)
                    made[i++] = {dx, dy, stepDirection(Position(1, 1, 0), Position(1 + dx, 1 + dy, 0))};
        return made;
    }();
    return steps;
}

// A search names the node of a position by a handle: the number of its table page and its cell
// there. Handles stay valid while pages are added.
using NodeHandle = int32_t;
constexpr NodeHandle NoNode = -1;

// The room a search reserves for its open list: what its bound allows, up to what a short walk
// pushes. A longer search grows the list as it goes, which costs it little next to its
// expansions; a reservation of its whole bound would cost a short search more than its work.
std::size_t expectedNodes(int64_t bound)
{
    return static_cast<std::size_t>(std::clamp<int64_t>(bound, 1, 256));
}

// The nodes keep the speed of their position, read once when made: a ground speed or ten times a
// record's speed byte, whole numbers below 65536.
// The total of cost and estimate is computed again where it is read, so that a node takes no
// more room than a plain A*'s: a long search is as much memory as work.
struct AStarNode
{
    float cost{std::numeric_limits<float>::max()};
    NodeHandle prev{NoNode};
    uint16_t speed{0};
    uint8_t dir : 4 {Qel::InvalidDirection};
    // Expanded at its present cost: expanding it again, as a stale open-list entry would, changes
    // nothing.
    uint8_t expanded : 1 {0};
};

// The node of the background search and the flood.
struct FloodNode
{
    float cost{UnreachedCost};
    NodeHandle prev{NoNode};
    int steps{0};
    int unseen{0};
    uint16_t speed{0};
};

// A tile of the floor as the background search starts from it.
struct SnapshotTile
{
    Position pos;
    uint16_t speed;
    float cost;
};

// Open lists hold (key, node) pairs; a node improved later is pushed again and
// its stale entries are skipped when they come up, since the standard heap
// cannot re-key in place.
class OpenList
{
public:
    explicit OpenList(std::size_t expected) { m_heap.reserve(expected); }
    void push(float key, NodeHandle node)
    {
        m_heap.emplace_back(key, node);
        std::push_heap(m_heap.begin(), m_heap.end(), Greater{});
    }
    bool empty() const { return m_heap.empty(); }
    std::pair<float, NodeHandle> pop()
    {
        std::pop_heap(m_heap.begin(), m_heap.end(), Greater{});
        const auto top = m_heap.back();
        m_heap.pop_back();
        return top;
    }
    // The cheapest node whose entry still carries its cost, or NoNode.
    template <typename Nodes> NodeHandle popCurrent(Nodes& nodes)
    {
        while (!m_heap.empty()) {
            const auto [cost, node] = pop();
            if (cost == nodes[node].cost) return node;
        }
        return NoNode;
    }

private:
    struct Greater
    {
        bool operator()(const std::pair<float, NodeHandle>& a, const std::pair<float, NodeHandle>& b) const
        {
            return a.first > b.first;
        }
    };
    std::vector<std::pair<float, NodeHandle>> m_heap;
};

// What a search has decided about each position it looked at: not looked at yet, blocked, or the
// position's node, which lives until the search ends. A hash map keyed by position, in pages of
// 32 x 32 cells found through a hash map of page keys. The nodes lie in their cells, so that the
// nodes an expansion reads lie side by side, and a search that grows adds pages without moving
// what it made. A search asks mostly for the neighbours of its last position, so the last page
// answers without hashing. A new page clears only its cells' kinds: a node is written whole when
// its cell gets it, so a short search touches little more of a page than the cells it reaches.
template <typename Node> class NodeTable
{
public:
    static constexpr int PageSide = 32;

    // The handle of the position's cell, its page made when missing.
    NodeHandle cell(const Position& pos)
    {
        const auto x = static_cast<uint32_t>(pos.x);
        const auto y = static_cast<uint32_t>(pos.y);
        const uint64_t key = pageKey(x, y, pos.z);
        if (key != m_lastKey) turnTo(key, pos);
        return static_cast<NodeHandle>((m_lastIndex << CellBits) | indexOf(x, y));
    }
    bool isUnvisited(NodeHandle cell) const { return kindOf(cell) == Unvisited; }
    bool isBlocked(NodeHandle cell) const { return kindOf(cell) == Blocked; }
    void block(NodeHandle cell) { kindOf(cell) = Blocked; }
    // Gives the cell its node.
    void make(NodeHandle cell, const Node& node)
    {
        std::construct_at(&(*this)[cell], node);
        kindOf(cell) = HasNode;
        ++m_nodes;
    }
    NodeHandle create(const Position& pos, const Node& node)
    {
        const NodeHandle at = cell(pos);
        make(at, node);
        return at;
    }
    Node& operator[](NodeHandle node) { return page(node).nodes()[node & CellMask]; }
    Position position(NodeHandle cell) const
    {
        const Page& at = page(cell);
        const auto index = static_cast<uint32_t>(cell) & CellMask;
        return Position(at.x + static_cast<int32_t>(index & PageMask), at.y + static_cast<int32_t>(index >> PageBits),
                        at.z);
    }
    // The nodes made.
    std::size_t size() const { return m_nodes; }

    // The eight neighbours, x outer and y inner, skipping those off the low edges; the visitor
    // gets the position, the direction of the step and the position's cell.
    template <typename Visit> void forEachNeighbour(NodeHandle center, Visit&& visit)
    {
        const Position at = position(center);
        // Inside the page the neighbour (dx, dy) is dy x PageSide + dx cells from the centre.
        const bool inside =
            static_cast<uint32_t>(at.x + 1) % PageSide >= 2 && static_cast<uint32_t>(at.y + 1) % PageSide >= 2;
        for (const NeighbourStep& step : neighbourSteps()) {
            const Position neighbour(at.x + step.dx, at.y + step.dy, at.z);
            if (neighbour.x < 0 || neighbour.y < 0) continue;
            visit(neighbour, step.dir, inside ? center + step.dy * PageSide + step.dx : cell(neighbour));
        }
    }

private:
    static constexpr uint32_t PageBits = 5;
    static constexpr uint32_t PageMask = PageSide - 1;
    static constexpr uint32_t CellBits = 2 * PageBits;
    static constexpr uint32_t CellMask = (1u << CellBits) - 1;
    static_assert(PageSide == 1 << PageBits);
    enum Kind : uint8_t
    {
        Unvisited,
        Blocked,
        HasNode
    };
    // A page's nodes are left as they are when it is made: only cells with a node are read.
    static_assert(std::is_trivially_copyable_v<Node> && std::is_trivially_destructible_v<Node>);
    static_assert(sizeof(AStarNode) == 12);
    struct Page
    {
        Node* nodes() { return std::launder(reinterpret_cast<Node*>(bytes)); }
        int32_t x;
        int32_t y;
        uint8_t z;
        // Zero when made: every cell unvisited.
        Kind kinds[1u << CellBits];
        alignas(Node) std::byte bytes[sizeof(Node) << CellBits];
    };

    // x and y pages below 2^27 each, so the fields never overlap.
    static uint64_t pageKey(uint32_t x, uint32_t y, uint8_t z)
    {
        return (static_cast<uint64_t>(x >> PageBits) << 36) | (static_cast<uint64_t>(y >> PageBits) << 8) | z;
    }
    static uint32_t indexOf(uint32_t x, uint32_t y) { return ((y & PageMask) << PageBits) | (x & PageMask); }
    Page& page(NodeHandle cell) const { return *m_pages[static_cast<uint32_t>(cell) >> CellBits]; }
    Kind& kindOf(NodeHandle cell) const { return page(cell).kinds[static_cast<uint32_t>(cell) & CellMask]; }

    void turnTo(uint64_t key, const Position& pos)
    {
        auto [it, added] = m_pageOf.try_emplace(key, static_cast<uint32_t>(m_pages.size()));
        if (added) {
            auto& made = *m_pages.emplace_back(std::make_unique_for_overwrite<Page>());
            made.x = pos.x & ~static_cast<int32_t>(PageMask);
            made.y = pos.y & ~static_cast<int32_t>(PageMask);
            made.z = pos.z;
            std::memset(made.kinds, 0, sizeof(made.kinds));
        }
        m_lastKey = key;
        m_lastIndex = it->second;
    }

    absl::flat_hash_map<uint64_t, uint32_t> m_pageOf;
    std::vector<std::unique_ptr<Page>> m_pages;
    // No page has this key.
    uint64_t m_lastKey{~uint64_t{0}};
    uint32_t m_lastIndex{0};
    std::size_t m_nodes{0};
};

bool isOn(const PathFloodOptions& options, const std::string& key)
{
    const auto it = options.find(key);
    return it != options.end() && !it->second.empty() && it->second != "0";
}

// Comma-separated integers; a piece that is not one raises the cast error.
std::vector<int> splitInts(const std::string& text)
{
    std::vector<int> values;
    for (const auto& piece : stdext::split(text, ",")) values.push_back(stdext::cast<int>(piece));
    return values;
}

bool isStairsColor(uint8_t color)
{
    return color >= 210 && color <= 213;
}

// What a search needs to know of a position.
struct PathTile
{
    bool seen{false};
    bool walkable{false};
    bool pathable{false};
    bool stairs{false};
    bool hasCreature{false};
    // A creature stands there that is neither passable nor the local player.
    bool creatureBlocks{false};
    uint16_t speed{0};
};

// Both searches read a position alike: the tile itself inside the aware range, the minimap's
// record outside it (when the search reads records). Where neither is read, the search's own
// idea of an unknown position holds.
PathTile classify(const Map& map, const Position& pos, bool walkOverCreatures, bool readRecords,
                  const PathTile& unknown)
{
    if (map.isInAwareRange(pos)) {
        const TilePtr& tile = map.getTile(pos);
        if (!tile) return unknown;
        PathTile info{.seen = true,
                      .walkable = tile->isWalkable(walkOverCreatures),
                      .pathable = tile->isPathable(),
                      .hasCreature = tile->hasCreatures(),
                      .speed = tile->getGroundSpeed()};
        info.stairs = !info.pathable && isStairsColor(tile->getMinimapColor());
        if (info.hasCreature) {
            for (const CreaturePtr& creature : tile->getCreatures())
                if (!creature->isPassable() && !creature->isLocalPlayer()) info.creatureBlocks = true;
        }
        return info;
    }
    if (!readRecords) return unknown;
    const MinimapTile record = g_minimap.getTile(pos);
    PathTile info;
    info.seen = record.hasFlag(MinimapTileWasSeen | MinimapTileNotPathable | MinimapTileNotWalkable);
    info.pathable = !record.hasFlag(MinimapTileNotPathable);
    info.walkable = !record.hasFlag(MinimapTileNotWalkable);
    info.stairs = !info.pathable && isStairsColor(record.color);
    info.speed = static_cast<uint16_t>(record.speed * 10);
    return info;
}

} // namespace

std::pair<std::vector<Qel::Direction>, Qel::PathFindResult>
Map::findPath(const Position& startPos, const Position& goalPos, int maxComplexity, int flags)
{
    std::pair<std::vector<Qel::Direction>, Qel::PathFindResult> result{{}, Qel::PathFindResultNoWay};
    auto& [dirs, status] = result;
    if (startPos == goalPos) {
        status = Qel::PathFindResultSamePosition;
        return result;
    }
    if (startPos.z != goalPos.z) {
        status = Qel::PathFindResultImpossible;
        return result;
    }

    const bool ignoreCreatures = (flags & Qel::PathFindIgnoreCreatures) != 0;
    if (isInAwareRange(goalPos)) {
        const TilePtr& tile = getTile(goalPos);
        if (!tile || !tile->isWalkable(ignoreCreatures)) return result;
    } else if (g_minimap.getTile(goalPos).hasFlag(MinimapTileNotWalkable)) {
        return result;
    }

    // An aware position without a tile counts as seen ground of the default speed.
    constexpr PathTile unknown{.seen = true, .speed = 100};

    const bool unseenAllowed = (flags & Qel::PathFindAllowNotSeenTiles) != 0;
    // The map does not change while the search runs, so each position is judged once.
    const auto enterable = [&](const Position& pos, const PathTile& info) {
        if (pos == goalPos) {
            if (!info.seen && !unseenAllowed) return false;
            return info.walkable || (flags & Qel::PathFindAllowNonWalkable) != 0;
        }
        if (!info.seen) return unseenAllowed;
        if (info.hasCreature && !ignoreCreatures && !(flags & Qel::PathFindAllowCreatures)) return false;
        if (!info.pathable && !(flags & Qel::PathFindAllowNonPathable)) return false;
        return info.walkable || (flags & Qel::PathFindAllowNonWalkable) != 0;
    };

    NodeTable<AStarNode> nodes;
    OpenList open(expectedNodes(int64_t{maxComplexity} + 1));
    NodeHandle current = nodes.create(startPos, {.cost = 0, .dir = Qel::InvalidDirection});
    NodeHandle found = NoNode;

    while (current != NoNode) {
        if (nodes.size() > static_cast<std::size_t>(std::max(maxComplexity, 0))) {
            status = Qel::PathFindResultTooFar;
            return result;
        }
        AStarNode& node = nodes[current];
        if (nodes.position(current) == goalPos && (found == NoNode || nodes[found].cost > node.cost)) found = current;
        // The start's total is 0, and the start is never current again once found is set.
        if (found != NoNode && nodes[found].cost <= node.cost + distance(nodes.position(current), goalPos)) break;

        // Entries are popped even when stale, as the search keeps no closed set; a node already
        // expanded at its cost has nothing more to offer.
        if (!node.expanded) {
            node.expanded = 1;
            const float base = node.cost;
            nodes.forEachNeighbour(current, [&](const Position& pos, Qel::Direction dir, NodeHandle cell) {
                if (nodes.isUnvisited(cell)) {
                    const PathTile info = classify(*this, pos, ignoreCreatures, true, unknown);
                    if (!enterable(pos, info)) {
                        nodes.block(cell);
                        return;
                    }
                    nodes.make(cell, {.speed = info.speed});
                } else if (nodes.isBlocked(cell)) {
                    return;
                }

                AStarNode& next = nodes[cell];
                const float cost = base + static_cast<float>(next.speed) * (isDiagonal(dir) ? 0.03f : 0.01f);
                if (next.cost <= cost) return;
                next.prev = current;
                next.cost = cost;
                next.dir = dir;
                next.expanded = 0;
                open.push(cost + distance(pos, goalPos), cell);
            });
        }
        current = open.empty() ? NoNode : open.pop().second;
    }

    if (found != NoNode) {
        for (NodeHandle index = found; index != NoNode; index = nodes[index].prev)
            if (nodes[index].dir != Qel::InvalidDirection)
                dirs.push_back(static_cast<Qel::Direction>(nodes[index].dir));
        std::reverse(dirs.begin(), dirs.end());
        status = Qel::PathFindResultOk;
    }
    return result;
}

namespace {

// The background search; runs on a worker and reads nothing of the map but the
// snapshot.
void searchAsync(PathFindResult& result, const std::vector<SnapshotTile>& snapshot, float diagonalFactor)
{
    const Position& startPos = result.start;
    const Position& goalPos = result.destination;

    NodeTable<FloodNode> nodes;
    for (const SnapshotTile& tile : snapshot) nodes.create(tile.pos, {.cost = tile.cost, .speed = tile.speed});
    OpenList open(expectedNodes(AsyncBudget));
    open.push(0, nodes.create(startPos, {.cost = 0, .speed = 1}));

    int budget = AsyncBudget;
    const float maxDistance = distance(startPos, goalPos) + 10000;
    NodeHandle goal = NoNode;
    while (!open.empty()) {
        if (--budget == 0) {
            // The answer stays "no way"; the line tells a route too long for the budget from a walled one.
            g_logger.debug("Path search from {} to {} spent its budget of {} nodes", startPos, goalPos, AsyncBudget);
            break;
        }
        // Every entry taken costs its iteration, a stale one too: one pushed before its node was
        // improved, whose expansion again would change nothing.
        // Plain names, not a structured binding: the neighbour lambda below captures current.
        const auto popped = open.pop();
        const auto key = popped.first;
        const auto current = popped.second;
        const FloodNode& from = nodes[current];
        if (key != from.cost) continue;
        const Position at = nodes.position(current);
        if (at == goalPos) {
            goal = current;
            break;
        }
        if (distance(at, goalPos) > maxDistance) continue;

        nodes.forEachNeighbour(current, [&](const Position& pos, Qel::Direction dir, NodeHandle cell) {
            if (nodes.isUnvisited(cell)) {
                const MinimapTile record = g_minimap.getTile(pos);
                constexpr uint8_t blocking = MinimapTileNotPathable | MinimapTileNotWalkable | MinimapTileEmpty;
                if (record.hasFlag(blocking) && pos != goalPos) {
                    nodes.block(cell);
                    return;
                }
                const bool seen = record.hasFlag(MinimapTileWasSeen);
                nodes.make(cell, {.prev = current,
                                  .steps = from.steps + 1,
                                  .unseen = seen ? 0 : 1,
                                  .speed = static_cast<uint16_t>(seen ? record.speed * 10 : 2000)});
            } else if (nodes.isBlocked(cell)) {
                return;
            }
            FloodNode& node = nodes[cell];
            if (node.unseen >= MaxUnseenRun) return;

            const float factor = isDiagonal(dir) ? diagonalFactor : 1.0f;
            const float estimate = std::max(5.0f, distance(pos, goalPos));
            const float cost = (estimate * 50.0f + static_cast<float>(node.speed)) * factor + from.cost;
            if (node.cost <= cost + 50.0f) return;
            node.cost = cost;
            node.prev = current;
            if (node.unseen != 0) node.unseen = from.unseen + 1;
            node.steps = from.steps + 1;
            open.push(cost, cell);
        });
    }

    if (goal != NoNode) {
        std::vector<Qel::Direction>& dirs = result.path;
        // Only the part before the first unseen tile is kept: past it the way is a
        // guess.
        for (NodeHandle index = goal; nodes[index].prev != NoNode; index = nodes[index].prev) {
            const FloodNode& node = nodes[index];
            if (node.unseen == 0)
                dirs.push_back(stepDirection(nodes.position(node.prev), nodes.position(index)));
            else
                dirs.clear();
        }
        std::reverse(dirs.begin(), dirs.end());
        result.status = Qel::PathFindResultOk;
    }
    result.complexity = AsyncBudget - budget;
}

} // namespace

void Map::findPathAsync(const Position& startPos, const Position& goalPos, PathFindCallback callback)
{
    auto result = std::make_shared<PathFindResult>();
    result->start = startPos;
    result->destination = goalPos;
    const auto post = [result, callback = std::move(callback)] {
        g_dispatcher.addEventEx("Event", [result, callback] { callback(result); });
    };

    // Decided here on the logic thread, which owns the tiles; a refusal still
    // arrives as an event.
    if (startPos == goalPos) result->status = Qel::PathFindResultSamePosition;
    if (startPos == goalPos || startPos.z != goalPos.z) return post();
    if (isInAwareRange(goalPos)) {
        const TilePtr& tile = getTile(goalPos);
        if (!tile || !tile->isWalkable()) return post();
    } else if (g_minimap.getTile(goalPos).hasFlag(MinimapTileNotWalkable)) {
        return post();
    }

    auto snapshot = std::make_shared<std::vector<SnapshotTile>>();
    for (const TilePtr& tile : getTiles(static_cast<int8_t>(startPos.z))) {
        const Position& pos = tile->getPosition();
        if (pos == startPos) continue;
        // A cost of 0 is never improved, so such a tile blocks.
        const bool open = (tile->isWalkable() && tile->isPathable()) || pos == goalPos;
        snapshot->push_back({.pos = pos, .speed = tile->getGroundSpeed(), .cost = open ? UnreachedCost : 0.0f});
    }

    const auto diagonalFactor = static_cast<float>(g_gameConfig.getPlayerDiagonalWalkSpeed());
    postToThreadPool([result, snapshot, diagonalFactor, post] {
        searchAsync(*result, *snapshot, diagonalFactor);
        post();
    });
}

PathFloodResult Map::findEveryPath(const Position& start, int maxDistance, const PathFloodOptions& options)
{
    std::optional<Position> destination;
    if (const auto it = options.find("destination"); it != options.end()) {
        if (const auto v = splitInts(it->second); v.size() == 3)
            destination = Position(v[0], v[1], static_cast<uint8_t>(v[2]));
    }
    std::optional<std::tuple<int, int, int>> maxDistanceFrom; // x, y, d
    if (const auto it = options.find("maxDistanceFrom"); it != options.end()) {
        if (const auto v = splitInts(it->second); v.size() == 4) maxDistanceFrom = std::tuple(v[0], v[1], v[3]);
    }
    const bool ignoreLastCreature = isOn(options, "ignoreLastCreature");
    const bool ignoreCreatures = isOn(options, "ignoreCreatures");
    const bool ignoreNonPathable = isOn(options, "ignoreNonPathable");
    const bool ignoreNonWalkable = isOn(options, "ignoreNonWalkable");
    const bool ignoreStairs = isOn(options, "ignoreStairs");
    const bool ignoreCost = isOn(options, "ignoreCost");
    const bool allowUnseen = isOn(options, "allowUnseen");
    const bool allowOnlyVisibleTiles = isOn(options, "allowOnlyVisibleTiles");
    const bool hasMargin = options.contains("marginMin") || options.contains("marginMax");
    const auto diagonalFactor = static_cast<float>(g_gameConfig.getPlayerDiagonalWalkSpeed());

    // An unknown position is unseen, blocked and slow.
    constexpr PathTile unknown{.speed = 1000};
    const auto outOfBounds = [&](const Position& pos) {
        if (!maxDistanceFrom) return false;
        const auto [x, y, d] = *maxDistanceFrom;
        return d != 0 && distance(pos, Position(x, y, pos.z)) > static_cast<float>(d);
    };

    PathFloodResult result;
    // The square the steps allow, its side kept small enough to square.
    const int64_t side = std::min<int64_t>(2 * int64_t{std::max(maxDistance, 0)} + 1, 1 << 16);
    NodeTable<FloodNode> nodes;
    OpenList open(expectedNodes(side * side));
    open.push(0, nodes.create(start, {.cost = 0, .speed = 1}));

    for (NodeHandle current; (current = open.popCurrent(nodes)) != NoNode;) {
        const FloodNode& from = nodes[current];
        const Position at = nodes.position(current);
        const std::string atText = at.toString();
        if (from.prev == NoNode) {
            result[atText] = {static_cast<int>(from.cost), from.steps, -1, std::string()};
        } else {
            const Position prev = nodes.position(from.prev);
            result[atText] = {static_cast<int>(from.cost), from.steps, static_cast<int>(stepDirection(prev, at)),
                              prev.toString()};
        }
        if (destination && at == *destination) {
            if (!hasMargin) break;
            maxDistance = std::min(maxDistance, from.steps + 4);
        }
        if (from.steps >= maxDistance) continue;

        nodes.forEachNeighbour(current, [&](const Position& pos, Qel::Direction dir, NodeHandle cell) {
            if (nodes.isUnvisited(cell)) {
                const PathTile info = classify(*this, pos, true, !allowOnlyVisibleTiles, unknown);
                const bool isDestination = destination && pos == *destination;
                if ((!info.seen && !allowUnseen) || (info.stairs && !ignoreStairs && !isDestination) ||
                    (!info.pathable && !ignoreNonPathable && !isDestination) ||
                    (!info.walkable && !ignoreNonWalkable) || outOfBounds(pos)) {
                    nodes.block(cell);
                    return;
                }
                if (info.creatureBlocks && !ignoreCreatures) {
                    nodes.block(cell);
                    if (ignoreLastCreature)
                        result[pos.toString()] = {static_cast<int>(from.cost + 100), from.steps + 1,
                                                  static_cast<int>(dir), atText};
                    return;
                }
                nodes.make(
                    cell, {.prev = current, .steps = from.steps + 1, .unseen = info.seen ? 0 : 1, .speed = info.speed});
            } else if (nodes.isBlocked(cell)) {
                return;
            }
            FloodNode& node = nodes[cell];

            const float factor = isDiagonal(dir) ? diagonalFactor : 1.0f;
            const float cost = from.cost + (ignoreCost ? 1.0f : static_cast<float>(node.speed) * factor);
            if (cost >= node.cost) return;
            node.cost = cost;
            node.prev = current;
            if (node.unseen != 0) node.unseen = from.unseen + 1;
            node.steps = from.steps + 1;
            open.push(cost, cell);
        });
    }
    return result;
}
