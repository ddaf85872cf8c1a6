/*
 * Runs HTTP requests, file downloads and WebSockets for Lua scripts, which know them by an integer
 * operation id. A start call registers a shared result, builds a spec and hands it to the
 * transport; the transport's callbacks fill in the result and queue dispatcher events, and those
 * events call the handlers in the g_http Lua table. The maps of operations, sockets and finished
 * downloads are shared between threads and guarded by m_mutex, which is not held while the
 * transport or Lua is called. Starting anything requires init() first, and terminate() cancels
 * what is still running.
 */
#include "framework/net/http.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include "framework/core/eventdispatcher.h"
#include "framework/core/logger.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/luaengine/luainterface.h"
#include "framework/luaengine/luavaluecasts.h"
#include "framework/net/httptransport.h"
#include "framework/stdext/time.h"

// Idle after construction: until init() has run, the start methods log an error and return -1.
Http g_http;

// A download's body on disk, written as it arrives so that memory holds none of
// it. The file lives in the facade's private directory and goes with its last holder.
class DownloadFile : public HttpBodySink
{
public:
    // Stores the path without touching the disk. restart() has to succeed before the first
    // write(), because it is what opens the file.
    explicit DownloadFile(std::string path) : m_path(std::move(path)) {}
    ~DownloadFile() override
    {
        // Closes the descriptor before the name is removed. The result of the unlink is ignored,
        // so a file that restart() never created is no problem.
        finish();
        ::unlink(m_path.c_str());
    }
    // A copy would close the same descriptor and delete the same path a second time.
    DownloadFile(const DownloadFile&) = delete;
    DownloadFile& operator=(const DownloadFile&) = delete;

    // Starts the body again from nothing. Size, checksum and file contents are reset together, so
    // bytes from an abandoned attempt count in none of them.
    bool restart() override
    {
        finish();
        m_size = 0;
        m_crc = ::crc32(0L, Z_NULL, 0);
        // O_TRUNC drops an earlier attempt, O_NOFOLLOW refuses a symbolic link in place of the
        // file, O_CLOEXEC keeps the descriptor out of programs started later, and mode 0600 limits
        // access to the owner.
        m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        return m_fd >= 0 || fail();
    }

    bool write(const char* data, std::size_t size) override
    {
        // Checksum and size are updated before the bytes reach the disk, so after a failed write
        // they run ahead of the file and do not describe it.
        m_crc = ::crc32(m_crc, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(size));
        m_size += size;
        // One call may take only part of the data. With 1000 bytes of which 600 are accepted, data
        // moves on by 600 and the loop runs again for the remaining 400.
        while (size > 0) {
            const ssize_t written = ::write(m_fd, data, size);
            // An interrupted call has written nothing, so the same range is tried again.
            if (written < 0 && errno == EINTR) continue;
            if (written < 0) return fail();
            data += written;
            size -= static_cast<std::size_t>(written);
        }
        return true;
    }

    std::string error() const override { return m_error; }

    // The exchange is over: the file holds the whole body.
    void finish()
    {
        // Guarded by the -1 marker, so calling it repeatedly, as the reply handler and then the
        // destructor do, closes the descriptor once.
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }
    uint64_t size() const { return m_size; }
    // As Crypt::crc32 writes it: lower-case hexadecimal, no padding.
    std::string checksum() const { return fmt::format("{:x}", m_crc); }
    // Succeeds only if exactly m_size bytes could be read. An empty body gives true with an empty
    // string, while a missing or shortened file gives false and leaves contents unusable.
    bool read(std::string& contents) const
    {
        std::ifstream in(m_path, std::ios::binary);
        contents.resize(m_size);
        return in.read(contents.data(), static_cast<std::streamsize>(m_size)) && in.gcount() == std::streamsize(m_size);
    }

private:
    // Must directly follow the failed system call, since another call in between could overwrite
    // errno. It returns false so that callers can return its result.
    bool fail()
    {
        m_error = fmt::format("http_error::file {}", std::strerror(errno));
        return false;
    }

    const std::string m_path;
    int m_fd{-1};
    uint64_t m_size{0};
    // With a null buffer, zlib's crc32 returns the starting value of the checksum.
    uLong m_crc{::crc32(0L, Z_NULL, 0)};
    std::string m_error;
};

namespace {

// Replaces a timeout of 0 in each of the start methods.
constexpr int DefaultTimeout = 2;
// Smallest gap between two progress events below 100 percent, in the unit of the time source,
// which is milliseconds by default.
constexpr int ProgressInterval = 100;
// A download's size is counted in 32 bits.
constexpr uint64_t DownloadLimit = INT32_MAX;

// An empty string means success, and callers test for exactly that. The order matters: a cancel is
// checked before the transport error, so a canceled transfer reads "canceled" and not the error
// the abort produced. Without either, 204 gives an empty string and 404 gives "http_status::404".
std::string formatHttpError(const HttpReply& reply, bool canceled)
{
    if (!reply.received && reply.transportError.empty()) return "http_error::no_response";
    if (canceled) return "canceled";
    if (!reply.transportError.empty()) return reply.transportError;
    if (reply.status >= 200 && reply.status <= 299) return {};
    return fmt::format("http_status::{}", reply.status);
}

// Removes one leading slash, so "/maps/a.png" and "maps/a.png" name the same download. Storing and
// looking up both go through here and must keep doing so.
std::string downloadKey(std::string path)
{
    if (path.starts_with('/')) path.erase(0, 1);
    return path;
}

// Moves the report to the dispatcher, as the progress callbacks must not call Lua themselves. The
// event name is captured as a bare pointer, so pass a string literal or something else that
// outlives the queue.
void postProgress(const HttpResultPtr& result, const char* event, int percent)
{
    g_dispatcher.addEvent([result, event, percent] {
        // A report still queued when the request ended is stale.
        if (result->finished || result->canceled) return;
        g_lua.callGlobalField("g_http", event, result->operationId, result->url, percent);
    });
}

} // namespace

Http::Http() : m_now(&stdext::millis) {}

Http::~Http() = default;

// An empty function restores the default clock, so m_now can be called at all times.
void Http::setTimeSource(TimeSource now)
{
    m_now = now ? std::move(now) : TimeSource(&stdext::millis);
}

// Does nothing while already running. It can be called again after terminate(), which resets what
// is set up here.
void Http::init()
{
    if (m_working) return;
    // The CA bundle comes from the work directory only, never from whatever the current directory is.
    std::string caFile;
    // caFile stays empty when there is no work directory or no regular file of that name in it;
    // the transport is started either way.
    if (const std::string workDir = g_resources.getWorkDir(); !workDir.empty()) {
        std::error_code ec;
        const auto candidate = std::filesystem::path(workDir) / "cacert.pem";
        if (std::filesystem::is_regular_file(candidate, ec)) caFile = candidate.string();
    }
    m_io = std::make_unique<HttpIo>();
    m_io->start(caFile);
    // Set only after the transport exists and has started, because the start methods take this
    // flag as leave to use m_io.
    m_working = true;
    // The lookup captures this object, so terminate() has to remove it again.
    g_resources.setDownloadedFileLookup([this](const std::string& key) -> ResourceManager::DownloadedFile {
        const HttpResultPtr result = getFile(key);
        // Read when asked: a finished download keeps no copy of its body in memory.
        auto contents = std::make_shared<std::string>();
        // A null result tells the resource manager that there is no such download; an unreadable
        // file is treated the same way.
        if (!result || !result->file || !result->file->read(*contents)) return nullptr;
        return contents;
    });
}

void Http::terminate()
{
    // The exchange lets a single caller do the shutdown and makes later start calls return -1.
    if (!m_working.exchange(false)) return;
    std::vector<std::shared_ptr<HttpWebSocket>> sockets;
    std::vector<std::shared_ptr<HttpTransfer>> requests;
    {
        // Handles are copied out under the lock and used after it is released: cancelling and
        // closing can lead to callbacks that take this mutex themselves.
        std::lock_guard lock(m_mutex);
        for (auto& [id, socket] : m_webSockets) sockets.push_back(socket);
        for (auto& [id, result] : m_operations) {
            // Set before the transfers are cancelled, so that their replies read "canceled" and
            // queued progress reports are dropped.
            result->canceled = true;
            if (result->request) requests.push_back(result->request);
        }
        m_operations.clear();
        m_webSockets.clear();
        m_downloads.clear();
    }
    g_resources.setDownloadedFileLookup(nullptr);
    for (const auto& request : requests) request->cancel();
    for (const auto& socket : sockets) socket->close(1000, "Normal closure");
    m_io->stop();
    m_io.reset();
    // Removed only after the transport is gone, since running downloads write into this directory.
    // Clearing the name makes the next download after another init() create a new one.
    if (!m_downloadDirectory.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_downloadDirectory, ignored);
        m_downloadDirectory.clear();
    }
}

// Creates the directory on first use and remembers it. An empty result means failure, already
// logged, and the next call tries again.
const std::string& Http::downloadDirectory()
{
    if (!m_downloadDirectory.empty()) return m_downloadDirectory;
    std::error_code ec;
    const auto temp = std::filesystem::temp_directory_path(ec);
    if (ec) {
        g_logger.error("Http has no directory for downloads: {}", ec.message());
        return m_downloadDirectory;
    }
    // Owner-only (mkdtemp's mode): the bodies are the server's bytes, not the user's to share.
    std::string pattern = (temp / "lumora-downloads-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real name afterwards.
    if (::mkdtemp(pattern.data()))
        m_downloadDirectory = pattern;
    else
        g_logger.error("Http has no directory for downloads in '{}': {}", temp.string(), std::strerror(errno));
    return m_downloadDirectory;
}

// Sets a header for requests and sockets started later. A known name keeps its position and gets
// the new value; names are compared exactly, so a different case makes a second entry. The list is
// not covered by m_mutex, so change it on the thread that starts requests.
void Http::addCustomHeader(const std::string& name, const std::string& value)
{
    for (auto& [headerName, headerValue] : m_customHeaders) {
        if (headerName != name) continue;
        headerValue = value;
        return;
    }
    m_customHeaders.emplace_back(name, value);
}

// The result is listed before any transfer starts, so cancel() can find it and a very early reply
// can remove it again. The map and the callbacks share ownership of it.
std::pair<HttpResultPtr, int> Http::createOperation(const std::string& url)
{
    const int id = m_nextOperationId.fetch_add(1);
    auto result = std::make_shared<HttpResult>();
    result->url = url;
    result->operationId = id;
    std::lock_guard lock(m_mutex);
    m_operations[id] = result;
    return {result, id};
}

HttpRequestSpec Http::createRequest(const std::string& url, const std::string& method, int timeout,
                                    uint64_t bodyLimit) const
{
    HttpRequestSpec spec;
    spec.url = url;
    spec.method = method;
    spec.connectTimeout = timeout;
    spec.bodyLimit = bodyLimit;
    // The timeout covers connecting in any case, and the transfer itself only when this switch is
    // on.
    if (m_enableTimeOutOnReadWrite) spec.transferTimeout = timeout;
    setHttpHeader(spec.headers, "User-Agent", m_userAgent);
    // Copied before the custom headers are added, so the cross-host set holds just the User-Agent.
    // Moving this line below the loop would put the script's own headers, which may carry
    // credentials, into both sets.
    spec.crossHostHeaders = spec.headers;
    for (const auto& [name, value] : m_customHeaders) setHttpHeader(spec.headers, name, value);
    return spec;
}

// Only the map entry goes; callbacks and queued events that hold the result keep it alive. An id
// that is no longer listed is ignored.
void Http::removeOperation(int operationId)
{
    std::lock_guard lock(m_mutex);
    m_operations.erase(operationId);
}

// Shared path of get, post and download. The reply handler completes the result, takes the
// operation off the list and then calls onReply, which queues the Lua event.
void Http::startRequest(HttpRequestSpec&& spec, const HttpResultPtr& result,
                        std::function<void(const HttpResultPtr&)> onReply)
{
    auto handler = [this, result, onReply](HttpReply&& reply) {
        // Marked first, so progress reports still waiting in the dispatcher are recognised as
        // stale.
        result->finished = true;
        if (reply.received) {
            result->status = reply.status;
            if (result->file) {
                // Closes the file before its size is taken and before onReply can make it
                // available to readers.
                result->file->finish();
                // The size fits in 32 bits because download() sets the body limit to INT32_MAX.
                result->size = static_cast<int32_t>(result->file->size());
            } else {
                result->response = std::move(reply.body);
                result->size = static_cast<int32_t>(result->response.size());
            }
            result->progress = 100;
        }
        result->error = formatHttpError(reply, result->canceled);
        removeOperation(result->operationId);
        onReply(result);
    };
    result->request = m_io->startRequest(std::move(spec), handler);
    if (result->request) return;
    // The transport returned no transfer, so the handler is run here by hand. The script then
    // still gets its final event, with the error "http_error::queue", and the operation does not
    // stay listed.
    handler(HttpReply{.received = false, .status = 0, .body = {}, .transportError = "http_error::queue"});
}

// Returns the operation id, or -1 when not running, in which case no event follows. A bodyLimit of
// zero or less selects the default limit.
int Http::get(const std::string& url, int timeout, int bodyLimit)
{
    if (timeout == 0) timeout = DefaultTimeout;
    if (!m_working) {
        g_logger.error("Http::get called while the client is not running ({})", url);
        return -1;
    }
    auto [result, id] = createOperation(url);
    HttpRequestSpec spec = createRequest(url, "GET", timeout, bodyLimit > 0 ? bodyLimit : DefaultBodyLimit);
    // lastEventTime lives in the mutable callback, so each request has its own throttle. Once the
    // request is finished or canceled the callback returns false and leaves the progress alone.
    spec.onProgress = [this, result = result, lastEventTime = int64_t{0}](int64_t current, int64_t total) mutable {
        const int percent = calcProgress(current, total);
        if (result->finished || result->canceled) return false;
        result->progress = percent;
        if (shouldNotifyProgress(lastEventTime, percent)) postProgress(result, "onGetProgress", percent);
        return true;
    };
    // The reply is passed on through the dispatcher, which keeps the Lua call off the transfer
    // thread.
    startRequest(std::move(spec), result, [](const HttpResultPtr& result) {
        g_dispatcher.addEvent([result] {
            g_lua.callGlobalField("g_http", "onGet", result->operationId, result->url, result->error, result->response);
        });
    });
    return id;
}

int Http::post(const std::string& url, const std::string& data, int timeout, bool isJson, bool /*unused*/)
{
    if (timeout == 0) timeout = DefaultTimeout;
    // Rejected before anything is registered, so the script gets -1 and no onPost event.
    if (data.empty()) {
        g_logger.error("Invalid post request for {}, empty data, use get instead", url);
        return -1;
    }
    if (!m_working) {
        g_logger.error("Http::post called while the client is not running ({})", url);
        return -1;
    }
    auto [result, id] = createOperation(url);
    result->postData = data;
    HttpRequestSpec spec = createRequest(url, "POST", timeout, DefaultBodyLimit);
    spec.body = data;
    // createRequest() has already split the two header sets, so headers that describe the body
    // have to be put into both.
    for (HttpHeaders* headers : {&spec.headers, &spec.crossHostHeaders}) {
        setHttpHeader(*headers, "Accept", "*/*");
        setHttpHeader(*headers, "Connection", "close");
        setHttpHeader(*headers, "Content-Type", isJson ? "application/json" : "application/x-www-form-urlencoded");
    }
    spec.onProgress = [this, result = result, lastEventTime = int64_t{0}](int64_t current, int64_t total) mutable {
        const int percent = calcProgress(current, total);
        if (result->finished || result->canceled) return false;
        result->progress = percent;
        if (shouldNotifyProgress(lastEventTime, percent)) postProgress(result, "onPostProgress", percent);
        return true;
    };
    startRequest(std::move(spec), result, [](const HttpResultPtr& result) {
        g_dispatcher.addEvent([result] {
            g_lua.callGlobalField("g_http", "onPost", result->operationId, result->url, result->error,
                                  result->response);
        });
    });
    return id;
}

// The body goes to a private file instead of memory. The path given by the script is not used on
// disk; it is just the key under which the finished file can be found.
int Http::download(const std::string& url, const std::string& path, int timeout)
{
    if (timeout == 0) timeout = DefaultTimeout;
    if (!m_working) {
        g_logger.error("Http::download called while the client is not running ({})", url);
        return -1;
    }
    const std::string& directory = downloadDirectory();
    if (directory.empty()) return -1;
    auto [result, id] = createOperation(url);
    // Operation ids differ, so parallel downloads get separate files even when they share a url or
    // path.
    result->file = std::make_shared<DownloadFile>(fmt::format("{}/{}", directory, id));
    HttpRequestSpec spec = createRequest(url, "GET", timeout, DownloadLimit);
    spec.sink = result->file;
    spec.onProgress = [this, result = result, lastSampleTime = now(), lastSampleBytes = int64_t{0},
                       lastEventTime = int64_t{0}](int64_t current, int64_t total) mutable {
        const int64_t time = now();
        const int percent = calcProgress(current, total);
        if (result->finished || result->canceled) return false;
        int32_t speed = result->speed;
        // Two calls within the same clock tick keep the previous speed, which also avoids a
        // division by zero.
        if (const int64_t elapsed = time - lastSampleTime; elapsed > 0) {
            // Average since the last sample in bytes per second: 50000 new bytes in 250 ms give
            // 50000 * 1000 / 250 = 200000.
            speed = static_cast<int32_t>((current - lastSampleBytes) * 1000 / elapsed);
            result->speed = speed;
            lastSampleTime = time;
            lastSampleBytes = current;
        }
        result->progress = percent;
        // The event is built here because it carries the speed as well, which postProgress() does
        // not pass. The speed is captured by value and so belongs to the same moment as the
        // percentage.
        if (shouldNotifyProgress(lastEventTime, percent)) {
            g_dispatcher.addEvent([result, percent, speed] {
                if (result->finished || result->canceled) return;
                g_lua.callGlobalField("g_http", "onDownloadProgress", result->operationId, result->url, percent, speed);
            });
        }
        return true;
    };
    startRequest(std::move(spec), result, [this, path](const HttpResultPtr& result) {
        // Taken before the next line can drop the file. After a failure it covers only what had
        // arrived.
        std::string checksum = result->file->checksum();
        // A failed download gives up its partial file, which is deleted with its last holder.
        if (!result->error.empty()) result->file.reset();
        g_dispatcher.addEvent([this, result, path, checksum = std::move(checksum)] {
            if (result->error.empty()) {
                // The download is listed before onDownload runs, so the script can open the file
                // inside that handler. The lock ends with this block, because the script may call
                // methods here that take it.
                std::lock_guard lock(m_mutex);
                // A later download with the same key replaces this entry; the older file
                // disappears once nobody holds its result.
                m_downloads[downloadKey(path)] = result;
            }
            g_lua.callGlobalField("g_http", "onDownload", result->operationId, result->url, result->error, path,
                                  checksum);
        });
    });
    return id;
}

// Serves requests and sockets alike and returns true even for an unknown id. The operation stays
// listed until its reply or close event removes it.
bool Http::cancel(int operationId)
{
    std::shared_ptr<HttpWebSocket> socket;
    std::shared_ptr<HttpTransfer> request;
    {
        std::lock_guard lock(m_mutex);
        if (const auto it = m_webSockets.find(operationId); it != m_webSockets.end()) socket = it->second;
        if (const auto it = m_operations.find(operationId); it != m_operations.end()) {
            // The exchange hands out the transfer on the first cancel only, so repeated calls do
            // not cancel it again. For a socket request is null, and closing the socket does the
            // work.
            if (!it->second->canceled.exchange(true)) request = it->second->request;
        }
    }
    // Never under the lock: the transfer thread takes it in its callbacks.
    if (socket) socket->close(1000, "Normal closure");
    if (request) request->cancel();
    return true;
}

int Http::ws(const std::string& url, int timeout)
{
    if (timeout == 0) timeout = DefaultTimeout;
    if (!m_working) {
        g_logger.error("Http::ws called while the client is not running ({})", url);
        return -1;
    }
    auto [result, id] = createOperation(url);
    WebSocketSpec spec;
    spec.url = url;
    spec.handshakeTimeout = timeout;
    setHttpHeader(spec.headers, "User-Agent", m_userAgent);
    for (const auto& [name, value] : m_customHeaders) setHttpHeader(spec.headers, name, value);
    // Events are translated into dispatcher calls that carry the id and text by value, so they do
    // not depend on the socket still existing.
    spec.onEvent = [this, result = result](WebSocketEvent&& event) {
        const int id = result->operationId;
        switch (event.type) {
        case WebSocketEvent::Open:
            result->connected = true;
            g_dispatcher.addEvent(
                [id] { g_lua.callGlobalField("g_http", "onWsOpen", id, std::string("code::websocket_open")); });
            break;
        case WebSocketEvent::Message:
            g_dispatcher.addEvent(
                [id, message = std::move(event.data)] { g_lua.callGlobalField("g_http", "onWsMessage", id, message); });
            break;
        case WebSocketEvent::Error:
        case WebSocketEvent::Close: {
            const bool failed = event.type == WebSocketEvent::Error;
            if (failed) result->error = event.data;
            std::shared_ptr<HttpWebSocket> socket;
            // Takes the socket off the list. The handle stays null if the socket ended before ws()
            // could list it.
            dropWebSocket(result, socket);
            std::string text = failed ? fmt::format("close_code::error {}", result->error) : "close_code::normal";
            // The handle travels with the event and is released on the logic thread.
            g_dispatcher.addEvent([id, failed, text = std::move(text), socket = std::move(socket)] {
                g_lua.callGlobalField("g_http", failed ? "onWsError" : "onWsClose", id, text);
            });
            break;
        }
        }
    };
    auto socket = m_io->startWebSocket(std::move(spec));
    // dropWebSocket() sets finished under the same mutex. Either it has already run and the check
    // below sees that, or it runs later and finds the entry to remove.
    std::lock_guard lock(m_mutex);
    // A socket that already ended (a refused connection can end before this line) is not listed.
    if (!result->finished) m_webSockets[id] = std::move(socket);
    return id;
}

// Moves the listed handle out to the caller, so the socket is not destroyed while the lock is
// held.
void Http::dropWebSocket(const HttpResultPtr& result, std::shared_ptr<HttpWebSocket>& socket)
{
    std::lock_guard lock(m_mutex);
    result->finished = true;
    if (const auto it = m_webSockets.find(result->operationId); it != m_webSockets.end()) {
        socket = std::move(it->second);
        m_webSockets.erase(it);
    }
    m_operations.erase(result->operationId);
}

// True means the message was handed to a listed socket, not that it was delivered. The handle is
// copied so that sending happens outside the lock.
bool Http::wsSend(int operationId, const std::string& message)
{
    std::shared_ptr<HttpWebSocket> socket;
    {
        std::lock_guard lock(m_mutex);
        if (const auto it = m_webSockets.find(operationId); it != m_webSockets.end()) socket = it->second;
    }
    if (!socket) return false;
    socket->send(message);
    return true;
}

bool Http::wsClose(int operationId)
{
    // Ids come from one counter for requests and sockets, so an id belonging to a request cancels
    // that request.
    return cancel(operationId);
}

// Finds successful downloads only, with or without the leading slash, and returns null for
// anything else. Holding the result keeps its file on disk even after the entry is replaced.
HttpResultPtr Http::getFile(std::string path)
{
    const std::string key = downloadKey(std::move(path));
    std::lock_guard lock(m_mutex);
    const auto it = m_downloads.find(key);
    return it == m_downloads.end() ? nullptr : it->second;
}

int Http::calcProgress(int64_t current, int64_t total)
{
    // An unknown total counts as 0 percent.
    if (total <= 0) return 0;
    const double percent = static_cast<double>(current) / static_cast<double>(total) * 100.0;
    // Clamped before the conversion so that the value fits an int, then cut down to a whole
    // number: 1500 of 4000 is 37.5 and gives 37.
    return std::clamp(static_cast<int>(std::clamp(percent, 0.0, 100.0)), 0, 100);
}

// Lets the first report and anything at 100 percent through, and otherwise one per interval. After
// an event at 5000, a report of 40 percent at 5060 is refused and one at 5100 passes. The stored
// time changes only when a report passes.
bool Http::shouldNotifyProgress(int64_t& lastEventTime, int percent) const
{
    const int64_t time = now();
    if (percent < 100 && lastEventTime != 0 && time - lastEventTime < ProgressInterval) return false;
    lastEventTime = time;
    return true;
}
