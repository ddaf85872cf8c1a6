// A full map description (18 x 14 tiles on 8 floors, a ground and two items per tile, 20
// creatures) parsed into the map, with and without a script's "onOpcode" hook, against a plain
// loop that reads the same bytes field by field and builds nothing.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <physfs.h>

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

#include "../../tests/support/thingassets.h"
#include "../benchfiles.h"

namespace {

constexpr int Width = 18;
constexpr int Height = 14;
constexpr int Floors = 8;
constexpr int Tiles = Width * Height * Floors;
constexpr int Creatures = 20;
// Twenty tiles, spread over the area, hold a creature each.
constexpr int CreatureStride = Tiles / Creatures + 1;
constexpr uint16_t GroundId = 100;
constexpr uint16_t PlainId = 101;
constexpr uint16_t StackableId = 102;

// Makes parseMessage callable from the benchmark and gives Lua a class of its own to register, so
// the object can be passed to a script.
class BenchProtocolGame : public ProtocolGame
{
public:
    using ProtocolGame::parseMessage;
};

void put16(std::string& out, uint16_t value)
{
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}
void put32(std::string& out, uint32_t value)
{
    put16(out, static_cast<uint16_t>(value));
    put16(out, static_cast<uint16_t>(value >> 16));
}

// Creature records name themselves again (remove id = id), so every pass updates the same ones.
std::string mapDescription()
{
    std::string body = "\x64";
    put16(body, 100);
    put16(body, 100);
    body += '\x07';
    for (int tile = 0; tile < Tiles; ++tile) {
        put16(body, GroundId);
        put16(body, PlainId);
        put16(body, StackableId);
        body += '\x05';
        // The stride is 2016 / 20 + 1 = 101, which picks tiles 0, 101, ..., 1919, exactly twenty.
        // Without the + 1 a stride of 100 would also pick tile 2000 and make it twenty-one.
        if (tile % CreatureStride == 0) {
            // Adding the tile number keeps the ids distinct, so the map ends up with twenty
            // creatures and not one that is moved around.
            const uint32_t id = 0x40000000u + static_cast<uint32_t>(tile);
            // 0x61 is 97, below the three item ids in use, so a reader can tell a creature from an
            // item by this word alone.
            put16(body, 0x61);
            put32(body, id);
            put32(body, id);
            body += '\x01'; // monster
            put16(body, 3);
            body += "Rat";
            // The length is given because the bytes contain zeros. readPlain reads these 14 as
            // seven single bytes, then two bytes, one 16-bit value and three bytes; a change here
            // must be made there too.
            body += std::string("\x64\x02\x01\x00\x00\x00\x00\x00\xD7\xC8\x00\x00\x00\x00", 14);
        }
        // Closes the tile. The item ids and the creature marker are all below 0xFF00, so the
        // reading loop can stop at the first word that is not.
        put16(body, 0xFF00);
    }
    return body;
}

// The same bytes read field by field, nothing built.
uint64_t readPlain(const InputMessagePtr& msg)
{
    uint64_t sum = msg->getU8();
    sum += msg->getU16() + msg->getU16() + msg->getU8();
    for (int tile = 0; tile < Tiles; ++tile) {
        // The word is only peeked at, so the one that ends the tile is still unread when the loop
        // stops and is taken after it.
        for (uint16_t word = msg->peekU16(); word < 0xFF00; word = msg->peekU16()) {
            const uint16_t id = msg->getU16();
            sum += id;
            if (id == 0x61) {
                sum += msg->getU32() + msg->getU32() + msg->getU8();
                sum += msg->getString().size();
                for (int i = 0; i < 7; ++i) sum += msg->getU8();
                sum += msg->getU8() + msg->getU8() + msg->getU16() + msg->getU8() + msg->getU8() + msg->getU8();
            } else if (id == StackableId) {
                sum += msg->getU8();
            }
        }
        sum += msg->getU16();
    }
    return sum;
}

// The body is placed after the largest possible header, and the header position is set to the same
// spot, so a pass can rewind to getHeaderPos() and land on the opcode.
InputMessagePtr message(const std::string& body)
{
    const auto msg = std::make_shared<InputMessage>();
    msg->setBuffer(body);
    msg->setHeaderPos(msg->getMaxHeaderSize());
    msg->setMessageSize(static_cast<uint32_t>(body.size()));
    return msg;
}

// Item 100 a ground, 101 plain, 102 stackable; one creature look.
class WorldBench
{
public:
    // Sets up the global state a map message needs: item types, dispatchers, Lua, versions and the
    // map. Only one of these objects may exist at a time, since the destructor takes the same
    // globals down.
    WorldBench()
    {
        m_dir = makeBenchDirectory("lumora-world-bench");
        mountBenchDirectory(m_dir);
        const auto thing = [](assets::Bytes attributes) {
            assets::DatThing t;
            t.attributes = std::move(attributes);
            t.groups[0].sprites = {0};
            return t;
        };
        std::array<std::vector<assets::DatThing>, 4> things;
        // Items are numbered from 100 in the order given here, so this order has to match
        // GroundId, PlainId and StackableId.
        things[ThingCategoryItem] = {thing(assets::attrU16(0, 150)), thing({}), thing(assets::attr(5))};
        things[ThingCategoryCreature] = {thing({})};
        assets::DatLayout layout;
        layout.clientVersion = 1098;
        const std::string bytes = assets::asString(assets::datFile(1, things, layout));
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before loadDat reads it.
        std::ofstream(m_dir / "world.dat", std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));

        g_dispatcher.init(2);
        g_textDispatcher.init(2);
        g_lua.init();
        g_lua.registerClass<Protocol>();
        g_lua.registerClass<ProtocolGame, Protocol>();
        g_lua.registerClass<BenchProtocolGame, ProtocolGame>();
        g_lua.registerClass<InputMessage>();
        clientluafunctions::registerSessionClasses();
        g_lua.loadBuffer("g_game = {}", "@bench");
        g_lua.safeCall(0, 0);
        g_gameConfig.setLastSupportedVersion(1098);
        g_game.setProtocolVersion(0);
        g_game.setClientVersion(1098);
        g_game.setProtocolVersion(1098);
        g_things.init();
        // The result is kept instead of ending the program, so the benchmark can report the
        // failure and skip.
        m_loaded = g_things.loadDat("/world");
        g_map.init();
        // 8 + 1 + 9 = 18 columns and 6 + 1 + 7 = 14 rows, the Width and Height of the message.
        // With another range the parser would expect a different number of tiles than the body
        // holds.
        g_map.setAwareRange({8, 6, 9, 7});
        g_stats.pause();
    }
    ~WorldBench()
    {
        g_stats.resume();
        // The first message started the game.
        g_game.processDisconnect();
        // The map is emptied while the thing types are still loaded, because its tiles hold items
        // made from them.
        g_map.clean();
        g_map.setCentralPosition(Position());
        g_things.terminate();
        g_game.setClientVersion(0);
        g_lua.terminate();
        g_textDispatcher.shutdown();
        g_dispatcher.shutdown();
        std::filesystem::remove_all(m_dir);
    }
    // A copy would run the destructor a second time and shut down the globals twice.
    WorldBench(const WorldBench&) = delete;
    WorldBench& operator=(const WorldBench&) = delete;

    bool loaded() const { return m_loaded; }

private:
    std::filesystem::path m_dir;
    bool m_loaded = false;
};

void parseInto(benchmark::State& state, bool hook)
{
    // Declared first so that it is destroyed last: protocol and msg are gone before the Lua state
    // ends.
    const WorldBench world;
    if (!world.loaded()) {
        state.SkipWithError("thing types not loaded");
        return;
    }
    const auto protocol = std::make_shared<BenchProtocolGame>();
    if (hook) {
        // The pushed protocol arrives in the chunk as "...", and the hook is stored on that one
        // object. It returns false, which leaves the message to the parser; the map check below is
        // the same with and without the hook.
        g_lua.loadBuffer("local p = ...; p.onOpcode = function(self, opcode, msg) return false end", "@bench");
        g_lua.pushObject(protocol);
        g_lua.safeCall(1, 0);
    }
    const auto msg = message(mapDescription());
    for (auto _ : state) {
        msg->setReadPos(msg->getHeaderPos());
        protocol->parseMessage(msg);
        // Events queued by parsing run within the pass that queued them, so they count towards its
        // time and do not pile up over the iterations.
        g_dispatcher.poll();
        g_textDispatcher.poll();
    }
    // Twenty creatures show that the records were parsed and kept their ids over the passes; no
    // unread bytes shows that the parser agreed with the layout up to the last tile.
    if (g_map.getCreatures().size() != Creatures || msg->getUnreadSize() != 0) state.SkipWithError("map not filled");
    state.SetItemsProcessed(state.iterations() * Tiles);
}

void ProtocolGameMapDescription(benchmark::State& state)
{
    parseInto(state, false);
}
BENCHMARK(ProtocolGameMapDescription)->Unit(benchmark::kMicrosecond);

void ProtocolGameMapDescriptionHooked(benchmark::State& state)
{
    parseInto(state, true);
}
BENCHMARK(ProtocolGameMapDescriptionHooked)->Unit(benchmark::kMicrosecond);

// Needs no WorldBench, as readPlain uses nothing but the message.
void ProtocolGameMapDescriptionBaseline(benchmark::State& state)
{
    const auto msg = message(mapDescription());
    for (auto _ : state) {
        msg->setReadPos(msg->getHeaderPos());
        benchmark::DoNotOptimize(readPlain(msg));
    }
    if (msg->getUnreadSize() != 0) state.SkipWithError("bytes left");
    state.SetItemsProcessed(state.iterations() * Tiles);
}
BENCHMARK(ProtocolGameMapDescriptionBaseline)->Unit(benchmark::kMicrosecond);

} // namespace
