#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

// The peers and the work directory every HTTP test shares: an HTTPS server
// whose authority is the work directory's cacert.pem, the same server in plain
// HTTP, an HTTPS server under a foreign authority, the asyncio WebSocket echo
// server and websocketd running cat over ws:// and wss://.
struct HttpPeers
{
    static std::filesystem::path work;
    static bool ready;
    static uint16_t https;
    static uint16_t plain;
    static uint16_t foreign;
    static uint16_t echo;
    static uint16_t websocketd;
    static uint16_t websocketdTls;

    // The request log of the peer on port ("<method> <path> <body>" and "TLS-FAIL" lines).
    static std::string log(uint16_t port);
    static void clearLogs();
};

// Lua driven the way modules use it; events arrive through g_dispatcher.
class HttpScriptTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    static std::string runString(std::string_view code);
    static int runInt(std::string_view code);
    static bool runBool(std::string_view code);
    // Polls g_dispatcher until the Lua condition holds (false after the limit).
    static bool driveLua(std::string_view condition, std::chrono::milliseconds limit = std::chrono::seconds(10));
    static bool drive(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));

    static std::string url(uint16_t port, std::string_view path, std::string_view scheme = "http",
                           std::string_view host = "127.0.0.1");
};
