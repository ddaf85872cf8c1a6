/*
 * Prepares the text of HTML nodes for layout: runs of white space shrink to one space and the ends
 * are trimmed. As trimming also drops a space that separates a text from an inline neighbour,
 * keptBoundarySpaces tells from the untrimmed text which end spaces have to be put back.
 */
#include "framework/ui/layouts/uihtmlwhitespace.h"

#include "framework/html/htmlnode.h"

namespace {

bool isWhiteByte(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

} // namespace

std::string collapseWhiteSpace(std::string_view text, bool keepLineBreaks)
{
    std::string result;
    result.reserve(text.size());
    bool inRun = false;
    for (const char c : text) {
        if (c == '\n' && keepLineBreaks) {
            result += c;
            inRun = false;
            continue;
        }
        const bool white = c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n';
        if (white) {
            if (!inRun) result += ' ';
            inRun = true;
            continue;
        }
        result += c;
        inRun = false;
    }
    // Kept line feeds are left out of the trimmed set, so they survive at the ends too.
    const std::string_view trimmed = keepLineBreaks ? " \t\r\f\v" : " \t\r\n\f\v";
    const auto first = result.find_first_not_of(trimmed);
    if (first == std::string::npos) return {};
    const auto last = result.find_last_not_of(trimmed);
    return result.substr(first, last - first + 1);
}

std::string trimLeadingLineBreak(std::string_view text)
{
    if (text.starts_with("\r\n"))
        text.remove_prefix(2);
    else if (text.starts_with('\n'))
        text.remove_prefix(1);
    return std::string(text);
}

bool isInlineLevelNode(const HtmlNode* node)
{
    if (!node) return false;
    switch (node->type) {
    case HtmlNodeType::Text:
        return true;
    case HtmlNodeType::Element: {
        const std::string_view display = node->getStyle("display");
        return display.empty() || display.starts_with("inline");
    }
    default:
        return false;
    }
}

// A single space between two inline neighbours reports both ends, so a caller that adds both gets
// two spaces. A text without a parent or without bytes keeps none, which also guards front() and
// back().
std::pair<bool, bool> keptBoundarySpaces(const HtmlNode& node, std::string_view text)
{
    if (node.parent.expired() || text.empty()) return {false, false};
    const HtmlNodePtr previous = node.prevSibling.lock();
    const HtmlNodePtr next = node.nextSibling.lock();
    const bool leading = isWhiteByte(text.front()) && previous && isInlineLevelNode(previous.get());
    const bool trailing = isWhiteByte(text.back()) && next && isInlineLevelNode(next.get());
    return {leading, trailing};
}
