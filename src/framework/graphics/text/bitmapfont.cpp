/*
 * Builds a font's per-byte tables from a description node and a texture divided into equal cells.
 * Loading checks the cell size and first glyph, gets the texture, and takes glyph widths either
 * from the node or from the picture's alpha. Source rectangles and advances are derived from those
 * widths, so they must come last. The atlas lookup at the end serves the code that turns laid-out
 * text into coordinates.
 */
#include "framework/graphics/text/bitmapfont.h"

#include <algorithm>

#include <fmt/format.h>

#include "framework/graphics/drawpool.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/graphics/image.h"
#include "framework/graphics/texture.h"
#include "framework/graphics/textureatlas.h"
#include "framework/graphics/texturemanager.h"
#include "framework/klml/klmlnode.h"

namespace {

// The node's source is "file:line"; the texture is named relative to the file's directory.
std::string resolveTexturePath(const std::string& texture, const std::string& source)
{
    if (texture.starts_with('/')) return texture;
    // Cutting at the last colon keeps colons earlier in the path. For the source
    // "/fonts/a.klfont:3" and the texture "a.png" the result is "/fonts/a.png".
    const std::string file = source.substr(0, source.rfind(':'));
    const auto slash = file.rfind('/');
    return slash == std::string::npos ? texture : file.substr(0, slash + 1) + texture;
}

// The rightmost column of the cell with ink in its top `rows` rows, plus one; 0 for none.
int inkedWidth(const Image& image, int x0, int y0, int columns, int rows)
{
    const int width = image.getWidth();
    const uint8_t* pixels = image.getPixelData();
    // The cell is cut to the image, so the loops never read past it. A cell wholly below the image
    // gets a row count of zero or less and yields 0.
    columns = std::min(columns, width - x0);
    rows = std::min(rows, image.getHeight() - y0);
    int inked = 0;
    // The scan goes through all columns instead of stopping at an empty one, because a glyph such
    // as a double quote has gaps between its inked columns.
    for (int x = 0; x < columns; ++x) {
        for (int y = 0; y < rows; ++y) {
            // The fourth byte of a pixel is its alpha; the caller has already checked that pixels
            // have four bytes.
            if (pixels[(static_cast<std::size_t>(y0 + y) * width + x0 + x) * 4 + 3] != 0) {
                inked = x + 1;
                break;
            }
        }
    }
    return inked;
}

} // namespace

BitmapFont::BitmapFont(std::string name) : m_name(std::move(name))
{
    m_glyphsSize.fill(Size(-1, -1));
}

void BitmapFont::load(const KLMLNodePtr& fontNode)
{
    const std::string textureFile =
        resolveTexturePath(fontNode->at("texture")->value<std::string>(), fontNode->source());
    const Size glyphSize = fontNode->at("glyph-size")->value<Size>();
    const int spaceWidth = fontNode->valueAt<int>("space-width", glyphSize.width());
    m_glyphHeight = fontNode->at("height")->value<int>();
    m_yOffset = fontNode->valueAt<int>("y-offset", 0);
    m_firstGlyph = fontNode->valueAt<int>("first-glyph", 32);
    m_glyphSpacing = fontNode->valueAt<Size>("spacing", Size(0, 0));

    // Cells are counted by dividing by the cell width, and the first glyph indexes the tables.
    if (glyphSize.width() <= 0 || glyphSize.height() <= 0)
        throw KLMLException(
            fontNode, fmt::format("glyph-size must be positive, got {}x{}", glyphSize.width(), glyphSize.height()));
    if (m_firstGlyph < 0 || m_firstGlyph >= GlyphCount)
        throw KLMLException(fontNode, fmt::format("first-glyph must lie within 0 and 255, got {}", m_firstGlyph));

    m_texture = g_textures.getTexture(textureFile, false);
    // Without a texture the glyph tables stay as constructed, and the layout code emits no
    // rectangles for the font.
    if (!m_texture) return;
    m_texture->create();
    const int cellWidth = glyphSize.width();
    const int cellHeight = glyphSize.height();
    const int columns = m_texture->getWidth() / cellWidth;
    if (columns <= 0)
        throw KLMLException(fontNode, fmt::format("texture '{}' is {} pixels wide, narrower than one glyph cell of {}",
                                                  textureFile, m_texture->getWidth(), cellWidth));

    if (const auto fixed = fontNode->get("fixed-glyph-width")) {
        const int width = fixed->value<int>();
        for (int b = m_firstGlyph; b < GlyphCount; ++b) m_glyphsSize[b] = Size(width, m_glyphHeight);
    } else {
        measureGlyphWidths(textureFile, cellWidth, cellHeight);
    }

    // These widths are set after both branches because either could overwrite them. A space has no
    // ink, so measuring would give it the whole cell width.
    m_glyphsSize[32].setWidth(spaceWidth);
    m_glyphsSize[127].setWidth(1);
    m_glyphsSize[10] = Size(1, m_glyphHeight);

    // Cells run left to right, then down. With 16x16 cells, a texture 256 wide and first glyph 32,
    // byte 65 has index 33 and its cell starts at (16, 32). Rectangle corners are inclusive, so a
    // width of 9 ends at x 24.
    for (int b = m_firstGlyph; b < GlyphCount; ++b) {
        const int i = b - m_firstGlyph;
        const int x = (i % columns) * cellWidth;
        const int y = (i / columns) * cellHeight;
        m_glyphsTextureCoords[b] = Rect(Point(x, y), Point(x + m_glyphsSize[b].width() - 1, y + m_glyphHeight - 1));
        m_glyphsOffset[b] = Point(0, 0);
        m_glyphsAdvance[b] = m_glyphsSize[b].width();
    }
    // Bytes before the first glyph have no cell in the texture, so they contribute no advance.
    for (int b = 0; b < m_firstGlyph; ++b) {
        m_glyphsOffset[b] = Point(0, 0);
        m_glyphsAdvance[b] = 0;
    }
}

void BitmapFont::measureGlyphWidths(const std::string& textureFile, int cellWidth, int cellHeight)
{
    const ImagePtr image = Image::load(textureFile);
    if (!image || image->getBpp() != 4) return;
    const int columns = image->getWidth() / cellWidth;
    if (columns <= 0) return;
    for (int b = m_firstGlyph; b < GlyphCount; ++b) {
        const int i = b - m_firstGlyph;
        const int x0 = (i % columns) * cellWidth;
        const int y0 = (i / columns) * cellHeight;
        const int inked = inkedWidth(*image, x0, y0, cellWidth, m_glyphHeight);
        // A cell without ink counts as full width, so a blank glyph still takes up room in a line.
        m_glyphsSize[b] = Size(inked > 0 ? inked : cellWidth, m_glyphHeight);
    }
}

const AtlasRegion* currentAtlasRegion(const Texture* texture)
{
    if (!texture) return nullptr;
    const DrawPool* pool = g_drawPool.getCurrentPool();
    if (!pool || !pool->getAtlas()) return nullptr;
    const AtlasRegion* region = texture->getAtlasRegionAt(pool->getAtlas()->getId());
    // The acquire load keeps reads of the region's fields from moving ahead of the flag check.
    // Until the flag is set callers get null and use the texture's own coordinates.
    return region && region->ready.load(std::memory_order_acquire) ? region : nullptr;
}
