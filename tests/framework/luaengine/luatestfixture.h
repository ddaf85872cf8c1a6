#pragma once

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "framework/core/logger.h"
#include "framework/luaengine/luainterface.h"
#include "framework/luaengine/luavaluecasts.h"

// A fresh Lua state per test; scripts run through the engine as modules do.
class LuaTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_lua.init();
        m_logMark = g_logger.history().size();
    }
    void TearDown() override { g_lua.terminate(); }

    // Runs a chunk and leaves its results on the stack; returns how many.
    int run(std::string_view code, int numRets = -1)
    {
        g_lua.loadBuffer(code, "test chunk");
        return g_lua.safeCall(0, numRets);
    }
    std::string runString(std::string_view code)
    {
        run(code, 1);
        return g_lua.popString();
    }
    bool runBool(std::string_view code)
    {
        run(code, 1);
        return g_lua.popBoolean();
    }

    // Log lines written since the test started that contain the text.
    int loggedCount(std::string_view text) const
    {
        const auto& history = g_logger.history();
        int count = 0;
        for (std::size_t i = std::min(m_logMark, history.size()); i < history.size(); ++i)
            count += history[i].message.find(text) != std::string::npos;
        return count;
    }
    std::string lastLog() const { return g_logger.history().empty() ? "" : g_logger.history().back().message; }

    std::size_t m_logMark{0};
};

// An argument whose push throws, as a conversion out of memory would; it spends two
// milliseconds first, so that the statistics report lists the timing record of the call.
struct SlowUnpushable
{
};
inline int push_luavalue(const SlowUnpushable&)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
    while (std::chrono::steady_clock::now() < until) {
    }
    throw std::runtime_error("no push");
}
