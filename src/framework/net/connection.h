#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <system_error>

#include "framework/luaengine/luaobject.h"
#include "framework/net/declarations.h"

struct SocketLink;

namespace asio::ip {
class tcp;
template <typename InternetProtocol> class basic_endpoint;
} // namespace asio::ip

// One TCP stream on the shared network I/O context: asynchronous connect,
// batched writes and exact-length reads. The context runs only inside poll(),
// so every handler and callback runs on the thread that polls (the logic thread).
class Connection : public LuaObject
{
public:
    using ConnectCallback = std::function<void()>;
    using ErrorCallback = std::function<void(const std::error_code&)>;
    using RecvCallback = std::function<void(uint8_t* buffer, uint16_t size)>;

    // Guard of every asynchronous step: resolve and connect, each read, each write.
    static constexpr std::chrono::milliseconds DefaultTimeout{30000};

    Connection();
    ~Connection() override;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Runs every ready handler of the network I/O context without blocking.
    static void poll();
    static void terminate();
    // Tests shorten the guard; it applies to steps started afterwards.
    static void setTimeout(std::chrono::milliseconds timeout);
    static std::chrono::milliseconds getTimeout();

    // Connecting a connection that is connected (or still connecting) ends that stream first as close
    // ends it, its pending output still sent; the error callback stays.
    void connect(std::string_view host, uint16_t port, const ConnectCallback& connectCallback);
    // Output still pending is sent before the socket closes, bounded by the write guard.
    void close();
    void write(const uint8_t* buffer, std::size_t size);
    void read(uint16_t bytes, const RecvCallback& callback);

    void setErrorCallback(const ErrorCallback& errorCallback) { m_errorCallback = errorCallback; }
    // A listening Server fills the socket itself: connecting while the accept is
    // pending, connected once it succeeded.
    void setAcceptState(bool connecting, bool connected)
    {
        m_connecting = connecting;
        m_connected = connected;
    }

    int getIp();
    const std::error_code& getError() const { return m_error; }
    bool isConnected() const { return m_connected; }
    bool isConnecting() const { return m_connecting; }
    // Program-clock milliseconds since the last completed read (or since creation); -1 when not connected.
    int64_t getElapsedMillisSinceLastRead() const;

    ConnectionPtr asConnection() { return std::static_pointer_cast<Connection>(shared_from_this()); }

    // The asio state, defined in connectionio.h for the network code that needs the socket.
    struct Io;
    Io& io() { return *m_io; }

private:
    friend struct LinkWriter;

    void onResolve(const std::error_code& error, const asio::ip::basic_endpoint<asio::ip::tcp>& endpoint);
    void internalConnect(const asio::ip::basic_endpoint<asio::ip::tcp>& endpoint);
    void onConnect(const std::error_code& error, uint64_t attempt);
    void onCanWrite(const std::error_code& error);
    void internalWrite();
    void onWrite(const SocketLink* link, const std::error_code& error);
    void onWriteTimeout(const SocketLink* link);
    void onRecv(const std::error_code& error, std::size_t recvSize, uint64_t readId);
    void onTimeout(const std::error_code& error);
    void handleError(const std::error_code& error);
    // Ends the current stream: its socket closes now, or once the output on its way is out.
    void endStream();
    // Abandons the resolve, the guards and the delayed write of the current stream.
    void cancelStreamWork();

    std::unique_ptr<Io> m_io;
    ConnectCallback m_connectCallback;
    ErrorCallback m_errorCallback;
    RecvCallback m_recvCallback;
    std::error_code m_error;
    // Completions of operations that a close abandoned carry an old id and are ignored,
    // so a connection that connects again never mistakes them for its own.
    uint64_t m_connectAttempt{0};
    uint64_t m_readId{0};
    int64_t m_lastReadMillis;
    bool m_connected{false};
    bool m_connecting{false};
    bool m_reading{false};
};
