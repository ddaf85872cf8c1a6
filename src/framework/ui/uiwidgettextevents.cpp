#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/graphics/coordsbuffer.h"
#include "framework/ui/uiwidget.h"

// Chat lines come from the server, so the markup is found by linear scanners rather than by
// regular expressions, whose backtracking recurses per character and overflows the stack on
// long texts. Each scanner finds the same matches as its expression, given beside it.
namespace {

constexpr std::string_view EventOpen = "[text-event]";
constexpr std::string_view EventClose = "[/text-event]";
constexpr char NoUnderlineMark = '\x01';

struct Match
{
    std::size_t begin; // first byte of the whole match
    std::size_t end;   // one past its last byte
    std::string_view first;
    std::string_view second;
};

// "\{([^\}]+),[ ]*([^\}]+)\}": the group runs from a "{" to the first "}" after it; the piece
// is everything up to the last comma that leaves at least one byte for the colour.
std::optional<Match> findColorGroup(std::string_view text, std::size_t from)
{
    std::size_t close = std::string_view::npos;
    std::size_t lastComma = std::string_view::npos;
    for (std::size_t open = text.find('{', from); open != std::string_view::npos; open = text.find('{', open + 1)) {
        if (close == std::string_view::npos || close <= open) {
            close = text.find('}', open + 1);
            if (close == std::string_view::npos) return std::nullopt;
            // Every "{" before this "}" ends its group here: one search for the comma serves them all.
            lastComma = close >= 2 ? text.rfind(',', close - 2) : std::string_view::npos;
            if (lastComma != std::string_view::npos && lastComma <= open) lastComma = std::string_view::npos;
        }
        if (lastComma == std::string_view::npos || lastComma < open + 2) {
            // Later "{" before the same "}" start even closer to it.
            open = close;
            continue;
        }
        std::string_view color = text.substr(lastComma + 1, close - lastComma - 1);
        // The spaces go to "[ ]*", all but one when nothing else is left.
        const std::size_t spaces = std::min(color.find_first_not_of(' '), color.size() - 1);
        color.remove_prefix(spaces);
        return Match{open, close + 1, text.substr(open + 1, lastComma - open - 1), color};
    }
    return std::nullopt;
}

// "\[text-event\](.*?)\[/text-event\]": an opening marker and the first closing marker after
// it, with no line break between them.
std::optional<Match> findTextEvent(std::string_view text, std::size_t from)
{
    std::size_t close = std::string_view::npos;
    std::size_t lineBreak = std::string_view::npos;
    bool lineBreakKnown = false;
    for (std::size_t open = text.find(EventOpen, from); open != std::string_view::npos;
         open = text.find(EventOpen, open + 1)) {
        const std::size_t inner = open + EventOpen.size();
        if (close == std::string_view::npos || close < inner) {
            close = text.find(EventClose, inner);
            if (close == std::string_view::npos) return std::nullopt;
        }
        if (!lineBreakKnown || (lineBreak != std::string_view::npos && lineBreak < inner)) {
            lineBreak = text.find_first_of("\r\n", inner);
            lineBreakKnown = true;
        }
        if (lineBreak != std::string_view::npos && lineBreak < close) continue;
        return Match{open, close + EventClose.size(), text.substr(inner, close - inner), {}};
    }
    return std::nullopt;
}

// The inner text as shown, and whether it is drawn without underline.
std::pair<std::string_view, bool> visibleEventText(std::string_view inner)
{
    if (inner.starts_with(NoUnderlineMark)) return {inner.substr(1), true};
    return {inner, false};
}

void addDottedUnderline(const Rect& area, CoordsBuffer& coords)
{
    for (int x = area.left(); x <= area.right(); x += 4)
        coords.addRect(Rect(Point(x, area.bottom() - 1), Point(x + 1, area.bottom())));
}

// Positions of the text as set, mapped into the text as drawn after wrapping inserted line
// breaks and hyphens, consumed spaces and wrote each tab as one space.
std::vector<std::size_t> wrappedPositions(std::string_view text, std::string_view drawn)
{
    std::vector<std::size_t> map(text.size() + 1);
    std::size_t k = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (k < drawn.size() && (text[i] == drawn[k] || (text[i] == '\t' && drawn[k] == ' '))) {
            map[i++] = k++;
        } else if (k < drawn.size() && (drawn[k] == '\n' || drawn[k] == '-')) {
            ++k;
        } else {
            // A consumed space, or a byte the wrap did not keep.
            map[i++] = k;
        }
    }
    map[text.size()] = drawn.size();
    return map;
}

} // namespace

void UIWidget::setColoredText(std::string_view text, bool dontFireLuaCall)
{
    m_textColors.clear();
    m_drawTextColors.clear();
    m_textColorCoords.clear();
    if (m_textCoords) m_textCoords->clear();
    m_textEvents.clear();

    const Color baseColor = m_color;
    m_textBaseColor = baseColor;

    std::string result;
    m_textColors.reserve(text.size() / 20 + 5);
    std::size_t rest = 0;
    while (const auto group = findColorGroup(text, rest)) {
        if (group->begin > rest) {
            m_textColors.emplace_back(static_cast<int>(result.size()), baseColor);
            result += extractTextEvents(text.substr(rest, group->begin - rest), result.size());
        }
        Color color = Color::white;
        try {
            color = Color(group->second);
        } catch (const std::exception&) {
            // A malformed colour in a server line paints the piece white.
        }
        m_textColors.emplace_back(static_cast<int>(result.size()), color);
        result += extractTextEvents(group->first, result.size());
        rest = group->end;
    }
    if (rest < text.size()) {
        m_textColors.emplace_back(static_cast<int>(result.size()), baseColor);
        result += extractTextEvents(text.substr(rest), result.size());
    }

    if (hasFlag(FlagTextOnlyUpperCase))
        for (char& c : result)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');

    const std::string oldText = std::move(m_text);
    m_text = std::move(result);
    updateText();
    if (!dontFireLuaCall) {
        const std::string current = m_text;
        onTextChange(current, oldText);
    }
}

std::string UIWidget::extractTextEvents(std::string_view piece, std::size_t base)
{
    if (piece.size() < EventOpen.size() || piece.find(EventOpen) == std::string_view::npos) return std::string(piece);

    // Every marker pair is removed; only pairs without a line break inside become events.
    std::string visible;
    visible.reserve(piece.size());
    std::size_t rest = 0;
    for (std::size_t open = piece.find(EventOpen); open != std::string_view::npos; open = piece.find(EventOpen, rest)) {
        const std::size_t inner = open + EventOpen.size();
        const std::size_t close = piece.find(EventClose, inner);
        if (close == std::string_view::npos) break;
        visible.append(piece.substr(rest, open - rest));
        const auto [shown, noUnderline] = visibleEventText(piece.substr(inner, close - inner));
        if (piece.substr(inner, close - inner).find_first_of("\r\n") == std::string_view::npos) {
            const auto start = static_cast<int32_t>(base + visible.size());
            m_textEvents.push_back(
                {start, start + static_cast<int32_t>(shown.size()), std::string(shown), noUnderline});
        }
        visible.append(shown);
        rest = close + EventClose.size();
    }
    visible.append(piece.substr(rest));
    return visible;
}

void UIWidget::parseTextEvents()
{
    const std::string text = std::move(m_text);
    m_text.clear();
    m_textEvents.clear();
    std::size_t rest = 0;
    while (const auto match = findTextEvent(text, rest)) {
        m_text.append(text, rest, match->begin - rest);
        const auto [shown, noUnderline] = visibleEventText(match->first);
        const auto start = static_cast<int32_t>(m_text.size());
        m_text.append(shown);
        m_textEvents.push_back({start, static_cast<int32_t>(m_text.size()), std::string(shown), noUnderline});
        rest = match->end;
    }
    m_text.append(text, rest);
}

void UIWidget::updateTextEventAreas(const std::vector<Rect>& glyphRects)
{
    m_textEventRects.clear();
    if (m_textDrawCoords) m_textDrawCoords->clear();
    if (glyphRects.empty() || m_textEvents.empty()) return;
    if (!m_textDrawCoords) m_textDrawCoords = std::make_shared<CoordsBuffer>();

    const bool mapped = hasFlag(FlagTextWrap) && m_rect.isValid() && m_drawText != m_text;
    const std::vector<std::size_t> map = mapped ? wrappedPositions(m_text, m_drawText) : std::vector<std::size_t>();
    const auto position = [&](int32_t at) {
        std::size_t p = std::min(static_cast<std::size_t>(std::max(at, 0)), m_text.size());
        if (mapped) p = std::min(map[p], m_drawText.size());
        return std::min(p, glyphRects.size());
    };

    for (const TextEvent& event : m_textEvents) {
        const std::size_t first = position(event.start);
        const std::size_t last = position(event.end);
        Rect area;
        bool open = false;
        const auto closeArea = [&] {
            if (open && area.isValid()) {
                m_textEventRects.push_back({area, event.text});
                if (!event.noUnderline) addDottedUnderline(area, *m_textDrawCoords);
            }
            open = false;
        };
        // An area on a line is the box around the drawn glyphs of the event there: with a
        // TrueType font each glyph sits at its own height and the first is not the tallest.
        for (std::size_t j = first; j < last; ++j) {
            const Rect& glyph = glyphRects[j];
            if (j < m_drawText.size() && m_drawText[j] == '\n') {
                closeArea();
            } else if (!glyph.isValid()) {
                continue;
            } else if (!open) {
                area = glyph;
                open = true;
            } else {
                area = area.united(glyph);
            }
        }
        closeArea();
    }
}
