// GET and POST on the HTTP thread: one coroutine per request, following redirects itself.
#include "framework/net/httpioimpl.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

using namespace httpio;
namespace http = boost::beast::http;

namespace {

// Counts redirects followed, so one transfer makes at most six requests; a redirect in answer to
// the sixth is handed on as the reply.
constexpr int MaxRedirects = 5;
constexpr std::size_t BodyPiece = 65536;
// The time a transfer may take when the caller sets no limit of its own.
constexpr std::chrono::seconds DefaultTransferLimit{1800};

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The port counts as part of the host: going from http on port 80 to https on port 443 of the same
// name is a change of host here.
bool sameHost(const HttpUrl& a, const HttpUrl& b)
{
    return a.port == b.port &&
           std::equal(a.host.begin(), a.host.end(), b.host.begin(), b.host.end(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// What one request of the chain produced; location is empty when the response had no such header.
struct Hop
{
    HttpReply reply;
    std::string location;
};

// Carries one transfer through its redirects. Apart from markCanceled, its methods run on the HTTP
// thread once the coroutine is started, so m_canceled is the one member that needs to be atomic.
class RequestSession
{
public:
    RequestSession(const std::shared_ptr<HttpIo::Impl>& io, HttpRequestSpec spec, HttpReplyHandler onReply)
        : m_context(io->context), m_io(*io), m_spec(std::move(spec)), m_onReply(std::move(onReply))
    {
    }

    // The session holds itself through its own argument until the reply is handed on.
    asio::awaitable<void> run(std::shared_ptr<RequestSession> self);

    // On the HTTP thread: stops whatever the current hop waits for.
    void abort()
    {
        m_canceled = true;
        // Null between hops and before the first; the flag set above then stops the next hop
        // before it connects.
        if (m_current) m_current->cancel();
    }
    void markCanceled() { m_canceled = true; }

private:
    template <class Stream>
    asio::awaitable<void> runHop(Stream& stream, const HttpUrl& url, const HttpHeaders& headers, Hop& hop);
    template <class Stream>
    asio::awaitable<void> exchange(Stream& stream, const HttpUrl& url, const HttpHeaders& headers, Hop& hop);

    asio::io_context& m_context;
    // Outlives the session, which its context destroys.
    HttpIo::Impl& m_io;
    // Changed on the way: a 303 rewrites the method and body for the hops that follow.
    HttpRequestSpec m_spec;
    HttpReplyHandler m_onReply;
    std::atomic<bool> m_canceled{false};
    // Points into the stream local to run's current hop, so it is valid only while that hop lasts.
    beast::tcp_stream* m_current{nullptr};
};

// The caller's side of a transfer. It holds weak references only, so keeping a handle prolongs
// neither the session nor the Impl, and a cancel after either is gone does nothing.
class RequestHandle : public HttpTransfer
{
public:
    RequestHandle(const std::shared_ptr<HttpIo::Impl>& io, const std::shared_ptr<RequestSession>& session)
        : m_io(io), m_session(session)
    {
    }

    void cancel() override
    {
        const auto io = m_io.lock();
        if (!io) return;
        // The flag is set at once, from whichever thread calls, so a busy body loop sees it
        // without waiting for the posted abort. The stream itself may be touched only on the HTTP
        // thread, hence the post.
        if (const auto session = m_session.lock()) session->markCanceled();
        asio::post(io->context, [weak = m_session] {
            if (const auto session = weak.lock()) session->abort();
        });
    }

private:
    std::weak_ptr<HttpIo::Impl> m_io;
    std::weak_ptr<RequestSession> m_session;
};

// Each round opens a new connection, makes one request and then either leaves with that reply or
// moves url to the redirect's target. Every way out of the loop ends in the single m_onReply call.
asio::awaitable<void> RequestSession::run([[maybe_unused]] std::shared_ptr<RequestSession> self)
{
    std::string url = m_spec.url;
    const HttpHeaders* headers = &m_spec.headers;
    Hop hop;
    for (int redirects = 0;; ++redirects) {
        HttpUrl target;
        // Drops the previous redirect's status, body and location, so the reply handed on
        // describes the last hop alone.
        hop = {};
        if (!HttpUrl::parse(url, target)) {
            hop.reply.transportError = fmt::format("invalid url: {}", url);
            break;
        }
        // An exception escaping here would end the coroutine before m_onReply; caught, it becomes
        // an ordinary transport error.
        try {
            if (target.tls) {
                beast::ssl_stream<beast::tcp_stream> stream(m_context, m_io.verifiedTls());
                co_await runHop(stream, target, *headers, hop);
            } else {
                beast::tcp_stream stream(m_context);
                co_await runHop(stream, target, *headers, hop);
            }
        } catch (const std::exception& e) {
            hop.reply.transportError = e.what();
        }
        // The stream is already destroyed. Nothing suspends between its end and this line, so a
        // posted abort cannot run in between and find the stale pointer.
        m_current = nullptr;

        const HttpReply& reply = hop.reply;
        if (m_canceled || !reply.received || !isRedirect(reply.status) || hop.location.empty() ||
            redirects == MaxRedirects)
            break;
        HttpUrl next;
        const std::string nextUrl = target.resolve(hop.location);
        // Never from HTTPS to plain HTTP: the redirect itself is the answer.
        if (!HttpUrl::parse(nextUrl, next) || (target.tls && !next.tls)) break;
        // Switches for good: a chain that later returns to the first host still sends the
        // crossHostHeaders.
        if (!sameHost(target, next)) headers = &m_spec.crossHostHeaders;
        // Only 303 turns the request into a GET. The other redirect codes repeat the method and
        // body unchanged.
        if (reply.status == 303) {
            m_spec.method = "GET";
            m_spec.body.clear();
        }
        url = nextUrl;
    }
    m_onReply(std::move(hop.reply));
}

// Takes one connection from name lookup to the end of the exchange. Failures up to the handshake
// become the hop's transportError, with received left false.
template <class Stream>
asio::awaitable<void> RequestSession::runHop(Stream& stream, const HttpUrl& url, const HttpHeaders& headers, Hop& hop)
{
    auto& tcp = beast::get_lowest_layer(stream);
    m_current = &tcp;
    beast::error_code ec;
    if (m_canceled) ec = asio::error::operation_aborted;
    if (!ec) ec = co_await connect(tcp, url, std::chrono::seconds(m_spec.connectTimeout));
    // Compiled for the TLS stream only; a plain tcp_stream has no async_handshake.
    if constexpr (!std::is_same_v<Stream, beast::tcp_stream>) {
        if (!ec) ec = prepareTls(stream, url.host);
        if (!ec)
            co_await stream.async_handshake(ssl::stream_base::client, asio::redirect_error(asio::use_awaitable, ec));
    }
    // Canceling the stream does not reach a name lookup in progress, so a cancel made during it is
    // noticed here, before the request is sent.
    if (!ec && m_canceled) ec = asio::error::operation_aborted;
    if (ec) {
        hop.reply.transportError = ec.message();
        co_return;
    }
    // Replaces the connect deadline. It is one limit for the whole exchange, not renewed by
    // arriving data, and each redirect hop gets it afresh.
    tcp.expires_after(m_spec.transferTimeout > 0 ? std::chrono::seconds(m_spec.transferTimeout) : DefaultTransferLimit);
    co_await exchange(stream, url, headers, hop);
}

template <class Stream>
asio::awaitable<void> RequestSession::exchange(Stream& stream, const HttpUrl& url, const HttpHeaders& headers, Hop& hop)
{
    beast::error_code ec;
    auto token = asio::redirect_error(asio::use_awaitable, ec);

    http::request<http::string_body> request{http::string_to_verb(m_spec.method), url.target, 11};
    request.set(http::field::host, hostHeader(url));
    // set replaces a field of the same name, so a caller's own Host header wins over the one
    // above.
    for (const auto& header : headers) request.set(header.name, header.value);
    if (request.method() != http::verb::get) request.body() = m_spec.body;
    // Derives Content-Length from the body, so it has to come after the body is assigned.
    request.prepare_payload();
    co_await http::async_write(stream, request, token);
    if (ec) {
        hop.reply.transportError = ec.message();
        co_return;
    }

    http::response_parser<http::buffer_body> parser;
    parser.body_limit(m_spec.bodyLimit);
    beast::flat_buffer buffer;
    // Beast reads what the buffer can take without growing: a piece at a time, not 512 bytes.
    buffer.reserve(BodyPiece);
    co_await http::async_read_header(stream, buffer, parser, token);
    if (ec) {
        // A peer that closes before a full header leaves received false and transportError empty,
        // which tells this case from other failures.
        if (!isEndOfStream(ec)) hop.reply.transportError = ec.message();
        co_return;
    }
    hop.reply.received = true;
    hop.reply.status = static_cast<int>(parser.get().result_int());
    hop.location = std::string(parser.get()[http::field::location]);
    HttpBodySink* const sink = m_spec.sink.get();
    // Runs for each hop that got a header, redirects included, so every response body begins with
    // its own restart.
    if (sink && !sink->restart()) {
        hop.reply.transportError = sink->error();
        co_return;
    }

    // Zero when the server names no length, as with a chunked body. The cap keeps a huge length
    // from turning negative in the cast.
    const auto total = static_cast<int64_t>(std::min<std::uint64_t>(parser.content_length().value_or(0), INT64_MAX));
    // The body passes through this piece on its way to the sink or the reply, so
    // a download holds no more of it than this in memory.
    std::vector<char> piece(BodyPiece);
    int64_t received = 0;
    while (!parser.is_done()) {
        // The parser moves data and size forward as it fills the piece, so both are set back
        // before each read.
        auto& body = parser.get().body();
        body.data = piece.data();
        body.size = piece.size();
        co_await http::async_read_some(stream, buffer, parser, token);
        // The piece is full: not an error, the next round empties it.
        if (ec == http::error::need_buffer) ec = {};
        // size now holds the room left: 65536 less 61440 remaining means 4096 bytes arrived. They
        // are stored before ec is examined, so data that came along with an error is kept.
        const std::size_t got = piece.size() - parser.get().body().size;
        if (sink && got > 0 && !sink->write(piece.data(), got)) {
            hop.reply.transportError = sink->error();
            break;
        }
        if (!sink) hop.reply.body.append(piece.data(), got);
        received += static_cast<int64_t>(got);
        if (ec) {
            hop.reply.transportError =
                ec == http::error::body_limit ? httpBodyLimitError(m_spec.bodyLimit) : ec.message();
            break;
        }
        // onProgress can end the transfer by returning false. This way out leaves received set,
        // the partial body in place and no transportError.
        if (m_canceled || !m_spec.onProgress(received, total)) break;
    }
}

} // namespace

// A limit of 8388608 gives "http_error::body_limit 8388608".
std::string httpBodyLimitError(uint64_t limit)
{
    return fmt::format("http_error::body_limit {}", limit);
}

// The coroutine's argument owns the session from here on, while the returned handle only observes
// it; dropping the handle does not stop the transfer.
std::shared_ptr<HttpTransfer> startHttpRequest(const std::shared_ptr<HttpIo::Impl>& io, HttpRequestSpec spec,
                                               HttpReplyHandler onReply)
{
    auto session = std::make_shared<RequestSession>(io, std::move(spec), std::move(onReply));
    asio::co_spawn(io->context, session->run(session), asio::detached);
    return std::make_shared<RequestHandle>(io, session);
}
