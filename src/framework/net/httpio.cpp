/*
 * Runs an io_context on one thread of its own and supplies the URL, TLS and connection steps that
 * a transfer on it is built from. HttpIo::start creates the shared Impl and its thread;
 * startRequest and startWebSocket pass that Impl and a spec on to the transfer functions, and give
 * null before start and after stop. A transfer parses its URL, connects, calls prepareTls on a TLS
 * stream ahead of the handshake and takes its Host header from here. The TLS context is one per
 * Impl, made on first use.
 */
#include "framework/net/httpioimpl.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/error.hpp>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "framework/core/logger.h"

namespace {

// The four-iterator std::equal also compares the lengths, so a mere prefix does not match. The
// casts matter: std::tolower is undefined for the negative values a plain char may hold.
bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

} // namespace

// Setting "accept" after "Accept" replaces the value and leaves the first spelling and position;
// only an unknown name adds an entry.
void setHttpHeader(HttpHeaders& headers, std::string_view name, std::string_view value)
{
    for (auto& header : headers) {
        if (!equalsIgnoringCase(header.name, name)) continue;
        header.value = value;
        return;
    }
    headers.push_back({std::string(name), std::string(value)});
}

bool HttpUrl::parse(std::string_view url, HttpUrl& out)
{
    const auto schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos) return false;
    std::string scheme(url.substr(0, schemeEnd));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    if (scheme == "https" || scheme == "wss")
        out.tls = true;
    else if (scheme == "http" || scheme == "ws")
        out.tls = false;
    else
        return false;

    std::string_view rest = url.substr(schemeEnd + 3);
    const auto pathStart = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, pathStart);
    out.target = pathStart == std::string_view::npos ? "/" : std::string(rest.substr(pathStart));
    // The host may be followed directly by a query: "?q=1" becomes "/?q=1", since the target sent
    // to the server has to begin with a slash.
    if (out.target.front() != '/') out.target.insert(0, "/");
    if (const auto fragment = out.target.find('#'); fragment != std::string::npos) out.target.erase(fragment);
    // Credentials in the URL are not supported: a name with "@" is refused rather than misread as a host.
    if (authority.find('@') != std::string_view::npos) return false;

    std::string_view port;
    // An IPv6 address has colons of its own, so the brackets decide where it ends: "[::1]:8080"
    // gives host "::1" and port "8080". hostHeader puts the brackets back.
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return false;
        out.host = std::string(authority.substr(1, close - 1));
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':') return false;
            port = authority.substr(close + 2);
        }
    } else {
        const auto colon = authority.rfind(':');
        // Without a colon the count is npos, and the whole authority becomes the host.
        out.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) port = authority.substr(colon + 1);
    }
    if (out.host.empty()) return false;
    if (!port.empty() && !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }))
        return false;
    out.port = port.empty() ? (out.tls ? "443" : "80") : std::string(port);
    return true;
}

std::string HttpUrl::resolve(std::string_view location) const
{
    if (location.find("://") != std::string_view::npos) return std::string(location);
    const std::string origin = fmt::format("{}://{}", tls ? "https" : "http", httpio::hostHeader(*this));
    if (location.starts_with("//")) return fmt::format("{}:{}", tls ? "https" : "http", location);
    if (location.starts_with('/')) return origin + std::string(location);
    // The query is cut first because it may hold slashes: with the target "/a/b?x=/y", the
    // location "c" leaves the base "/a/" and gives "/a/c".
    std::string base = target.substr(0, target.find('?'));
    base.erase(base.rfind('/') + 1);
    return origin + base + std::string(location);
}

namespace httpio {

asio::awaitable<beast::error_code> connect(beast::tcp_stream& stream, const HttpUrl& url, std::chrono::seconds limit)
{
    beast::error_code ec;
    // Failures land in ec instead of being thrown, so each step has to be followed by a look at
    // ec.
    auto token = asio::redirect_error(asio::use_awaitable, ec);
    tcp::resolver resolver(stream.get_executor());
    const auto endpoints = co_await resolver.async_resolve(url.host, url.port, token);
    if (ec) co_return ec;
    // The deadline stays on the stream after the connect, so a TLS handshake that follows still
    // runs under it until expires_after is called again.
    stream.expires_after(limit);
    co_await stream.async_connect(endpoints, token);
    co_return ec;
}

// Has to run before the handshake: the server name travels in the client's first message, and the
// certificate is checked against the name or address set here.
beast::error_code prepareTls(beast::ssl_stream<beast::tcp_stream>& stream, const std::string& host)
{
    SSL* ssl = stream.native_handle();
    beast::error_code address;
    asio::ip::make_address(host, address);
    const bool isAddress = !address;
    // Names go out as server name indication; addresses may not.
    const bool ok = isAddress
                        ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) == 1
                        : SSL_set_tlsext_host_name(ssl, host.c_str()) == 1 && SSL_set1_host(ssl, host.c_str()) == 1;
    if (!ok) return {static_cast<int>(::ERR_get_error()), asio::error::get_ssl_category()};
    stream.set_verify_mode(ssl::verify_peer);
    return {};
}

// Host "::1" with port "8080" gives "[::1]:8080"; an https URL on port 443 gives the bare host.
std::string hostHeader(const HttpUrl& url)
{
    const std::string host = url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host;
    if (url.port == (url.tls ? "443" : "80")) return host;
    return host + ":" + url.port;
}

bool isEndOfStream(const beast::error_code& ec)
{
    return ec == beast::http::error::end_of_stream || ec == asio::error::eof || ec == ssl::error::stream_truncated ||
           ec == beast::http::error::partial_message;
}

} // namespace httpio

httpio::ssl::context& HttpIo::Impl::verifiedTls()
{
    std::call_once(m_tlsLoaded, [this] {
        boost::system::error_code ec;
        m_tls.emplace(httpio::ssl::context::tls_client);
        m_tls->set_verify_mode(httpio::ssl::verify_peer);
        if (!caFile.empty()) {
            m_tls->load_verify_file(caFile, ec);
            // A failed load is only logged. verify_peer stays set, so missing authorities do not
            // switch the certificate check off.
            if (ec) g_logger.error("Unable to load the certificate authorities of '{}': {}", caFile, ec.message());
        } else {
            m_tls->set_default_verify_paths(ec);
            if (ec) g_logger.error("Unable to load the system's certificate authorities: {}", ec.message());
        }
    });
    return *m_tls;
}

HttpIo::HttpIo() = default;

HttpIo::~HttpIo()
{
    stop();
}

void HttpIo::start(std::string caFile)
{
    // A second start while running keeps the first thread and ignores the new caFile.
    if (m_impl) return;
    m_impl = std::make_shared<Impl>();
    m_impl->caFile = std::move(caFile);
    // The guard has to exist before the thread does: run() returns as soon as the context has no
    // work, and no transfer is queued yet.
    m_impl->work.emplace(m_impl->context.get_executor());
    m_impl->thread = std::thread([impl = m_impl.get()] { impl->context.run(); });
}

// The order matters: the thread is joined before the Impl it borrows is released. Must not be
// called on the HTTP thread, which would then join itself. Transfers cut off here do not get their
// reply handler called. A later start makes a fresh Impl.
void HttpIo::stop()
{
    if (!m_impl) return;
    m_impl->work.reset();
    m_impl->context.stop();
    if (m_impl->thread.joinable()) m_impl->thread.join();
    // Transfers still queued are destroyed with the context, whoever still holds their handles.
    m_impl.reset();
}

std::shared_ptr<HttpTransfer> HttpIo::startRequest(HttpRequestSpec spec, HttpReplyHandler onReply)
{
    if (!m_impl) return nullptr;
    return startHttpRequest(m_impl, std::move(spec), std::move(onReply));
}

std::shared_ptr<HttpWebSocket> HttpIo::startWebSocket(WebSocketSpec spec)
{
    if (!m_impl) return nullptr;
    return startHttpWebSocket(m_impl, std::move(spec));
}
