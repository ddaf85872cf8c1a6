/*
 * Checks the translation of message modes between client and server in both directions, against
 * one table of expected codes. ProtocolGame::buildMessageModesMap fills the lookups for a version
 * and the two translate functions then read them, so each test builds before it looks anything up.
 * The map is static state that the tests share, which is why the fixture empties it afterwards.
 * One test goes through the whole table, and the other picks out gaps, shared codes and versions
 * below the first range.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "client/protocol/protocolgame.h"

namespace {

// Marks a mode that has no code in a range; the lookups return the same 255 for an unknown mode or
// code.
constexpr uint8_t __ = 255;

// One column per version range: 740, 840, 861, 900, 1036, 1041, 1055; one row per client mode.
constexpr int versions[] = {740, 840, 861, 900, 1036, 1041, 1055};
// The row is the client mode and the column the version range, so codes[19][6] = 21 says that mode
// 19 goes out as 21 from version 1055. Two modes may share a code: at 740 modes 14 and 15 are both
// 11.
constexpr uint8_t codes[57][7] = {
    {0, 0, 0, 0, 0, 0, 0},        // 0
    {1, 1, 1, 1, 1, 1, 1},        // 1
    {2, 2, 2, 2, 2, 2, 2},        // 2
    {3, 3, 3, 3, 3, 3, 3},        // 3
    {4, 6, 6, 4, 4, 4, 4},        // 4
    {4, 6, 6, 5, 5, 5, 5},        // 5
    {__, 8, 8, 6, 6, 6, 6},       // 6
    {5, 7, 7, 7, 7, 7, 7},        // 7
    {12, 15, 12, 8, 8, 8, 8},     // 8
    {__, __, __, 9, 9, 9, 9},     // 9
    {__, __, 5, 10, 10, 11, 11},  // 10
    {__, 4, 4, 11, 12, 12, 12},   // 11
    {9, 12, 9, 12, 13, 13, 13},   // 12
    {10, 13, 10, 13, 14, 14, 14}, // 13
    {11, 14, 11, 14, 15, 15, 15}, // 14
    {11, 14, 11, 15, 16, 16, 16}, // 15
    {20, 23, 17, 16, 17, 17, 17}, // 16
    {18, 21, 15, 17, 18, 18, 18}, // 17
    {19, 22, 16, 18, 19, 19, 19}, // 18
    {23, 26, 20, 19, 20, 20, 21}, // 19
    {22, 25, 19, 20, 21, 21, 22}, // 20
    {__, __, __, 21, 22, 22, 23}, // 21
    {__, __, __, 22, 23, 23, 24}, // 22
    {__, __, __, 23, 24, 24, 25}, // 23
    {__, __, __, 24, 25, 25, 26}, // 24
    {__, __, __, 25, 26, 26, 27}, // 25
    {__, __, __, 26, 27, 27, 28}, // 26
    {__, __, __, 27, 28, 28, 29}, // 27
    {21, 24, 18, 28, 29, 29, 30}, // 28
    {__, __, __, 29, 30, 30, 31}, // 29
    {__, __, __, 30, 31, 31, 32}, // 30
    {__, __, __, 31, 32, 32, 33}, // 31
    {__, __, __, 32, 33, 33, 34}, // 32
    {__, __, __, 33, 34, 34, 35}, // 33
    {__, __, __, 34, 35, 35, 36}, // 34
    {__, __, __, 35, 36, 36, 37}, // 35
    {__, __, __, 36, 37, 37, 38}, // 36
    {__, __, __, 37, 38, 38, 39}, // 37
    {__, __, __, 38, 39, 49, 40}, // 38
    {__, __, __, 39, 40, 40, 41}, // 39
    {__, __, __, 40, 41, 41, 42}, // 40
    {__, __, __, 41, 42, __, 43}, // 41
    {__, __, __, 42, 43, __, 44}, // 42
    {17, 20, 14, __, __, __, __}, // 43
    {16, 19, 13, __, __, __, __}, // 44
    {25, 18, 22, __, __, __, __}, // 45
    {24, 27, 21, __, __, __, __}, // 46
    {6, 9, __, __, __, __, __},   // 47
    {7, 10, __, __, __, __, __},  // 48
    {8, 11, __, __, __, __, __},  // 49
    {__, __, __, __, __, __, 20}, // 50
    {__, 5, __, __, __, 10, 10},  // 51
    {__, __, __, __, __, __, 48}, // 52
    {__, __, __, __, __, __, 49}, // 53
    {__, __, __, __, __, __, 50}, // 54
    {__, __, __, __, __, __, 51}, // 55
    {__, __, __, __, __, __, 52}, // 56
};
// The last version of each range, so a range boundary off by one shows.
constexpr int lastVersions[] = {839, 860, 899, 1035, 1040, 1054, 1412};

uint8_t toServer(int mode)
{
    return ProtocolGame::translateMessageModeToServer(static_cast<Qel::MessageMode>(mode));
}

class MessageModesTest : public ::testing::Test
{
protected:
    void TearDown() override { ProtocolGame::buildMessageModesMap(0); }
};

TEST_F(MessageModesTest, EveryColumnBothWays)
{
    for (int column = 0; column < 7; ++column) {
        for (const int version : {versions[column], lastVersions[column]}) {
            ProtocolGame::buildMessageModesMap(version);
            for (int mode = 0; mode < 57; ++mode)
                EXPECT_EQ(toServer(mode), codes[mode][column]) << "version " << version << " mode " << mode;
            // 255 is left out because it is the marker for no code.
            for (int code = 0; code < 255; ++code) {
                // The lower of two modes sharing a code comes back.
                uint8_t expected = 255;
                // Runs downwards so that the lowest match is assigned last: for code 4 in the
                // first column mode 5 is found, then mode 4 replaces it.
                for (int mode = 56; mode >= 0; --mode)
                    if (codes[mode][column] == code) expected = static_cast<uint8_t>(mode);
                EXPECT_EQ(ProtocolGame::translateMessageModeFromServer(static_cast<uint8_t>(code)), expected)
                    << "version " << version << " code " << code;
            }
        }
    }
}

TEST_F(MessageModesTest, LookupsAtTheEdges)
{
    ProtocolGame::buildMessageModesMap(1100);
    EXPECT_EQ(toServer(19), 21);
    EXPECT_EQ(toServer(50), 20);
    EXPECT_EQ(toServer(56), 52);
    EXPECT_EQ(ProtocolGame::translateMessageModeFromServer(44), 42);
    // 1100 lies in the last range, whose codes run from 0 to 44 and go on at 48, so 45 has no
    // mode.
    EXPECT_EQ(ProtocolGame::translateMessageModeFromServer(45), 255);

    ProtocolGame::buildMessageModesMap(1041);
    EXPECT_EQ(toServer(41), 255);
    EXPECT_EQ(ProtocolGame::translateMessageModeFromServer(49), 38);

    ProtocolGame::buildMessageModesMap(1036);
    EXPECT_EQ(toServer(10), 10);
    EXPECT_EQ(toServer(11), 12);
    EXPECT_EQ(ProtocolGame::translateMessageModeFromServer(11), 255);

    ProtocolGame::buildMessageModesMap(750);
    EXPECT_EQ(ProtocolGame::translateMessageModeFromServer(17), 43);
    EXPECT_EQ(toServer(6), 255);
    EXPECT_EQ(ProtocolGame::translateMessageModeFromServer(4), 4);
    EXPECT_EQ(ProtocolGame::translateMessageModeFromServer(11), 14);

    // Modes past the last row, 56, have to give 255 even while the map is filled, in the first
    // range and the last.
    for (const int version : {740, 1100})
        for (const int mode : {57, 200, 255}) {
            ProtocolGame::buildMessageModesMap(version);
            EXPECT_EQ(toServer(mode), 255) << version << " " << mode;
        }

    // Below 740 and at 0 the table is empty: nothing is left from the version before.
    for (const int version : {739, 0}) {
        // Fills the map first, so that entries surviving the second build would show. Mode 0 and
        // code 0 belong together in all seven ranges, so 255 for code 0 means that no range was
        // loaded.
        ProtocolGame::buildMessageModesMap(1100);
        ProtocolGame::buildMessageModesMap(version);
        for (int mode = 0; mode < 57; ++mode) EXPECT_EQ(toServer(mode), 255) << version << " " << mode;
        EXPECT_EQ(ProtocolGame::translateMessageModeFromServer(0), 255) << version;
    }
}

} // namespace
