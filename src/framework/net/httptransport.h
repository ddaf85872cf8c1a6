#pragma once

// Between the script facade and the Beast code on the HTTP thread. No Boost
// header here: only http.cpp and the transport sources include this file.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct HttpHeader
{
    std::string name;
    std::string value;
};
using HttpHeaders = std::vector<HttpHeader>;

// Inserts the header, or replaces the value of one whose name differs only in letter case.
void setHttpHeader(HttpHeaders& headers, std::string_view name, std::string_view value);

struct HttpUrl
{
    bool tls{false};
    std::string host;
    std::string port;
    std::string target;

    // http, https, ws and wss URLs; false for anything else.
    static bool parse(std::string_view url, HttpUrl& out);
    // The URL a Location header names, resolved against this one.
    std::string resolve(std::string_view location) const;
};

// Takes a reply's body as it arrives, in place of HttpReply::body. Runs on the HTTP thread.
class HttpBodySink
{
public:
    virtual ~HttpBodySink() = default;
    // Every hop of a redirect starts the body anew. False stops the exchange.
    virtual bool restart() = 0;
    // False stops the exchange.
    virtual bool write(const char* data, std::size_t size) = 0;
    // Why restart or write failed.
    virtual std::string error() const = 0;
};

struct HttpRequestSpec
{
    std::string url;
    std::string method;
    std::string body;
    // Sent to the first host and on redirects that stay on it.
    HttpHeaders headers;
    // Sent after a redirect to another host: the caller's custom headers are left out.
    HttpHeaders crossHostHeaders;
    int connectTimeout{2};
    // Seconds for the whole exchange after connecting; 0 or less keeps the default.
    int transferTimeout{0};
    // Bytes received and expected (0 when unknown); false abandons the transfer.
    std::function<bool(int64_t, int64_t)> onProgress;
    // A body longer than this ends the exchange with the error that names the limit; 0 takes no body.
    uint64_t bodyLimit{0};
    // Set: the body goes there instead of into the reply.
    std::shared_ptr<HttpBodySink> sink;
};

// The error of a body that ran past its limit.
std::string httpBodyLimitError(uint64_t limit);

struct HttpReply
{
    // A status line arrived.
    bool received{false};
    int status{0};
    // Empty when the request had a sink.
    std::string body;
    // The transport's own error text; empty when the exchange went through or
    // the peer closed before a status line.
    std::string transportError;
};
using HttpReplyHandler = std::function<void(HttpReply&&)>;

// The handle a result keeps of its request, so that cancelling can stop it.
class HttpTransfer
{
public:
    virtual ~HttpTransfer() = default;
    virtual void cancel() = 0;
};

struct WebSocketEvent
{
    enum Type
    {
        Open,
        Message,
        Error,
        Close
    };
    Type type;
    std::string data; // the message, or the error's reason
};

struct WebSocketSpec
{
    std::string url;
    HttpHeaders headers;
    int handshakeTimeout{2};
    // Runs on the HTTP thread; Close and Error come once, as the last event.
    std::function<void(WebSocketEvent&&)> onEvent;
};

class HttpWebSocket
{
public:
    virtual ~HttpWebSocket() = default;
    // Text messages, written one at a time in the order given; those sent
    // before the handshake completes follow it.
    virtual void send(std::string message) = 0;
    virtual void close(uint16_t code, std::string reason) = 0;
};

// One io_context on a thread of its own for every HTTP request and WebSocket.
class HttpIo
{
public:
    HttpIo();
    ~HttpIo();
    HttpIo(const HttpIo&) = delete;
    HttpIo& operator=(const HttpIo&) = delete;

    // The CA bundle to trust; empty uses the system store.
    void start(std::string caFile);
    // Joins the thread; transfers still running are dropped with it.
    void stop();

    // Both run the transfer on the HTTP thread and hand back its handle at once.
    std::shared_ptr<HttpTransfer> startRequest(HttpRequestSpec spec, HttpReplyHandler onReply);
    std::shared_ptr<HttpWebSocket> startWebSocket(WebSocketSpec spec);

    struct Impl;

private:
    std::shared_ptr<Impl> m_impl;
};
