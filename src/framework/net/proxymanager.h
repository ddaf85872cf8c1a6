#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

class Proxy;
class Session;
struct ProxyRelay;

using RelayMessage = std::shared_ptr<std::vector<uint8_t>>;

// The relay's time limits, in one record so that tests can shrink them.
struct ProxyTimings
{
    std::chrono::milliseconds proxyCheck{2500};
    std::chrono::milliseconds connectingLimit{12500}; // also the first pong's
    std::chrono::milliseconds readyPongLimit{7500};
    std::chrono::milliseconds sessionCheck{500};
    std::chrono::milliseconds sessionSilenceLimit{30000};
};

// Carries game connections over relay proxies. Scripts and the protocol call it
// on the logic thread; the proxies and sessions do their work on the relay
// thread, reached by dispatching to its I/O context.
class ProxyManager
{
public:
    ProxyManager();
    ~ProxyManager();
    ProxyManager(const ProxyManager&) = delete;
    ProxyManager& operator=(const ProxyManager&) = delete;

    // Thread control, for the application shell.
    void start();
    void terminate();

    void addProxy(const std::string& host, uint16_t port, int priority);
    void removeProxy(const std::string& host, uint16_t port);
    void clear();
    void setMaxActiveProxies(int count);
    std::map<std::string, uint32_t> getProxies();
    std::map<std::string, std::string> getProxiesDebugInfo();
    int getPing();
    bool hasProxies() const { return !m_proxies.empty(); }

    // The protocol's side: one session per relayed game connection.
    uint32_t addSession(uint16_t port, std::function<void(const RelayMessage&)> onReceive,
                        std::function<void(const std::error_code&)> onDisconnect);
    void send(uint32_t sessionId, const RelayMessage& message);
    void removeSession(uint32_t sessionId);

    static ProxyTimings& timings();

private:
    std::unique_ptr<ProxyRelay> m_relay;
    bool m_started{false};
    std::thread m_thread;
    int m_maxActiveProxies{2};
    std::vector<std::weak_ptr<Proxy>> m_proxies;
    std::vector<std::weak_ptr<Session>> m_sessions;
};

extern ProxyManager g_proxy;

// The session's proxy choice at one check, over the relay's active proxies in
// their order: which used ones leave (not ready), which one joins, which one
// gets a close frame. Scores compare as unsigned 32-bit sums, lower is better.
struct ProxyCandidate
{
    bool ready = false;
    bool used = false;
    uint32_t score = 0;
};

struct ProxySelection
{
    std::vector<std::size_t> dropped;
    int added = -1;
    int closed = -1;
};

ProxySelection selectProxies(const std::vector<ProxyCandidate>& active, std::size_t usedCount, int maxProxies);
