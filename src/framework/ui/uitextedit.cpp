/*
 * Holds the text, cursor and selection of an editable widget and derives the displayed text from
 * the real one. The editing methods change a copy of m_text, place the cursor and hand the copy to
 * setText. updateText pulls the cursor into range, rebuilds the displayed text with its two index
 * maps and then runs the layout. Cursor and selection are kept as indexes into the real text, so
 * reaching a displayed byte goes through toDisplayed.
 */
#include "framework/ui/uitextedit.h"

#include <algorithm>
#include <string>

#include "framework/core/clock.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/graphics/text/fontmanager.h"
#include "framework/html/htmlnode.h"
#include "framework/luaengine/luaobject_calls.h"
#include "framework/platform/platformwindow.h"

UITextEdit::UITextEdit()
{
    m_textAlign = Fw::AlignTopLeft;
    m_fontScale = 1.0f;
    m_placeholderFont = g_fonts.getDefaultFont();
    restartBlink();
}

UITextEdit::~UITextEdit() = default;

void UITextEdit::restartBlink()
{
    m_cursorTicks = g_clock.millis();
    g_drawPool.repaint(DrawPoolType::ForegroundUI);
}

void UITextEdit::blinkCursor()
{
    restartBlink();
}

int32_t UITextEdit::toDisplayed(int32_t real) const
{
    if (m_realToDisplayed.empty()) return real;
    const int32_t index = std::clamp(real, 0, textLength());
    const int32_t mapped = m_realToDisplayed[std::min<std::size_t>(index, m_realToDisplayed.size() - 1)];
    return std::clamp(mapped, 0, displayedLength());
}

int32_t UITextEdit::toReal(int32_t displayed) const
{
    if (m_displayedToReal.empty()) return displayed;
    const int32_t index = std::clamp(displayed, 0, displayedLength());
    const int32_t mapped = m_displayedToReal[std::min<std::size_t>(index, m_displayedToReal.size() - 1)];
    return std::clamp(mapped, 0, textLength());
}

void UITextEdit::setCursorPos(int32_t pos, bool focusCursor)
{
    if (pos < 0) pos = textLength();
    if (pos == m_cursorPos) return;
    m_cursorPos = std::clamp(pos, 0, textLength());
    m_cursorColumn = -1;
    update(focusCursor);
}

void UITextEdit::setSelection(int32_t start, int32_t end)
{
    if (start == m_selectionStart && end == m_selectionEnd) return;
    // Callers may pass anchor and cursor in either order: anchor 7 with cursor 3 is stored as 3 to
    // 7. hasSelection and getSelection rely on the start not exceeding the end.
    if (start > end) std::swap(start, end);
    if (end == -1) end = textLength();
    m_selectionStart = std::clamp(start, 0, textLength());
    m_selectionEnd = std::clamp(end, 0, textLength());
    m_glyphsDirty = true;
    g_drawPool.repaint(DrawPoolType::ForegroundUI);
}

void UITextEdit::setTextHidden(bool hidden)
{
    if (m_textHidden == hidden) return;
    m_textHidden = hidden;
    updateText();
}

void UITextEdit::setTextVirtualOffset(const Point& offset)
{
    m_textVirtualOffset = offset;
    update();
}

void UITextEdit::moveCursorHorizontally(bool right)
{
    // Stepping past either end wraps round: in "abc", right from 3 gives 4 and so 0, left from 0
    // gives -1 and so 3.
    int32_t next = m_cursorPos + (right ? 1 : -1);
    if (next > textLength()) next = 0;
    if (next < 0) next = textLength();
    m_cursorPos = next;
    m_cursorColumn = -1;
    restartBlink();
    update(true);
}

void UITextEdit::appendText(std::string_view text)
{
    text = text.substr(0, text.find('\0'));
    // The selection goes first, so that the length limit below is measured against the text that
    // will remain.
    deleteSelection();
    if (m_cursorPos < 0) return;

    std::string filtered;
    filtered.reserve(text.size());
    for (const char c : text) {
        if (c == '\r') continue;
        if (c == '\t')
            filtered += "    ";
        else if (c == '\n' && !m_multiline)
            filtered += ' ';
        else
            filtered += c;
    }
    if (filtered.empty()) return;
    // An insert is taken whole or not at all: with a limit of 10 and 8 bytes present, 3 more bytes
    // are refused, not shortened to 2. A tab counts as the four spaces it has become.
    if (m_maxLength > 0 && m_text.size() + filtered.size() > m_maxLength) return;
    if (!m_validCharacters.empty() && filtered.find_first_not_of(m_validCharacters) != std::string::npos) return;

    std::string copy = m_text;
    copy.insert(static_cast<std::size_t>(std::min(m_cursorPos, textLength())), filtered);
    m_cursorPos += static_cast<int32_t>(filtered.size());
    setText(copy);
}

void UITextEdit::removeCharacter(bool right)
{
    if (m_text.empty()) return;
    std::string text = m_text;
    // At the end both keys take the byte before the cursor.
    if (m_cursorPos >= textLength()) {
        text.pop_back();
        m_cursorPos = static_cast<int32_t>(text.size());
    } else if (right) {
        // In "abcd" with the cursor at 2, the right direction takes c and leaves the cursor alone,
        // while the left one takes b and moves the cursor to 1.
        text.erase(static_cast<std::size_t>(m_cursorPos), 1);
    } else if (m_cursorPos > 0) {
        text.erase(static_cast<std::size_t>(--m_cursorPos), 1);
    }
    setText(text);
}

void UITextEdit::del(bool right)
{
    if (hasSelection())
        deleteSelection();
    else
        removeCharacter(right);
}

void UITextEdit::paste(std::string_view text)
{
    if (hasSelection()) deleteSelection();
    appendText(text);
}

std::string UITextEdit::getSelection() const
{
    if (!hasSelection()) return {};
    return m_text.substr(static_cast<std::size_t>(m_selectionStart),
                         static_cast<std::size_t>(m_selectionEnd - m_selectionStart));
}

std::string UITextEdit::copy()
{
    if (!hasSelection() || m_textHidden) return {};
    std::string selected = getSelection();
    g_window.setClipboardText(selected);
    return selected;
}

std::string UITextEdit::cut()
{
    // A hidden field's selection is neither copied nor taken.
    if (hasSelection() && m_textHidden) return {};
    std::string selected = copy();
    if (hasSelection())
        deleteSelection();
    else
        removeCharacter(false);
    return selected;
}

void UITextEdit::deleteSelection()
{
    if (!hasSelection()) return;
    std::string copy = m_text;
    const auto start = static_cast<std::size_t>(m_selectionStart);
    copy.erase(start, std::min(copy.size(), static_cast<std::size_t>(m_selectionEnd)) - start);
    setCursorPos(m_selectionStart, true);
    // Cleared explicitly, because updateText resets the selection only in selectable fields, and a
    // stale range would outlive the bytes it covered.
    setSelection(0, 0);
    setText(copy);
}

void UITextEdit::insertNewLine()
{
    if (!m_multiline) return;
    deleteSelection();
    if (m_cursorPos == 0) return;
    if (m_maxLength > 0 && m_text.size() + 1 > m_maxLength) return;
    if (!m_validCharacters.empty() && m_validCharacters.find('\n') == std::string::npos) return;
    std::string text = m_text;
    text.insert(static_cast<std::size_t>(std::clamp(m_cursorPos, 0, textLength())), 1, '\n');
    ++m_cursorPos;
    setText(text);
}

const TextWrapOptions& UITextEdit::wrapOptions() const
{
    if (m_htmlNode && m_htmlNode->type == HtmlNodeType::Text)
        if (const UIWidgetPtr parent = getParent()) return parent->getTextWrapOptions();
    return m_textWrapOptions;
}

int32_t UITextEdit::wrapWidth() const
{
    return m_rect.width() - m_paddingLeft - m_paddingRight - m_textOffset.x;
}

// Writes the breaks into the real text, where they count towards the maximum length and can be
// selected. updateDisplayedText, by contrast, wraps just the displayed form.
void UITextEdit::wrapText()
{
    if (!m_font) return;
    setText(m_font->wrapText(m_text, wrapWidth(), wrapOptions()));
}

void UITextEdit::updateText()
{
    m_cursorPos = std::clamp(m_cursorPos, 0, textLength());
    if (m_selectable) m_selectionStart = m_selectionEnd = 0;
    restartBlink();
    updateDisplayedText();
    update(true);
}

void UITextEdit::updateDisplayedText()
{
    // One star per byte keeps the mask as long as the text, so masked and real indexes agree
    // before wrapping.
    const std::string base = m_textHidden ? std::string(m_text.size(), '*') : m_text;
    if (hasFlag(FlagTextWrap) && m_rect.isValid() && m_font)
        m_displayedText = m_font->wrapText(base, wrapWidth(), wrapOptions());
    else
        m_displayedText = base;

    // The maps are built from base and not from m_text: in a hidden field the wrapped stars have
    // to be compared with stars.
    mapIndexes(base, m_displayedText, m_realToDisplayed, m_displayedToReal);

    const int32_t realLength = textLength();
    const int32_t shownLength = displayedLength();
    m_drawTextColors.clear();
    for (const auto& [start, color] : m_textColors) {
        const int32_t mapped = std::clamp(toDisplayed(std::clamp(start, 0, realLength)), 0, shownLength);
        // Two colour starts can land on one displayed index, for example a space dropped at a
        // break and the byte after it. The later colour then replaces the earlier one.
        if (!m_drawTextColors.empty() && m_drawTextColors.back().first == mapped)
            m_drawTextColors.back().second = color;
        else
            m_drawTextColors.emplace_back(mapped, color);
    }
}

// Example: "ab cd" shown as "ab\ncd". After a and b match, the line feed advances d to 3 and then
// the space advances r to 3, so realToDisplayed ends as 0 1 3 3 4 5 and displayedToReal as 0 1 2 3
// 4 5. An index visited twice keeps its last partner.
void UITextEdit::mapIndexes(std::string_view base, std::string_view shown, std::vector<int32_t>& realToDisplayed,
                            std::vector<int32_t>& displayedToReal)
{
    const int32_t realLength = static_cast<int32_t>(base.size());
    const int32_t shownLength = static_cast<int32_t>(shown.size());
    // One entry more than there are bytes, for the cursor position behind the last one.
    realToDisplayed.assign(static_cast<std::size_t>(realLength) + 1, 0);
    displayedToReal.assign(static_cast<std::size_t>(shownLength) + 1, 0);
    int32_t r = 0;
    int32_t d = 0;
    while (r < realLength || d < shownLength) {
        realToDisplayed[static_cast<std::size_t>(std::min(r, realLength))] = d;
        if (d <= shownLength) displayedToReal[static_cast<std::size_t>(d)] = r;
        const bool hasReal = r < realLength;
        const bool hasShown = d < shownLength;
        const char byte = hasShown ? shown[static_cast<std::size_t>(d)] : '\0';
        if (hasReal && hasShown && base[static_cast<std::size_t>(r)] == byte) {
            ++r;
            ++d;
        } else if (hasShown && (byte == '\n' || byte == '-')) {
            ++d; // inserted by the wrapping
        } else if (hasReal && base[static_cast<std::size_t>(r)] == ' ') {
            ++r; // dropped at a break
        } else {
            // Other differing bytes are paired off, so each pass advances at least one index and
            // the loop ends.
            if (hasReal) ++r;
            if (hasShown) ++d;
        }
    }
    realToDisplayed[static_cast<std::size_t>(realLength)] = shownLength;
    displayedToReal[static_cast<std::size_t>(shownLength)] = realLength;
}

void UITextEdit::onTextChange(std::string_view text, std::string_view oldText)
{
    callLuaField("onTextChange", text, oldText);
}

void UITextEdit::onTextAreaUpdate(const Point& offset, const Size& visibleSize, const Size& totalSize)
{
    callLuaField("onTextAreaUpdate", offset, visibleSize, totalSize);
}
