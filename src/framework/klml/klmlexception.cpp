/*
 * Composes each error's text in the constructor, so the place is copied as text and later changes
 * to the node or document don't alter it.
 */
#include "framework/klml/klmlexception.h"

#include "framework/klml/klmldocument.h"

namespace {

std::string message(std::string_view where, std::string_view error)
{
    std::string text = "KLML error";
    text += where;
    text += ": ";
    text += error;
    return text;
}

// Brings its own leading space, so an empty result still reads "KLML error: ...".
std::string nodeWhere(const KLMLNode* node)
{
    if (!node || node->source().empty()) return {};
    return fmt::format(" in '{}'", node->source());
}

} // namespace

KLMLException::KLMLException(const KLMLNodePtr& node, std::string_view error)
{
    m_what = message(nodeWhere(node.get()), error);
}

KLMLException::KLMLException(const KLMLNode& node, std::string_view error)
{
    m_what = message(nodeWhere(&node), error);
}

KLMLException::KLMLException(const KLMLDocumentPtr& document, std::string_view error, int line)
{
    std::string where;
    // Without a source name, the line number is dropped too, even when given.
    if (document && !document->source().empty()) {
        where = fmt::format(" in '{}'", document->source());
        if (line >= 0) where += fmt::format(" at line {}", line);
    }
    m_what = message(where, error);
}
