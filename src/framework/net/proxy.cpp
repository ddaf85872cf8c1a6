/*
 * Keeps one TCP link to a relay alive and multiplexes the frames of many sessions over it. A
 * repeating timer check drives the link from Idle through Connecting and Connected to Ready, and a
 * link that stalls falls back to Idle, from where the next check dials again. Outgoing frames pass
 * through a queue with one write in flight; incoming ones are read as a 2-byte length and then a
 * body, which goes to its session by id. A generation counter ties socket and resolver handlers to
 * the attempt that started them, so late completions are ignored.
 */
#include "framework/net/proxy.h"

#include <fmt/format.h>

#include "framework/core/logger.h"
#include "framework/net/netsettings.h"
#include "framework/net/proxymanager.h"
#include "framework/net/session.h"

namespace {

constexpr int DisconnectedPing = 5000;
constexpr uint32_t SocketBufferSize = 65536;
// Checks count the time since the mark with this much slack.
constexpr int64_t CheckSlackMs = 50;

} // namespace

// The relay is held by reference and must outlive the proxy. Nothing runs until start(), because
// shared_from_this() needs an owning shared_ptr first.
Proxy::Proxy(ProxyRelay& relay, std::string host, uint16_t port, int priority)
    : m_relay(relay), m_timer(relay.ioContext), m_socket(relay.ioContext), m_host(std::move(host)), m_port(port),
      m_priority(priority)
{
}

void Proxy::start()
{
    asio::dispatch(m_relay.ioContext, [self = shared_from_this()] {
        self->m_relay.activeProxies.insert(self);
        // An empty error code passes for a timer expiry, so the first check runs without waiting
        // out an interval.
        self->check({});
    });
}

void Proxy::terminate()
{
    // Only the first call does the work. The flag is set before the dispatch, so handlers that
    // test it stop even if they run before the cleanup.
    if (m_terminated.exchange(true)) return;
    asio::dispatch(m_relay.ioContext, [self = shared_from_this()] {
        self->m_relay.activeProxies.erase(self);
        // At once: a session still counting this proxy would never take a replacement.
        for (const auto& [id, weak] : self->m_relay.sessionsById)
            if (const auto session = weak.lock()) session->dropProxy(self);
        self->disconnect();
        self->m_sendQueue.clear();
        // The cancelled wait completes with an error, check() returns without re-arming, and the
        // reference held by the wait is released.
        self->m_timer.cancel();
    });
}

// The mark is shared: it is the start of resolving, then of connecting, then of the last ping, so
// the meaning of the result depends on the state.
int64_t Proxy::elapsedMs() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_markTime).count();
}

void Proxy::check(const std::error_code& error)
{
    if (error || m_terminated) return;
    const ProxyTimings& timings = ProxyManager::timings();
    // A check firing slightly early still counts as due: with a limit of 1000 ms, 960 ms elapsed
    // becomes 1010 and trips it.
    const int64_t elapsed = elapsedMs() + CheckSlackMs;
    switch (m_state) {
    case ProxyState::Idle:
        connect();
        break;
    case ProxyState::Connecting:
        // The mark restarts once the host is resolved, so resolving and connecting each get the
        // full limit.
        if (elapsed > timings.connectingLimit.count()) disconnect();
        break;
    case ProxyState::Connected:
        if (m_waitingPong && elapsed > timings.connectingLimit.count()) disconnect();
        break;
    case ProxyState::Ready:
        // A new ping goes out only after the last one was answered, so a pong can be matched to
        // the mark without an id.
        if (!m_waitingPong)
            sendPing();
        else if (elapsed > timings.readyPongLimit.count())
            disconnect();
        break;
    }
    armTimer();
}

// The pending wait owns a reference, so a started proxy stays alive until terminate() breaks the
// chain.
void Proxy::armTimer()
{
    m_timer.expires_after(ProxyManager::timings().proxyCheck);
    m_timer.async_wait([self = shared_from_this()](const std::error_code& error) { self->check(error); });
}

void Proxy::connect()
{
    // Frames for the old link are dropped. The queue must also be empty because send() starts a
    // write only when its push makes the size 1.
    m_sendQueue.clear();
    m_waitingPong = false;
    m_state = ProxyState::Connecting;
    ++m_connects;
    m_sessionCount = 0;
    m_markTime = Clock::now();
    m_resolver = std::make_unique<asio::ip::tcp::resolver>(m_relay.ioContext);
    const uint64_t generation = ++m_generation;
    // The service name merely satisfies the resolver; its port is discarded and m_port is used
    // instead.
    m_resolver->async_resolve(m_host, "http",
                              [self = shared_from_this(), generation](
                                  const std::error_code& error, const asio::ip::tcp::resolver::results_type& results) {
                                  if (generation == self->m_generation && !self->m_terminated)
                                      self->onResolve(error, results);
                              });
}

void Proxy::onResolve(const std::error_code& error, const asio::ip::tcp::resolver::results_type& results)
{
    asio::ip::tcp::endpoint endpoint;
    // A failed lookup still succeeds if the host is a literal IPv4 address. Otherwise the state
    // returns to Idle and the next check tries again.
    if (error || results.empty()) {
        std::error_code parseError;
        const auto address = asio::ip::make_address_v4(m_host, parseError);
        if (parseError) {
            m_state = ProxyState::Idle;
            return;
        }
        endpoint = {address, m_port};
    } else {
        endpoint = {results.begin()->endpoint().address(), m_port};
    }
    {
        // debugInfo() reads this string under the same mutex.
        std::lock_guard lock(m_addressMutex);
        m_resolvedAddress = endpoint.address().to_string();
    }
    m_socket = asio::ip::tcp::socket(m_relay.ioContext);
    m_markTime = Clock::now();
    const uint64_t generation = ++m_generation;
    m_socket.async_connect(endpoint, [self = shared_from_this(), generation](const std::error_code& connectError) {
        if (generation == self->m_generation && !self->m_terminated) self->onConnect(connectError);
    });
}

void Proxy::onConnect(const std::error_code& error)
{
    if (error) {
        m_state = ProxyState::Idle;
        return;
    }
    // The options only tune the link, so a refusal is no reason to drop it.
    std::error_code ignored;
    m_socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    m_socket.set_option(asio::socket_base::send_buffer_size(SocketBufferSize), ignored);
    m_socket.set_option(asio::socket_base::receive_buffer_size(SocketBufferSize), ignored);
    m_state = ProxyState::Connected;
    readHeader();
    // The answer to this ping is what turns Connected into Ready.
    sendPing();
}

// Closing makes pending operations fail, and the new generation makes their handlers ignore that,
// so one loss is handled once. The timer keeps running and reconnects from Idle.
void Proxy::disconnect()
{
    std::error_code ignored;
    m_socket.close(ignored);
    ++m_generation;
    m_ping = DisconnectedPing;
    m_state = ProxyState::Idle;
}

void Proxy::sendPing()
{
    m_markTime = Clock::now();
    m_waitingPong = true;
    const uint32_t ping = static_cast<uint32_t>(m_ping.load());
    // The last known ping travels in little-endian order: 5000 (0x1388) becomes 88 13 00 00.
    const uint8_t rest[4] = {uint8_t(ping), uint8_t(ping >> 8), uint8_t(ping >> 16), uint8_t(ping >> 24)};
    send(relayframe::make(0, 0, m_relay.clientInstanceId, rest, sizeof(rest)));
}

void Proxy::send(const std::shared_ptr<std::vector<uint8_t>>& frame)
{
    asio::dispatch(m_relay.ioContext, [self = shared_from_this(), frame] {
        if (self->m_terminated) return;
        self->m_sendQueue.push_back(frame);
        // The frame being written stays at the front until it completes, so a size of 1 means no
        // write is in flight. Overlapping async_write calls could interleave their bytes.
        if (self->m_sendQueue.size() == 1) self->writeFront();
    });
}

void Proxy::sendSessionOpen(uint32_t sessionId, uint16_t port)
{
    ++m_sessionCount;
    send(relayframe::make(sessionId, 0, port, nullptr, 0));
}

// Opening and closing use the same empty frame; the number field tells them apart, 0 to open and
// CloseNumber to close.
void Proxy::sendSessionClose(uint32_t sessionId)
{
    --m_sessionCount;
    send(relayframe::make(sessionId, relayframe::CloseNumber, 0, nullptr, 0));
}

void Proxy::writeFront()
{
    const auto frame = m_sendQueue.front();
    const uint64_t generation = m_generation;
    asio::async_write(m_socket, asio::buffer(*frame),
                      [self = shared_from_this(), generation](const std::error_code& error, std::size_t size) {
                          // A reconnect emptied the queue and owns the socket now.
                          if (generation != self->m_generation || self->m_sendQueue.empty()) return;
                          if (error) {
                              self->disconnect();
                              return;
                          }
                          ++self->m_outPackets;
                          self->m_outBytes += static_cast<uint32_t>(size);
                          self->m_sendQueue.pop_front();
                          if (!self->m_sendQueue.empty()) self->writeFront();
                      });
}

void Proxy::readHeader()
{
    const uint64_t generation = m_generation;
    asio::async_read(m_socket, asio::buffer(m_readBuffer.data(), 2),
                     [self = shared_from_this(), generation](const std::error_code& error, std::size_t size) {
                         if (generation == self->m_generation) self->onHeader(error, size);
                     });
}

void Proxy::onHeader(const std::error_code& error, std::size_t size)
{
    if (error || size != 2) {
        disconnect();
        return;
    }
    ++m_inPackets;
    m_inBytes += 2;
    // Little-endian length of the body alone: bytes 10 01 give 272. Anything under 12 bytes cannot
    // hold the header in front of the payload, and ends the link.
    const std::size_t length = m_readBuffer[0] | m_readBuffer[1] << 8;
    if (length <= 11) {
        disconnect();
        return;
    }
    const uint64_t generation = m_generation;
    asio::async_read(m_socket, asio::buffer(m_readBuffer.data(), length),
                     [self = shared_from_this(), generation](const std::error_code& bodyError, std::size_t got) {
                         if (generation == self->m_generation) self->onBody(bodyError, got);
                     });
}

void Proxy::onBody(const std::error_code& error, std::size_t size)
{
    if (error || size < 12) {
        disconnect();
        return;
    }
    m_inBytes += static_cast<uint32_t>(size);
    const uint8_t* body = m_readBuffer.data();
    const relayframe::Incoming in = relayframe::read(body, size, NetSettings::useBlockFraming());
    if (in.kind == relayframe::Incoming::Pong) {
        readHeader();
        if (m_state == ProxyState::Connected) m_state = ProxyState::Ready;
        m_waitingPong = false;
        // Round trip since sendPing() set the mark, without the slack that check() adds.
        m_ping = static_cast<int>(elapsedMs());
        return;
    }
    // Sessions are held weakly, so an id may still be listed after its session is gone; both cases
    // end as null.
    const auto it = m_relay.sessionsById.find(in.sessionId);
    const std::shared_ptr<Session> session = it == m_relay.sessionsById.end() ? nullptr : it->second.lock();
    if (!session) {
        // Frames of unknown or ended sessions are read and dropped.
    } else if (!session->uses(this)) {
        // Only a proxy the session uses may speak for it. Such a proxy sends many
        // frames; one line says what happens to all of them.
        if (!m_warnedForeignFrames)
            g_logger.warning("relay frames for session {} from proxy {}:{}, which it does not use, are dropped",
                             in.sessionId, m_host, m_port);
        m_warnedForeignFrames = true;
    } else if (in.kind == relayframe::Incoming::Close) {
        session->terminate(asio::error::eof);
    } else if (in.kind == relayframe::Incoming::ShortData) {
        g_logger.warning("relay data frame of {} bytes for session {} is too short, dropped", size, in.sessionId);
    } else if (in.kind == relayframe::Incoming::OverlongData) {
        g_logger.warning("relay data frame for session {} claims {} bytes but holds {}, dropped", in.sessionId,
                         in.messageSize, size - 12);
    } else {
        // The payload is copied because the next read overwrites m_readBuffer.
        const uint8_t* message = body + in.messageOffset;
        session->onProxyData(this, in.number, in.third,
                             std::make_shared<std::vector<uint8_t>>(message, message + in.messageSize));
    }
    // Reading resumes only after the body has been used, since header and body share one buffer.
    readHeader();
}

std::string Proxy::debugInfo() const
{
    std::string address;
    {
        std::lock_guard lock(m_addressMutex);
        address = m_resolvedAddress;
    }
    // Read once so both figures agree: priority 10 and ping 40 print as P: 50 RP: 40, and a
    // disconnected proxy shows 5010.
    const int ping = m_ping;
    return fmt::format("P: {} RP: {} In: {} ({})  Out: {} ({}) Conns: {} Sess: {} R: {}", m_priority + ping, ping,
                       m_inPackets.load(), m_inBytes.load(), m_outPackets.load(), m_outBytes.load(), m_connects.load(),
                       m_sessionCount.load(), address);
}
