/*
 * Normalises text in one walk over its characters and then cuts the ends; both functions return
 * new strings and leave the input alone.
 */
#include "framework/ui/uihtmlwhitespace.h"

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
    // With line breaks kept, the ends lose blanks but not line feeds: " \n a " becomes "\n a".
    const std::string_view trimmed = keepLineBreaks ? " \t\r\f\v" : " \t\r\n\f\v";
    const auto first = result.find_first_not_of(trimmed);
    // Nothing is left after trimming here; without this test, substr would throw on npos.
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
