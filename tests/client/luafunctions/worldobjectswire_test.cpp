// ProtocolGame's script names over a real connection to the fake game server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "client/game/game.h"
#include "client/protocol/protocolgame.h"
#include "support/fakegameserver.h"
#include "support/gamewire.h"
#include "support/logcapture.h"
#include "support/rsatestkey.h"

namespace {

using nlohmann::json;

class ProtocolGameScriptTest : public GameWireTest
{
protected:
    // The chunk must return one value: safeCall asks for a single result, and popString takes it
    // off the stack as the text handed back.
    static std::string runLuaString(const std::string& code)
    {
        g_lua.loadBuffer(code, "@extended opcodes");
        g_lua.safeCall(0, 1);
        return g_lua.popString();
    }

    // The server gets the modulus and private exponent from this one key, so both halves always
    // belong together.
    const RsaTestKey key;
};

TEST_F(ProtocolGameScriptTest, ExtendedOpcodesGoOutFramedAndAnOverlongBufferSendsNothing)
{
    g_game.setClientVersion(0);
    g_game.setClientVersion(860);
    g_game.setProtocolVersion(860);
    // The server turns extended opcodes on; the client's messages follow in order.
    FakeGameServer server({{"version", 860},
                           {"features", json::array()},
                           {"rsa", {{"n", key.modulus()}, {"d", key.privateExponent()}}},
                           {"steps", json::array({{{"expect", "login"}},
                                                  {{"send", "32 00 00 00"}},
                                                  {{"expect", "32 05 03 00 61 62 63"}},
                                                  {{"expect", "32 06 01 00 7A"}},
                                                  {{"close", true}}})}});
    ASSERT_NE(server.port(), 0) << "the fake game server did not start";
    g_game.loginWorld("acc", "pw", "Veldor", "127.0.0.1", server.port(), "Knight", "", "sk", "");
    // Login runs asynchronously, so the script has to wait until the server's 32 00 00 00 has been
    // handled and the protocol reports extended opcodes enabled.
    ASSERT_TRUE(pollUntil([] {
        const auto protocol = g_game.getProtocolGame();
        return protocol && protocol->isExtendedOpcodeEnabled();
    })) << server.errors();

    g_lua.pushObject(g_game.getProtocolGame());
    g_lua.setGlobal("protocol");
    // pcall turns the error for 65537 bytes, one over the limit, into a false result, so the chunk
    // goes on to send 'z'. On the wire 'abc' under opcode 5 is 32, 05, the length 3 as 03 00, low
    // byte first, then 61 62 63.
    EXPECT_THAT(runLuaString(R"(
        protocol:sendExtendedOpcode(5, 'abc')
        local ok, err = pcall(protocol.sendExtendedOpcode, protocol, 6, string.rep('x', 65537))
        protocol:sendExtendedOpcode(6, 'z')
        return tostring(ok) .. ' ' .. tostring(err)
    )"),
                ::testing::AllOf(::testing::StartsWith("false "), ::testing::HasSubstr("string length > 65536")));
    ASSERT_TRUE(pollUntil([&] { return server.finished(); })) << server.errors();
    EXPECT_EQ(server.errors(), "");
    // ElementsAre fixes both count and order, so any bytes from the refused call would show up
    // between these two messages.
    EXPECT_THAT(server.messages(), ::testing::ElementsAre("32 05 03 00 61 62 63", "32 06 01 00 7A"));
}

} // namespace
