#pragma once

#include <string>
#include <string_view>

// White-space rules for text taken from HTML text nodes.

// Runs of space, tab, vertical tab, form feed and carriage return (and line feed unless
// keepLineBreaks) become one space, each kept line feed ends a run; then the ends are trimmed.
std::string collapseWhiteSpace(std::string_view text, bool keepLineBreaks);
// Drops one leading "\r\n", or else one leading "\n".
std::string trimLeadingLineBreak(std::string_view text);
