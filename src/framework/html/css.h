#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace css {

struct Declaration
{
    std::string name;
    std::string value;
    bool important = false;
};

struct StateCondition
{
    std::string state;
    bool negated = false;
};

struct Rule
{
    std::vector<std::string> selectors;              // structural texts, never empty
    std::vector<std::vector<StateCondition>> states; // parallel to selectors
    std::vector<Declaration> declarations;
};

struct StyleSheet
{
    std::vector<Rule> rules;
};

namespace detail {

struct RawBlock
{
    std::string prelude;
    std::string body;
    bool nested = false; // an at-rule block: its body is a list of blocks
};

} // namespace detail

// Nesting deeper than this (at-rule blocks, :not/:is/:has/:where arguments)
// is skipped, so hostile sheets cannot make reading or matching unbounded.
inline constexpr int kMaxNesting = 32;

// Forgiving readers: they never throw for any text and never log.
StyleSheet parse(std::string_view text);
std::string stripComments(std::string_view text);
std::vector<detail::RawBlock> splitBlocks(std::string_view text);
std::vector<Declaration> parseDeclarations(std::string_view body);
std::vector<std::string> splitSelectorList(std::string_view prelude);
std::string structuralSelector(std::string_view selector);
std::string structuralSelectorList(std::string_view selectors);
void collectStateConditions(std::string_view selector, bool negated, std::vector<StateCondition>& out);
bool isNthPseudo(std::string_view name);
bool isStructuralPseudo(std::string_view name);

// Style sheets and style attributes may only set plain property names (and
// the "*" binding properties): keys that run code in widget styles ("@…",
// "&…", "!…") never come from HTML or CSS.
bool isAllowedPropertyName(std::string_view name);

} // namespace css

void parseInlineDeclarations(std::string_view text, std::map<std::string, std::string>& out);
