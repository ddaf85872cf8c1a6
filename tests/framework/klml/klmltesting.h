#pragma once

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "framework/core/logger.h"
#include "framework/klml/klmldocument.h"

// Records what is logged while it lives.
class LogCapture
{
public:
    LogCapture()
    {
        g_logger.setOnLog([this](Fw::LogLevel level, std::string_view message, int64_t) {
            lines.emplace_back(level, std::string(message));
        });
    }
    ~LogCapture() { g_logger.setOnLog(nullptr); }

    std::vector<std::string> messages(Fw::LogLevel level) const
    {
        std::vector<std::string> out;
        for (const auto& [lineLevel, text] : lines)
            if (lineLevel == level)
                out.push_back(text);
        return out;
    }

    std::vector<std::pair<Fw::LogLevel, std::string>> lines;
};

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
    if (!node->tag().empty() && node->isUnique())
        out += " unique";
    if (node->isNull())
        out += " null";
    out += " <" + node->value<std::string>() + ">\n";
    for (int i = 0; i < node->size(); ++i)
        out += describe(node->atIndex(i), depth + 1);
    return out;
}
