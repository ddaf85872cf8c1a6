// Paperdolls drawn per frame through Paperdoll::draw against the same ThingType::draw calls made
// directly, and a bound ThingType flag read from Lua against a hand-written lua_CFunction. Both
// count the native heap allocations of their loop, which must stay at none.
#include <benchmark/benchmark.h>

#include <array>
#include <filesystem>
#include <vector>

#include <lua.hpp>

#include "client/appearance/paperdoll.h"
#include "client/appearance/paperdollmanager.h"
#include "client/appearance/spritemanager.h"
#include "client/appearance/thingtypemanager.h"
#include "client/game/game.h"
#include "client/game/gameconfig.h"
#include "client/luafunctions/clientcasts.h"
#include "framework/core/graphicalapplication.h"
#include "framework/core/resources/resourcemanager.h"

#include "../../tests/framework/luabinder/allocationcounter.h"
#include "../../tests/support/spriteassets.h"
#include "../../tests/support/thingassets.h"
#include "../benchfiles.h"
#include "../benchlua.h"
// After the catalogue schema behind thingassets: X11 defines Status.
#include "../benchpools.h"

namespace {

constexpr int Creatures = 200;
constexpr int PaperdollsPerCreature = 2;
constexpr int CallsPerIteration = 1000;

// Creature 1: two layers (base and colour mask), four directions, two addon rows.
bool loadPaperdollFiles()
{
    // The lambda runs once and its result is kept, so later calls neither write nor load again. A
    // failure is remembered in the same way.
    static const bool loaded = [] {
        static const std::filesystem::path dir = makeBenchDirectory("lumora-paperdolls-bench");
        mountBenchDirectory(dir);
        std::vector<assets::Bytes> sprites;
        for (int i = 0; i < 8; ++i)
            sprites.push_back(assets::sprRecord(
                {assets::run(uint16_t(i * 5), std::vector<assets::Rgba>(700, {uint8_t(i * 30), 90, 50, 255}))}, false));
        writeBenchFile(dir / "paperdollsbench.spr", assets::sprFile(1, sprites, false));
        assets::DatThing thing;
        thing.groups.front().layers = 2;
        thing.groups.front().patternX = 4;
        thing.groups.front().patternY = 2;
        // Two layers, four directions and two addon rows need 16 entries. The eight sprites are
        // used twice: entry 8 is sprite 1 again.
        for (int s = 0; s < 2 * 4 * 2; ++s) thing.groups.front().sprites.push_back(uint32_t(1 + s % 8));
        std::array<std::vector<assets::DatThing>, 4> things;
        things[ThingCategoryCreature] = {thing};
        const assets::DatLayout layout;
        writeBenchFile(dir / "paperdollsbench.dat", assets::datFile(1, things, layout));
        // The limit is raised to the layout's version before that version is selected further
        // down.
        g_gameConfig.setLastSupportedVersion(layout.clientVersion);
        // The version change and the loads are announced to scripts: a state of its own hears them.
        g_lua.init();
        g_game.setProtocolVersion(0);
        g_game.setClientVersion(layout.clientVersion);
        // Makes the later getTexture(0) build the texture at once and not in the background.
        g_app.setLoadingAsyncTexture(false);
        g_things.init();
        // Evaluated from left to right and stopped at the first failure, so the paperdoll is
        // registered only once its thing and sprites are loaded.
        const bool loaded = g_things.loadDat("/paperdollsbench") && g_sprites.loadSpr("/paperdollsbench") &&
                            g_paperdolls.registerPaperdoll(1, 1) != nullptr;
        // Ends the temporary state, so that runIsContainer can start with an init of its own.
        g_lua.terminate();
        return loaded;
    }();
    return loaded;
}

// A paperdoll with its place on screen. The direction is stored a second time because the direct
// path passes it to ThingType::draw itself.
struct Worn
{
    PaperdollPtr paperdoll;
    Point dest;
    uint8_t direction;
};

// range(0) 1: each creature's two paperdolls through Paperdoll::draw in both of its passes;
// 0: the ThingType::draw calls those draws make (base, addon row, colour mask), made directly.
void BM_PaperdollDraw(benchmark::State& state)
{
    if (!benchPoolsReady()) {
        state.SkipWithError("no display");
        return;
    }
    if (!loadPaperdollFiles()) {
        state.SkipWithError("no paperdoll files");
        return;
    }
    std::vector<Worn> worn;
    for (int i = 0; i < Creatures * PaperdollsPerCreature; ++i) {
        // Cloned so that each one has its own direction, colour and offset and the registered
        // paperdoll stays unchanged.
        PaperdollPtr paperdoll = g_paperdolls.getById(1)->clone();
        // Both paperdolls of a creature share direction and tile: numbers 4 and 5 belong to
        // creature 2 and face direction 2.
        const auto direction = static_cast<uint8_t>(i / PaperdollsPerCreature % 4);
        paperdoll->setDirection(direction);
        paperdoll->setAddons(1);
        paperdoll->setColor(static_cast<uint8_t>(i % 133));
        paperdoll->setOffset(static_cast<int16_t>(i % 3), 0);
        const int tile = i / PaperdollsPerCreature;
        // Creatures fill a grid of 15 x 11 tiles and start over after 165. Creature 199 lands in
        // column 4, row 2, at (128, 64).
        worn.push_back({paperdoll, Point(tile % 15 * 32, tile / 15 % 11 * 32), direction});
    }
    ThingType& type = *g_things.getRawThingType(1, ThingCategoryCreature);
    // Builds the texture before any frame is drawn, which keeps that work out of both the time and
    // the allocation count.
    type.getTexture(0);

    const bool throughPaperdolls = state.range(0) == 1;
    // One complete frame, shared by the warm-up call and the timed loop so that both do the same
    // work.
    const auto frame = [&] {
        DrawPool* pool = g_drawPool.get(DrawPoolType::Map);
        pool->repaint();
        g_drawPool.preDraw(DrawPoolType::Map, [&] {
            for (const Worn& w : worn) {
                if (throughPaperdolls) {
                    w.paperdoll->draw(w.dest, 1, false, false, true, Color::white);
                    w.paperdoll->draw(w.dest, 1, false, true, true, Color::white);
                    continue;
                }
                // The direct path makes 11 draw calls per paperdoll: this one, then a base and
                // four mask layers for each of two rows. For 400 paperdolls that is 4400 calls a
                // frame.
                type.draw(w.dest, 0, w.direction, 0, 0, 1, Color::white, true, nullptr);
                for (int y = 0; y < 2; ++y) {
                    type.draw(w.dest, 0, w.direction, y, 0, 1, Color::white, true, nullptr);
                    // Switched on for the mask layers only. Left on, it would also apply to the
                    // base layer of the next row or paperdoll.
                    g_drawPool.getCurrentPool()->setDrawingOutfitColorIndex(true);
                    // The colour number itself is packed into a Color and is not an RGB value. The
                    // head colour stands for all four mask layers, which relies on setColor having
                    // given every part the same one.
                    const Color index(static_cast<uint32_t>(w.paperdoll->getHeadColor()));
                    for (int layer : {4, 1, 2, 3}) type.draw(w.dest, layer, w.direction, y, 0, 1, index, true, nullptr);
                    g_drawPool.getCurrentPool()->setDrawingOutfitColorIndex(false);
                }
            }
        });
    };
    // An uncounted first frame lets buffers that are filled on first use grow, so the counter
    // shows only what a repeated frame allocates.
    frame();
    long allocations = 0;
    for (auto _ : state) {
        // The difference is taken closely around the frame, so allocations made elsewhere are left
        // out.
        const long before = allocationCount();
        frame();
        allocations += allocationCount() - before;
    }
    state.counters["paperdolls"] = static_cast<double>(worn.size());
    // Average per frame: 1000 allocations over 500 iterations would show as 2.
    state.counters["allocations/frame"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}

// Argument 1 has to be a userdata block that holds a ThingType, because neither cast checks it.
// The pointer is borrowed from that block, so the flag is read before the stack is cleared. The
// return value tells Lua that one result was pushed.
int handWrittenIsContainer(lua_State* L)
{
    const auto* type = static_cast<ThingType*>(static_cast<LuaObjectBlock*>(lua_touserdata(L, 1))->object.get());
    const bool container = type->isContainer();
    lua_settop(L, 0);
    lua_pushboolean(L, container);
    return 1;
}

// The chunk reads the flag CallsPerIteration times on the thing type t.
void runIsContainer(benchmark::State& state, const char* call)
{
    g_lua.init();
    g_lua.registerClass<ThingType>();
    g_lua.bindClassMemberFunction<ThingType>("isContainer", &ThingType::isContainer);
    // Pushes the function, which setGlobal then takes from the stack and stores under its name;
    // the thing type t below is handled in the same way.
    lua_pushcfunction(g_lua.L, &handWrittenIsContainer);
    g_lua.setGlobal("handWrittenIsContainer");
    push_luavalue(ThingType::create());
    g_lua.setGlobal("t");
    // The placeholders receive the loop count and the call, as in "for i = 1, 1000 do if not
    // isContainer(t)". Counting the false results in n and returning it means that each result is
    // used.
    const int chunk =
        benchlua::compileWarm(fmt::format("local t, isContainer = t, ThingType.isContainer "
                                          "local n = 0 for i = 1, {} do if not {} then n = n + 1 end end return n",
                                          CallsPerIteration, call));
    // The number of calls per run is passed along because a single run of the chunk makes 1000 of
    // them.
    benchlua::runCounted(state, chunk, CallsPerIteration);
    g_lua.terminate();
}

void BM_ThingTypeBoundIsContainer(benchmark::State& state) { runIsContainer(state, "isContainer(t)"); }
void BM_ThingTypeHandWrittenIsContainer(benchmark::State& state) { runIsContainer(state, "handWrittenIsContainer(t)"); }

} // namespace

// Argument 0 measures the direct calls first, then argument 1 the same picture through the
// paperdolls.
BENCHMARK(BM_PaperdollDraw)->Arg(0)->Arg(1);
BENCHMARK(BM_ThingTypeBoundIsContainer);
BENCHMARK(BM_ThingTypeHandWrittenIsContainer);
