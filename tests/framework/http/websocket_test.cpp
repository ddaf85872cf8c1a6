/*
 * Runs the WebSocket calls that g_http gives to Lua scripts against test peers and compares the
 * events that come back line by line. A test opens a connection with open(), keeps the returned id
 * and waits in events() until enough lines for that id are in the Lua table `results`. The
 * callbacks set in SetUp() fill that table for all connections of a test, so the id in each line
 * is what tells them apart. Counts given to events() are cumulative: the open and the echo of "hi"
 * make two, an ending makes three.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "httpfixture.h"
#include "peers.h"

namespace {

class WebSocketTest : public HttpScriptTest
{
protected:
    void SetUp() override
    {
        HttpScriptTest::SetUp();
        runString(R"(
            local function record(name)
                return function(id, text) results[#results + 1] = name .. '|' .. id .. '|' .. text end
            end
            for _, name in ipairs({'onWsOpen', 'onWsMessage', 'onWsClose', 'onWsError'}) do
                g_http[name] = record(name)
            end
            return '')");
    }

    // Returns the id without waiting for the connection, so a failed handshake shows up later as
    // an onWsError line. The Lua assert reports a refused send here instead of as a missing echo.
    // The url is pasted into a single-quoted Lua string and must hold no quote or backslash.
    static int open(const std::string& url)
    {
        // Sent at once: the message waits for the handshake.
        return runInt(fmt::format("local id = g_http.ws('{}', 0) assert(g_http.wsSend(id, 'hi')) return id", url));
    }
    // The events of id so far, once `count` of them came.
    static std::string events(int id, int count, std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        // The bars on both sides of the id keep id 1 from matching lines of id 11. Doubled braces
        // come out of fmt as single ones. Too few lines give '', which the caller takes as "not
        // yet", so count must be at least 1.
        const std::string code = fmt::format(R"(
            local out = {{}}
            for _, line in ipairs(results) do
                if line:match('^%a+|{}|') then out[#out + 1] = line end
            end
            return #out >= {} and table.concat(out, '\n') or '')",
                                             id, count);
        std::string found;
        // `found` keeps the result of the last poll, so running into the limit returns an empty
        // string.
        drive([&] { return !(found = runString(code)).empty(); }, limit);
        return found;
    }
    // An id whose connection has ended refuses to send, but closing it once more still answers
    // true.
    static void expectGone(int id)
    {
        EXPECT_FALSE(runBool(fmt::format("return g_http.wsSend({}, 'late')", id)));
        EXPECT_TRUE(runBool(fmt::format("return g_http.wsClose({})", id)));
    }
};

TEST_F(WebSocketTest, EchoesAndClosesNormally)
{
    const struct
    {
        const char* name;
        std::string url;
    } peers[] = {
        {"asyncio text", url(HttpPeers::echo, "/text", "ws")},
        {"asyncio binary", url(HttpPeers::echo, "/binary", "ws")},
        {"websocketd", url(HttpPeers::websocketd, "/", "ws")},
        {"websocketd over TLS", url(HttpPeers::websocketdTls, "/", "wss")},
    };
    for (const auto& peer : peers) {
        SCOPED_TRACE(peer.name);
        const int id = open(peer.url);
        // The exact match also proves the order: the open is reported before the echo, although
        // "hi" was handed over before the handshake.
        ASSERT_EQ(fmt::format("onWsOpen|{0}|code::websocket_open\nonWsMessage|{0}|hi", id), events(id, 2));
        EXPECT_TRUE(runBool(fmt::format("return g_http.wsClose({})", id)));
        EXPECT_EQ(
            fmt::format("onWsOpen|{0}|code::websocket_open\nonWsMessage|{0}|hi\nonWsClose|{0}|close_code::normal", id),
            events(id, 3));
        expectGone(id);
    }
}

TEST_F(WebSocketTest, ServerEndingsReachScripts)
{
    const int closed = open(url(HttpPeers::echo, "/text", "ws"));
    // Waiting for the echo first makes the ending the third line of this id.
    events(closed, 2);
    runBool(fmt::format("return g_http.wsSend({}, 'close4000')", closed));
    // Whatever code the server closes with, scripts see a normal close.
    EXPECT_TRUE(events(closed, 3).ends_with(fmt::format("onWsClose|{}|close_code::normal", closed)));
    expectGone(closed);

    const int dropped = open(url(HttpPeers::echo, "/text", "ws"));
    events(dropped, 2);
    runBool(fmt::format("return g_http.wsSend({}, 'drop')", dropped));
    const std::string all = events(dropped, 3);
    // With no line feed in `all`, rfind gives npos, and npos + 1 wraps to 0, so the whole text is
    // taken.
    const std::string last = all.substr(all.rfind('\n') + 1);
    EXPECT_TRUE(last.starts_with(fmt::format("onWsError|{}|close_code::error ", dropped))) << all;
    // The wording of the reason is left open here; there must only be some text after the prefix.
    EXPECT_GT(last.size(), fmt::format("onWsError|{}|close_code::error ", dropped).size()) << all;
    expectGone(dropped);

    // open() is not used because no message is wanted: the error is the first line of this id,
    // hence the count of 1 below.
    const int refused = runInt(fmt::format("return g_http.ws('ws://127.0.0.1:{}/', 0)", httptest::freePort()));
    EXPECT_NE(std::string::npos,
              events(refused, 1).find(fmt::format("onWsError|{}|close_code::error Connection refused", refused)));
    expectGone(refused);
}

// The server sends a faulty frame and then ignores everything, a close frame too,
// without ever closing: the fault reaches the script at once, with its reason.
TEST_F(WebSocketTest, ProtocolViolationsAreReportedAtOnce)
{
    const struct
    {
        const char* command;
        const char* reason;
    } cases[] = {
        {"masked", "The WebSocket frame was masked"},
        {"reserved", "The WebSocket frame contained illegal reserved bits"},
        {"opcode", "The WebSocket frame contained an illegal opcode"},
        {"utf8", "The WebSocket frame payload was not valid utf8"},
    };
    // The peer counts the hostile connections that the client closed.
    const int probe = open(url(HttpPeers::echo, "/text", "ws"));
    int lines = 2; // open, then the echo of "hi"
    // Each call asks the peer once more and waits for one more line, so the first call waits for
    // three. The answer is the number after the last bar. If no answer comes, std::stoi throws on
    // the empty text.
    const auto closedSoFar = [&] {
        runBool(fmt::format("return g_http.wsSend({}, 'hostileclosed')", probe));
        const std::string all = events(probe, ++lines);
        return std::stoi(all.substr(all.rfind('|') + 1));
    };
    // Taken as a baseline, so that connections the peer counted earlier do not matter.
    const int before = closedSoFar();

    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const int id = open(url(HttpPeers::echo, "/text", "ws"));
        ASSERT_FALSE(events(id, 2).empty());
        runBool(fmt::format("return g_http.wsSend({}, '{}')", id, c.command));
        // The server never closes by itself, so a client that waited for its answer to a close
        // frame would miss this short limit.
        const std::string all = events(id, 3, std::chrono::seconds(1));
        ASSERT_FALSE(all.empty()) << "no report within a second";
        EXPECT_EQ(fmt::format("onWsError|{}|close_code::error {}", id, c.reason), all.substr(all.rfind('\n') + 1));
        expectGone(id);
    }
    const int expected = before + static_cast<int>(std::size(cases));
    // The peer may notice a close later than the script sees the error, so the number is asked for
    // again until it has grown by the four cases.
    EXPECT_TRUE(drive([&] { return closedSoFar() == expected; }, std::chrono::seconds(1)))
        << "the client left a faulty connection open";
    runBool(fmt::format("return g_http.wsClose({})", probe));
}

} // namespace
