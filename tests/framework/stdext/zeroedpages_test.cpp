/*
 * Checks that a large ZeroedPages table reads as zero, takes memory only for the pages written,
 * and hands over its storage when moved.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <utility>

#include <unistd.h>

#include "framework/stdext/zeroedpages.h"

namespace {

// The second field of statm is the resident size in pages, hence the multiplication.
int64_t residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    int64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

} // namespace

TEST(ZeroedPages, ASparseTableCostsTheValuesWritten)
{
    // 1 GiB of slots, read everywhere and written in three places far apart.
    constexpr std::size_t Count = std::size_t(1) << 27;
    const int64_t before = residentBytes();
    stdext::ZeroedPages<uint64_t> table(Count);
    ASSERT_TRUE(table);
    // Reads 64 slots, 16 MiB apart.
    for (std::size_t i = 0; i < Count; i += Count / 64) EXPECT_EQ(table[i], 0u);
    table[0] = 1;
    table[Count / 2] = 2;
    table[Count - 1] = 3;
    EXPECT_EQ(table[0] + table[Count / 2] + table[Count - 1], 6u);
    // Three written pages need a few KiB; 16 MiB leaves room for unrelated growth yet is far below
    // the full 1 GiB.
    EXPECT_LT(residentBytes() - before, int64_t(16) << 20) << "untouched pages must stay unbacked";

    stdext::ZeroedPages<uint64_t> moved = std::move(table);
    EXPECT_FALSE(table);
    EXPECT_EQ(moved.size(), Count);
    EXPECT_EQ(moved[Count - 1], 3u);
}
