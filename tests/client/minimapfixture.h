#pragma once

// A temporary directory that is both the search path and the write directory, and a
// minimap sized to the default floors and emptied after each test.

#include <gtest/gtest.h>

#include <string>

#include "client/map/minimap.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/platform/tempdir.h"
#include "support/logcapture.h"
#include "support/minimapassets.h"

class MinimapFilesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        g_resources.init("test_client");
        ASSERT_TRUE(g_resources.addSearchPath(m_dir.path().string(), true));
        ASSERT_TRUE(g_resources.setWriteDir(m_dir.path().string()));
        g_minimap.init();
        g_minimap.clean();
    }
    void TearDown() override
    {
        g_minimap.clean();
        g_resources.terminate();
    }

    void write(const std::string& name, const assets::Bytes& bytes)
    {
        testing_fs::writeText(m_dir / name, assets::asString(bytes));
    }
    std::string read(const std::string& name) const { return testing_fs::readText(m_dir / name); }

    static assets::Bytes concat(std::initializer_list<assets::Bytes> parts)
    {
        assets::Bytes out;
        for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
        return out;
    }

    // Records whose bytes depend on the tile, so that a misplaced record shows.
    static assets::MinimapRecords patternRecords(uint8_t seed)
    {
        assets::MinimapRecords records;
        for (int i = 0; i < 64 * 64; ++i)
            records.push_back({uint8_t(1 | (i % 3) * 2), uint8_t((i + seed) % 216), uint8_t(1 + (i * 7 + seed) % 250)});
        return records;
    }
    static MinimapTile recordAt(const assets::MinimapRecords& records, int x, int y)
    {
        const auto& r = records[std::size_t((y % 64) * 64 + x % 64)];
        return {r[0], r[1], r[2]};
    }

    testing_fs::TempDir m_dir;
    LogCapture m_log;
};
