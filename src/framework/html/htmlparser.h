#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "framework/html/htmlnode.h"

// Elements nested deeper than this are attached but never opened, so a
// hostile document cannot make the tree (or anything walking it) unbounded.
inline constexpr std::size_t kMaxOpenHtmlElements = 256;

struct HtmlParseReport
{
    bool depthLimitReached = false;
};

enum class HtmlIndexing
{
    Now,
    // The document lists its elements the first time a query asks: a fragment whose nodes move
    // into a page at once never needs lists of its own.
    OnFirstQuery,
};

// Never fails: malformed markup is absorbed by the recovery rules.
HtmlNodePtr parseHtml(std::string_view text, HtmlParseReport* report = nullptr,
                      HtmlIndexing indexing = HtmlIndexing::Now);
// parseHtml("<html>" + text): the element is opened before the text is read, as that tag
// would open it, with no tag to read. A fragment's wrapping is parsed so on every append.
HtmlNodePtr parseHtmlInHtmlElement(std::string_view text, HtmlParseReport* report = nullptr,
                                   HtmlIndexing indexing = HtmlIndexing::Now);

std::string decodeHtmlEntities(std::string_view text);
void parseHtmlAttributes(OrderedMap<std::string>& attributes, std::vector<std::string>& classes, std::string_view text,
                         std::size_t& position);
void autoCloseElements(std::string_view tag, std::vector<HtmlNodePtr>& openElements);
