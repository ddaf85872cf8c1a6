// Feeds one server message to the game protocol's receive loop, in memory. Input
// layout: one byte picks the version family (its top bit: a session without a local
// player), 18 bytes are the feature bits, the
// rest is the message as onRecv gets it. The scripts' event handlers read every
// argument they are given; the session is reset between inputs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <sanitizer/lsan_interface.h>

#include "client/appearance/thingtypemanager.h"
#include "client/game/game.h"
#include "client/game/gameconfig.h"
#include "client/luafunctions/luafunctions.h"
#include "client/map/map.h"
#include "client/protocol/protocolgame.h"
#include "client/world/localplayer.h"
#include "framework/core/eventdispatcher.h"
#include "framework/core/logger.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/core/stats.h"
#include "framework/luaengine/luainterface.h"
#include "framework/net/inputmessage.h"
#include "framework/net/outputmessage.h"
#include "support/gametestaccess.h"
#include "support/thingassets.h"

namespace {

constexpr uint16_t Families[] = {760, 860, 1098, 1200, 1281, 1340, 1412, 1523};
constexpr std::size_t FeatureBytes = 18;

class FuzzProtocolGame : public ProtocolGame
{
public:
    using ProtocolGame::onRecv;
    void send(const OutputMessagePtr& message, bool) override { message->reset(); }
    void recv() override {}
    // As the connection does: the protocol keeps the session's player.
    void hold(const LocalPlayerPtr& player) { m_localPlayer = player; }
};

// Every event and field handler turns each argument into text, so a wrong type or a
// dangling object shows under the sanitizers.
constexpr const char* Handlers = R"(
local function touch(...)
    for i = 1, select('#', ...) do
        local value = select(i, ...)
        if type(value) == 'table' then for _, v in pairs(value) do tostring(v) end end
        tostring(value)
    end
end
g_game = setmetatable({}, { __index = function(_, key) return touch end })
fuzzHandlers = touch
)";

// Thing types for the world messages: item 100 plain, 101 stackable, 102 a container, 103 a
// fluid, 104 animated; three creature looks, effects and missiles.
void loadThingTypes(const char* argv0)
{
    std::string dir = (std::filesystem::temp_directory_path() / "lumora-protocolgame-XXXXXX").string();
    if (!mkdtemp(dir.data())) std::abort();
    g_resources.init(argv0);
    g_resources.addSearchPath(dir, true);
    const auto thing = [](assets::Bytes attributes, uint8_t phases = 1) {
        assets::DatThing t;
        t.attributes = std::move(attributes);
        t.groups[0].phases = phases;
        t.groups[0].sprites.assign(phases, 0);
        return t;
    };
    std::array<std::vector<assets::DatThing>, 4> things;
    things[ThingCategoryItem] = {thing({}), thing(assets::attr(5)), thing(assets::attr(4)), thing(assets::attr(10)),
                                 thing({}, 2)};
    things[ThingCategoryCreature] = {thing({}), thing({}), thing({})};
    things[ThingCategoryEffect] = {thing({}), thing({})};
    things[ThingCategoryMissile] = {thing({}), thing({})};
    assets::DatLayout layout;
    layout.clientVersion = 1098;
    const std::string file = dir + "/things.dat";
    assets::writeBytes(file, assets::asString(assets::datFile(1, things, layout)));
    g_game.setClientVersion(1098);
    g_things.init();
    g_things.loadDat("/things");
    g_game.setClientVersion(0);
}

AwareRange initialRange;

void setUp(const char* argv0)
{
    g_logger.setLevel(Fw::LogFatal);
    g_dispatcher.init(2);
    g_lua.init();
    g_lua.registerClass<Protocol>();
    g_lua.registerClass<ProtocolGame, Protocol>();
    g_lua.registerClass<FuzzProtocolGame, ProtocolGame>();
    g_lua.registerClass<InputMessage>();
    clientluafunctions::registerSessionClasses();
    g_lua.loadBuffer(Handlers, "@fuzz");
    g_lua.safeCall(0, 0);
    g_gameConfig.setLastSupportedVersion(1523);
    loadThingTypes(argv0);
    g_map.init();
    initialRange = g_map.getAwareRange();
    g_stats.pause();
    // The script state holds the last inputs' objects until it is closed.
    std::atexit([] { g_lua.terminate(); });
}

} // namespace

// Before the inputs: what the engine keeps for the whole run is not one input's leak.
extern "C" int LLVMFuzzerInitialize(int*, char*** argv)
{
    // The engine's own functions are held by the script heap alone, which the leak checker
    // does not scan.
    __lsan_disable();
    setUp((*argv)[0]);
    __lsan_enable();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < 1 + FeatureBytes) return 0;

    g_game.processDisconnect();
    g_game.setClientVersion(0);
    g_game.setProtocolVersion(0);
    const uint16_t version = Families[data[0] % std::size(Families)];
    g_game.setClientVersion(version);
    g_game.setProtocolVersion(version);
    for (std::size_t bit = 0; bit < FeatureBytes * 8 && bit < Qel::LastGameFeature; ++bit)
        if (data[1 + bit / 8] & (1u << (bit % 8))) g_game.enableFeature(static_cast<int>(bit));

    const auto protocol = std::make_shared<FuzzProtocolGame>();
    LocalPlayerPtr player;
    if (!(data[0] & 0x80)) player = std::make_shared<LocalPlayer>();
    GameTestAccess::setSession(protocol, player);
    protocol->hold(player);
    // The script fields read their arguments too.
    g_lua.loadBuffer(
        "local p = ...; p.onExtendedOpcode = fuzzHandlers; p.onOpcode = function(...) fuzzHandlers(...) end", "@fuzz");
    g_lua.pushObject(protocol);
    g_lua.safeCall(1, 0);

    const auto message = std::make_shared<InputMessage>();
    const std::string body(reinterpret_cast<const char*>(data) + 1 + FeatureBytes, size - 1 - FeatureBytes);
    if (body.size() > InputMessage::BufferMaxSize - message->getMaxHeaderSize()) return 0;
    message->setBuffer(body);
    message->setHeaderPos(message->getMaxHeaderSize());
    message->setMessageSize(static_cast<uint32_t>(body.size()));
    protocol->onRecv(message);

    g_game.processDisconnect();
    GameTestAccess::setSession(nullptr, nullptr);
    // Each input starts from an empty map that knows no creature.
    g_map.clean();
    g_map.setCentralPosition(Position());
    g_map.setAwareRange(initialRange);
    g_map.setLight(Light());
    g_dispatcher.poll();
    // What the session scheduled (its ping and connection watch) goes with the input: a cancelled
    // timer stays queued until its time, and the run's clock does not move.
    g_dispatcher.shutdown();
    g_dispatcher.init(2);
    // Handles the scripts were given live in the script heap, which the leak checker does not
    // scan: drop them with the input.
    g_lua.collectGarbage();
    return 0;
}
