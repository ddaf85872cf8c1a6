/*
 * Turns style sheet text into rules by cutting it down in stages: comments go first, then the text
 * is split into blocks, and each block yields a selector list and its declarations. Every selector
 * is separated into two parts, a structural text that depends on the tree alone and a list of
 * state conditions such as hover or checked. Two scanners, structuralSelectorAt and collectAt,
 * read the same selector for these parts, so they must agree on where strings, brackets and
 * pseudo-classes end. Malformed input is skipped or read to its end, and recursion carries a depth
 * that kMaxNesting bounds. Style attributes take a separate, simpler path through
 * parseInlineDeclarations.
 */
#include "framework/html/css.h"

#include <algorithm>
#include <unordered_set>

#include "framework/stdext/string.h"

namespace css {
namespace {

// Control characters and the zero byte count as space too. The cast keeps bytes from 0x80 up,
// negative where char is signed, from passing the comparison.
bool isSpace(char c)
{
    return static_cast<unsigned char>(c) <= 0x20;
}
// Bytes of multi-byte characters and backslashes are not in the set, so they end a name.
bool isIdentChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}
// Changes A to Z alone and does not depend on the locale, so the bytes of UTF-8 text pass through
// untouched.
char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The result is a view into the caller's buffer and must not outlive it.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

std::string lowered(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), lowerAscii);
    return out;
}

// Compared with the lower-cased names readPseudo returns. A plain pseudo-class that is neither
// here nor structural leaves no trace in either part of the rule.
const std::unordered_set<std::string_view>& stateNames()
{
    static const std::unordered_set<std::string_view> names{"hover",        "focus",   "active",   "focus-visible",
                                                            "focus-within", "checked", "disabled", "enabled",
                                                            "pressed",      "dragging"};
    return names;
}

// Index just past the string that opens at `open`; a backslash skips the next
// byte. An unterminated string runs to the end.
std::size_t skipString(std::string_view text, std::size_t open)
{
    const char quote = text[open];
    std::size_t i = open + 1;
    while (i < text.size() && text[i] != quote) i += text[i] == '\\' ? 2 : 1;
    return std::min(i + 1, text.size());
}

// Index of the ")" or "]" that closes the one at `open`, or npos.
std::size_t findClosing(std::string_view text, std::size_t open, char opener, char closer)
{
    // Starts at 0 because the scan begins on the opener itself. In "(a(b)c)" the depth goes 1, 2,
    // 1, 0 and the answer is index 6.
    int depth = 0;
    for (std::size_t i = open; i < text.size();) {
        const char c = text[i];
        // Brackets inside quotes do not count, as in [title="]"].
        if (c == '"' || c == '\'') {
            i = skipString(text, i);
            continue;
        }
        if (c == opener) ++depth;
        if (c == closer && --depth == 0) return i;
        ++i;
    }
    return std::string_view::npos;
}

// Returns `from` itself when no name starts there.
std::size_t readIdent(std::string_view text, std::size_t from)
{
    while (from < text.size() && isIdentChar(text[from])) ++from;
    return from;
}

// The closing "}" of a block whose "{" is at `open`, or npos.
std::size_t matchingBrace(std::string_view text, std::size_t open)
{
    // Starts at 1, as the scan begins after the opening brace. Without a match the callers let the
    // block run to the end of the text.
    int depth = 1;
    for (std::size_t i = open + 1; i < text.size();) {
        const char c = text[i];
        if (c == '"' || c == '\'') {
            i = skipString(text, i);
            continue;
        }
        if (c == '{') ++depth;
        if (c == '}') {
            if (depth == 1) return i;
            --depth;
        }
        ++i;
    }
    return std::string_view::npos;
}

// The first two call each other, one for a single selector and one for a list, and collectAt calls
// itself. The depth passed along is what ends the recursion on deeply nested arguments.
std::string structuralSelectorAt(std::string_view selector, int depth);
std::string structuralSelectorListAt(std::string_view selectors, int depth);
void collectAt(std::string_view selector, bool negated, std::vector<StateCondition>& out, int depth);

// A pseudo-class at `colon`: its lower-cased name and, when "(" follows, its
// argument. Returns the index after it.
std::size_t readPseudo(std::string_view text, std::size_t colon, std::string& name, std::string_view& argument,
                       bool& functional)
{
    // The name may be empty, but the returned index is at least colon + 1, so the callers' loops
    // move forward on a lone colon.
    const std::size_t nameEnd = readIdent(text, colon + 1);
    name = lowered(text.substr(colon + 1, nameEnd - colon - 1));
    functional = nameEnd < text.size() && text[nameEnd] == '(';
    if (!functional) return nameEnd;
    // An argument that is not closed takes the rest of the text, and the scan then ends there.
    const std::size_t close = findClosing(text, nameEnd, '(', ')');
    const std::size_t argEnd = close == std::string_view::npos ? text.size() : close;
    argument = text.substr(nameEnd + 1, argEnd - nameEnd - 1);
    return close == std::string_view::npos ? text.size() : close + 1;
}

// The pseudo-classes whose argument is itself a list of selectors, so that states inside it have
// to be separated out as well.
bool isLogicalPseudo(std::string_view name)
{
    return name == "not" || name == "is" || name == "has" || name == "where";
}

// Copies the selector without its state pseudo-classes: "a:hover > b.c" becomes "a > b.c". What is
// dropped here is gathered by collectAt.
std::string structuralSelectorAt(std::string_view selector, int depth)
{
    std::string out;
    for (std::size_t i = 0; i < selector.size();) {
        const char c = selector[i];
        if (c == '"' || c == '\'') {
            const std::size_t end = skipString(selector, i);
            out.append(selector.substr(i, end - i));
            i = end;
        } else if (c == '[') {
            // An attribute test is copied whole, so a colon inside it is not taken for a
            // pseudo-class.
            const std::size_t close = findClosing(selector, i, '[', ']');
            const std::size_t end = close == std::string_view::npos ? selector.size() : close + 1;
            out.append(selector.substr(i, end - i));
            i = end;
        } else if (c == ':' && i + 1 < selector.size() && selector[i + 1] == ':') {
            i += 2; // a pseudo-element: its name stays glued to the text before
        } else if (c == ':') {
            std::string name;
            std::string_view argument;
            bool functional = false;
            i = readPseudo(selector, i, name, argument, functional);
            if (functional) {
                if (isLogicalPseudo(name)) {
                    // readPseudo has already moved i past the argument, so going on drops the
                    // whole pseudo-class.
                    if (depth >= kMaxNesting) continue;
                    const std::string inner(trimmed(structuralSelectorListAt(argument, depth + 1)));
                    // An argument of states alone leaves nothing behind: ":not(:hover)" disappears
                    // here and lives on as a negated condition, while ":not(.a, :hover)" becomes
                    // ":not(.a)".
                    if (!inner.empty()) out += ":" + name + "(" + inner + ")";
                } else if (isNthPseudo(name)) {
                    // The argument is a formula, not a selector list, and is kept as written.
                    out += ":" + name + "(" + std::string(argument) + ")";
                }
            } else if (isStructuralPseudo(name)) {
                out += ":" + name;
            }
        } else {
            out += c;
            ++i;
        }
    }
    const std::string_view result = trimmed(out);
    // A selector of states alone, such as ":hover", still has to match something, so it becomes
    // "*".
    return result.empty() ? "*" : std::string(result);
}

// Pieces that ask nothing of the structure are left out, so the result can be empty. That is how
// structuralSelectorAt knows to drop the pseudo-class around it.
std::string structuralSelectorListAt(std::string_view selectors, int depth)
{
    std::string out;
    for (const auto& piece : splitSelectorList(selectors)) {
        const std::string structural(trimmed(structuralSelectorAt(piece, depth)));
        if (structural.empty() || structural == "*") continue;
        if (!out.empty()) out += ',';
        out += structural;
    }
    return out;
}

// Reads the same pieces as structuralSelectorAt but keeps the states. `negated` passes unchanged
// through :is, :has and :where, and a :not sets it for all that its argument holds.
void collectAt(std::string_view selector, bool negated, std::vector<StateCondition>& out, int depth)
{
    for (std::size_t i = 0; i < selector.size();) {
        const char c = selector[i];
        if (c == '"' || c == '\'') {
            i = skipString(selector, i);
        } else if (c == '[') {
            const std::size_t close = findClosing(selector, i, '[', ']');
            i = close == std::string_view::npos ? selector.size() : close + 1;
        } else if (c == ':' && i + 1 < selector.size() && selector[i + 1] == ':') {
            // Skips the pseudo-element together with its name, so that the name is not looked up
            // as a state.
            i = readIdent(selector, i + 2);
        } else if (c == ':') {
            std::string name;
            std::string_view argument;
            bool functional = false;
            i = readPseudo(selector, i, name, argument, functional);
            if (functional && (name == "not" || name == "is" || name == "has" || name == "where")) {
                if (depth >= kMaxNesting) continue;
                for (const auto& piece : splitSelectorList(argument))
                    collectAt(piece, name == "not" ? true : negated, out, depth + 1);
            } else if (stateNames().contains(name)) {
                out.push_back({name, negated});
            }
        } else {
            ++i;
        }
    }
}

// Appends rules in the order of the text, going into a nested block before the next one, so that
// rules from at-rules keep their place among the others.
void walkBlocks(const std::vector<detail::RawBlock>& blocks, StyleSheet& sheet, int depth)
{
    for (const auto& block : blocks) {
        if (block.nested) {
            // Rules inside any at-rule stand as if written at top level.
            if (depth < kMaxNesting) walkBlocks(splitBlocks(block.body), sheet, depth + 1);
            continue;
        }
        Rule rule;
        rule.selectors = splitSelectorList(block.prelude);
        // A prelude of blanks or commas gives no selector, and the block is dropped before it can
        // become a rule without any.
        if (rule.selectors.empty()) continue;
        for (auto& selector : rule.selectors) {
            auto& states = rule.states.emplace_back();
            // Must come before the next statement, which overwrites the selector and loses its
            // states. For "a:hover" this stores hover, not negated, and the selector then becomes
            // "a".
            collectStateConditions(selector, false, states);
            selector = structuralSelector(selector);
        }
        rule.declarations = parseDeclarations(block.body);
        sheet.rules.push_back(std::move(rule));
    }
}

} // namespace

// Tests the start of the name, so both the bare name and the form with its argument pass.
bool isNthPseudo(std::string_view name)
{
    return name.starts_with("nth-child") || name.starts_with("nth-last-child") || name.starts_with("nth-of-type") ||
           name.starts_with("nth-last-of-type");
}

// These depend on a node's place in the tree, so they stay in the selector text instead of
// becoming state conditions. The name must be lower-cased already.
bool isStructuralPseudo(std::string_view name)
{
    static constexpr std::string_view names[] = {"first-child",  "last-child",    "only-child",
                                                 "only-of-type", "first-of-type", "last-of-type",
                                                 "empty",        "root",          "scope"};
    return isNthPseudo(name) || std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// One leading "*" is allowed and a name must follow it: "*width" passes, while "*", "**width" and
// "a_b" do not.
bool isAllowedPropertyName(std::string_view name)
{
    if (name.starts_with('*')) name.remove_prefix(1);
    if (name.empty()) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    });
}

StyleSheet parse(std::string_view text)
{
    StyleSheet sheet;
    // Comments have to go first, as the later steps would count a brace inside one. The blocks own
    // their text, so they outlast the stripped string they are cut from.
    walkBlocks(splitBlocks(stripComments(text)), sheet, 0);
    return sheet;
}

std::string stripComments(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            const std::size_t end = text.find("*/", i + 2);
            if (end == std::string_view::npos) break;
            i = end + 2;
            continue;
        }
        out += text[i++];
    }
    return out;
}

// For "a{x:1} @media m{b{y:2}}" the first block has the prelude "a" and the body "x:1", and the
// second is nested with the body "b{y:2}".
std::vector<detail::RawBlock> splitBlocks(std::string_view text)
{
    std::vector<detail::RawBlock> blocks;
    std::size_t p = 0;
    for (;;) {
        while (p < text.size() && isSpace(text[p])) ++p;
        if (p >= text.size()) break;
        const bool atRule = text[p] == '@';
        // An at-rule may end at a semicolon without having a block, and is then skipped. Trailing
        // text with no opening brace is dropped.
        const std::size_t stop = atRule ? text.find_first_of("{;", p) : text.find('{', p);
        if (stop == std::string_view::npos) break;
        if (text[stop] == ';') {
            p = stop + 1;
            continue;
        }
        const std::size_t close = matchingBrace(text, stop);
        // A block left open takes all the remaining text as its body.
        const std::size_t bodyEnd = close == std::string_view::npos ? text.size() : close;
        detail::RawBlock& block = blocks.emplace_back();
        if (!atRule) block.prelude = std::string(text.substr(p, stop - p));
        block.body = std::string(text.substr(stop + 1, bodyEnd - stop - 1));
        block.nested = atRule;
        p = close == std::string_view::npos ? text.size() : close + 1;
    }
    return blocks;
}

std::vector<Declaration> parseDeclarations(std::string_view body)
{
    std::vector<Declaration> declarations;
    // Recovery from a malformed declaration: reading resumes after the next semicolon, or ends.
    // The result lies past `from` unless the body is used up, so the loop advances.
    const auto skipPastSemicolon = [&body](std::size_t from) {
        const std::size_t semicolon = body.find(';', from);
        return semicolon == std::string_view::npos ? body.size() : semicolon + 1;
    };
    std::size_t p = 0;
    while (p < body.size()) {
        while (p < body.size() && isSpace(body[p])) ++p;
        if (p >= body.size()) break;
        const std::size_t nameEnd = std::min(body.find_first_of(":;{}", p), body.size());
        std::string name = lowered(trimmed(body.substr(p, nameEnd - p)));
        if (name.empty()) {
            p = skipPastSemicolon(p);
            continue;
        }
        // A name without a colon is not a declaration. In "color; width: 1px" the first piece is
        // skipped and width is still read.
        if (nameEnd >= body.size() || body[nameEnd] != ':') {
            p = skipPastSemicolon(nameEnd);
            continue;
        }
        // A semicolon ends the value when no bracket is open, so the one in "url(data:a;b)" stays
        // part of it. Each comparison below adds or takes away one.
        int parens = 0, brackets = 0, braces = 0;
        std::size_t end = nameEnd + 1;
        while (end < body.size()) {
            const char c = body[end];
            if (c == '"' || c == '\'') {
                end = skipString(body, end);
                continue;
            }
            if (c == ';' && parens == 0 && brackets == 0 && braces == 0) break;
            parens += (c == '(') - (c == ')');
            brackets += (c == '[') - (c == ']');
            braces += (c == '{') - (c == '}');
            ++end;
        }
        Declaration declaration;
        std::string_view value = trimmed(body.substr(nameEnd + 1, end - nameEnd - 1));
        // "!important" is ten characters long and is matched in any letter case. The last "!" is
        // where it begins, so "red !IMPORTANT" leaves the value "red".
        if (value.size() >= 10 && lowered(value.substr(value.size() - 10)) == "!important") {
            declaration.important = true;
            value = trimmed(value.substr(0, value.rfind('!')));
        }
        declaration.value = std::string(value);
        // A custom property is stored without its dashes, "--main" as "main", and it is the
        // shortened name that the check below sees.
        if (name.starts_with("--")) name.erase(0, 2);
        declaration.name = std::move(name);
        p = end;
        if (p < body.size() && body[p] == ';') ++p;
        // Checked after the whole value has been consumed, so a refused name does not disturb the
        // declarations after it.
        if (isAllowedPropertyName(declaration.name)) declarations.push_back(std::move(declaration));
    }
    return declarations;
}

// Splits at commas outside brackets and quotes: ":is(a, b), c" gives ":is(a, b)" and "c".
std::vector<std::string> splitSelectorList(std::string_view prelude)
{
    std::vector<std::string> pieces;
    std::string current;
    int parens = 0, brackets = 0, braces = 0;
    // Blank pieces are dropped, so "a,,b" gives two selectors.
    const auto flush = [&] {
        const std::string_view piece = trimmed(current);
        if (!piece.empty()) pieces.emplace_back(piece);
        current.clear();
    };
    for (std::size_t i = 0; i < prelude.size();) {
        const char c = prelude[i];
        if (c == '"' || c == '\'') {
            const std::size_t end = skipString(prelude, i);
            current.append(prelude.substr(i, end - i));
            i = end;
            continue;
        }
        if (c == ',' && parens == 0 && brackets == 0 && braces == 0) {
            flush();
            ++i;
            continue;
        }
        parens += (c == '(') - (c == ')');
        brackets += (c == '[') - (c == ']');
        braces += (c == '{') - (c == '}');
        current += c;
        ++i;
    }
    flush();
    return pieces;
}

// Gives "*" when nothing structural remains, where the list form below gives an empty text.
std::string structuralSelector(std::string_view selector)
{
    return structuralSelectorAt(selector, 0);
}

std::string structuralSelectorList(std::string_view selectors)
{
    return structuralSelectorListAt(selectors, 0);
}

// Adds to `out` without clearing it, so one list can gather the states of several selectors.
void collectStateConditions(std::string_view selector, bool negated, std::vector<StateCondition>& out)
{
    collectAt(selector, negated, out, 0);
}

} // namespace css

// Entries already in `out` stay unless the text sets them again, and a later duplicate wins:
// "width: 10px; width: 20px" leaves "20px". Names keep their letter case here, unlike in
// parseDeclarations.
void parseInlineDeclarations(std::string_view text, std::map<std::string, std::string>& out)
{
    for (auto piece : stdext::split(text, ";")) {
        stdext::trim(piece);
        const auto parts = stdext::split(piece, ":");
        if (parts.size() < 2) continue;
        std::string property = parts[0];
        std::string value = parts[1];
        stdext::trim(property);
        stdext::trim(value);
        if (css::isAllowedPropertyName(property)) out[property] = std::move(value);
    }
}
