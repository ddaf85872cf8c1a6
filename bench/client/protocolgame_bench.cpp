// Records dispatched per second by the game protocol's receive loop (script hook
// look-up, opcode table, handler) for records no script handles, on a protocol object
// without script fields and on one whose script set another hook, against a plain loop
// reading the same records and storing the same flag: the work any dispatch must do.
// Statistics are paused, as in a normal session.
#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>
#include <string>

#include "client/game/game.h"
#include "client/protocol/protocolgame.h"
#include "framework/core/stats.h"
#include "framework/luaengine/luabinder.h"
#include "framework/luaengine/luainterface.h"
#include "framework/net/inputmessage.h"

namespace {

constexpr int Records = 64;

class BenchProtocolGame : public ProtocolGame
{
public:
    using ProtocolGame::parseMessage;
};

std::shared_ptr<InputMessage> message()
{
    std::string body;
    // Bug-report permission records: opcode 0x1A and one byte.
    for (int i = 0; i < Records; ++i) body += std::string("\x1A") + static_cast<char>(i & 1);
    auto msg = std::make_shared<InputMessage>();
    msg->setBuffer(body);
    msg->setHeaderPos(msg->getMaxHeaderSize());
    msg->setMessageSize(static_cast<uint32_t>(body.size()));
    return msg;
}

void rewind(InputMessage& msg)
{
    msg.setReadPos(msg.getHeaderPos());
}

// Both sides must read every record and leave the flag as the last record sets it (on).
bool readAll(benchmark::State& state, const InputMessage& msg)
{
    if (msg.eof() && g_game.canReportBugs()) return true;
    state.SkipWithError("the records were not all read, or the last one's flag was not applied");
    return false;
}

std::shared_ptr<BenchProtocolGame> startProtocol(const char* script)
{
    g_lua.init();
    g_lua.registerClass<Protocol>();
    g_lua.registerClass<ProtocolGame, Protocol>();
    g_lua.registerClass<BenchProtocolGame, ProtocolGame>();
    g_stats.pause();
    const auto protocol = std::make_shared<BenchProtocolGame>();
    if (script) {
        g_lua.loadBuffer(script, "@bench");
        g_lua.pushObject(protocol);
        g_lua.safeCall(1, 0);
    }
    return protocol;
}

void stopProtocol()
{
    g_stats.resume();
    g_lua.terminate();
}

// The work any dispatch must do: every record read, the flag stored.
void readPlainly(InputMessage& msg)
{
    while (!msg.eof()) {
        if (msg.getU8() == 0x1A) g_game.setCanReportBugs(msg.getU8() != 0);
    }
}

void dispatch(benchmark::State& state, const char* script)
{
    const auto protocol = startProtocol(script);
    const auto msg = message();
    g_game.setCanReportBugs(false);
    for (auto _ : state) {
        rewind(*msg);
        protocol->parseMessage(msg);
    }
    readAll(state, *msg);
    state.SetItemsProcessed(state.iterations() * Records);
    stopProtocol();
}

void ProtocolGameDispatch(benchmark::State& state)
{
    dispatch(state, nullptr);
}
BENCHMARK(ProtocolGameDispatch);

void ProtocolGameDispatchOtherHookSet(benchmark::State& state)
{
    dispatch(state, "local p = ...; p.onExtendedOpcode = function() end");
}
BENCHMARK(ProtocolGameDispatchOtherHookSet);

void ProtocolGameDispatchBaseline(benchmark::State& state)
{
    const auto msg = message();
    g_game.setCanReportBugs(false);
    for (auto _ : state) {
        rewind(*msg);
        readPlainly(*msg);
    }
    readAll(state, *msg);
    state.SetItemsProcessed(state.iterations() * Records);
}
BENCHMARK(ProtocolGameDispatchBaseline);

// This thread's processor time: on a loaded machine the wall clock also counts other processes' turns.
double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The dispatch and the plain loop in turns, a batch of messages each an iteration, so that a
// change of the machine's load or clock falls on both; "ratio" is the dispatch's time over the loop's.
void ProtocolGameDispatchAgainstPlainLoop(benchmark::State& state)
{
    constexpr int Batch = 256;
    const auto protocol = startProtocol(nullptr);
    const auto msg = message();
    double ours = 0, plain = 0;
    for (auto _ : state) {
        g_game.setCanReportBugs(false);
        double start = threadSeconds();
        for (int i = 0; i < Batch; ++i) {
            rewind(*msg);
            protocol->parseMessage(msg);
        }
        const double time = threadSeconds() - start;
        state.SetIterationTime(time);
        ours += time;
        if (!readAll(state, *msg)) break;
        g_game.setCanReportBugs(false);
        start = threadSeconds();
        for (int i = 0; i < Batch; ++i) {
            rewind(*msg);
            readPlainly(*msg);
        }
        plain += threadSeconds() - start;
        if (!readAll(state, *msg)) break;
    }
    state.SetItemsProcessed(state.iterations() * Batch * Records);
    state.counters["ratio"] = plain > 0 ? ours / plain : 0;
    stopProtocol();
}
BENCHMARK(ProtocolGameDispatchAgainstPlainLoop)->UseManualTime();

} // namespace
