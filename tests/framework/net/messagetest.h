/*
 * Gives message tests a known client version, reset afterwards because the setting is global, and
 * a check for the exact text of a thrown error.
 */
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string_view>

#include "framework/net/netsettings.h"
#include "framework/stdext/exception.h"

// Message buffers under a classic client version (8 bytes of header room).
class MessageTest : public ::testing::Test
{
protected:
    void SetUp() override { NetSettings::setClientVersion(1098); }
    void TearDown() override { NetSettings::setClientVersion(0); }
};

inline void expectError(const std::function<void()>& call, std::string_view text)
{
    try {
        call();
        ADD_FAILURE() << "expected \"" << text << "\"";
    } catch (const stdext::exception& e) {
        // Compares the whole text; another exception type passes through.
        EXPECT_EQ(text, e.what());
    }
}
