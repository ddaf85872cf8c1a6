/*
 * Follows a string from layout to geometry. calculateGlyphsPositions yields a position per byte
 * and the size of the text box; getDrawTextCoords places that box in a screen rectangle and
 * returns clipped destination and source rectangles; the fill functions write such pieces into
 * coordinate buffers, either a single one or one per colour. The tests hand on box and positions
 * from a layout of the same text and alignment. Rectangles built from two points include both
 * corners, so (32, 40) to (36, 47) is 5 by 8 pixels.
 */
#include <gtest/gtest.h>

#include <map>

#include "fontfixture.h"
#include "framework/graphics/coordsbuffer.h"

namespace {

using namespace fonts;

// Grid glyph widths used below: a 2, b 3, c 4, d 5, f 1, p 5, q 6. 'd' sits at (32, 40).
const Rect dSource(Point(32, 40), Point(36, 47));

class TextLayoutTest : public testing::Test
{
protected:
    static void SetUpTestSuite() { FontFiles::startServices(); }
    static void TearDownTestSuite() { FontFiles::stopServices(); }

    BitmapFontPtr font(const std::string& keys = "") { return gridFont(m_files, keys); }

    struct Layout
    {
        std::vector<Point> positions;
        Size box;
    };
    static Layout layOut(const BitmapFont& font, std::string_view text, Fw::AlignmentFlag align = Fw::AlignTopLeft)
    {
        Layout layout;
        font.calculateGlyphsPositions(text, align, layout.positions, &layout.box);
        return layout;
    }

    FontFiles m_files;
};

TEST_F(TextLayoutTest, EmptyTextBoxIsOneLineHighAndLeavesThePositions)
{
    const BitmapFontPtr f = font("  y-offset: 3\n");
    // The odd point is a marker: had the call resized or rewritten the list for empty text, it
    // would be gone.
    std::vector<Point> positions{{7, 7}};
    Size box;
    f->calculateGlyphsPositions("", Fw::AlignCenter, positions, &box);
    EXPECT_EQ(box, Size(0, 3 + GlyphHeight));
    EXPECT_EQ(positions, std::vector<Point>{Point(7, 7)});
}

TEST_F(TextLayoutTest, SpacingFollowsEveryGlyphButTheLastOfALine)
{
    const BitmapFontPtr f = font("  spacing: 2 0\n");
    const Layout line = layOut(*f, "pq");
    EXPECT_EQ(line.positions[1], Point(5 + 2, 0));
    EXPECT_EQ(line.box, Size(5 + 2 + 6, GlyphHeight));

    // The line break takes an index of its own: p is 0, q is 1, the break 2 and f 3.
    const Layout twoLines = layOut(*f, "pq\nf");
    EXPECT_EQ(twoLines.box, Size(5 + 2 + 6, 2 * GlyphHeight)) << "no spacing before a line break";
    EXPECT_EQ(twoLines.positions[3], Point(0, GlyphHeight));
}

TEST_F(TextLayoutTest, LinesAlignAgainstTheWidestLine)
{
    const BitmapFontPtr f = font();
    // "bcd" is 12 wide, "a" 2 and "f" 1.
    EXPECT_EQ(layOut(*f, "a\nbcd", Fw::AlignRight).positions[0], Point(10, 0));
    // Index 3 is c, behind the 3 pixels of b; its line is the widest and so starts at 0, while the
    // a above it moved by 12 - 2 = 10.
    EXPECT_EQ(layOut(*f, "a\nbcd", Fw::AlignRight).positions[3], Point(3, GlyphHeight));
    EXPECT_EQ(layOut(*f, "f\nbcd", Fw::AlignTopRight).positions[0], Point(11, 0));
    EXPECT_EQ(layOut(*f, "f\nbcd", Fw::AlignCenter).positions[0], Point(5, 0)) << "(12 - 1) / 2 truncates";
    EXPECT_EQ(layOut(*f, "f\nbcd", Fw::AlignLeft).positions[0], Point(0, 0));

    // Without a box and left-aligned, positions come out the same.
    std::vector<Point> positions;
    f->calculateGlyphsPositions("f\nbcd", Fw::AlignLeft, positions);
    EXPECT_EQ(positions[3], Point(3, GlyphHeight));
}

TEST_F(TextLayoutTest, ThreeLineBoxCountsLineSpacingAndYOffset)
{
    const BitmapFontPtr f = font("  y-offset: 2\n  spacing: 0 3\n");
    const Layout layout = layOut(*f, "a\nb\nc");
    EXPECT_EQ(layout.box.height(), 2 + GlyphHeight + 2 * (GlyphHeight + 3));
    // The y-offset adds to the box, 2 + 8 + 2 * 11 = 32, but not to the positions: c stands at 22,
    // not 24.
    EXPECT_EQ(layout.positions[4], Point(0, 2 * (GlyphHeight + 3)));
    EXPECT_EQ(layout.box.width(), 4);
}

struct ClipCase
{
    const char* name;
    const char* text;
    Fw::AlignmentFlag align;
    Rect screen;
    GlyphRects expected;
};

void PrintTo(const ClipCase& row, std::ostream* out)
{
    *out << row.name;
}

class Clipping : public TextLayoutTest, public testing::WithParamInterface<ClipCase>
{
};

TEST_P(Clipping, EmitsTheVisiblePartsOfTheGlyphs)
{
    const ClipCase& row = GetParam();
    const BitmapFontPtr f = font();
    const Layout layout = layOut(*f, row.text, row.align);
    const GlyphRects rects = f->getDrawTextCoords(row.text, layout.box, row.align, row.screen, layout.positions);
    EXPECT_EQ(rects, row.expected);
}

// Takes inclusive corners, unlike the four-number Rect of the screens, which gives x, y, width and
// height: Rect(0, 0, 7, 5) ends at pixel (6, 4).
Rect corners(int left, int top, int right, int bottom)
{
    return Rect(Point(left, top), Point(right, bottom));
}

// Clipping moves the source by as much as the destination. In the first row a box 16 high sits at
// the bottom of a 12-high screen and starts at 200 + 12 - 16 = 196, so the first d loses 4 rows
// and its source starts at 44 instead of 40. Right-aligned, the 10-wide text starts at 10 + 7 - 10
// = 7, so 3 columns go and the source starts at 35. Centring truncates: (11 - 8) / 2 = 1. The tab
// adds no width, so the second d follows at 5.
INSTANTIATE_TEST_SUITE_P(
    TextLayout, Clipping,
    testing::Values(
        ClipCase{"GlyphCutAtTheTop",
                 "d\nd",
                 Fw::AlignBottomLeft,
                 Rect(100, 200, 10, 12),
                 {{corners(100, 200, 104, 203), corners(32, 44, 36, 47)}, {corners(100, 204, 104, 211), dSource}}},
        ClipCase{"GlyphsCutAtTheRightAndBottom",
                 "dd",
                 Fw::AlignTopLeft,
                 Rect(0, 0, 7, 5),
                 {{corners(0, 0, 4, 4), corners(32, 40, 36, 44)}, {corners(5, 0, 6, 4), corners(32, 40, 33, 44)}}},
        ClipCase{"GlyphCutAtTheLeftByRightAlignment",
                 "dd",
                 Fw::AlignRight,
                 Rect(10, 0, 7, 8),
                 {{corners(10, 0, 11, 7), corners(35, 40, 36, 47)}, {corners(12, 0, 16, 7), dSource}}},
        ClipCase{
            "CentredInALargerRectangle", "d", Fw::AlignCenter, Rect(0, 0, 10, 11), {{corners(2, 1, 6, 8), dSource}}},
        ClipCase{"GlyphBelowTheRectangleIsLeftOut",
                 "d\n\nd",
                 Fw::AlignTopLeft,
                 Rect(0, 0, 10, 10),
                 {{corners(0, 0, 4, 7), dSource}}},
        ClipCase{"BytesBelow32AreNeverEmitted",
                 "d\td",
                 Fw::AlignTopLeft,
                 Rect(0, 0, 20, 8),
                 {{corners(0, 0, 4, 7), dSource}, {corners(5, 0, 9, 7), dSource}}},
        ClipCase{"InvalidRectangleEmitsNothing", "dd", Fw::AlignTopLeft, Rect(), {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TextLayoutTest, FontWithoutTextureEmitsNothing)
{
    const BitmapFont bare("bare");
    const std::vector<Point> positions(2);
    EXPECT_TRUE(bare.getDrawTextCoords("dd", Size(10, 8), Fw::AlignTopLeft, Rect(0, 0, 20, 20), positions).empty());
}

// The six vertices of each rectangle, as the vertex array writes it.
std::vector<float> quads(const std::vector<Rect>& rects)
{
    VertexArray array;
    for (const Rect& rect : rects) array.addRect(rect);
    return {array.vertices(), array.vertices() + array.size()};
}

std::vector<float> floats(const VertexArray& array)
{
    return {array.vertices(), array.vertices() + array.size()};
}

TEST_F(TextLayoutTest, FillWritesTheClippedRectanglesOutsideAnAtlas)
{
    const BitmapFontPtr f = font();
    const Layout layout = layOut(*f, "dd");
    const Rect screen(0, 0, 7, 5);
    CoordsBuffer coords;
    coords.addRect(Rect(0, 0, 99, 99));
    f->fillTextCoords(coords, "dd", layout.box, Fw::AlignTopLeft, screen, layout.positions);

    std::vector<Rect> dest;
    std::vector<Rect> source;
    // The clipped pairs serve as the reference: outside an atlas the fill must give the same
    // rectangles with no offset added to the source.
    for (const auto& [d, s] : f->getDrawTextCoords("dd", layout.box, Fw::AlignTopLeft, screen, layout.positions)) {
        dest.push_back(d);
        source.push_back(s);
    }
    EXPECT_EQ(floats(coords.getVertexArray()), quads(dest)) << "the buffer is emptied first";
    EXPECT_EQ(floats(coords.getTextureCoordArray()), quads(source));
}

TEST_F(TextLayoutTest, ColouredTextGetsOneBufferPerColour)
{
    const BitmapFontPtr f = font();
    const std::string text = "abcdef";
    const Layout layout = layOut(*f, text);
    const Color red(255, 0, 0);
    const Color green(0, 255, 0, 128);
    // The first run starts at byte 0 whatever its own position; red comes back after green.
    const TextColorRuns runs{{3, red}, {2, green}, {4, red}};
    // The blue entry is stale and has to disappear, as the expected map below has no place for it.
    TextColorCoords colorCoords{{Color::blue, std::make_shared<CoordsBuffer>()}};
    f->fillTextColorCoords(colorCoords, text, runs, layout.box, Fw::AlignTopLeft, Rect(0, 0, 100, 20),
                           layout.positions);

    std::map<uint32_t, int> vertices;
    for (const auto& [color, coords] : colorCoords) vertices[color.rgba()] += coords->getVertexCount();
    // Red covers bytes 0, 1, 4 and 5 and green 2 and 3, at six vertices a glyph.
    EXPECT_EQ(vertices, (std::map<uint32_t, int>{{red.rgba(), 4 * 6}, {green.rgba(), 2 * 6}}));
    // The sums above would hide two red buffers; this shows that both red stretches share one.
    EXPECT_EQ(colorCoords.size(), 2u);
}

} // namespace
