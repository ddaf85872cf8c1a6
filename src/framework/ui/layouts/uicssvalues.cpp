/*
 * Turns the text of CSS flexbox properties into enumeration values, gap pixels and a flex basis.
 * The keyword parsers lower-case their own copy, compare it with the known words and fall back to
 * a default instead of failing. setFlex splits the shorthand into grow, shrink and basis with the
 * same number reader and basis parser, then hands each part to its setter.
 */
#include "framework/ui/layouts/uicssvalues.h"

#include <charconv>
#include <string_view>

#include "framework/stdext/string.h"

namespace cssvalue {

namespace {

std::string lowered(std::string text)
{
    stdext::tolower(text);
    return text;
}

// True when the whole text is one number.
bool readNumber(std::string_view text, float& out)
{
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    // The end test rejects leftovers: "12px" fails, yet out already holds 12 by then, so a caller
    // must not use out after a failure.
    const auto [ptr, error] = std::from_chars(text.data(), end, out);
    return error == std::errc() && ptr == end;
}

// The leading flex-start/flex-end/center words shared by the align parsers; 0 when none.
int alignWord(const std::string& text)
{
    // 1, 2 and 3 equal the flex-start, flex-end and center members of both AlignItems and
    // AlignContent, so callers cast the word directly; renumbering either enumeration breaks this.
    if (text == "flex-start" || text == "start" || text == "top") return 1;
    if (text == "flex-end" || text == "end" || text == "bottom") return 2;
    if (text == "center") return 3;
    return 0;
}

} // namespace

uint8_t parseFlexDirection(std::string text)
{
    text = lowered(std::move(text));
    if (text == "row-reverse") return FlexRowReverse;
    if (text == "column") return FlexColumn;
    if (text == "column-reverse") return FlexColumnReverse;
    return FlexRow;
}

uint8_t parseFlexWrap(std::string text)
{
    text = lowered(std::move(text));
    if (text == "wrap") return FlexWrapOn;
    if (text == "wrap-reverse") return FlexWrapReverse;
    return FlexNoWrap;
}

uint8_t parseJustifyContent(std::string text)
{
    text = lowered(std::move(text));
    if (text == "flex-end" || text == "end" || text == "right") return JustifyFlexEnd;
    if (text == "center") return JustifyCenter;
    if (text == "space-between") return JustifySpaceBetween;
    if (text == "space-around") return JustifySpaceAround;
    if (text == "space-evenly") return JustifySpaceEvenly;
    // "start", "left" and "normal" end up here too.
    return JustifyFlexStart;
}

uint8_t parseAlignItems(std::string text)
{
    text = lowered(std::move(text));
    if (const int word = alignWord(text)) return static_cast<uint8_t>(word);
    if (text == "baseline") return ItemsBaseline;
    return ItemsStretch;
}

uint8_t parseAlignContent(std::string text)
{
    text = lowered(std::move(text));
    if (const int word = alignWord(text)) return static_cast<uint8_t>(word);
    if (text == "space-between") return ContentSpaceBetween;
    if (text == "space-around") return ContentSpaceAround;
    if (text == "space-evenly") return ContentSpaceEvenly;
    return ContentStretch;
}

uint8_t parseAlignSelf(std::string text)
{
    text = lowered(std::move(text));
    if (text == "auto") return SelfAuto;
    // The members of AlignSelf sit one higher because auto takes 0: center is word 3 and
    // SelfCenter is 4.
    if (const int word = alignWord(text)) return static_cast<uint8_t>(word + 1);
    if (text == "baseline") return SelfBaseline;
    return SelfStretch;
}

int32_t parseGapLength(std::string text)
{
    stdext::trim(text);
    if (text.empty() || lowered(text) == "normal") return 0;
    if (text.size() >= 2 && text.ends_with("px")) text.resize(text.size() - 2);
    // A huge gap is held at the limit: "9999999px" gives 1048576.
    return clampPixels(stdext::to_rounded_int(text));
}

FlexBasis parseFlexBasis(std::string text)
{
    stdext::trim(text);
    text = lowered(std::move(text));
    if (text == "auto") return {BasisAuto, 0};
    if (text == "content") return {BasisContent, 0};
    float number = 0;
    if (text.ends_with('%')) {
        // The reset matters because a failed read may leave a value: "12x%" would otherwise count
        // as 12 percent instead of 0.
        if (!readNumber(std::string_view(text).substr(0, text.size() - 1), number)) number = 0;
        return {BasisPercent, number};
    }
    if (text.size() >= 2 && text.ends_with("px")) {
        if (!readNumber(std::string_view(text).substr(0, text.size() - 2), number)) number = 0;
        return {BasisLength, number};
    }
    // A bare number counts as pixels; another unit, as in "2em", is not a whole number and ends as
    // auto.
    if (readNumber(text, number)) return {BasisLength, number};
    return {BasisAuto, 0};
}

} // namespace cssvalue

void UIWidget::setFlex(const std::string& text)
{
    std::vector<std::string> pieces;
    // Empty pieces are dropped, so the positions tested below count only real words.
    for (std::string piece : stdext::split(text, " ")) {
        stdext::trim(piece);
        if (!piece.empty()) pieces.push_back(std::move(piece));
    }
    if (pieces.empty()) return;

    // These stand for the parts left out: "2" alone gives grow 2, shrink 1 and a basis of length
    // 0.
    float grow = 0;
    float shrink = 1;
    FlexBasis basis{cssvalue::BasisLength, 0};
    const std::string single = pieces.size() == 1 ? cssvalue::lowered(pieces.front()) : std::string();
    // Either word must stand alone and sets all three parts: auto means 1 1 auto, none means 0 0
    // auto.
    if (single == "auto" || single == "none") {
        grow = shrink = single == "auto" ? 1.0f : 0.0f;
        basis = {cssvalue::BasisAuto, 0};
    } else {
        std::size_t index = 0;
        float number = 0;
        if (cssvalue::readNumber(pieces[0], number)) {
            grow = number;
            index = 1;
        }
        // Shrink is taken only if the next piece is a plain number: in "2 30px" it stays 1 and
        // 30px is left for the basis.
        if (index < pieces.size() && cssvalue::readNumber(pieces[index], number)) {
            shrink = number;
            ++index;
        }
        // Here a plain number is a basis too, so "1 1 0" ends with a length of 0; pieces after it
        // are ignored.
        if (index < pieces.size()) basis = cssvalue::parseFlexBasis(pieces[index]);
    }
    // Each setter relays out the parent only for its own change.
    setFlexGrow(grow);
    setFlexShrink(shrink);
    setFlexBasis(basis);
}
