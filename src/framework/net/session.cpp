/*
 * Carries one game connection over several proxies at once. send() numbers a message, stores its
 * frame and gives it to every proxy in use; onProxyData() drops stale copies, releases
 * acknowledged frames and delivers messages in order. A repeating timer runs check(), which ends a
 * silent session or lets choose() adjust the proxy set. Public operations dispatch to the relay
 * thread, so the sequence numbers, stored frames and proxy set need no lock.
 */
#include "framework/net/session.h"

#include "framework/net/proxy.h"

namespace {

uint32_t newSessionId()
{
    const auto count = std::chrono::steady_clock::now().time_since_epoch();
    const auto id = static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(count).count());
    // Id 0 is not usable, because relayframe::read takes a frame for session 0 as a pong.
    return id == 0 ? 1 : id;
}

// 65535 - 14 = 65521 bytes, so the whole frame stays within 65535 and its length field cannot
// overflow.
constexpr std::size_t MaxMessageSize = 65535 - relayframe::HeaderSize;

} // namespace

Session::Session(ProxyRelay& relay, uint16_t port, std::function<void(const RelayMessage&)> onReceive,
                 std::function<void(const std::error_code&)> onDisconnect)
    : m_relay(relay), m_timer(relay.ioContext), m_id(newSessionId()), m_port(port), m_onReceive(std::move(onReceive)),
      m_onDisconnect(std::move(onDisconnect))
{
}

void Session::start(int maxProxies)
{
    m_maxProxies = maxProxies;
    asio::dispatch(m_relay.ioContext, [self = shared_from_this()] {
        self->m_relay.sessionsById[self->m_id] = self;
        self->m_lastReceived = Clock::now();
        self->check({});
    });
}

void Session::terminate(const std::error_code& error)
{
    // The exchange lets only the first call through, from whichever thread, so onDisconnect runs
    // at most once.
    if (m_terminated.exchange(true)) return;
    asio::dispatch(m_relay.ioContext, [self = shared_from_this(), error] {
        const auto it = self->m_relay.sessionsById.find(self->m_id);
        // The entry is erased only if it still points here, as a later session with the same id
        // may have replaced it.
        if (it != self->m_relay.sessionsById.end() && it->second.lock() == self) self->m_relay.sessionsById.erase(it);
        if (error && self->m_onDisconnect) self->m_onDisconnect(error);
        for (const auto& proxy : self->m_proxies) proxy->sendSessionClose(self->m_id);
        self->m_proxies.clear();
        // The cancelled wait completes with an error, so check() stops and the timer's reference
        // to the session is released.
        self->m_timer.cancel();
    });
}

void Session::send(const RelayMessage& message)
{
    // A null, empty or oversized message ends the session instead of being skipped.
    if (!message || message->empty() || message->size() > MaxMessageSize) {
        terminate(asio::error::eof);
        return;
    }
    asio::dispatch(m_relay.ioContext, [self = shared_from_this(), message] {
        if (self->m_terminated) return;
        const uint32_t number = self->m_outSequence++;
        // The third field acknowledges the last message delivered in order: if next() is 8, it
        // carries 7.
        auto frame =
            relayframe::make(self->m_id, number, self->m_received.next() - 1, message->data(), message->size());
        // Stored even when no proxy is in use; choose() sends it once one joins.
        self->m_unacknowledged[number] = frame;
        for (const auto& proxy : self->m_proxies) proxy->send(frame);
    });
}

bool Session::uses(const Proxy* proxy) const
{
    for (const auto& used : m_proxies)
        if (used.get() == proxy) return true;
    return false;
}

void Session::onProxyData(const Proxy* from, uint32_t number, uint32_t ack, const RelayMessage& message)
{
    if (m_terminated || !uses(from)) return;
    // A copy that already came over another proxy: its acknowledgement is stale too.
    if (m_received.isStale(number)) return;
    // Acknowledgements are cumulative: with frames 5 to 8 stored, an ack of 7 removes 5, 6 and 7
    // and keeps 8.
    m_unacknowledged.erase(m_unacknowledged.begin(), m_unacknowledged.upper_bound(ack));
    m_lastReceived = Clock::now();
    m_received.accept(number, message, [this](const RelayMessage& next) {
        if (m_onReceive) m_onReceive(next);
    });
}

void Session::check(const std::error_code& error)
{
    if (error || m_terminated) return;
    const auto silence = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_lastReceived);
    // Only data that is not stale renews m_lastReceived, so a session can time out while its
    // proxies still answer pings.
    if (silence > ProxyManager::timings().sessionSilenceLimit.load()) {
        terminate(asio::error::timed_out);
        return;
    }
    choose();
    m_timer.expires_after(ProxyManager::timings().sessionCheck.load());
    m_timer.async_wait([self = shared_from_this()](const std::error_code& timerError) { self->check(timerError); });
}

void Session::choose()
{
    // The copy fixes the order that the selection's indexes refer to and keeps the proxies alive
    // while m_proxies changes.
    std::vector<std::shared_ptr<Proxy>> active(m_relay.activeProxies.begin(), m_relay.activeProxies.end());
    std::vector<ProxyCandidate> candidates;
    candidates.reserve(active.size());
    for (const auto& proxy : active) {
        const bool used = m_proxies.contains(proxy);
        candidates.push_back({proxy->isReady(), used, proxy->score()});
    }
    const ProxySelection selection = selectProxies(candidates, m_proxies.size(), m_maxProxies);
    for (const std::size_t index : selection.dropped) m_proxies.erase(active[index]);
    if (selection.added >= 0) {
        const auto& proxy = active[static_cast<std::size_t>(selection.added)];
        proxy->sendSessionOpen(m_id, m_port);
        m_proxies.insert(proxy);
        // The new proxy gets the unacknowledged frames after the open notice, in ascending number
        // order, so messages that a lost proxy failed to deliver are sent again.
        for (const auto& [number, frame] : m_unacknowledged) proxy->send(frame);
    }
    if (selection.closed >= 0) {
        const auto& proxy = active[static_cast<std::size_t>(selection.closed)];
        proxy->sendSessionClose(m_id);
        m_proxies.erase(proxy);
    }
}
