#pragma once

// Private to the HTTP transport sources: the Boost side of HttpIo.
#include <chrono>
#include <optional>
#include <thread>
#include <utility> // Boost.Asio's awaitable uses std::exchange without including it

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <mutex>
#include <string>

#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>

#include "framework/net/httptransport.h"

namespace httpio {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ssl = boost::asio::ssl;
using tcp = boost::asio::ip::tcp;

// Resolves the URL's host and connects within the time limit.
asio::awaitable<beast::error_code> connect(beast::tcp_stream& stream, const HttpUrl& url, std::chrono::seconds limit);
// Server name indication and verification of the certificate against the URL's host name or address.
beast::error_code prepareTls(beast::ssl_stream<beast::tcp_stream>& stream, const std::string& host);
// The value of the Host header: the port is named only when it is not the scheme's own.
std::string hostHeader(const HttpUrl& url);
// The peer closed the connection (with or without a TLS close).
bool isEndOfStream(const beast::error_code& ec);

} // namespace httpio

struct HttpIo::Impl
{
    httpio::asio::io_context context;
    std::optional<httpio::asio::executor_work_guard<httpio::asio::io_context::executor_type>> work;
    std::thread thread;

    // The TLS context with its certificate authorities, made by the first call:
    // the context and the system's bundle take milliseconds that start-up does
    // not wait for. Safe from any thread; a second caller waits for the first.
    httpio::ssl::context& verifiedTls();
    std::string caFile;

private:
    std::optional<httpio::ssl::context> m_tls;
    std::once_flag m_tlsLoaded;
};

std::shared_ptr<HttpTransfer> startHttpRequest(const std::shared_ptr<HttpIo::Impl>& io, HttpRequestSpec spec,
                                               HttpReplyHandler onReply);
std::shared_ptr<HttpWebSocket> startHttpWebSocket(const std::shared_ptr<HttpIo::Impl>& io, WebSocketSpec spec);
