/*
 * Lays text out byte by byte and turns it into clipped glyph rectangles. The first step finds pen
 * positions and the box size, aligning each line within the widest one; the second aligns that box
 * within the screen rectangle, cuts glyphs at its edges and passes them to a callback. The public
 * methods differ in what the callback does: collect pairs, fill one buffer, fill a buffer per
 * colour, or draw. Both steps need the same text and alignment, since horizontal alignment takes
 * effect in each.
 */
#include <algorithm>

#include <absl/container/flat_hash_map.h>

#include "framework/graphics/coordsbuffer.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/graphics/text/bitmapfont.h"
#include "framework/graphics/textureatlas.h"

namespace {

// Layout runs on the logic thread and in the pool-filling tasks at once; each thread keeps its
// own scratch vectors, which only grow.
thread_local std::vector<int> t_lineWidths;
// Entries past the current text's length, and those of its control bytes, may be left over from
// earlier texts.
thread_local std::vector<Point> t_glyphsPositions;

bool hasBit(Fw::AlignmentFlag align, Fw::AlignmentFlag bit)
{
    return (static_cast<uint32_t>(align) & bit) != 0;
}

// Right wins over centre, and left is the fallback. Room is negative when the text is wider than
// its space: -10 gives -10 for right alignment, cutting the text's start, and -5 for centre,
// cutting both ends.
int horizontalShift(Fw::AlignmentFlag align, int room)
{
    if (hasBit(align, Fw::AlignRight)) return room;
    if (hasBit(align, Fw::AlignHorizontalCenter)) return room / 2;
    return 0;
}

int verticalShift(Fw::AlignmentFlag align, int room)
{
    if (hasBit(align, Fw::AlignBottom)) return room;
    if (hasBit(align, Fw::AlignVerticalCenter)) return room / 2;
    return 0;
}

// Red in the low byte, then green, blue and alpha.
uint32_t colorKey(const Color& color)
{
    return color.rgba();
}

} // namespace

// Works in two passes, because a line can be aligned only once the widest line is known. The first
// measures the lines, the second moves the pen. Text that needs neither line alignment nor a box
// size skips the first.
void BitmapFont::calculateGlyphsPositions(std::string_view text, Fw::AlignmentFlag align,
                                          std::vector<Point>& glyphsPositions, Size* textBoxSize) const
{
    const int textLength = static_cast<int>(text.size());
    // An empty text has no width but keeps the height of one line.
    if (textBoxSize && textLength == 0) {
        *textBoxSize = Size(0, m_yOffset + m_glyphHeight);
        return;
    }
    if (static_cast<int>(glyphsPositions.size()) < textLength) glyphsPositions.resize(textLength);

    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int spacingWidth = m_glyphSpacing.width();
    const bool alignsLines = hasBit(align, Fw::AlignRight) || hasBit(align, Fw::AlignHorizontalCenter);
    auto& lineWidths = t_lineWidths;
    int widest = 0;

    if (alignsLines || textBoxSize) {
        if (lineWidths.empty()) lineWidths.resize(1);
        std::size_t line = 0;
        lineWidths[0] = 0;
        for (int i = 0; i < textLength; ++i) {
            const uint8_t glyph = bytes[i];
            if (glyph == '\n') {
                if (++line >= lineWidths.size()) lineWidths.resize(line + 1);
                // The vector is reused between calls, so an old width has to be cleared before
                // this line is summed.
                lineWidths[line] = 0;
            } else if (glyph >= 32) {
                // With advances 5, 6 and 7 and spacing 1, a line measures 5 + 1 + 6 + 1 + 7 = 20.
                lineWidths[line] += m_glyphsAdvance[glyph];
                // No spacing after the last glyph of a line.
                if (i + 1 < textLength && bytes[i + 1] != '\n') lineWidths[line] += spacingWidth;
                widest = std::max(widest, lineWidths[line]);
            }
        }
    }

    // For a line of 20 under a widest line of 50, right alignment starts at 30 and centre at 15.
    // Without line alignment the widths may not have been measured, so they are not read.
    const auto lineStart = [&](std::size_t line) {
        return alignsLines ? horizontalShift(align, widest - lineWidths[line]) : 0;
    };

    std::size_t line = 0;
    Point pen(lineStart(0), 0);
    for (int i = 0; i < textLength; ++i) {
        const uint8_t glyph = bytes[i];
        if (glyph == '\n') {
            pen.y += m_glyphHeight + m_glyphSpacing.height();
            pen.x = lineStart(++line);
        } else if (glyph >= 32) {
            // Bytes below 32 get no position; forEachGlyphRect skips them as well.
            glyphsPositions[i] = pen;
            pen.x += m_glyphsAdvance[glyph] + spacingWidth;
        }
    }

    // The pen's y is now the top of the last line. Three lines of height 14 with line spacing 2
    // put it at 32, so with no y-offset the box is 46 high. A trailing newline counts as one more
    // line.
    if (textBoxSize) *textBoxSize = Size(widest, m_yOffset + m_glyphHeight + pen.y);
}

// Calls emit with the byte index, the destination and the source, in rising byte order.
// Destination and source are cut by the same number of pixels, so a clipped glyph is not
// stretched.
template <typename Emit>
void BitmapFont::forEachGlyphRect(std::string_view text, const Size& textBoxSize, Fw::AlignmentFlag align,
                                  const Rect& screenCoords, const std::vector<Point>& glyphsPositions,
                                  Emit&& emit) const
{
    if (!screenCoords.isValid() || !m_texture) return;

    const int dy = verticalShift(align, screenCoords.height() - textBoxSize.height());
    const int dx = horizontalShift(align, screenCoords.width() - textBoxSize.width());
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    // Positions laid out for a shorter text name no glyph past their end.
    const std::size_t count = std::min(text.size(), glyphsPositions.size());

    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t glyph = bytes[i];
        if (glyph < 32) continue;
        const Size& size = m_glyphsSize[glyph];
        if (size.width() == 0 || size.height() == 0) continue;

        // From here gx and gy are relative to the screen rectangle's top left corner, so negative
        // values mean the glyph starts outside it.
        const int gx = dx + m_glyphsOffset[glyph].x + glyphsPositions[i].x;
        const int gy = dy + m_glyphsOffset[glyph].y + glyphsPositions[i].y;
        if (gy + size.height() - 1 < 0 || gx + size.width() - 1 < 0) continue;

        Rect source = m_glyphsTextureCoords[glyph];
        // With gx at -3 and a width of 8, the source starts 3 pixels further right and the
        // destination is 5 wide from the left edge.
        if (gy < 0) source.setTop(source.top() - gy);
        if (gx < 0) source.setLeft(source.left() - gx);

        Rect dest(Point(screenCoords.left() + std::max(gx, 0), screenCoords.top() + std::max(gy, 0)),
                  Point(screenCoords.left() + gx + size.width() - 1, screenCoords.top() + gy + size.height() - 1));
        if (dest.right() < screenCoords.left() || dest.left() > screenCoords.right() ||
            dest.bottom() < screenCoords.top() || dest.top() > screenCoords.bottom())
            continue;

        // Edges are inclusive: a glyph ending at 105 in a rectangle ending at 100 loses its last 5
        // rows in both rectangles.
        if (dest.bottom() > screenCoords.bottom()) {
            source.setBottom(source.bottom() - (dest.bottom() - screenCoords.bottom()));
            dest.setBottom(screenCoords.bottom());
        }
        if (dest.right() > screenCoords.right()) {
            source.setRight(source.right() - (dest.right() - screenCoords.right()));
            dest.setRight(screenCoords.right());
        }
        emit(i, dest, source);
    }
}

GlyphRects BitmapFont::getDrawTextCoords(std::string_view text, const Size& textBoxSize, Fw::AlignmentFlag align,
                                         const Rect& screenCoords, const std::vector<Point>& glyphsPositions) const
{
    GlyphRects rects;
    rects.reserve(text.size());
    forEachGlyphRect(text, textBoxSize, align, screenCoords, glyphsPositions,
                     [&](std::size_t, const Rect& dest, const Rect& source) { rects.emplace_back(dest, source); });
    return rects;
}

void BitmapFont::fillTextCoords(CoordsBuffer& coords, std::string_view text, const Size& textBoxSize,
                                Fw::AlignmentFlag align, const Rect& screenCoords,
                                const std::vector<Point>& glyphsPositions) const
{
    // Clearing comes first, so a text with no visible glyph leaves an empty buffer rather than the
    // previous coordinates.
    coords.clear();
    const AtlasRegion* region = currentAtlasRegion(m_texture.get());
    // In a region at x 512, a glyph at x 16 of the font texture is read from x 528 of the atlas
    // page.
    const Point shift = region ? Point(region->x, region->y) : Point(0, 0);
    forEachGlyphRect(
        text, textBoxSize, align, screenCoords, glyphsPositions,
        [&](std::size_t, const Rect& dest, const Rect& source) { coords.addRect(dest, source.translated(shift)); });
}

void BitmapFont::fillTextColorCoords(TextColorCoords& colorCoords, std::string_view text,
                                     const TextColorRuns& textColors, const Size& textBoxSize, Fw::AlignmentFlag align,
                                     const Rect& screenCoords, const std::vector<Point>& glyphsPositions) const
{
    colorCoords.clear();
    if (textColors.empty()) return;

    // Runs of equal colour share one buffer: red, white, red gives two.
    absl::flat_hash_map<uint32_t, CoordsBufferPtr> buffers;
    // The run index only moves forward, so runs must be sorted by position. With runs at 0 and 5,
    // bytes 0 to 4 take the first colour and byte 5 the second. Bytes before the first run's
    // position also take its colour.
    std::size_t run = 0;
    forEachGlyphRect(text, textBoxSize, align, screenCoords, glyphsPositions,
                     [&](std::size_t i, const Rect& dest, const Rect& source) {
                         while (run + 1 < textColors.size() && static_cast<int>(i) >= textColors[run + 1].first) ++run;
                         CoordsBufferPtr& buffer = buffers[colorKey(textColors[run].second)];
                         // The map creates a null pointer for a colour it has not seen, so the
                         // buffer is made at its first visible glyph. Colours without one get no
                         // entry.
                         if (!buffer) buffer = std::make_shared<CoordsBuffer>();
                         const AtlasRegion* region = currentAtlasRegion(m_texture.get());
                         buffer->addRect(dest, region ? source.translated(region->x, region->y) : source);
                     });

    colorCoords.reserve(buffers.size());
    // The colour is rebuilt from its key. The hash map's order is unspecified, so callers must not
    // expect the colours in text order.
    for (auto& [key, buffer] : buffers) colorCoords.emplace_back(Color(key), std::move(buffer));
}

void BitmapFont::drawText(std::string_view text, const Rect& screenCoords, const Color& color,
                          Fw::AlignmentFlag align) const
{
    Size textBoxSize;
    auto& positions = t_glyphsPositions;
    calculateGlyphsPositions(text, align, positions, &textBoxSize);
    // Sources are passed in the font texture's own coordinates, without the atlas shift that the
    // fill methods apply.
    forEachGlyphRect(text, textBoxSize, align, screenCoords, positions,
                     [&](std::size_t, const Rect& dest, const Rect& source) {
                         g_drawPool.addTexturedRect(dest, m_texture, source, color);
                     });
}

// The result includes the spacing after the glyph. A byte without an advance falls back to the
// width of its picture.
int BitmapFont::singleByteWidth(uint8_t byte) const
{
    const int advance = m_glyphsAdvance[byte];
    return (advance > 0 ? advance : m_glyphsSize[byte].width()) + m_glyphSpacing.width();
}

// Measures the bytes as one text, with no spacing after the last: two advances of 6 with spacing 1
// give 13, while two singleByteWidth calls add up to 14. This overwrites the thread's scratch
// positions, so no caller may still be using them.
int BitmapFont::multiByteWidth(std::string_view bytes) const
{
    Size box;
    calculateGlyphsPositions(bytes, Fw::AlignTopLeft, t_glyphsPositions, &box);
    return box.width();
}
