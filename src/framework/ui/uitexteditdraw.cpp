/*
 * Paints the field in the foreground UI pane, back to front: the widget's frame, the placeholder
 * or the glyphs, the selection and last the cursor. It works from the glyph records and positions
 * left by the layout and requests a new layout when the font's atlas region changes. A dirty flag
 * taken at the start of the frame decides whether the selection highlight is rebuilt or replayed
 * from its cache. The blink needs no timer, as each draw derives its phase from m_cursorTicks.
 */
#include <algorithm>
#include <vector>

#include "framework/core/clock.h"
#include "framework/core/eventdispatcher.h"
#include "framework/graphics/coordsbuffer.h"
#include "framework/graphics/drawpool.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/graphics/texture.h"
#include "framework/luaengine/luainterface.h"
#include "framework/ui/uitextedit.h"

namespace {

// The cursor shows for the first part of each blink period.
constexpr int64_t CursorShownMillis = 333;
// Milliseconds 0 to 333 show the cursor, 334 to 665 hide it, and from 666 on drawCursor starts the
// next period.
constexpr int64_t CursorPeriodMillis = 666;
// Matches the base widget drawing: fainter backgrounds are skipped.
constexpr float MinVisibleAlpha = 0.003f;

} // namespace

// Runs on the task filling the UI pool: nothing here may enter Lua, so its own layout passes
// dontFireLuaCall.
void UITextEdit::drawSelf(DrawPoolType drawPane)
{
    if (drawPane != DrawPoolType::ForegroundUI) return;

    if (m_backgroundColor.aF() > MinVisibleAlpha) drawBackground(m_rect);
    drawBorder(m_rect);
    drawImage(m_rect);
    drawIcon(m_rect);

    // Without a font texture there is no text, selection or cursor, but the frame above is still
    // painted.
    if (!m_font || !m_font->getTexture()) return;
    const TexturePtr& texture = m_font->getTexture();

    // Taken and cleared up front: a mark set later in this frame is kept for the next one, while
    // the local value tells drawSelection whether its cache is stale.
    const bool dirty = m_glyphsDirty;
    m_glyphsDirty = false;
    if (const AtlasRegion* region = currentAtlasRegion(texture.get()); region != m_textAtlasRegion) {
        // Stored before the layout is requested, so one region change asks for one layout and not
        // for another in each frame until it has run.
        m_textAtlasRegion = region;
        // An auto-sized field resizes, and geometry events run Lua: off the logic thread the
        // layout goes there. The records need no change meanwhile, the pool maps sources into
        // the atlas page itself.
        if (LuaInterface::isOnLuaThread()) {
            update(false, true);
        } else {
            // The captured pointer keeps the object alive until the event runs. The widget may
            // have been destroyed by then, hence the check inside.
            g_dispatcher.addEvent([self = std::static_pointer_cast<UITextEdit>(shared_from_this())] {
                if (!self->isDestroyed()) self->update(false, true);
            });
        }
    }

    // The records can differ in number from the displayed bytes, so the shorter of the two bounds
    // all indexing below.
    const int32_t n = std::min(displayedLength(), static_cast<int32_t>(m_glyphRecords.size()));
    if (n == 0 && m_placeholderColor.rgba() != 0 && !m_placeholder.empty() && m_placeholderFont)
        m_placeholderFont->drawText(m_placeholder, m_drawArea, m_placeholderColor,
                                    static_cast<Fw::AlignmentFlag>(m_placeholderAlign));

    if (m_color.a() != 0) {
        // Counts the colour runs that begin at or before byte i, so the current run is segment -
        // 1. With runs at 0 and 4, byte 3 takes the first colour and byte 4 the second; bytes
        // ahead of the first run take m_color.
        std::size_t segment = 0;
        for (int32_t i = 0; i < n; ++i) {
            const auto& [dest, src] = m_glyphRecords[static_cast<std::size_t>(i)];
            if (!dest.isValid() || !src.isValid()) continue;
            while (segment < m_drawTextColors.size() && m_drawTextColors[segment].first <= i) ++segment;
            const Color& color = segment > 0 ? m_drawTextColors[segment - 1].second : m_color;
            g_drawPool.addTexturedRect(dest, texture, src, color);
        }
    }

    if (DrawPool* pool = g_drawPool.getCurrentPool();
        pool && m_textDrawCoords && m_textDrawCoords->getVertexCount() > 0) {
        DrawMethod method;
        pool->add(m_color, nullptr, method, m_textDrawCoords);
    }

    if (hasSelection()) drawSelection(n, dirty);
    drawCursor();
}

void UITextEdit::drawSelection(int32_t n, bool dirty)
{
    const int32_t first = std::clamp(toDisplayed(m_selectionStart), 0, n);
    const int32_t last = std::clamp(toDisplayed(m_selectionEnd), 0, n);
    if (dirty) {
        m_selectedGlyphs.clear();
        m_selectionRects.clear();
        const Size* glyphsSize = m_font->getGlyphsSize();
        const Point* glyphsOffset = m_font->getGlyphsOffset();
        const int32_t glyphHeight = m_font->getGlyphHeight();
        const auto positions = static_cast<int32_t>(m_glyphsPositions.size());
        const Rect padded(Point(m_rect.left() + m_paddingLeft, m_rect.top() + m_paddingTop),
                          Point(m_rect.right() - m_paddingRight, m_rect.bottom() - m_paddingBottom));
        const auto* bytes = reinterpret_cast<const uint8_t*>(m_displayedText.data());
        for (int32_t i = first; i < last; ++i) {
            const auto& record = m_glyphRecords[static_cast<std::size_t>(i)];
            if (record.first.isValid()) m_selectedGlyphs.push_back(record);
            if (i >= positions) continue;
            const uint8_t c = bytes[i];
            const Point& pos = m_glyphsPositions[static_cast<std::size_t>(i)];
            const int32_t cellX = m_drawArea.left() + glyphsOffset[c].x + pos.x - m_textVirtualOffset.x;
            int32_t width = 0;
            const int32_t next = i + 1;
            const bool nextOnRow = next < positions && next < displayedLength() &&
                                   m_glyphsPositions[static_cast<std::size_t>(next)].y == pos.y;
            const int32_t nextEdge =
                nextOnRow ? m_glyphsPositions[static_cast<std::size_t>(next)].x + glyphsOffset[bytes[next]].x : 0;
            // A cell reaches to where the next glyph on the row begins, so that neighbouring
            // highlights join: this edge at 11 and the next at 18 give a width of 7.
            if (nextOnRow && nextEdge != pos.x + glyphsOffset[c].x) {
                width = nextEdge - (pos.x + glyphsOffset[c].x);
            } else if (c >= 32) {
                width = glyphsOffset[c].x + glyphsSize[c].width();
                if (record.first.isValid()) width = std::max(width, record.first.right() - cellX);
                // Keeps a selected space at the end of a row visible even if the font gives it
                // hardly any width: a glyph height of 16 yields at least 4.
                if (c == ' ') width = std::max(width, glyphHeight / 4);
            } else if (c == '\n') {
                width = glyphHeight / 4;
            }
            if (width <= 0) continue;
            const int32_t top = pos.y + m_drawArea.top() - m_textVirtualOffset.y;
            const Rect cell(Point(cellX, top), Point(cellX + width - 1, top + glyphHeight - 1));
            const Rect clipped = cell.intersection(padded);
            if (clipped.isValid()) m_selectionRects.push_back(clipped);
        }
    }

    // Backgrounds go down first, then the selected glyphs are drawn a second time on top of them
    // in the selection colour.
    for (const Rect& rect : m_selectionRects) g_drawPool.addFilledRect(rect, m_selectionBackgroundColor);
    for (const auto& [dest, src] : m_selectedGlyphs)
        g_drawPool.addTexturedRect(dest, m_font->getTexture(), src, m_selectionColor);
}

void UITextEdit::drawCursor()
{
    if (!isEnabled() || !m_cursorVisible || !m_cursorInView || !isActive() || m_cursorPos < 0) return;

    const int64_t elapsed = g_clock.millis() - m_cursorTicks;
    if (elapsed >= CursorPeriodMillis) {
        m_cursorTicks = g_clock.millis();
        return;
    }
    if (elapsed > CursorShownMillis) return;

    const std::vector<Line> lines = screenLines(LineFallback::Cursor);
    const int32_t D = toDisplayed(m_cursorPos);
    // Both ends count as inside and the first match wins, so a cursor on a boundary shared by two
    // lines stays on the earlier one.
    const auto found =
        std::find_if(lines.begin(), lines.end(), [D](const Line& l) { return l.start <= D && D <= l.end; });
    const Line& line = found != lines.end() ? *found : lines.back();
    const auto records = static_cast<int32_t>(m_glyphRecords.size());
    int32_t x = line.left;
    // The cursor stands at the left edge of the glyph it precedes. Behind the last byte there is
    // no such glyph: in "abc" with D at 3 it takes the right edge of c, and in an empty text the
    // line's left side.
    if (line.hasGlyphs && D < records && m_glyphRecords[static_cast<std::size_t>(D)].first.isValid())
        x = m_glyphRecords[static_cast<std::size_t>(D)].first.left();
    else if (D > 0 && D - 1 < records && m_glyphRecords[static_cast<std::size_t>(D - 1)].first.isValid())
        x = m_glyphRecords[static_cast<std::size_t>(D - 1)].first.right();

    const bool inSelection = hasSelection() && m_selectionStart <= m_cursorPos && m_cursorPos <= m_selectionEnd;
    const Rect cursor(Point(x, line.top), Point(x, line.top + m_font->getGlyphHeight() - 1));
    g_drawPool.addFilledRect(cursor, inSelection ? m_selectionColor : m_color);
}
