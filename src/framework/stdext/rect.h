/*
 * Models an axis-aligned rectangle by two corner coordinates and derives width, height and center
 * from them on demand. Both corners belong to the rectangle, so measuring adds 1 and building from
 * a size subtracts 1; new code touching the corners must keep that pairing. Moves go through
 * translate, which shifts both corners alike, while an edge setter shifts one side and so changes
 * the size. Intersection and union test validity first, which keeps inverted corners out of their
 * min/max arithmetic.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <istream>
#include <ostream>

#include "point.h"
#include "size.h"

// Rectangle with inclusive corners: width is x2 - x1 + 1. The default
// {0, 0, -1, -1} is the invalid (null) rectangle.
template<typename T>
class TRect
{
public:
    constexpr TRect() = default;
    // Position (2, 3) with size 10 by 5 gives the far corner (11, 7). A zero width puts x2 one
    // below x1, which isEmpty reports.
    constexpr TRect(T x, T y, T width, T height) : x1(x), y1(y), x2(x + width - 1), y2(y + height - 1) {}
    constexpr TRect(const TPoint<T>& topLeft, const TPoint<T>& bottomRight)
        : x1(topLeft.x), y1(topLeft.y), x2(bottomRight.x), y2(bottomRight.y)
    {}
    constexpr TRect(const TPoint<T>& topLeft, const TSize<T>& size)
        : TRect(topLeft.x, topLeft.y, size.width(), size.height())
    {}

    // True for zero size at any position, such as x1 = 5 with x2 = 4 and the same in y. A
    // rectangle with zero width but some height is empty, not null.
    constexpr bool isNull() const { return x2 == x1 - 1 && y2 == y1 - 1; }
    constexpr bool isEmpty() const { return x1 > x2 || y1 > y2; }
    constexpr bool isValid() const { return x1 <= x2 && y1 <= y2; }

    constexpr T left() const { return x1; }
    constexpr T top() const { return y1; }
    constexpr T right() const { return x2; }
    constexpr T bottom() const { return y2; }
    constexpr T x() const { return x1; }
    constexpr T y() const { return y1; }
    constexpr T width() const { return x2 - x1 + 1; }
    constexpr T height() const { return y2 - y1 + 1; }
    constexpr TSize<T> size() const { return TSize<T>(width(), height()); }
    constexpr TPoint<T> topLeft() const { return TPoint<T>(x1, y1); }
    constexpr TPoint<T> topRight() const { return TPoint<T>(x2, y1); }
    constexpr TPoint<T> bottomLeft() const { return TPoint<T>(x1, y2); }
    constexpr TPoint<T> bottomRight() const { return TPoint<T>(x2, y2); }
    // For int the halved sum truncates: x from 0 to 9 has its center at 4.
    constexpr TPoint<T> center() const { return TPoint<T>((x1 + x2) / 2, (y1 + y2) / 2); }

    constexpr void setLeft(T pos) { x1 = pos; }
    constexpr void setTop(T pos) { y1 = pos; }
    constexpr void setRight(T pos) { x2 = pos; }
    constexpr void setBottom(T pos) { y2 = pos; }
    constexpr void setTopLeft(const TPoint<T>& p) { x1 = p.x; y1 = p.y; }
    constexpr void setBottomRight(const TPoint<T>& p) { x2 = p.x; y2 = p.y; }
    // Shifts the near edge alone, as setLeft does, so the width changes; moveTo is the call that
    // keeps it.
    constexpr void setX(T x) { x1 = x; }
    constexpr void setY(T y) { y1 = y; }
    // Anchored at x1, so call it after setX or setLeft, which alter the width: x1 = 3 and width 4
    // put x2 at 6.
    constexpr void setWidth(T width) { x2 = x1 + width - 1; }
    constexpr void setHeight(T height) { y2 = y1 + height - 1; }
    constexpr void setSize(const TSize<T>& size) { setWidth(size.width()); setHeight(size.height()); }
    constexpr void setRect(T x, T y, T width, T height) { *this = TRect(x, y, width, height); }

    // Moving keeps the size.
    constexpr void moveTo(T x, T y) { translate(x - x1, y - y1); }
    constexpr void moveTo(const TPoint<T>& p) { moveTo(p.x, p.y); }
    constexpr void moveCenter(const TPoint<T>& p) { translate(p - center()); }
    constexpr void translate(T dx, T dy) { x1 += dx; y1 += dy; x2 += dx; y2 += dy; }
    constexpr void translate(const TPoint<T>& p) { translate(p.x, p.y); }
    constexpr TRect translated(T dx, T dy) const { TRect r = *this; r.translate(dx, dy); return r; }
    constexpr TRect translated(const TPoint<T>& p) const { return translated(p.x, p.y); }

    // Amounts run clockwise from the top, and a positive one pushes its edge outwards. Adding 1 on
    // all sides turns 10 by 10 into 12 by 12; negative amounts shrink.
    constexpr void expand(T top, T right, T bottom, T left) { x1 -= left; y1 -= top; x2 += right; y2 += bottom; }
    constexpr void expand(T add) { expand(add, add, add, add); }
    constexpr TRect expanded(T add) const { TRect r = *this; r.expand(add); return r; }

    constexpr bool contains(const TPoint<T>& p) const { return p.x >= x1 && p.x <= x2 && p.y >= y1 && p.y <= y2; }
    // Two opposite corners are enough for a valid r. Without the validity test, an inverted r with
    // both corners inside would count as contained.
    constexpr bool contains(const TRect& r) const { return r.isValid() && contains(r.topLeft()) && contains(r.bottomRight()); }
    constexpr bool intersects(const TRect& r) const
    {
        // Shared edges count as meeting: spans 0..9 and 9..12 intersect, 0..9 and 10..12 do not.
        return isValid() && r.isValid() && x1 <= r.x2 && r.x1 <= x2 && y1 <= r.y2 && r.y1 <= y2;
    }
    // The invalid rectangle when the two do not meet.
    constexpr TRect intersection(const TRect& r) const
    {
        if (!intersects(r))
            return TRect();
        return TRect(TPoint<T>(std::max(x1, r.x1), std::max(y1, r.y1)),
                     TPoint<T>(std::min(x2, r.x2), std::min(y2, r.y2)));
    }
    // An invalid rectangle takes no part in the union.
    constexpr TRect united(const TRect& r) const
    {
        if (!r.isValid())
            return *this;
        if (!isValid())
            return r;
        return TRect(TPoint<T>(std::min(x1, r.x1), std::min(y1, r.y1)),
                     TPoint<T>(std::max(x2, r.x2), std::max(y2, r.y2)));
    }

    template<typename U>
    constexpr TRect<U> cast() const
    {
        // Converts the corners rather than the size, so float to int can change the width: x1 =
        // -0.5 with width 10 has x2 = 8.5 and becomes 0..8, width 9.
        return TRect<U>(TPoint<U>(static_cast<U>(x1), static_cast<U>(y1)),
                        TPoint<U>(static_cast<U>(x2), static_cast<U>(y2)));
    }

    // Moves the rectangle inside bounds by an alignment-flag value, size kept;
    // values other than the nine placements leave it where it is.
    constexpr void alignIn(const TRect& bounds, uint32_t align)
    {
        // Distance between the corners, one less than the width, so x2 = x + w below needs no
        // further correction.
        const T w = x2 - x1;
        const T h = y2 - y1;
        const T cx = (bounds.x1 + bounds.x2) / 2;
        const T cy = (bounds.y1 + bounds.y2) / 2;
        T x = x1;
        T y = y1;
        switch (align) {
        case 5: x = bounds.x1; y = bounds.y1; break;
        // Placing at the far edge subtracts that distance: bounds 0..99 and width 10 give w = 9, x
        // = 90 and x2 = 99.
        case 6: x = bounds.x2 - w; y = bounds.y1; break;
        case 9: x = bounds.x1; y = bounds.y2 - h; break;
        case 10: x = bounds.x2 - w; y = bounds.y2 - h; break;
        // With the same numbers cx is 49 and w / 2 is 4, so x becomes 45 and x2 54.
        case 20: x = cx - w / 2; y = bounds.y1; break;
        case 24: x = cx - w / 2; y = bounds.y2 - h; break;
        case 33: x = bounds.x1; y = cy - h / 2; break;
        case 34: x = bounds.x2 - w; y = cy - h / 2; break;
        case 48: x = cx - w / 2; y = cy - h / 2; break;
        default: return;
        }
        x1 = x;
        y1 = y;
        x2 = x + w;
        y2 = y + h;
    }

    constexpr bool operator==(const TRect&) const = default;

private:
    T x1{0};
    T y1{0};
    T x2{-1};
    T y2{-1};
};

// Text form: x, y, width, height.
template<typename T>
std::istream& operator>>(std::istream& in, TRect<T>& rect)
{
    T x{};
    T y{};
    T width{};
    T height{};
    // All four numbers must parse before the rectangle is touched, so a failed read leaves it as
    // it was.
    if (in >> x >> y >> width >> height)
        rect.setRect(x, y, width, height);
    return in;
}

template<typename T>
std::ostream& operator<<(std::ostream& out, const TRect<T>& rect)
{
    return out << rect.x() << ' ' << rect.y() << ' ' << rect.width() << ' ' << rect.height();
}

using Rect = TRect<int>;
using RectF = TRect<float>;
