/*
 * Holds an x/y pair with component-wise arithmetic, length measures and a stream form of two
 * numbers. The arithmetic is T's own, so int points truncate on division and need non-zero
 * divisors.
 */
#pragma once

#include <cmath>
#include <istream>
#include <ostream>

// Screen-space point; y grows downwards.
template<typename T>
class TPoint
{
public:
    constexpr TPoint() = default;
    constexpr TPoint(T x, T y) : x(x), y(y) {}

    constexpr bool isNull() const { return x == 0 && y == 0; }
    T manhattanLength() const { return std::abs(x) + std::abs(y); }
    // The squares are summed in T before the conversion to float, so for int that sum must fit:
    // (3, 4) gives 9 + 16 = 25, hence 5.
    float length() const { return std::sqrt(static_cast<float>(x * x + y * y)); }
    float distanceFrom(const TPoint& other) const { return (*this - other).length(); }

    // Going from float to int drops the fraction toward zero: (1.9, -1.9) becomes (1, -1).
    template<typename U>
    constexpr TPoint<U> cast() const { return TPoint<U>(static_cast<U>(x), static_cast<U>(y)); }

    constexpr TPoint operator-() const { return TPoint(-x, -y); }
    constexpr TPoint operator+(const TPoint& other) const { return TPoint(x + other.x, y + other.y); }
    constexpr TPoint operator-(const TPoint& other) const { return TPoint(x - other.x, y - other.y); }
    constexpr TPoint operator*(const TPoint& other) const { return TPoint(x * other.x, y * other.y); }
    constexpr TPoint operator/(const TPoint& other) const { return TPoint(x / other.x, y / other.y); }
    constexpr TPoint operator*(T factor) const { return TPoint(x * factor, y * factor); }
    constexpr TPoint operator/(T divisor) const { return TPoint(x / divisor, y / divisor); }
    constexpr TPoint& operator+=(const TPoint& other) { x += other.x; y += other.y; return *this; }
    constexpr TPoint& operator-=(const TPoint& other) { x -= other.x; y -= other.y; return *this; }
    constexpr TPoint& operator*=(T factor) { x *= factor; y *= factor; return *this; }
    constexpr TPoint& operator/=(T divisor) { x /= divisor; y /= divisor; return *this; }

    constexpr bool operator==(const TPoint&) const = default;

    T x{};
    T y{};
};

template<typename T>
std::istream& operator>>(std::istream& in, TPoint<T>& point)
{
    // Reads straight into the point, so x is already replaced when y fails to parse; callers must
    // test the stream before using the result.
    return in >> point.x >> point.y;
}

template<typename T>
std::ostream& operator<<(std::ostream& out, const TPoint<T>& point)
{
    return out << point.x << ' ' << point.y;
}

using Point = TPoint<int>;
using PointF = TPoint<float>;
