// A session with the fake game server that receives one message of each progression family
// (feature switches, prey, task board, rewards, forge, imbuement, wheel, proficiency, soulseals)
// and stays online until the client leaves.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/game/game.h"
#include "client/protocol/protocolgame.h"
#include "support/fakegameserver.h"
#include "support/gamewire.h"
#include "support/logcapture.h"
#include "support/rsatestkey.h"

namespace {

using nlohmann::json;
using ::testing::Contains;
using ::testing::StartsWith;

using ProgressionWireTest = GameWireTest;

// The client is driven against a scripted server: the plan lists what to send and expect, the
// client logs in over a loopback socket, and the test then watches the events the messages raise.
// Event names are checked, not their arguments or their order.
TEST_F(ProgressionWireTest, EveryFamilyArrivesAndTheSessionStays)
{
    const RsaTestKey key;
    LogCapture log;
    const std::vector<int> features = {1, 2, 3, 50, 63};
    // Features are cleared only when the client version changes. Going through 0 makes 1412 a
    // change even if an earlier test left it set, so no old feature survives. The features are
    // enabled afterwards because the version change would wipe them.
    g_game.setClientVersion(0);
    g_game.setClientVersion(1412);
    g_game.setProtocolVersion(1412);
    for (const int feature : features) g_game.enableFeature(feature);
    // Each entry is one message as hex bytes. In the first, 61 is hexadecimal for 97, the feature
    // checked further down. It has to stay ahead of the prey messages, whose handling depends on
    // that feature.
    const std::vector<std::string> messages = {
        "43 01 00 61 01",
        "E6 01 02 03 04",
        "E8 01 01 0A 00 00 00 02",
        "5B 02 00",
        "DE 07",
        "E5 00",
        "89",
        "8A 00 00 01 64 00 02 65 00 03 03",
        "EC",
        "5F 01 00 00 00 00",
        "5C 05 00 0A 00 00 00 01",
        "BA 00 00 00",
    };
    // The login exchange comes first, and the progression messages are appended behind it, so they
    // reach a client that has already entered the game.
    json steps = json::array({{{"send", "1F 44 33 22 11 55 07"}},
                              {{"expect", "login"}},
                              {{"send", "17 01 00 00 10 32 00 01 00 00 00"}},
                              {{"send", "0F"}},
                              {{"expect", "A0 02 00 01 00"}}});
    for (const auto& message : messages) steps.push_back({{"send", message}});
    // As the last step, this keeps the server's script unfinished until the client closes the
    // connection, which is what the wait on finished() relies on.
    steps.push_back({{"expectClose", true}});
    json plan = {{"version", 1412},
                 {"features", features},
                 {"rsa", {{"n", key.modulus()}, {"d", key.privateExponent()}}},
                 {"steps", steps}};
    plan["login"] = {{"account", "acc"}, {"character", "Knight"}, {"password", "pw"}};
    FakeGameServer server(plan);
    ASSERT_NE(server.port(), 0) << "the fake game server did not start";
    g_game.loginWorld("acc", "pw", "Veldor", "127.0.0.1", server.port(), "Knight", "", "", "");

    const std::vector<std::string> wanted = {
        "onPreyInactive(",  "onTaskHuntingShopData(",         "onDailyRewardCollectionState(",
        "onRewardHistory(", "onCloseForgeCloseWindows(",      "onCloseImbuementWindow(",
        "onDestinyWheel(",  "onWeaponProficiencyExperience(",
    };
    // Messages arrive asynchronously, so the test waits for the proficiency event to be the newest
    // one. A timeout prints the server's own errors, which tell a failed exchange from a missing
    // event.
    ASSERT_TRUE(pollUntil([&] {
        const auto all = events();
        return !all.empty() && all.back().starts_with("onWeaponProficiencyExperience(");
    })) << server.errors();
    const auto all = events();
    for (const auto& event : wanted) EXPECT_THAT(all, Contains(StartsWith(event)));
    // Feature 97 was switched on by the first message: the free rerolls raised nothing.
    EXPECT_THAT(all, ::testing::Not(Contains(StartsWith("onPreyFreeRerolls("))));
    EXPECT_TRUE(g_game.getFeature(97));
    EXPECT_TRUE(g_game.getProtocolGame());
    EXPECT_TRUE(log.errors().empty()) << log.all();

    // The client has to leave before the wait below, since the server's last step is met only by a
    // closed connection.
    g_game.processDisconnect();
    ASSERT_TRUE(pollUntil([&] { return server.finished(); }));
    EXPECT_EQ(server.errors(), "");
}

} // namespace
