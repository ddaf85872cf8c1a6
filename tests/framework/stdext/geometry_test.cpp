/*
 * Checks the arithmetic of the point, size and rectangle types. Rectangles store inclusive
 * corners, so right is left + width - 1, and most of the expected numbers follow from that rule.
 */
#include <gtest/gtest.h>

#include "framework/stdext/rect.h"

namespace {

TEST(Rect, DefaultIsTheInvalidRectangle)
{
    const Rect rect;
    EXPECT_FALSE(rect.isValid());
    EXPECT_TRUE(rect.isNull());
    EXPECT_TRUE(rect.isEmpty());
    // Width 0 at the origin gives right = 0 + 0 - 1 = -1. A right edge left of the left edge is
    // what marks the rectangle as invalid.
    EXPECT_EQ(rect.left(), 0);
    EXPECT_EQ(rect.top(), 0);
    EXPECT_EQ(rect.right(), -1);
    EXPECT_EQ(rect.bottom(), -1);
    EXPECT_EQ(rect.size(), Size(0, 0));
}

TEST(Rect, InclusiveCorners)
{
    Rect rect(10, 20, 30, 40);
    EXPECT_TRUE(rect.isValid());
    EXPECT_EQ(rect.bottomRight(), Point(39, 59));
    EXPECT_EQ(rect.size(), Size(30, 40));
    EXPECT_TRUE(rect.contains(Point(39, 59)));
    EXPECT_FALSE(rect.contains(Point(40, 59)));
    EXPECT_EQ(Rect(1, 1, 1, 1).width(), 1) << "a single pixel";

    rect.moveTo(0, 0);
    EXPECT_EQ(rect, Rect(0, 0, 30, 40)) << "moving keeps the size";
    rect.setWidth(5);
    EXPECT_EQ(rect.right(), 4);
    EXPECT_EQ(rect.translated(Point(2, 3)).topLeft(), Point(2, 3));
    // One pixel is added on every side: the origin moves to -1 and the width grows to 10 + 2 = 12.
    EXPECT_EQ(Rect(0, 0, 10, 10).expanded(1), Rect(-1, -1, 12, 12));
}

TEST(Rect, IntersectionAndUnion)
{
    const Rect a(0, 0, 10, 10);
    const Rect b(5, 5, 10, 10);
    const Rect apart(20, 20, 5, 5);
    const Rect touching(9, 0, 5, 5);
    EXPECT_TRUE(a.intersects(b));
    EXPECT_TRUE(a.intersects(touching)) << "the shared column 9 counts";
    EXPECT_FALSE(a.intersects(apart));
    EXPECT_FALSE(a.intersects(Rect()));
    // The shared columns are 5 to 9, since a ends at 9, which makes a width of 5.
    EXPECT_EQ(a.intersection(b), Rect(5, 5, 5, 5));
    EXPECT_FALSE(a.intersection(apart).isValid());
    EXPECT_EQ(a.united(b), Rect(0, 0, 15, 15));
    EXPECT_EQ(a.united(Rect()), a) << "an invalid rectangle takes no part";
    EXPECT_EQ(Rect().united(a), a);
    EXPECT_TRUE(a.contains(Rect(2, 2, 3, 3)));
    EXPECT_FALSE(a.contains(b));
}

TEST(Geometry, PointSizeAndFloatForms)
{
    EXPECT_EQ(Point(1, 2) + Point(3, 4), Point(4, 6));
    EXPECT_EQ(Point(4, 6) / 2, Point(2, 3));
    EXPECT_FLOAT_EQ(PointF(3, 4).length(), 5.0f);
    EXPECT_EQ(Size(4, 3) * 2, Size(8, 6));
    EXPECT_EQ(Size(4, 3).expandedTo(Size(2, 5)), Size(4, 5));
    EXPECT_TRUE(Size(0, 5).isEmpty());
    EXPECT_FALSE(Size(-1, 5).isValid());
    // The inclusive rule holds for floats too: right is 0.5 + 2 - 1 = 1.5, and the cast cuts 0.5
    // to 0 and 1.5 to 1.
    EXPECT_EQ(RectF(0.5f, 0.5f, 2.0f, 2.0f).cast<int>(), Rect(Point(0, 0), Point(1, 1)));
}

} // namespace
