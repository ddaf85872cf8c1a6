#pragma once

#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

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
    // Stand-in until the program's text casts are available: same rules for numbers.
    if constexpr (std::is_integral_v<T> || std::is_floating_point_v<T>) {
        const std::string_view allowed = std::is_integral_v<T> ? "-0123456789" : "-0123456789.";
        if (text.find_first_not_of(allowed) != std::string::npos || text.find('-', 1) != std::string::npos)
            return false;
        if constexpr (std::is_floating_point_v<T>) {
            const auto point = text.find('.');
            if (point != std::string::npos && (point == 0 || point + 1 == text.size() || text.find('.', point + 1) != std::string::npos))
                return false;
            out = static_cast<T>(std::atof(text.c_str()));
        } else {
            out = static_cast<T>(std::atol(text.c_str()));
        }
        return true;
    } else {
        std::istringstream in(text);
        T value{};
        if (!(in >> value) || in.peek() != std::char_traits<char>::eof())
            return false;
        out = value;
        return true;
    }
#endif
}

} // namespace klml
