// WebSocket clients on the HTTP thread: one coroutine reads, writes go out one at a time.
#include "framework/net/httpioimpl.h"

#include <deque>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <fmt/format.h>

using namespace httpio;
namespace websocket = boost::beast::websocket;

namespace {

// Beast pings after half the idle time without traffic, and gives up after the whole of it.
constexpr std::chrono::seconds IdleTimeout{20};

// The transport under a WebSocket. When Beast finds a fault in what the server
// sent, it sends its close frame and tears the connection down; its own teardown
// waits for the server to close first, which a hostile server never does, and
// the wait ends in a transport error that hides the fault. This one closes the
// socket at once, so the fault Beast found is what the socket reports.
template <class Next> class PromptTeardown
{
public:
    using executor_type = typename Next::executor_type;

    template <class... Args> explicit PromptTeardown(Args&&... args) : m_next(std::forward<Args>(args)...) {}

    executor_type get_executor() noexcept { return m_next.get_executor(); }
    Next& next_layer() noexcept { return m_next; }
    const Next& next_layer() const noexcept { return m_next; }

    template <class Buffers, class Token> auto async_read_some(const Buffers& buffers, Token&& token)
    {
        return m_next.async_read_some(buffers, std::forward<Token>(token));
    }
    template <class Buffers, class Token> auto async_write_some(const Buffers& buffers, Token&& token)
    {
        return m_next.async_write_some(buffers, std::forward<Token>(token));
    }

private:
    Next m_next;
};

// Found by Beast's unqualified calls.
template <class Next> void teardown(beast::role_type, PromptTeardown<Next>& stream, beast::error_code& ec)
{
    beast::get_lowest_layer(stream).socket().close(ec);
}

template <class Next, class Handler>
void async_teardown(beast::role_type, PromptTeardown<Next>& stream, Handler&& handler)
{
    beast::error_code ignored;
    beast::get_lowest_layer(stream).socket().close(ignored);
    asio::post(stream.get_executor(), beast::bind_front_handler(std::forward<Handler>(handler), beast::error_code{}));
}

class WebSocketSession
{
public:
    virtual ~WebSocketSession() = default;
    // Both on the HTTP thread.
    virtual void queue(std::string message) = 0;
    virtual void requestClose(uint16_t code, std::string reason) = 0;
};

template <class Stream>
class WebSocketSessionOf : public WebSocketSession, public std::enable_shared_from_this<WebSocketSessionOf<Stream>>
{
public:
    template <class... Args>
    WebSocketSessionOf(WebSocketSpec spec, Args&&... args)
        : m_spec(std::move(spec)), m_socket(std::forward<Args>(args)...)
    {
    }

    // The session holds itself through its own argument until its last event has been handed on.
    asio::awaitable<void> run([[maybe_unused]] std::shared_ptr<WebSocketSessionOf> self);

    void queue(std::string message) override
    {
        if (m_finished || m_closing) return;
        m_outbox.push_back(std::move(message));
        if (m_open && !m_writing) startWriting();
    }

    void requestClose(uint16_t code, std::string reason) override
    {
        if (m_finished || m_closing) return;
        m_closing = true;
        m_closeCode = code;
        m_closeReason = std::move(reason);
        if (!m_open) {
            // Still connecting: stopping the handshake ends it as a close.
            beast::get_lowest_layer(m_socket).cancel();
            return;
        }
        if (!m_writing) startClosing();
    }

private:
    asio::awaitable<beast::error_code> open(const HttpUrl& url);
    asio::awaitable<void> writeAll([[maybe_unused]] std::shared_ptr<WebSocketSessionOf> self);
    asio::awaitable<void> closeNow([[maybe_unused]] std::shared_ptr<WebSocketSessionOf> self);

    void startWriting()
    {
        m_writing = true;
        asio::co_spawn(m_socket.get_executor(), writeAll(this->shared_from_this()), asio::detached);
    }
    void startClosing() { asio::co_spawn(m_socket.get_executor(), closeNow(this->shared_from_this()), asio::detached); }

    void finish(WebSocketEvent::Type type, std::string data)
    {
        if (m_finished) return;
        m_finished = true;
        m_outbox.clear();
        m_spec.onEvent({type, std::move(data)});
    }

    WebSocketSpec m_spec;
    websocket::stream<PromptTeardown<Stream>> m_socket;
    std::deque<std::string> m_outbox;
    bool m_open{false};
    bool m_writing{false};
    bool m_closing{false};
    bool m_finished{false};
    uint16_t m_closeCode{websocket::close_code::normal};
    std::string m_closeReason;
};

template <class Stream> asio::awaitable<beast::error_code> WebSocketSessionOf<Stream>::open(const HttpUrl& url)
{
    beast::error_code ec;
    auto token = asio::redirect_error(asio::use_awaitable, ec);
    const std::chrono::seconds handshakeLimit(m_spec.handshakeTimeout);
    auto& tcp = beast::get_lowest_layer(m_socket);
    ec = co_await connect(tcp, url, handshakeLimit);
    if constexpr (!std::is_same_v<Stream, beast::tcp_stream>) {
        auto& tls = m_socket.next_layer().next_layer();
        if (!ec) ec = prepareTls(tls, url.host);
        if (!ec) co_await tls.async_handshake(ssl::stream_base::client, token);
    }
    if (ec) co_return ec;
    // From here the WebSocket's own timers take over.
    tcp.expires_never();
    websocket::stream_base::timeout timeouts{handshakeLimit, IdleTimeout, true};
    m_socket.set_option(timeouts);
    m_socket.set_option(websocket::stream_base::decorator([headers = m_spec.headers](websocket::request_type& request) {
        for (const auto& header : headers) request.set(header.name, header.value);
    }));
    co_await m_socket.async_handshake(hostHeader(url), url.target, token);
    co_return ec;
}

template <class Stream>
asio::awaitable<void> WebSocketSessionOf<Stream>::run([[maybe_unused]] std::shared_ptr<WebSocketSessionOf> self)
{
    HttpUrl url;
    if (!HttpUrl::parse(m_spec.url, url)) {
        finish(WebSocketEvent::Error, fmt::format("invalid url: {}", m_spec.url));
        co_return;
    }
    beast::error_code ec = co_await open(url);
    if (ec) {
        if (m_closing)
            finish(WebSocketEvent::Close, {});
        else
            finish(WebSocketEvent::Error, ec.message());
        co_return;
    }
    m_open = true;
    m_spec.onEvent({WebSocketEvent::Open, {}});
    if (m_closing)
        startClosing();
    else if (!m_outbox.empty())
        startWriting();

    beast::flat_buffer buffer;
    for (;;) {
        co_await m_socket.async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) break;
        m_spec.onEvent({WebSocketEvent::Message, beast::buffers_to_string(buffer.data())});
        buffer.consume(buffer.size());
    }
    if (ec == websocket::error::closed || m_closing)
        finish(WebSocketEvent::Close, {});
    else
        finish(WebSocketEvent::Error, ec.message());
}

template <class Stream>
asio::awaitable<void> WebSocketSessionOf<Stream>::writeAll([[maybe_unused]] std::shared_ptr<WebSocketSessionOf> self)
{
    beast::error_code ec;
    m_socket.text(true);
    while (!m_outbox.empty() && !m_finished) {
        // The message leaves the queue first: an ending while it is written clears the queue.
        const std::string message = std::move(m_outbox.front());
        m_outbox.pop_front();
        co_await m_socket.async_write(asio::buffer(message), asio::redirect_error(asio::use_awaitable, ec));
        if (ec) break; // the reading side reports the failure
    }
    m_writing = false;
    if (m_closing && !m_finished) startClosing();
}

template <class Stream>
asio::awaitable<void> WebSocketSessionOf<Stream>::closeNow([[maybe_unused]] std::shared_ptr<WebSocketSessionOf> self)
{
    beast::error_code ec;
    co_await m_socket.async_close(
        websocket::close_reason(static_cast<websocket::close_code>(m_closeCode), m_closeReason),
        asio::redirect_error(asio::use_awaitable, ec));
    // The pending read completes once the close is done (or failed) and reports it.
    if (ec) beast::get_lowest_layer(m_socket).cancel();
}

class WebSocketHandle : public HttpWebSocket
{
public:
    WebSocketHandle(const std::shared_ptr<HttpIo::Impl>& io, std::weak_ptr<WebSocketSession> session)
        : m_io(io), m_session(std::move(session))
    {
    }

    void send(std::string message) override
    {
        post([message = std::move(message)](WebSocketSession& session) mutable { session.queue(std::move(message)); });
    }
    void close(uint16_t code, std::string reason) override
    {
        post([code, reason = std::move(reason)](WebSocketSession& session) mutable {
            session.requestClose(code, std::move(reason));
        });
    }

private:
    template <class F> void post(F&& work)
    {
        const auto io = m_io.lock();
        if (!io) return;
        asio::post(io->context, [weak = m_session, work = std::forward<F>(work)]() mutable {
            if (const auto session = weak.lock()) work(*session);
        });
    }

    std::weak_ptr<HttpIo::Impl> m_io;
    std::weak_ptr<WebSocketSession> m_session;
};

template <class Stream, class... Args>
std::shared_ptr<HttpWebSocket> startSession(const std::shared_ptr<HttpIo::Impl>& io, WebSocketSpec spec, Args&&... args)
{
    auto session = std::make_shared<WebSocketSessionOf<Stream>>(std::move(spec), std::forward<Args>(args)...);
    asio::co_spawn(io->context, session->run(session), asio::detached);
    return std::make_shared<WebSocketHandle>(io, session);
}

} // namespace

std::shared_ptr<HttpWebSocket> startHttpWebSocket(const std::shared_ptr<HttpIo::Impl>& io, WebSocketSpec spec)
{
    HttpUrl url;
    if (HttpUrl::parse(spec.url, url) && url.tls)
        return startSession<beast::ssl_stream<beast::tcp_stream>>(io, std::move(spec), io->context, io->verifiedTls());
    return startSession<beast::tcp_stream>(io, std::move(spec), io->context);
}
