/*
 * Writes a one-sprite asset pair into a bench directory, loads it through the client's own
 * managers and times frames of 200 counted items. The files and class registrations have to be in
 * place before the font is looked up and the widgets are built, which is why the benchmark skips
 * with an error as soon as one of these steps fails. Both ways of drawing take their rectangles
 * from the same function and their texts from the same widgets, so they differ only in the route
 * to the pool. After timing, the pool's published objects are counted, which shows whether both
 * runs produced the same amount of geometry.
 */
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <physfs.h>

#include "client/appearance/spritemanager.h"
#include "client/appearance/thingtypemanager.h"
#include "client/game/game.h"
#include "client/game/gameconfig.h"
#include "client/ui/uiitem.h"
#include "client/world/item.h"
#include "framework/core/graphicalapplication.h"
#include "framework/core/logger.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/graphics/coordsbuffer.h"
#include "framework/graphics/text/bitmapfont.h"
#include "framework/graphics/text/fontmanager.h"
#include "framework/graphics/text/ttfloader.h"
#include "framework/luaengine/luainterface.h"

#include "../../tests/support/spriteassets.h"
#include "../../tests/support/thingassets.h"
#include "../benchfiles.h"
// After the catalogue schema behind thingassets: X11 defines Status.
#include "../benchpools.h"

namespace {

constexpr int Columns = 20;
constexpr int Rows = 10;
const Color CountColour(0xBF, 0xBF, 0xBF);

// Item 100: stackable, one sprite; the default widget font from DejaVu Sans.
bool loadItemFiles()
{
    // Static because the library may call the benchmark function several times in one process, for
    // the two arguments and while it settles the iteration count; the mounting and the file writes
    // below are repeated on such calls.
    static const std::filesystem::path dir = makeBenchDirectory("lumora-uiitem-bench");
    mountBenchDirectory(dir);
    g_resources.addSearchPath("/usr/share/fonts/truetype/dejavu", true);
    // Runs once per process. The base class is registered before the class derived from it, and
    // the font path resolves through the search path added just above.
    static const bool scriptsReady = [] {
        g_lua.init();
        g_lua.registerClass<UIWidget>();
        g_lua.registerClass<UIItem, UIWidget>();
        TTFLoader::init();
        g_fonts.importFontWithSize("/DejaVuSans.ttf", 11);
        return true;
    }();
    (void)scriptsReady;

    // 1024 pixels of one colour fill a 32 x 32 sprite, the size the baseline uses as its source
    // rectangle.
    writeBenchFile(
        dir / "itemsbench.spr",
        assets::sprFile(
            1, {assets::sprRecord({assets::run(0, std::vector<assets::Rgba>(1024, {180, 140, 60, 255}))}, false)},
            false));
    assets::DatGroup group;
    group.sprites = {1};
    assets::DatThing item;
    item.attributes = assets::attr(ThingAttrStackable);
    item.groups = {group};
    std::array<std::vector<assets::DatThing>, 4> things;
    things[ThingCategoryItem] = {item};
    const assets::DatLayout layout;
    writeBenchFile(dir / "itemsbench.dat", assets::datFile(1, things, layout));

    // The version comes from the layout the .dat file was written with, and it is set before
    // loading so that the reader and the file agree on the format.
    g_gameConfig.setLastSupportedVersion(layout.clientVersion);
    g_game.setProtocolVersion(0);
    g_game.setClientVersion(layout.clientVersion);
    g_app.setLoadingAsyncTexture(false);
    g_things.init();
    return g_things.loadDat("/itemsbench") && g_sprites.loadSpr("/itemsbench");
}

Rect cell(int i)
{
    // A pitch of 34 leaves two pixels between the 32-pixel cells: item 25 is in column 5, row 1,
    // at (170, 34).
    return Rect((i % Columns) * 34, (i / Columns) * 34, 32, 32);
}

// A 20 x 10 grid of counted items, one frame of the interface pool per iteration: range(0) 1
// draws them as UIItem widgets, 0 adds each item's texture and its count text straight to the
// pool (the baseline).
void BM_UIItemGrid(benchmark::State& state)
{
    if (!benchPoolsReady()) {
        state.SkipWithError("no display");
        return;
    }
    if (!loadItemFiles()) {
        state.SkipWithError("no item files");
        return;
    }
    const BitmapFontPtr font = g_fonts.getDefaultFont();
    if (!font) {
        state.SkipWithError("no font");
        return;
    }
    std::vector<std::shared_ptr<UIItem>> widgets;
    for (int i = 0; i < Columns * Rows; ++i) {
        auto widget = UIItem::create();
        widget->setRect(cell(i));
        widget->setItemId(100);
        // Counts run from 2 to 10549 (2 + 199 * 53), so numbers of one to five digits occur in the
        // grid.
        widget->setItemCount(2 + i * 53);
        widget->setFont(font->getName());
        widgets.push_back(widget);
    }
    // Texture and texts are fetched before the timed loop, so the baseline's time covers only
    // adding them to the pool.
    const TexturePtr texture = g_things.getRawThingType(100, ThingCategoryItem)->getTexture(0);
    std::vector<std::string> texts;
    for (const auto& widget : widgets) texts.push_back(widget->countText());

    DrawPool* pool = g_drawPool.get(DrawPoolType::ForegroundUI);
    const bool throughWidgets = state.range(0) == 1;
    for (auto _ : state) {
        // The scene is the same in every iteration, so a repaint is requested ahead of each frame.
        pool->repaint();
        g_drawPool.preDraw(DrawPoolType::ForegroundUI, [&] {
            if (throughWidgets) {
                for (const auto& widget : widgets) widget->drawSelf(DrawPoolType::ForegroundUI);
                return;
            }
            for (int i = 0; i < Columns * Rows; ++i) {
                g_drawPool.addTexturedRect(cell(i), texture, Rect(0, 0, 32, 32));
                font->drawText(texts[i], cell(i), CountColour, Fw::AlignBottomRight);
            }
        });
    }
    int quads = 0;
    // Reads what is published once the loop has ended, outside the timing. A quad is two triangles
    // of six vertices in all, so 1200 vertices count as 200 quads; objects without coordinates are
    // passed over.
    for (const DrawObject& object : pool->getPublishedObjects())
        if (object.coords) quads += object.coords->getVertexArray().vertexCount() / 6;
    state.counters["quads"] = quads;
    // One iteration is one frame, so the rate is frames per second: 500 microseconds an iteration
    // gives 2000.
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_UIItemGrid)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
