// A market browse of 10,000 offers (five messages of 2,000, as one message holds at most
// 64 KiB) through the receive loop into Lua handlers, against a plain loop reading the same
// bytes and making the same Lua calls with the same offer arguments.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "../benchprotocol.h"
#include "framework/luaengine/luavaluecasts.h"

namespace {

constexpr int Messages = 5;
constexpr int OffersPerMessage = 2000;
constexpr uint16_t Version = 1281;

void setUp()
{
    setUpProtocolBench("g_game = { onMarketReadOffer = function() end, onMarketBrowse = function() end }", Version);
}

void tearDown(benchmark::State& state)
{
    tearDownProtocolBench(state, Messages * OffersPerMessage);
}

void MarketBrowse(benchmark::State& state)
{
    setUp();
    const auto protocol = std::make_shared<BenchProtocolGame>();
    const auto msg = marketBrowseMessage(OffersPerMessage);
    for (auto _ : state) {
        for (int m = 0; m < Messages; ++m) {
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
    const auto msg = marketBrowseMessage(OffersPerMessage);
    for (auto _ : state) {
        for (int m = 0; m < Messages; ++m) {
            msg->setReadPos(msg->getHeaderPos());
            msg->getU8();
            const uint16_t browseValue = msg->getU8();
            for (int list = 0; list < 2; ++list) {
                const uint32_t count = msg->getU32();
                for (uint32_t i = 0; i < count; ++i) {
                    const uint32_t timestamp = msg->getU32();
                    const uint16_t counter = msg->getU16();
                    const uint16_t itemId = msg->getU16();
                    const uint16_t amount = msg->getU16();
                    const uint64_t price = msg->getU64();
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
