// The world cache's hot paths against the plainest containers that give the same answers:
// - getTile against a flat array of tile handles per floor, indexed by position: one load, the
//   floor of any lookup by position. Both read the positions from a list, as callers hold
//   positions: computed in the loop, the array's index would fold back into the cell number;
// - a thing in and out of a tile against a vector of the same things kept in the same stack
//   order (the same priority search for the place, the same find for the removal, every stack
//   position written after each change as things keep theirs): the list work without the
//   summaries a tile keeps;
// - spectators in view against a scan of the same creatures with the same range test: with a few
//   dozen creatures known, the cheapest way to the same set.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <random>
#include <vector>

#include "client/appearance/thingtype.h"
#include "client/map/map.h"
#include "client/map/tile.h"
#include "client/world/creature.h"
#include "client/world/item.h"
#include "framework/core/logger.h"

namespace {

constexpr int Side = 512;
constexpr int Lookups = 1 << 16;
const Position Origin(1000, 1000, 7);

class BenchType : public ThingType
{
public:
    explicit BenchType(ThingFlagAttr flag)
    {
        m_null = false;
        m_size = Size(1, 1);
        m_flags = uint64_t(1) << flag;
    }
};

class BenchItem : public Item
{
public:
    BenchItem(uint16_t id, ThingType* type) : m_type(type) { m_id = id; }
    ThingType* getThingType() const override { return m_type; }

private:
    ThingType* m_type;
};

BenchType& groundType()
{
    static BenchType type(ThingFlagAttrGround);
    return type;
}

BenchType& itemType()
{
    static BenchType type(ThingFlagAttrStackable);
    return type;
}

Position cellPosition(int cell)
{
    return Position(Origin.x + cell % Side, Origin.y + cell / Side, Origin.z);
}

// The 512 x 512 area with every fifth cell holding a tile, and random positions in it.
struct Area
{
    // The map is global: a benchmark run in between may have cleaned it (a disconnect does), and
    // the lookups would all miss.
    static Area& instance()
    {
        static Area area;
        if (g_map.getTile(cellPosition(0)) != area.floors[Origin.z][0]) area.place();
        return area;
    }

    // Per floor; only the area's floor is filled.
    std::vector<std::vector<TilePtr>> floors = std::vector<std::vector<TilePtr>>(Origin.z + 1);
    std::vector<Position> lookups;

private:
    Area()
    {
        g_logger.setLevel(Fw::LogError);
        g_map.init();
        floors[Origin.z].resize(Side * Side);
        place();
        std::mt19937 random(7);
        std::uniform_int_distribution<int> cell(0, Side * Side - 1);
        for (int i = 0; i < Lookups; ++i) lookups.push_back(cellPosition(cell(random)));
    }

    void place()
    {
        std::vector<TilePtr>& floor = floors[Origin.z];
        for (int i = 0; i < Side * Side; i += 5) floor[i] = g_map.getOrCreateTile(cellPosition(i));
    }
};

void BM_MapGetTile(benchmark::State& state)
{
    const Area& area = Area::instance();
    for (auto _ : state) {
        int found = 0;
        for (const Position& position : area.lookups) found += g_map.getTile(position) != nullptr;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * Lookups);
}
BENCHMARK(BM_MapGetTile);

void BM_BaselineArrayOfHandles(benchmark::State& state)
{
    const Area& area = Area::instance();
    for (auto _ : state) {
        int found = 0;
        for (const Position& position : area.lookups)
            found += area.floors[position.z][(position.y - Origin.y) * Side + (position.x - Origin.x)] != nullptr;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * Lookups);
}
BENCHMARK(BM_BaselineArrayOfHandles);

void renumber(const std::vector<ThingPtr>& stack)
{
    for (std::size_t i = 0; i < stack.size(); ++i) stack[i]->setStackPos(static_cast<int16_t>(i));
}

// A ground and four items, the stack both sides start from.
std::vector<ThingPtr> makeStack()
{
    std::vector<ThingPtr> stack{std::make_shared<BenchItem>(1, &groundType())};
    for (int i = 0; i < 4; ++i) stack.push_back(std::make_shared<BenchItem>(100, &itemType()));
    return stack;
}

// A tile holding the stack takes one more item and gives it back.
struct TileSide
{
    TileSide() : tile(std::make_shared<Tile>(Origin))
    {
        for (const ThingPtr& thing : makeStack()) tile->addThing(thing, -1);
    }

    void run()
    {
        tile->addThing(item, -1);
        benchmark::DoNotOptimize(tile->removeThing(item));
    }

    TilePtr tile;
    ThingPtr item = std::make_shared<BenchItem>(100, &itemType());
};

// The place found by the stack rule a tile uses for a thing of this priority (it stacks in front
// of its equals), the handle inserted there, found again and erased; the things told their
// stack positions after both.
struct VectorSide
{
    void run()
    {
        add();
        benchmark::DoNotOptimize(stack.data());
        remove();
    }

    void add()
    {
        const int priority = item->getStackPriority();
        auto place = stack.begin();
        while (place != stack.end() && (*place)->getStackPriority() < priority) ++place;
        stack.insert(place, item);
        renumber(stack);
    }

    void remove()
    {
        stack.erase(std::find(stack.begin(), stack.end(), item));
        item->setStackPos(-1);
        renumber(stack);
    }

    std::vector<ThingPtr> stack = makeStack();
    ThingPtr item = std::make_shared<BenchItem>(100, &itemType());
};

// Whether both sides place the item at the same height of stacks of the same size, and take it
// out again.
bool samePlaces(TileSide& tile, VectorSide& vector)
{
    tile.tile->addThing(tile.item, -1);
    vector.add();
    // The vector's item is on no tile: its place is found in the vector.
    const auto place = std::find(vector.stack.begin(), vector.stack.end(), vector.item) - vector.stack.begin();
    const bool same =
        tile.item->getStackPos() == place && tile.tile->getThingCount() == static_cast<int>(vector.stack.size());
    tile.tile->removeThing(tile.item);
    vector.remove();
    return same && tile.tile->getThingCount() == static_cast<int>(vector.stack.size());
}

// Both in turns, a batch of each an iteration: a change of the machine's load falls on both.
// "ratio" is the tile's processor time over the vector's.
constexpr int Batch = 256;

// This thread's processor time: on a loaded machine the wall clock also counts the turns other
// processes take in the middle of a batch.
double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

template <typename Side> double timeBatch(Side& side)
{
    const double start = threadSeconds();
    for (int i = 0; i < Batch; ++i) side.run();
    return threadSeconds() - start;
}

void BM_TileAddRemoveThing(benchmark::State& state)
{
    TileSide tile;
    VectorSide vector;
    if (!samePlaces(tile, vector)) {
        state.SkipWithError("the tile and the vector stack the item apart");
        return;
    }
    double tileTime = 0, vectorTime = 0;
    for (auto _ : state) {
        const double time = timeBatch(tile);
        state.SetIterationTime(time);
        tileTime += time;
        vectorTime += timeBatch(vector);
    }
    if (!samePlaces(tile, vector)) state.SkipWithError("the tile and the vector stack the item apart");
    state.SetItemsProcessed(state.iterations() * Batch);
    state.counters["vector_ns"] = vectorTime * 1e9 / static_cast<double>(state.iterations() * Batch);
    state.counters["ratio"] = tileTime / vectorTime;
}
BENCHMARK(BM_TileAddRemoveThing)->UseManualTime();

void BM_BaselineStackOrderedVector(benchmark::State& state)
{
    VectorSide vector;
    for (auto _ : state) vector.run();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BaselineStackOrderedVector);

// 60 creatures in a 40 x 40 square around the centre; the query asks the 19 x 15 view.
struct Crowd
{
    // Placed again when a benchmark run in between has cleared the map's creatures.
    static Crowd& instance()
    {
        static Crowd crowd;
        if (!g_map.getCreatureById(1)) crowd.place();
        return crowd;
    }

    const Position centre{2000, 2000, 7};

private:
    std::vector<Position> m_positions;

    Crowd()
    {
        Area::instance();
        std::mt19937 random(11);
        std::uniform_int_distribution<int> offset(-20, 19);
        for (int i = 0; i < 60; ++i)
            m_positions.emplace_back(centre.x + offset(random), centre.y + offset(random), centre.z);
    }

    void place() const
    {
        g_map.setCentralPosition(centre);
        for (const Position& position : m_positions) g_map.cleanTile(position);
        for (uint32_t id = 1; id <= m_positions.size(); ++id) {
            auto creature = std::make_shared<Creature>();
            creature->setId(id);
            const Position& position = m_positions[id - 1];
            g_map.addCreature(creature);
            g_map.getOrCreateTile(position)->addThing(std::make_shared<BenchItem>(1, &groundType()), -1);
            g_map.addThing(creature, position, -1);
        }
    }
};

void BM_MapSpectatorsInView(benchmark::State& state)
{
    const Crowd& crowd = Crowd::instance();
    for (auto _ : state) benchmark::DoNotOptimize(g_map.getSpectatorsInRange(crowd.centre, false, 9, 7));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MapSpectatorsInView);

// The map's own creatures, each tested against the query's rectangle and floor.
void BM_BaselineScanKnownCreatures(benchmark::State& state)
{
    const Crowd& crowd = Crowd::instance();
    const Position& centre = crowd.centre;
    for (auto _ : state) {
        std::vector<CreaturePtr> found;
        found.reserve(g_map.getCreatures().size());
        for (const auto& [id, creature] : g_map.getCreatures()) {
            const Position& position = creature->getPosition();
            if (position.z == centre.z && position.x >= centre.x - 9 && position.x <= centre.x + 9 &&
                position.y >= centre.y - 7 && position.y <= centre.y + 7)
                found.push_back(creature);
        }
        benchmark::DoNotOptimize(found.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BaselineScanKnownCreatures);

} // namespace
