/*
 * Times the building of thing textures, on the calling thread and on the worker pool, and the
 * drawing of finished cells through ThingType::draw or straight into the pool. DrawFiles creates
 * the sprite file and 2000 thing types once and keeps them for all benchmarks. Each benchmark then
 * calls loadSprites, which also chooses between immediate and background building, so that call
 * has to come before any texture is requested. Drawing needs an EGL context as well and is skipped
 * with an error when there is none.
 */
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <physfs.h>

#include "client/appearance/spritemanager.h"
#include "client/appearance/thingtype.h"
#include "client/game/game.h"
#include "framework/core/graphicalapplication.h"
#include "framework/core/logger.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/texture.h"
#include "framework/luaengine/luainterface.h"

#include "../../tests/support/eglcontext.h"
#include "../../tests/support/spriteassets.h"
#include "../benchfiles.h"

namespace {

constexpr int GeneratedTypes = 2000;
constexpr int SpriteCount = 64;
constexpr int CellsPerFrame = 10000;

// A thing type made here instead of read from a file: sizes of 1 x 1 to 2 x 2 tiles, one to
// eight patterns, one or two layers.
class GeneratedType : public ThingType
{
public:
    // The shape follows from i alone and repeats every 16 types. Type 0 is one tile with one layer
    // and one pattern, so it has a single sprite. Type 15 is 2 x 2 tiles with two layers and 4 x 2
    // patterns, which makes 4 * 2 * 4 * 2 = 64 sprites.
    explicit GeneratedType(int i)
    {
        m_null = false;
        m_id = static_cast<uint16_t>(100 + i);
        m_category = ThingCategoryItem;
        m_size = Size(1 + i % 2, 1 + (i / 2) % 2);
        m_layers = static_cast<uint8_t>(1 + (i / 4) % 2);
        m_numPatternX = static_cast<uint8_t>(1 + i % 4);
        m_numPatternY = static_cast<uint8_t>(1 + (i / 8) % 2);
        m_numPatternZ = 1;
        m_animationPhases = 1;
        // The count equals m_animationPhases; the benchmarks ask for phase 0 only.
        resizeTextures(1);
        const int sprites = m_size.area() * m_layers * m_numPatternX * m_numPatternY;
        // Ids run from 1 to 64 and wrap round, so each one exists in the generated file. Type 15
        // starts at id 16, reaches 64 and continues with 1 to 15.
        for (int s = 0; s < sprites; ++s) m_sprites.push_back(static_cast<uint32_t>(1 + (i + s) % SpriteCount));
    }
    // Layers and tiles aren't counted, since they are parts of one drawn cell: type 15 has 8
    // cells, not 64.
    int cells() const { return m_numPatternX * m_numPatternY; }
};

// Sprites with a few runs of pixels, in a .spr file of a temporary directory at the virtual root.
class DrawFiles
{
public:
    static DrawFiles& instance()
    {
        static DrawFiles files;
        return files;
    }

    // Owns the types for the rest of the program, which is why the draw benchmark can keep raw
    // pointers to them.
    std::vector<std::shared_ptr<GeneratedType>> types;
    // Sum over all types, used as the work done per iteration. Each group of 16 types has 60
    // cells, and 2000 types make 125 groups, so the total is 7500.
    int cells = 0;

private:
    DrawFiles()
    {
        const std::filesystem::path dir = makeBenchDirectory("lumora-thingdraw-bench");
        mountBenchDirectory(dir);
        g_lua.init();

        std::vector<assets::Bytes> records;
        // Each sprite carries 300 + 400 = 700 coloured pixels, which fit in the 1024 of a 32 x 32
        // sprite.
        for (int i = 0; i < SpriteCount; ++i)
            records.push_back(assets::sprRecord(
                {assets::run(uint16_t(i * 5 % 40), std::vector<assets::Rgba>(300, {uint8_t(i), 9, 9, 255})),
                 assets::run(100, std::vector<assets::Rgba>(400, {9, uint8_t(i), 9, 255}))},
                false));
        const assets::Bytes file = assets::sprFile(1, records, false);
        std::ofstream(dir / "draw.spr", std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));

        for (int i = 0; i < GeneratedTypes; ++i) {
            types.push_back(std::make_shared<GeneratedType>(i));
            cells += types.back()->cells();
        }
    }
};

// Sets the protocol version and the build mode before reading the file, and returns whether the
// read succeeded. The mode is global and stays in force until the next call.
bool loadSprites(bool async)
{
    g_game.setProtocolVersion(0);
    g_app.setLoadingAsyncTexture(async);
    return g_sprites.loadSpr("/draw");
}

// Every type's phase built on the calling thread.
void BM_ThingTextureBuildAtOnce(benchmark::State& state)
{
    DrawFiles& files = DrawFiles::instance();
    if (!loadSprites(false)) state.SkipWithError("no sprite file");
    for (auto _ : state) {
        for (const auto& type : files.types) {
            // Without the release, getTexture could hand back the texture of the previous
            // iteration and nothing would be built.
            type->releaseTextures();
            benchmark::DoNotOptimize(type->getTexture(0));
        }
    }
    state.SetItemsProcessed(state.iterations() * files.cells);
    // The rate is the cell count times the iterations divided by the elapsed time: 7500 cells in
    // 10 ms per iteration give 750,000 cells/s.
    state.counters["cells/s"] =
        benchmark::Counter(static_cast<double>(files.cells), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ThingTextureBuildAtOnce)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same builds as background tasks on the worker pool, one per type, until all are done.
void BM_ThingTextureBuildOnPool(benchmark::State& state)
{
    DrawFiles& files = DrawFiles::instance();
    if (!loadSprites(true)) state.SkipWithError("no sprite file");
    for (auto _ : state) {
        for (const auto& type : files.types) {
            // This first pass only starts the builds and ignores the result, so that many can run
            // side by side. The pass after it waits for each texture in turn. Real time is
            // measured because the calling thread's CPU time would leave out the workers.
            type->releaseTextures();
            type->getTexture(0);
        }
        // A build abandoned on a busy sprite handle is asked for again, as the next frame would.
        for (const auto& type : files.types)
            while (!type->getTexture(0)) std::this_thread::yield();
    }
    // Puts the global mode back to immediate building for whatever runs next.
    loadSprites(false);
    state.SetItemsProcessed(state.iterations() * files.cells);
    state.counters["cells/s"] =
        benchmark::Counter(static_cast<double>(files.cells), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ThingTextureBuildOnPool)->Unit(benchmark::kMillisecond)->UseRealTime();

EglContext* drawContext()
{
    // Created on the first call and kept alive for later ones. An invalid context is returned as
    // well, before any graphics setup, so that the caller can read its error text.
    static std::unique_ptr<EglContext> context = [] {
        auto opened = std::make_unique<EglContext>(64, 64);
        if (!opened->isValid()) return opened;
        // Graphics that are already initialised are left as they are; otherwise the viewport size
        // is set before init.
        if (!g_graphics.isInitialized()) {
            g_graphics.setViewportSize(Size(64, 64));
            g_graphics.init();
        }
        g_drawPool.init(32);
        return opened;
    }();
    return context.get();
}

// 10,000 cells of the generated types per frame: range(0) 1 draws them through ThingType::draw,
// 0 adds the rectangles draw computes straight to the pool (the baseline).
void BM_ThingDrawCells(benchmark::State& state)
{
    if (!drawContext()->isValid()) {
        state.SkipWithError(("no display: " + drawContext()->error()).c_str());
        return;
    }
    DrawFiles& files = DrawFiles::instance();
    if (!loadSprites(false)) state.SkipWithError("no sprite file");
    struct Cell
    {
        GeneratedType* type;
        int x;
        Point dest;
        // Keeps the phase, and with it the texture the baseline draws, at hand for the whole run.
        ThingTexturePhasePtr phase;
        Rect rect;
    };
    std::vector<Cell> cells;
    for (int i = 0; i < CellsPerFrame; ++i) {
        GeneratedType* type = files.types[std::size_t(i) % files.types.size()].get();
        const int x = i % type->getNumPatternX();
        const Point dest((i * 7) % 640, (i * 13) % 480);
        // The phase is dereferenced on the next line, which needs the immediate building chosen
        // above. Fetching it here also keeps texture building out of the timed loop.
        const ThingTexturePhasePtr phase = type->getTexturePhase(0);
        const ThingTextureFrame& frame = phase->frames[std::size_t(type->getCellIndex(0, x, 0, 0))];
        // Types larger than one tile extend to the left and upwards from dest. Cell 101 has a type
        // two tiles wide and one high and dest (67, 353), so its corner is (35, 353) plus the
        // bounds offset.
        const Point topLeft =
            dest + frame.boundsOffset - Point((type->getWidth() - 1) * 32, (type->getHeight() - 1) * 32);
        cells.push_back({type, x, dest, phase, Rect(topLeft, frame.pixelBounds.size())});
    }

    const bool throughThingType = state.range(0) == 1;
    DrawPool* pool = g_drawPool.get(DrawPoolType::Light);
    for (auto _ : state) {
        pool->repaint();
        g_drawPool.preDraw(DrawPoolType::Light, [&] {
            if (throughThingType) {
                for (const Cell& cell : cells) cell.type->draw(cell.dest, 0, cell.x, 0, 0, 0, Color::white);
            } else {
                // Frames are indexed by cell.x alone, which relies on the cell index for 0, x, 0,
                // 0 being x, the same frame the rectangle was computed from.
                for (const Cell& cell : cells)
                    g_drawPool.addTexturedRect(cell.rect, cell.phase->texture,
                                               cell.phase->frames[std::size_t(cell.x)].pixelBounds);
            }
        });
    }
    state.SetItemsProcessed(state.iterations() * CellsPerFrame);
}
BENCHMARK(BM_ThingDrawCells)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
