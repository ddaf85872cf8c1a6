// A market browse of 1,000 offers through the receive loop into handlers that record, as the
// event tests do, select('#', ...) and the Lua type of every argument of both events; against
// the same message with a g_game that holds no handlers, which reads and converts nothing for
// Lua. One item is one message.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "../benchprotocol.h"

namespace {

constexpr int Offers = 1000;
constexpr uint16_t Version = 1281;

constexpr const char* RecordingHandlers = R"(
local kinds, count = {}, 0
local function record(...)
    local n = select('#', ...)
    for i = 1, n do kinds[i] = type((select(i, ...))) end
    count = count + n
end
g_game = { onMarketReadOffer = record, onMarketBrowse = record }
)";

void run(benchmark::State& state, const char* handlers)
{
    setUpProtocolBench(handlers, Version);
    const auto protocol = std::make_shared<BenchProtocolGame>();
    const auto msg = marketBrowseMessage(Offers);
    for (auto _ : state) {
        msg->setReadPos(msg->getHeaderPos());
        protocol->parseMessage(msg);
    }
    tearDownProtocolBench(state, 1);
}

void BrowseWithRecordingHandlers(benchmark::State& state)
{
    run(state, RecordingHandlers);
}
BENCHMARK(BrowseWithRecordingHandlers);

void BrowseWithoutHandlers(benchmark::State& state)
{
    run(state, "g_game = {}");
}
BENCHMARK(BrowseWithoutHandlers);

} // namespace
