/*
 * Times text layout on a paragraph of 10,000 bytes and the drawing of 100 short names per frame,
 * each against a simpler or uncached way of doing the same. The font and the GL context with its
 * draw pools are each created once, on first use, and shared by the benchmarks that need them.
 * Texts are prepared before the timed loops. A benchmark that lacks its font or display reports an
 * error instead of a figure.
 */
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "framework/core/resources/resourcemanager.h"
#include "framework/graphics/coordsbuffer.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/text/bitmapfont.h"
#include "framework/graphics/text/cachedtext.h"
#include "framework/graphics/text/ttfloader.h"

#include "../../tests/support/eglcontext.h"

namespace {

constexpr const char* FontDirectory = "/usr/share/fonts/truetype/dejavu";

// The test font at 12 pixels, loaded once for the run.
const BitmapFontPtr& benchFont()
{
    // Keeps whatever the first call gave, null included, so a failed load is not tried again and
    // callers must test the pointer.
    static const BitmapFontPtr font = [] {
        // The search path has to be in place before the load, which names the font by its file
        // name alone.
        g_resources.init(nullptr);
        g_resources.addSearchPath(FontDirectory, true);
        TTFLoader::init();
        return TTFLoader::load("DejaVuSans.ttf", 12);
    }();
    return font;
}

// About 10,000 bytes of words, a line break every 80 bytes or so.
std::string paragraph()
{
    std::string text;
    int lineLength = 0;
    for (int word = 0; text.size() < 10'000; ++word) {
        const std::string next = "word" + std::to_string(word % 97);
        // The extra one counts the separator that follows the word.
        lineLength += static_cast<int>(next.size()) + 1;
        text += next;
        // The break replaces the space after the word that takes the line past 80. The first line
        // ends after "word12": ten words of 6 bytes and three of 7, separators included, make 81.
        text += lineLength > 80 ? '\n' : ' ';
        if (lineLength > 80) lineLength = 0;
    }
    // Cuts the last word if need be, so that the byte count is exact.
    text.resize(10'000);
    return text;
}

// Centred layout of the whole paragraph (line widths included) and the fill of its coordinates.
void BM_TextLayoutAndFill(benchmark::State& state)
{
    const BitmapFontPtr& font = benchFont();
    if (!font) {
        state.SkipWithError("no test font");
        return;
    }
    const std::string text = paragraph();
    const Rect screen(0, 0, 2000, 4000);
    // These live outside the loop so that later rounds can reuse their storage.
    std::vector<Point> positions;
    CoordsBuffer coords;
    Size box;
    for (auto _ : state) {
        // Writes the positions and the box that the next call reads, so the two must stay in this
        // order.
        font->calculateGlyphsPositions(text, Fw::AlignCenter, positions, &box);
        font->fillTextCoords(coords, text, box, Fw::AlignCenter, screen, positions);
        benchmark::DoNotOptimize(coords.getVertexCount());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_TextLayoutAndFill);

// Baseline: one pass over the advance table writing the same rectangles, with no alignment,
// clipping or offsets.
void BM_TextAdvanceLoopBaseline(benchmark::State& state)
{
    const BitmapFontPtr& font = benchFont();
    if (!font) {
        state.SkipWithError("no test font");
        return;
    }
    const std::string text = paragraph();
    const int* advances = font->getGlyphsAdvance();
    const Size* sizes = font->getGlyphsSize();
    const Rect* sources = font->getGlyphsTextureCoords();
    CoordsBuffer coords;
    for (auto _ : state) {
        // Without this the buffer would keep the rectangles of every earlier round.
        coords.clear();
        Point pen;
        for (const char c : text) {
            // Plain char may be signed, and a byte above 127 would then index before the start of
            // the tables.
            const auto glyph = static_cast<uint8_t>(c);
            if (glyph == '\n') {
                // Back to the left edge and one glyph height down; the line break itself draws
                // nothing.
                pen = Point(0, pen.y + font->getGlyphHeight());
                continue;
            }
            // A glyph of empty size adds no rectangle, but the pen still advances past it.
            if (!sizes[glyph].isEmpty()) coords.addRect(Rect(pen, sizes[glyph]), sources[glyph]);
            pen.x += advances[glyph];
        }
        benchmark::DoNotOptimize(coords.getVertexCount());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_TextAdvanceLoopBaseline);

// The pools need a GL context (two of them own frame buffers).
EglContext* poolContext()
{
    static std::unique_ptr<EglContext> context = [] {
        auto opened = std::make_unique<EglContext>(256, 256);
        // An invalid context is kept and returned without starting the graphics, so callers must
        // check isValid() before they use the pools.
        if (!opened->isValid()) return opened;
        g_graphics.setViewportSize(Size(256, 256));
        g_graphics.init();
        g_drawPool.init(32);
        return opened;
    }();
    return context.get();
}

constexpr int NamesPerFrame = 100;
Rect nameRect(int i)
{
    // Scatters the names with both coordinates below 200: name 30 lands at x = 210 % 200 = 10 and
    // y = 390 % 200 = 190.
    return Rect(i * 7 % 200, i * 13 % 200, 80, 14);
}

// A frame of creature names: every text steady, each one pool add.
void BM_CachedTextDraw(benchmark::State& state)
{
    if (!poolContext()->isValid() || !benchFont()) {
        state.SkipWithError("no display or no test font");
        return;
    }
    std::vector<CachedText> names(NamesPerFrame);
    for (int i = 0; i < NamesPerFrame; ++i) {
        names[i].setFont(benchFont());
        // Set once outside the loop, so no text changes between frames.
        names[i].setText("Creature " + std::to_string(i));
    }
    for (auto _ : state) {
        g_drawPool.preDraw(DrawPoolType::CreatureInformation, [&] {
            for (int i = 0; i < NamesPerFrame; ++i) names[i].draw(nameRect(i), Color::white);
        });
    }
    state.SetItemsProcessed(state.iterations() * NamesPerFrame);
}
BENCHMARK(BM_CachedTextDraw)->Unit(benchmark::kMicrosecond);

// Baseline: the same names laid out and drawn glyph by glyph every frame.
void BM_DrawTextPerFrame(benchmark::State& state)
{
    if (!poolContext()->isValid() || !benchFont()) {
        state.SkipWithError("no display or no test font");
        return;
    }
    std::vector<std::string> names;
    // The strings are built beforehand, which keeps their formatting out of the frame time.
    for (int i = 0; i < NamesPerFrame; ++i) names.push_back("Creature " + std::to_string(i));
    for (auto _ : state) {
        g_drawPool.preDraw(DrawPoolType::CreatureInformation, [&] {
            for (int i = 0; i < NamesPerFrame; ++i)
                benchFont()->drawText(names[i], nameRect(i), Color::white, Fw::AlignCenter);
        });
    }
    state.SetItemsProcessed(state.iterations() * NamesPerFrame);
}
BENCHMARK(BM_DrawTextPerFrame)->Unit(benchmark::kMicrosecond);

} // namespace
