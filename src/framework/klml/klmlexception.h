#pragma once

#include <string_view>

#include "framework/klml/declarations.h"
#include "framework/stdext/exception.h"

class KLMLException : public stdext::exception
{
public:
    // The node's source ("file:line") tells where the offending value was read.
    KLMLException(const KLMLNodePtr& node, std::string_view error);
    KLMLException(const KLMLNode& node, std::string_view error);
    // The parser's form: a line of -1 leaves the line out.
    KLMLException(const KLMLDocumentPtr& document, std::string_view error, int line = -1);
};
