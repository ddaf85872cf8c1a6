#include "cast.h"

#include <charconv>
#include <cstdlib>
#include <limits>

#include "exception.h"

namespace stdext {

template<>
bool cast<double>(std::string_view text, double& out) noexcept
{
    bool seenPoint = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '-') {
            if (i != 0)
                return false;
        } else if (c == '.') {
            if (seenPoint || i == 0 || i + 1 == text.size())
                return false;
            seenPoint = true;
        } else if (c < '0' || c > '9') {
            return false;
        }
    }
    out = std::atof(std::string(text).c_str());
    return true;
}

template<>
int cast<int>(std::string_view text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if ((c == '-' && i != 0) || (c != '-' && (c < '0' || c > '9')))
            throw cast_exception();
    }
    // atol's overflow is undefined; a value past int is refused rather than wrapped.
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range || value < std::numeric_limits<int>::min() ||
        value > std::numeric_limits<int>::max())
        throw cast_exception();
    // The empty text and a lone "-" read as 0, as with atol.
    return error == std::errc() ? static_cast<int>(value) : 0;
}

} // namespace stdext
