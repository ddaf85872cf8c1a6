/*
 * Keeps a text's layout and screen coordinates between draws. Changing the text, font or alignment
 * lays the glyphs out again and marks the coordinates stale; the next draw with a valid rectangle
 * rebuilds them and adds the buffer to the current pool.
 */
#include "framework/graphics/text/cachedtext.h"

#include "framework/graphics/coordsbuffer.h"
#include "framework/graphics/drawpool.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/graphics/texture.h"

CachedText::CachedText() : m_coords(std::make_shared<CoordsBuffer>()) {}

void CachedText::draw(const Rect& rect, const Color& color)
{
    // An invalid rectangle is also the "rebuild" mark; it holds no glyph, so nothing is drawn.
    if (!m_font || !rect.isValid()) return;

    const AtlasRegion* region = currentAtlasRegion(m_font->getTexture().get());
    // The buffer holds source coordinates already shifted to the atlas place, so a change of
    // region makes them stale even when the rectangle is the same.
    if (region != m_cachedAtlasRegion) {
        m_cachedAtlasRegion = region;
        m_cachedScreenCoords = Rect();
    }

    if (rect != m_cachedScreenCoords) {
        m_cachedScreenCoords = rect;
        m_font->fillTextCoords(*m_coords, m_text, m_textSize, m_align, rect, m_glyphsPositions);
    }

    if (DrawPool* pool = g_drawPool.getCurrentPool()) {
        DrawMethod method;
        pool->add(color, m_font->getTexture(), method, m_coords);
    }
}

void CachedText::update()
{
    if (m_font) m_font->calculateGlyphsPositions(m_text, m_align, m_glyphsPositions, &m_textSize);
    m_cachedScreenCoords = Rect();
}

void CachedText::wrapText()
{
    if (!m_font) return;
    // The inserted breaks become part of the stored text, so setText compares new text with the
    // wrapped form.
    m_text = m_font->wrapText(m_text, WrapWidth);
    update();
}

void CachedText::setText(const std::string& text)
{
    if (text == m_text) return;
    m_text = text;
    update();
}

void CachedText::setFont(const BitmapFontPtr& font)
{
    if (font == m_font) return;
    m_font = font;
    update();
}

void CachedText::setAlign(Fw::AlignmentFlag align)
{
    if (align == m_align) return;
    m_align = align;
    update();
}
