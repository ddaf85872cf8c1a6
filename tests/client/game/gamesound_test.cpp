// The game-driven sound with the client's own world: tiles of g_map, the session's local
// player and the client's script registration, on OpenAL Soft's wave writer.
#include <gtest/gtest.h>

#include "client/game/gamesoundworld.h"
#include "client/itemfixture.h"
#include "client/luafunctions/luafunctions.h"
#include "client/map/map.h"
#include "client/map/tile.h"
#include "client/world/creature.h"
#include "client/world/item.h"
#include "client/world/localplayer.h"
#include "framework/luafunctions/luafunctions.h"
#include "framework/sound/soundfixture.h"
#include "framework/sound/soundworld.h"
#include "support/gametestaccess.h"

namespace {

using namespace soundfixture;

// The resources belong to each test here, so the program's device opens without them.
class SoundEnvironment : public ::testing::Environment
{
public:
    // The order matters: the wave writer is configured before g_sounds.init() so that the device
    // opened there writes to the file, and the dispatcher and the logic thread are ready before
    // sound starts.
    void SetUp() override
    {
        // Static, because the output file is needed for the whole run: the directory has to
        // outlive this method and goes only at program exit.
        static testing_fs::TempDir dir;
        configureWaveWriter(dir / "out.wav");
        g_dispatcher.init(2);
        becomeLogicThread();
        Clocks::drive();
        g_sounds.init();
    }
    // Reverse of SetUp, so sound ends while the dispatcher is still there.
    void TearDown() override
    {
        g_sounds.terminate();
        g_dispatcher.shutdown();
    }
};

// GoogleTest takes ownership of the pointer and deletes it. The variable exists so that its
// initialiser registers the environment before the tests run.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new SoundEnvironment);

constexpr Position Home{100, 100, 7};
constexpr uint16_t Plain = 100; // the written item types' ids
// The ids follow the order of the list given to loadItems: the first type is 100, the second 101.
// Only this one is named in the ambience stream.
constexpr uint16_t Humming = 101;

class GameSoundTest : public ItemTypesTest
{
protected:
    // Sounds and catalogue come first, then the map, the script handler and the player, and last
    // the world view. The closing poll lets the ambience pick up the humming item, so each test
    // starts with one source counted at distance 3.
    void SetUp() override
    {
        ItemTypesTest::SetUp();
        loadItems({itemType(), itemType()});
        m_files.emplace();
        Clocks::drive();
        luafunctions::registerSounds();
        clientluafunctions::registerSounds();
        g_lua.registerClass<Creature>();
        g_lua.registerClass<Player, Creature>();
        g_lua.registerClass<LocalPlayer, Player>();

        g_sounds.setProtocolVersion(1310);
        // The directory carries the protocol version set just above; the two have to change
        // together.
        m_files->tone("sounds/1310/hum.ogg", {.seconds = 0.1});
        g_sounds.preload("/sounds/1310/hum.ogg");
        Catalogue catalogue;
        catalogue.sound(970, "hum.ogg");
        catalogue.stream(90, 5, {Humming}, {{1, 970}});
        catalogue.effect(41, 1, 970);
        ASSERT_TRUE(catalogue.load(*m_files));

        g_map.init();
        // Three tiles east of Home: this is the 3 that the tests expect as distance, and one step
        // east makes it 2.
        const Position east(Home.x + 3, Home.y, Home.z);
        g_map.addThing(Item::create(Plain), east);
        g_map.addThing(Item::create(Humming), east);

        // Before the first move: the player remembers which of its events are missing.
        run(R"(
            heard = {}
            function LocalPlayer.onPositionChange(self, new, old)
                local item = g_sounds.getDebugSnapshot().items[1]
                heard[#heard + 1] = item and item.distance or -1
            end)");
        m_player = std::make_shared<LocalPlayer>();
        GameTestAccess::setSession(nullptr, m_player);
        g_sounds.setWorldView(&g_gameSoundWorld);
        // This move raises the handler above as well, so heard is not empty when a test begins.
        m_player->setPosition(Home);
        pollOnce();
    }
    // g_sounds and g_map outlive the test, so everything set on them is undone here. The view is
    // detached first, before the session and the map it reads are emptied.
    void TearDown() override
    {
        g_sounds.setWorldView(nullptr);
        GameTestAccess::setSession(nullptr, nullptr);
        g_map.clean();
        // Loading an empty catalogue replaces the entries of this test, which would otherwise be
        // found by the next one.
        Catalogue().load(*m_files);
        g_sounds.setProtocolVersion(0);
        // The sources are stopped and polled once while the files are still mounted; only then are
        // the files released.
        g_sounds.stopAll();
        pollOnce();
        m_files.reset();
        ItemTypesTest::TearDown();
    }

    static void run(const std::string& code)
    {
        g_lua.loadBuffer(code, "test chunk");
        g_lua.safeCall(0, 0);
    }
    // Asks for one result and pops it, so the chunk has to return a boolean.
    static bool runBool(const std::string& code)
    {
        g_lua.loadBuffer(code, "test chunk");
        g_lua.safeCall(0, 1);
        return g_lua.popBoolean();
    }

    // Mounted once the resources of the test exist.
    std::optional<SoundFiles> m_files;
    LocalPlayerPtr m_player;
};

// The handler reads the distance from a snapshot taken inside the event. With the listener moved
// first it sees 103 - 101 = 2; moved afterwards it would still see 3.
TEST_F(GameSoundTest, AStepMovesTheListenerBeforeThePositionEvent)
{
    ASSERT_EQ(g_sounds.getAmbienceListener(), Home);
    // Drops what the move in SetUp recorded, so that the count of 1 belongs to this step alone.
    run("heard = {}");
    m_player->setPosition(Position(Home.x + 1, Home.y, Home.z));
    EXPECT_TRUE(runBool("return #heard == 1 and heard[1] == 2"));
    EXPECT_EQ(g_sounds.getAmbienceListener(), Position(Home.x + 1, Home.y, Home.z));
}

TEST_F(GameSoundTest, MapChangesReachTheAmbienceAtTheNextPoll)
{
    // A reference to the live table, so each later look-up shows the state after the latest poll
    // without fetching it again.
    const auto& states = g_sounds.getStreamStates();
    ASSERT_EQ(states.at(90).total, 1);

    const ItemPtr north = Item::create(Humming);
    // Two tiles north of the listener, nearer than the item at distance 3, so both the total and
    // the nearest distance have to change.
    g_map.addThing(north, Position(Home.x, Home.y - 2, Home.z));
    EXPECT_EQ(states.at(90).total, 1) << "queued until the poll";
    pollOnce();
    EXPECT_EQ(states.at(90).total, 2);
    EXPECT_DOUBLE_EQ(states.at(90).nearestDistance, 2.0);

    ASSERT_TRUE(g_map.removeThing(north));
    pollOnce();
    EXPECT_EQ(states.at(90).total, 1);
    EXPECT_DOUBLE_EQ(states.at(90).nearestDistance, 3.0);

    // Takes away the last humming item. The entry itself must go then, not stay with a total of 0.
    g_map.cleanTile(Position(Home.x + 3, Home.y, Home.z));
    pollOnce();
    EXPECT_TRUE(states.empty());
    EXPECT_TRUE(g_sounds.getItemAmbienceSources().empty());
}

TEST_F(GameSoundTest, TheSnapshotReachesScriptsAsATable)
{
    ASSERT_NE(g_sounds.getItemAmbienceSources().find(90), g_sounds.getItemAmbienceSources().end());
    // Two tiles south, which gives the event its distance of 2 and its y of 102. With the ambience
    // already playing this makes the two sources the script counts.
    g_sounds.playProtocolSoundEffect(1, 41, Position(Home.x, Home.y + 2, Home.z));
    ASSERT_EQ(g_sounds.getSoundEvents().size(), 1u);

    // Lua lists start at 1, so channels[2] is the second channel. The keys helper compares with
    // nil, so a field that is false counts as present, and it names the missing field in its
    // error.
    const char* check = R"(
        local s = g_sounds.getDebugSnapshot()
        local function keys(t, names)
            for _, name in ipairs(names) do
                if t[name] == nil then error('missing ' .. name) end
            end
        end
        keys(s, {'audioEnabled', 'debugMode', 'masterVolume', 'masterActivity', 'totalSources', 'channels',
                 'sources', 'items', 'events'})
        assert(s.audioEnabled == true and s.debugMode == false and s.masterVolume == 100)
        assert(#s.channels == 12 and s.totalSources == 2 and #s.sources == 2)
        keys(s.channels[2], {'id', 'name', 'gain', 'enabled', 'activeSources', 'activity'})
        assert(s.channels[2].name == 'Ambient' and s.channels[2].activeSources == 1)
        local ambience
        for _, source in ipairs(s.sources) do
            keys(source, {'name', 'channelName', 'kind', 'channelId', 'gain', 'position', 'relative', 'looping',
                          'streaming', 'combined'})
            assert(type(source.position.x) == 'number' and type(source.position.y) == 'number')
            if source.kind == 'item-ambient' then ambience = source end
        end
        assert(ambience and ambience.channelName == 'Ambient' and ambience.looping)
        local item = s.items[1]
        keys(item, {'itemId', 'effectId', 'audioFileId', 'itemCount', 'distance', 'position', 'fileName'})
        assert(item.itemId == 101 and item.effectId == 90 and item.audioFileId == 970 and item.itemCount == 1)
        assert(item.distance == 3 and item.position.x == 103 and item.position.y == 100 and item.position.z == 7)
        assert(item.fileName == 'hum.ogg')
        local event = s.events[1]
        keys(event, {'soundEffectId', 'audioFileId', 'soundSource', 'channelId', 'gain', 'distance', 'timestamp',
                     'ageMs', 'secondary', 'position', 'fileName'})
        assert(event.soundEffectId == 41 and event.audioFileId == 970 and event.soundSource == 1)
        assert(event.channelId == 3 and event.gain == 0.75 and event.distance == 2 and event.ageMs == 0)
        assert(event.secondary == false and event.position.y == 102 and event.fileName == 'hum.ogg')
        return true)";
    // Opened before the script runs, so that the text of a failed Lua assert is printed with the
    // test failure.
    LogCapture log;
    EXPECT_TRUE(runBool(check)) << log.all();
}

} // namespace
