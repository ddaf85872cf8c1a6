#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <optional>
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

// Nodes live in a vector for the length of a search and refer to each other by index.
constexpr int32_t NoNode = -1;

// The room a search reserves for its nodes and open list: what its bound allows, up to a
// 256 x 256 area. Growing by copies costs more than the search itself, most of it in first
// touches of fresh memory; reserved room that stays unused is never touched.
std::size_t expectedNodes(int64_t bound)
{
    return static_cast<std::size_t>(std::clamp<int64_t>(bound, 1, int64_t{1} << 16));
}

struct AStarNode
{
    float cost{std::numeric_limits<float>::max()};
    float totalCost{0};
    Position pos;
    int32_t prev{NoNode};
    // The position's speed, read once when the node is made.
    float speed{0};
    uint8_t dir{Qel::InvalidDirection};
    // Expanded at its present cost: expanding it again, as a stale open-list entry would, changes
    // nothing.
    bool expanded{false};
};

// The node of the background search and the flood.
struct FloodNode
{
    float speed{0};
    float cost{UnreachedCost};
    Position pos;
    int32_t prev{NoNode};
    int steps{0};
    int unseen{0};
};

// Open lists hold (key, node) pairs; a node improved later is pushed again and
// its stale entries are skipped when they come up, since the standard heap
// cannot re-key in place.
class OpenList
{
public:
    explicit OpenList(std::size_t expected) { m_heap.reserve(expected); }
    void push(float key, int32_t node)
    {
        m_heap.emplace_back(key, node);
        std::push_heap(m_heap.begin(), m_heap.end(), Greater{});
    }
    bool empty() const { return m_heap.empty(); }
    std::pair<float, int32_t> pop()
    {
        std::pop_heap(m_heap.begin(), m_heap.end(), Greater{});
        const auto top = m_heap.back();
        m_heap.pop_back();
        return top;
    }
    // The cheapest node whose entry still carries its cost, or NoNode.
    template <typename Node> int32_t popCurrent(const std::vector<Node>& nodes)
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
        bool operator()(const std::pair<float, int32_t>& a, const std::pair<float, int32_t>& b) const
        {
            return a.first > b.first;
        }
    };
    std::vector<std::pair<float, int32_t>> m_heap;
};

// What a search has decided about each position it looked at: a node index, or blocked. A hash
// map keyed by position, in pages of 32 x 32 slots found through a hash map of page keys: a search
// asks mostly for the neighbours of its last position, so the last page answers without hashing.
class PositionTable
{
public:
    static constexpr int32_t Unvisited = -2;
    static constexpr int32_t Blocked = -3;
    static constexpr int PageSide = 32;

    // The slot of the position, Unvisited when it was never looked at.
    int32_t& operator[](const Position& pos)
    {
        const auto x = static_cast<uint32_t>(pos.x);
        const auto y = static_cast<uint32_t>(pos.y);
        const uint64_t key = pageKey(x, y, pos.z);
        if (key != m_lastKey) turnTo(key);
        return (*m_lastPage)[indexOf(x, y)];
    }

    // The centre's slot when its eight neighbours share its page, so that the neighbour
    // (dx, dy) is at dy x PageSide + dx from it; null otherwise.
    int32_t* neighbourhood(const Position& center)
    {
        const auto x = static_cast<uint32_t>(center.x);
        const auto y = static_cast<uint32_t>(center.y);
        if ((x + 1) % PageSide < 2 || (y + 1) % PageSide < 2) return nullptr;
        return &(*this)[center];
    }

private:
    static constexpr uint32_t PageBits = 5;
    static constexpr uint32_t PageMask = PageSide - 1;
    static_assert(PageSide == 1 << PageBits);
    using Page = std::array<int32_t, PageSide * PageSide>;

    // x and y pages below 2^27 each, so the fields never overlap.
    static uint64_t pageKey(uint32_t x, uint32_t y, uint8_t z)
    {
        return (static_cast<uint64_t>(x >> PageBits) << 36) | (static_cast<uint64_t>(y >> PageBits) << 8) | z;
    }
    static std::size_t indexOf(uint32_t x, uint32_t y) { return ((y & PageMask) << PageBits) | (x & PageMask); }

    void turnTo(uint64_t key)
    {
        auto [it, added] = m_pageOf.try_emplace(key, m_pages.size());
        if (added) m_pages.emplace_back().fill(Unvisited);
        m_lastKey = key;
        m_lastPage = &m_pages[it->second];
    }

    absl::flat_hash_map<uint64_t, std::size_t> m_pageOf;
    // A deque keeps the pages in place while more are added.
    std::deque<Page> m_pages;
    // No page has this key.
    uint64_t m_lastKey{~uint64_t{0}};
    Page* m_lastPage{nullptr};
};

// Positions with a node, or blocked ones with none; the nodes live until the
// search ends.
template <typename Node> class NodeStore
{
public:
    explicit NodeStore(std::size_t expected) { m_nodes.reserve(expected); }
    // A node whose slot the caller fills.
    int32_t add(const Node& node)
    {
        const auto index = static_cast<int32_t>(m_nodes.size());
        m_nodes.push_back(node);
        return index;
    }
    int32_t create(const Node& node) { return m_table[node.pos] = add(node); }
    Node& operator[](int32_t index) { return m_nodes[index]; }
    const std::vector<Node>& all() const { return m_nodes; }
    std::size_t size() const { return m_nodes.size(); }

    // The eight neighbours, x outer and y inner, skipping those off the low edges; the
    // visitor gets the position, the direction of the step and the position's slot (a node
    // index, PositionTable::Blocked or PositionTable::Unvisited).
    template <typename Visit> void forEachNeighbour(const Position& center, Visit&& visit)
    {
        int32_t* const around = m_table.neighbourhood(center);
        for (const NeighbourStep& step : neighbourSteps()) {
            const Position neighbour(center.x + step.dx, center.y + step.dy, center.z);
            if (neighbour.x < 0 || neighbour.y < 0) continue;
            visit(neighbour, step.dir, around ? around[step.dy * PositionTable::PageSide + step.dx] : m_table[neighbour]);
        }
    }

private:
    std::vector<Node> m_nodes;
    PositionTable m_table;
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
    float speed{0};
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
                      .speed = static_cast<float>(tile->getGroundSpeed())};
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
    info.speed = record.speed * 10.0f;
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

    const std::size_t expected = expectedNodes(int64_t{maxComplexity} + 1);
    NodeStore<AStarNode> nodes(expected);
    OpenList open(expected);
    int32_t current = nodes.create({.cost = 0, .totalCost = 0, .pos = startPos, .dir = Qel::InvalidDirection});
    int32_t found = NoNode;

    while (current != NoNode) {
        if (nodes.size() > static_cast<std::size_t>(std::max(maxComplexity, 0))) {
            status = Qel::PathFindResultTooFar;
            return result;
        }
        AStarNode& node = nodes[current];
        if (node.pos == goalPos && (found == NoNode || nodes[found].cost > node.cost)) found = current;
        if (found != NoNode && nodes[found].cost <= node.totalCost) break;

        // Entries are popped even when stale, as the search keeps no closed set; a node already
        // expanded at its cost has nothing more to offer.
        if (!node.expanded) {
            node.expanded = true;
            const Position center = node.pos;
            const float base = node.cost;
            nodes.forEachNeighbour(center, [&](const Position& pos, Qel::Direction dir, int32_t& slot) {
                if (slot == PositionTable::Unvisited) {
                    const PathTile info = classify(*this, pos, ignoreCreatures, true, unknown);
                    if (!enterable(pos, info)) {
                        slot = PositionTable::Blocked;
                        return;
                    }
                    slot = nodes.add({.pos = pos, .speed = info.speed});
                }
                if (slot == PositionTable::Blocked) return;

                AStarNode& next = nodes[slot];
                const float cost = base + next.speed * (isDiagonal(dir) ? 0.03f : 0.01f);
                if (next.cost <= cost) return;
                next.prev = current;
                next.cost = cost;
                next.totalCost = cost + distance(pos, goalPos);
                next.dir = dir;
                next.expanded = false;
                open.push(next.totalCost, slot);
            });
        }
        current = open.empty() ? NoNode : open.pop().second;
    }

    if (found != NoNode) {
        for (int32_t index = found; index != NoNode; index = nodes[index].prev)
            if (nodes[index].dir != Qel::InvalidDirection) dirs.push_back(static_cast<Qel::Direction>(nodes[index].dir));
        std::reverse(dirs.begin(), dirs.end());
        status = Qel::PathFindResultOk;
    }
    return result;
}

namespace {

// The background search; runs on a worker and reads nothing of the map but the
// snapshot.
void searchAsync(PathFindResult& result, std::vector<FloodNode>& snapshot, float diagonalFactor)
{
    const Position& startPos = result.start;
    const Position& goalPos = result.destination;

    const std::size_t expected = snapshot.size() + expectedNodes(AsyncBudget);
    NodeStore<FloodNode> nodes(expected);
    for (const FloodNode& node : snapshot) nodes.create(node);
    OpenList open(expected);
    open.push(0, nodes.create({.speed = 1.0f, .cost = 0, .pos = startPos}));

    int budget = AsyncBudget;
    const float maxDistance = distance(startPos, goalPos) + 10000;
    int32_t goal = NoNode;
    while (!open.empty()) {
        if (--budget == 0) {
            // The answer stays "no way"; the line tells a route too long for the budget from a walled one.
            g_logger.debug("Path search from {} to {} spent its budget of {} nodes", startPos, goalPos, AsyncBudget);
            break;
        }
        const int32_t current = open.popCurrent(nodes.all());
        if (current == NoNode) break;
        // A copy: making neighbours may move the nodes.
        const FloodNode from = nodes[current];
        if (from.pos == goalPos) {
            goal = current;
            break;
        }
        if (distance(from.pos, goalPos) > maxDistance) continue;

        nodes.forEachNeighbour(from.pos, [&](const Position& pos, Qel::Direction dir, int32_t& slot) {
            if (slot == PositionTable::Unvisited) {
                const MinimapTile record = g_minimap.getTile(pos);
                constexpr uint8_t blocking = MinimapTileNotPathable | MinimapTileNotWalkable | MinimapTileEmpty;
                if (record.hasFlag(blocking) && pos != goalPos) {
                    slot = PositionTable::Blocked;
                    return;
                }
                const bool seen = record.hasFlag(MinimapTileWasSeen);
                slot = nodes.add({.speed = seen ? record.speed * 10.0f : 2000.0f,
                              .pos = pos,
                              .prev = current,
                              .steps = from.steps + 1,
                              .unseen = seen ? 0 : 1});
            }
            if (slot == PositionTable::Blocked) return;
            FloodNode& node = nodes[slot];
            if (node.unseen >= MaxUnseenRun) return;

            const float factor = isDiagonal(dir) ? diagonalFactor : 1.0f;
            const float estimate = std::max(5.0f, distance(pos, goalPos));
            const float cost = (estimate * 50.0f + node.speed) * factor + from.cost;
            if (node.cost <= cost + 50.0f) return;
            node.cost = cost;
            node.prev = current;
            if (node.unseen != 0) node.unseen = from.unseen + 1;
            node.steps = from.steps + 1;
            open.push(cost, slot);
        });
    }

    if (goal != NoNode) {
        std::vector<Qel::Direction>& dirs = result.path;
        // Only the part before the first unseen tile is kept: past it the way is a
        // guess.
        for (int32_t index = goal; nodes[index].prev != NoNode; index = nodes[index].prev) {
            const FloodNode& node = nodes[index];
            if (node.unseen == 0)
                dirs.push_back(stepDirection(nodes[node.prev].pos, node.pos));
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

    auto snapshot = std::make_shared<std::vector<FloodNode>>();
    for (const TilePtr& tile : getTiles(static_cast<int8_t>(startPos.z))) {
        const Position& pos = tile->getPosition();
        if (pos == startPos) continue;
        // A cost of 0 is never improved, so such a tile blocks.
        const bool open = (tile->isWalkable() && tile->isPathable()) || pos == goalPos;
        snapshot->push_back(
            {.speed = static_cast<float>(tile->getGroundSpeed()), .cost = open ? UnreachedCost : 0.0f, .pos = pos});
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
    const std::size_t expected = expectedNodes(side * side);
    NodeStore<FloodNode> nodes(expected);
    OpenList open(expected);
    open.push(0, nodes.create({.speed = 1.0f, .cost = 0, .pos = start}));

    for (int32_t current; (current = open.popCurrent(nodes.all())) != NoNode;) {
        // A copy: making neighbours may move the nodes.
        const FloodNode from = nodes[current];
        const FloodNode* prev = from.prev == NoNode ? nullptr : &nodes[from.prev];
        result[from.pos.toString()] = {static_cast<int>(from.cost), from.steps,
                                       prev ? static_cast<int>(stepDirection(prev->pos, from.pos)) : -1,
                                       prev ? prev->pos.toString() : std::string()};
        if (destination && from.pos == *destination) {
            if (!hasMargin) break;
            maxDistance = std::min(maxDistance, from.steps + 4);
        }
        if (from.steps >= maxDistance) continue;

        nodes.forEachNeighbour(from.pos, [&](const Position& pos, Qel::Direction dir, int32_t& slot) {
            if (slot == PositionTable::Unvisited) {
                const PathTile info = classify(*this, pos, true, !allowOnlyVisibleTiles, unknown);
                const bool isDestination = destination && pos == *destination;
                if ((!info.seen && !allowUnseen) || (info.stairs && !ignoreStairs && !isDestination) ||
                    (!info.pathable && !ignoreNonPathable && !isDestination) ||
                    (!info.walkable && !ignoreNonWalkable) || outOfBounds(pos)) {
                    slot = PositionTable::Blocked;
                    return;
                }
                if (info.creatureBlocks && !ignoreCreatures) {
                    slot = PositionTable::Blocked;
                    if (ignoreLastCreature)
                        result[pos.toString()] = {static_cast<int>(from.cost + 100), from.steps + 1,
                                                  static_cast<int>(dir), from.pos.toString()};
                    return;
                }
                slot = nodes.add({.speed = info.speed,
                              .pos = pos,
                              .prev = current,
                              .steps = from.steps + 1,
                              .unseen = info.seen ? 0 : 1});
            }
            if (slot == PositionTable::Blocked) return;
            FloodNode& node = nodes[slot];

            const float factor = isDiagonal(dir) ? diagonalFactor : 1.0f;
            const float cost = from.cost + (ignoreCost ? 1.0f : node.speed * factor);
            if (cost >= node.cost) return;
            node.cost = cost;
            node.prev = current;
            if (node.unseen != 0) node.unseen = from.unseen + 1;
            node.steps = from.steps + 1;
            open.push(cost, slot);
        });
    }
    return result;
}
