/*
 * Compares one 16 ms frame of 500 walking creatures with the same step arithmetic done on plain
 * structs. A tiny thing catalogue supplies the ground and the creature, and a simulated clock
 * moves on by one frame per iteration, so steps progress in simulated time. In creature mode idle
 * creatures are sent one tile east or west and the dispatcher's poll then runs the walk updates;
 * in baseline mode PlainWalker starts and updates its own steps. The clock must be moved before
 * either happens. Map and dispatcher are global and are cleared at the end for the next run.
 */
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <physfs.h>

#include "client/appearance/thingtypemanager.h"
#include "client/game/game.h"
#include "client/game/gameconfig.h"
#include "client/map/map.h"
#include "client/map/tile.h"
#include "client/world/creature.h"
#include "client/world/item.h"
#include "framework/core/clock.h"
#include "framework/core/eventdispatcher.h"
#include "framework/core/logger.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/luaengine/luainterface.h"

#include "../../tests/support/thingassets.h"

namespace {

constexpr int Walkers = 500;
constexpr int FrameMillis = 16;
constexpr int Columns = 25;

// Ground 100 of speed 150 and creature 1 of three phases, loaded from a temporary directory.
bool loadWalkFiles()
{
    // mkdtemp replaces the XXXXXX in place, so it needs the string's writable buffer, and the path
    // is built from that afterwards. Static, so repeated runs share one directory.
    static const std::filesystem::path dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "lumora-walk-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        return std::filesystem::path(pattern);
    }();
    g_logger.setLevel(Fw::LogError);
    // Repeated runs find PhysFS already initialised and must not initialise it again.
    if (!PHYSFS_isInit()) g_resources.init("lumora_bench");
    g_resources.addSearchPath(dir.string(), true);
    static const bool scriptsReady = [] {
        g_lua.init();
        g_lua.registerClass<Creature>();
        return true;
    }();
    (void)scriptsReady;

    const auto thing = [](assets::Bytes attributes, uint8_t phases) {
        assets::DatThing t;
        t.attributes = std::move(attributes);
        t.groups[0].phases = phases;
        // One entry per phase, all naming sprite 1. No sprite file is loaded, as nothing is drawn
        // here.
        t.groups[0].sprites.assign(phases, 1);
        return t;
    };
    std::array<std::vector<assets::DatThing>, 4> things;
    // Attribute 0 carries the ground speed, 150, and the first item in the list gets id 100.
    things[ThingCategoryItem] = {thing(assets::attrU16(0, 150), 1)};
    things[ThingCategoryCreature] = {thing({}, 3)};
    const assets::DatLayout layout;
    const assets::Bytes dat = assets::datFile(1, things, layout);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // loadDat reads it.
    std::ofstream(dir / "walkbench.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(dat.data()), static_cast<std::streamsize>(dat.size()));

    g_gameConfig.setLastSupportedVersion(layout.clientVersion);
    g_game.setProtocolVersion(0);
    g_game.setClientVersion(layout.clientVersion);
    g_things.init();
    return g_things.loadDat("/walkbench");
}

// Starts are two tiles apart, so a walker has its start and the tile east of it to itself. Walker
// 27 starts at (104, 102, 7) and steps to x = 105. The start column is always even, which the
// choice of direction in the timed loop relies on.
Position place(int i)
{
    return Position(100 + 2 * (i % Columns), 100 + 2 * (i / Columns), 7);
}

// The same step done by hand: the ground speed under the target, the duration rounded to
// the beat, the walked pixels, the offset and the tile the drawn position falls on.
struct PlainWalker
{
    Position from;
    Position to;
    int64_t start{0};
    uint16_t duration{0};
    Point offset;
    // Points at a tile the map owns; null between steps.
    Tile* tile{nullptr};
    bool walking{false};

    void walk(const Position& origin, const Position& target, int64_t now)
    {
        from = origin;
        to = target;
        start = now;
        walking = true;
        const TilePtr& ground = g_map.getTile(target);
        const uint32_t speed = ground ? ground->getGroundSpeed() : 150;
        // Milliseconds rounded up to a multiple of 50: 150 * 1000 / 220 is 681, and (681 + 49) /
        // 50 * 50 is 700. A step therefore ends on the 44th frame after its start.
        duration = static_cast<uint16_t>((speed * 1000u / 220 + 49) / 50 * 50);
    }
    void update(int64_t now)
    {
        // Walked pixels, capped at 32 for a frame that overshoots the end. After 350 of 700 ms
        // this is 16, and the offset -16.
        const int pixels = std::min(32, static_cast<int>(float(now - start) * 32.0f / float(duration)));
        offset = Point(pixels - 32, 0);
        // True only at offset -32, as 63 - 32 = 31; from the first walked pixel on, the target's
        // own column is used.
        const int column = 63 + offset.x < 32 ? -1 : 0;
        tile = g_map.getOrCreateTile(Position(to.x + column, to.y, to.z)).get();
        // The last pixel ends the step, and the cleared flag lets the next frame start another.
        if (pixels == 32) {
            walking = false;
            offset = Point();
            tile = nullptr;
        }
    }
};

// 500 creatures walking east and back on grounds of speed 150, one 16 ms frame per
// iteration: range(0) 1 runs the creatures' own walk updates through the logic dispatcher,
// 0 the plain arithmetic above (the baseline).
void BM_CreatureWalkFrame(benchmark::State& state)
{
    if (!loadWalkFiles()) {
        state.SkipWithError("no thing files");
        return;
    }
    g_dispatcher.init(2);
    int64_t now = 1'000'000;
    // now counts milliseconds, while the clock is set in microseconds.
    g_clock.set(now * 1000);
    for (int i = 0; i < Walkers; ++i) {
        for (int dx = 0; dx < 2; ++dx) {
            // InvalidDirection leaves the position as it is, so the two passes lay ground on the
            // start tile and on its east neighbour.
            const Position p = place(i).translatedToDirection(dx ? Qel::East : Qel::InvalidDirection);
            g_map.getOrCreateTile(p)->addThing(Item::create(100), -1);
        }
    }

    std::vector<CreaturePtr> creatures;
    std::vector<PlainWalker> plain(Walkers);
    for (int i = 0; i < Walkers; ++i) {
        const auto creature = std::make_shared<Creature>();
        creature->setId(0x10000000u + i);
        Outfit outfit;
        outfit.category = ThingCategoryCreature;
        outfit.type = 1;
        creature->setOutfit(outfit, false);
        creature->setPosition(place(i));
        creature->onAppear();
        // The same speed that PlainWalker::walk divides by, so both modes have steps of equal
        // length.
        creature->setSpeed(220);
        creatures.push_back(creature);
    }

    const bool throughCreatures = state.range(0) == 1;
    for (auto _ : state) {
        now += FrameMillis;
        g_clock.set(now * 1000);
        if (throughCreatures) {
            for (const auto& creature : creatures) {
                if (creature->isWalking()) continue;
                const Position from = creature->getPosition();
                // An even column means the creature is at its start and goes east; an odd one
                // sends it back west.
                const Position to =
                    from.x % 2 == 0 ? from.translatedToDirection(Qel::East) : from.translatedToDirection(Qel::West);
                // The position becomes the target before the walk starts, so the next step reads
                // its origin from there.
                creature->setPosition(to);
                creature->walk(from, to);
            }
            // Comes after the clock has moved and new steps have begun, and runs the walk updates
            // that are due.
            g_dispatcher.poll();
        } else {
            for (int i = 0; i < Walkers; ++i) {
                PlainWalker& walker = plain[i];
                if (!walker.walking) {
                    // A default target marks a walker that has not stepped yet, which begins at
                    // its start tile.
                    const Position from = walker.to == Position() ? place(i) : walker.to;
                    const Position to =
                        from.x % 2 == 0 ? from.translatedToDirection(Qel::East) : from.translatedToDirection(Qel::West);
                    walker.walk(from, to, now);
                }
                walker.update(now);
                benchmark::DoNotOptimize(walker.offset);
            }
        }
    }
    // One item is one walker in one frame.
    state.SetItemsProcessed(state.iterations() * Walkers);

    // Steps under way are stopped before the last poll and the shutdown. The map is cleared
    // because the next run lays its grounds again.
    for (const auto& creature : creatures) creature->stopWalk();
    g_dispatcher.poll();
    g_dispatcher.shutdown();
    g_map.clearDynamicObjects();
}
BENCHMARK(BM_CreatureWalkFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
