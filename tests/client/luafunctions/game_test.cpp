// g_game as the modules call it: the real script API, the real session and
// protocol, and the fake game server on 127.0.0.1, which reads the client's
// frames on its own. The expected bytes are typed from the message tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "client/game/game.h"
#include "client/game/gameconfig.h"
#include "client/itemtypes.h"
#include "client/world/creature.h"
#include "client/world/item.h"
#include "clientluatest.h"
#include "framework/core/eventdispatcher.h"
#include "support/fakegameserver.h"
#include "support/gamesession.h"
#include "support/logcapture.h"
#include "support/rsatestkey.h"

namespace {

using nlohmann::json;

constexpr uint16_t SessionVersion = 1098;
// Checksum, account names, the challenge and the RSA block with XTEA.
const std::vector<int> LoginFeatures = {1, 2, 3, 63};

// The session fixture's poll loop, without its recording g_game table.
struct Poll : GameEventsTest
{
    using GameEventsTest::clockLeadMillis;
    using GameEventsTest::pollUntil;
};

// One guarded call per family and the message it sends at 1098 with the login
// features only. The scripts' globals: groundItem, a plain item (id 3031, "D7 0B")
// at (100, 200, 7) "64 00 C8 00 07" with stack position 1, and monster, a
// creature with the id 0x10000002 (the local player is 0x10000001).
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
    {"combat", "g_game.attack(monster)", "A1 02 00 00 10"},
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
    {"store", "g_game.transferCoins('Al', 70000)", "EF 02 00 41 6C 70 11 00 00"},
    {"market", "g_game.cancelMarketOffer(1, 2)", "F7 01 00 00 00 02 00"},
    {"prey", "g_game.preyRequest()", "ED"},
    {"task board", "g_game.taskHuntingShopPurchase(300)", "5F 0B 2C 00"},
    {"forge", "g_game.openPortableForgeRequest()", "ED"},
    {"imbuement", "g_game.clearImbuement(2)", "D6 02"},
    {"stash", "g_game.stashWithdraw(3031, 5, 1)", "28 03 D7 0B 05 00 00 00 01"},
    {"highscores", "g_game.requestHighscore(1, 2, 3, 'W', 4, 5, 6, 7)", "B1 01 02 03 00 00 00 01 00 57 04 05 06 00 07"},
    {"quick loot", "g_game.sendQuickLoot(2, nil)", "8F 00 00 00 00 00"},
    {"inspection", "g_game.inspectionNormalObject({x = 1, y = 2, z = 3})", "CD 00 01 00 02 00 03"},
    {"cyclopedia", "g_game.BuyCharmRune(1, 2, 3)", "E4 01 02 03 00"},
    {"bosstiary", "g_game.requestBossSlootInfo()", "AF"},
    {"rewards", "g_game.requestGetRewardDaily(1, {[5] = 2})", "DA 01 01 05 00 02"},
    {"wheel", "g_game.openWheel(7)", "61 07 00 00 00"},
};

// A Lua expression and what probe shows for it.
struct ShownCase
{
    const char* expression;
    const char* shown;
};

class GameApiTest : public ClientLuaTest
{
protected:
    void SetUp() override
    {
        g_dispatcher.init(2);
        ClientLuaTest::SetUp();
        // A member's exception reaches the script as the engine's error: its kind, its
        // text and a traceback, which the cases leave out.
        run("local withTraceback = probe\n"
            "function probe(f) return (withTraceback(f):gsub('\\nstack traceback:.*', '')) end",
            0);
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
        Poll::clockLeadMillis() = 0;
        ClientLuaTest::TearDown();
        g_dispatcher.shutdown();
    }

    static void setGlobal(const char* name, const LuaObjectPtr& object)
    {
        g_lua.pushObject(object);
        g_lua.setGlobal(name);
    }

    // Item types up to 3031, the id the scripts' item has: an id past the loaded types reads as 0.
    static std::unique_ptr<LoadedItemTypes> loadItemTypes()
    {
        g_gameConfig.setLastSupportedVersion(assets::DatLayout{}.clientVersion);
        auto types = std::make_unique<LoadedItemTypes>(std::vector<assets::DatThing>(3031 - 100 + 1, itemType()));
        EXPECT_TRUE(types->isLoaded());
        return types;
    }

    // The scripts' targets: "groundItem" (item 3031 at (100, 200, 7), stack position 1) and
    // "monster" (creature 0x10000002 on the map: one that left it is no longer attacked or
    // followed). Call with item types loaded.
    void setTargets()
    {
        const auto item = Item::create(3031);
        ASSERT_EQ(item->getId(), 3031u);
        item->setPosition(Position(100, 200, 7));
        item->setStackPos(1);
        const auto creature = Creature::create();
        creature->setId(0x10000002);
        creature->onAppear();
        setGlobal("groundItem", item);
        setGlobal("monster", creature);
    }

    // The session's versions with these features on.
    static void useVersion(const std::vector<int>& features)
    {
        g_gameConfig.setLastSupportedVersion(SessionVersion);
        g_game.setClientVersion(SessionVersion);
        g_game.setProtocolVersion(SessionVersion);
        for (const int feature : features) g_game.enableFeature(feature);
    }

    void loginFromLua(uint16_t port)
    {
        run("g_game.loginWorld('acc', 'pw', 'Veldor', '127.0.0.1', " + std::to_string(port) + ", 'Knight', '', '', '')",
            0);
    }

    template <std::size_t N> void expectShown(const ShownCase (&cases)[N])
    {
        for (const auto& c : cases) EXPECT_EQ(probe(c.expression), c.shown) << c.expression;
    }

    // The server's scenario at the session's version; its waits allow a silence of five seconds.
    json plan(const std::vector<int>& features, const json& steps) const
    {
        return json{{"version", SessionVersion},
                    {"features", features},
                    {"timeout", 20},
                    {"rsa", {{"n", m_key.modulus()}, {"d", m_key.privateExponent()}}},
                    {"steps", steps}};
    }

    // Logs in from Lua to a fresh server. An accepting server answers the login
    // and starts the game; the other one reads the login and then only listens,
    // which leaves the session logging with a connected protocol.
    std::unique_ptr<FakeGameServer> logIn(bool accept)
    {
        useVersion(LoginFeatures);
        json steps = json::array({{{"send", "1F 44 33 22 11 55"}}, {{"expect", "login"}}});
        if (accept) {
            // player id, beat 50, can report bugs, then the game start and its fight modes
            steps.push_back({{"send", "17 01 00 00 10 32 00 01 00 00"}});
            steps.push_back({{"send", "0F"}});
            steps.push_back({{"expect", "A0 02 00 01"}});
        }
        steps.push_back({{"record", true}});
        auto server = std::make_unique<FakeGameServer>(plan(LoginFeatures, steps));
        EXPECT_NE(server->port(), 0) << "the fake game server did not start";
        loginFromLua(server->port());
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

    // The distinct Lua type lists an event field was called with, or "(not raised)".
    std::string signaturesOf(const std::string& field)
    {
        return runString("local s = kinds['" + field + "'] return s and table.concat(s, ' | ') or '(not raised)'");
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
    const ShownCase cases[] = {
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
        {"g_game.getFeature(138)", "error: C++ std::exception: invalid bitset position"},
        // One byte: 300 names feature 44.
        {"(function() g_game.setFeature(300, true) return g_game.getFeature(44) end)()", "true"},
        {"(function() g_game.setCustomOs(65536 + 11) return g_game.getOs() end)()", "11"},
    };
    expectShown(cases);
}

// The VIP entries as arrays with the status as a number; open containers keyed by id,
// without the ids whose entry holds no container.
TEST_F(GameApiTest, VipsAndContainersComeAsTables)
{
    g_game.processVipAdd(7, "Bob", 4294967295u, "friend", 3, true, {1, 2});
    g_game.processOpenContainer(3, Item::create(2854), "bag", 8, false, {}, false, false, 0, 0);
    g_game.takeContainer(3);
    g_game.processOpenContainer(5, Item::create(2854), "box", 8, false, {}, false, false, 0, 0);
    EXPECT_EQ(probe("g_game.getVips()"), "{7={\"Bob\",4294967295,\"friend\",3,true,{1,2}}}");
    EXPECT_EQ(probe("(function() local ids = {} for id in pairs(g_game.getContainers()) do ids[#ids + 1] = id end "
                    "return ids end)()"),
              "{5}");
    EXPECT_EQ(probe("g_game.getContainer(3)"), "nil");

    // Asking about ids makes no entries for them.
    const std::size_t entries = g_game.getContainers().size();
    EXPECT_EQ(probe("(function() for id = 100, 10099 do g_game.getContainer(id) end "
                    "return {g_game.getContainer(5) ~= nil, g_game.getContainer(100)} end)()"),
              "{true}");
    EXPECT_EQ(g_game.getContainers().size(), entries);
}

TEST_F(GameApiTest, PingDelayKeepsItsLow16Bits)
{
    const struct
    {
        const char* value;
        uint16_t stored;
    } cases[] = {{"70000", 4464}, {"65536", 0}, {"-1", 65535}, {"1500", 1500}};
    for (const auto& c : cases) {
        run(std::string("g_game.setPingDelay(") + c.value + ")", 0);
        EXPECT_EQ(g_game.getPingDelay(), c.stored) << c.value;
    }
}

TEST_F(GameApiTest, SampledCallsReachTheServerOnlyWhileTheGameIsOn)
{
    const auto types = loadItemTypes();
    ASSERT_NO_FATAL_FAILURE(setTargets());
    const auto callAll = [&] {
        for (const auto& sample : SampledCalls) {
            LogCapture log;
            EXPECT_EQ(runString(std::string("return probe(function() ") + sample.call + " end)"), "nil") << sample.call;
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

TEST_F(GameApiTest, UseReportsTheWholeIdAndStackPositionAndQuickLootKeepsASlotsPlace)
{
    const auto types = loadItemTypes();
    ASSERT_NO_FATAL_FAILURE(setTargets());
    // Item 3031 in slot 3 of container 5: (65535, 64 + 5, 3), "FF FF 45 00 03".
    const auto slotItem = Item::create(3031);
    slotItem->setPosition(Position(65535, 64 + 5, 3));
    setGlobal("slotItem", slotItem);
    const auto server = logIn(true);
    ASSERT_TRUE(g_game.canAct()) << server->errors();
    run("function g_game.onUse(...) used = {...} end\n"
        "g_game.use(monster) g_game.sendQuickLoot(1, slotItem) g_game.sendQuickLoot(1, nil)",
        0);
    // The monster is on no tile: the null position goes as (65535, 0, 0) and its stack position is -1.
    EXPECT_EQ(probe("used"), "{{\"x\"=65535,\"y\"=0,\"z\"=0},268435458,-1,0}");
    EXPECT_EQ(closeAndRead(*server, 1),
              (std::vector<std::string>{
                  "82 FF FF 00 00 00 02 00 FF 00", // the message's own widths: 16-bit id, 8-bit stack position
                  "8F FF FF 45 00 03 D7 0B 03",    // the slot's place, id 3031, stack position = slot 3
                  "8F 00 00 00 00 00 00 00 00",    // nothing: zeros
              }));
}

TEST_F(GameApiTest, FailuresReachScriptsAsErrorsAndChangeNothing)
{
    run("function g_game.onClientVersionChange(v) versionEvents = (versionEvents or 0) + 1 end\n"
        "function g_game.onProtocolVersionChange(v) versionEvents = (versionEvents or 0) + 1 end",
        0);
    const ShownCase cases[] = {
        {"g_game.setClientVersion(741)", "error: C++ call failed: Client version 741 not supported"},
        {"g_game.setProtocolVersion(1100)", "error: C++ call failed: Protocol version 1100 not supported"},
        {"g_game.loginWorld('a', 'p', 'W', '127.0.0.1', 7171, 'K', '', '', '')",
         "error: C++ call failed: Must set a valid game protocol version before logging."},
        {"g_game.enableFeature(138)", "error: C++ std::exception: invalid bitset position"},
        {"g_game.setFeature(255, true)", "error: C++ std::exception: invalid bitset position"},
        {"g_game.getClientVersion()", "0"},
        {"g_game.getProtocolVersion()", "0"},
        {"g_game.getProtocolGame()", "nil"},
        {"g_game.isLogging()", "false"},
        {"g_game.getCharacterName()", "\"\""},
        {"versionEvents", "nil"},
    };
    expectShown(cases);
}

TEST_F(GameApiTest, OnlineRefusalsAreLoggedOnceOrRaisedAndSendNothing)
{
    const auto server = logIn(true);
    ASSERT_TRUE(g_game.canAct()) << server->errors();
    const struct
    {
        const char* call;
        const char* logged; // once, or the error the call raises
    } cases[] = {
        {"g_game.autoWalk((function() local s = {} for i = 1, 128 do s[i] = 1 end return s end)(), "
         "{x = 100, y = 200, z = 7})",
         "Auto walk path too great"},
        {"g_game.talk(string.rep('a', 256))", "message too large"},
        {"g_game.enableFeature(25) g_game.ping() g_game.disableFeature(25)",
         "Unable to send extended opcode 2, extended opcodes are not enabled"},
        // The warning does not stop the message: action 2 with the difficulty 1.
        {"g_game.bountyTaskAction(3, 0)", "ToServerDifficulty received invalid UI difficulty 0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(runString(std::string("return probe(function() ") + c.call + " end)"), "nil") << c.call;
        EXPECT_EQ(loggedCount(c.logged), 1) << c.call;
    }
    EXPECT_EQ(probe("g_game.setProtocolVersion(1097)"),
              "error: C++ call failed: Unable to change protocol version while online");
    EXPECT_EQ(probe("g_game.loginWorld('a', 'p', 'W', '127.0.0.1', 7171, 'K', '', '', '')"),
              "error: C++ call failed: Unable to login into a world while already online or logging.");
    EXPECT_EQ(probe("g_game.getProtocolVersion()"), "1098");
    EXPECT_EQ(probe("g_game.getCharacterName()"), "\"Knight\"");
    EXPECT_TRUE(g_game.canAct());
    EXPECT_EQ(closeAndRead(*server, 1), std::vector<std::string>{"5F 02 01"});
    EXPECT_EQ(server->events("connect").size(), 1u);
}

// Every field of the session's events records the Lua types it was called with,
// once per distinct signature, and its last arguments; onWalk raises after recording.
const char* const EventRecorder = R"(
kinds, args, failing = {}, {}, {}
local names = {
    'onConnectionError', 'onUpdateNeeded', 'onLoginError', 'onLoginAdvice', 'onLoginWait', 'onSessionEnd',
    'onPendingGame', 'onLogin', 'onEnterGame', 'onGameStart', 'onGameEnd', 'onConnectionFailing', 'onPing',
    'onPingBack', 'onProtocolVersionChange', 'onClientVersionChange', 'onDeath', 'onGMActions',
    'onPlayerHelpersUpdate', 'onWorldLightChange', 'onSpellCooldown', 'onSpellGroupCooldown',
    'onMultiUseCooldown', 'onChangeWorldTime', 'onMapChangeAwareRange', 'onOpenPvpSituationsChange',
    'onTutorialHint', 'onServerError', 'updateInventoryItems', 'onFightModeChange', 'onChaseModeChange',
    'onSafeFightChange', 'onPVPModeChange', 'onWalk', 'onForceWalk', 'onAutoWalk', 'onUse', 'onUseWith',
    'onAttackingCreatureChange', 'onFollowingCreatureChange', 'onCancelAttackAndFollow', 'onTeleport',
    'onMapKnown', 'onMapDescription',
}
for _, name in ipairs(names) do
    g_game[name] = function(...)
        local parts = {}
        for i = 1, select('#', ...) do parts[i] = type((select(i, ...))) end
        local signature = table.concat(parts, ',')
        local seen = kinds[name] or {}
        kinds[name] = seen
        local known = false
        for _, s in ipairs(seen) do known = known or s == signature end
        if not known then seen[#seen + 1] = signature end
        args[name] = { ... }
        if name == 'onConnectionFailing' then failing[#failing + 1] = tostring((...)) end
        if name == 'onWalk' then error('a handler that fails') end
    end
end
)";

struct EventKinds
{
    const char* field;
    const char* signatures; // the distinct Lua type lists, first seen first
};

// The map description of (100, 200, 7), "64 00 C8 00 07": 18 x 14 tiles on the
// eight floors 7 to 0, all empty, skipped 256 tiles a word.
const std::string EmptyMapDescription = "64 64 00 C8 00 07 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF";

TEST_F(GameApiTest, SessionEventsReachScriptsWithTheirArgumentKinds)
{
    run(EventRecorder, 0);
    // After the first answer the next ping waits 65.535 s, the longest delay, past the
    // silence below.
    run(R"(
        g_game.setPingDelay(100)
        local recordPingBack = g_game.onPingBack
        function g_game.onPingBack(...) recordPingBack(...) g_game.setPingDelay(65535) end
    )",
        0);
    const auto types = loadItemTypes();
    ASSERT_NO_FATAL_FAILURE(setTargets());

    std::vector<int> features = LoginFeatures;
    features.push_back(24); // the client's ping
    useVersion(features);
    const auto send = [](const std::string& hex) { return json{{"send", hex}}; };
    const auto expect = [](const std::string& hex) { return json{{"expect", hex}}; };
    json steps = json::array({
        send("1F 44 33 22 11 55"),
        {{"expect", "login"}},
        send("17 01 00 00 10 32 00 01 00 00"),
        send("0F"),
        expect("A0 02 00 01"),
        // The ping cycle: the client's after the delay, its answer, the server's.
        expect("1D"),
        send("1E"),
        send("1D"),
        expect("1E"),
        // fight 1, chase 2, safe fight off
        send("A7 01 02 00"),
        send(EmptyMapDescription),
        send("BE"),
        send("BF"),
        send("82 05 D7"),
        send("A4 0A FF FF FF FF"),
        send("A5 02 FF FF FF FF"),
        send("A6 FF FF FF FF"),
        send("EF 0C 1E"),
        send("DC 07"),
        send("ED 03 02 00 6F 6B"),
        send("B8 03"),
        send("33 12 0E"),
        send("F5 00 00"),
        send("0B 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14"),
        send("18 01"),
        // Silence until the client acts; the actions of the script below.
        expect("66"),
        expect("64 02 01 07"),
        expect("A1 02 00 00 10"),
        expect("A1 00 00 00 00"),
        expect("A2 02 00 00 10"),
        expect("BE"),
        expect("A0 03 02 00"),
        expect("82 64 00 C8 00 07 D7 0B 01 00"),
        expect("84 64 00 C8 00 07 D7 0B 01 02 00 00 10"),
        // Data again; once the client has seen it, its last request, then death and the close.
        send("DC 08"),
        expect("D2"),
        send("28"),
        {{"close", true}},
    });
    FakeGameServer server(plan(features, steps));
    ASSERT_NE(server.port(), 0);
    loginFromLua(server.port());

    // The session-end notice closes the burst. Once the client has read it, the program clock
    // moves on by the silence limit: the connection check reads the silence on its next round.
    ASSERT_TRUE(Poll::pollUntil([&] { return runBool("return args.onSessionEnd ~= nil") || server.finished(); }))
        << server.errors();
    ASSERT_EQ(runString("return table.concat(failing, ' ')"), "");
    Poll::clockLeadMillis() = Game::ConnectionSilenceLimit;
    ASSERT_TRUE(Poll::pollUntil([&] {
        return runString("return table.concat(failing, ' ')") == "true" || server.finished();
    })) << server.errors();
    ASSERT_FALSE(server.finished()) << server.errors();
    run(R"(
        g_game.walk(1)
        g_game.autoWalk({1, 2}, {x = 100, y = 200, z = 7})
        g_game.attack(monster)
        g_game.follow(monster)
        g_game.cancelAttackAndFollow()
        g_game.setFightMode(3)
        g_game.use(groundItem)
        g_game.useWith(groundItem, monster)
    )",
        0);
    ASSERT_TRUE(Poll::pollUntil([&] {
        return runString("return table.concat(failing, ' ')") == "true false" || server.finished();
    })) << server.errors();
    run("g_game.requestOutfit()", 0);
    ASSERT_TRUE(Poll::pollUntil([&] { return server.finished() && !g_game.isOnline(); })) << server.errors();
    EXPECT_EQ(server.errors(), "");

    const EventKinds expected[] = {
        {"onClientVersionChange", "number"},
        {"onProtocolVersionChange", "number"},
        {"onLogin", ""},
        {"onPendingGame", "(not raised)"},
        {"onEnterGame", ""},
        {"onGameStart", ""},
        {"onPingBack", "number"},
        {"onPing", ""},
        {"onFightModeChange", "number"},
        {"onChaseModeChange", "number"},
        {"onSafeFightChange", "boolean"},
        {"onPVPModeChange", "number"},
        {"onTeleport", "userdata,table,nil | userdata,table,table"},
        {"onMapKnown", ""},
        {"onMapDescription", ""},
        {"onWorldLightChange", "table,table"},
        {"onSpellCooldown", "number,number"},
        {"onSpellGroupCooldown", "number,number"},
        {"onMultiUseCooldown", "number"},
        {"onChangeWorldTime", "number,number"},
        {"onTutorialHint", "number"},
        {"onServerError", "number,string"},
        {"onOpenPvpSituationsChange", "number"},
        {"onMapChangeAwareRange", "number,number"},
        {"updateInventoryItems", ""},
        {"onGMActions", "table"},
        {"onSessionEnd", "number"},
        {"onConnectionFailing", "boolean"},
        {"onWalk", "number"},
        {"onForceWalk", "number"},
        {"onAutoWalk", "userdata,table"},
        {"onAttackingCreatureChange", "userdata,nil | nil,userdata"},
        {"onFollowingCreatureChange", "userdata,nil | nil,userdata"},
        {"onCancelAttackAndFollow", ""},
        {"onUse", "table,number,number,number"},
        {"onUseWith", "table,number,userdata,number"},
        {"onDeath", "number,number"},
        {"onGameEnd", ""},
        {"onConnectionError", "(not raised)"},
    };
    for (const auto& e : expected) EXPECT_EQ(signaturesOf(e.field), e.signatures) << e.field;
    // Delays of 2^32 - 1 arrive as that number; the server's bytes as read.
    const ShownCase values[] = {
        {"args.onSpellCooldown", "{10,4294967295}"},
        {"args.onSpellGroupCooldown", "{2,4294967295}"},
        {"args.onMultiUseCooldown", "{4294967295}"},
        {"args.onWorldLightChange[1]", "{\"color\"=215,\"intensity\"=5}"},
        {"args.onServerError", "{3,\"ok\"}"},
        {"args.onDeath", "{0,100}"},
        {"args.onGMActions[1][20]", "20"},
        {"args.onForceWalk", "{1}"},
        {"args.onAutoWalk[2]", "{1,2}"},
        {"args.onUse[1]", "{\"x\"=100,\"y\"=200,\"z\"=7}"},
        {"args.onTeleport[2]", "{\"x\"=100,\"y\"=200,\"z\"=7}"},
    };
    expectShown(values);
}

TEST_F(GameApiTest, PendingLoginAndConnectionErrorReachScripts)
{
    run(EventRecorder, 0);
    std::vector<int> features = LoginFeatures;
    features.push_back(35); // the pending login
    useVersion(features);
    FakeGameServer server(plan(features, json::array({{{"send", "1F 44 33 22 11 55"}},
                                                      {{"expect", "login"}},
                                                      {{"send", "0A"}},
                                                      {{"expect", "0F"}},
                                                      {{"send", "0F"}},
                                                      {{"expect", "A0 02 00 01"}},
                                                      {{"reset", true}}})));
    ASSERT_NE(server.port(), 0);
    loginFromLua(server.port());
    ASSERT_TRUE(Poll::pollUntil([&] { return server.finished() && runBool("return kinds.onGameEnd ~= nil"); }))
        << server.errors();
    EXPECT_EQ(server.errors(), "");
    const EventKinds expected[] = {
        {"onPendingGame", ""}, {"onEnterGame", ""},         {"onGameStart", ""}, {"onConnectionError", "string,number"},
        {"onGameEnd", ""},     {"onLogin", "(not raised)"},
    };
    for (const auto& e : expected) EXPECT_EQ(signaturesOf(e.field), e.signatures) << e.field;
}

} // namespace
