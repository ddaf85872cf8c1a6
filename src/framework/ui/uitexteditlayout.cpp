/*
 * Lays out the text of an edit field and maps between screen points and cursor positions. Each
 * update turns font positions into a screen and a texture rectangle per displayed character,
 * scrolled and clipped to the padded box. Hit testing and vertical cursor movement rebuild their
 * lines from those rectangles, so they answer for the last update and need a new one after the
 * text, box or scroll offset changes. Real positions index the stored text, displayed ones the
 * text as shown; the cursor is kept as a real one.
 */
#include <algorithm>
#include <limits>
#include <vector>

#include "framework/graphics/drawpoolmanager.h"
#include "framework/graphics/texture.h"
#include "framework/ui/uitextedit.h"

// A line is a range of displayed indexes whose end, the newline, is left out. The rest after the
// last newline is added even when empty, so callers can rely on at least one line: "ab\n" gives
// 0..2 and 3..3.
std::vector<UITextEdit::Line> UITextEdit::splitLines() const
{
    std::vector<Line> lines;
    const int32_t length = displayedLength();
    int32_t start = 0;
    for (int32_t i = 0; i < length; ++i) {
        if (m_displayedText[static_cast<std::size_t>(i)] != '\n') continue;
        lines.push_back(Line{.start = start, .end = i});
        start = i + 1;
    }
    lines.push_back(Line{.start = start, .end = length});
    return lines;
}

// Rebuilds the lines with screen bounds taken from the glyph rectangles. Only rectangles that
// survived clipping count, so an empty line and one scrolled out of view both lack glyphs and get
// a position made up according to the fallback.
std::vector<UITextEdit::Line> UITextEdit::screenLines(LineFallback fallback) const
{
    std::vector<Line> lines = splitLines();
    // The text may have grown since the last update, so indexes stop at the shorter of the two.
    const int32_t n = std::min(displayedLength(), static_cast<int32_t>(m_glyphRecords.size()));
    const int32_t glyphHeight = m_font ? m_font->getGlyphHeight() : 0;
    const int32_t spacing = m_font ? m_font->getGlyphSpacing().height() : 0;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(m_displayedText.data());

    for (Line& line : lines) {
        line.top = line.left = std::numeric_limits<int32_t>::max();
        line.bottom = line.right = std::numeric_limits<int32_t>::min();
        for (int32_t i = line.start; i < std::min(line.end, n); ++i) {
            const Rect& dest = m_glyphRecords[static_cast<std::size_t>(i)].first;
            if (!dest.isValid()) continue;
            line.hasGlyphs = true;
            if (fallback == LineFallback::Cursor) {
                // Taking the glyph's own vertical offset back out gives the top of its row, so the
                // cursor's height does not depend on the letter beside it.
                const int32_t top = dest.top() - m_font->getGlyphsOffset()[bytes[i]].y;
                line.top = std::min(line.top, top);
                line.bottom = std::max(line.bottom, top + glyphHeight);
            } else {
                line.top = std::min(line.top, dest.top());
                line.bottom = std::max(line.bottom, dest.bottom());
            }
            line.left = std::min(line.left, dest.left());
            line.right = std::max(line.right, dest.right());
        }
    }

    // The draw area includes the alignment shift but not the scrolling, which is therefore taken
    // off here.
    const int32_t areaTop = m_drawArea.top() - (fallback == LineFallback::Cursor ? 0 : m_textVirtualOffset.y);
    const int32_t areaLeft = fallback == LineFallback::Cursor ? m_rect.left() + m_paddingLeft : m_drawArea.left();
    for (std::size_t index = 0; index < lines.size(); ++index) {
        Line& line = lines[index];
        if (line.hasGlyphs) continue;
        line.left = line.right = areaLeft;
        if (fallback == LineFallback::VerticalMove) {
            line.top = areaTop + (spacing + glyphHeight) * static_cast<int32_t>(index);
        } else if (index == 0) {
            const auto next = std::find_if(lines.begin() + 1, lines.end(), [](const Line& l) { return l.hasGlyphs; });
            line.top = next != lines.end() ? next->top - spacing - glyphHeight : areaTop;
        } else {
            // Lines are filled in order, so the one above already has its bottom, measured or made
            // up.
            int32_t previousBottom = lines[index - 1].bottom;
            if (fallback == LineFallback::HitTest && previousBottom < 1)
                previousBottom = (spacing + glyphHeight) * (static_cast<int32_t>(index) - 1) + areaTop;
            if (fallback == LineFallback::Cursor && lines[index - 1].top == std::numeric_limits<int32_t>::max())
                previousBottom = areaTop;
            line.top = previousBottom + spacing;
        }
        line.bottom = line.top + glyphHeight;
    }
    return lines;
}

// The steps build on each other: font positions, automatic size, scroll offset, alignment shift,
// then clipped rectangles. With focusCursor and automatic scrolling on, the text moves until the
// cursor shows. An invalid box changes nothing, and without a font the glyph records keep their
// old content.
void UITextEdit::update(bool focusCursor, bool dontFireLuaCall)
{
    if (!m_rect.isValid()) return;

    m_glyphsDirty = true;
    m_drawText = m_displayedText;
    if (hasEventListener(EVENT_TEXT_CLICK | EVENT_TEXT_HOVER) && m_textEvents.empty()) parseTextEvents();
    if (!m_font) return;

    Size textSize;
    m_font->calculateGlyphsPositions(m_drawText, static_cast<Fw::AlignmentFlag>(m_textAlign), m_glyphsPositions,
                                     &textSize);
    int32_t w = textSize.width();
    int32_t h = textSize.height();
    const auto W = static_cast<int32_t>(m_drawText.size());
    const int32_t P = std::min(W, static_cast<int32_t>(m_glyphsPositions.size()));

    const bool horizontalAuto = hasFlag(FlagTextHorizontalAutoResize);
    const bool verticalAuto = hasFlag(FlagTextVerticalAutoResize);
    if (horizontalAuto || verticalAuto) {
        w += m_paddingLeft + m_paddingRight + m_textOffset.x;
        h += m_paddingTop + m_paddingBottom + m_textOffset.y;
        resize(horizontalAuto && !hasFlag(FlagTextWrap) ? w : m_rect.width(), verticalAuto ? h : m_rect.height());
    }

    if (static_cast<int32_t>(m_glyphRecords.size()) < W) m_glyphRecords.resize(static_cast<std::size_t>(W));
    // Records past the text stay from longer texts; none of them may be drawn or hit.
    for (std::size_t i = static_cast<std::size_t>(W); i < m_glyphRecords.size(); ++i) m_glyphRecords[i].first = Rect();

    const Point oldOffset = m_textVirtualOffset;
    // Text that fits has nothing to scroll, so an offset left from a longer text is dropped.
    if (m_rect.width() - m_paddingLeft - m_paddingRight >= w) m_textVirtualOffset.x = 0;
    if (m_rect.height() - m_paddingTop - m_paddingBottom >= h) m_textVirtualOffset.y = 0;
    m_cursorInView = false;

    const Size* glyphsSize = m_font->getGlyphsSize();
    const Point* glyphsOffset = m_font->getGlyphsOffset();
    const int32_t glyphHeight = m_font->getGlyphHeight();
    const int32_t spacing = m_font->getGlyphSpacing().height();
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(m_drawText.data());

    // Lines in text-box coordinates.
    std::vector<Line> lines = splitLines();
    for (std::size_t index = 0; index < lines.size(); ++index) {
        Line& line = lines[index];
        for (int32_t i = line.start; i < std::min(line.end, P); ++i) {
            if (bytes[i] < 32) continue;
            const Point& pos = m_glyphsPositions[static_cast<std::size_t>(i)];
            const Size& size = glyphsSize[bytes[i]];
            if (!line.hasGlyphs) {
                line.top = line.left = std::numeric_limits<int32_t>::max();
                line.bottom = line.right = std::numeric_limits<int32_t>::min();
                line.hasGlyphs = true;
            }
            line.top = std::min(line.top, pos.y);
            line.bottom = std::max(line.bottom, pos.y + size.height() - 1);
            line.left = std::min(line.left, pos.x);
            line.right = std::max(line.right, pos.x + size.width() - 1);
        }
        if (!line.hasGlyphs) {
            line.top = index == 0 ? 0 : lines[index - 1].bottom + spacing;
            line.bottom = index == 0 ? glyphHeight : line.top + glyphHeight;
            line.left = 0;
        }
    }

    // The cursor point.
    const int32_t D = std::clamp(toDisplayed(m_cursorPos), 0, P);
    // The end counts as part of the line because the cursor can stand on the newline. In "ab\ncd"
    // index 2 belongs to the first line and 3 to the second, so no index fits two.
    const auto found =
        std::find_if(lines.begin(), lines.end(), [D](const Line& l) { return l.start <= D && D <= l.end; });
    const Line& cursorLine = found != lines.end() ? *found : lines.back();
    int32_t cursorX = cursorLine.left;
    if (cursorLine.hasGlyphs) {
        if (D < P && bytes[D] >= 32) {
            cursorX = m_glyphsPositions[static_cast<std::size_t>(D)].x;
        } else {
            // On a newline or at the end of the text, the cursor takes the right edge of the
            // nearest drawn glyph before it: x 20 and width 8 give 28.
            for (int32_t i = std::min(D, P) - 1; i >= cursorLine.start; --i) {
                if (bytes[i] < 32) continue;
                cursorX = m_glyphsPositions[static_cast<std::size_t>(i)].x + glyphsSize[bytes[i]].width();
                break;
            }
        }
    }
    const int32_t cursorTop = cursorLine.top;

    const int32_t visibleWidth = m_rect.right() - m_rect.left() - m_paddingLeft - m_paddingRight;
    const int32_t visibleHeight = m_rect.bottom() - m_rect.top();
    if (focusCursor && m_autoScroll) {
        // The offset moves just far enough to show the cursor's row. With glyph height 14 and
        // visible height 99, a row at 120 needs 120 + 13 - 99 = 34; going back to a row at 10 then
        // sets the offset to 10.
        if (cursorTop - m_textVirtualOffset.y < 0)
            m_textVirtualOffset.y = std::max(cursorTop, 0);
        else if (cursorTop + glyphHeight - 1 - visibleHeight > m_textVirtualOffset.y)
            m_textVirtualOffset.y = cursorTop + glyphHeight - 1 - visibleHeight;
        if (cursorX - m_textVirtualOffset.x < 0)
            m_textVirtualOffset.x = std::max(cursorX, 0);
        else if (cursorX - visibleWidth > m_textVirtualOffset.x)
            m_textVirtualOffset.x = cursorX - visibleWidth;
        m_cursorInView = true;
    } else {
        m_cursorInView =
            !(cursorX < m_textVirtualOffset.x || cursorX > m_textVirtualOffset.x + visibleWidth ||
              cursorTop + glyphHeight - 1 < m_textVirtualOffset.y || cursorTop > m_textVirtualOffset.y + visibleHeight);
    }

    bool changed = m_textVirtualOffset != oldOffset;
    const Rect padded(Point(m_rect.left() + m_paddingLeft, m_rect.top() + m_paddingTop),
                      Point(m_rect.right() - m_paddingRight, m_rect.bottom() - m_paddingBottom));
    const Size visibleSize(padded.width(), padded.height());
    if (visibleSize != m_textVirtualSize) {
        m_textVirtualSize = visibleSize;
        changed = true;
    }
    const Size totalSize(std::max(w, visibleSize.width()), std::max(h, visibleSize.height()));
    if (totalSize != m_textTotalSize) {
        m_textTotalSize = totalSize;
        changed = true;
    }

    // Both shifts move the whole block and turn negative when it is larger than the area:
    // right-aligned text 140 wide in 100 shifts by -40.
    int32_t vs = 0;
    int32_t hs = 0;
    if (m_textAlign & Fw::AlignBottom)
        vs = visibleSize.height() - h;
    else if (m_textAlign & Fw::AlignVerticalCenter)
        vs = (visibleSize.height() - h) / 2;
    if (m_textAlign & Fw::AlignRight)
        hs = visibleSize.width() - w;
    else if (m_textAlign & Fw::AlignHorizontalCenter)
        hs = (visibleSize.width() - w) / 2;
    m_drawArea = padded.translated(hs, vs);

    const Rect* textureRects = m_font->getGlyphsTextureCoords();
    for (int32_t i = 0; i < W; ++i) {
        auto& [dest, src] = m_glyphRecords[static_cast<std::size_t>(i)];
        // Cleared first, so that a glyph skipped by a check below stays invalid and later searches
        // pass over it.
        dest = Rect();
        if (i >= P || bytes[i] < 32) continue;
        const Point& pos = m_glyphsPositions[static_cast<std::size_t>(i)];
        const Size& size = glyphsSize[bytes[i]];
        Rect box(Point(pos.x + glyphsOffset[bytes[i]].x + hs, pos.y + glyphsOffset[bytes[i]].y + vs), size);
        Rect source = textureRects[bytes[i]];
        if (box.bottom() < m_textVirtualOffset.y || box.right() < m_textVirtualOffset.x) continue;
        // Both rectangles are cut by the same amount, or the glyph would be drawn distorted. The
        // source goes first because it needs the box's old top: with offset 10, box top 4 and
        // source top 30, the source starts at 36 and the box at 10.
        if (box.top() < m_textVirtualOffset.y) {
            source.setTop(source.top() + m_textVirtualOffset.y - box.top());
            box.setTop(m_textVirtualOffset.y);
        }
        if (box.left() < m_textVirtualOffset.x) {
            source.setLeft(source.left() + m_textVirtualOffset.x - box.left());
            box.setLeft(m_textVirtualOffset.x);
        }
        box.translate(padded.topLeft() - m_textVirtualOffset);
        if (!box.intersects(padded)) continue;
        if (box.bottom() > padded.bottom()) {
            source.setBottom(source.bottom() - (box.bottom() - padded.bottom()));
            box.setBottom(padded.bottom());
        }
        if (box.right() > padded.right()) {
            source.setRight(source.right() - (box.right() - padded.right()));
            box.setRight(padded.right());
        }
        // The draw pool moves sources into the atlas page itself when adding them.
        dest = box;
        src = source;
    }

    if (hasEventListener(EVENT_TEXT_CLICK | EVENT_TEXT_HOVER)) {
        std::vector<Rect> rects;
        rects.reserve(static_cast<std::size_t>(W));
        // Invalid rectangles are passed on too, which keeps the list's indexes equal to the
        // text's.
        for (int32_t i = 0; i < W; ++i) rects.push_back(m_glyphRecords[static_cast<std::size_t>(i)].first);
        updateTextEventAreas(rects);
    }

    // The new values are stored even when the call is suppressed, so a later update with the same
    // values does not report them either.
    if (!dontFireLuaCall && changed) onTextAreaUpdate(m_textVirtualOffset, m_textVirtualSize, m_textTotalSize);
    g_drawPool.repaint(DrawPoolType::ForegroundUI);
}

// Gives the last real position shown at or before the line's end. Without a mapping table, real
// and displayed positions are the same number.
int32_t UITextEdit::lineEndTarget(int32_t lineStart, int32_t lineEnd) const
{
    if (m_realToDisplayed.empty()) return std::min(lineEnd, textLength());
    const int32_t a = toReal(lineStart);
    const int32_t b = toReal(lineEnd);
    int32_t target = -1;
    for (int32_t i = a; i <= b; ++i)
        if (toDisplayed(i) <= lineEnd) target = i;
    return target < 0 ? textLength() : target;
}

int32_t UITextEdit::getTextPos(const Point& pos)
{
    if (m_displayedText.empty()) return 0;
    const std::vector<Line> lines = screenLines(LineFallback::HitTest);
    if (pos.y < lines.front().top) return 0;
    if (pos.y > lines.back().bottom) return textLength();

    // The search needs no bounds check, since points below the last line have already returned.
    // With an upper bottom of 20 and a lower top of 26, y 23 goes to the upper line and y 24 to
    // the lower.
    std::size_t index = 0;
    while (pos.y > lines[index].bottom) ++index;
    // Between two lines the nearer one takes the point, the upper one on a tie.
    if (index > 0 && pos.y < lines[index].top && lines[index].top - pos.y >= pos.y - lines[index - 1].bottom) --index;
    const Line& line = lines[index];

    const int32_t n = std::min(displayedLength(), static_cast<int32_t>(m_glyphRecords.size()));
    if (!line.hasGlyphs || pos.x <= line.left) return toReal(line.start);
    if (pos.x < line.right) {
        int32_t hit = -1;
        // Takes the first glyph whose right edge lies beyond the point, so a point in a gap goes
        // to the glyph after it. A line with glyphs has at least one valid record here, so hit
        // gets set.
        for (int32_t i = line.start; i < std::min(line.end, n); ++i) {
            const Rect& dest = m_glyphRecords[static_cast<std::size_t>(i)].first;
            if (!dest.isValid()) continue;
            hit = i;
            if (pos.x < dest.right()) break;
        }
        return toReal(hit);
    }
    if (index + 1 == lines.size() && line.end == displayedLength()) return textLength();
    return lineEndTarget(line.start, line.end);
}

// Moves one line up or down, aiming at a remembered screen column. The column is taken from the
// cursor only when none is set, so passing through a short line does not lose it.
void UITextEdit::moveCursorVertically(bool up)
{
    const int32_t n = std::min(displayedLength(), static_cast<int32_t>(m_glyphRecords.size()));
    const int32_t D = toDisplayed(m_cursorPos);
    if (m_cursorColumn < 0) {
        if (D < n && m_glyphRecords[static_cast<std::size_t>(D)].first.isValid())
            m_cursorColumn = m_glyphRecords[static_cast<std::size_t>(D)].first.left();
        else if (D > 0 && D - 1 < n && m_glyphRecords[static_cast<std::size_t>(D - 1)].first.isValid())
            m_cursorColumn = m_glyphRecords[static_cast<std::size_t>(D - 1)].first.right();
        else
            m_cursorColumn = m_rect.left() + m_paddingLeft;
    }

    const std::vector<Line> lines = screenLines(LineFallback::VerticalMove);
    const auto current =
        std::find_if(lines.begin(), lines.end(), [D](const Line& l) { return l.start <= D && D <= l.end; });
    const auto currentIndex = current != lines.end() ? static_cast<std::size_t>(current - lines.begin()) : 0;

    // Called last on each path, since update rewrites the glyph records that the lines and
    // candidates come from.
    auto moveTo = [this](int32_t pos) {
        if (pos == m_cursorPos) return;
        m_cursorPos = pos;
        update(true);
    };
    if (up && currentIndex == 0) return moveTo(0);
    if (!up && currentIndex + 1 >= lines.size()) return moveTo(textLength());

    const Line& target = lines[up ? currentIndex - 1 : currentIndex + 1];
    // Candidate k is the x reached after k visible glyphs of the target line, so three glyphs give
    // four candidates.
    std::vector<int32_t> candidates{target.left};
    for (int32_t i = target.start; i < std::min(target.end, n); ++i) {
        const Rect& dest = m_glyphRecords[static_cast<std::size_t>(i)].first;
        if (dest.isValid()) candidates.push_back(dest.right());
    }
    const auto count = static_cast<int32_t>(candidates.size());
    int32_t k = std::max(count - 2, 0);
    if (m_cursorColumn < candidates.back()) {
        int32_t best = 0;
        // Looks for the candidate nearest to the column; the first one beyond it is still
        // compared, then ends the search. For 10, 18, 26, 34 and column 20, the distances 10, 2
        // and 6 choose index 1, and a tie keeps the earlier one.
        for (int32_t c = 0; c < count; ++c) {
            if (std::abs(candidates[static_cast<std::size_t>(c)] - m_cursorColumn) <
                std::abs(candidates[static_cast<std::size_t>(best)] - m_cursorColumn))
                best = c;
            if (candidates[static_cast<std::size_t>(c)] > m_cursorColumn) break;
        }
        if (best != count - 1) k = best;
    }
    const int32_t real = toReal(std::clamp(target.start + k, 0, n));
    // A negative result from toReal is taken as the end of the text.
    moveTo(real < 0 ? textLength() : real);
}
