#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class DownloadFile;
class HttpIo;
class HttpTransfer;
class HttpWebSocket;
struct HttpRequestSpec;

// One HTTP request, download or WebSocket of a script. Shared by the maps,
// the transfer's callbacks and the events in flight.
struct HttpResult
{
    std::string url;
    int32_t operationId{0};
    int32_t status{0};
    int32_t size{0};
    std::atomic<int32_t> progress{0};
    std::atomic<int32_t> speed{0};
    std::atomic<bool> connected{false};
    std::atomic<bool> finished{false};
    std::atomic<bool> canceled{false};
    std::string postData;
    std::string response;
    std::string error;
    // Lets cancel stop the transfer; empty for WebSockets.
    std::shared_ptr<HttpTransfer> request;
    // Where a download's body went, in place of `response`; the file goes with the last holder.
    std::shared_ptr<DownloadFile> file;
};
using HttpResultPtr = std::shared_ptr<HttpResult>;

// The scripts' asynchronous HTTP requests, downloads and WebSockets. Transfers
// run on a thread of their own; every outcome comes back to the logic thread as
// an event on g_dispatcher that raises a global event of the g_http table.
class Http
{
public:
    using TimeSource = std::function<int64_t()>;

    // Login servers and CDNs answer desktop browsers; a token of our own gets refusals or other pages.
    static constexpr const char* DefaultUserAgent =
        "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 "
        "Safari/537.36";
    // The login asks with a browser's bare product token.
    static constexpr const char* LoginUserAgent = "Mozilla/5.0";
    // The body a GET or POST collects when the script sets no limit of its own.
    static constexpr int DefaultBodyLimit = 8 << 20;

    Http();
    ~Http();
    Http(const Http&) = delete;
    Http& operator=(const Http&) = delete;

    void init();
    void terminate();
    bool isWorking() const { return m_working.load(); }

    void setUserAgent(const std::string& userAgent) { m_userAgent = userAgent; }
    void setEnableTimeOutOnReadWrite(bool enable) { m_enableTimeOutOnReadWrite = enable; }
    void addCustomHeader(const std::string& name, const std::string& value);

    // bodyLimit 0 or less takes DefaultBodyLimit.
    int get(const std::string& url, int timeout, int bodyLimit);
    int post(const std::string& url, const std::string& data, int timeout, bool isJson, bool unused);
    int download(const std::string& url, const std::string& path, int timeout);
    bool cancel(int operationId);

    int ws(const std::string& url, int timeout);
    bool wsSend(int operationId, const std::string& message);
    bool wsClose(int operationId);

    // The completed download stored under path (one leading "/" removed), or null.
    HttpResultPtr getFile(std::string path);

    static int calcProgress(int64_t current, int64_t total);
    // At most one progress event per 100 ms; the first and every 100 percent pass.
    bool shouldNotifyProgress(int64_t& lastEventTime, int percent) const;
    // Tests drive the clock that throttles progress and measures download speed.
    void setTimeSource(TimeSource now);
    int64_t now() const { return m_now(); }

private:
    std::pair<HttpResultPtr, int> createOperation(const std::string& url);
    HttpRequestSpec createRequest(const std::string& url, const std::string& method, int timeout,
                                  uint64_t bodyLimit) const;
    // The private directory of the download files, made by the first download.
    const std::string& downloadDirectory();
    void removeOperation(int operationId);
    // Hands the request to the transfer thread; onReply runs there once the exchange ended.
    void startRequest(HttpRequestSpec&& spec, const HttpResultPtr& result,
                      std::function<void(const HttpResultPtr&)> onReply);
    void dropWebSocket(const HttpResultPtr& result, std::shared_ptr<HttpWebSocket>& socket);

    std::atomic<bool> m_working{false};
    bool m_enableTimeOutOnReadWrite{false};
    std::atomic<int32_t> m_nextOperationId{1};
    std::unordered_map<int32_t, HttpResultPtr> m_operations;
    std::unordered_map<int32_t, std::shared_ptr<HttpWebSocket>> m_webSockets;
    std::unordered_map<std::string, HttpResultPtr> m_downloads;
    std::string m_userAgent{DefaultUserAgent};
    std::vector<std::pair<std::string, std::string>> m_customHeaders;
    std::mutex m_mutex;
    std::string m_downloadDirectory;
    TimeSource m_now;
    std::unique_ptr<HttpIo> m_io;
};

extern Http g_http;
