/*
 * Drives the HTTP client through Lua scripts against local test servers and checks what its
 * callbacks report. A script call starts an operation and returns its id; the drive loop then runs
 * until the callbacks have left a matching entry in a Lua table. The client, its custom headers
 * and its time source are shared by the tests, so a change made in one has to be undone there. The
 * first test expects ids from 1 and must run before anything else draws one. The last calls the
 * progress rules directly.
 */
#include <atomic>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include "framework/core/resources/resourcemanager.h"
#include "framework/net/http.h"
#include "httpfixture.h"
#include "peers.h"
#include "support/logcapture.h"

namespace {

constexpr const char* BrowserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36";

// The first two fields of statm are the total and the resident size in pages, so the second is
// multiplied by the page size: 1000 pages of 4096 bytes give 4096000. If the file cannot be
// opened, the result is 0.
int64_t residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    int64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

// The thread sanitizer keeps shadow memory several times the size of every byte the
// program touches: a body held whole up to its limit shows as far more resident memory.
#if defined(__SANITIZE_THREAD__)
constexpr int64_t ShadowFactor = 8;
#else
constexpr int64_t ShadowFactor = 1;
#endif

// The highest resident size seen while driving until done; a rise past `bound`
// cancels the operation, so a failing run does not take the machine's memory.
struct MemoryWatch
{
    // Members are initialised in order, so the baseline is read when the object is created, and
    // peak copies it. Create the object just before the request starts, so that memory taken
    // earlier does not count as a rise.
    int64_t start = residentBytes();
    int64_t peak = start;
    int64_t bound;

    // Has to be polled, as a peak between two calls goes unseen. A rise equal to the scaled bound
    // still passes: with a factor of 8, a bound of 32 MiB allows 256 MiB. Since peak never falls,
    // the result stays true once it is true, and each further call cancels again.
    bool exceeded(int operationId)
    {
        peak = std::max(peak, residentBytes());
        if (peak - start <= bound * ShadowFactor) return false;
        g_http.cancel(operationId);
        return true;
    }
    int64_t rise() const { return peak - start; }
};

class HttpTest : public HttpScriptTest
{
protected:
    // Records every g_http event as one text line in `results`.
    static void recordEvents()
    {
        // Counting with select('#') includes nil arguments, so each value keeps its place in the
        // line. A successful get with id 1 is stored as onGet|1|url||hello, where the empty field
        // is the error; the tests cut the lines at these bars.
        runString(R"(
            local function record(name)
                return function(...)
                    local parts = {name}
                    for i = 1, select('#', ...) do parts[#parts + 1] = tostring(select(i, ...)) end
                    results[#results + 1] = table.concat(parts, '|')
                end
            end
            for _, name in ipairs({'onGet', 'onPost', 'onDownload', 'onGetProgress', 'onDownloadProgress',
                                   'onWsOpen', 'onWsClose', 'onWsError'}) do
                g_http[name] = record(name)
            end
            return '')");
    }
    // The recorded event that starts with prefix, once it came.
    static std::string awaitEvent(const std::string& prefix)
    {
        // The prefix lands in a Lua string in single quotes, so it must hold neither a quote nor a
        // backslash. It is compared as plain text, not as a pattern. Close the id with a bar:
        // onGet|1| does not match request 12, but onGet|1 would.
        const std::string find = fmt::format(R"(
            for _, line in ipairs(results) do
                if line:sub(1, {}) == '{}' then return line end
            end
            return '')",
                                             prefix.size(), prefix);
        // Stays empty when the loop gives up before the event comes, which is why callers compare
        // the result with an empty string.
        std::string found;
        drive([&] { return !(found = runString(find)).empty(); });
        return found;
    }
};

// First in the program: nothing else may draw an id before it.
TEST_F(HttpTest, RefusalsUseNoIdAndRequestsAndSocketsShareOneSequence)
{
    LogCapture log;
    // An empty body is refused while the client runs, and in the same words once it is stopped, so
    // post checks its data before it checks for a running client.
    EXPECT_EQ(-1, runInt("return g_http.post('http://127.0.0.1:1/x', '', 0, false, false)"));
    g_http.terminate();
    EXPECT_EQ(-1, runInt("return g_http.post('http://127.0.0.1:1/x', '', 0, false, false)"));
    EXPECT_EQ(-1, runInt("return g_http.get('http://127.0.0.1:1/x', 0)"));
    EXPECT_EQ(-1, runInt("return g_http.download('http://127.0.0.1:1/x', '/x', 0)"));
    EXPECT_EQ(-1, runInt("return g_http.ws('ws://127.0.0.1:1/x', 0)"));
    const std::vector<std::string> expected{
        "Invalid post request for http://127.0.0.1:1/x, empty data, use get instead",
        "Invalid post request for http://127.0.0.1:1/x, empty data, use get instead",
        "Http::get called while the client is not running (http://127.0.0.1:1/x)",
        "Http::download called while the client is not running (http://127.0.0.1:1/x)",
        "Http::ws called while the client is not running (ws://127.0.0.1:1/x)",
    };
    const auto errors = log.errors();
    ASSERT_EQ(expected.size(), errors.size()) << log.all();
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NE(std::string::npos, errors[i].find(expected[i]));
    // The client is global, and the requests below and in later tests need it running again.
    g_http.init();

    recordEvents();
    // Id 1 shows that none of the five refused calls drew a number; 2 and 3 show that post and ws
    // continue the same sequence.
    EXPECT_EQ(1, runInt(fmt::format("return g_http.get('{}', 0)", url(HttpPeers::plain, "/hello"))));
    EXPECT_EQ(2,
              runInt(fmt::format("return g_http.post('{}', 'x=1', 0, false, false)", url(HttpPeers::plain, "/hello"))));
    EXPECT_EQ(3, runInt(fmt::format("return g_http.ws('{}', 0)", url(HttpPeers::echo, "/text", "ws"))));
    EXPECT_NE("", awaitEvent("onWsOpen|3|code::websocket_open"));
    EXPECT_TRUE(runBool("return g_http.wsClose(3)"));
    EXPECT_NE("", awaitEvent("onWsClose|3|close_code::normal"));
    EXPECT_NE("", awaitEvent("onGet|1|"));
    EXPECT_NE("", awaitEvent("onPost|2|"));
}

TEST_F(HttpTest, GetReportsBodiesAndErrorTexts)
{
    const struct
    {
        const char* name;
        std::string url;
        std::string expected; // error|body
    } cases[] = {
        {"plain", url(HttpPeers::plain, "/hello"), "|hello"},
        {"https", url(HttpPeers::https, "/hello", "https"), "|hello"},
        {"https by name", url(HttpPeers::https, "/hello", "https", "localhost"), "|hello"},
        {"status outside 2xx keeps its body", url(HttpPeers::plain, "/status/404"), "http_status::404|status 404"},
        {"closed before a status line", url(HttpPeers::plain, "/close"), "http_error::no_response|"},
        {"foreign authority", url(HttpPeers::foreign, "/hello", "https"), "certificate verify failed|"},
        {"no fallback to plain", url(HttpPeers::plain, "/hello", "https"), "wrong version number|"},
        {"https redirect to http is not followed",
         url(HttpPeers::https, "/redirect?to=" + url(HttpPeers::plain, "/hello"), "https"), "http_status::302|"},
        {"redirect followed", url(HttpPeers::plain, "/redirect?to=/hello"), "|hello"},
    };
    recordEvents();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int id = runInt(fmt::format("return g_http.get('{}', 0)", c.url));
        const std::string line = awaitEvent(fmt::format("onGet|{}|", id));
        const std::string prefix = fmt::format("onGet|{}|{}|", id, c.url);
        ASSERT_TRUE(line.starts_with(prefix)) << line;
        const std::string rest = line.substr(prefix.size());
        // Splits the expectation at its first bar: in http_status::404|status 404 the first 16
        // characters are the error and what follows the bar is the body.
        const auto bar = c.expected.find('|');
        const std::string error = rest.substr(0, rest.find('|'));
        EXPECT_NE(std::string::npos, error.find(c.expected.substr(0, bar))) << rest;
        // An empty search text is found in any string, so a row that expects no error needs this
        // exact comparison.
        if (bar == 0) {
            EXPECT_EQ("", error);
        }
        EXPECT_EQ(c.expected.substr(bar + 1), rest.substr(rest.find('|') + 1));
    }
    // The refused connection reports the transport's own text.
    const int refused = runInt(fmt::format("return g_http.get('http://127.0.0.1:{}/x', 0)", httptest::freePort()));
    EXPECT_NE(std::string::npos, awaitEvent(fmt::format("onGet|{}|", refused)).find("Connection refused"));
}

TEST_F(HttpTest, CustomHeadersStayWithTheirHost)
{
    runString("g_http.addCustomHeader('X-Secret', 'kept') return ''");
    const std::string same = url(HttpPeers::plain, "/redirect?to=/headers");
    // The second hop stays on the same server but names it localhost, which must be enough to make
    // it another host.
    const std::string other =
        url(HttpPeers::plain, "/redirect?to=" + url(HttpPeers::plain, "/headers", "http", "localhost"));
    recordEvents();
    const int sameId = runInt(fmt::format("return g_http.get('{}', 0)", same));
    const int otherId = runInt(fmt::format("return g_http.get('{}', 0)", other));
    // Both replies are awaited before the headers change below, so that neither request can pick
    // up the new values.
    const std::string sameLine = awaitEvent(fmt::format("onGet|{}|", sameId));
    const std::string otherLine = awaitEvent(fmt::format("onGet|{}|", otherId));
    runString("g_http.addCustomHeader('X-Secret', '') g_http.addCustomHeader('user-agent', 'Custom/2') return ''");
    const int agentId = runInt(fmt::format("return g_http.get('{}', 0)", url(HttpPeers::plain, "/headers")));
    const std::string agentLine = awaitEvent(fmt::format("onGet|{}|", agentId));
    runString(fmt::format("g_http.addCustomHeader('user-agent', '{}') return ''", BrowserAgent));

    EXPECT_NE(std::string::npos, sameLine.find("x-secret: kept")) << sameLine;
    EXPECT_EQ(std::string::npos, otherLine.find("x-secret")) << otherLine;
    // Requests go out as a desktop browser, which login servers and CDNs expect.
    EXPECT_NE(std::string::npos, otherLine.find(fmt::format("user-agent: {}\n", BrowserAgent))) << otherLine;
    // A custom header named like the User-Agent in another case replaces it.
    EXPECT_NE(std::string::npos, agentLine.find("user-agent: Custom/2")) << agentLine;
    EXPECT_EQ(std::string::npos, agentLine.find("Mozilla")) << agentLine;
}

TEST_F(HttpTest, PostSendsItsBodyAndOwnHeaders)
{
    recordEvents();
    // Doubled braces in the format string stand for single ones, so the body sent is {"a":1},
    // seven bytes, the content length expected below. The fourth argument is true, and the request
    // must then declare JSON.
    const int id = runInt(
        fmt::format("return g_http.post('{}', '{{\"a\":1}}', 0, true, false)", url(HttpPeers::plain, "/headers")));
    const std::string line = awaitEvent(fmt::format("onPost|{}|", id));
    EXPECT_NE(std::string::npos, line.find("content-type: application/json")) << line;
    EXPECT_NE(std::string::npos, line.find("accept: */*")) << line;
    EXPECT_NE(std::string::npos, line.find("connection: close")) << line;
    EXPECT_NE(std::string::npos, line.find("content-length: 7")) << line;
}

TEST_F(HttpTest, CancelEndsASlowBodyAsCanceled)
{
    recordEvents();
    const int id = runInt(fmt::format("return g_http.get('{}', 0)", url(HttpPeers::plain, "/slow")));
    // Waiting for progress makes sure that the cancel meets a transfer under way and not a request
    // that has yet to start.
    ASSERT_NE("", awaitEvent(fmt::format("onGetProgress|{}|", id)));
    EXPECT_TRUE(runBool(fmt::format("return g_http.cancel({})", id)));
    // Canceling again, or canceling an id that was not handed out, returns true as well, so the
    // result does not tell whether anything was stopped.
    EXPECT_TRUE(runBool(fmt::format("return g_http.cancel({})", id)));
    EXPECT_TRUE(runBool("return g_http.cancel(987654)"));
    const std::string line = awaitEvent(fmt::format("onGet|{}|", id));
    EXPECT_TRUE(line.starts_with(fmt::format("onGet|{}|{}|canceled|", id, url(HttpPeers::plain, "/slow")))) << line;
    // Nothing of the request comes after its completion.
    EXPECT_EQ(line, runString("return results[#results]"));
}

TEST_F(HttpTest, DownloadsAreStoredForTheResourceLayer)
{
    recordEvents();
    const int id = runInt(fmt::format("return g_http.download('{}', '/a/b.png', 0)", url(HttpPeers::plain, "/hello")));
    // The empty field between the two bars is the error; the last field is the CRC-32 of the five
    // bytes of hello in hex.
    EXPECT_EQ(fmt::format("onDownload|{}|{}||/a/b.png|3610a686", id, url(HttpPeers::plain, "/hello")),
              awaitEvent(fmt::format("onDownload|{}|", id)));
    EXPECT_EQ("hello", g_resources.readFileContents("/downloads/a/b.png"));
    ASSERT_NE(nullptr, g_http.getFile("/a/b.png"));
    EXPECT_EQ(5, g_http.getFile("a/b.png")->size);

    const int failed =
        runInt(fmt::format("return g_http.download('{}', '/c.png', 0)", url(HttpPeers::plain, "/status/500")));
    const std::string line = awaitEvent(fmt::format("onDownload|{}|", failed));
    EXPECT_NE(std::string::npos, line.find("|http_status::500|/c.png|")) << line;
    EXPECT_FALSE(g_resources.fileExists("/downloads/c.png"));

    // A later download of the same key replaces the first.
    const int again =
        runInt(fmt::format("return g_http.download('{}', '/a/b.png', 0)", url(HttpPeers::plain, "/status/200")));
    // Only waits: without it the read below could still find the first content.
    awaitEvent(fmt::format("onDownload|{}|", again));
    EXPECT_EQ("status 200", g_resources.readFileContents("/downloads/a/b.png"));
}

TEST_F(HttpTest, BodiesWithoutDeclaredLengthStopAtTheirLimit)
{
    const int Default = 8 << 20; // what a script gets when it sets no limit
    const struct
    {
        const char* name;
        std::string call;
        std::string expected; // error|body size; a trailing "|" takes any size
    } cases[] = {
        {"endless chunks, the default limit",
         fmt::format("g_http.get('{}', 0)", url(HttpPeers::plain, "/chunked/endless")),
         fmt::format("http_error::body_limit {}|", Default)},
        {"endless until close, the call's limit",
         fmt::format("g_http.get('{}', 0, 1000000)", url(HttpPeers::plain, "/untilclose/endless")),
         "http_error::body_limit 1000000|"},
        {"a POST's reply, the default limit",
         fmt::format("g_http.post('{}', 'x=1', 0, false, false)", url(HttpPeers::plain, "/chunked/endless")),
         fmt::format("http_error::body_limit {}|", Default)},
        {"chunks up to the limit", fmt::format("g_http.get('{}', 0, 300000)", url(HttpPeers::plain, "/chunked/300000")),
         "|300000"},
        {"until close, one byte past the limit",
         fmt::format("g_http.get('{}', 0, 300000)", url(HttpPeers::plain, "/untilclose/300001")),
         "http_error::body_limit 300000|"},
        {"until close, up to the limit",
         fmt::format("g_http.get('{}', 0, 300000)", url(HttpPeers::plain, "/untilclose/300000")), "|300000"},
    };
    // Only the size of a body is kept: a copy of each in Lua would blur the measure.
    runString(R"(
        for _, name in ipairs({'onGet', 'onPost'}) do
            g_http[name] = function(id, url, err, body) results[id] = err .. '|' .. #body end
        end
        return '')");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new watch for each case takes what earlier bodies left behind into its baseline. The
        // bound of 64 MiB leaves room for buffers above the largest limit, 8 MiB, while an endless
        // body held in memory would pass it.
        MemoryWatch memory{.bound = 64 << 20};
        const int id = runInt("return " + c.call);
        bool overran = false;
        ASSERT_TRUE(drive([&] {
            // Once overran is true the watch is no longer asked, so the request is canceled once;
            // the loop goes on until its completion is reported.
            overran = overran || memory.exceeded(id);
            return runString(fmt::format("return results[{}] or ''", id)) != "";
        })) << "no reply";
        EXPECT_FALSE(overran) << "resident memory rose by " << memory.rise() / (1 << 20) << " MiB";
        const std::string line = runString(fmt::format("return results[{}]", id));
        // For a body cut off at its limit only the error is compared, as the size that was kept is
        // left open. A body within the limit must arrive whole, hence the exact 300000.
        if (c.expected.ends_with('|'))
            EXPECT_TRUE(line.starts_with(c.expected)) << line;
        else
            EXPECT_EQ(c.expected, line);
    }
}

TEST_F(HttpTest, DownloadsGoToTheirFileAsTheyArrive)
{
    // About nine times the memory bound set below, so a body gathered in memory before it is
    // written would be noticed.
    constexpr int64_t Size = 300'000'000;
    // The peer's pattern: byte i is i mod 256.
    uLong crc = crc32(0L, Z_NULL, 0);
    {
        // A piece has 65536 bytes, a multiple of 256, so repeating it continues the pattern
        // without a break. The size takes 4577 full pieces and a last one cut to 41728 bytes,
        // after which left is negative and the loop ends.
        std::vector<Bytef> piece(1 << 16);
        for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<Bytef>(i);
        for (int64_t left = Size; left > 0; left -= static_cast<int64_t>(piece.size()))
            crc = crc32(crc, piece.data(), static_cast<uInt>(std::min<int64_t>(left, piece.size())));
    }
    const std::string checksum = fmt::format("{:x}", crc);

    // Only the completion: the drive loop looks for it every millisecond.
    runString(R"(
        downloaded = nil
        g_http.onDownload = function(...)
            local parts = {}
            for i = 1, select('#', ...) do parts[i] = tostring(select(i, ...)) end
            downloaded = table.concat(parts, '|')
        end
        return '')");
    MemoryWatch memory{.bound = 32 << 20};
    const std::string source = url(HttpPeers::plain, fmt::format("/bytes/{}", Size));
    const int id = runInt(fmt::format("return g_http.download('{}', '/big.bin', 0)", source));
    std::string line;
    bool overran = false;
    ASSERT_TRUE(drive(
        [&] {
            overran = overran || memory.exceeded(id);
            return !(line = runString("return downloaded or ''")).empty();
        },
        std::chrono::seconds(60)));
    // A finished download keeps nothing in memory either.
    drive([&] { return (overran = overran || memory.exceeded(id)); }, std::chrono::milliseconds(200));
    EXPECT_FALSE(overran) << "resident memory rose by " << memory.rise() / (1 << 20) << " MiB";
    EXPECT_EQ(fmt::format("{}|{}||/big.bin|{}", id, source, checksum), line);
    ASSERT_NE(nullptr, g_http.getFile("big.bin"));
    EXPECT_EQ(Size, g_http.getFile("big.bin")->size);
}

TEST_F(HttpTest, DownloadProgressReportsPercentAndSpeed)
{
    // Every report passes the throttle when the driven clock moves 100 ms per reading. The peer
    // pauses between pieces: reports still queued when the download ends are dropped, so a body
    // that arrives before the logic thread runs once would leave none to see.
    std::atomic<int64_t> clock{1000};
    // Each reading advances the clock and returns the new value: 1100, 1200 and so on. Being
    // atomic, it gives distinct values even to readers on different threads.
    g_http.setTimeSource([&clock] { return clock += 100; });
    recordEvents();
    const int id =
        runInt(fmt::format("return g_http.download('{}', '/big', 0)", url(HttpPeers::plain, "/bytes/4000000?pause=5")));
    awaitEvent(fmt::format("onDownload|{}|", id));
    // The hook refers to the local clock, so it has to be removed before the test returns.
    g_http.setTimeSource(nullptr);
    // Picks percent and speed out of each progress line. Percent must not fall from one line to
    // the next, and speed must be above 0 unless percent is 0. Fewer than two reports fail the
    // test, and the recorded lines are then returned to show in the message.
    const std::string progress = runString(R"(
        local out, last = {}, -1
        for _, line in ipairs(results) do
            local percent, speed = line:match('^onDownloadProgress|%d+|[^|]*|(%d+)|(%d+)$')
            if percent then
                assert(tonumber(percent) >= last, line)
                assert(tonumber(percent) == 0 or tonumber(speed) > 0, line)
                last = tonumber(percent)
                out[#out + 1] = percent
            end
        end
        return #out > 1 and 'ok' or table.concat(results, '\n'))");
    EXPECT_EQ("ok", progress);
    EXPECT_EQ(4000000u, g_resources.readFileContents("/downloads/big").size());
}

TEST(HttpProgress, ThrottleAndPercentRules)
{
    int64_t now = 0;
    g_http.setTimeSource([&now] { return now; });
    // The rows build on each other through lastEvent. After the report at 5050, 5149 is 99 ms
    // later and held back, while 5150 is 100 ms later and passes. Time may step back, as from 5099
    // to 5050, because the hook returns whatever the row sets.
    const struct
    {
        int64_t time;
        int percent;
        bool notified;
    } steps[] = {
        {5000, 10, true},                     // the first report always passes
        {5050, 20, false},                    // within 100 ms of the last event
        {5099, 30, false}, {5050, 100, true}, // 100 percent always passes
        {5149, 40, false},                    // the 100 percent report restarted the interval
        {5150, 40, true},  {5150, 100, true},
    };
    int64_t lastEvent = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(fmt::format("{} ms, {}%", step.time, step.percent));
        now = step.time;
        EXPECT_EQ(step.notified, g_http.shouldNotifyProgress(lastEvent, step.percent));
    }
    g_http.setTimeSource(nullptr);

    // A total of 0 or less gives 0. Fractions are cut, so 2 of 3 gives 66, and the result is kept
    // between 0 and 100: 11 of 10 gives 100 and -5 of 10 gives 0. The last row uses values that do
    // not fit in 32 bits.
    const struct
    {
        int64_t current;
        int64_t total;
        int percent;
    } progress[] = {
        {5, 0, 0},     {5, -1, 0},  {0, 10, 0},
        {1, 3, 33},    {2, 3, 66},  {10, 10, 100},
        {11, 10, 100}, {-5, 10, 0}, {int64_t{3} << 40, int64_t{4} << 40, 75},
    };
    for (const auto& p : progress)
        EXPECT_EQ(p.percent, Http::calcProgress(p.current, p.total)) << p.current << " of " << p.total;
}

} // namespace
