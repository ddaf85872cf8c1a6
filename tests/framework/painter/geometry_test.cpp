/*
 * Checks the matrix arithmetic and the vertex lists behind 2D drawing by comparing plain numbers,
 * with no graphics context involved. The matrix tests fix the element order, hashing and
 * projection. The buffer tests turn rectangles into triangles and read the corners back from the
 * floats. Rectangles name their last pixel, so their right and bottom edges lie one further on in
 * the vertices.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <utility>
#include <vector>

#include "framework/graphics/coordsbuffer.h"
#include "framework/graphics/matrix.h"

namespace {

// size() counts floats, not vertices: a rectangle gives 6 vertices and so 12 floats.
std::vector<float> floatsOf(const VertexArray& array)
{
    return std::vector<float>(array.vertices(), array.vertices() + array.size());
}

// Pixels covered by the rectangles of a triangle list written by addRect
// (two triangles per rectangle, the second corner pair at +1).
std::vector<std::pair<int, int>> coveredPixels(const VertexArray& array)
{
    // Pixels are listed once for each rectangle that covers them, so an overlap shows up as a
    // duplicate.
    std::vector<std::pair<int, int>> pixels;
    const auto v = floatsOf(array);
    // Each step takes the 12 floats of one rectangle. The first vertex is the top left corner and
    // the last, at 10 and 11, the far corner, which already lies one past the last pixel; the
    // loops therefore stop before it.
    for (std::size_t i = 0; i + 12 <= v.size(); i += 12) {
        const int left = static_cast<int>(v[i]);
        const int top = static_cast<int>(v[i + 1]);
        const int right = static_cast<int>(v[i + 10]);
        const int bottom = static_cast<int>(v[i + 11]);
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) pixels.emplace_back(x, y);
    }
    return pixels;
}

} // namespace

// Equal matrices must have equal hashes, and -0.0 equals 0.0 although its bits differ. NaN also
// counts as zero here. A matrix built without values is the identity, so its hash differs from
// that of the zeros.
TEST(Matrix3Test, HashTreatsSignedZeroAndNaNAsZero)
{
    const Matrix3 zeros({0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f});
    const Matrix3 negativeZeros({-0.0f, -0.0f, 0.0f, 0.0f, -0.0f, 0.0f, 0.0f, 0.0f, -0.0f});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Matrix3 nans({nan, 0.0f, 0.0f, 0.0f, nan, 0.0f, 0.0f, 0.0f, 0.0f});
    EXPECT_EQ(zeros.hash(), negativeZeros.hash());
    EXPECT_EQ(zeros.hash(), nans.hash());
    EXPECT_NE(zeros.hash(), Matrix3().hash());
    EXPECT_EQ(Matrix3().hash(), Matrix3::identity().hash());
}

TEST(Matrix3Test, HashDependsOnPosition)
{
    // The same nine values in another order are another matrix.
    const Matrix3 a({1, 2, 3, 4, 5, 6, 7, 8, 9});
    // Transposing moves the 2 from index 1 to index 3; doing it twice puts it back.
    EXPECT_FALSE(a == a.transposed());
    EXPECT_TRUE(a == a.transposed().transposed());
}

TEST(Matrix3Test, ProductReadsArraysRowByRow)
{
    const Matrix3 a({1, 2, 3, 4, 5, 6, 7, 8, 9});
    const Matrix3 b({9, 8, 7, 6, 5, 4, 3, 2, 1});
    // The first value is row 1 of a times column 1 of b: 1*9 + 2*6 + 3*3 = 30.
    const Matrix3::DataType expected{30, 24, 18, 84, 69, 54, 138, 114, 90};
    const Matrix3 product = a * b;
    EXPECT_EQ(product.values(), expected);
    // A product must hash like a matrix built directly from the same values, or comparing by hash
    // would tell them apart.
    EXPECT_EQ(product.hash(), Matrix3(expected).hash());
    EXPECT_EQ((a * Matrix3::identity()).values(), a.values());
}

TEST(Matrix3Test, OrthographicMapsTopLeftAndBottomRight)
{
    // Pixel rows count downwards and clip space upwards, so y is flipped: the top left pixel
    // corner goes to (-1, 1).
    const Matrix3 m = Matrix3::orthographic(Size(200, 100));
    // GL multiplies the column-major matrix by (x, y, 1).
    const auto apply = [&m](float x, float y) {
        // Elements 0 and 1 weigh x, 3 and 4 weigh y, and 6 and 7 are the shift.
        return std::pair(m[0] * x + m[3] * y + m[6], m[1] * x + m[4] * y + m[7]);
    };
    EXPECT_EQ(apply(0, 0), std::pair(-1.0f, 1.0f));
    EXPECT_EQ(apply(200, 100), std::pair(1.0f, -1.0f));
    EXPECT_EQ(apply(100, 50), std::pair(0.0f, 0.0f));
}

TEST(VertexArrayTest, RectSpansTheHalfOpenPixelArea)
{
    VertexArray array;
    array.addRect(Rect(Point(0, 0), Point(9, 9)));
    // Pixels 0 to 9 give edges at 0 and 10. The order is top left, top right, bottom left, then
    // bottom left, top right, bottom right.
    const std::vector<float> expected{0, 0, 10, 0, 0, 10, 0, 10, 10, 0, 10, 10};
    EXPECT_EQ(floatsOf(array), expected);

    VertexArray floats;
    floats.addRect(RectF(PointF(0.5f, 1.0f), PointF(2.5f, 3.0f)));
    // Float rectangles get the same extra one: 2.5 becomes 3.5 and 3 becomes 4.
    const std::vector<float> expectedF{0.5f, 1, 3.5f, 1, 0.5f, 4, 0.5f, 4, 3.5f, 1, 3.5f, 4};
    EXPECT_EQ(floatsOf(floats), expectedF);

    VertexArray triangle;
    // Triangle corners are taken as they are, with nothing added.
    triangle.addTriangle(Point(1, 2), Point(3, 4), Point(5, 6));
    EXPECT_EQ(floatsOf(triangle), (std::vector<float>{1, 2, 3, 4, 5, 6}));
}

TEST(CoordsBufferTest, BoundingRectCoversTheOutlineOnce)
{
    struct Case
    {
        const char* name;
        Rect rect;
        int width;
        std::size_t pixels;
    };
    // The pixel count is the area less the hole: 100 - 8*8 = 36 for width 1, 100 - 6*6 = 64 for
    // width 2, and 15 - 3*1 = 12 for the 5x3 case.
    const Case cases[] = {
        {"10x10 width 1", Rect(Point(0, 0), Point(9, 9)), 1, 36},
        {"10x10 width 2", Rect(Point(0, 0), Point(9, 9)), 2, 64},
        {"offset 5x3 width 1", Rect(Point(4, 7), Point(8, 9)), 1, 12},
    };
    for (const auto& c : cases) {
        CoordsBuffer buffer;
        buffer.addBoundingRect(c.rect, c.width);
        // Four side rectangles of six vertices each.
        EXPECT_EQ(buffer.getVertexCount(), 24) << c.name;
        EXPECT_FALSE(buffer.hasTextureCoords()) << c.name;
        const auto pixels = coveredPixels(buffer.getVertexArray());
        // Equal sizes of list and set mean that the sides do not overlap at the corners, where a
        // translucent outline would otherwise be blended twice.
        const std::set<std::pair<int, int>> unique(pixels.begin(), pixels.end());
        EXPECT_EQ(pixels.size(), c.pixels) << c.name;
        EXPECT_EQ(unique.size(), pixels.size()) << c.name << ": a pixel is covered twice";
        for (const auto& [x, y] : unique) {
            // For edges 0 to 9 and width 2 this accepts 0, 1, 8 and 9.
            const bool onEdge = x < c.rect.left() + c.width || x > c.rect.right() - c.width ||
                                y < c.rect.top() + c.width || y > c.rect.bottom() - c.width;
            EXPECT_TRUE(c.rect.contains(Point(x, y)) && onEdge) << c.name << ": " << x << "," << y;
        }
    }
}

TEST(CoordsBufferTest, RepeatedRectsCutTheLastRowAndColumn)
{
    CoordsBuffer buffer;
    // 5x3 destination tiled by a 2x2 source: 3 columns (2, 2, 1) by 2 rows (2, 1).
    buffer.addRepeatedRects(Rect(Point(10, 20), Point(14, 22)), Rect(Point(4, 6), Point(5, 7)));
    ASSERT_EQ(buffer.getVertexCount(), 6 * 6);

    const auto v = floatsOf(buffer.getVertexArray());
    const auto t = floatsOf(buffer.getTextureCoordArray());
    // (left, top, right + 1, bottom + 1) of each tile, rows top to bottom.
    const std::vector<std::array<float, 4>> tiles{{10, 20, 12, 22}, {12, 20, 14, 22}, {14, 20, 15, 22},
                                                  {10, 22, 12, 23}, {12, 22, 14, 23}, {14, 22, 15, 23}};
    // The cut tiles take less of the source instead of squeezing it: the last column is one pixel
    // wide, from 14 to 15, and reads one texel, from 4 to 5.
    const std::vector<std::array<float, 4>> sources{{4, 6, 6, 8}, {4, 6, 6, 8}, {4, 6, 5, 8},
                                                    {4, 6, 6, 7}, {4, 6, 6, 7}, {4, 6, 5, 7}};
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        const std::size_t at = i * 12;
        EXPECT_EQ((std::array<float, 4>{v[at], v[at + 1], v[at + 10], v[at + 11]}), tiles[i]) << "tile " << i;
        EXPECT_EQ((std::array<float, 4>{t[at], t[at + 1], t[at + 10], t[at + 11]}), sources[i]) << "source " << i;
    }

    // An empty destination or an empty source adds no vertices.
    CoordsBuffer invalid;
    invalid.addRepeatedRects(Rect(), Rect(Point(0, 0), Point(1, 1)));
    invalid.addRepeatedRects(Rect(Point(0, 0), Point(1, 1)), Rect());
    EXPECT_EQ(invalid.getVertexCount(), 0);
}

TEST(CoordsBufferTest, AppendAndClearKeepBothArraysInStep)
{
    CoordsBuffer a;
    // One rectangle with a source puts six vertices into each array, so appending it twice gives
    // 12 in both.
    a.addRect(Rect(Point(0, 0), Point(1, 1)), Rect(Point(0, 0), Point(1, 1)));
    CoordsBuffer b;
    b.append(a);
    b.append(a);
    EXPECT_EQ(b.getVertexCount(), 12);
    // Drawing uses one index for both arrays, so they must stay equally long.
    EXPECT_EQ(b.getTextureCoordArray().vertexCount(), 12);
    b.clear();
    EXPECT_EQ(b.getVertexCount(), 0);
    EXPECT_FALSE(b.hasTextureCoords());
}
