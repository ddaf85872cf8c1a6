#pragma once

#include <string_view>

// Small text helpers shared by the parser, the emitter and variable processing.
namespace klml {

// The "C" locale's white space, which the application runs in, without a call per character.
inline bool isSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Whether the text, trimmed, starts with `c`: only its front is read.
inline bool startsTrimmedWith(std::string_view text, char c)
{
    std::size_t at = 0;
    while (at < text.size() && isSpace(text[at])) ++at;
    return at < text.size() && text[at] == c;
}

inline std::string_view trimmedFront(std::string_view text)
{
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    return text;
}

inline std::string_view trimmedBack(std::string_view text)
{
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

inline std::string_view trimmed(std::string_view text)
{
    return trimmedBack(trimmedFront(text));
}

// A line that starts like a URL: it splits at ": " after the scheme, and one that ends in a
// colon is all tag.
inline bool startsLikeUrl(std::string_view line)
{
    return line.starts_with("http://") || line.starts_with("https://");
}

// Removes one pair of matching enclosing quotes, double or single; no escapes are read.
inline std::string_view unquoted(std::string_view text)
{
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front())
        return text.substr(1, text.size() - 2);
    return text;
}

} // namespace klml
