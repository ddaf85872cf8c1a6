#pragma once

#include <atomic>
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
// Read on the relay thread at every check; atomic so that a change from another thread (tests
// tune them while the relay runs) is seen whole.
struct ProxyTimings
{
    using Millis = std::chrono::milliseconds;
    std::atomic<Millis> proxyCheck{Millis{2500}};
    std::atomic<Millis> connectingLimit{Millis{12500}}; // also the first pong's
    std::atomic<Millis> readyPongLimit{Millis{7500}};
    std::atomic<Millis> sessionCheck{Millis{500}};
    std::atomic<Millis> sessionSilenceLimit{Millis{30000}};

    ProxyTimings() = default;
    ProxyTimings(const ProxyTimings& other) { *this = other; }
    ProxyTimings& operator=(const ProxyTimings& other)
    {
        proxyCheck = other.proxyCheck.load();
        connectingLimit = other.connectingLimit.load();
        readyPongLimit = other.readyPongLimit.load();
        sessionCheck = other.sessionCheck.load();
        sessionSilenceLimit = other.sessionSilenceLimit.load();
        return *this;
    }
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
