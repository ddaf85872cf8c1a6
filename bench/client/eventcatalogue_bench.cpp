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

// Browse type 2: timestamp, counter, item, amount, u64 price; buy offers only.
std::shared_ptr<InputMessage> browseMessage()
{
    std::string body = "\xF9\x02";
    putLE(body, Offers, 4);
    for (int i = 0; i < Offers; ++i) {
        putLE(body, 1700000000 + i, 4);
        putLE(body, i, 2);
        putLE(body, 3000 + i % 50, 2);
        putLE(body, 1 + i % 100, 2);
        putLE(body, 1000ull * i, 8);
    }
    putLE(body, 0, 4);
    return benchMessage(body);
}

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
    const auto msg = browseMessage();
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
