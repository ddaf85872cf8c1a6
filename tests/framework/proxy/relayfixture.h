#pragma once

#include <gtest/gtest.h>

#include "framework/net/netsettings.h"
#include "framework/net/proxymanager.h"

using namespace std::chrono_literals;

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
