#include <gtest/gtest.h>

#include <vector>

#include "framework/graphics/coordsbuffer.h"
#include "framework/graphics/drawpool.h"

#include "framework/luabinder/allocationcounter.h"

namespace {

// The light pool owns no frame buffer, so it records without a GL context.
void fill(DrawPool& pool, int commands)
{
    pool.resetState();
    for (int i = 0; i < commands; ++i) {
        DrawMethod method;
        method.dest = Rect(i % 50, 0, 4, 4);
        pool.add(Color(255, 0, 0), nullptr, method);
    }
    pool.release();
}

TEST(DrawPoolAllocation, MergingACommandAllocatesNothing)
{
    DrawPool pool(DrawPoolType::Light);
    // Two rounds, so that the buffer coming back to the pool has grown to the whole fill.
    fill(pool, 500);
    fill(pool, 500);

    pool.resetState();
    DrawMethod method;
    method.dest = Rect(0, 0, 4, 4);
    pool.add(Color(255, 0, 0), nullptr, method);
    const long before = allocationCount();
    for (int i = 0; i < 500; ++i) {
        method.dest = Rect(i % 50, 0, 4, 4);
        pool.add(Color(255, 0, 0), nullptr, method);
    }
    const long allocations = allocationCount() - before;
    pool.release();

    EXPECT_EQ(allocations, 0);
    ASSERT_EQ(pool.getPublishedObjects().size(), 1u);
    EXPECT_EQ(pool.getPublishedObjects()[0].coords->getVertexCount(), 501 * 6);
}

} // namespace
