/*
 * Checks the tile geometry of Position and its use as text and as a map key. Steps and directions
 * are tested against each other: a step in a direction must give back that direction when the two
 * positions are compared. The rest covers the limits of a valid position, formatting and hashing
 * in two kinds of container.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <unordered_set>

#include <absl/container/flat_hash_map.h>
#include <fmt/format.h>

#include "framework/core/position.h"

namespace {

TEST(Position, StepsOneTilePerDirection)
{
    const Position from(100, 100, 7);
    const struct
    {
        Qel::Direction direction;
        Position want;
    } cases[] = {
        {Qel::North, {100, 99, 7}},     {Qel::East, {101, 100, 7}},     {Qel::South, {100, 101, 7}},
        {Qel::West, {99, 100, 7}},      {Qel::NorthEast, {101, 99, 7}}, {Qel::SouthEast, {101, 101, 7}},
        {Qel::SouthWest, {99, 101, 7}}, {Qel::NorthWest, {99, 99, 7}},  {Qel::InvalidDirection, {100, 100, 7}},
        {static_cast<Qel::Direction>(200), {100, 100, 7}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(from.translatedToDirection(c.direction), c.want) << int(c.direction);
        // The direction of a one-tile step is the direction stepped.
        if (c.direction < Qel::InvalidDirection) {
            // The invalid directions do not move, so for them there is no step to recover a
            // direction from.
            EXPECT_EQ(getDirectionFromPos(from, c.want), c.direction) << int(c.direction);
        }
    }
}

TEST(Position, AngleAndDirection)
{
    const Position from(100, 100, 7);
    // Angles run counter-clockwise from east in radians. As y grows to the south, north is a
    // smaller y and lies at pi/2.
    EXPECT_DOUBLE_EQ(getAngleFromPos(from, {101, 100, 7}), 0.0);
    EXPECT_EQ(getDirectionFromPos(from, {101, 100, 7}), Qel::East);
    EXPECT_DOUBLE_EQ(getAngleFromPos(from, {100, 99, 7}), std::numbers::pi / 2);
    EXPECT_EQ(getDirectionFromPos(from, {100, 99, 7}), Qel::North);
    EXPECT_EQ(getDirectionFromPos(from, {99, 101, 7}), Qel::SouthWest);
    EXPECT_NEAR(getAngleFromPos(from, {100, 101, 7}), 3 * std::numbers::pi / 2, 1e-12) << "south lies in [0, 2pi)";

    EXPECT_EQ(getAngleFromPos(from, {100, 100, 6}), -1.0) << "floors are not compared";
    EXPECT_EQ(getDirectionFromPos(from, {100, 100, 6}), Qel::East);

    // Each direction owns 45 degrees centred on its axis, so east ends at 22.5: 26.565 is already
    // north-east, 18.435 still east. East also takes the angles from 337.5 up, such as the 341.565
    // of (3, 1), and (-2, 1) at 206.565 is just past west.
    const Position origin(0, 0, 7);
    EXPECT_NEAR(getAngleFromPos(origin, {2, -1, 7}) * 180 / std::numbers::pi, 26.565, 1e-3);
    EXPECT_EQ(getDirectionFromPos(origin, {2, -1, 7}), Qel::NorthEast);
    EXPECT_NEAR(getAngleFromPos(origin, {3, -1, 7}) * 180 / std::numbers::pi, 18.435, 1e-3);
    EXPECT_EQ(getDirectionFromPos(origin, {3, -1, 7}), Qel::East);
    EXPECT_EQ(getDirectionFromPos(origin, {3, 1, 7}), Qel::East) << "just below 360 degrees";
    EXPECT_EQ(getDirectionFromPos(origin, {-2, 1, 7}), Qel::SouthWest);
}

TEST(Position, ValidityTextAndHashing)
{
    EXPECT_FALSE(Position().isValid()) << "the default is (65535, 65535, 255)";
    EXPECT_EQ(Position(), Position(65535, 65535, 255));
    EXPECT_TRUE(Position(0, 0, 0).isValid());
    EXPECT_TRUE(Position(65534, 65534, Position::MAX_Z).isValid());
    EXPECT_FALSE(Position(65535, 0, 7).isValid());
    EXPECT_FALSE(Position(0, 65535, 7).isValid());
    EXPECT_FALSE(Position(0, 0, Position::MAX_Z + 1).isValid());
    EXPECT_FALSE(Position(-1, 0, 7).isValid()) << "a step west of 0 is off the map";

    EXPECT_TRUE(Position(1, 2, 3) != Position(1, 2, 4));
    EXPECT_FALSE(Position(1, 2, 3) != Position(1, 2, 3));
    EXPECT_EQ(Position(100, 200, 7).toString(), "100,200,7");
    EXPECT_EQ(Position(-5, 0, 255).toString(), "-5,0,255");
    // The width applies to the finished text, so the five characters of 4,5,6 get five blanks in
    // front.
    EXPECT_EQ(fmt::format("at {} [{:>10}]", Position(1, 2, 3), Position(4, 5, 6)), "at 1,2,3 [     4,5,6]");

    absl::flat_hash_map<Position, int> tiles;
    std::unordered_set<Position> seen;
    for (int x = 0; x < 20; ++x) {
        for (int y = 0; y < 20; ++y) {
            for (uint8_t z = 0; z < 3; ++z) {
                tiles[Position(x, y, z)] = x * 100 + y;
                seen.insert(Position(x, y, z));
            }
        }
    }
    EXPECT_EQ(tiles.size(), 1200u);
    EXPECT_EQ(seen.size(), 1200u);
    EXPECT_EQ(tiles.at(Position(7, 9, 2)), 709);
    // Swapped coordinates must not share a hash, as they would if x and y were simply added or
    // xored.
    EXPECT_NE(std::hash<Position>{}(Position(1, 2, 7)), std::hash<Position>{}(Position(2, 1, 7)));
}

} // namespace
