/*
 * Measures the cost of drawing 200 creatures with names and health bars against adding as many
 * plain textured rectangles to the same two pools. A small sprite and thing catalogue is
 * generated, written to a bench directory and loaded, then the creatures are placed on a screen
 * grid and drawn for one untimed frame, whose published rectangles set the baseline's counts.
 * Order matters: pools first, then the catalogue, the dispatcher and the paperdoll registration,
 * and the creatures last. The managers are global, so a completed run shuts the dispatcher down
 * and clears the paperdolls for the next one.
 */
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <physfs.h>

#include "client/appearance/paperdoll.h"
#include "client/appearance/paperdollmanager.h"
#include "client/appearance/spritemanager.h"
#include "client/appearance/thingtypemanager.h"
#include "client/game/game.h"
#include "client/game/gameconfig.h"
#include "client/map/mapviewdrawinfo.h"
#include "client/world/creature.h"
#include "client/world/localplayer.h"
#include "framework/core/eventdispatcher.h"
#include "framework/core/graphicalapplication.h"
#include "framework/core/logger.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/graphics/coordsbuffer.h"
#include "framework/graphics/text/fontmanager.h"
#include "framework/graphics/text/ttfloader.h"
#include "framework/luaengine/luainterface.h"

#include "../../tests/support/spriteassets.h"
#include "../../tests/support/thingassets.h"
#include "../benchfiles.h"
// After the catalogue schema behind thingassets: X11 defines Status.
#include "../benchpools.h"

namespace {

// A 15 x 11-tile screen of creatures.
constexpr int Creatures = 200;
constexpr int Columns = 15;
constexpr int Rows = 11;
constexpr uint32_t NamesAndBars = 4 | 8;

// Creature 1: two layers (body and colour masks), four directions, three addon rows, three
// phases; creature 2: a mount of one layer.
bool loadCreatureFiles()
{
    // Static, so the directory is made once although the benchmark library calls the function
    // several times; the files inside are written again on each call.
    static const std::filesystem::path dir = makeBenchDirectory("lumora-creatures-bench");
    mountBenchDirectory(dir);
    // Has to come before the font import below, which names the font by its path at the virtual
    // root.
    g_resources.addSearchPath("/usr/share/fonts/truetype/dejavu", true);
    // The initialiser runs on the first call alone, so later runs reuse the Lua classes and the
    // imported font.
    static const bool scriptsReady = [] {
        g_lua.init();
        g_lua.registerClass<Creature>();
        g_lua.registerClass<Paperdoll>();
        TTFLoader::init();
        // The default font, so that names have a size.
        g_fonts.importFontWithSize("/DejaVuSans.ttf", 11);
        return true;
    }();
    (void)scriptsReady;

    // Sixteen sprites that differ in the run's first argument, 0 to 105, and in their red value, 0
    // to 240, which still fits a uint8_t.
    std::vector<assets::Bytes> sprites;
    for (int i = 0; i < 16; ++i)
        sprites.push_back(assets::sprRecord(
            {assets::run(uint16_t(i * 7), std::vector<assets::Rgba>(600, {uint8_t(i * 16), 80, 40, 255}))}, false));
    // Sprite 17: the colour mask of the second layer, a band per body part.
    const assets::Rgba bands[] = {{255, 255, 0, 255}, {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
    // Four bands of 32 * 8 = 256 pixels fill the 1,024 pixels of a 32 x 32 sprite exactly.
    std::vector<assets::SprRun> maskRuns;
    for (const auto& band : bands) maskRuns.push_back(assets::run(0, std::vector<assets::Rgba>(32 * 8, band)));
    sprites.push_back(assets::sprRecord(maskRuns, false));
    writeBenchFile(dir / "creaturesbench.spr", assets::sprFile(1, sprites, false));

    const auto group = [](uint8_t layers, uint8_t py, uint8_t phases) {
        assets::DatGroup g;
        g.layers = layers;
        g.patternX = 4;
        g.patternY = py;
        g.phases = phases;
        // One entry per layer, direction, addon row and phase: 2 * 4 * 3 * 3 = 72 for the outfit
        // and 1 * 4 * 1 * 3 = 12 for the mount. With two layers the odd entries are the mask,
        // sprite 17, and the even ones cycle, so s = 18 gives 1 + 18 % 16 = 3.
        for (int s = 0; s < layers * 4 * py * phases; ++s)
            g.sprites.push_back(layers > 1 && s % 2 == 1 ? 17u : uint32_t(1 + s % 16));
        return g;
    };
    const auto thing = [](const assets::DatGroup& g) {
        assets::DatThing t;
        t.groups = {g};
        return t;
    };
    std::array<std::vector<assets::DatThing>, 4> things;
    // The order in the list gives the ids: the outfit is creature 1 and the mount creature 2, as
    // makeCreatures and the raw type lookups expect.
    things[ThingCategoryCreature] = {thing(group(2, 3, 3)), thing(group(1, 1, 3))};
    const assets::DatLayout layout;
    writeBenchFile(dir / "creaturesbench.dat", assets::datFile(1, things, layout));

    // The version comes from the layout that encoded the file and is set before loading, so that
    // reader and writer agree on the format.
    g_gameConfig.setLastSupportedVersion(layout.clientVersion);
    g_game.setProtocolVersion(0);
    g_game.setClientVersion(layout.clientVersion);
    // With asynchronous loading off, the getTexture calls ahead of the timed loop do their work
    // there and not during the measurement.
    g_app.setLoadingAsyncTexture(false);
    g_things.init();
    // The sprites are loaded only if the things were; a failure of either makes the benchmark skip
    // with an error.
    return g_things.loadDat("/creaturesbench") && g_sprites.loadSpr("/creaturesbench");
}

// Keeps the pixel position beside the creature, so that the timed frames compute no positions.
struct PlacedCreature
{
    CreaturePtr creature;
    Point dest;
};

// With paperdolls, each creature wears the mount's look as one, drawn above the outfit.
std::vector<PlacedCreature> makeCreatures(bool paperdolls)
{
    std::vector<PlacedCreature> placed;
    for (int i = 0; i < Creatures; ++i) {
        auto creature = std::make_shared<Creature>();
        creature->setId(0x40000000u + i);
        Outfit outfit;
        outfit.category = ThingCategoryCreature;
        outfit.type = 1;
        // Addons, mount and direction share the remainder i % 4, so the 50 mounted creatures have
        // no addons and all face direction 0, while the other 150 wear addons 1 to 3.
        outfit.addons = static_cast<uint8_t>(i % 4);
        outfit.mount = i % 4 == 0 ? 2 : 0;
        outfit.headColor = Color(200, 40, 40);
        outfit.bodyColor = Color(40, 200, 40);
        outfit.legsColor = Color(40, 40, 200);
        outfit.feetColor = Color(200, 200, 40);
        creature->setOutfit(outfit, false);
        creature->setDirection(static_cast<Qel::Direction>(i % 4));
        // 200 creatures do not fit on 15 * 11 = 165 tiles, so the last 35 share tiles with the
        // first. Creature 170 takes tile 5, at position (105, 100, 7) and pixel (160, 0).
        const int tile = i % (Columns * Rows);
        creature->setPosition(Position(100 + tile % Columns, 100 + tile / Columns, 7));
        // Runs from 1 to 100, so no creature has zero health.
        creature->setHealthPercent(static_cast<uint8_t>(1 + i % 100));
        creature->setName("Creature " + std::to_string(i));
        // Paperdoll 1 must be registered before this, as the lookup's result is used at once. Each
        // creature gets its own clone.
        if (paperdolls) creature->attachPaperdoll(g_paperdolls.getById(1)->clone());
        placed.push_back({creature, Point((tile % Columns) * 32, (tile / Columns) * 32)});
    }
    return placed;
}

// Counts the textured and filled rectangles one frame of the creatures publishes.
int countQuads(DrawPoolType type)
{
    int quads = 0;
    // A rectangle is two triangles, so an object of 1,200 vertices counts as 200. Objects without
    // coordinates add nothing.
    for (const DrawObject& object : g_drawPool.get(type)->getPublishedObjects())
        if (object.coords) quads += object.coords->getVertexArray().vertexCount() / 6;
    return quads;
}

// 200 creatures of two-layer outfits with addons, one in four mounted, with names and health
// bars, and with a paperdoll each when range(1) is 1: range(0) 1 draws them through Creature::draw
// and drawInfoOverlay, 0 adds the same number of textured rectangles of the outfit's texture
// straight to the same pools (the baseline).
void BM_CreatureDraw(benchmark::State& state)
{
    // Both checks return before the dispatcher is started, so a skipped run leaves nothing to shut
    // down.
    if (!benchPoolsReady()) {
        state.SkipWithError("no display");
        return;
    }
    if (!loadCreatureFiles()) {
        state.SkipWithError("no creature files");
        return;
    }
    g_dispatcher.init(2);
    // Repeated on each run, because the end of the function clears the paperdolls.
    g_paperdolls.registerPaperdoll(1, 2);
    const std::vector<PlacedCreature> creatures = makeCreatures(state.range(1) == 1);
    MapViewDrawInfo info;
    info.dest = Rect(0, 0, Columns * 32, Rows * 32);
    info.source = info.dest;
    // The middle of the grid: columns 100 to 114 centre on 107 and rows 100 to 110 on 105.
    info.camera = Position(107, 105, 7);
    info.viewRange = {9, 7, 10, 8};

    ThingType* body = g_things.getRawThingType(1, ThingCategoryCreature);
    ThingType* mount = g_things.getRawThingType(2, ThingCategoryCreature);
    // Both types were written with three phases; asking for them all here keeps texture building
    // out of the timed loop.
    for (int phase = 0; phase < 3; ++phase) {
        body->getTexture(phase);
        mount->getTexture(phase);
    }

    // The creatures do not change between frames, so each pool is told to repaint before it is
    // filled. Bodies go to the map pool and names and bars to the information pool, in two passes
    // over the same list.
    const auto drawCreatures = [&] {
        g_drawPool.get(DrawPoolType::Map)->repaint();
        g_drawPool.preDraw(DrawPoolType::Map, [&] {
            for (const auto& [creature, dest] : creatures) creature->draw(dest);
        });
        g_drawPool.get(DrawPoolType::CreatureInformation)->repaint();
        g_drawPool.preDraw(DrawPoolType::CreatureInformation, [&] {
            for (const auto& [creature, dest] : creatures) creature->drawInfoOverlay(info, dest, NamesAndBars);
        });
    };
    // This frame runs in both modes, since the counts below read what it published.
    drawCreatures();
    const int mapQuads = countQuads(DrawPoolType::Map);
    const int informationQuads = countQuads(DrawPoolType::CreatureInformation);
    const TexturePtr texture = body->getTexture(0);

    const bool throughCreatures = state.range(0) == 1;
    for (auto _ : state) {
        if (throughCreatures) {
            drawCreatures();
        } else {
            const auto rects = [&](DrawPoolType type, int count) {
                g_drawPool.get(type)->repaint();
                g_drawPool.preDraw(type, [&] {
                    // Rows wrap after 11, so rectangle 170 lands in column 5 and row 170 / 15 % 11
                    // = 0. All rectangles share one texture and source area.
                    for (int i = 0; i < count; ++i)
                        g_drawPool.addTexturedRect(Rect((i % Columns) * 32, (i / Columns % Rows) * 32, 32, 32), texture,
                                                   Rect(0, 0, 32, 32));
                });
            };
            rects(DrawPoolType::Map, mapQuads);
            rects(DrawPoolType::CreatureInformation, informationQuads);
        }
    }
    state.counters["mapQuads"] = mapQuads;
    state.counters["overlayQuads"] = informationQuads;
    // One iteration is one frame, so the rate over elapsed time is frames per second.
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // Polled once more before the shutdown, so that events which are due still run.
    g_dispatcher.poll();
    g_dispatcher.shutdown();
    g_paperdolls.clear();
}
// The first argument picks creatures or baseline, the second paperdolls, giving all four
// combinations.
BENCHMARK(BM_CreatureDraw)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})->Unit(benchmark::kMicrosecond);

} // namespace
