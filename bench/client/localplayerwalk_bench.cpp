#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "client/map/map.h"
#include "client/map/tile.h"
#include "client/world/creature.h"
#include "client/world/localplayer.h"

namespace {

constexpr Position Ahead{101, 100, 7};

// What the check of a predicted step looks at: the drawn creatures of the tile ahead.
struct PlainWalker
{
    Position position;
    bool passable{false};
};

// The local player's check on every update of a predicted step, with range(0) creatures
// drawn on the tile ahead, none of them standing there: range(1) 1 runs
// LocalPlayer::onWalkStepUpdate, 0 a plain lookup of the tile and a scan of a vector of
// positions (the baseline).
void BM_PredictedStepUpdate(benchmark::State& state)
{
    g_map.init();
    const auto count = static_cast<int>(state.range(0));
    const TilePtr& tile = g_map.getOrCreateTile(Ahead);
    std::vector<CreaturePtr> creatures;
    std::vector<PlainWalker> plain;
    for (int i = 0; i < count; ++i) {
        auto creature = std::make_shared<Creature>();
        creature->setPosition(Position(102 + i, 100, 7));
        tile->addWalkingCreature(creature);
        creatures.push_back(creature);
        plain.push_back({creature->getPosition(), false});
    }
    const auto player = std::make_shared<LocalPlayer>();
    player->setPosition(Position(100, 100, 7));
    player->pushPreWalk(Ahead);

    if (state.range(1) == 1) {
        for (auto _ : state) player->onWalkStepUpdate();
    } else {
        for (auto _ : state) {
            int blocking = 0;
            if (const TilePtr& ahead = g_map.getTile(Ahead)) {
                for (const PlainWalker& walker : plain)
                    if (walker.position == Ahead && !walker.passable) ++blocking;
            }
            benchmark::DoNotOptimize(blocking);
        }
    }
    state.SetItemsProcessed(state.iterations());
    for (const auto& creature : creatures) tile->removeWalkingCreature(creature);
    g_map.clean();
}
BENCHMARK(BM_PredictedStepUpdate)->ArgsProduct({{1, 8}, {0, 1}});

} // namespace
