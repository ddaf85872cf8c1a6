#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <system_error>
#include <vector>

#include "framework/net/proxymanager.h"
#include "framework/net/proxyrelay.h"
#include "framework/net/relayorder.h"

// One game connection carried by the relay: every message goes out numbered
// over each proxy the session uses and is kept until acknowledged; incoming
// messages are put back in order and handed on once each.
class Session : public std::enable_shared_from_this<Session>
{
public:
    Session(ProxyRelay& relay, uint16_t port, std::function<void(const RelayMessage&)> onReceive,
            std::function<void(const std::error_code&)> onDisconnect);

    uint32_t id() const { return m_id; }
    bool isTerminated() const { return m_terminated; }

    void start(int maxProxies);
    void terminate(const std::error_code& error);
    void send(const RelayMessage& message);

    // Relay thread: a data frame from `from`, which must be one of ours.
    void onProxyData(const Proxy* from, uint32_t number, uint32_t ack, const RelayMessage& message);
    bool uses(const Proxy* proxy) const;
    // Relay thread: a proxy that was removed carries nothing more; the next check replaces it.
    void dropProxy(const std::shared_ptr<Proxy>& proxy) { m_proxies.erase(proxy); }

private:
    using Clock = std::chrono::steady_clock;

    void check(const std::error_code& error);
    void choose();

    ProxyRelay& m_relay;
    asio::steady_timer m_timer;
    const uint32_t m_id;
    const uint16_t m_port;
    std::atomic<bool> m_terminated{false};
    std::function<void(const RelayMessage&)> m_onReceive;
    std::function<void(const std::error_code&)> m_onDisconnect;
    std::set<std::shared_ptr<Proxy>> m_proxies;
    int m_maxProxies{1};
    RelayOrder m_received;
    std::map<uint32_t, std::shared_ptr<std::vector<uint8_t>>> m_unacknowledged;
    uint32_t m_outSequence{1};
    Clock::time_point m_lastReceived{Clock::now()};
};
