#pragma once

// The game session for tests. GameEventsTest gives Lua a g_game table that
// records every event: each is appended to g_game.events as "name(arguments)"
// and its arguments are kept in g_game.args[name]; positions read as
// "(x, y, z)" and objects as "object" in the text, and tests reach objects
// through eventArgument. GameSessionTest adds a recording protocol connected
// to the test peer (gamepeer.py) on 127.0.0.1, with login and the game start
// for the action tests.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "client/game/game.h"
#include "client/game/gameconfig.h"
#include "client/world/container.h"
#include "client/world/creature.h"
#include "client/world/item.h"
#include "client/world/localplayer.h"
#include "framework/core/clock.h"
#include "framework/core/eventdispatcher.h"
#include "framework/luaengine/luabinder.h"
#include "framework/luaengine/luainterface.h"
#include "framework/luaengine/luavaluecasts.h"
#include "framework/net/connection.h"
#include "support/hexwire.h"
#include "support/peerprocess.h"
#include "support/recordingprotocolgame.h"
#include "support/testpaths.h"

// Lua with the recording g_game table, the logic dispatcher, and 1100 as the
// last supported version; versions, features and kept settings go back after.
class GameEventsTest : public ::testing::Test
{
protected:
    static constexpr uint16_t TestVersion = 1100;

    void SetUp() override
    {
        g_dispatcher.init(2);
        g_lua.init();
        // The client's script API registers these; the tests need their metatables and a few names.
        g_lua.registerClass<Container>();
        g_lua.registerClass<Creature>();
        g_lua.registerClass<Player, Creature>();
        g_lua.registerClass<LocalPlayer, Player>();
        g_lua.registerClass<Item>();
        g_lua.bindClassMemberFunction<Creature>("getName", &Creature::getName);
        g_lua.bindClassMemberFunction<LocalPlayer>("isPendingGame", &LocalPlayer::isPendingGame);
        g_lua.bindClassMemberFunction<Container>("getName", &Container::getName);
        runLua(R"(
local function describe(value)
    local kind = type(value)
    if kind == 'string' then return '"' .. value .. '"' end
    if kind == 'userdata' then return 'object' end
    if kind ~= 'table' then return tostring(value) end
    if value.x ~= nil then return '(' .. value.x .. ', ' .. value.y .. ', ' .. value.z .. ')' end
    local parts = {}
    for _, entry in ipairs(value) do parts[#parts + 1] = describe(entry) end
    return '{' .. table.concat(parts, ', ') .. '}'
end
g_game = setmetatable({ events = {}, args = {} }, { __index = function(self, key)
    if key:sub(1, 2) ~= 'on' then return nil end
    return function(...)
        local parts = {}
        for i = 1, select('#', ...) do parts[i] = describe((select(i, ...))) end
        self.events[#self.events + 1] = key .. '(' .. table.concat(parts, ', ') .. ')'
        self.args[key] = { ... }
    end
end })
)");
        g_gameConfig.setLastSupportedVersion(TestVersion);
    }

    void TearDown() override
    {
        g_game.processDisconnect();
        g_game.resetSessionState();
        g_game.setProtocolGameMaker(nullptr);
        g_game.setConnectionWatch(Game::ConnectionWatchPeriod, Game::ConnectionSilenceLimit);
        g_game.setProtocolVersion(0);
        // Any new client version clears the features.
        g_game.setClientVersion(TestVersion);
        g_game.setClientVersion(0);
        g_game.setPingDelay(1000);
        g_game.setCustomOs(0);
        g_game.setWalkMaxSteps(1);
        g_game.enableTileThingLuaCallback(false);
        g_gameConfig.setLastSupportedVersion(740);
        clockLeadMillis() = 0;
        g_lua.terminate();
        g_dispatcher.shutdown();
    }

    static void runLua(const std::string& code)
    {
        g_lua.loadBuffer(code, "@gamesession");
        g_lua.safeCall(0, 0);
    }

    static std::vector<std::string> events()
    {
        g_lua.loadBuffer("return g_game.events", "@gamesession");
        g_lua.safeCall(0, 1);
        return g_lua.popValue<std::vector<std::string>>();
    }
    static void clearEvents() { runLua("g_game.events = {}; g_game.args = {}"); }

    // The argument (1-based) that the last event of that name passed.
    template <typename T> static std::shared_ptr<T> eventArgument(const std::string& event, int index)
    {
        g_lua.loadBuffer("local name, index = ...; return g_game.args[name][index]", "@gamesession");
        g_lua.pushString(event);
        g_lua.pushInteger(index);
        g_lua.safeCall(2, 1);
        return std::dynamic_pointer_cast<T>(g_lua.popValue<LuaObjectPtr>());
    }

    // How far the program clock of pollUntil runs ahead of the real one: a test passes a time
    // limit by moving the clock on, not by waiting it out. Back to 0 after each test.
    static int64_t& clockLeadMillis()
    {
        static int64_t lead = 0;
        return lead;
    }

    // Polls the network and the dispatcher on a fresh program clock until the
    // condition holds; false after ten seconds.
    static bool pollUntil(const std::function<bool()>& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            g_clock.set(g_clock.realMicros() + clockLeadMillis() * 1000);
            Connection::poll();
            g_dispatcher.poll();
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // Polls until an event scheduled now with this delay has run: every event
    // due before it has run too.
    static bool pollPast(int32_t delay)
    {
        auto done = std::make_shared<bool>(false);
        g_dispatcher.scheduleEvent([done] { *done = true; }, delay);
        return pollUntil([done] { return *done; });
    }
};

class GameSessionTest : public GameEventsTest
{
protected:
    void SetUp() override
    {
        GameEventsTest::SetUp();
        m_peer = std::make_unique<peerprocess::PeerProcess>(std::vector<std::string>{"python3", supportScript()});
        ASSERT_NE(m_peer->port(), 0) << "the game peer did not start";
        g_game.setProtocolVersion(TestVersion);
        clearEvents();
        g_game.setProtocolGameMaker([this] {
            auto protocol = std::make_shared<RecordingProtocolGame>();
            m_protocol = protocol;
            return protocol;
        });
    }

    void TearDown() override
    {
        GameEventsTest::TearDown();
        m_protocol.reset();
        m_peer.reset();
    }

    static std::string supportScript() { return testpaths::supportFile("gamepeer.py"); }

    void login(const std::string& recordTo = "")
    {
        g_game.loginWorld("acc", "secret", "World", "127.0.0.1", m_peer->port(), "Knight", "token", "key", recordTo);
        ASSERT_TRUE(m_protocol);
        ASSERT_TRUE(pollUntil([this] { return m_protocol->connects() > 0; })) << "no connection to the peer";
    }

    // Logged in and started, with the recorded calls and events of the login cleared.
    void startGame()
    {
        ASSERT_NO_FATAL_FAILURE(login());
        g_game.processGameStart();
        m_protocol->clearCalls();
        clearEvents();
    }

    std::unique_ptr<peerprocess::PeerProcess> m_peer;
    std::shared_ptr<RecordingProtocolGame> m_protocol;
};

// A game protocol whose own bytes come back from the echoing peer: what it sent is what it reads.
class EchoedProtocolGame : public RecordingProtocolGame
{
public:
    std::vector<std::vector<uint8_t>> received;

protected:
    void onRecv(const InputMessagePtr& message) override
    {
        received.push_back(message->peekBytes(message->getUnreadSize()));
        recv();
    }
};

// A session whose protocol records what the peer echoed back.
class EchoedSessionTest : public GameSessionTest
{
protected:
    void SetUp() override
    {
        GameSessionTest::SetUp();
        g_game.setProtocolGameMaker([this] {
            auto protocol = std::make_shared<EchoedProtocolGame>();
            m_protocol = protocol;
            m_echoed = protocol;
            return protocol;
        });
    }
    void TearDown() override
    {
        m_echoed.reset();
        GameSessionTest::TearDown();
    }

    std::shared_ptr<EchoedProtocolGame> m_echoed;
};

// A protocol that takes messages as a running session does: online, with a living player.
class RunningSessionProtocol : public RecordingProtocolGame
{
public:
    // `data` is the message's body as it arrives, without the header.
    void receiveRunning(const std::string& data)
    {
        m_gameInitialized = true;
        m_localPlayer = g_game.getLocalPlayer();
        parseMessage(incomingMessage(data));
    }
};

// A started game whose protocol scripts see by its class chain and whose messages arrive as a
// running session's.
class RunningSessionTest : public GameSessionTest
{
protected:
    void SetUp() override
    {
        GameSessionTest::SetUp();
        g_lua.registerClass<Protocol>();
        g_lua.registerClass<ProtocolGame, Protocol>();
        g_lua.registerClass<RecordingProtocolGame, ProtocolGame>();
        g_lua.registerClass<RunningSessionProtocol, RecordingProtocolGame>();
        g_game.setProtocolGameMaker([this] {
            auto protocol = std::make_shared<RunningSessionProtocol>();
            m_protocol = protocol;
            session = protocol;
            return protocol;
        });
        ASSERT_NO_FATAL_FAILURE(startGame());
    }

    std::shared_ptr<RunningSessionProtocol> session;
};

