#pragma once

#include <optional>
#include <utility>

// The compare-first setters of world objects: store the value and answer the old one only
// when it changed, so a change event is raised once per real change.
template <typename T> std::optional<T> replaced(T& field, T value)
{
    if (value == field) return std::nullopt;
    return std::exchange(field, value);
}

// Both values stored together; answers the old pair when either changed.
template <typename T, typename U> std::optional<std::pair<T, U>> replaced(T& first, U& second, T value1, U value2)
{
    if (value1 == first && value2 == second) return std::nullopt;
    return std::pair{std::exchange(first, value1), std::exchange(second, value2)};
}
