#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class AttributeOperator : int
{
    Exists = 0,
    Equals = 1,
    Includes = 2,
    Prefix = 3,
    Suffix = 4,
    Substring = 5,
    DashMatch = 6,
};

enum class Combinator : int
{
    Descendant = 0,
    Child = 1,
    Adjacent = 2,
    Sibling = 3,
};

struct AttributeSelector
{
    std::string attribute;
    std::string expected;
    AttributeOperator op = AttributeOperator::Exists;
};

struct CompoundSelector
{
    std::string tagName;
    std::string idName;
    std::vector<std::string> classNames;
    std::vector<AttributeSelector> attributeTests;
    std::vector<std::string> pseudoClasses; // text after the colon, as written
};

struct SelectorStep
{
    CompoundSelector compound;
    Combinator combinator = Combinator::Descendant; // how the step to the left relates
};

// The rightmost compound first.
using CompiledSelector = std::vector<SelectorStep>;

std::vector<std::string> splitSelectorGroup(std::string_view text);
std::vector<std::string> tokenizeSelector(std::string_view selector);
CompoundSelector parseCompoundSelector(std::string_view token);
CompiledSelector compileSelector(std::string_view selector);

// A reference into the cache stays valid at least until the running query
// ends; the cache is emptied when a query starts (or a look-up is made outside
// one) while it holds this many texts.
inline constexpr std::size_t kMaxCachedSelectors = 4096;
const CompiledSelector& getCompiledSelector(std::string_view selector);
std::size_t compiledSelectorCacheSize();

// Held while a query runs: the cache is never emptied under it. Taking the
// outermost lock empties a cache that has reached its bound.
class SelectorCacheLock
{
public:
    SelectorCacheLock();
    ~SelectorCacheLock();
    SelectorCacheLock(const SelectorCacheLock&) = delete;
    SelectorCacheLock& operator=(const SelectorCacheLock&) = delete;
};

bool matchNth(int64_t position, std::string_view expression);
