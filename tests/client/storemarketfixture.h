#pragma once

// Store and market messages through the game protocol's receive loop. The Lua g_game records
// every event with its arguments written out in full: arrays as {a, b}, records as
// {key=value, ...} in sorted key order, so a test compares the key sets letter for letter.
// Objects go through the global describeObject when a test defines one.
// Items 100 (plain) and 200 (classified) are known to the thing-type manager.
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/appearance/spriteappearances.h"
#include "client/appearance/thingtypemanager.h"
#include "client/protocol/protocolgame.h"
#include "client/world/localplayer.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/net/inputmessage.h"
#include "framework/platform/tempdir.h"
#include "support/gamesession.h"
#include "support/hexwire.h"
#include "support/gametestaccess.h"
#include "support/logcapture.h"
#include "support/thingassets.h"

namespace storemarket {

inline std::string bytes(const std::string& hex)
{
    std::string out;
    std::istringstream in(hex);
    std::string pair;
    while (in >> pair) out += static_cast<char>(std::stoi(pair, nullptr, 16));
    return out;
}

class RecvProtocolGame : public ProtocolGame
{
public:
    void send(const OutputMessagePtr&, bool) override {}
    void recv() override {}
    void receive(const std::string& body)
    {
        // A session in play: the first message and the game start are behind it.
        m_firstRecv = false;
        m_gameInitialized = true;
        // As the connection does, the protocol holds the session's player.
        m_localPlayer = g_game.getLocalPlayer();
        onRecv(incomingMessage(body));
    }
};

// One message, typed as hex, with the events it must raise; "eof" when it must end short.
struct MessageCase
{
    const char* name;
    uint16_t version;
    std::vector<int> features;
    std::string body;
    std::vector<std::string> events;
    bool eof = false;
};

class StoreMarketTest : public GameEventsTest
{
protected:
    static constexpr uint16_t PlainItem = 100;
    static constexpr uint16_t ClassifiedItem = 200;

    void SetUp() override
    {
        GameEventsTest::SetUp();
        g_gameConfig.setLastSupportedVersion(1523);
        g_lua.registerClass<Protocol>();
        g_lua.registerClass<ProtocolGame, Protocol>();
        g_lua.registerClass<RecvProtocolGame, ProtocolGame>();
        runLua(R"(
local function describe(value)
    local kind = type(value)
    if kind == 'string' then return '"' .. value .. '"' end
    if kind == 'userdata' and describeObject then return describeObject(value) end
    if kind ~= 'table' then return tostring(value) end
    local count = 0
    for _ in pairs(value) do count = count + 1 end
    local parts = {}
    if count == #value then
        for i = 1, #value do parts[i] = describe(value[i]) end
        return '{' .. table.concat(parts, ', ') .. '}'
    end
    local keys = {}
    for key in pairs(value) do keys[#keys + 1] = key end
    table.sort(keys, function(a, b)
        if type(a) ~= type(b) then return type(a) < type(b) end
        return a < b
    end)
    for i, key in ipairs(keys) do parts[i] = tostring(key) .. '=' .. describe(value[key]) end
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
        g_resources.init("test_client");
        ASSERT_TRUE(g_resources.addSearchPath(m_dir.path().string(), true));
        g_things.init();
        assets::AssetFiles files;
        files.appearances.emplace();
        for (const uint32_t id : {uint32_t{PlainItem}, uint32_t{ClassifiedItem}})
            *files.appearances->add_object() = assets::appearance(id, 1, 1, 1, 1, {1});
        files.appearances->mutable_object(1)
            ->mutable_flags()
            ->mutable_upgradeclassification()
            ->set_upgrade_classification(2);
        files.sheets = {{"sprite", "sheet-1.bmp.lzma", 1, 144, 0}};
        // The loaded hash outlives the thing types and goes into later tests' logins: keep it empty.
        files.hash = std::string();
        assets::writeAssetDirectory(m_dir / "assets", files);
        ASSERT_TRUE(g_things.loadAppearances("/assets/")) << log.all();
        protocol = std::make_shared<RecvProtocolGame>();
        player = std::make_shared<LocalPlayer>();
    }
    void TearDown() override
    {
        GameTestAccess::setSession(nullptr, nullptr);
        g_things.terminate();
        g_spriteAppearances.unload();
        g_resources.terminate();
        GameEventsTest::TearDown();
    }

    void version(uint16_t number, const std::vector<int>& features = {})
    {
        g_game.processDisconnect();
        g_game.setClientVersion(0);
        g_game.setClientVersion(number);
        g_game.setProtocolVersion(number);
        for (const int feature : features) g_game.enableFeature(feature);
        GameTestAccess::setSession(protocol, player);
    }

    // Each case on a fresh session: its events in order, and either a clean log or the one
    // end-of-message error. The adjustment may rewrite what changes from run to run.
    using Adjust = std::function<void(const MessageCase&, std::vector<std::string>&)>;
    void check(const std::vector<MessageCase>& cases, const Adjust& adjust = {})
    {
        for (const auto& c : cases) {
            version(c.version, c.features);
            clearEvents();
            log.restart();
            protocol->receive(bytes(c.body));
            auto raised = events();
            if (adjust) adjust(c, raised);
            EXPECT_EQ(raised, c.events) << c.name;
            if (c.eof) {
                ASSERT_EQ(log.errors().size(), 1u) << c.name << log.all();
                EXPECT_NE(log.errors()[0].find("InputMessage eof reached"), std::string::npos) << c.name;
            } else {
                EXPECT_TRUE(log.empty()) << c.name << log.all();
            }
        }
    }

    std::shared_ptr<RecvProtocolGame> protocol;
    LocalPlayerPtr player;
    LogCapture log;

private:
    testing_fs::TempDir m_dir;
};

} // namespace storemarket
