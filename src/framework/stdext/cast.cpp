#include "cast.h"

#include <cstdlib>
#include <string>

#include "exception.h"

namespace stdext {

template <> bool cast<double>(std::string_view text, double& out) noexcept
{
    bool seenPoint = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '-') {
            if (i != 0) return false;
        } else if (c == '.') {
            if (seenPoint || i == 0 || i + 1 == text.size()) return false;
            seenPoint = true;
        } else if (c < '0' || c > '9') {
            return false;
        }
    }
    out = std::atof(std::string(text).c_str());
    return true;
}

template <> int cast<int>(std::string_view text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if ((c == '-' && i != 0) || (c != '-' && (c < '0' || c > '9'))) throw cast_exception();
    }
    // The C library's atol, which here is strtol: a value past long saturates, and the int
    // takes its low 32 bits as the conversion from long does.
    return static_cast<int>(std::strtol(std::string(text).c_str(), nullptr, 10));
}

} // namespace stdext
