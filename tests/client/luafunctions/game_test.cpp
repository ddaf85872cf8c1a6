// g_game as the modules call it: the real script API, the real session and
// protocol, and the fake game server on 127.0.0.1, which reads the client's
// frames on its own. The expected bytes are typed from the message tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "client/game/game.h"
#include "client/game/gameconfig.h"
#include "client/world/creature.h"
#include "client/world/item.h"
#include "framework/core/eventdispatcher.h"
#include "support/fakegameserver.h"
#include "support/gamesession.h"
#include "support/logcapture.h"
#include "support/rsatestkey.h"
#include "clientluatest.h"

namespace {

using nlohmann::json;

constexpr uint16_t SessionVersion = 1098;

// The session fixture's poll loop, without its recording g_game table.
struct Poll : GameEventsTest
{
    using GameEventsTest::pollUntil;
};

// One guarded call per family and the message it sends at 1098 with the login
// features only. The scripts' globals: groundItem, a plain item (id 3031, "D7 0B")
// at (100, 200, 7) "64 00 C8 00 07" with stack position 1, and monster, a
// creature with the id 0x10000001.
struct SampledCall
{
    const char* family;
    const char* call;
    const char* message;
};
const SampledCall SampledCalls[] = {
    {"walking", "g_game.walk(0)", "65"},
    {"walking", "g_game.turn(1)", "70"},
    {"walking", "g_game.autoWalk({0, 1, 2, 7}, {x = 100, y = 200, z = 7})", "64 04 03 01 07 04"},
    {"things", "g_game.use(groundItem)", "82 64 00 C8 00 07 D7 0B 01 00"},
    {"things", "g_game.rotate(groundItem)", "85 64 00 C8 00 07 D7 0B 01"},
    {"things", "g_game.move(groundItem, {x = 101, y = 201, z = 6}, 0)", "78 64 00 C8 00 07 D7 0B 01 65 00 C9 00 06 01"},
    {"containers", "g_game.enableFeature(40) g_game.seekInContainer(1, 2)", "CC 01 02 00"},
    {"combat", "g_game.attack(monster)", "A1 01 00 00 10"},
    {"combat", "g_game.cancelAttackAndFollow()", "BE"},
    {"modes", "g_game.setChaseMode(1)", "A0 02 01 01"},
    {"talking", "g_game.talk('hi')", "96 01 02 00 68 69"},
    {"talking", "g_game.joinChannel(5)", "98 05 00"},
    {"party", "g_game.partyInvite(0x01020304)", "A3 04 03 02 01"},
    {"party", "g_game.partyShareExperience(true)", "A8 01"},
    {"outfit", "g_game.requestOutfit()", "D2"},
    {"vip", "g_game.addVip('Bob')", "DC 03 00 42 6F 62"},
    {"trading", "g_game.inspectTrade(true, 3)", "7E 01 03"},
    {"trading", "g_game.closeNpcTrade()", "7C"},
    {"reports", "g_game.editText(9, 'ok')", "89 09 00 00 00 02 00 6F 6B"},
    {"dialogs", "g_game.answerModalDialog(7, 1, 2)", "F9 07 00 00 00 01 02"},
    {"store", "g_game.sendRequestStoreHome()", "FB 00"},
    {"store", "g_game.transferCoins('Al', 70000)", "EF 02 00 41 6C 70 11 01 00"},
    {"market", "g_game.cancelMarketOffer(1, 2)", "F7 01 00 00 00 02 00"},
    {"prey", "g_game.preyRequest()", "ED"},
    {"task board", "g_game.taskHuntingShopPurchase(300)", "5F 0B 2C 00"},
    {"forge", "g_game.openPortableForgeRequest()", "ED"},
    {"imbuement", "g_game.clearImbuement(2)", "D6 02"},
    {"stash", "g_game.stashWithdraw(3031, 5, 1)", "28 03 D7 0B 05 00 00 00 01"},
    {"highscores", "g_game.requestHighscore(1, 2, 3, 'W', 4, 5, 6, 7)",
     "B1 01 02 03 00 00 00 01 00 57 04 05 06 00 07"},
    {"quick loot", "g_game.sendQuickLoot(2, nil)", "8F 00 00 00 00 00"},
    {"inspection", "g_game.inspectionNormalObject({x = 1, y = 2, z = 3})", "CD 00 01 00 02 00 03"},
    {"cyclopedia", "g_game.BuyCharmRune(1, 2, 3)", "E4 01 02 03 00"},
    {"bosstiary", "g_game.requestBossSlootInfo()", "AF"},
    {"rewards", "g_game.requestGetRewardDaily(1, {[5] = 2})", "DA 01 01 05 00 02"},
    {"wheel", "g_game.openWheel(7)", "61 07 00 00 00"},
};

class GameApiTest : public ClientLuaTest
{
protected:
    void SetUp() override
    {
        g_dispatcher.init(2);
        ClientLuaTest::SetUp();
    }

    void TearDown() override
    {
        g_game.processDisconnect();
        g_game.resetSessionState();
        g_game.setConnectionWatch(Game::ConnectionWatchPeriod, Game::ConnectionSilenceLimit);
        g_gameConfig.setLastSupportedVersion(SessionVersion);
        g_game.setProtocolVersion(0);
        // Any new client version clears the features.
        g_game.setClientVersion(SessionVersion);
        g_game.setClientVersion(0);
        g_game.setPingDelay(1000);
        g_game.setCustomOs(0);
        g_gameConfig.setLastSupportedVersion(Game::FirstSupportedVersion);
        ClientLuaTest::TearDown();
        g_dispatcher.shutdown();
    }

    static void setGlobal(const char* name, const LuaObjectPtr& object)
    {
        g_lua.pushObject(object);
        g_lua.setGlobal(name);
    }

    // Logs in from Lua to a fresh server. An accepting server answers the login
    // and starts the game; the other one reads the login and then only listens,
    // which leaves the session logging with a connected protocol.
    std::unique_ptr<FakeGameServer> logIn(bool accept)
    {
        g_gameConfig.setLastSupportedVersion(SessionVersion);
        g_game.setClientVersion(SessionVersion);
        g_game.setProtocolVersion(SessionVersion);
        // Checksum, account names, the challenge and the RSA block with XTEA.
        const std::vector<int> loginFeatures = {1, 2, 3, 63};
        for (const int feature : loginFeatures) g_game.enableFeature(feature);
        json steps = json::array({{{"send", "1F 44 33 22 11 55"}}, {{"expect", "login"}}});
        if (accept) {
            // player id, beat 50, can report bugs, then the game start and its fight modes
            steps.push_back({{"send", "17 01 00 00 10 32 00 01 00 00"}});
            steps.push_back({{"send", "0F"}});
            steps.push_back({{"expect", "A0 02 00 01"}});
        }
        steps.push_back({{"record", true}});
        auto server = std::make_unique<FakeGameServer>(
            json{{"version", SessionVersion},
                 {"features", loginFeatures},
                 {"rsa", {{"n", m_key.modulus()}, {"d", m_key.privateExponent()}}},
                 {"steps", steps}});
        EXPECT_NE(server->port(), 0) << "the fake game server did not start";
        run("g_game.loginWorld('acc', 'pw', 'Veldor', '127.0.0.1', " + std::to_string(server->port()) +
                ", 'Knight', '', '', '')",
            0);
        FakeGameServer& s = *server;
        if (accept)
            EXPECT_TRUE(Poll::pollUntil([&] { return g_game.canAct() || s.finished(); })) << s.errors();
        else
            EXPECT_TRUE(Poll::pollUntil([&] { return !s.events("login").empty() || s.finished(); })) << s.errors();
        return server;
    }

    // Ends the session and hands back what the client sent after the messages
    // the server's steps expected.
    static std::vector<std::string> closeAndRead(FakeGameServer& server, std::size_t expected)
    {
        g_game.processDisconnect();
        EXPECT_TRUE(Poll::pollUntil([&] { return server.finished(); }));
        EXPECT_EQ(server.errors(), "");
        auto messages = server.messages();
        messages.erase(messages.begin(), messages.begin() + std::min(expected, messages.size()));
        return messages;
    }

    const RsaTestKey m_key;
};

TEST_F(GameApiTest, HoldsEveryNameAsAFunction)
{
    EXPECT_EQ(runString(R"(
        local functions, others = 0, {}
        for name, value in pairs(g_game) do
            if type(value) == 'function' then functions = functions + 1 else others[#others + 1] = name end
        end
        return functions .. ' functions, others: ' .. table.concat(others, ' ')
    )"),
              "198 functions, others: ");
    // Spelled as the modules call them.
    for (const char* name :
         {"getRecivedPacketsCount", "getRecivedPacketsSize", "requestBossSlootInfo", "BuyCharmRune", "walk",
          "openPortableForgeRequest", "sendTutorialChangeVocation", "getWalkMaxSteps", "loginWorld"})
        EXPECT_EQ(probe(std::string("type(g_game.") + name + ")"), "\"function\"") << name;
}

TEST_F(GameApiTest, OfflineCallsAnswerTheirDefaultsAndConvertTheirArguments)
{
    const struct
    {
        const char* expression;
        const char* shown;
    } cases[] = {
        {"g_game.walk(8)", "false"},
        {"g_game.walk(0)", "false"},
        {"g_game.open(Item.create(3031), nil)", "-1"},
        {"g_game.getOs()", "10"},
        {"g_game.isConnectionOk()", "false"},
        {"g_game.isOnline(1, 2)", "false"},
        {"g_game.getPing()", "-1"},
        {"g_game.getServerBeat()", "50"},
        {"g_game.getFightMode()", "2"},
        {"g_game.isSafeFight()", "true"},
        {"g_game.getLocalPlayer()", "nil"},
        {"g_game.getProtocolGame()", "nil"},
        {"g_game.getContainers()", "{}"},
        {"g_game.getVips()", "{}"},
        {"g_game.getUnjustifiedPoints()", "{\"killsDay\"=0,\"killsDayRemaining\"=0,\"killsMonth\"=0,"
                                          "\"killsMonthRemaining\"=0,\"killsWeek\"=0,\"killsWeekRemaining\"=0,"
                                          "\"skullTime\"=0}"},
        {"g_game.findItemInContainers(3031, -1, 0)", "nil"},
        {"g_game.walk('x')", "refused string as Qel::Direction"},
        {"g_game.use(5)", "refused number as std::shared_ptr<Thing>"},
        {"g_game.getFeature(137)", "false"},
        {"g_game.getFeature(138)", "error: invalid bitset position"},
        // One byte: 300 names feature 44.
        {"(function() g_game.setFeature(300, true) return g_game.getFeature(44) end)()", "true"},
        {"(function() g_game.setCustomOs(65536 + 11) return g_game.getOs() end)()", "11"},
    };
    for (const auto& c : cases) EXPECT_EQ(probe(c.expression), c.shown) << c.expression;
}

TEST_F(GameApiTest, PingDelayIsClampedToSixteenBits)
{
    const struct
    {
        const char* value;
        uint16_t stored;
    } cases[] = {{"70000", 65535}, {"65536", 65535}, {"-1", 0}, {"1500", 1500}};
    for (const auto& c : cases) {
        run(std::string("g_game.setPingDelay(") + c.value + ")", 0);
        EXPECT_EQ(g_game.getPingDelay(), c.stored) << c.value;
    }
}

TEST_F(GameApiTest, SampledCallsReachTheServerOnlyWhileTheGameIsOn)
{
    const auto item = Item::create(3031);
    item->setPosition(Position(100, 200, 7));
    item->setStackPos(1);
    const auto creature = Creature::create();
    creature->setId(0x10000001);
    setGlobal("groundItem", item);
    setGlobal("monster", creature);
    const auto callAll = [&] {
        for (const auto& sample : SampledCalls) {
            LogCapture log;
            EXPECT_EQ(runString(std::string("return probe(function() ") + sample.call + " end)"), "nil")
                << sample.call;
            EXPECT_TRUE(log.errors().empty()) << sample.call << ": " << log.all();
        }
    };

    // Logging in: the protocol is connected, but the game has not started.
    {
        const auto server = logIn(false);
        ASSERT_TRUE(g_game.isLogging());
        callAll();
        EXPECT_EQ(closeAndRead(*server, 0), std::vector<std::string>{});
    }

    const auto server = logIn(true);
    ASSERT_TRUE(g_game.canAct()) << server->errors();
    callAll();
    std::vector<std::string> expected;
    for (const auto& sample : SampledCalls) expected.push_back(sample.message);
    const auto read = closeAndRead(*server, 1);
    for (std::size_t i = 0; i < std::max(read.size(), expected.size()); ++i) {
        const SampledCall* sample = i < std::size(SampledCalls) ? &SampledCalls[i] : nullptr;
        EXPECT_EQ(i < read.size() ? read[i] : "(nothing)", sample ? sample->message : "(nothing)")
            << (sample ? sample->family + std::string(": ") + sample->call : "a message too many");
    }
}

} // namespace
