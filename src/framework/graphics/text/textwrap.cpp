/*
 * Breaks UTF-8 text into lines no wider than a pixel width and keeps the start positions of colour
 * runs in step with the changed text. wrapText decodes one character at a time, measures it and
 * hands it to a WrapState, which holds the output, the width of the current line and the latest
 * place where that line may break. When a character would not fit, the newline goes to that
 * remembered place, or to the end of the output if there is none. Run positions are adjusted at
 * each insertion and removal, so the order of these calls matters.
 */
#include <algorithm>

#include "framework/graphics/text/bitmapfont.h"

namespace {

constexpr uint32_t NoBreakSpace = 0x00A0;
constexpr uint32_t SoftHyphen = 0x00AD;
constexpr uint32_t ZeroWidthSpace = 0x200B;
constexpr uint32_t WordJoiner = 0x2060;

struct Utf8Char
{
    uint32_t codePoint;
    std::size_t length;
};

// Continuation bytes are not checked; a lead byte whose sequence would run past the end, and
// any byte that is no lead byte, is one character of its own value.
Utf8Char decodeAt(std::string_view text, std::size_t i)
{
    // The cast to an unsigned byte keeps values from 0x80 up from turning negative where char is
    // signed. The index must lie inside the text, or the count of bytes left would wrap around.
    const auto byte = [&](std::size_t k) { return static_cast<uint8_t>(text[k]); };
    const uint8_t lead = byte(i);
    const std::size_t left = text.size() - i - 1;
    if (lead < 0x80) return {lead, 1};
    if ((lead & 0xE0) == 0xC0 && left >= 1) return {uint32_t(lead & 0x1F) << 6 | (byte(i + 1) & 0x3F), 2};
    // The bytes E2 80 8B give 0x2000, 0 and 0x0B, together 0x200B with a length of 3, which is
    // ZeroWidthSpace.
    if ((lead & 0xF0) == 0xE0 && left >= 2)
        return {uint32_t(lead & 0x0F) << 12 | uint32_t(byte(i + 1) & 0x3F) << 6 | (byte(i + 2) & 0x3F), 3};
    if ((lead & 0xF8) == 0xF0 && left >= 3)
        return {uint32_t(lead & 0x07) << 18 | uint32_t(byte(i + 1) & 0x3F) << 12 | uint32_t(byte(i + 2) & 0x3F) << 6 |
                    (byte(i + 3) & 0x3F),
                4};
    // A lone byte 0xA0 or 0xAD therefore counts as NoBreakSpace or SoftHyphen with a length of 1,
    // so callers must use the returned length and not a fixed one.
    return {lead, 1};
}

bool isCjk(uint32_t c)
{
    // Only these ranges count; CJK punctuation such as U+3002 lies outside them and wraps like a
    // letter.
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x3040 && c <= 0x30FF) ||
           (c >= 0xAC00 && c <= 0xD7AF);
}

// The output text being built, with the break opportunity of the current line.
class WrapState
{
public:
    // The options are held by reference and must outlive this object. The runs may be null, and
    // then only the text is built.
    WrapState(std::size_t reserve, const TextWrapOptions& options, TextColorRuns* runs)
        : m_options(options), m_runs(runs)
    {
        m_out.reserve(reserve);
    }

    void newLine()
    {
        insert(m_out.size(), '\n');
        resetLine();
    }

    // Without a remembered break the line ends right here. Otherwise the newline goes into text
    // already written: "hello wor" with a break at 6 becomes "hello \nwor", and "wor" opens the
    // new line.
    void breakLine(bool hyphenate)
    {
        if (m_breakPos < 0) {
            if (hyphenate && m_options.hyphens == TextWrapOptions::HyphensAuto) insert(m_out.size(), '-');
            newLine();
            return;
        }
        auto at = static_cast<std::size_t>(m_breakPos);
        // Moving the position past the hyphen puts the newline after it, so the hyphen ends the
        // old line.
        if (m_breakHyphen) insert(at++, '-');
        insert(at, '\n');
        // What followed the break now stands on the new line: with a line width of 50 and a break
        // at 30, it starts with 20 already used.
        m_lineWidth = std::max(0, m_lineWidth - m_breakWidth);
        clearBreak();
    }

    // The position is the end of the output, so a space or hyphen appended before this call stays
    // on the old line. A later mark replaces an earlier one, which keeps lines as full as
    // possible.
    void markBreak(bool hyphen)
    {
        m_breakPos = static_cast<int>(m_out.size());
        m_breakWidth = m_lineWidth;
        m_breakHyphen = hyphen;
    }

    // A character of the input left out of the output: runs after it move back with the text.
    void drop(std::size_t length)
    {
        if (!m_runs) return;
        // Runs ahead of this point are held at the place their text will get in the output. With 8
        // bytes written and 2 dropped, a run at 10 moves to 8; a run starting inside the dropped
        // bytes is held at 8.
        const int at = static_cast<int>(m_out.size());
        for (auto& run : *m_runs)
            if (run.first > at) run.first = std::max(at, run.first - static_cast<int>(length));
    }

    void append(std::string_view bytes, int width)
    {
        m_out.append(bytes);
        m_lineWidth += width;
    }

    // The break must go too, or the next overflow would insert a newline into a line that is
    // already finished.
    void resetLine()
    {
        m_lineWidth = 0;
        clearBreak();
    }

    // A line that is exactly maxWidth wide still fits.
    bool overflows(int width, int maxWidth) const { return m_lineWidth + width > maxWidth; }
    bool hasBreak() const { return m_breakPos >= 0; }
    std::string take() { return std::move(m_out); }

private:
    void insert(std::size_t at, char c)
    {
        m_out.insert(m_out.begin() + static_cast<std::ptrdiff_t>(at), c);
        if (!m_runs) return;
        // A run that starts exactly at the insertion point is not moved, so it begins with the
        // inserted character.
        for (auto& run : *m_runs)
            if (run.first > static_cast<int>(at)) ++run.first;
    }

    void clearBreak()
    {
        m_breakPos = -1;
        m_breakWidth = 0;
        m_breakHyphen = false;
    }

    const TextWrapOptions& m_options;
    TextColorRuns* m_runs;
    std::string m_out;
    int m_lineWidth{0};
    // An index into m_out, or -1 when the line has no break yet; the width and hyphen fields below
    // mean something only when it is not negative.
    int m_breakPos{-1};
    int m_breakWidth{0};
    bool m_breakHyphen{false};
};

} // namespace

std::string BitmapFont::wrapText(std::string_view text, int maxWidth, const TextWrapOptions& options,
                                 TextColorRuns* textColors) const
{
    if (text.empty() || maxWidth <= 0) return std::string(text);

    // The extra eighth leaves room for inserted newlines and hyphens; it is a hint and not a
    // limit.
    WrapState state(text.size() + text.size() / 8, options, textColors);
    const auto widthOf = [&](std::string_view bytes) {
        return bytes.size() == 1 ? singleByteWidth(static_cast<uint8_t>(bytes[0])) : multiByteWidth(bytes);
    };

    for (std::size_t i = 0; i < text.size();) {
        const Utf8Char c = decodeAt(text, i);
        const std::string_view bytes = text.substr(i, c.length);
        i += c.length;

        if (c.codePoint == '\n') {
            // This newline comes from the input, so the run positions already count it. Going
            // through newLine would shift them a second time.
            state.append(bytes, 0);
            state.resetLine();
        } else if ((c.codePoint == NoBreakSpace && options.keepNoBreakSpace) ||
                   (c.codePoint == WordJoiner && options.keepWordJoiner)) {
            const int width = widthOf(bytes);
            // The line may end before this character at an earlier break, but no break is marked
            // after it, so it stays joined to what follows.
            if (state.overflows(width, maxWidth)) state.breakLine(true);
            state.append(bytes, width);
        } else if (c.codePoint == ZeroWidthSpace && options.zeroWidthSpaceBreaks) {
            state.drop(c.length);
            state.markBreak(false);
        } else if (c.codePoint == SoftHyphen && options.softHyphenBreaks) {
            state.drop(c.length);
            // The hyphen is only remembered here and is written if the line really breaks at this
            // place. With other hyphen settings the break is taken without one.
            state.markBreak(options.hyphens == TextWrapOptions::HyphensManual ||
                            options.hyphens == TextWrapOptions::HyphensAuto);
        } else if (c.codePoint == ' ' || c.codePoint == '\t') {
            // A tab is measured and written as a space.
            const int width = singleByteWidth(' ');
            if (state.overflows(width, maxWidth)) state.breakLine(false);
            // One byte replaces one byte, so the run positions still hold for a tab.
            state.append(" ", width);
            state.markBreak(false);
        } else if (c.codePoint == '-') {
            const int width = singleByteWidth('-');
            if (state.overflows(width, maxWidth)) state.breakLine(false);
            state.append(bytes, width);
            state.markBreak(false);
        } else {
            const int width = widthOf(bytes);
            if (state.overflows(width, maxWidth)) {
                const bool breaksAnywhere = options.overflowWrap == TextWrapOptions::OverflowWrapAnywhere ||
                                            options.wordBreak == TextWrapOptions::WordBreakAll ||
                                            (!options.keepCjk && isCjk(c.codePoint));
                // A remembered break comes first, whatever the options say. Without one, the line
                // ends before this character in both other cases, and the options decide only
                // whether a hyphen may be added.
                if (state.hasBreak())
                    state.breakLine(false);
                else if (options.overflowWrap == TextWrapOptions::OverflowWrapBreakWord || breaksAnywhere)
                    state.breakLine(true);
                else
                    state.newLine();
            }
            state.append(bytes, width);
        }
    }
    return state.take();
}
