// A market browse of 10,000 offers (five messages of 2,000, as one message holds at most
// 64 KiB) through the receive loop into Lua handlers, against a plain loop reading the same
// bytes and making the same Lua calls with the same offer arguments.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "client/game.h"
#include "client/gameconfig.h"
#include "client/protocolgame.h"
#include "framework/core/stats.h"
#include "framework/luaengine/luainterface.h"
#include "framework/luaengine/luavaluecasts.h"
#include "framework/net/inputmessage.h"

namespace {

constexpr int Messages = 5;
// One offer takes 18 bytes, so a message body is 2 + 4 + 2,000 * 18 + 4 = 36,010 bytes, which
// stays under the 64 KiB limit.
constexpr int OffersPerMessage = 2000;
constexpr uint16_t Version = 1281;

// Makes parseMessage public, so that the benchmark can hand it a message directly.
class BenchProtocolGame : public ProtocolGame
{
public:
    using ProtocolGame::parseMessage;
};

// Appends the low size bytes of value, lowest first: 1000 in two bytes becomes E8 03. The size may
// be at most 8, as a longer shift of a 64-bit value is undefined.
void put(std::string& body, uint64_t value, int size)
{
    for (int i = 0; i < size; ++i) body += static_cast<char>(value >> (8 * i));
}

// Browse type 2 (the player's own history): timestamp, counter, item, amount, u64 price.
std::shared_ptr<InputMessage> browseMessage()
{
    // The message opcode, then the browse type.
    std::string body = "\xF9\x02";
    put(body, OffersPerMessage, 4);
    for (int i = 0; i < OffersPerMessage; ++i) {
        put(body, 1700000000 + i, 4);
        put(body, i, 2);
        put(body, 3000 + i % 50, 2);
        put(body, 1 + i % 100, 2);
        put(body, 1000 * i, 8);
    }
    // The record holds two offer lists, each led by its count. The second is empty, but its count
    // must still be present because the reader asks for it.
    put(body, 0, 4);
    auto msg = std::make_shared<InputMessage>();
    msg->setBuffer(body);
    // Both benchmarks rewind to the header position before each read, so it has to point at the
    // first byte of the body, the opcode.
    msg->setHeaderPos(msg->getMaxHeaderSize());
    msg->setMessageSize(static_cast<uint32_t>(body.size()));
    return msg;
}

// Each class is registered after the base it names. The handlers do nothing, so the timings cover
// reading and calling rather than work done in Lua.
void setUp()
{
    g_lua.init();
    g_lua.registerClass<Protocol>();
    g_lua.registerClass<ProtocolGame, Protocol>();
    g_lua.registerClass<BenchProtocolGame, ProtocolGame>();
    g_lua.loadBuffer("g_game = { onMarketReadOffer = function() end, onMarketBrowse = function() end }", "@bench");
    // Loading only compiles the chunk; running it creates the g_game table that the calls look up.
    g_lua.safeCall(0, 0);
    g_gameConfig.setLastSupportedVersion(1523);
    g_game.setClientVersion(Version);
    g_game.setProtocolVersion(Version);
    g_stats.pause();
}

// Undoes setUp so that the next benchmark starts afresh. Lua is terminated last, after the game
// has been disconnected and its versions cleared.
void tearDown(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * Messages * OffersPerMessage);
    g_stats.resume();
    // The first browse record started the game.
    g_game.processDisconnect();
    g_game.setClientVersion(0);
    g_game.setProtocolVersion(0);
    g_lua.terminate();
}

void MarketBrowse(benchmark::State& state)
{
    setUp();
    const auto protocol = std::make_shared<BenchProtocolGame>();
    const auto msg = browseMessage();
    for (auto _ : state) {
        for (int m = 0; m < Messages; ++m) {
            // One message stands in for all five. Reading moves its position to the end, so
            // without this rewind the next pass would have nothing left to read.
            msg->setReadPos(msg->getHeaderPos());
            protocol->parseMessage(msg);
        }
    }
    tearDown(state);
}
BENCHMARK(MarketBrowse);

void MarketBrowseBaseline(benchmark::State& state)
{
    setUp();
    const auto msg = browseMessage();
    for (auto _ : state) {
        for (int m = 0; m < Messages; ++m) {
            msg->setReadPos(msg->getHeaderPos());
            // Skips the opcode, which the receive loop reads for itself in the other benchmark.
            msg->getU8();
            const uint16_t browseValue = msg->getU8();
            // The list index is also the first argument of the handler. List 0 yields 2,000 calls
            // and list 1 none.
            for (int list = 0; list < 2; ++list) {
                const uint32_t count = msg->getU32();
                for (uint32_t i = 0; i < count; ++i) {
                    const uint32_t timestamp = msg->getU32();
                    const uint16_t counter = msg->getU16();
                    const uint16_t itemId = msg->getU16();
                    const uint16_t amount = msg->getU16();
                    const uint64_t price = msg->getU64();
                    // Fields that this browse type does not carry are passed as constants, which
                    // keeps the argument count at ten.
                    g_lua.callGlobalField("g_game", "onMarketReadOffer", uint8_t(list), amount, counter, itemId,
                                          std::string(), price, uint8_t{0}, timestamp, browseValue, uint8_t{0});
                }
            }
            g_lua.callGlobalField("g_game", "onMarketBrowse");
        }
    }
    tearDown(state);
}
BENCHMARK(MarketBrowseBaseline);

} // namespace
