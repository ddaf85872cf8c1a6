/*
 * Turns selector text into lists of steps, keeps those lists in one table keyed by the exact text,
 * and evaluates the an+b arguments of nth-style tests. A group has to go through
 * splitSelectorGroup first, because compiling treats its input as a single selector. Compiling
 * cuts that selector into tokens, parses each one that is not a combinator into a compound, and
 * reverses the steps so the rightmost comes first. The table is emptied only while no
 * SelectorCacheLock is alive, so references handed out under a lock stay valid.
 */
#include "framework/html/cssselector.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>

namespace {

// Unlike std::isspace, this does not depend on the locale and is defined for negative char values,
// such as the bytes of UTF-8 text.
bool isCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool isIdentChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}
bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
void lowerAscii(std::string& text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

// Returns the index after the last identifier character, or `from` itself when there is none,
// which is how callers detect an empty name.
std::size_t readIdent(std::string_view text, std::size_t from)
{
    while (from < text.size() && isIdentChar(text[from])) ++from;
    return from;
}

void skipSpace(std::string_view text, std::size_t& p)
{
    while (p < text.size() && isCSpace(text[p])) ++p;
}

AttributeOperator operatorFor(std::string_view text)
{
    if (text == "=") return AttributeOperator::Equals;
    if (text == "~=") return AttributeOperator::Includes;
    if (text == "^=") return AttributeOperator::Prefix;
    if (text == "$=") return AttributeOperator::Suffix;
    if (text == "*=") return AttributeOperator::Substring;
    if (text == "|=") return AttributeOperator::DashMatch;
    return AttributeOperator::Exists;
}

// On entry p is just past the '['; on return it is just past the ']' or at the token's end.
// `[Data-X ^= "Ab"]` gives the attribute data-x, Prefix and the value Ab: the name is lowered, the
// value keeps its case.
AttributeSelector readAttributeTest(std::string_view token, std::size_t& p)
{
    AttributeSelector test;
    skipSpace(token, p);
    const std::size_t nameStart = p;
    while (p < token.size() && !isCSpace(token[p]) &&
           std::string_view("]=~^$*|").find(token[p]) == std::string_view::npos)
        ++p;
    test.attribute = std::string(token.substr(nameStart, p - nameStart));
    lowerAscii(test.attribute);
    skipSpace(token, p);
    if (p < token.size() && std::string_view("=~^$*|").find(token[p]) != std::string_view::npos) {
        if (p + 1 < token.size() && token[p + 1] == '=') {
            test.op = operatorFor(token.substr(p, 2));
            p += 2;
        } else if (token[p] == '=') {
            test.op = AttributeOperator::Equals;
            ++p;
        }
        skipSpace(token, p);
        if (p < token.size() && (token[p] == '"' || token[p] == '\'')) {
            const char quote = token[p++];
            // An unclosed quote makes find return npos; std::min turns that into the token's end,
            // so the value is the rest of the token and p stays in range.
            const std::size_t end = std::min(token.find(quote, p), token.size());
            test.expected = std::string(token.substr(p, end - p));
            p = std::min(end + 1, token.size());
        } else {
            const std::size_t end = std::min(token.find(']', p), token.size());
            std::string_view value = token.substr(p, end - p);
            while (!value.empty() && isCSpace(value.back())) value.remove_suffix(1);
            test.expected = std::string(value);
            p = end;
        }
    }
    // Anything between the value and the bracket is skipped.
    const std::size_t close = token.find(']', p);
    p = close == std::string_view::npos ? token.size() : close + 1;
    return test;
}

// Standard string-to-int reading: a sign and digits, stopping at the first
// other byte; false without a digit or outside 32 bits.
bool readInt(std::string_view text, int64_t& value)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t magnitude = 0;
    const std::size_t digits = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        magnitude = magnitude * 10 + (text[i] - '0');
        // Checking after each digit keeps the next multiplication far from int64 overflow. The
        // bound is 2^31 rather than 2^31 - 1 so that -2147483648 gets through; the final range
        // test then rejects the positive 2147483648.
        if (magnitude > (int64_t{1} << 31)) return false;
        ++i;
    }
    if (i == digits) return false;
    value = negative ? -magnitude : magnitude;
    return value >= INT32_MIN && value <= INT32_MAX;
}

struct SelectorCache
{
    // Node-based: entries keep their address when the table grows.
    std::unordered_map<std::string, CompiledSelector> entries;
    // The number of SelectorCacheLock objects alive; entries may be cleared only at zero.
    int locks = 0;
};

SelectorCache& selectorCache()
{
    static SelectorCache cache;
    return cache;
}

} // namespace

// Only commas outside parentheses and brackets split: `:is(a, b), c` gives `:is(a, b)` and ` c`.
// Pieces keep their outer spaces, and empty ones are dropped.
std::vector<std::string> splitSelectorGroup(std::string_view text)
{
    std::vector<std::string> pieces;
    std::string current;
    int parens = 0, brackets = 0;
    for (const char c : text) {
        if (c == ',' && parens == 0 && brackets == 0) {
            if (!current.empty()) pieces.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is cleared before it is filled
            // again.
            current.clear();
            continue;
        }
        parens += (c == '(') - (c == ')');
        brackets += (c == '[') - (c == ']');
        current += c;
    }
    if (!current.empty()) pieces.push_back(std::move(current));
    return pieces;
}

std::vector<std::string> tokenizeSelector(std::string_view selector)
{
    std::vector<std::string> tokens;
    std::string current;
    int parens = 0, brackets = 0;
    const auto flush = [&] {
        if (!current.empty()) tokens.push_back(std::move(current));
        current.clear();
    };
    for (const char c : selector) {
        // The depth is updated before it is tested, so combinators and spaces inside an argument
        // stay in the token: `ul>li:not(.a > .b)` gives `ul`, `>` and `li:not(.a > .b)`.
        parens += (c == '(') - (c == ')');
        brackets += (c == '[') - (c == ']');
        if (parens != 0 || brackets != 0) {
            current += c;
        } else if (c == '>' || c == '+' || c == '~') {
            flush();
            tokens.emplace_back(1, c);
        } else if (isCSpace(c)) {
            flush();
        } else {
            current += c;
        }
    }
    flush();
    return tokens;
}

CompoundSelector parseCompoundSelector(std::string_view token)
{
    CompoundSelector compound;
    std::size_t p = 0;
    if (!token.empty() && token[0] == '*') {
        // The universal selector leaves tagName empty, just as a token without a tag does.
        p = 1;
    } else if (!token.empty() && isAsciiLetter(token[0])) {
        p = readIdent(token, 0);
        compound.tagName = std::string(token.substr(0, p));
        lowerAscii(compound.tagName);
    }
    while (p < token.size()) {
        const char c = token[p];
        if (c == '.') {
            const std::size_t end = readIdent(token, p + 1);
            if (end > p + 1) compound.classNames.emplace_back(token.substr(p + 1, end - p - 1));
            p = end;
        } else if (c == '#') {
            const std::size_t end = readIdent(token, p + 1);
            compound.idName = std::string(token.substr(p + 1, end - p - 1));
            p = end;
        } else if (c == '[') {
            ++p;
            compound.attributeTests.push_back(readAttributeTest(token, p));
        } else if (c == ':') {
            std::size_t end = readIdent(token, p + 1);
            if (end < token.size() && token[end] == '(') {
                // Counting depth finds the matching parenthesis, so `:not(:nth-child(2)).x` stores
                // `not(:nth-child(2))` whole and parsing resumes at `.x`. Without a match the text
                // runs to the token's end.
                int depth = 0;
                std::size_t i = end;
                for (; i < token.size(); ++i) {
                    if (token[i] == '(') ++depth;
                    if (token[i] == ')' && --depth == 0) break;
                }
                end = i < token.size() ? i + 1 : token.size();
            }
            compound.pseudoClasses.emplace_back(token.substr(p + 1, end - p - 1));
            p = end;
        } else {
            // Skipping an unexpected byte guarantees that the loop advances.
            ++p;
        }
    }
    return compound;
}

// `a > b c` yields c (Descendant), b (Child), a (Descendant): each step holds the combinator
// written before it. Text with no tokens yields an empty list.
CompiledSelector compileSelector(std::string_view selector)
{
    CompiledSelector steps;
    char pending = ' ';
    for (const auto& token : tokenizeSelector(selector)) {
        if (token.size() == 1 && (token[0] == '>' || token[0] == '+' || token[0] == '~')) {
            pending = token[0];
            continue;
        }
        SelectorStep& step = steps.emplace_back();
        step.compound = parseCompoundSelector(token);
        step.combinator = pending == '>'   ? Combinator::Child
                          : pending == '+' ? Combinator::Adjacent
                          : pending == '~' ? Combinator::Sibling
                                           : Combinator::Descendant;
        // A combinator applies to one step only; the next falls back to Descendant unless another
        // is read.
        pending = ' ';
    }
    std::reverse(steps.begin(), steps.end());
    return steps;
}

const CompiledSelector& getCompiledSelector(std::string_view selector)
{
    SelectorCache& cache = selectorCache();
    const auto found = cache.entries.find(std::string(selector));
    if (found != cache.entries.end()) return found->second;
    // Reached only on a miss, so a found entry is never cleared before it is returned. Under a
    // lock the table may grow past the bound instead.
    if (cache.locks == 0 && cache.entries.size() >= kMaxCachedSelectors) cache.entries.clear();
    return cache.entries.emplace(std::string(selector), compileSelector(selector)).first->second;
}

std::size_t compiledSelectorCacheSize()
{
    return selectorCache().entries.size();
}

SelectorCacheLock::SelectorCacheLock()
{
    // Every real look-up runs under a lock: the start of the outermost one is where the
    // cache can shrink without leaving a reference behind.
    SelectorCache& cache = selectorCache();
    if (cache.locks == 0 && cache.entries.size() >= kMaxCachedSelectors) cache.entries.clear();
    ++cache.locks;
}
SelectorCacheLock::~SelectorCacheLock()
{
    // Only the count drops here; an oversized table waits for the next outermost lock or unlocked
    // miss.
    --selectorCache().locks;
}

bool matchNth(int64_t position, std::string_view expression)
{
    std::string text;
    // Dropping spaces lets `2n + 1` reach readInt as `+1`, which would otherwise stop at the gap.
    for (const char c : expression)
        if (!isCSpace(c)) text += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (text == "odd") return position % 2 == 1;
    if (text == "even") return position % 2 == 0;
    const std::size_t n = text.find('n');
    if (n == std::string::npos) {
        int64_t value = 0;
        return readInt(text, value) && position == value;
    }
    const std::string_view before = std::string_view(text).substr(0, n);
    const std::string_view after = std::string_view(text).substr(n + 1);
    // A bare `n` or `+n` means a step of 1.
    int64_t a = 1;
    if (before == "-")
        a = -1;
    else if (!before.empty() && before != "+" && !readInt(before, a))
        return false;
    int64_t b = 0;
    if (!after.empty() && !readInt(after, b)) return false;
    // Must come before the remainder below, which would divide by zero.
    if (a == 0) return position == b;
    // The position matches when it equals a*k + b for some k of zero or more. With `-n+3`,
    // position 2 gives -1 / -1 = 1 and matches, while position 4 gives 1 / -1 = -1 and does not.
    return (position - b) % a == 0 && (position - b) / a >= 0;
}
