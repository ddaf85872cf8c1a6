// A soulseal list of 4,000 received race ids (half of them matching none of the races) against a
// static data of 4,000 races, through the receive loop into a Lua handler, against a plain loop
// reading the same bytes, matching with sorted vectors and making the same Lua call with the same
// entries.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <physfs.h>

#include "client/appearance/thingtypemanager.h"
#include "client/game/game.h"
#include "client/game/gameconfig.h"
#include "client/luafunctions/clientrecords.h"
#include "client/protocol/preyrecords.h"
#include "client/protocol/protocolgame.h"
#include "framework/core/logger.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/core/stats.h"
#include "framework/luaengine/luainterface.h"
#include "framework/net/inputmessage.h"

#include "../../tests/support/thingassets.h"

namespace {

constexpr int Races = 4000;
constexpr int ReceivedIds = 4000;
constexpr uint16_t Version = 1523;

class BenchProtocolGame : public ProtocolGame
{
public:
    using ProtocolGame::parseMessage;
};

// Writes the low size bytes of value, lowest first: put(body, 4000, 2) appends A0 0F. Higher bytes
// are dropped silently, so size must be large enough for the value.
void put(std::string& body, uint64_t value, int size)
{
    for (int i = 0; i < size; ++i) body += static_cast<char>(value >> (8 * i));
}

// Races 1, 3, 5, ... with categories, every tenth a boss; the ids received are 1, 2, 3, ...
std::shared_ptr<InputMessage> soulsealMessage()
{
    std::string body = "\xBA";
    put(body, ReceivedIds, 2);
    for (int i = 0; i < ReceivedIds; ++i) put(body, i + 1, 2);
    auto msg = std::make_shared<InputMessage>();
    msg->setBuffer(body);
    msg->setHeaderPos(msg->getMaxHeaderSize());
    msg->setMessageSize(static_cast<uint32_t>(body.size()));
    return msg;
}

// The races are written to a temporary directory and loaded from there once per process; both
// benchmarks and their repeated runs share them, which is why tearDown leaves g_things alone.
void loadRaces()
{
    static bool loaded = false;
    if (loaded) return;
    loaded = true;
    std::string pattern = (std::filesystem::temp_directory_path() / "lumora-soulseal-bench-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so from here on pattern is the path of the
    // directory that was created.
    if (!mkdtemp(pattern.data())) std::abort();
    g_logger.setLevel(Fw::LogError);
    // Another benchmark in the same program may have started PhysFS already, and it must not be
    // initialised twice.
    if (!PHYSFS_isInit()) g_resources.init("lumora_bench");
    g_resources.addSearchPath(pattern, true);
    g_things.init();
    assets::AssetFiles files;
    files.staticData.emplace();
    for (int i = 0; i < Races; ++i) {
        // Indexes 9, 19, 29, ... become bosses, so their race ids are 19, 39, 59, ... That makes
        // 400 bosses and 3,600 monsters, with ids up to 7,999.
        auto* race = i % 10 == 9 ? files.staticData->add_bosses() : files.staticData->add_monsters();
        race->set_raceid(static_cast<uint32_t>(2 * i + 1));
        race->set_name("race " + std::to_string(i));
        race->set_category(static_cast<uint32_t>(i % 40));
    }
    assets::writeAssetDirectory(std::filesystem::path(pattern) / "races", files);
    if (!g_things.loadStaticData("/races/")) std::abort();
}

void setUp()
{
    loadRaces();
    g_lua.init();
    g_lua.registerClass<Protocol>();
    g_lua.registerClass<ProtocolGame, Protocol>();
    g_lua.registerClass<BenchProtocolGame, ProtocolGame>();
    g_lua.loadBuffer("g_game = { onSoulsealsData = function() end }", "@bench");
    g_lua.safeCall(0, 0);
    g_gameConfig.setLastSupportedVersion(1523);
    g_game.setClientVersion(Version);
    g_game.setProtocolVersion(Version);
    g_game.enableFeature(Qel::GameSoulseals);
    g_stats.pause();
}

void tearDown(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * ReceivedIds);
    g_stats.resume();
    g_game.processDisconnect();
    g_game.setClientVersion(0);
    g_game.setProtocolVersion(0);
    g_lua.terminate();
}

// Builds one list entry. A race without a name shows its id as text, and a race without a category
// leaves the category and points at their defaults. Points are (category * 5 + 5) * 2, so category
// 7 gives 80. The sum is done in 64 bits and capped at 65,535, so a huge category can neither wrap
// around nor be cut off by the cast.
SoulsealData entry(const RaceType& race, uint16_t id, bool done)
{
    SoulsealData data;
    data.name = race.name.empty() ? std::to_string(id) : race.name;
    data.raceId = id;
    data.outfit = race.outfit;
    data.done = done;
    if (race.hasCategory) {
        data.category = static_cast<uint8_t>(std::min<uint32_t>(race.category, 255));
        data.soulsealPoints = static_cast<uint16_t>(std::min<uint64_t>((uint64_t{race.category} * 5 + 5) * 2, 65535));
    }
    return data;
}

void Soulseals(benchmark::State& state)
{
    setUp();
    const auto protocol = std::make_shared<BenchProtocolGame>();
    const auto msg = soulsealMessage();
    for (auto _ : state) {
        msg->setReadPos(msg->getHeaderPos());
        protocol->parseMessage(msg);
    }
    tearDown(state);
}
BENCHMARK(Soulseals);

// Matches by binary search over sorted ids instead of going through the parser. The list holds the
// 3,600 monsters, then the received ids not matched among them: 2,000 even ids without a race and
// 200 bosses, 5,800 entries in all.
void SoulsealsBaseline(benchmark::State& state)
{
    setUp();
    const auto msg = soulsealMessage();
    static const RaceType noRace;
    for (auto _ : state) {
        msg->setReadPos(msg->getHeaderPos());
        msg->getU8();
        std::vector<uint16_t> ids(msg->getU16());
        for (auto& id : ids) id = msg->getU16();
        // Sorting comes first because unique removes only neighbouring duplicates and lower_bound
        // needs sorted input. It also brings a zero id to the front, where a single check can drop
        // it.
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        if (!ids.empty() && ids.front() == 0) ids.erase(ids.begin());
        // matched and first run parallel to ids: whether an id already has an entry, and the first
        // race found with that id.
        std::vector<bool> matched(ids.size());
        std::vector<const RaceType*> first(ids.size(), nullptr);
        std::vector<SoulsealData> list;
        for (const RaceType& race : g_things.getRaces()) {
            // Without this check the cast to 16 bits would let race 65,537 pass for race 1.
            if (race.raceId > 0xFFFF) continue;
            const auto id = static_cast<uint16_t>(race.raceId);
            const auto it = std::lower_bound(ids.begin(), ids.end(), id);
            const bool done = it != ids.end() && *it == id;
            const auto index = static_cast<std::size_t>(it - ids.begin());
            // Recorded before bosses are skipped, so a received boss id such as 19 still gets its
            // race's name and outfit in the closing loop. The index equals ids.size() when the
            // search runs off the end, so it is used only if done is set.
            if (done && !first[index]) first[index] = &race;
            if (!race.hasCategory || race.boss || id == 0) continue;
            if (done) matched[index] = true;
            list.push_back(entry(race, id, done));
        }
        // Adds the received ids that have no entry yet, all marked as done. Id 2 belongs to no
        // race, so it is built from noRace.
        for (std::size_t i = 0; i < ids.size(); ++i)
            if (!matched[i]) list.push_back(entry(first[i] ? *first[i] : noRace, ids[i], true));
        g_lua.callGlobalField("g_game", "onSoulsealsData", list);
    }
    tearDown(state);
}
BENCHMARK(SoulsealsBaseline);

} // namespace
