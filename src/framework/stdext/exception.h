/*
 * Carries a message string through std::exception, so a handler for the base class also catches
 * the two narrower kinds.
 */
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace stdext {

// Base of every exception the program throws itself.
class exception : public std::exception
{
public:
    exception() = default;
    explicit exception(std::string_view what) : m_what(what) {}
    exception(const exception&) = default;
    // Requires at least one argument, so a lone string takes the constructor above and its braces
    // stay literal instead of being parsed as a format.
    template<typename... Args>
        requires(sizeof...(Args) > 0)
    explicit exception(fmt::format_string<Args...> format, Args&&... args)
        : m_what(fmt::format(format, std::forward<Args>(args)...))
    {}

    const char* what() const noexcept override { return m_what.c_str(); }

protected:
    std::string m_what;
};

class cast_exception : public exception
{
public:
    cast_exception() : exception("failed to cast value") {}
};

class string_error : public exception
{
public:
    using exception::exception;
};

} // namespace stdext
