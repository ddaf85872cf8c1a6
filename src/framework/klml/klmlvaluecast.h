#pragma once

#include <string_view>

#include "framework/stdext/cast.h"
#include "framework/stdext/exception.h"

namespace klml {

// Node values convert with the program's text casts. Integers take the strict
// digit rule of the value cast (so " 12" fails and "-" gives 0), float reads as
// double; every other type must be read whole by its stream input.
template <typename T> bool castValue(std::string_view text, T& out)
{
    return stdext::cast(text, out);
}

template <> inline bool castValue<int>(std::string_view text, int& out)
{
    try {
        out = stdext::cast<int>(text);
        return true;
    } catch (const stdext::exception&) {
        return false;
    }
}

template <> inline bool castValue<float>(std::string_view text, float& out)
{
    double value = 0;
    if (!stdext::cast(text, value)) return false;
    out = static_cast<float>(value);
    return true;
}

} // namespace klml
