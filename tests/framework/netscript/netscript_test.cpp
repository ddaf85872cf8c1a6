/*
 * Runs Lua chunks against the script bindings for servers, connections, protocols and messages,
 * and checks what they return from C++. The fixture starts the Lua state and registers the
 * bindings, and its run helpers evaluate one chunk and pop its single result. Network events come
 * later than the chunk that asks for them, so handlers record what they saw in Lua globals such as
 * events, and the test polls until a second chunk finds it there. Real loopback sockets stand at
 * the other end, so the exact bytes sent and received can be compared.
 */
#include <string>

#include <gtest/gtest.h>

#include "../net/nettest.h"
#include "framework/core/eventdispatcher.h"
#include "framework/core/logger.h"
#include "framework/luaengine/luainterface.h"
#include "framework/luafunctions/luafunctions.h"
#include "framework/net/connection.h"
#include "framework/net/netsettings.h"

using namespace nettest;

namespace {

// Gives a test a running Lua state with the five network classes registered. Globals set by one
// chunk stay visible to later chunks of the same test, which is how handlers and checks share
// data.
class NetScriptTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A process-wide setting, so TearDown puts it back to 0 for the tests that follow.
        NetSettings::setClientVersion(1098);
        g_lua.init();
        luafunctions::registerServer();
        luafunctions::registerConnection();
        luafunctions::registerProtocol();
        luafunctions::registerInputMessage();
        luafunctions::registerOutputMessage();
    }
    void TearDown() override
    {
        // The Lua state ends first, then a condition that is never true keeps the loop polling for
        // the full 20 ms, so network and dispatcher work still queued runs here and not in the
        // next test.
        g_lua.terminate();
        drive([] { return false; }, 20ms);
        NetSettings::setClientVersion(0);
    }

    // The three run helpers call the chunk with no arguments and ask for one result, which the pop
    // then takes off the stack. A chunk should therefore return a value of the matching type; one
    // with nothing to report returns '' or 'ok'. When a Lua assert fails, 'ok' is not returned and
    // the comparison in C++ fails.
    std::string runString(std::string_view code)
    {
        g_lua.loadBuffer(code, "test chunk");
        g_lua.safeCall(0, 1);
        return g_lua.popString();
    }
    bool runBool(std::string_view code)
    {
        g_lua.loadBuffer(code, "test chunk");
        g_lua.safeCall(0, 1);
        return g_lua.popBoolean();
    }
    int runInt(std::string_view code)
    {
        g_lua.loadBuffer(code, "test chunk");
        g_lua.safeCall(0, 1);
        return g_lua.popInteger();
    }

    // Network callbacks run inside Connection::poll, dispatched work inside g_dispatcher.poll.
    static bool drive(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms)
    {
        // The dispatcher is polled before the condition is asked, so the condition already sees
        // the work dispatched in the same round. The result tells whether the condition held
        // within the limit.
        return pollUntil(
            [&] {
                g_dispatcher.poll();
                return done();
            },
            limit);
    }
    // The condition is a whole chunk with its own return, and it runs again in every polling
    // round, so it should only read state and not change it.
    bool driveLua(std::string_view condition)
    {
        return drive([&] { return runBool(condition); });
    }
};

TEST_F(NetScriptTest, ClassTablesHoldTheirFunctions)
{
    // In these rows the names listed are as many as the count. The two checks together thus fix
    // the exact set: an added function breaks the count, a renamed one leaves a name missing.
    const struct
    {
        const char* name;
        int count;
        const char* someNames;
    } classes[] = {
        {"Server", 4, "create close isOpen acceptNext"},
        {"Connection", 1, "getIp"},
        {"Protocol", 15,
         "create connect disconnect isConnected isConnecting getConnection setConnection send recv setXteaKey "
         "getXteaKey generateXteaKey enableXteaEncryption enabledSequencedPackets enableChecksum"},
        {"InputMessage", 18,
         "create setBuffer getBuffer skipBytes getU8 getU16 getU32 getU64 getString peekU8 peekU16 peekU32 peekU64 "
         "decryptRsa getReadSize getUnreadSize getMessageSize eof"},
        {"OutputMessage", 16,
         "create setBuffer getBuffer reset addU8 addU16 addU32 addU64 addString addBytes addPaddingBytes encryptRsa "
         "getMessageSize setMessageSize getWritePos setWritePos"},
    };
    for (const auto& c : classes) {
        SCOPED_TRACE(c.name);
        // Only function values are counted, so other fields of the class table, such as the string
        // __baseName, do not disturb the number.
        EXPECT_EQ(c.count, runInt(fmt::format(R"(
            local n = 0
            for _, v in pairs({}) do if type(v) == 'function' then n = n + 1 end end
            return n)",
                                              c.name)));
        // The pattern %S+ splits the list at spaces. Missing names are gathered in one string, so
        // a failure shows them together.
        EXPECT_EQ("", runString(fmt::format(R"(
            local missing = ''
            for name in string.gmatch('{}', '%S+') do
                if type({}[name]) ~= 'function' then missing = missing .. name .. ' ' end
            end
            return missing)",
                                            c.someNames, c.name)));
    }
    EXPECT_EQ("LuaObject", runString("return Protocol.__baseName"));
    // Scripts get no constructor for a connection; in these tests they receive one from onAccept
    // or from getConnection.
    EXPECT_TRUE(runBool("return Connection.create == nil"));
}

// Sizes are counted from where the message starts in the buffer, which is position 8 after create:
// writing one byte at position 10 ends at 11 and gives a size of 11 - 8 = 3. Likewise 65536 + 12
// is taken as 12, and the byte written there ends a message of 13 - 8 = 5 bytes. Padding up to
// 65536 fills the buffer, and that position reads back as 0 in 16 bits.
TEST_F(NetScriptTest, MessagesRoundTripThroughScripts)
{
    // Numbers are written low byte first, so 0x1234 becomes 34 12.
    EXPECT_EQ("34 12", hex(runString(R"(
        local out = OutputMessage.create()
        out:addU16(0x1234)
        return out:getBuffer())")));

    // setBuffer copies the bytes as already read: the body is there, reading is at its end.
    EXPECT_EQ("ok", runString(R"(
        local out = OutputMessage.create()
        out:addU16(0x1234)
        out:addString('hello')
        local msg = InputMessage.create()
        msg:setBuffer(out:getBuffer())
        assert(msg:getBuffer() == out:getBuffer(), #msg:getBuffer() .. ' ' .. #out:getBuffer())
        assert(msg:getMessageSize() == 9 and msg:getReadSize() == 9 and msg:getUnreadSize() == 0)
        assert(msg:eof())
        -- addBytes takes a text that ends at the first zero byte; setBuffer keeps them all.
        out:reset()
        out:addBytes('a\0b')
        assert(out:getMessageSize() == 1)
        out:setBuffer('a\0b')
        assert(out:getMessageSize() == 3 and out:getBuffer() == 'a\0b')
        return 'ok')"));
    // The string carries a 16-bit length before its letters: 2 bytes for the number, 2 for the
    // length 5 and 5 letters make the 9 bytes.
    EXPECT_EQ("34 12 05 00 68 65 6C 6C 6F", hex(runString(R"(
        local out = OutputMessage.create()
        out:addU16(0x1234)
        out:addString('hello')
        return out:getBuffer())")));

    // An explicit write position moves the next write; the gap it leaves is zeros of the message.
    EXPECT_EQ("00 00 07", hex(runString(R"(
        local out = OutputMessage.create()
        out:setWritePos(10)
        out:addU8(7)
        assert(out:getWritePos() == 11, 'write pos ' .. out:getWritePos())
        assert(out:getMessageSize() == 3, 'message size ' .. out:getMessageSize())
        return out:getBuffer())")));
    // The write position is 16 bits wide for scripts: the low 16 bits of a larger number.
    EXPECT_EQ("00 00 00 00 09", hex(runString(R"(
        local out = OutputMessage.create()
        out:setWritePos(65536 + 12)
        out:addU8(9)
        local text = out:getBuffer()
        out:reset()
        out:addPaddingBytes(65536 - out:getWritePos(), 1)
        assert(out:getWritePos() == 0, 'the end of a full buffer is ' .. out:getWritePos())
        return text)")));
}

TEST_F(NetScriptTest, ProtocolAccessorsFromScripts)
{
    // The four key words go in as separate arguments and come back as one Lua table, in the same
    // order.
    EXPECT_EQ("1 2 3 4", runString(R"(
        local p = Protocol.create()
        p:setXteaKey(1, 2, 3, 4)
        local k = p:getXteaKey()
        return table.concat(k, ' '))"));
    // Without a connection the switches can still be set, nil is accepted as a connection, and
    // both state queries answer false. Of the generated key only the number of words is checked.
    EXPECT_TRUE(runBool(R"(
        local p = Protocol.create()
        p:generateXteaKey()
        p:enableXteaEncryption()
        p:enableChecksum()
        p:enabledSequencedPackets()
        p:setConnection(nil)
        return #p:getXteaKey() == 4 and p:getConnection() == nil and not p:isConnected() and not p:isConnecting())"));
}

TEST_F(NetScriptTest, MessageErrorsAreCatchableScriptErrors)
{
    // The 'ab' row fails although two bytes are present, because setBuffer leaves the read
    // position at the end. The length 65537 is one more than the 65536 bytes a buffer holds.
    const struct
    {
        const char* code;
        const char* error;
    } cases[] = {
        {"InputMessage.create():getU8()", "InputMessage eof reached"},
        {"local m = InputMessage.create() m:setBuffer('ab') m:getU16()", "InputMessage eof reached"},
        {"InputMessage.create():setBuffer(string.rep('x', 65537))", "InputMessage max buffer size reached"},
        {"OutputMessage.create():addBytes(string.rep('x', 65537))", "OutputMessage max buffer size reached"},
        {"OutputMessage.create():encryptRsa()", "rsa encryption failed"}, // no key loaded
        {"Protocol.create():send(nil)", "Protocol::send needs an OutputMessage"},
        {"Protocol.create():send(InputMessage.create(), false)", "Protocol::send needs an OutputMessage"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // pcall catches the error inside Lua, so the chunk itself still ends normally and returns
        // the text. The text is searched, not compared whole, as more may stand around the
        // message.
        const std::string error = runString(fmt::format(R"(
            local ok, err = pcall(function() {} end)
            return ok and 'no error' or tostring(err))",
                                                        c.code));
        EXPECT_NE(std::string::npos, error.find(c.error)) << error;
    }
    // A member called on nil is skipped with a warning, not an error.
    EXPECT_TRUE(runBool(R"(
        InputMessage.setBuffer(nil, 'abc')
        OutputMessage.addU8(nil, 1)
        return Protocol.isConnected(nil) == false and Server.isOpen(nil) == false and Connection.getIp(nil) == 0)"));
    // Five calls on nil were made above, so the last five log entries must be their warnings. The
    // calls joined by "and" run only while the earlier ones gave their default, so a wrong default
    // also leaves fewer warnings. The size check comes first because size() - 5 would wrap around
    // on a shorter history.
    const auto& history = g_logger.history();
    ASSERT_GE(history.size(), 5u);
    for (std::size_t i = history.size() - 5; i < history.size(); ++i)
        EXPECT_NE(std::string::npos, history[i].message.find("passed object is nil")) << history[i].message;

    // The state and the objects stay usable after a caught error.
    EXPECT_EQ("12 00", hex(runString(R"(
        local out = OutputMessage.create()
        pcall(function() out:addBytes(string.rep('x', 65537)) end)
        out:addU16(0x12)
        return out:getBuffer())")));
}

// Follows one connection through connect, receive and error. Each handler appends a line to
// events, and the test waits for the list to grow before it reads the new entry. Both handlers
// call recv, so a read is pending when the peer closes, and that close arrives as onError.
TEST_F(NetScriptTest, ProtocolRaisesItsScriptEvents)
{
    Peer peer;
    // The text goes through fmt, so a literal Lua table is written with doubled braces; the single
    // pair takes the peer's port.
    g_lua.loadBuffer(fmt::format(R"(
        events = {{}}
        proto = Protocol.create()
        proto.onConnect = function(self)
            table.insert(events, 'connect')
            local out = OutputMessage.create()
            out:addU16(0x1234)
            self:send(out)
            self:recv()
        end
        proto.onRecv = function(self, msg)
            local a, b = msg:peekU16(), msg:peekU16()
            local value = msg:getU16()
            local text = msg:getString()
            local before = msg:getReadSize()
            local ok, err = pcall(function() return msg:peekU64() end)
            table.insert(events, string.format('recv %x %x %x %s %d %s %s %d', a, b, value, text, before,
                tostring(ok), tostring(err):match('InputMessage eof reached') or err, msg:getReadSize()))
            self:recv()
        end
        proto.onError = function(self, text, code)
            table.insert(events, 'error ' .. code)
        end
        proto:connect('127.0.0.1', {})
        return proto:isConnecting())",
                                 peer.port()),
                     "test chunk");
    // The connection is made in the background: the chunk returns while the protocol is still
    // connecting, and onConnect comes only from the polling below.
    g_lua.safeCall(0, 1);
    EXPECT_TRUE(g_lua.popBoolean());
    ASSERT_TRUE(peer.accept());
    ASSERT_TRUE(driveLua("return #events >= 1"));
    EXPECT_EQ("connect", runString("return events[1]"));
    EXPECT_TRUE(runBool("return proto:isConnected() and proto:getConnection() ~= nil"));
    // A 16-bit length of 2 goes before the two bytes of the body.
    EXPECT_EQ("02 00 34 12", hex(peer.read(4)));

    // The length 9 covers the number, the string with its length, and three spare bytes. The read
    // size of 8 counts the length field too: 2 + 2 + 2 + 2. peekU64 needs 8 bytes where 3 are
    // left, so it raises an error and the read size stays at 8.
    peer.send(bytes({9, 0, 0xCD, 0xAB, 2, 0, 'h', 'i', 1, 2, 3}));
    ASSERT_TRUE(driveLua("return #events >= 2"));
    EXPECT_EQ("recv abcd abcd abcd hi 8 false InputMessage eof reached 8", runString("return events[2]"));

    peer.close();
    ASSERT_TRUE(driveLua("return #events >= 3"));
    // Only the word is compared; the error number behind it is left open.
    EXPECT_EQ("error", runString("return events[3]:sub(1, 5)"));
    EXPECT_FALSE(runBool("return proto:isConnected()"));
}

TEST_F(NetScriptTest, ServerCreatedFromScriptAcceptsAProtocol)
{
    uint16_t port;
    {
        // A free port, released for the script's server to take.
        asio::io_context io;
        // Port 0 lets the system choose. The acceptor closes at the end of this block, before the
        // script tries to listen on the same port.
        asio::ip::tcp::acceptor probe(io, {asio::ip::address_v4::loopback(), 0});
        port = probe.local_endpoint().port();
    }
    // server, client, accepted and connected are Lua globals so that the later chunks can reach
    // them.
    g_lua.loadBuffer(fmt::format(R"(
        accepted = {{}}
        server = Server.create({0})
        if not server then return false end
        server.onAccept = function(self, connection, text, code)
            table.insert(accepted, {{ ip = connection:getIp(), code = code }})
        end
        server:acceptNext()
        client = Protocol.create()
        client.onConnect = function(self) connected = true end
        client:connect('127.0.0.1', {0})
        return server:isOpen())",
                                 port),
                     "test chunk");
    g_lua.safeCall(0, 1);
    ASSERT_TRUE(g_lua.popBoolean());
    // Accepting and connecting are reported by separate handlers in no fixed order, so the wait
    // asks for both.
    ASSERT_TRUE(driveLua("return #accepted == 1 and connected == true"));
    // The address in network byte order, as the socket layer holds it.
    EXPECT_EQ(0x0100007F, runInt("return accepted[1].ip"));
    EXPECT_EQ(0, runInt("return accepted[1].code"));
    EXPECT_FALSE(runBool("server:close() client:disconnect() return server:isOpen()"));

    // A port already listened on gives nil, and the reason is logged.
    Peer busy;
    EXPECT_TRUE(runBool(fmt::format("return Server.create({}) == nil", busy.port())));
    // The expected text is built from the same error code, so it carries the wording of the system
    // the test runs on.
    const std::string bindError =
        std::system_error(asio::error::make_error_code(asio::error::address_in_use), "bind").what();
    ASSERT_FALSE(g_logger.history().empty());
    EXPECT_EQ("Failed to initialize server: " + bindError, g_logger.history().back().message);
}

// A handler that connects again from "onError" keeps its new connection.
TEST_F(NetScriptTest, OnErrorMayConnectAgain)
{
    // The first peer takes the opening connection, the second the one made from onError. In the
    // script the onError port comes first, so second.port() is the first format argument.
    Peer first, second;
    g_lua.loadBuffer(fmt::format(R"(
        proto = Protocol.create()
        connects = 0
        proto.onConnect = function(self)
            connects = connects + 1
            local out = OutputMessage.create()
            out:addString('hello ' .. connects)
            self:send(out)
            self:recv()
        end
        proto.onError = function(self, text, code)
            self:connect('127.0.0.1', {})
        end
        proto:connect('127.0.0.1', {}))",
                                 second.port(), first.port()),
                     "test chunk");
    g_lua.safeCall(0, 0);
    ASSERT_TRUE(first.accept());
    ASSERT_TRUE(driveLua("return connects == 1"));
    // The close raises onError, which connects to the second peer while the error of the old
    // connection is still being handled. Cleaning up after that error must not drop the new
    // connection.
    first.close();
    ASSERT_TRUE(second.accept());
    EXPECT_TRUE(driveLua("return connects == 2"));
    // The length 9 is the string's own 2-byte length plus the 7 letters of "hello 2"; with the
    // leading length that makes 11 bytes to read.
    EXPECT_EQ(hex(le16(9) + le16(7) + "hello 2"), hex(second.read(11)));
    EXPECT_TRUE(runBool("return proto:isConnected()"));
    // runString pops a result, hence the empty string returned after the disconnect.
    runString("proto:disconnect() return ''");
}

} // namespace
