/*
 * Holds a width and height pair with component-wise arithmetic, limits and a stream form. Values
 * are stored as given, negatives included, so code that needs a usable area has to ask isEmpty or
 * isValid itself.
 */
#pragma once

#include <algorithm>
#include <istream>
#include <ostream>

template<typename T>
class TSize
{
public:
    constexpr TSize() = default;
    constexpr TSize(T width, T height) : m_width(width), m_height(height) {}
    // Explicit, so a bare number never silently becomes a square: size + 3 does not compile, while
    // size * 3 scales.
    explicit constexpr TSize(T both) : m_width(both), m_height(both) {}

    constexpr T width() const { return m_width; }
    constexpr T height() const { return m_height; }
    constexpr void setWidth(T width) { m_width = width; }
    constexpr void setHeight(T height) { m_height = height; }
    constexpr void resize(T width, T height) { m_width = width; m_height = height; }

    constexpr bool isNull() const { return m_width == 0 && m_height == 0; }
    // The three tests overlap: (0, 5) is empty and valid but not null, and (-1, 5) is empty and
    // not valid.
    constexpr bool isEmpty() const { return m_width <= 0 || m_height <= 0; }
    constexpr bool isValid() const { return m_width >= 0 && m_height >= 0; }
    // Multiplied in T, so for int the product must fit: 65536 by 65536 does not.
    constexpr T area() const { return m_width * m_height; }
    // Converted before dividing, so 3 by 2 gives 1.5 instead of 1. The height must be non-zero for
    // a finite result.
    float ratio() const { return static_cast<float>(m_width) / static_cast<float>(m_height); }

    // Each dimension is chosen separately, so the result may equal neither input: (10, 2) and (4,
    // 8) give (10, 8) here and (4, 2) from boundedTo.
    constexpr TSize expandedTo(const TSize& other) const
    {
        return TSize(std::max(m_width, other.m_width), std::max(m_height, other.m_height));
    }
    constexpr TSize boundedTo(const TSize& other) const
    {
        return TSize(std::min(m_width, other.m_width), std::min(m_height, other.m_height));
    }

    template<typename U>
    constexpr TSize<U> cast() const { return TSize<U>(static_cast<U>(m_width), static_cast<U>(m_height)); }

    constexpr TSize operator+(const TSize& other) const { return TSize(m_width + other.m_width, m_height + other.m_height); }
    constexpr TSize operator-(const TSize& other) const { return TSize(m_width - other.m_width, m_height - other.m_height); }
    constexpr TSize operator*(const TSize& other) const { return TSize(m_width * other.m_width, m_height * other.m_height); }
    // Divides per dimension, truncating for int: (100, 50) by (30, 20) gives (3, 2). For int both
    // divisors must be non-zero.
    constexpr TSize operator/(const TSize& other) const { return TSize(m_width / other.m_width, m_height / other.m_height); }
    constexpr TSize operator*(T factor) const { return TSize(m_width * factor, m_height * factor); }
    constexpr TSize operator/(T divisor) const { return TSize(m_width / divisor, m_height / divisor); }
    constexpr TSize& operator+=(const TSize& other) { m_width += other.m_width; m_height += other.m_height; return *this; }
    constexpr TSize& operator-=(const TSize& other) { m_width -= other.m_width; m_height -= other.m_height; return *this; }
    constexpr TSize& operator*=(T factor) { m_width *= factor; m_height *= factor; return *this; }
    constexpr TSize& operator/=(T divisor) { m_width /= divisor; m_height /= divisor; return *this; }

    constexpr bool operator==(const TSize&) const = default;

private:
    T m_width{};
    T m_height{};
};

// Text form: width then height.
template<typename T>
std::istream& operator>>(std::istream& in, TSize<T>& size)
{
    T width{};
    T height{};
    // The size changes after both numbers have parsed, so a failed read keeps the old one.
    if (in >> width >> height)
        size.resize(width, height);
    return in;
}

template<typename T>
std::ostream& operator<<(std::ostream& out, const TSize<T>& size)
{
    return out << size.width() << ' ' << size.height();
}

using Size = TSize<int>;
using SizeF = TSize<float>;
