/*
 * Drives the relay from Lua, as a script would, against fake proxies on loopback. Each test runs
 * chunks that create Protocol objects and keep results in Lua globals, which later chunks read
 * back as strings. Frames travel on the relay thread, while the script's callbacks run when the
 * test polls the dispatcher, so a test must poll before it looks at what arrived.
 */
#include <gtest/gtest.h>

#include "../net/nettest.h"
#include "framework/core/eventdispatcher.h"
#include "framework/luaengine/luainterface.h"
#include "framework/luafunctions/luafunctions.h"
#include "relayfixture.h"
#include "support/fakeproxy.h"

using namespace fakeproxy;

namespace {

class ProxyScriptTest : public RelayFixture
{
protected:
    void SetUp() override
    {
        RelayFixture::SetUp();
        g_lua.init();
        luafunctions::registerProxy();
        luafunctions::registerProtocol();
        luafunctions::registerInputMessage();
        luafunctions::registerOutputMessage();
    }
    void TearDown() override
    {
        g_lua.terminate();
        RelayFixture::TearDown();
    }

    // The call asks for one result and pops it as a string, so each chunk returns something, if
    // only ''. Globals set by one chunk remain for the next.
    std::string run(std::string_view code)
    {
        g_lua.loadBuffer(code, "test chunk");
        g_lua.safeCall(0, 1);
        return g_lua.popString();
    }
    // The condition has to return the text "true", hence the tostring in its callers.
    bool driveLua(std::string_view condition)
    {
        return nettest::pollUntil([&] {
            g_dispatcher.poll();
            return run(condition) == "true";
        });
    }
};

std::string stringMessage(const std::string& text)
{
    // The outer length counts the string's own 2-byte length too: "hi" gives 4, then 2, then the
    // two characters.
    return le16(uint32_t(text.size() + 2)) + le16(uint32_t(text.size())) + text;
}

} // namespace

TEST_F(ProxyScriptTest, ProtocolRunsOverTheRelay)
{
    FakeProxy a, b;
    EXPECT_EQ(run(R"(
        g_proxy.addProxy('127.0.0.1', )" +
                  std::to_string(a.port()) + R"(, 0)
        g_proxy.addProxy('127.0.0.1', )" +
                  std::to_string(b.port()) + R"(, 0)
        g_proxy.setMaxActiveProxies(2)
        local n = 0
        for _ in pairs(g_proxy.getProxies()) do n = n + 1 end
        return tostring(n))"),
              "2");
    ASSERT_TRUE(nettest::pollUntil([&] { return relayHeardPong(a.port()) && relayHeardPong(b.port()); }));

    // onConnect runs at once, before any byte has travelled.
    EXPECT_EQ(run(R"(
        events = {}
        proto = Protocol.create()
        proto.onConnect = function(self) table.insert(events, 'connect') end
        proto.onRecv = function(self, msg) table.insert(events, msg:getString()) end
        proto.onError = function(self, text, code) table.insert(events, 'error ' .. code) end
        proto:connect('proxy', 7171)
        return table.concat(events, ',') .. ' ' .. tostring(proto:isConnected()) .. ' ' .. tostring(proto:isConnecting()))"),
              "connect true false");

    run("local out = OutputMessage.create() out:addString('hi') proto:send(out) return ''");
    // Each proxy gets the opening frame first and the message second, so index 1 below is the
    // message.
    ASSERT_TRUE(nettest::pollUntil([&] { return a.sessionFrames().size() >= 2 && b.sessionFrames().size() >= 2; }));
    // The opening frame carries the session id, which the replies must repeat to reach this
    // protocol.
    const uint32_t id = a.sessionFrames()[0].session;
    EXPECT_EQ(a.sessionFrames()[1].rest, stringMessage("hi"));
    EXPECT_EQ(b.sessionFrames()[1].rest, stringMessage("hi"));

    // Numbers 2 and 3 wait for 1, and the second copy of 2 is dropped, so connect plus three
    // messages make four events.
    a.send(frame(id, 2, 0, stringMessage("two")));
    a.send(frame(id, 3, 0, stringMessage("three")));
    a.send(frame(id, 1, 0, stringMessage("one")));
    b.send(frame(id, 2, 0, stringMessage("two")));
    ASSERT_TRUE(driveLua("return tostring(#events >= 4)"));
    // Leaves time for a wrongly delivered duplicate to show up before the exact comparison.
    nettest::pollFor(50ms);
    g_dispatcher.poll();
    EXPECT_EQ(run("return table.concat(events, ',')"), "connect,one,two,three");

    // The proxy ends the session: onError once, with the end-of-file error.
    a.send(frame(id, 0xFFFFFFFF, 0));
    ASSERT_TRUE(driveLua("return tostring(#events >= 5)"));
    EXPECT_EQ(run("return events[5] .. ' ' .. tostring(proto:isConnected())"), "error 2 false");
    a.send(frame(id, 0xFFFFFFFF, 0));
    nettest::pollFor(50ms);
    EXPECT_EQ(run("return tostring(#events)"), "5");
}

TEST_F(ProxyScriptTest, LoopbackGoesThroughTheRelayOnlyWithProxies)
{
    // No proxy: a direct connection, which is connecting.
    EXPECT_EQ(run(R"(
        direct = Protocol.create()
        direct:connect('127.0.0.1', 1)
        return tostring(direct:isConnecting()))"),
              "true");
    FakeProxy a;
    run("g_proxy.addProxy('127.0.0.1', " + std::to_string(a.port()) + ", 0) return ''");
    // The same loopback address now counts as connected right after connect, without a wait, as a
    // relay session does.
    EXPECT_EQ(run(R"(
        relayed = Protocol.create()
        relayed:connect('127.0.0.1', 7171)
        local before = tostring(relayed:isConnected())
        relayed:disconnect()
        return before .. ' ' .. tostring(relayed:isConnected()))"),
              "true false");
}
