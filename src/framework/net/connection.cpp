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

} // namespace

asio::io_context& netIoContext()
{
    static asio::io_context context;
    return context;
}

Connection::Connection() : m_io(std::make_unique<Io>(netIoContext())), m_lastReadMillis(g_clock.millis()) {}

Connection::~Connection()
{
    // Handlers hold the connection while they are pending, so nothing can linger here.
    closeConnection(false);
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
    if (m_lingering) closeSocket();
    m_connected = false;
    m_connecting = true;
    m_error.clear();
    m_connectCallback = connectCallback;

    auto self = asConnection();
    // A resolve left over from an earlier connect must not continue this one.
    const uint64_t attempt = ++m_connectAttempt;
    m_io->resolver.async_resolve(
        std::string(host), std::to_string(port), asio::ip::tcp::resolver::address_configured,
        [self, attempt](const std::error_code& error, asio::ip::tcp::resolver::results_type results) {
            if (attempt != self->m_connectAttempt) return;
            self->m_io->endpoints.clear();
            for (const auto& entry : results) self->m_io->endpoints.push_back(entry.endpoint());
            self->onResolve(error);
        });
    armGuard(m_io->readTimer, m_io->readGuard, [self](const std::error_code& error) { self->onTimeout(error); });
}

void Connection::onResolve(const std::error_code& error)
{
    cancelGuard(m_io->readTimer, m_io->readGuard);
    if (error == asio::error::operation_aborted || !m_connecting) return;
    if (error || m_io->endpoints.empty()) {
        handleError(error ? error : asio::error::host_not_found);
        return;
    }
    m_io->nextEndpoint = 0;
    internalConnect();
}

void Connection::internalConnect()
{
    // Every resolved address is tried in turn, each under its own guard.
    const auto endpoint = m_io->endpoints[m_io->nextEndpoint++];
    std::error_code ignored;
    if (m_io->socket.is_open()) m_io->socket.close(ignored);
    m_io->socket.open(endpoint.protocol(), ignored);

    auto self = asConnection();
    const uint64_t attempt = ++m_connectAttempt;
    m_io->socket.async_connect(endpoint,
                               [self, attempt](const std::error_code& error) { self->onConnect(error, attempt); });
    armGuard(m_io->readTimer, m_io->readGuard, [self, attempt](const std::error_code& error) {
        if (error != asio::error::operation_aborted) self->onConnectTimeout(attempt);
    });
}

void Connection::onConnect(const std::error_code& error, uint64_t attempt)
{
    if (attempt != m_connectAttempt) return;
    cancelGuard(m_io->readTimer, m_io->readGuard);
    if (error == asio::error::operation_aborted || !m_connecting) return;
    if (error) {
        if (m_io->nextEndpoint < m_io->endpoints.size()) {
            internalConnect();
            return;
        }
        handleError(error);
        m_connecting = false;
        return;
    }

    m_connected = true;
    m_connecting = false;
    std::error_code ignored;
    m_io->socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    // Moved out first: the callback may connect again or close.
    auto callback = std::move(m_connectCallback);
    m_connectCallback = nullptr;
    if (callback) callback();
}

void Connection::onConnectTimeout(uint64_t attempt)
{
    if (attempt != m_connectAttempt || !m_connecting) return;
    if (m_io->nextEndpoint < m_io->endpoints.size()) {
        internalConnect();
        return;
    }
    handleError(asio::error::timed_out);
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
    // One write at a time: overlapping writes on one socket could interleave their bytes.
    if (m_writing || !m_io->outputStream) return;
    m_writing = true;
    auto stream = std::move(m_io->outputStream);
    m_io->outputStream = nullptr;

    auto self = asConnection();
    const uint64_t writeId = ++m_writeId;
    asio::async_write(m_io->socket, stream->data(),
                      [self, stream, writeId](const std::error_code& error, std::size_t writeSize) {
                          // Only a stream that was sent whole goes back: the rest of a failed
                          // write would otherwise lead the next connection's bytes.
                          stream->consume(writeSize);
                          if (!error && stream->size() == 0) spareOutputStreams().push_back(stream);
                          self->onWrite(error, writeId);
                      });
    armGuard(m_io->writeTimer, m_io->writeGuard, [self](const std::error_code& error) { self->onWriteTimeout(error); });
}

void Connection::onWrite(const std::error_code& error, uint64_t writeId)
{
    if (writeId != m_writeId) return;
    m_writing = false;
    cancelGuard(m_io->writeTimer, m_io->writeGuard);
    if (error == asio::error::operation_aborted) return;
    if (error) {
        if (m_lingering)
            closeSocket();
        else if (m_connected)
            handleError(error);
        return;
    }
    if (m_lingering && !m_io->outputStream) {
        closeSocket();
        return;
    }
    // Output written while this write was on its way.
    if (m_connected || m_lingering) internalWrite();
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
    m_io->inputBuffer.resize(bytes);

    auto self = asConnection();
    const uint64_t readId = ++m_readId;
    asio::async_read(
        m_io->socket, asio::buffer(m_io->inputBuffer.data(), bytes),
        [self, readId](const std::error_code& error, std::size_t recvSize) { self->onRecv(error, recvSize, readId); });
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
    if (callback) callback(m_io->inputBuffer.data(), static_cast<uint16_t>(recvSize));
}

void Connection::onTimeout(const std::error_code& error)
{
    if (error == asio::error::operation_aborted) return;
    handleError(asio::error::timed_out);
}

void Connection::onWriteTimeout(const std::error_code& error)
{
    if (error == asio::error::operation_aborted) return;
    if (m_lingering) {
        closeSocket();
        return;
    }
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
    closeConnection(true);
}

void Connection::closeConnection(bool allowLinger)
{
    if (!m_connected && !m_connecting) {
        if (!allowLinger && m_lingering) closeSocket();
        return;
    }

    const bool linger = allowLinger && m_connected && !m_error && (m_io->outputStream || m_writing);
    m_connected = false;
    m_connecting = false;
    m_connectCallback = nullptr;
    m_errorCallback = nullptr;
    m_recvCallback = nullptr;

    m_io->resolver.cancel();
    cancelGuard(m_io->readTimer, m_io->readGuard);
    // The socket closes below or after the lingering write: the read is abandoned either way.
    m_reading = false;
    ++m_readId;
    m_io->delayedWriteTimer.cancel();

    if (linger) {
        // The socket stays open until the queued bytes are out or the write guard gives up.
        m_lingering = true;
        internalWrite();
        return;
    }
    closeSocket();
}

void Connection::closeSocket()
{
    m_lingering = false;
    m_writing = false;
    ++m_writeId;
    cancelGuard(m_io->writeTimer, m_io->writeGuard);
    m_io->outputStream = nullptr;
    if (!m_io->socket.is_open()) return;
    std::error_code ignored;
    m_io->socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    m_io->socket.close(ignored);
}

int Connection::getIp()
{
    std::error_code error;
    const auto endpoint = m_io->socket.remote_endpoint(error);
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
