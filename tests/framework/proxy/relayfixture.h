#pragma once

#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "framework/net/netsettings.h"
#include "framework/net/proxymanager.h"

using namespace std::chrono_literals;

// Bytes the client has read from the proxy on that port, from its debug line.
inline uint32_t relayBytesIn(uint16_t port)
{
    const auto info = g_proxy.getProxiesDebugInfo();
    const auto it = info.find("127.0.0.1:" + std::to_string(port));
    std::smatch match;
    if (it == info.end() || !std::regex_search(it->second, match, std::regex(R"( In: \d+ \((\d+)\))"))) return 0;
    return static_cast<uint32_t>(std::stoul(match[1]));
}

// A pong (the smallest frame, 14 bytes) has been read. The relay step that
// reads it makes the proxy ready, so whatever the test hands the relay thread
// next finds the proxy ready.
inline bool relayHeardPong(uint16_t port)
{
    return relayBytesIn(port) >= 14;
}

// The relay thread running with short checks, restored after each test.
class RelayFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_saved = ProxyManager::timings();
        ProxyManager::timings().proxyCheck = 40ms;
        ProxyManager::timings().sessionCheck = 10ms;
        g_proxy.setMaxActiveProxies(2);
        g_proxy.start();
    }
    void TearDown() override
    {
        g_proxy.terminate();
        ProxyManager::timings() = m_saved;
        NetSettings::setClientVersion(0);
    }

private:
    ProxyTimings m_saved;
};
