#pragma once

#include <string>
#include <string_view>
#include <utility>

// White-space rules for text taken from HTML text nodes.

// Runs of space, tab, vertical tab, form feed and carriage return (and line feed unless
// keepLineBreaks) become one space, each kept line feed ends a run; then the ends are trimmed.
std::string collapseWhiteSpace(std::string_view text, bool keepLineBreaks);
// Drops one leading "\r\n", or else one leading "\n".
std::string trimLeadingLineBreak(std::string_view text);

class HtmlNode;

// Texts and elements whose computed display is empty or starts with "inline".
bool isInlineLevelNode(const HtmlNode* node);
// Whether the text's first and last white-space bytes stand between inline neighbours and so
// survive as one space at each end.
std::pair<bool, bool> keptBoundarySpaces(const HtmlNode& node, std::string_view text);
