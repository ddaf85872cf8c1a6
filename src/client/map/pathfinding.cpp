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

struct PathPositionHash
{
    std::size_t operator()(const Position& p) const noexcept
    {
        return static_cast<std::size_t>((static_cast<int64_t>(p.x) * 8192 + p.y) * 16 + p.z);
    }
};
template <typename Node> using NodeTable = absl::flat_hash_map<Position, Node*>;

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

// The eight neighbours, x outer and y inner, skipping those off the low edges.
template <typename Visit> void forEachNeighbour(const Position& center, Visit&& visit)
{
    for (int dx = -1; dx <= 1; ++dx) {
        for (int dy = -1; dy <= 1; ++dy) {
            if (dx == 0 && dy == 0) continue;
            const Position neighbour(center.x + dx, center.y + dy, center.z);
            if (neighbour.x < 0 || neighbour.y < 0) continue;
            visit(neighbour);
        }
    }
}

struct AStarNode
{
    float cost{std::numeric_limits<float>::max()};
    float totalCost{0};
    Position pos;
    AStarNode* prev{nullptr};
    uint8_t dir{Qel::InvalidDirection};
};

// The node of the background search and the flood.
struct FloodNode
{
    float speed{0};
    float cost{UnreachedCost};
    Position pos;
    FloodNode* prev{nullptr};
    int steps{0};
    int unseen{0};
};

// Open lists hold (key, node) pairs; a node improved later is pushed again and
// its stale entries are skipped when they come up, since the standard heap
// cannot re-key in place.
template <typename Node> class OpenList
{
public:
    void push(float key, Node* node)
    {
        m_heap.emplace_back(key, node);
        std::push_heap(m_heap.begin(), m_heap.end(), greater);
    }
    bool empty() const { return m_heap.empty(); }
    std::pair<float, Node*> pop()
    {
        std::pop_heap(m_heap.begin(), m_heap.end(), greater);
        const auto top = m_heap.back();
        m_heap.pop_back();
        return top;
    }
    // The cheapest node whose entry still carries its cost, or null.
    Node* popCurrent()
    {
        while (!m_heap.empty()) {
            const auto [cost, node] = pop();
            if (cost == node->cost) return node;
        }
        return nullptr;
    }

private:
    static bool greater(const std::pair<float, Node*>& a, const std::pair<float, Node*>& b)
    {
        return a.first > b.first;
    }
    std::vector<std::pair<float, Node*>> m_heap;
};

// Positions with a node, or blocked ones with none; the nodes live until the
// search ends.
template <typename Node> class NodeStore
{
public:
    Node* create(const Node& node)
    {
        Node* created = &m_nodes.emplace_back(node);
        m_table[node.pos] = created;
        return created;
    }
    void block(const Position& pos) { m_table.emplace(pos, nullptr); }
    // False when the position was never looked at; node is null for a blocked
    // one.
    bool find(const Position& pos, Node*& node) const
    {
        const auto it = m_table.find(pos);
        if (it == m_table.end()) return false;
        node = it->second;
        return true;
    }
    std::size_t size() const { return m_table.size(); }

private:
    std::deque<Node> m_nodes;
    NodeTable<Node> m_table;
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

    NodeStore<AStarNode> nodes;
    OpenList<AStarNode> open;
    AStarNode* current = nodes.create({.cost = 0, .totalCost = 0, .pos = startPos, .dir = Qel::InvalidDirection});
    AStarNode* found = nullptr;

    while (current) {
        if (nodes.size() > static_cast<std::size_t>(std::max(maxComplexity, 0))) {
            status = Qel::PathFindResultTooFar;
            return result;
        }
        if (current->pos == goalPos && (!found || found->cost > current->cost)) found = current;
        if (found && found->cost <= current->totalCost) break;

        forEachNeighbour(current->pos, [&](const Position& pos) {
            const PathTile info = classify(*this, pos, ignoreCreatures, true, unknown);
            const bool unseenAllowed = (flags & Qel::PathFindAllowNotSeenTiles) != 0;
            if (pos == goalPos) {
                if (!info.seen && !unseenAllowed) return;
                if (!info.walkable && !(flags & Qel::PathFindAllowNonWalkable)) return;
            } else {
                if (!info.seen && !unseenAllowed) return;
                if (info.seen) {
                    if (info.hasCreature && !ignoreCreatures && !(flags & Qel::PathFindAllowCreatures)) return;
                    if (!info.pathable && !(flags & Qel::PathFindAllowNonPathable)) return;
                    if (!info.walkable && !(flags & Qel::PathFindAllowNonWalkable)) return;
                }
            }

            const Qel::Direction dir = stepDirection(current->pos, pos);
            const float cost = current->cost + info.speed * (isDiagonal(dir) ? 0.03f : 0.01f);
            AStarNode* node = nullptr;
            if (!nodes.find(pos, node)) node = nodes.create({.pos = pos});
            if (node->cost <= cost) return;
            node->prev = current;
            node->cost = cost;
            node->totalCost = cost + distance(pos, goalPos);
            node->dir = dir;
            open.push(node->totalCost, node);
        });

        // Entries are popped even when stale: the search keeps no closed set.
        current = open.empty() ? nullptr : open.pop().second;
    }

    if (found) {
        for (const AStarNode* node = found; node; node = node->prev)
            if (node->dir != Qel::InvalidDirection) dirs.push_back(static_cast<Qel::Direction>(node->dir));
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

    NodeStore<FloodNode> nodes;
    for (const FloodNode& node : snapshot) nodes.create(node);
    OpenList<FloodNode> open;
    open.push(0, nodes.create({.speed = 1.0f, .cost = 0, .pos = startPos}));

    int budget = AsyncBudget;
    const float maxDistance = distance(startPos, goalPos) + 10000;
    FloodNode* goal = nullptr;
    while (!open.empty()) {
        if (--budget == 0) {
            // The answer stays "no way"; the line tells a route too long for the budget from a walled one.
            g_logger.debug("Path search from {} to {} spent its budget of {} nodes", startPos, goalPos, AsyncBudget);
            break;
        }
        FloodNode* current = open.popCurrent();
        if (!current) break;
        if (current->pos == goalPos) {
            goal = current;
            break;
        }
        if (distance(current->pos, goalPos) > maxDistance) continue;

        forEachNeighbour(current->pos, [&](const Position& pos) {
            FloodNode* node = nullptr;
            if (!nodes.find(pos, node)) {
                const MinimapTile record = g_minimap.getTile(pos);
                constexpr uint8_t blocking = MinimapTileNotPathable | MinimapTileNotWalkable | MinimapTileEmpty;
                if (record.hasFlag(blocking) && pos != goalPos) {
                    nodes.block(pos);
                    return;
                }
                const bool seen = record.hasFlag(MinimapTileWasSeen);
                node = nodes.create({.speed = seen ? record.speed * 10.0f : 2000.0f,
                                     .pos = pos,
                                     .prev = current,
                                     .steps = current->steps + 1,
                                     .unseen = seen ? 0 : 1});
            }
            if (!node || node->unseen >= MaxUnseenRun) return;

            const float factor = isDiagonal(stepDirection(current->pos, pos)) ? diagonalFactor : 1.0f;
            const float estimate = std::max(5.0f, distance(pos, goalPos));
            const float cost = (estimate * 50.0f + node->speed) * factor + current->cost;
            if (node->cost <= cost + 50.0f) return;
            node->cost = cost;
            node->prev = current;
            if (node->unseen != 0) node->unseen = current->unseen + 1;
            node->steps = current->steps + 1;
            open.push(cost, node);
        });
    }

    if (goal) {
        std::vector<Qel::Direction>& dirs = result.path;
        // Only the part before the first unseen tile is kept: past it the way is a
        // guess.
        for (const FloodNode* node = goal; node->prev; node = node->prev) {
            if (node->unseen == 0)
                dirs.push_back(stepDirection(node->prev->pos, node->pos));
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
    NodeStore<FloodNode> nodes;
    OpenList<FloodNode> open;
    open.push(0, nodes.create({.speed = 1.0f, .cost = 0, .pos = start}));

    while (FloodNode* current = open.popCurrent()) {
        const FloodNode* prev = current->prev;
        result[current->pos.toString()] = {static_cast<int>(current->cost), current->steps,
                                           prev ? static_cast<int>(stepDirection(prev->pos, current->pos)) : -1,
                                           prev ? prev->pos.toString() : std::string()};
        if (destination && current->pos == *destination) {
            if (!hasMargin) break;
            maxDistance = std::min(maxDistance, current->steps + 4);
        }
        if (current->steps >= maxDistance) continue;

        forEachNeighbour(current->pos, [&](const Position& pos) {
            FloodNode* node = nullptr;
            if (!nodes.find(pos, node)) {
                const PathTile info = classify(*this, pos, true, !allowOnlyVisibleTiles, unknown);
                const bool isDestination = destination && pos == *destination;
                if ((!info.seen && !allowUnseen) || (info.stairs && !ignoreStairs && !isDestination) ||
                    (!info.pathable && !ignoreNonPathable && !isDestination) ||
                    (!info.walkable && !ignoreNonWalkable) || outOfBounds(pos)) {
                    nodes.block(pos);
                    return;
                }
                if (info.creatureBlocks && !ignoreCreatures) {
                    nodes.block(pos);
                    if (ignoreLastCreature)
                        result[pos.toString()] = {static_cast<int>(current->cost + 100), current->steps + 1,
                                                  static_cast<int>(stepDirection(current->pos, pos)),
                                                  current->pos.toString()};
                    return;
                }
                node = nodes.create({.speed = info.speed,
                                     .pos = pos,
                                     .prev = current,
                                     .steps = current->steps + 1,
                                     .unseen = info.seen ? 0 : 1});
            }
            if (!node) return;

            const float factor = isDiagonal(stepDirection(current->pos, pos)) ? diagonalFactor : 1.0f;
            const float cost = current->cost + (ignoreCost ? 1.0f : node->speed * factor);
            if (cost >= node->cost) return;
            node->cost = cost;
            node->prev = current;
            if (node->unseen != 0) node->unseen = current->unseen + 1;
            node->steps = current->steps + 1;
            open.push(cost, node);
        });
    }
    return result;
}
