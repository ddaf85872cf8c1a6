// A bestiary overview of 4,000 monsters (the largest list of these messages) through the receive
// loop, its records and their tables into a Lua handler, against a plain loop reading the same
// bytes straight into the same keyed tables and calling the same handler.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "../benchprotocol.h"
#include "framework/luaengine/luavaluecasts.h"

namespace {

constexpr int Monsters = 4000;
constexpr uint16_t Version = 1340;

// Every other monster is known (level above 0) and carries its occurrence byte.
std::shared_ptr<InputMessage> overviewMessage()
{
    std::string body = "\xD6";
    putLE(body, 4, 2);
    body += "Bats";
    putLE(body, Monsters, 2);
    for (int i = 0; i < Monsters; ++i) {
        putLE(body, 100 + i, 2);
        putLE(body, i % 2 ? 3 : 0, 1);
        if (i % 2) putLE(body, 1, 1);
        putLE(body, i % 7, 2);
    }
    putLE(body, 9, 2);
    return benchMessage(body);
}

void setUp()
{
    setUpProtocolBench("g_game = { onParseBestiaryOverview = function() end }", Version);
}

void tearDown(benchmark::State& state)
{
    tearDownProtocolBench(state, Monsters);
}

void BestiaryOverview(benchmark::State& state)
{
    setUp();
    const auto protocol = std::make_shared<BenchProtocolGame>();
    const auto msg = overviewMessage();
    for (auto _ : state) {
        msg->setReadPos(msg->getHeaderPos());
        protocol->parseMessage(msg);
    }
    tearDown(state);
}
BENCHMARK(BestiaryOverview);

void BestiaryOverviewBaseline(benchmark::State& state)
{
    setUp();
    const auto msg = overviewMessage();
    const auto field = [](const char* key, int64_t value) {
        g_lua.pushInteger(value);
        g_lua.setField(-2, key);
    };
    for (auto _ : state) {
        msg->setReadPos(msg->getHeaderPos());
        msg->getU8();
        g_lua.getGlobal("g_game");
        g_lua.getField(-1, "onParseBestiaryOverview");
        g_lua.pushString(msg->getString());
        const uint16_t count = msg->getU16();
        g_lua.createTable(count, 0);
        for (int i = 0; i < count; ++i) {
            g_lua.createTable(0, 4);
            field("id", msg->getU16());
            const uint8_t level = msg->getU8();
            field("currentLevel", level);
            field("occurrence", level != 0 ? msg->getU8() : 0);
            field("creatureAnimusMasteryBonus", msg->getU16());
            g_lua.rawSeti(-2, i + 1);
        }
        g_lua.pushInteger(msg->getU16());
        g_lua.safeCall(3, 0);
        g_lua.pop(1);
    }
    tearDown(state);
}
BENCHMARK(BestiaryOverviewBaseline);

} // namespace
