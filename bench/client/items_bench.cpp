/*
 * Times a frame of 2,000 items drawn through Item::draw against the same ThingType::draw calls
 * made directly, so the difference is the cost of the item layer. A generated catalogue is written
 * and loaded, the items are made from it, and the baseline's calls are recorded from those items
 * before timing. The pools must be ready before the catalogue loads, and the dispatcher must be
 * initialised before the items attach their effects and polled afterwards, which keeps that work
 * out of the loop.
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

#include "client/appearance/attachedeffect.h"
#include "client/appearance/spritemanager.h"
#include "client/appearance/thingtypemanager.h"
#include "client/game/game.h"
#include "client/game/gameconfig.h"
#include "client/world/item.h"
#include "framework/core/eventdispatcher.h"
#include "framework/core/graphicalapplication.h"
#include "framework/core/logger.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/luaengine/luainterface.h"

#include "../../tests/support/spriteassets.h"
#include "../../tests/support/thingassets.h"
#include "../benchfiles.h"
// After the catalogue schema behind thingassets: X11 defines Status.
#include "../benchpools.h"

namespace {

constexpr int ItemsPerFrame = 2000;
// One item in ten carries an attached effect drawn on top of it.
constexpr int EffectEvery = 10;

// Item 100 a 4 x 2 stackable, 101 a 2 x 2 wall of four phases, 102 a plain item; effect 1 one
// sprite. Written to a temporary directory at the virtual root and loaded with its sprites.
bool loadItemFiles()
{
    // Made once per process and shared by repeated runs, which write the same two files into it
    // again.
    static const std::filesystem::path dir = makeBenchDirectory("lumora-items-bench");
    mountBenchDirectory(dir);
    static const bool scriptsReady = [] {
        g_lua.init();
        // The attach events push both.
        g_lua.registerClass<AttachedEffect>();
        g_lua.registerClass<Item>();
        return true;
    }();
    (void)scriptsReady;

    std::vector<assets::Bytes> sprites;
    for (int i = 0; i < 16; ++i)
        sprites.push_back(assets::sprRecord(
            {assets::run(uint16_t(i * 7), std::vector<assets::Rgba>(500, {uint8_t(i * 16), 40, 90, 255}))}, false));
    writeBenchFile(dir / "itemsbench.spr", assets::sprFile(1, sprites, false));

    const auto group = [](uint8_t px, uint8_t py, uint8_t phases) {
        assets::DatGroup g;
        g.patternX = px;
        g.patternY = py;
        g.phases = phases;
        // One sprite per pattern and phase: 4 * 2 * 1 = 8 for the stackable item, 2 * 2 * 4 = 16
        // for the wall and 1 for the plain ones. Sprite numbers start at 1.
        for (int s = 0; s < px * py * phases; ++s) g.sprites.push_back(uint32_t(1 + s % 16));
        return g;
    };
    const auto thing = [](assets::Bytes attributes, const assets::DatGroup& g) {
        assets::DatThing t;
        t.attributes = std::move(attributes);
        t.groups = {g};
        return t;
    };
    // A thing's place in its list gives its id, from 100 for items and from 1 for effects.
    std::array<std::vector<assets::DatThing>, 4> things;
    // Attribute 5 is stackable.
    things[ThingCategoryItem] = {thing(assets::attr(5), group(4, 2, 1)), thing({}, group(2, 2, 4)),
                                 thing({}, group(1, 1, 1))};
    things[ThingCategoryEffect] = {thing({}, group(1, 1, 1))};
    const assets::DatLayout layout;
    writeBenchFile(dir / "itemsbench.dat", assets::datFile(1, things, layout));

    // Set before loading, and taken from the layout that encoded the file, so that both sides
    // agree on the format.
    g_gameConfig.setLastSupportedVersion(layout.clientVersion);
    g_game.setProtocolVersion(0);
    g_game.setClientVersion(layout.clientVersion);
    // Textures are built within getTexture, so asking for them before the loop keeps that work out
    // of the frames.
    g_app.setLoadingAsyncTexture(false);
    g_things.init();
    return g_things.loadDat("/itemsbench") && g_sprites.loadSpr("/itemsbench");
}

struct PlacedItem
{
    ItemPtr item;
    Point dest;
};

std::vector<PlacedItem> makeItems()
{
    std::vector<PlacedItem> placed;
    for (int i = 0; i < ItemsPerFrame; ++i) {
        // Cycles through the ids 100, 101 and 102, the whole item catalogue.
        const auto item = Item::create(uint16_t(100 + i % 3));
        // A grid of 40 columns and 50 rows: item 83 stands at (103, 102, 7) and is drawn at pixel
        // (96, 64). Position and count vary so that the items choose different patterns.
        item->setPosition(Position(100 + i % 40, 100 + i / 40, 7));
        item->setCount(1 + i % 60);
        if (i % EffectEvery == 0) {
            const AttachedEffectPtr effect = AttachedEffect::create(1, ThingCategoryEffect);
            // On top, so the effect is drawn after its item; the baseline lists its calls in the
            // same order.
            effect->setOnTop(true);
            item->attachEffect(effect);
        }
        placed.push_back({item, Point((i % 40) * 32, (i / 40) * 32)});
    }
    return placed;
}

// 2,000 items per frame: range(0) 1 draws them with Item::draw (patterns, phases, attached
// effects), 0 makes the same ThingType::draw calls straight, with the patterns and phases the
// items chose (the baseline).
void BM_ItemDraw(benchmark::State& state)
{
    if (!benchPoolsReady()) {
        state.SkipWithError("no display");
        return;
    }
    if (!loadItemFiles()) {
        state.SkipWithError("no item files");
        return;
    }
    g_dispatcher.init(2);
    const std::vector<PlacedItem> items = makeItems();
    g_dispatcher.poll();

    // The arguments of one ThingType::draw call, fixed before timing, so the baseline spends
    // nothing on choosing patterns or phases.
    struct Call
    {
        ThingType* type;
        Point dest;
        int x, y, z, phase;
    };
    std::vector<Call> calls;
    ThingType* effectType = g_things.getRawThingType(1, ThingCategoryEffect);
    for (const auto& [item, dest] : items) {
        calls.push_back({item->getThingType(), dest, item->getPatternX(), item->getPatternY(), item->getPatternZ(),
                         item->calculateAnimationPhase()});
        // The effect has one pattern and one phase, hence the zeros. With 200 effects the list
        // holds 2,200 calls.
        if (item->hasAttachedEffects()) calls.push_back({effectType, dest, 0, 0, 0, 0});
    }
    // Every phase built before the frames.
    for (const Call& call : calls) call.type->getTexture(call.phase);

    const bool throughItems = state.range(0) == 1;
    // Both modes fill this same pool, so its own cost is in both results.
    DrawPool* pool = g_drawPool.get(DrawPoolType::Light);
    for (auto _ : state) {
        // The items stay the same from frame to frame, so a repaint is asked for before the pool
        // is filled.
        pool->repaint();
        g_drawPool.preDraw(DrawPoolType::Light, [&] {
            if (throughItems) {
                for (const auto& [item, dest] : items) item->draw(dest);
            } else {
                for (const Call& call : calls)
                    call.type->draw(call.dest, 0, call.x, call.y, call.z, call.phase, Color::white);
            }
        });
    }
    // Counts the items alone in both modes; the 200 effect draws are part of their cost.
    state.SetItemsProcessed(state.iterations() * ItemsPerFrame);
    // Events that are due run before the shutdown; the next run initialises the dispatcher again.
    g_dispatcher.poll();
    g_dispatcher.shutdown();
}
BENCHMARK(BM_ItemDraw)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
