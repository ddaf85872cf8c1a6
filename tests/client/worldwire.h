#pragma once

// World messages typed as hex through the real dispatcher into the real g_map, with
// thing types from a written .dat: items from 100 (see ItemId), three creature looks,
// 252 effects and two missiles.
#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "client/appearance/thingtypemanager.h"
#include "client/game/game.h"
#include "client/game/gameconfig.h"
#include "client/luafunctions/luafunctions.h"
#include "client/map/map.h"
#include "client/map/mapview.h"
#include "client/map/tile.h"
#include "client/protocol/protocolgame.h"
#include "client/world/localplayer.h"
#include "framework/core/eventdispatcher.h"
#include "framework/core/graphicalapplication.h"
#include "framework/core/logger.h"
#include "framework/net/inputmessage.h"
#include "framework/net/outputmessage.h"
#include "support/gametestaccess.h"
#include "support/gamewire.h"
#include "support/hexwire.h"
#include "support/logcapture.h"
#include "support/thingassets.h"

// The item types of the written file.
enum ItemId : uint16_t
{
    Ground = 100,
    Plain = 101,
    Stackable = 102,
    Fluid = 103,
    Bag = 104,
    Podium = 105,
    WearOut = 106,
    Expiring = 107,
    Animated = 108,
    Splash = 109,
    LastItem = Splash
};

class WorldProtocol : public ProtocolGame
{
public:
    void send(const OutputMessagePtr& message, bool) override { message->reset(); }
    void recv() override {}
    // Whitespace-separated hex bytes, as onRecv gets them after the first message.
    void receive(const std::string& hex)
    {
        std::string body;
        std::istringstream in(hex);
        std::string pair;
        while (in >> pair) body += static_cast<char>(std::stoi(pair, nullptr, 16));
        m_firstRecv = false;
        onRecv(incomingMessage(body));
    }
    void setLocalPlayer(const LocalPlayerPtr& player) { m_localPlayer = player; }
};

class WorldWireTest : public GameWireTest
{
protected:
    void SetUp() override
    {
        GameWireTest::SetUp();
        g_textDispatcher.init(2);
        clientluafunctions::registerSessionClasses();
        g_lua.registerClass<WorldProtocol, ProtocolGame>();
        // Registering the classes again dropped what the fixtures bound.
        g_lua.bindClassMemberFunction<Creature>("getId", &Creature::getId);
        g_lua.bindClassMemberFunction<Creature>("getName", &Creature::getName);
        // Effects of one tile kept side by side, as they arrive.
        g_app.optimize(false);
        g_app.forceEffectOptimization(false);
        loadThings();
        g_map.init();
        m_range = g_map.getAwareRange();
        protocol = std::make_shared<WorldProtocol>();
        player = std::make_shared<LocalPlayer>();
        protocol->setLocalPlayer(player);
        GameTestAccess::setSession(protocol, player);
        log.restart();
    }
    void TearDown() override
    {
        g_map.clean();
        for (const auto& view : std::vector(g_map.getMapViews())) g_map.removeMapView(view);
        g_map.setCentralPosition(Position());
        g_map.setAwareRange(m_range);
        g_map.setLight(Light());
        GameTestAccess::setSession(nullptr, nullptr);
        g_things.terminate();
        g_resources.terminate();
        g_textDispatcher.shutdown();
        g_app.optimize(true);
        g_app.forceEffectOptimization(true);
        GameWireTest::TearDown();
    }

    // Through 0, so that no feature of the version before stays on; the session and the creatures
    // the map knew go back after (the disconnection cleans the map).
    void version(uint16_t number, const std::vector<int>& features = {}, uint16_t protocolVersion = 0)
    {
        const auto known = g_map.getCreatures();
        g_game.processDisconnect();
        for (const auto& [id, creature] : known) g_map.addCreature(creature);
        g_game.setClientVersion(0);
        g_game.setClientVersion(number);
        g_game.setProtocolVersion(protocolVersion != 0 ? protocolVersion : number);
        for (const int feature : features) g_game.enableFeature(feature);
        GameTestAccess::setSession(protocol, player);
    }

    // Range {8, 6, 9, 7} around (100, 100, 7), the usual view.
    static void standardArea(const Position& centre = {100, 100, 7})
    {
        g_map.setAwareRange({8, 6, 9, 7});
        g_map.setCentralPosition(centre);
    }

    // The events of the messages, without the session's own.
    static std::vector<std::string> messageEvents()
    {
        auto all = events();
        std::erase_if(all, [](const std::string& event) {
            return event == "onGameStart()" || event.starts_with("onClientVersionChange") ||
                   event.starts_with("onProtocolVersionChange");
        });
        return all;
    }
    // Whether the message ran up to the sentinel behind it.
    static bool sentinelReached()
    {
        const auto all = events();
        return !all.empty() && all.back() == "onChangeWorldTime(12, 30)";
    }

    static ThingPtr thingAt(const Position& position, int stackPos)
    {
        const TilePtr& tile = g_map.getTile(position);
        if (!tile || stackPos >= tile->getThingCount()) return nullptr;
        return tile->getThings()[stackPos];
    }
    static int thingCount(const Position& position)
    {
        const TilePtr& tile = g_map.getTile(position);
        return tile ? tile->getThingCount() : 0;
    }

    std::shared_ptr<WorldProtocol> protocol;
    LocalPlayerPtr player;
    LogCapture log;

private:
    void loadThings()
    {
        const auto thing = [](assets::Bytes attributes, uint8_t phases = 1) {
            assets::DatThing t;
            t.attributes = std::move(attributes);
            t.groups[0].phases = phases;
            t.groups[0].sprites.assign(phases, 0);
            return t;
        };
        // The file numbering from 1000 on: attributes above 16 are one higher than the client's.
        std::array<std::vector<assets::DatThing>, 4> things;
        things[ThingCategoryItem] = {thing(assets::attrU16(0, 150)),
                                     thing({}),
                                     thing(assets::attr(5)),
                                     thing(assets::attr(10)),
                                     thing(assets::attr(4)),
                                     thing(assets::attr(44)),
                                     thing(assets::attr(40)),
                                     thing(assets::attr(41)),
                                     thing({}, 2),
                                     thing(assets::attr(11))};
        things[ThingCategoryCreature] = {thing({}), thing({}), thing({})};
        // Effects up to 252, the loot mark; 253 and above are invalid.
        things[ThingCategoryEffect].assign(252, thing({}));
        things[ThingCategoryMissile] = {thing({}), thing({})};
        assets::DatLayout layout;
        layout.clientVersion = 1098;
        g_resources.init("test_client");
        ASSERT_TRUE(g_resources.addSearchPath(m_dir.path().string(), true));
        assets::writeBytes(m_dir / "things.dat", assets::asString(assets::datFile(1, things, layout)));
        g_game.setClientVersion(1098);
        g_things.init();
        ASSERT_TRUE(g_things.loadDat("/things"));
    }

    testing_fs::TempDir m_dir;
    AwareRange m_range;
};

// A message that shows where the one before it ended: it raises onChangeWorldTime(12, 30).
inline const std::string WorldTimeSentinel = " EF 0C 1E ";

// The common fields at 1098 without features: health 100, south, look type 1 with colours
// 0, light {0, 215}, speed 200, no skull or shield, passable.
inline const std::string CommonFields = " 64 02 01 00 00 00 00 00 D7 C8 00 00 00 00";

inline std::string unknownCreature(uint32_t removeId, uint32_t id, const std::string& typeByte, const std::string& name,
                                   const std::string& fields = CommonFields)
{
    return " 61 00" + hex32(removeId) + hex32(id) + typeByte + hexString(name) + fields;
}

inline std::string knownCreature(uint32_t id, const std::string& fields = CommonFields)
{
    return " 62 00" + hex32(id) + fields;
}
