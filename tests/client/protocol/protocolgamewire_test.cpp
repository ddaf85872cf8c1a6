// The game protocol over a real connection to the fake game server, which decodes
// every frame from the wire layout on its own: login, encryption and the session.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "client/game/game.h"
#include "client/protocol/protocolgame.h"
#include "framework/net/netsettings.h"
#include "support/fakegameserver.h"
#include "support/gamewire.h"
#include "support/logcapture.h"
#include "support/rsatestkey.h"

namespace {

using nlohmann::json;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

std::string zeros(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) text += " 00";
    return text;
}

class ProtocolGameWireTest : public GameWireTest
{
protected:
    static void version(uint16_t number, const std::vector<int>& features)
    {
        // Through 0, so that no feature of the version before stays on.
        g_game.setClientVersion(0);
        g_game.setClientVersion(number);
        g_game.setProtocolVersion(number);
        for (const int feature : features) g_game.enableFeature(feature);
    }

    json scenario(uint16_t number, const std::vector<int>& features, json steps)
    {
        version(number, features);
        return {{"version", number},
                {"features", features},
                {"rsa", {{"n", key.modulus()}, {"d", key.privateExponent()}}},
                {"steps", std::move(steps)}};
    }

    // The extended data is the protocol object's script answer, set before the connection completes.
    void login(const FakeGameServer& server, const std::string& account, const std::string& character = "Knight",
               const std::string& extendedData = "")
    {
        ASSERT_NE(server.port(), 0) << "the fake game server did not start";
        g_game.loginWorld(account, "pw", "Veldor", "127.0.0.1", server.port(), character, "", "sk", "");
        g_lua.loadBuffer("local protocol, data = ...; protocol.getLoginExtendedData = function() return data end",
                         "@wire");
        g_lua.pushObject(g_game.getProtocolGame());
        g_lua.pushString(extendedData);
        g_lua.safeCall(2, 0);
        ASSERT_TRUE(pollUntil([&] { return server.finished(); })) << server.errors();
        EXPECT_EQ(server.errors(), "");
    }

    const RsaTestKey key;
    LogCapture log;
};

// Each login as the fake server decodes it from the field table; the block is padded to the
// key's 128 bytes even where it travels unencrypted, with one warning naming the host.
TEST_F(ProtocolGameWireTest, LoginMessagesAsTheServerDecodesThem)
{
    struct Case
    {
        uint16_t version;
        std::vector<int> features;
        std::string account, extendedData;
        json fields;
        std::vector<std::string> absent;
    };
    const Case cases[] = {
        {860, {}, "12345", "", {{"account", 12345}, {"character", "Bob"}, {"password", "pw"}, {"padding", 114}}, {}},
        // A text that is not a number goes as 0.
        {860, {}, "abc", "", {{"account", 0}, {"block", "00 00 00 00 00 03 00 42 6F 62 02 00 70 77" + zeros(114)}}, {}},
        // Session key and character only.
        {860, {69}, "abc", "", {{"sessionKey", "sk"}, {"character", "Bob"}, {"padding", 118}}, {"account", "password"}},
        // The script's extended data goes last; an empty answer adds nothing.
        {860, {}, "12345", "xy", {{"extendedData", "xy"}, {"padding", 110}}, {}},
        {860, {}, "12345", "", {{"padding", 114}}, {"extendedData"}},
        // The appearances hash, and no content revision even with feature 65.
        {1334, {65}, "12345", "", {{"versionText", "1334"}, {"appearancesHash", ""}}, {"contentRevision"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.version << " " << c.account << " " << c.extendedData);
        auto plan = scenario(c.version, c.features, json::array({{{"expect", "login"}}, {{"close", true}}}));
        plan["login"] = c.fields;
        FakeGameServer server(plan);
        log.restart();
        ASSERT_NO_FATAL_FAILURE(login(server, c.account, "Bob", c.extendedData));
        const auto logins = server.events("login");
        ASSERT_EQ(logins.size(), 1u);
        for (const auto& name : c.absent) EXPECT_FALSE(logins[0]["fields"].contains(name)) << name;
        EXPECT_THAT(log.messages(Fw::LogWarning), ElementsAre(HasSubstr("127.0.0.1")));
        EXPECT_THAT(log.all(), Not(HasSubstr("pw")));
        // The server's orderly close ends the session without an error event.
        ASSERT_TRUE(pollUntil([] { return !g_game.getProtocolGame(); }));
        EXPECT_THAT(events(), Not(Contains(StartsWith("onConnectionError"))));
        clearEvents();
    }
}

// The frame as a whole: the classic size field 0x85, the five bytes before the block and the block.
TEST_F(ProtocolGameWireTest, LoginFrameWithoutFeatures)
{
    auto plan = scenario(860, {}, json::array({{{"expect", "login"}}, {{"close", true}}}));
    FakeGameServer server(plan);
    ASSERT_NO_FATAL_FAILURE(login(server, "12345", "Bob"));
    const auto logins = server.events("login");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0]["frame"], "85 00 0A 0A 00 5C 03 00 39 30 00 00 03 00 42 6F 62 02 00 70 77" + zeros(114));
}

TEST_F(ProtocolGameWireTest, ChallengeRsaAndXteaAt1098)
{
    // Login success: player id 0x10000001, beat 50, can report bugs, two bytes unused from 1054 and 1058.
    auto plan = scenario(1098, {1, 2, 3, 24, 50, 63},
                         FakeGameServer::sessionWithPings("1F 44 33 22 11 55", "17 01 00 00 10 32 00 01 00 00"));
    plan["login"] = {{"keyMarker", 0},
                     {"account", "acc"},
                     {"character", "Knight"},
                     {"password", "pw"},
                     {"challengeTimestamp", 0x11223344},
                     {"challengeRandom", 0x55},
                     {"padding", 88}};
    g_game.setPingDelay(200);
    FakeGameServer server(plan);
    ASSERT_NO_FATAL_FAILURE(login(server, "acc"));

    // The key words in the block are the ones every later frame was decrypted with.
    const auto logins = server.events("login");
    ASSERT_EQ(logins.size(), 1u);
    const auto words = logins[0]["fields"]["key"].get<std::vector<uint32_t>>();
    EXPECT_NE(words, (std::vector<uint32_t>{0, 0, 0, 0}));
    std::string keyBytes;
    for (const uint32_t word : words)
        for (int i = 0; i < 4; ++i) keyBytes += fmt::format(" {:02X}", (word >> (8 * i)) & 0xFF);
    EXPECT_EQ(logins[0]["fields"]["block"],
              "00" + keyBytes + " 00 03 00 61 63 63 06 00 4B 6E 69 67 68 74 02 00 70 77 44 33 22 11 55" + zeros(88));
    EXPECT_THAT(server.messages(), ::testing::ElementsAre("A0 02 00 01 00", "1D", "1E"));
    ASSERT_TRUE(pollUntil([] { return !g_game.getProtocolGame(); }));
    const auto all = events();
    for (const char* event : {"onLogin()", "onGameStart()", "onPing()", "onGameEnd()"})
        EXPECT_THAT(all, Contains(event));
    EXPECT_THAT(all, Contains(StartsWith("onPingBack(")));
    EXPECT_THAT(all, Not(Contains(StartsWith("onConnectionError"))));
    EXPECT_TRUE(log.messages(Fw::LogWarning).empty()) << log.all();
}

TEST_F(ProtocolGameWireTest, WorldLineBlockFramingAndSequenceNumbersAt1412)
{
    // The challenge carries one more byte from 1405 on.
    auto plan = scenario(1412, {1, 2, 3, 50, 63},
                         json::array({{{"send", "1F 44 33 22 11 55 07"}},
                                      {{"expect", "login"}},
                                      // id, beat, can report bugs, two unused bytes, exiva options
                                      {{"send", "17 01 00 00 10 32 00 01 00 00 00"}},
                                      {{"send", "0F"}},
                                      {{"expect", "A0 02 00 01 00"}},
                                      {{"close", true}}}));
    plan["login"] = {{"versionText", "1412"},  {"appearancesHash", ""}, {"account", "acc"},
                     {"character", "Knight"},  {"password", "pw"},      {"challengeTimestamp", 0x11223344},
                     {"challengeRandom", 0x55}};
    FakeGameServer server(plan);
    ASSERT_NO_FATAL_FAILURE(login(server, "acc"));

    const auto world = server.events("world");
    ASSERT_EQ(world.size(), 1u);
    EXPECT_EQ(world[0]["name"], "Veldor");
    // Block framing: the block count, the sequence number 0, the plain fill byte, then the message.
    const auto logins = server.events("login");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_THAT(logins[0]["frame"].get<std::string>(), StartsWith("12 00 00 00 00 00 02 0A 0A 00 84 05"));
    EXPECT_THAT(server.messages(), ::testing::ElementsAre("A0 02 00 01 00"));
    ASSERT_TRUE(pollUntil([] { return !g_game.getProtocolGame(); }));
    EXPECT_THAT(events(), Contains("onGameStart()"));
}

// A reset, unlike the orderly close, is a connection error; both end the session.
TEST_F(ProtocolGameWireTest, ResetIsAConnectionError)
{
    FakeGameServer server(scenario(860, {}, json::array({{{"expect", "login"}}, {{"reset", true}}})));
    ASSERT_NO_FATAL_FAILURE(login(server, "1"));
    ASSERT_TRUE(pollUntil([] { return !g_game.getProtocolGame(); }));
    EXPECT_THAT(events(), Contains(StartsWith("onConnectionError(")));
}

// The script class: create makes a game protocol, sendExtendedOpcode waits for the server's
// permission, and a buffer too long for a string field fails the call with nothing sent.
TEST_F(ProtocolGameWireTest, ScriptsSendExtendedOpcodes)
{
    runLua("assert(ProtocolGame.create():getClassName() == 'ProtocolGame')");
    auto plan = scenario(860, {},
                         json::array({{{"expect", "login"}},
                                      {{"send", "32 00 00 00"}},
                                      {{"expect", "32 05 02 00 61 62"}},
                                      {{"expectClose", true}}}));
    FakeGameServer server(plan);
    ASSERT_NE(server.port(), 0);
    g_game.loginWorld("1", "pw", "Veldor", "127.0.0.1", server.port(), "Bob", "", "", "");
    const auto protocol = g_game.getProtocolGame();
    const auto send = [&](const std::string& code) {
        g_lua.loadBuffer("local protocol = ...\n" + code, "@wire");
        g_lua.pushObject(protocol);
        g_lua.safeCall(1, 0);
    };
    send("protocol:sendExtendedOpcode(5, 'ab')");
    EXPECT_THAT(log.errors(), ElementsAre("Unable to send extended opcode 5, extended opcodes are not enabled"));
    ASSERT_TRUE(pollUntil([&] { return protocol->isExtendedOpcodeEnabled(); })) << server.errors();
    send("assert(not pcall(protocol.sendExtendedOpcode, protocol, 6, string.rep('x', 70000)))\n"
         "protocol:sendExtendedOpcode(5, 'ab')");
    ASSERT_TRUE(pollUntil([&] { return server.messages().size() == 1; })) << server.errors();
    g_game.processDisconnect();
    ASSERT_TRUE(pollUntil([&] { return server.finished(); }));
    EXPECT_EQ(server.errors(), "");
}

} // namespace
