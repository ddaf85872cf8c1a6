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

// What the rightmost steps of a rule's selectors ask of a node: one id, class or tag name per
// selector, or any node at all. A node that has none of the names is matched by none of them.
struct RightmostNames
{
    bool anyNode = false;
    std::vector<std::string> ids;
    std::vector<std::string> classes;
    std::vector<std::string> tags;
};

struct StyleSheet
{
    std::vector<Rule> rules;
    // One per rule, made by the first cascade over a fragment; a sheet's rules do not change
    // once it is read.
    mutable std::vector<RightmostNames> rightmostNames;
    mutable bool rightmostNamesMade = false;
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
