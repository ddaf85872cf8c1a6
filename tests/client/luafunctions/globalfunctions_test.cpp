// The client's global functions as scripts call them.
#include <gtest/gtest.h>

#include <string>

#include "clientluatest.h"

namespace {

using ClientGlobals = ClientLuaTest;

// Index 0 and its multiples 19 and 114 are greys, an index past the palette such as 133 gives the
// same white as 0, and the string '20' is read as a number.
TEST_F(ClientGlobals, OutfitColoursFollowThePalette)
{
    const std::pair<const char*, const char*> cases[] = {
        {"0", "{255,255,255,255}"},   {"133", "{255,255,255,255}"}, {"19", "{218,218,218,255}"},
        {"114", "{36,36,36,255}"},    {"1", "{255,212,191,255}"},   {"132", "{127,0,0,255}"},
        {"-1", "{255,255,255,255}"},  {"'20'", "{191,159,143,255}"},
    };
    for (const auto& [index, expected] : cases)
        EXPECT_EQ(probe(std::string("(function(c) return {c.r, c.g, c.b, c.a} end)(getOutfitColor(") + index + "))"),
                  expected)
            << index;
}

TEST_F(ClientGlobals, AnglesAndDirectionsBetweenPositionsIgnoreTheFloor)
{
    run("from = {x = 100, y = 100, z = 7}", 0);
    const std::pair<const char*, const char*> angles[] = {
        {"{x = 100, y = 100, z = 6}", "-1"},
        {"{x = 101, y = 100, z = 7}", "0"},
        {"{x = 100, y = 99, z = 7}", "math.pi / 2"},
        {"{x = 99, y = 100, z = 7}", "math.pi"},
        {"{x = 100, y = 101, z = 7}", "3 * math.pi / 2"},
        {"{x = 101, y = 101, z = 7}", "7 * math.pi / 4"},
    };
    // Angles run counter-clockwise from east while y grows southward, so y = 99 is pi / 2. The
    // same tile answers -1. The tolerance absorbs floating-point rounding.
    for (const auto& [to, angle] : angles)
        EXPECT_TRUE(runBool(std::string("return math.abs(getAngleFromPos(from, ") + to + ") - (" + angle +
                            ")) < 1e-12"))
            << to;

    // Each direction covers 45 degrees centred on its axis, so the border lies at 22.5: ten east
    // and four north is about 21.8 degrees and still 1, five north is about 26.6 and becomes 4.
    // The same tile answers 1, although its angle is -1.
    const std::pair<const char*, const char*> directions[] = {
        {"{x = 100, y = 100, z = 6}", "1"}, {"{x = 101, y = 100, z = 7}", "1"}, {"{x = 101, y = 99, z = 7}", "4"},
        {"{x = 100, y = 99, z = 7}", "0"},  {"{x = 99, y = 99, z = 7}", "7"},   {"{x = 99, y = 100, z = 7}", "3"},
        {"{x = 99, y = 101, z = 7}", "6"},  {"{x = 100, y = 101, z = 7}", "2"}, {"{x = 101, y = 101, z = 7}", "5"},
        {"{x = 110, y = 96, z = 7}", "1"},  {"{x = 110, y = 95, z = 7}", "4"},
    };
    for (const auto& [to, direction] : directions)
        EXPECT_EQ(probe(std::string("getDirectionFromPos(from, ") + to + ")"), direction) << to;

    EXPECT_EQ(probe("getDirectionFromPos(from, nil)"), "refused nil as Position");
    EXPECT_EQ(probe("getAngleFromPos(nil, from)"), "refused nil as Position");
}

TEST_F(ClientGlobals, WithoutAMapWidgetTheViewportEdgeIsOffAndStaysSo)
{
    // The widget is cleared first so the setter has nothing to act on. It must return no values,
    // which select('#') counts as 0, and the getter must still say false.
    g_client.clearMapWidget();
    EXPECT_EQ(probe("select('#', setDrawViewportEdge(true))"), "0");
    EXPECT_EQ(probe("isDrawingViewportEdge()"), "false");
}

} // namespace
