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

} // namespace

KLMLException::KLMLException(const KLMLNodePtr& node, std::string_view error)
{
    std::string where;
    if (node && !node->source().empty()) where = fmt::format(" in '{}'", node->source());
    m_what = message(where, error);
}

KLMLException::KLMLException(const KLMLDocumentPtr& document, std::string_view error, int line)
{
    std::string where;
    if (document && !document->source().empty()) {
        where = fmt::format(" in '{}'", document->source());
        if (line >= 0) where += fmt::format(" at line {}", line);
    }
    m_what = message(where, error);
}
