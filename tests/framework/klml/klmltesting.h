#pragma once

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
