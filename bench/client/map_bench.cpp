// The world cache's hot paths against plain containers doing the same work:
// tile lookup, a thing in and out of a tile's stack, and a spectator query.

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <unordered_map>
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

// The 512 x 512 area with every fifth cell holding a tile, and a random walk over it.
struct Area
{
    static Area& instance()
    {
        static Area area;
        return area;
    }

    std::vector<TilePtr> array = std::vector<TilePtr>(Side * Side);
    std::unordered_map<Position, TilePtr> hashed;
    std::vector<int> order;

private:
    Area()
    {
        g_logger.setLevel(Fw::LogError);
        g_map.init();
        hashed.max_load_factor(1.0f);
        for (int i = 0; i < Side * Side; i += 5) {
            const Position position(Origin.x + i % Side, Origin.y + i / Side, Origin.z);
            array[i] = g_map.getOrCreateTile(position);
            hashed[position] = array[i];
        }
        std::mt19937 random(7);
        std::uniform_int_distribution<int> cell(0, Side * Side - 1);
        for (int i = 0; i < Lookups; ++i) order.push_back(cell(random));
    }
};

Position cellPosition(int cell)
{
    return Position(Origin.x + cell % Side, Origin.y + cell / Side, Origin.z);
}

void BM_MapGetTile(benchmark::State& state)
{
    const Area& area = Area::instance();
    for (auto _ : state) {
        int found = 0;
        for (const int cell : area.order) found += g_map.getTile(cellPosition(cell)) != nullptr;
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
        for (const int cell : area.order) {
            const Position position = cellPosition(cell);
            found += area.array[(position.y - Origin.y) * Side + (position.x - Origin.x)] != nullptr;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * Lookups);
}
BENCHMARK(BM_BaselineArrayOfHandles);

void BM_BaselineUnorderedMapByPosition(benchmark::State& state)
{
    const Area& area = Area::instance();
    for (auto _ : state) {
        int found = 0;
        for (const int cell : area.order) found += area.hashed.contains(cellPosition(cell));
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * Lookups);
}
BENCHMARK(BM_BaselineUnorderedMapByPosition);

// A tile with a ground and four items takes one more item and gives it back.
void BM_TileAddRemoveThing(benchmark::State& state)
{
    const auto tile = std::make_shared<Tile>(Origin);
    tile->addThing(std::make_shared<BenchItem>(1, &groundType()), -1);
    for (int i = 0; i < 4; ++i) tile->addThing(std::make_shared<BenchItem>(100, &itemType()), -1);
    const ThingPtr item = std::make_shared<BenchItem>(100, &itemType());
    for (auto _ : state) {
        tile->addThing(item, -1);
        benchmark::DoNotOptimize(tile->removeThing(item));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TileAddRemoveThing);

void BM_BaselineVectorInsertErase(benchmark::State& state)
{
    std::vector<ThingPtr> stack;
    stack.push_back(std::make_shared<BenchItem>(1, &groundType()));
    for (int i = 0; i < 4; ++i) stack.push_back(std::make_shared<BenchItem>(100, &itemType()));
    const ThingPtr item = std::make_shared<BenchItem>(100, &itemType());
    for (auto _ : state) {
        stack.insert(stack.begin() + 1, item);
        benchmark::DoNotOptimize(stack.data());
        stack.erase(stack.begin() + 1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BaselineVectorInsertErase);

// 60 creatures in a 40 x 40 square around the centre; the query asks the 19 x 15 view.
struct Crowd
{
    static Crowd& instance()
    {
        static Crowd crowd;
        return crowd;
    }

    const Position centre{2000, 2000, 7};
    std::vector<CreaturePtr> creatures;

private:
    Crowd()
    {
        Area::instance();
        g_map.setCentralPosition(centre);
        std::mt19937 random(11);
        std::uniform_int_distribution<int> offset(-20, 19);
        for (uint32_t id = 1; id <= 60; ++id) {
            auto creature = std::make_shared<Creature>();
            creature->setId(id);
            const Position position(centre.x + offset(random), centre.y + offset(random), centre.z);
            g_map.addCreature(creature);
            g_map.getOrCreateTile(position)->addThing(std::make_shared<BenchItem>(1, &groundType()), -1);
            g_map.addThing(creature, position, -1);
            creatures.push_back(creature);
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

// The same answer from a plain list of every creature, filtered by position.
void BM_BaselineFilterCreatureList(benchmark::State& state)
{
    const Crowd& crowd = Crowd::instance();
    for (auto _ : state) {
        std::vector<CreaturePtr> found;
        found.reserve(crowd.creatures.size());
        for (const auto& creature : crowd.creatures) {
            const Position& position = creature->getPosition();
            if (position.z == crowd.centre.z && std::abs(position.x - crowd.centre.x) <= 9 &&
                std::abs(position.y - crowd.centre.y) <= 7)
                found.push_back(creature);
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BaselineFilterCreatureList);

} // namespace
