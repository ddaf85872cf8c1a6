/*
 * Owns the relay thread and the lists of proxies and sessions, and holds the frame format and the
 * proxy choice that sessions use. Calls arrive on the logic thread, find their target through weak
 * references and leave the real work to the object, which moves it to the I/O context. Queued work
 * runs only between start() and terminate(), and the manager can be started again afterwards. The
 * frame functions and selectProxies keep no state, so they can be followed without a network.
 */
#include "framework/net/proxymanager.h"

#include <algorithm>

#include <fmt/format.h>

#include "framework/net/proxy.h"
#include "framework/net/session.h"
#include "framework/platform/crashhandler.h"

ProxyManager g_proxy;

namespace {

// The static is set on the first call. g_proxy is constructed earlier in this file than
// instanceIdTaken and its relay already asks for the id, so a plain constant would still be unset
// then.
uint32_t instanceIdAtStart()
{
    static const uint32_t id = static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
    return id;
}

// Taken at program start, so every session of a run pings with the same id.
[[maybe_unused]] const uint32_t instanceIdTaken = instanceIdAtStart();

std::string proxyKey(const Proxy& proxy)
{
    return proxy.host() + ":" + std::to_string(proxy.port());
}

// The locked pointer keeps the object alive during the visit. Expired entries are skipped but stay
// in the list.
template <typename T, typename Visit> void forLive(std::vector<std::weak_ptr<T>>& list, Visit&& visit)
{
    for (const auto& weak : list)
        if (const auto live = weak.lock()) visit(*live);
}

} // namespace

ProxyRelay::ProxyRelay() : workGuard(asio::make_work_guard(ioContext)), clientInstanceId(instanceIdAtStart()) {}

std::shared_ptr<std::vector<uint8_t>> relayframe::make(uint32_t sessionId, uint32_t number, uint32_t third,
                                                       const uint8_t* rest, std::size_t restSize)
{
    auto frame = std::make_shared<std::vector<uint8_t>>(HeaderSize + restSize);
    uint8_t* p = frame->data();
    const auto put16 = [&p](uint32_t v) {
        *p++ = uint8_t(v);
        *p++ = uint8_t(v >> 8);
    };
    const auto put32 = [&](uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    // The length does not count its own two bytes: 5 bytes of rest give a field of 17 in a vector
    // of 19. It has only 16 bits, so callers must limit restSize, as Session::send does.
    put16(static_cast<uint32_t>(12 + restSize));
    put32(sessionId);
    put32(number);
    put32(third);
    if (restSize) std::copy(rest, rest + restSize, p);
    return frame;
}

relayframe::Incoming relayframe::read(const uint8_t* body, std::size_t size, bool blockFraming)
{
    Incoming in{Incoming::Data, readU32(body), readU32(body + 4), readU32(body + 8), 0, 0};
    // Session 0 is tested first, so such a frame is a pong whatever its number holds.
    if (in.sessionId == 0) {
        in.kind = Incoming::Pong;
    } else if (in.number == CloseNumber) {
        in.kind = Incoming::Close;
    } else if (size < HeaderSize) {
        in.kind = Incoming::ShortData;
    } else {
        // The size test above makes bytes 12 and 13 readable. A field of 3 means 2 + 3 = 5 bytes
        // plainly, or 2 + 24 + 4 = 30 under block framing; with a 17-byte body 5 just fits and 30
        // is overlong.
        const std::size_t field = body[12] | body[13] << 8;
        in.messageOffset = 12;
        in.messageSize = blockFraming ? 2 + 8 * field + 4 : 2 + field;
        if (in.messageSize > size - 12) in.kind = Incoming::OverlongData;
    }
    return in;
}

// One pass finds the best unused ready proxy and the best and worst used ones; on equal scores the
// earlier entry stays. At most one proxy joins per call, so a session reaches its maximum over
// several checks.
ProxySelection selectProxies(const std::vector<ProxyCandidate>& active, std::size_t usedCount, int maxProxies)
{
    ProxySelection selection;
    int candidate = -1, best = -1, worst = -1;
    for (std::size_t i = 0; i < active.size(); ++i) {
        const ProxyCandidate& proxy = active[i];
        const int index = static_cast<int>(i);
        if (!proxy.ready) {
            if (proxy.used) selection.dropped.push_back(i);
        } else if (!proxy.used) {
            if (candidate < 0 || proxy.score < active[candidate].score) candidate = index;
        } else {
            if (best < 0 || proxy.score < active[best].score) best = index;
            if (worst < 0 || proxy.score > active[worst].score) worst = index;
        }
    }
    if (candidate < 0) return selection;
    std::size_t used = usedCount - selection.dropped.size();
    // The margin of 20 stops proxies with similar scores from replacing each other at every check.
    // With a maximum of 2, used scores 50 and 90 and a candidate at 60, 90 > 80 holds: the
    // candidate joins, used becomes 3 and the 90 is closed. A candidate at 75 changes nothing.
    const bool better = worst >= 0 && worst != best && active[worst].score > active[candidate].score + 20;
    if (used != static_cast<std::size_t>(maxProxies) || better) {
        selection.added = candidate;
        ++used;
    }
    if (static_cast<std::size_t>(maxProxies) < used) selection.closed = worst;
    return selection;
}

ProxyManager::ProxyManager() : m_relay(std::make_unique<ProxyRelay>()) {}

ProxyManager::~ProxyManager()
{
    terminate();
}

ProxyTimings& ProxyManager::timings()
{
    static ProxyTimings timings;
    return timings;
}

void ProxyManager::start()
{
    if (m_started) return;
    m_started = true;
    // terminate() released the guard, and without one run() would return as soon as the context
    // had no work.
    if (!m_relay->workGuard) m_relay->workGuard.emplace(asio::make_work_guard(m_relay->ioContext));
    // A context whose run() has returned stays stopped until restart(), so a second start needs
    // this.
    m_relay->ioContext.restart();
    m_thread = std::thread([this] {
        CrashHandler::prepareThread();
        m_relay->ioContext.run();
    });
}

void ProxyManager::terminate()
{
    if (!m_started) return;
    m_started = false;
    // Shutdown work must be queued while the guard still holds the thread in run(). Once the guard
    // is gone, run() finishes what is left and returns, and the join can complete.
    clear();
    m_relay->workGuard.reset();
    if (m_thread.joinable()) m_thread.join();
}

void ProxyManager::addProxy(const std::string& host, uint16_t port, int priority)
{
    // Host and port identify a proxy, so adding a known pair again is ignored, even with another
    // priority.
    for (const auto& weak : m_proxies) {
        const auto proxy = weak.lock();
        if (proxy && proxy->host() == host && proxy->port() == port) return;
    }
    auto proxy = std::make_shared<Proxy>(*m_relay, host, port, priority);
    proxy->start();
    m_proxies.push_back(proxy);
}

void ProxyManager::removeProxy(const std::string& host, uint16_t port)
{
    std::erase_if(m_proxies, [&](const std::weak_ptr<Proxy>& weak) {
        const auto proxy = weak.lock();
        if (!proxy) return true;
        if (proxy->host() != host || proxy->port() != port) return false;
        proxy->terminate();
        return true;
    });
}

void ProxyManager::clear()
{
    // Sessions end first so that their close frames reach the proxies before those are told to
    // terminate.
    forLive(m_sessions, [](Session& session) { session.terminate(asio::error::eof); });
    m_sessions.clear();
    forLive(m_proxies, [](Proxy& proxy) { proxy.terminate(); });
    m_proxies.clear();
}

void ProxyManager::setMaxActiveProxies(int count)
{
    m_maxActiveProxies = std::max(count, 1);
}

std::map<std::string, uint32_t> ProxyManager::getProxies()
{
    std::map<std::string, uint32_t> result;
    forLive(m_proxies, [&result](Proxy& proxy) { result[proxyKey(proxy)] = static_cast<uint32_t>(proxy.ping()); });
    return result;
}

std::map<std::string, std::string> ProxyManager::getProxiesDebugInfo()
{
    std::map<std::string, std::string> result;
    forLive(m_proxies, [&result](Proxy& proxy) { result[proxyKey(proxy)] = proxy.debugInfo(); });
    return result;
}

int ProxyManager::getPing()
{
    int lowest = 0;
    forLive(m_proxies, [&lowest](Proxy& proxy) {
        const int ping = proxy.ping();
        // A ping of 0 counts as not measured: 0, 80 and 45 give 45, and the result is 0 only if no
        // live proxy has a value.
        if (ping != 0 && (lowest == 0 || ping < lowest)) lowest = ping;
    });
    return lowest;
}

uint32_t ProxyManager::addSession(uint16_t port, std::function<void(const RelayMessage&)> onReceive,
                                  std::function<void(const std::error_code&)> onDisconnect)
{
    auto session = std::make_shared<Session>(*m_relay, port, std::move(onReceive), std::move(onDisconnect));
    session->start(m_maxActiveProxies);
    // The list does not own the session. The handler queued by start(), and later each pending
    // timer wait, keeps it alive until it terminates.
    m_sessions.push_back(session);
    return session->id();
}

void ProxyManager::send(uint32_t sessionId, const RelayMessage& message)
{
    for (const auto& weak : m_sessions) {
        const auto session = weak.lock();
        if (session && session->id() == sessionId) {
            session->send(message);
            return;
        }
    }
}

void ProxyManager::removeSession(uint32_t sessionId)
{
    std::erase_if(m_sessions, [sessionId](const std::weak_ptr<Session>& weak) {
        const auto session = weak.lock();
        if (!session) return true;
        if (session->id() != sessionId) return false;
        // End of file is a real error code, so the session's onDisconnect is called here too, on
        // the relay thread.
        session->terminate(asio::error::eof);
        return true;
    });
}
