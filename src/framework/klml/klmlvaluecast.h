#pragma once

#include <sstream>
#include <string>

#if __has_include("framework/stdext/cast.h")
#include "framework/stdext/cast.h"
#define LUMORA_KLML_HAS_STDEXT_CAST 1
#endif

namespace klml {

// Node values convert with the program's text casts; a conversion that does not
// consume the whole text fails.
template<typename T>
bool castValue(const std::string& text, T& out)
{
#ifdef LUMORA_KLML_HAS_STDEXT_CAST
    return stdext::cast(text, out);
#else
    std::istringstream in(text);
    T value{};
    if (!text.empty() && !(in >> value))
        return false;
    if (!text.empty() && in.peek() != std::char_traits<char>::eof())
        return false;
    out = value;
    return true;
#endif
}

} // namespace klml
