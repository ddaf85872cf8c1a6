#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

namespace stdext {

// Checking form: true and `out` set when the whole text is a T, false
// otherwise; never throws. The general rule reads T with its standard stream
// input: leading white space is skipped, anything left over (trailing white
// space included) fails.
template<typename T>
bool cast(std::string_view text, T& out) noexcept
{
    try {
        std::istringstream in{std::string(text)};
        T value{};
        in >> value;
        if (in.fail() || in.bad() || (!in.eof() && in.peek() != std::char_traits<char>::eof()))
            return false;
        out = value;
        return true;
    } catch (...) {
        // Some readers (colour) raise on malformed pieces; a checking cast reports them as failure.
        return false;
    }
}

// Only "-0123456789." with "-" first and at most one "." that is neither first
// nor last; the empty text gives 0.
template<>
bool cast<double>(std::string_view text, double& out) noexcept;

// Value form: only "-0123456789" with "-" first, else cast_exception; the empty
// text gives 0.
template<typename T>
T cast(std::string_view text);

template<>
int cast<int>(std::string_view text);

// The text read as T under the stream rule, or 0 on failure; never throws.
template<typename T>
T safe_cast(std::string_view text) noexcept
{
    T value{};
    return cast(text, value) ? value : T{};
}

} // namespace stdext
