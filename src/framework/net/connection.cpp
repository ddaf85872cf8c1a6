#include "connectionio.h"

#include <atomic>
#include <cstring>
#include <deque>
#include <string>

#include "framework/core/clock.h"
#include "framework/core/logger.h"
#include "framework/core/stats.h"
#include "framework/stdext/exception.h"

namespace {

std::atomic<int64_t> guardMillis{Connection::DefaultTimeout.count()};

// Streams of finished writes, reused by the next batches. Logic thread only.
std::deque<std::shared_ptr<asio::streambuf>>& spareOutputStreams()
{
    static std::deque<std::shared_ptr<asio::streambuf>> streams;
    return streams;
}

template <typename Handler> void armGuard(asio::steady_timer& timer, uint64_t& guard, Handler&& handler)
{
    timer.cancel();
    const uint64_t armed = ++guard;
    timer.expires_after(Connection::getTimeout());
    timer.async_wait([armed, &guard, handler = std::forward<Handler>(handler)](const std::error_code& error) {
        if (armed == guard) handler(error);
    });
}

void cancelGuard(asio::steady_timer& timer, uint64_t& guard)
{
    ++guard;
    timer.cancel();
}

void closeLink(SocketLink& link)
{
    link.writing = false;
    link.leftover = nullptr;
    cancelGuard(link.writeTimer, link.writeGuard);
    if (link.socket.is_open()) {
        std::error_code ignored;
        link.socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        link.socket.close(ignored);
    }
    link.holder = nullptr;
}

} // namespace

// The write chain of a link, shared by the connection that owns it and by a link a close handed over.
struct LinkWriter
{
    // One write at a time: overlapping writes on one socket could interleave their bytes.
    static void start(const std::shared_ptr<SocketLink>& link, std::shared_ptr<asio::streambuf> stream,
                      const ConnectionPtr& owner)
    {
        link->writing = true;
        asio::async_write(link->socket, stream->data(),
                          [link, stream, owner](const std::error_code& error, std::size_t written) {
                              link->writing = false;
                              cancelGuard(link->writeTimer, link->writeGuard);
                              // Only a stream that was sent whole goes back: the rest of a failed
                              // write would otherwise lead the next connection's bytes.
                              stream->consume(written);
                              if (!error && stream->size() == 0) spareOutputStreams().push_back(stream);
                              if (link->retired)
                                  linger(link, error);
                              else if (owner)
                                  owner->onWrite(link.get(), error);
                          });
        armGuard(link->writeTimer, link->writeGuard, [link, owner](const std::error_code& error) {
            if (error == asio::error::operation_aborted) return;
            if (link->retired)
                closeLink(*link);
            else if (owner)
                owner->onWriteTimeout(link.get());
        });
    }

    static void retire(const std::shared_ptr<SocketLink>& link, std::shared_ptr<asio::streambuf> pending,
                       ConnectionPtr holder)
    {
        link->retired = true;
        link->leftover = std::move(pending);
        link->holder = std::move(holder);
        if (!link->writing) linger(link, {});
    }

    static void linger(const std::shared_ptr<SocketLink>& link, const std::error_code& error)
    {
        if (error || !link->leftover) {
            closeLink(*link);
            return;
        }
        start(link, std::exchange(link->leftover, nullptr), nullptr);
    }
};

asio::io_context& netIoContext()
{
    static asio::io_context context;
    return context;
}

Connection::Connection() : m_io(std::make_unique<Io>(netIoContext())), m_lastReadMillis(g_clock.millis()) {}

Connection::~Connection()
{
    // Handlers hold the connection while they are pending, so no output can be left here,
    // and no later stream needs a link.
    if (!m_connected && !m_connecting) return;
    cancelStreamWork();
    closeLink(*m_io->link);
}

void Connection::poll()
{
    AutoStat stat(Stats::MainLoop, "PollConnection");
    auto& context = netIoContext();
    context.restart();
    // A handler that throws must not take the rest of the pass with it.
    for (;;) {
        try {
            context.poll();
            return;
        } catch (const std::exception& e) {
            g_logger.traceError("network handler failed: {}", e.what());
        }
    }
}

void Connection::terminate()
{
    netIoContext().stop();
    spareOutputStreams().clear();
}

void Connection::setTimeout(std::chrono::milliseconds timeout)
{
    guardMillis.store(timeout.count(), std::memory_order_relaxed);
}

std::chrono::milliseconds Connection::getTimeout()
{
    return std::chrono::milliseconds(guardMillis.load(std::memory_order_relaxed));
}

void Connection::connect(std::string_view host, uint16_t port, const ConnectCallback& connectCallback)
{
    // The stream in use ends as a close ends it: what was written to it is still sent.
    if (m_connected || m_connecting) endStream();
    m_connected = false;
    m_connecting = true;
    m_error.clear();
    m_connectCallback = connectCallback;

    auto self = asConnection();
    const uint64_t attempt = ++m_connectAttempt;
    m_io->resolver.async_resolve(
        std::string(host), std::to_string(port), asio::ip::tcp::resolver::address_configured,
        [self, attempt](const std::error_code& error, const asio::ip::tcp::resolver::results_type& results) {
            // A resolve left over from an earlier connect must not continue this one.
            if (attempt != self->m_connectAttempt) return;
            std::error_code outcome = error;
            if (!error && results.empty()) outcome = asio::error::host_not_found;
            self->onResolve(outcome, outcome ? asio::ip::tcp::endpoint() : results.begin()->endpoint());
        });
    armGuard(m_io->readTimer, m_io->readGuard, [self](const std::error_code& error) { self->onTimeout(error); });
}

void Connection::onResolve(const std::error_code& error, const asio::ip::tcp::endpoint& endpoint)
{
    cancelGuard(m_io->readTimer, m_io->readGuard);
    if (error == asio::error::operation_aborted || !m_connecting) return;
    if (error) {
        handleError(error);
        return;
    }
    internalConnect(endpoint);
}

// The first resolved address only; the connect re-arms the guard the resolve had.
void Connection::internalConnect(const asio::ip::tcp::endpoint& endpoint)
{
    auto& socket = m_io->link->socket;
    std::error_code ignored;
    if (!socket.is_open()) socket.open(endpoint.protocol(), ignored);

    auto self = asConnection();
    const uint64_t attempt = m_connectAttempt;
    socket.async_connect(endpoint, [self, attempt, link = m_io->link](const std::error_code& error) {
        self->onConnect(error, attempt);
    });
    armGuard(m_io->readTimer, m_io->readGuard, [self](const std::error_code& error) { self->onTimeout(error); });
}

void Connection::onConnect(const std::error_code& error, uint64_t attempt)
{
    if (attempt != m_connectAttempt) return;
    cancelGuard(m_io->readTimer, m_io->readGuard);
    if (error == asio::error::operation_aborted) return;
    if (error) {
        handleError(error);
        return;
    }

    m_connected = true;
    m_connecting = false;
    std::error_code ignored;
    m_io->link->socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    // Moved out first: the callback may connect again or close.
    auto callback = std::move(m_connectCallback);
    m_connectCallback = nullptr;
    if (callback) callback();
}

void Connection::write(const uint8_t* buffer, std::size_t size)
{
    if (!m_connected) return;

    if (!m_io->outputStream) {
        auto& spares = spareOutputStreams();
        if (!spares.empty()) {
            m_io->outputStream = std::move(spares.front());
            spares.pop_front();
        } else {
            m_io->outputStream = std::make_shared<asio::streambuf>();
        }
        // Everything written until the context next runs its handlers leaves in one socket write.
        auto self = asConnection();
        m_io->delayedWriteTimer.cancel();
        m_io->delayedWriteTimer.expires_after(std::chrono::milliseconds(0));
        m_io->delayedWriteTimer.async_wait([self](const std::error_code& error) { self->onCanWrite(error); });
    }

    auto& stream = *m_io->outputStream;
    std::memcpy(stream.prepare(size).data(), buffer, size);
    stream.commit(size);
}

void Connection::onCanWrite(const std::error_code& error)
{
    if (error == asio::error::operation_aborted || !m_connected) return;
    internalWrite();
}

void Connection::internalWrite()
{
    if (!m_connected || m_io->link->writing || !m_io->outputStream) return;
    LinkWriter::start(m_io->link, std::exchange(m_io->outputStream, nullptr), asConnection());
}

void Connection::onWrite(const SocketLink* link, const std::error_code& error)
{
    if (link != m_io->link.get() || error == asio::error::operation_aborted) return;
    if (error) {
        if (m_connected) handleError(error);
        return;
    }
    // Output written while this write was on its way.
    internalWrite();
}

void Connection::onWriteTimeout(const SocketLink* link)
{
    if (link == m_io->link.get()) handleError(asio::error::timed_out);
}

int64_t Connection::getElapsedMillisSinceLastRead() const
{
    return m_connected ? g_clock.millis() - m_lastReadMillis : -1;
}

void Connection::read(uint16_t bytes, const RecvCallback& callback)
{
    if (!m_connected) return;
    if (m_reading) {
        g_logger.traceWarning("a read is already pending on this connection");
        return;
    }
    m_reading = true;
    m_recvCallback = callback;
    const auto& link = m_io->link;
    link->inputBuffer.resize(bytes);

    auto self = asConnection();
    const uint64_t readId = ++m_readId;
    asio::async_read(link->socket, asio::buffer(link->inputBuffer.data(), bytes),
                     [self, link, readId](const std::error_code& error, std::size_t recvSize) {
                         self->onRecv(error, recvSize, readId);
                     });
    armGuard(m_io->readTimer, m_io->readGuard, [self](const std::error_code& error) { self->onTimeout(error); });
}

void Connection::onRecv(const std::error_code& error, std::size_t recvSize, uint64_t readId)
{
    if (readId != m_readId) return;
    m_reading = false;
    cancelGuard(m_io->readTimer, m_io->readGuard);
    if (error == asio::error::operation_aborted || !m_connected) return;
    if (error) {
        handleError(error);
        return;
    }
    m_lastReadMillis = g_clock.millis();
    // Moved out first: the callback usually starts the next read, which stores its own.
    auto callback = std::move(m_recvCallback);
    m_recvCallback = nullptr;
    const auto link = m_io->link;
    if (callback) callback(link->inputBuffer.data(), static_cast<uint16_t>(recvSize));
}

void Connection::onTimeout(const std::error_code& error)
{
    if (error == asio::error::operation_aborted) return;
    handleError(asio::error::timed_out);
}

void Connection::handleError(const std::error_code& error)
{
    if (error == asio::error::operation_aborted) return;
    m_error = error;
    // A copy: the callback usually closes the connection, which releases the stored one.
    if (auto callback = m_errorCallback) callback(error);
    if (m_connected || m_connecting) close();
}

void Connection::close()
{
    if (!m_connected && !m_connecting) return;
    endStream();
    m_connected = false;
    m_connecting = false;
    m_connectCallback = nullptr;
    m_errorCallback = nullptr;
    m_recvCallback = nullptr;
}

void Connection::endStream()
{
    const auto& current = m_io->link;
    const bool linger = m_connected && !m_error && (m_io->outputStream || current->writing);
    cancelStreamWork();

    auto link = std::exchange(m_io->link, std::make_shared<SocketLink>(netIoContext()));
    auto pending = std::exchange(m_io->outputStream, nullptr);
    if (linger)
        // The socket stays open until the queued bytes are out or the write guard gives up.
        LinkWriter::retire(link, std::move(pending), asConnection());
    else
        closeLink(*link);
}

void Connection::cancelStreamWork()
{
    ++m_connectAttempt;
    ++m_readId;
    m_reading = false;
    m_io->resolver.cancel();
    cancelGuard(m_io->readTimer, m_io->readGuard);
    m_io->delayedWriteTimer.cancel();
}

int Connection::getIp()
{
    std::error_code error;
    const auto endpoint = m_io->link->socket.remote_endpoint(error);
    if (error) {
        g_logger.error("Getting remote ip");
        return 0;
    }
    auto address = endpoint.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    if (!address.is_v4()) throw stdext::exception("the peer address {} is not IPv4", address.to_string());
    // The integer's memory holds the address in network order.
    const auto bytes = address.to_v4().to_bytes();
    int ip = 0;
    std::memcpy(&ip, bytes.data(), sizeof(ip));
    return ip;
}
