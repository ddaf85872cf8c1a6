// One message of 10,000 talk records raised into a Lua handler, against the same
// 10,000 Lua calls of that handler made directly with the same arguments.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "client/game/game.h"
#include "client/game/gameconfig.h"
#include "client/protocol/protocolgame.h"
#include "framework/core/position.h"
#include "framework/core/stats.h"
#include "framework/luaengine/luainterface.h"
#include "framework/luaengine/luavaluecasts.h"
#include "framework/net/inputmessage.h"

namespace {

constexpr int Records = 10000;

// The using declaration puts parseMessage in the public part, so the benchmark can hand a message
// straight to the parser with no connection behind it.
class BenchProtocolGame : public ProtocolGame
{
public:
    using ProtocolGame::parseMessage;
};

// Both benchmarks start from this state. The chunk sets talks back to 0, so the count checked at
// the end of a run belongs to that run alone.
void setUpLua()
{
    g_lua.init();
    g_lua.registerClass<Protocol>();
    g_lua.registerClass<ProtocolGame, Protocol>();
    g_lua.registerClass<BenchProtocolGame, ProtocolGame>();
    g_lua.loadBuffer("talks = 0; g_game = { onTalk = function(name, number, mode, text, channel, position) "
                     "talks = talks + 1 end }",
                     "@bench");
    g_lua.safeCall(0, 0);
    g_gameConfig.setLastSupportedVersion(1100);
    g_game.setClientVersion(1100);
    g_game.setProtocolVersion(1100);
}

void ProtocolGameTalkRecords(benchmark::State& state)
{
    setUpLua();
    g_stats.pause();
    // Talk in a plain mode (4): empty name, no number, empty text; the smallest record fits 10,000 in one message.
    std::string body;
    // The explicit length 6 is needed because the record holds zero bytes, and a plain C string
    // would end after the first byte. The body comes to 10,000 * 6 = 60,000 bytes.
    for (int i = 0; i < Records; ++i) body += std::string("\xAA\x00\x00\x04\x00\x00", 6);
    const auto msg = std::make_shared<InputMessage>();
    msg->setBuffer(body);
    msg->setHeaderPos(msg->getMaxHeaderSize());
    msg->setMessageSize(static_cast<uint32_t>(body.size()));
    const auto protocol = std::make_shared<BenchProtocolGame>();
    for (auto _ : state) {
        // Parsing moves the read position to the end, so it is put back to the body's start;
        // without this the second pass would find nothing to read.
        msg->setReadPos(msg->getHeaderPos());
        protocol->parseMessage(msg);
    }
    state.SetItemsProcessed(state.iterations() * Records);
    g_lua.getGlobal("talks");
    // The handler adds one to talks per record, so 3 iterations must leave 30,000. Fewer means
    // records were dropped and the timing would describe less work than it claims.
    if (g_lua.popInteger() != static_cast<int64_t>(state.iterations()) * Records) state.SkipWithError("talks lost");
    g_stats.resume();
    g_lua.terminate();
}
BENCHMARK(ProtocolGameTalkRecords)->Unit(benchmark::kMillisecond);

void ProtocolGameTalkRecordsBaseline(benchmark::State& state)
{
    setUpLua();
    const std::string empty;
    // The record carries no position bytes, so the handler is given this one in both benchmarks.
    const Position none{65535, 65535, 255};
    for (auto _ : state) {
        // No message is read here, so the gap to the other benchmark is the cost of reading the
        // records and reaching the handler from the parser.
        for (int i = 0; i < Records; ++i)
            g_lua.callGlobalField("g_game", "onTalk", empty, uint16_t{0}, uint8_t{4}, empty, uint16_t{0}, none);
    }
    state.SetItemsProcessed(state.iterations() * Records);
    g_lua.terminate();
}
BENCHMARK(ProtocolGameTalkRecordsBaseline)->Unit(benchmark::kMillisecond);

} // namespace
