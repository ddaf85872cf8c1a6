#pragma once

#include <algorithm>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "framework/core/logger.h"
#include "framework/klml/klmldocument.h"
#include "support/logcapture.h"


// The example document of the markup, with a variable, a list, a block and a null.
inline const std::string exampleText = "Panel\n"
                                "  size: 10 20\n"
                                "  // a comment line\n"
                                "  &pad: 4\n"
                                "  margin: $pad\n"
                                "  colors: [red, green]\n"
                                "  title: \"Main\"\n"
                                "  note: |\n"
                                "    first line\n"
                                "    second line\n"
                                "  hidden: ~\n"
                                "item\n"
                                "item\n";

// A node's text shows as text, not as a list of characters, when a check fails.
inline void PrintTo(KLMLText text, std::ostream* out)
{
    *out << '"' << std::string_view(text) << '"';
}

inline KLMLDocumentPtr parseText(const std::string& text, const std::string& source = "/test.klml",
                                 const KLMLVariables& variables = {})
{
    std::istringstream in(text);
    return KLMLDocument::parse(in, source, variables);
}

// The parse error's message, or "no error" when the text reads.
inline std::string parseError(const std::string& text, const std::string& source = "/test.klml")
{
    try {
        parseText(text, source);
    } catch (const KLMLException& e) {
        return e.what();
    }
    return "no error";
}

// Tag, unique and null flags, string value and children, one line per node.
// Unique is left out for list items: they are always appended, so it means nothing there.
inline std::string describe(const KLMLNodePtr& node, int depth = 0)
{
    std::string out(2 * static_cast<std::size_t>(depth), ' ');
    out += "[" + node->tag() + "]";
    if (!node->tag().empty() && node->isUnique()) out += " unique";
    if (node->isNull()) out += " null";
    out += " <" + node->value<std::string>() + ">\n";
    for (int i = 0; i < node->size(); ++i) out += describe(node->atIndex(i), depth + 1);
    return out;
}

// The rules of adding a child written out plainly, over values: what a node with a long
// child list, built or parsed, must give too.
struct PlainNode
{
    std::string tag;
    std::string value;
    bool unique{false};
    std::vector<PlainNode> children;
};

// Gives the place the node took.
inline std::size_t plainAdd(std::vector<PlainNode>& list, PlainNode node)
{
    const auto old = node.tag.empty() ? list.end() : std::find_if(list.begin(), list.end(), [&](const PlainNode& child) {
        return child.tag == node.tag && (child.unique || node.unique);
    });
    if (old == list.end()) {
        list.push_back(std::move(node));
        return list.size() - 1;
    }
    node.unique = true;
    if (!old->children.empty() && !node.children.empty()) {
        PlainNode combined = *old;
        for (const PlainNode& child : node.children) plainAdd(combined.children, child);
        combined.tag = node.tag;
        node = std::move(combined);
    }
    const auto at = static_cast<std::size_t>(old - list.begin());
    const std::string tag = node.tag;
    list[at] = std::move(node);
    std::size_t kept = 0;
    std::size_t place = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i != at && list[i].tag == tag) continue;
        if (i == at) place = kept;
        if (kept != i) list[kept] = std::move(list[i]);
        ++kept;
    }
    list.resize(kept);
    return place;
}

inline std::string describePlain(const PlainNode& node, int depth = 0)
{
    std::string out(2 * static_cast<std::size_t>(depth), ' ');
    out += "[" + node.tag + "]";
    if (!node.tag.empty() && node.unique) out += " unique";
    out += " <" + node.value + ">\n";
    for (const PlainNode& child : node.children) out += describePlain(child, depth + 1);
    return out;
}
