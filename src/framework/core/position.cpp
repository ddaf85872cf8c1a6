/*
 * Turns tile coordinates into neighbouring tiles, text, angles and compass directions.
 * getDirectionFromPos builds on getAngleFromPos: it scales the angle to degrees and picks one of
 * eight 45-degree sectors. Both handle equal x and y before any trigonometry.
 */
#include "position.h"

#include <cmath>

namespace {
constexpr double twoPi = 6.283185307179586;
// 180 / pi rounded to single precision, kept for the sector boundaries.
constexpr double radiansToDegrees = 57.2957763671875;

// Unsigned so that stepping off the int32 range wraps instead of overflowing.
int32_t step(int32_t value, int delta) { return static_cast<int32_t>(static_cast<uint32_t>(value) + static_cast<uint32_t>(delta)); }
} // namespace

Position Position::translatedToDirection(Qel::Direction direction) const
{
    int dx = 0;
    int dy = 0;
    switch (direction) {
        case Qel::North: dy = -1; break;
        case Qel::East: dx = 1; break;
        case Qel::South: dy = 1; break;
        case Qel::West: dx = -1; break;
        case Qel::NorthEast: dx = 1; dy = -1; break;
        case Qel::SouthEast: dx = 1; dy = 1; break;
        case Qel::SouthWest: dx = -1; dy = 1; break;
        case Qel::NorthWest: dx = -1; dy = -1; break;
        default: break;
    }
    return Position(step(x, dx), step(y, dy), z);
}

std::string Position::toString() const { return fmt::format("{},{},{}", x, y, static_cast<unsigned>(z)); }

double getAngleFromPos(const Position& from, const Position& to)
{
    if (from.x == to.x && from.y == to.y)
        return -1;
    const double dx = static_cast<double>(to.x) - static_cast<double>(from.x);
    // The operands are swapped compared with dx because y grows southwards: from (10,10) to (10,9)
    // gives dy = 1 and the angle pi/2, north.
    const double dy = static_cast<double>(from.y) - static_cast<double>(to.y);
    double angle = std::atan2(dy, dx);
    // atan2 gives negative angles for the southern half; a full turn lifts them and keeps -1 free
    // as the marker for equal tiles.
    if (angle < 0)
        angle += twoPi;
    return angle;
}

Qel::Direction getDirectionFromPos(const Position& from, const Position& to)
{
    if (from.x == to.x && from.y == to.y)
        return Qel::East;
    const double degrees = getAngleFromPos(from, to) * radiansToDegrees;
    // East straddles zero, so it needs two tests. From (0,0) to (2,1) is about 333.4 degrees,
    // which falls through to SouthEast.
    if (degrees >= 337.5 || degrees < 22.5)
        return Qel::East;
    if (degrees < 67.5)
        return Qel::NorthEast;
    if (degrees < 112.5)
        return Qel::North;
    if (degrees < 157.5)
        return Qel::NorthWest;
    if (degrees < 202.5)
        return Qel::West;
    if (degrees < 247.5)
        return Qel::SouthWest;
    if (degrees < 292.5)
        return Qel::South;
    return Qel::SouthEast;
}
