// One inventory-count message of 10,000 entries read into the local player, against the
// same entries decoded from the same bytes into the same map by plain reads.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "../../tests/support/gametestaccess.h"
#include "client/game/game.h"
#include "client/game/gameconfig.h"
#include "client/protocol/protocolgame.h"
#include "client/world/localplayer.h"
#include "framework/core/stats.h"
#include "framework/luaengine/luainterface.h"
#include "framework/net/inputmessage.h"

namespace {

constexpr int Entries = 10000;

class InventoryProtocolGame : public ProtocolGame
{
public:
    // The session's player, with the game already started: the loop measures the message alone.
    void hold(const LocalPlayerPtr& player)
    {
        m_localPlayer = player;
        m_gameInitialized = true;
    }
};

// Item ids 1 to 10,000 at tier 0, each with a two-byte variable count.
std::string inventoryBody()
{
    // The opcode comes first, then the entry count with its low byte first: 10,000 is 0x2710,
    // written as 10 27. Five bytes per entry follow.
    std::string body = "\xF5";
    body += static_cast<char>(Entries & 0xFF);
    body += static_cast<char>(Entries >> 8);
    for (int i = 1; i <= Entries; ++i) {
        body += static_cast<char>(i & 0xFF);
        body += static_cast<char>(i >> 8);
        body += '\0';
        // The high byte of the count is offset by 0x40 and the low byte follows. Entry 300 gives
        // 300 % 64 = 44, so 0x6C, then 300 & 0xFF = 0x2C, which reads back as 44 * 256 + 44 =
        // 11,308. The high part stays below 64, so this byte lies between 0x40 and 0x7F.
        body += static_cast<char>(0x40 + (i % 64));
        body += static_cast<char>(i & 0xFF);
    }
    return body;
}

void ProtocolGameInventoryCounts(benchmark::State& state)
{
    g_lua.init();
    g_lua.registerClass<Protocol>();
    g_lua.registerClass<ProtocolGame, Protocol>();
    g_lua.registerClass<InventoryProtocolGame, ProtocolGame>();
    g_lua.loadBuffer("g_game = { updateInventoryItems = function() end }", "@bench");
    g_lua.safeCall(0, 0);
    g_gameConfig.setLastSupportedVersion(1523);
    g_game.setClientVersion(1500);
    g_game.setProtocolVersion(1500);
    g_stats.pause();
    const std::string body = inventoryBody();
    const auto msg = std::make_shared<InputMessage>();
    msg->setBuffer(body);
    msg->setHeaderPos(msg->getMaxHeaderSize());
    msg->setMessageSize(static_cast<uint32_t>(body.size()));
    const auto protocol = std::make_shared<InventoryProtocolGame>();
    const auto player = std::make_shared<LocalPlayer>();
    protocol->hold(player);
    // The game object and the protocol must refer to the same player, because the counts are
    // checked on that player after the loop.
    GameTestAccess::setSession(protocol, player);
    for (auto _ : state) {
        msg->setReadPos(msg->getHeaderPos());
        protocol->parseMessage(msg);
    }
    state.SetItemsProcessed(state.iterations() * Entries);
    // The last entry has id 10,000 and the count 16 * 256 + 16 = 4,112, so a zero here means the
    // message was not read to its end. An id divisible by 256 would not do for this check, as its
    // count is 0 by construction.
    if (player->getInventoryCount(Entries, 0) == 0) state.SkipWithError("counts lost");
    g_stats.resume();
    // The session is cleared while protocol and player are still alive, so the game does not keep
    // them past this function or past the end of the Lua state.
    GameTestAccess::setSession(nullptr, nullptr);
    g_game.setProtocolVersion(0);
    g_lua.terminate();
}
BENCHMARK(ProtocolGameInventoryCounts)->Unit(benchmark::kMicrosecond);

void ProtocolGameInventoryCountsBaseline(benchmark::State& state)
{
    const std::string body = inventoryBody();
    const auto* bytes = reinterpret_cast<const uint8_t*>(body.data());
    for (auto _ : state) {
        // A new map for each pass keeps the sums from growing over the iterations and includes the
        // cost of inserting 10,000 nodes in the measurement.
        std::map<std::pair<uint16_t, uint8_t>, uint32_t> counts;
        // Skips the opcode and the two bytes of the entry count; the count itself is taken from
        // the constant.
        std::size_t pos = 3;
        for (int i = 0; i < Entries; ++i) {
            const uint16_t id = static_cast<uint16_t>(bytes[pos] | bytes[pos + 1] << 8);
            const uint8_t tier = bytes[pos + 2];
            // Undoes the encoding of inventoryBody: 0x6C, 0x2C gives (0x6C - 0x40) * 256 + 0x2C =
            // 11,308.
            const uint32_t count = (bytes[pos + 3] - 0x40u) * 256u + bytes[pos + 4];
            pos += 5;
            // Adding instead of assigning would merge entries that share an id and tier. The ids
            // here are distinct, so each entry creates its own key.
            counts[{id, tier}] += count;
        }
        benchmark::DoNotOptimize(counts);
    }
    state.SetItemsProcessed(state.iterations() * Entries);
}
BENCHMARK(ProtocolGameInventoryCountsBaseline)->Unit(benchmark::kMicrosecond);

} // namespace
