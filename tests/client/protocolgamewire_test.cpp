// The game protocol over a real connection to the fake game server, which decodes
// every frame from the wire layout on its own: login, encryption and the session.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/game.h"
#include "client/protocolgame.h"
#include "framework/net/netsettings.h"
#include "support/fakegameserver.h"
#include "support/gamewire.h"
#include "support/logcapture.h"
#include "support/rsatestkey.h"

namespace {

using nlohmann::json;
using ::testing::Contains;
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

    void login(const FakeGameServer& server, const std::string& account, const std::string& character = "Knight")
    {
        ASSERT_NE(server.port(), 0) << "the fake game server did not start";
        g_game.loginWorld(account, "pw", "Veldor", "127.0.0.1", server.port(), character, "", "", "");
        ASSERT_TRUE(pollUntil([&] { return server.finished(); })) << server.errors();
        EXPECT_EQ(server.errors(), "");
    }

    const RsaTestKey key;
    LogCapture log;
};

TEST_F(ProtocolGameWireTest, LoginFrameWithoutFeatures)
{
    auto plan = scenario(860, {}, json::array({{{"expect", "login"}}, {{"close", true}}}));
    plan["login"] = {{"account", 12345}, {"character", "Bob"}, {"password", "pw"}, {"padding", 114}};
    FakeGameServer server(plan);
    ASSERT_NO_FATAL_FAILURE(login(server, "12345", "Bob"));

    // Frame length 0x85: the five bytes before the block and the block of the key's 128 bytes.
    const auto logins = server.events("login");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0]["frame"], "85 00 0A 0A 00 5C 03 00 39 30 00 00 03 00 42 6F 62 02 00 70 77" + zeros(114));
    const auto warnings = log.messages(Fw::LogWarning);
    EXPECT_THAT(warnings, Contains(HasSubstr("127.0.0.1")));
    EXPECT_THAT(log.all(), Not(HasSubstr("pw")));
    // The server's orderly close ends the session without an error event.
    ASSERT_TRUE(pollUntil([] { return !g_game.getProtocolGame(); }));
    EXPECT_THAT(events(), Not(Contains(StartsWith("onConnectionError"))));
}

// Login success, the game start with its fight-mode message, and with feature 24 both pings.
const json SessionSteps = json::array({
    // player id 0x10000001, beat 50, can report bugs, two bytes unused from 1054 and 1058
    {{"send", "17 01 00 00 10 32 00 01 00 00"}},
    {{"send", "0F"}},
    // fight mode 2, chase mode 0, safe fight on, PvP mode 0 (feature 50)
    {{"expect", "A0 02 00 01 00"}},
    {{"expect", "1D"}},
    {{"send", "1E"}},
    {{"send", "1D"}},
    {{"expect", "1E"}},
    {{"close", true}},
});

TEST_F(ProtocolGameWireTest, ChallengeRsaAndXteaAt1098)
{
    auto steps = json::array({{{"send", "1F 44 33 22 11 55"}}, {{"expect", "login"}}});
    for (const auto& step : SessionSteps) steps.push_back(step);
    auto plan = scenario(1098, {1, 2, 3, 24, 50, 63}, steps);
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
    EXPECT_NE(logins[0]["fields"]["key"], json::array({0, 0, 0, 0}));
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

} // namespace
