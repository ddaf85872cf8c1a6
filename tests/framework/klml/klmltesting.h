#pragma once

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "framework/core/logger.h"
#include "framework/klml/klmldocument.h"

// What the logger recorded since this object was made (read from its history).
class LogCapture
{
public:
    LogCapture() : m_start(g_logger.history().size()) {}

    std::vector<std::string> messages(Fw::LogLevel level) const
    {
        std::vector<std::string> out;
        const auto& history = g_logger.history();
        for (std::size_t i = m_start; i < history.size(); ++i)
            if (history[i].level == level) out.push_back(history[i].message);
        return out;
    }
    bool empty() const { return g_logger.history().size() == m_start; }

private:
    std::size_t m_start;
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
    if (!node->tag().empty() && node->isUnique()) out += " unique";
    if (node->isNull()) out += " null";
    out += " <" + node->value<std::string>() + ">\n";
    for (int i = 0; i < node->size(); ++i) out += describe(node->atIndex(i), depth + 1);
    return out;
}
