/*
 * Holds one connection to a relay proxy: a socket with its resolver and timer, a state between
 * Idle and Ready, a queue of outgoing frames and traffic counters. Sessions hand it frames plus
 * open and close notices and choose among proxies by score, while the manager reads host, port and
 * ping. Objects must be owned by a shared_ptr, as enable_shared_from_this needs, and the
 * ProxyRelay must outlive them because it is held by reference.
 */
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/net/proxyrelay.h"

class Session;

enum class ProxyState : int
{
    Idle = 0,
    Connecting = 1,
    Connected = 2, // waiting for the first pong
    Ready = 3,
};

// One relay proxy connection. Everything but the getters runs on the relay
// thread (the public operations dispatch themselves there).
class Proxy : public std::enable_shared_from_this<Proxy>
{
public:
    Proxy(ProxyRelay& relay, std::string host, uint16_t port, int priority);

    void start();
    void terminate();
    void send(const std::shared_ptr<std::vector<uint8_t>>& frame);
    void sendSessionOpen(uint32_t sessionId, uint16_t port);
    void sendSessionClose(uint32_t sessionId);

    const std::string& host() const { return m_host; }
    uint16_t port() const { return m_port; }
    int priority() const { return m_priority; }
    int ping() const { return m_ping; }
    bool isReady() const { return m_state == ProxyState::Ready; }
    bool isTerminated() const { return m_terminated; }
    // Lower is better. The sum is unsigned: priority 10 with ping 45 gives 55, but -50 with ping
    // 40 wraps to 4294967286 and ranks behind ordinary scores.
    uint32_t score() const { return static_cast<uint32_t>(m_priority) + static_cast<uint32_t>(m_ping.load()); }
    std::string debugInfo() const;

private:
    using Clock = std::chrono::steady_clock;

    void check(const std::error_code& error);
    void armTimer();
    void connect();
    void onResolve(const std::error_code& error, const asio::ip::tcp::resolver::results_type& results);
    void onConnect(const std::error_code& error);
    void disconnect();
    void sendPing();
    void readHeader();
    void onHeader(const std::error_code& error, std::size_t size);
    void onBody(const std::error_code& error, std::size_t size);
    void writeFront();
    int64_t elapsedMs() const;

    ProxyRelay& m_relay;
    asio::steady_timer m_timer;
    asio::ip::tcp::socket m_socket;
    std::unique_ptr<asio::ip::tcp::resolver> m_resolver;
    ProxyState m_state{ProxyState::Idle};
    const std::string m_host;
    const uint16_t m_port;
    std::atomic<bool> m_terminated{false};
    // A frame's length field has 16 bits, so a body of up to 65535 bytes fits.
    std::array<uint8_t, 65536> m_readBuffer{};
    std::deque<std::shared_ptr<std::vector<uint8_t>>> m_sendQueue;
    bool m_waitingPong{false};
    // Atomic because the manager reads it from the logic thread; ProxyManager::getPing takes 0 as
    // no measurement.
    std::atomic<int> m_ping{0};
    const int m_priority;
    Clock::time_point m_markTime{Clock::now()};
    std::atomic<uint32_t> m_inPackets{0}, m_outPackets{0}, m_inBytes{0}, m_outBytes{0};
    std::atomic<uint32_t> m_connects{0}, m_sessionCount{0};
    mutable std::mutex m_addressMutex;
    std::string m_resolvedAddress;
    // Bumped at every new socket, so completions of an old one are ignored.
    uint64_t m_generation{0};
    bool m_warnedForeignFrames{false};
};
