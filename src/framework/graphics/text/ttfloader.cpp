/*
 * Turns a font file into a BitmapFont by rendering its glyphs through FreeType into one atlas
 * picture. TTFLoader::load finds and reads the file, opens the face and, for an outlined font,
 * sets up a stroker. A FaceLoader then measures and keeps the glyph bitmaps, and afterwards paints
 * them into equal cells of a GlyphAtlas. buildFontTables converts the FreeType measures into
 * sizes, offsets and advances counted from the top of the line. The library handle is shared by
 * all loads, so init must have succeeded before load is called.
 */
#include "framework/graphics/text/ttfloader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_STROKER_H

#include <fmt/format.h>

#include "framework/core/logger.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/graphics/image.h"
#include "framework/graphics/text/bitmapfont.h"
#include "framework/graphics/texture.h"
#include "framework/stdext/string.h"

namespace {

constexpr int FirstRendered = 32;
constexpr int GlyphCount = BitmapFont::GlyphCount;
// Byte b has its cell in column b % 16 and row b / 16, so 'A' (65) is in column 1 of row 4.
constexpr int GridCells = 16;

// One library handle for the process; loads run one at a time on the script thread.
FT_Library g_library = nullptr;
bool g_initialized = false;

struct Rgb
{
    uint8_t r, g, b;
};

// What the measuring pass found for each byte value; entries below 32 stay zero.
struct GlyphTables
{
    // All four tables are indexed by byte value. Sizes, advances and bearings come from the
    // measuring pass, the atlas rectangles only from the rendering pass.
    std::array<Size, GlyphCount> size{};
    std::array<int, GlyphCount> advance{};
    std::array<Point, GlyphCount> bearing{}; // FreeType's bitmap left and top
    std::array<Rect, GlyphCount> rect{};
};

// The RGBA picture of all cells, composited without premultiplied colours.
class GlyphAtlas
{
public:
    GlyphAtlas(int width, int height)
        : m_width(width), m_height(height), m_pixels(static_cast<std::size_t>(width) * height * 4, 0)
    {
    }

    // Draws the colour over what the pixel already holds. Dividing by the resulting alpha keeps
    // the stored colour at full strength: on an empty pixel the colour is taken as it is, and only
    // the alpha byte tells how faint it is. White at alpha 128 over opaque black gives a mid grey
    // that stays opaque.
    void composite(int x, int y, Rgb color, uint8_t alpha)
    {
        uint8_t* p = pixel(x, y);
        const double s = alpha / 255.0;
        const double dest = p[3] / 255.0;
        const double out = s + dest * (1.0 - s);
        // Both alphas are zero here, and the blend below would divide by zero.
        if (out <= 0.0) {
            std::memset(p, 0, 4);
            return;
        }
        const auto blend = [&](uint8_t atlas, uint8_t source) {
            return toByte((atlas * dest * (1.0 - s) + source * s) / out);
        };
        p[0] = blend(p[0], color.r);
        p[1] = blend(p[1], color.g);
        p[2] = blend(p[2], color.b);
        p[3] = toByte(out * 255.0);
    }

    // Replaces the pixel without blending, which is enough for plain glyphs because each one has a
    // cell to itself. The colour is white even where coverage is 0.
    void put(int x, int y, uint8_t coverage)
    {
        uint8_t* p = pixel(x, y);
        p[0] = p[1] = p[2] = 255;
        p[3] = coverage;
    }

    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < m_width && y < m_height; }
    ImagePtr toImage() const { return std::make_shared<Image>(Size(m_width, m_height), 4, m_pixels.data()); }

private:
    // The clamp matters because converting an out-of-range double to a byte is undefined;
    // fractions are cut off, not rounded.
    static uint8_t toByte(double value) { return static_cast<uint8_t>(std::clamp(value, 0.0, 255.0)); }
    // Four bytes per pixel, row after row. There is no range check, so callers must keep x and y
    // inside the atlas.
    uint8_t* pixel(int x, int y) { return &m_pixels[(static_cast<std::size_t>(y) * m_width + x) * 4]; }

    int m_width;
    int m_height;
    std::vector<uint8_t> m_pixels;
};

// Row r counted from the top, whichever way the bitmap flows.
const uint8_t* bitmapRow(const FT_Bitmap& bitmap, int r)
{
    const int pitch = bitmap.pitch;
    // A negative pitch means that the bottom row is stored first: with 10 rows and a pitch of -8,
    // row 0 is the last one stored, at byte 72.
    const int fromTop = pitch >= 0 ? r : static_cast<int>(bitmap.rows) - 1 - r;
    return bitmap.buffer + static_cast<std::ptrdiff_t>(fromTop) * std::abs(pitch);
}

// The outlined glyph of the face's current slot; null when stroking or conversion fails.
class StrokedGlyph
{
public:
    // Works on a copy of the slot's glyph, so the slot keeps its own outline and can still be
    // rendered as the fill afterwards.
    StrokedGlyph(FT_GlyphSlot slot, FT_Stroker stroker)
    {
        if (FT_Get_Glyph(slot, &m_glyph) != 0) {
            m_glyph = nullptr;
            m_copyFailed = true;
            return;
        }
        // The last argument lets FreeType replace the glyph in place and free the earlier one, so
        // m_glyph remains the single glyph to release. The tests run in order: stroke, convert an
        // outline to a bitmap, then make sure that a bitmap came out.
        if (FT_Glyph_Stroke(&m_glyph, stroker, 1) != 0 ||
            (m_glyph->format == FT_GLYPH_FORMAT_OUTLINE &&
             FT_Glyph_To_Bitmap(&m_glyph, FT_RENDER_MODE_NORMAL, nullptr, 1) != 0) ||
            m_glyph->format != FT_GLYPH_FORMAT_BITMAP) {
            m_failed = true;
        }
    }
    ~StrokedGlyph()
    {
        if (m_glyph) FT_Done_Glyph(m_glyph);
    }
    // A copy would release the same glyph twice.
    StrokedGlyph(const StrokedGlyph&) = delete;
    StrokedGlyph& operator=(const StrokedGlyph&) = delete;

    // Kept apart from ok() because measure treats the two failures differently: after a failed
    // copy the byte still gets its advance, after a failed stroke it gets nothing.
    bool copyFailed() const { return m_copyFailed; }
    bool ok() const { return m_glyph && !m_failed; }
    // The cast holds only when ok() is true, since only then has the glyph been checked to be a
    // bitmap.
    FT_BitmapGlyph bitmapGlyph() const { return reinterpret_cast<FT_BitmapGlyph>(m_glyph); }

private:
    FT_Glyph m_glyph{nullptr};
    bool m_copyFailed{false};
    bool m_failed{false};
};

// A glyph bitmap's coverage, copied out of FreeType's slot or glyph, rows from the top.
struct Coverage
{
    int columns{0};
    int rows{0};
    std::vector<uint8_t> values;

    static Coverage of(const FT_Bitmap& bitmap)
    {
        Coverage coverage;
        // Padding at the end of a row is left out: a width of 13 with a pitch of 16 gives 13
        // columns. Taking the smaller of the two keeps the copy within one row.
        coverage.columns = std::max(0, std::min(std::abs(bitmap.pitch), static_cast<int>(bitmap.width)));
        coverage.rows = std::max(0, static_cast<int>(bitmap.rows));
        coverage.values.resize(static_cast<std::size_t>(coverage.columns) * coverage.rows);
        for (int r = 0; r < coverage.rows; ++r)
            std::memcpy(&coverage.values[static_cast<std::size_t>(r) * coverage.columns], bitmapRow(bitmap, r),
                        static_cast<std::size_t>(coverage.columns));
        return coverage;
    }
    // Unchecked; c and r must be below columns and rows.
    uint8_t at(int c, int r) const { return values[static_cast<std::size_t>(r) * columns + c]; }
};

// Each glyph is loaded, hinted and rendered once: the measuring pass keeps the bitmaps that the
// atlas is then built from.
class FaceLoader
{
public:
    // The face and stroker are borrowed and must outlive the loader. A null stroker selects plain
    // glyphs throughout.
    FaceLoader(FT_Face face, FT_Stroker stroker, int strokeWidth, const Color& strokeColor)
        : m_face(face), m_stroker(stroker),
          m_strokeWidth(strokeWidth), m_strokeColor{strokeColor.r(), strokeColor.g(), strokeColor.b()},
          m_strokeAlpha(strokeColor.a())
    {
    }

    // Fills the tables and bitmaps and then fixes the cell size, so it must run once, before
    // render. Each byte value is passed to FreeType directly as a character code.
    void measure()
    {
        for (int b = FirstRendered; b < GlyphCount; ++b) {
            // A byte that cannot be loaded keeps its zero entries, and render then leaves its cell
            // empty.
            if (FT_Load_Char(m_face, b, FT_LOAD_DEFAULT) != 0) continue;
            const FT_GlyphSlot slot = m_face->glyph;
            // Advances come in 64ths of a pixel, and adding 32 rounds to the nearest one: 620 is
            // 9.69 pixels and gives 10, 600 is 9.38 and gives 9.
            int advance = static_cast<int>((slot->advance.x + 32) >> 6);
            if (m_strokeWidth > 0) advance += m_strokeWidth;

            Size size(0, 0);
            Point bearing;
            Ink& ink = m_ink[b];
            if (m_stroker) {
                // The copy has to be taken before FT_Render_Glyph below, which turns the slot's
                // outline into a bitmap that could no longer be stroked.
                const StrokedGlyph stroked(slot, m_stroker);
                if (!stroked.copyFailed()) {
                    if (!stroked.ok()) continue;
                    const FT_BitmapGlyph glyph = stroked.bitmapGlyph();
                    size = Size(static_cast<int>(glyph->bitmap.width), static_cast<int>(glyph->bitmap.rows));
                    bearing = Point(glyph->left, glyph->top);
                    ink.outline = Coverage::of(glyph->bitmap);
                    // The fill goes inside the outline, shifted by the difference of the two
                    // bitmaps' origins.
                    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0) {
                        ink.fill = Coverage::of(slot->bitmap);
                        // Tops are measured upwards from the baseline, so the vertical difference
                        // is taken the other way round. An outline at left -1, top 12 and a fill
                        // at left 1, top 10 give a shift of 2 right and 2 down.
                        ink.fillShift = Point(slot->bitmap_left - glyph->left, glyph->top - slot->bitmap_top);
                    }
                }
            } else if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0) {
                size = Size(static_cast<int>(slot->bitmap.width), static_cast<int>(slot->bitmap.rows));
                bearing = Point(slot->bitmap_left, slot->bitmap_top);
                ink.outline = Coverage::of(slot->bitmap);
            }

            m_tables.size[b] = size;
            m_tables.advance[b] = advance;
            m_tables.bearing[b] = bearing;
            m_cellWidth = std::max(m_cellWidth, size.width());
            m_cellHeight = std::max(m_cellHeight, size.height());
        }
        // Two empty pixels stay to the right of and below even the largest glyph, so smooth
        // sampling at its edge does not pick up the neighbouring cell. A largest glyph of 14 x 18
        // gives cells of 16 x 20 and an atlas of 256 x 320.
        m_cellWidth += 2;
        m_cellHeight += 2;
    }

    // Needs the cell size and bitmaps from measure, and adds the atlas rectangles to the tables.
    ImagePtr render()
    {
        GlyphAtlas atlas(GridCells * m_cellWidth, GridCells * m_cellHeight);
        for (int b = FirstRendered; b < GlyphCount; ++b) {
            const Size& size = m_tables.size[b];
            if (size.width() == 0 || size.height() == 0) continue;
            const int x = (b % GridCells) * m_cellWidth;
            const int y = (b / GridCells) * m_cellHeight;
            // Both corners belong to the glyph, hence the -1. In cells of 16 x 20, a 10 x 12 'A'
            // covers (16, 80) to (25, 91).
            m_tables.rect[b] = Rect(Point(x, y), Point(x + size.width() - 1, y + size.height() - 1));
            if (m_stroker)
                renderStroked(atlas, m_ink[b], size, x, y);
            else
                renderPlain(atlas, m_ink[b], x, y);
        }
        return atlas.toImage();
    }

    const GlyphTables& tables() const { return m_tables; }

private:
    // What a glyph puts into its cell: its bitmap (the outline when stroked) and the stroked
    // glyph's fill, empty when it did not render.
    struct Ink
    {
        Coverage outline;
        Coverage fill;
        Point fillShift;
    };

    static void renderPlain(GlyphAtlas& atlas, const Ink& ink, int x, int y)
    {
        for (int r = 0; r < ink.outline.rows; ++r)
            for (int c = 0; c < ink.outline.columns; ++c) atlas.put(x + c, y + r, ink.outline.at(c, r));
    }

    // The outline goes in first and the white fill over it, so the stroke colour shows only where
    // the fill does not fully cover it.
    void renderStroked(GlyphAtlas& atlas, const Ink& ink, const Size& size, int x, int y) const
    {
        for (int r = 0; r < ink.outline.rows; ++r) {
            for (int c = 0; c < ink.outline.columns; ++c) {
                // Scales the coverage by the stroke's own alpha, rounded to the nearest value:
                // coverage 200 at alpha 128 gives 25727 / 255, which is 100.
                const auto alpha = static_cast<uint8_t>((ink.outline.at(c, r) * m_strokeAlpha + 127) / 255);
                if (alpha != 0) atlas.composite(x + c, y + r, m_strokeColor, alpha);
            }
        }
        for (int r = 0; r < ink.fill.rows; ++r) {
            for (int c = 0; c < ink.fill.columns; ++c) {
                const uint8_t coverage = ink.fill.at(c, r);
                const int cx = c + ink.fillShift.x;
                const int cy = r + ink.fillShift.y;
                // The fill is cut to the outline's size, so a fill reaching further cannot spill
                // into the next cell.
                if (coverage == 0 || cx < 0 || cy < 0 || cx >= size.width() || cy >= size.height()) continue;
                if (!atlas.contains(x + cx, y + cy)) continue;
                atlas.composite(x + cx, y + cy, Rgb{255, 255, 255}, coverage);
            }
        }
    }

    FT_Face m_face;
    FT_Stroker m_stroker;
    int m_strokeWidth;
    Rgb m_strokeColor;
    int m_strokeAlpha;
    GlyphTables m_tables;
    // Filled by measure and read by render, indexed by byte value like the tables.
    std::array<Ink, GlyphCount> m_ink{};
    int m_cellWidth{0};
    int m_cellHeight{0};
};

// Returns the first path that exists, or an empty string. "Sans" is looked up as "Sans.ttf", while
// "Sans.OTF" stays as written because the extension is compared in lower case. A name starting
// with a slash is tried only as it stands.
std::string findFontFile(const std::string& given)
{
    std::string name = given;
    std::string lower = name;
    stdext::tolower(lower);
    if (!lower.ends_with(".ttf") && !lower.ends_with(".otf")) name += ".ttf";
    if (name.starts_with('/')) return g_resources.fileExists(name) ? name : std::string();
    for (const std::string& candidate : {name, "/data/fonts/ttf/" + name, "data/fonts/ttf/" + name})
        if (g_resources.fileExists(candidate)) return candidate;
    return {};
}

// Owns the face and stroker of one load.
struct FaceHandles
{
    FT_Face face{nullptr};
    FT_Stroker stroker{nullptr};
    ~FaceHandles()
    {
        // Both must be released while the FreeType library is still open, so this has to happen
        // before TTFLoader::terminate.
        if (stroker) FT_Stroker_Done(stroker);
        if (face) FT_Done_Face(face);
    }
};

// The font's tables from what was rendered, all glyphs pushed down together when one has ink
// above the ascender line.
struct FontTables
{
    std::array<Rect, GlyphCount> coords{};
    std::array<Size, GlyphCount> sizes{};
    std::array<Point, GlyphCount> offsets{};
    std::array<int, GlyphCount> advances{};
    // Covers the face's line height and also the full reach from the highest to the lowest ink.
    int glyphHeight{0};
    int yShift{0};
};

// Turns bearings, which count up from the baseline, into offsets that count down from the top of
// the line. With an ascender of 12, a glyph with top 14 and height 17 starts at -2 and ends at 15.
// The shift becomes 2, the glyph's own offset 0, and the height at least 17.
FontTables buildFontTables(const GlyphTables& tables, FT_Face face, int pixelSize)
{
    const int ascender = static_cast<int>(face->size->metrics.ascender >> 6);
    const int lineHeight = static_cast<int>(face->size->metrics.height >> 6);
    // Starting at 0 means the shift is never negative: glyphs that all stay below the ascender
    // line are not pulled up.
    int minTop = 0;
    int maxBottom = 0;
    for (int b = FirstRendered; b < GlyphCount; ++b) {
        if (tables.size[b].height() == 0) continue;
        const int t = ascender - tables.bearing[b].y;
        minTop = std::min(minTop, t);
        maxBottom = std::max(maxBottom, t + tables.size[b].height());
    }

    FontTables font;
    font.yShift = -minTop;
    font.glyphHeight = std::max(lineHeight, maxBottom - minTop);
    for (int b = 0; b < GlyphCount; ++b) {
        const Size& size = tables.size[b];
        const Point& bearing = tables.bearing[b];
        font.sizes[b] = size;
        font.coords[b] = tables.rect[b];
        font.offsets[b] = size.height() > 0 ? Point(bearing.x, font.yShift + ascender - bearing.y) : Point(0, 0);
        // A glyph without a positive advance would be drawn over by the next one, so its width and
        // any positive left bearing are used instead.
        if (tables.advance[b] > 0)
            font.advances[b] = tables.advance[b];
        else
            font.advances[b] = size.width() > 0 ? size.width() + std::max(bearing.x, 0) : 0;
    }

    // A space never draws, even where the face has ink for it.
    if (font.advances[32] <= 0) font.advances[32] = pixelSize / 3;
    // Must come after the loop, which has just copied the face's own values for the space.
    font.sizes[32] = Size(0, 0);
    font.offsets[32] = Point(0, 0);
    font.sizes[127].setWidth(1);
    font.advances[127] = 1;
    // The newline lies below the first rendered byte, so the loop left it empty. It gets the
    // height of a line but does not move the pen.
    font.sizes[10] = Size(1, font.glyphHeight);
    font.advances[10] = 0;
    return font;
}

} // namespace

void TTFLoader::init()
{
    if (g_initialized) return;
    if (FT_Init_FreeType(&g_library) != 0) {
        g_library = nullptr;
        g_logger.error("Failed to initialize FreeType library");
        return;
    }
    g_initialized = true;
}

// Finished fonts need no library handle, because load closes the face and keeps only the picture
// and the tables.
void TTFLoader::terminate()
{
    if (!g_initialized) return;
    FT_Done_FreeType(g_library);
    g_library = nullptr;
    g_initialized = false;
}

bool TTFLoader::isInitialized()
{
    return g_initialized;
}

// For "fonts/v1.2/Sans.ttf" at size 14 with an opaque red stroke of 2, the name is
// "Sans_14_s2_ff0000ff". Without a stroke it is "Sans_14", and the colour is ignored.
std::string TTFLoader::fontName(const std::string& file, int pixelSize, int strokeWidth, const Color& strokeColor)
{
    // The directory goes first, so that a dot in a folder name does not cut the file name.
    std::string base = file;
    if (const auto slash = base.find_last_of("/\\"); slash != std::string::npos) base.erase(0, slash + 1);
    if (const auto dot = base.rfind('.'); dot != std::string::npos) base.resize(dot);
    std::string name = fmt::format("{}_{}", base, pixelSize);
    if (strokeWidth > 0)
        name += fmt::format("_s{}_{:02x}{:02x}{:02x}{:02x}", strokeWidth, strokeColor.r(), strokeColor.g(),
                            strokeColor.b(), strokeColor.a());
    return name;
}

BitmapFontPtr TTFLoader::load(const std::string& file, int pixelSize, int strokeWidth, const Color& strokeColor)
{
    if (!g_initialized) {
        g_logger.error("FreeType library not initialized. Call TTFLoader::init() first");
        return nullptr;
    }
    try {
        const std::string path = findFontFile(file);
        if (path.empty()) {
            g_logger.error("TTF font file not found: {} (searched in /data/fonts/ and other locations)", file);
            return nullptr;
        }
        // FreeType reads the face from these bytes until the face is closed.
        const std::string bytes = g_resources.readFileContents(path);
        if (bytes.empty()) {
            g_logger.error("Failed to read TTF file: " + file);
            return nullptr;
        }

        // Declared after the font bytes and so destroyed before them: the face is closed while its
        // data still exists, on each way out of this block.
        FaceHandles handles;
        if (FT_New_Memory_Face(g_library, reinterpret_cast<const FT_Byte*>(bytes.data()),
                               static_cast<FT_Long>(bytes.size()), 0, &handles.face) != 0) {
            handles.face = nullptr;
            g_logger.error("Failed to load TTF font: " + file);
            return nullptr;
        }
        // A width of 0 tells FreeType to use the height for both. A negative size is raised to 0
        // first, since the unsigned cast would make it huge.
        if (FT_Set_Pixel_Sizes(handles.face, 0, static_cast<FT_UInt>(std::max(pixelSize, 0))) != 0) {
            g_logger.error("Failed to set font size: " + file);
            return nullptr;
        }

        // The name is made from the requested stroke, before the width can be set to 0 below, so a
        // font that falls back to plain glyphs still carries the name that was asked for.
        auto font = std::make_shared<BitmapFont>(fontName(file, pixelSize, strokeWidth, strokeColor));

        if (strokeWidth > 0) {
            if (FT_Stroker_New(g_library, &handles.stroker) != 0) {
                handles.stroker = nullptr;
                g_logger.error("Failed to create FreeType stroker");
                // The font is then loaded without an outline; clearing the width also keeps
                // measure from widening the advances.
                strokeWidth = 0;
            } else {
                // The radius is in 64ths of a pixel: a width of 2 becomes 128 and reaches 2 pixels
                // out from the glyph's edge.
                FT_Stroker_Set(handles.stroker, static_cast<FT_Fixed>(strokeWidth) * 64, FT_STROKER_LINECAP_ROUND,
                               FT_STROKER_LINEJOIN_ROUND, 0);
            }
        }

        FaceLoader loader(handles.face, handles.stroker, strokeWidth, strokeColor);
        loader.measure();
        const ImagePtr image = loader.render();
        font->m_texture = std::make_shared<Texture>(image);
        // The texture has no GL name yet, so this only sets a flag. The picture is uploaded, and
        // the filter applied, once the texture is created.
        font->m_texture->setSmooth(true);
        // Must follow render, which fills in the rectangles copied here.
        FontTables tables = buildFontTables(loader.tables(), handles.face, pixelSize);
        font->m_glyphHeight = tables.glyphHeight;
        font->m_firstGlyph = FirstRendered;
        font->m_yOffset = tables.yShift;
        font->m_glyphSpacing = Size(0, 0);
        font->m_glyphsSize = tables.sizes;
        font->m_glyphsTextureCoords = tables.coords;
        font->m_glyphsOffset = tables.offsets;
        font->m_glyphsAdvance = tables.advances;
        return font;
    } catch (const std::exception& e) {
        // The handles are already released at this point, as leaving the try block destroyed them.
        g_logger.error(fmt::format("Exception loading TTF font {}: {}", file, e.what()));
        return nullptr;
    }
}
