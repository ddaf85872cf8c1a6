/*
 * Gives each test a fresh directory, mounted in g_resources, and a restarted log capture, so files
 * and errors of one test do not reach the next.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/core/logger.h"
#include "support/logcapture.h"
#include "framework/core/resources/resourcemanager.h"

// A temporary directory that is both the write directory and the only search path.
class ConfigFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so it needs a modifiable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "lumora-config-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        m_dir = pattern;
        g_resources.init("test_config");
        ASSERT_TRUE(g_resources.setWriteDir(m_dir.string()));
        ASSERT_TRUE(g_resources.addSearchPath(m_dir.string()));
        // Last, so that messages from the set-up do not count as errors of the test.
        m_log.restart();
    }

    void TearDown() override
    {
        g_resources.terminate();
        // With an error code, a failed removal does not throw.
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

    void writeFile(const std::string& name, const std::string& text)
    {
        // The temporary stream closes at the end of the statement, so the file is complete on
        // return.
        std::ofstream(m_dir / name, std::ios::binary) << text;
    }

    std::string readFile(const std::string& name)
    {
        std::ifstream in(m_dir / name, std::ios::binary);
        // A marker, to tell a missing file from an empty one.
        if (!in) return "<missing>";
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::vector<std::string> errors() const { return m_log.errors(); }

    std::filesystem::path m_dir;
    LogCapture m_log;
};
