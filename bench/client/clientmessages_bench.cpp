// A chat line and a step built by the protocol's sends and framed by
// Protocol::send, against the same bodies filled into an OutputMessage by hand
// and framed the same way. No connection: framing, checksum and XTEA are the
// work, the socket write is not.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "client/game/game.h"
#include "client/game/gameconfig.h"
#include "client/protocol/protocolgame.h"
#include "framework/luaengine/luainterface.h"
#include "framework/net/outputmessage.h"

namespace {

const std::string Text = "Hello there, anyone selling a shovel near the depot?";

std::shared_ptr<ProtocolGame> framingProtocol()
{
    g_lua.init();
    g_gameConfig.setLastSupportedVersion(1098);
    g_game.setClientVersion(1098);
    g_game.setProtocolVersion(1098);
    auto protocol = std::make_shared<ProtocolGame>();
    protocol->setXteaKey(1, 2, 3, 4);
    protocol->enableXteaEncryption();
    protocol->enableChecksum();
    return protocol;
}

void tearDown()
{
    g_game.setProtocolVersion(0);
    g_game.setClientVersion(0);
    g_gameConfig.setLastSupportedVersion(740);
    g_lua.terminate();
}

void ClientMessagesSendTalk(benchmark::State& state)
{
    const auto protocol = framingProtocol();
    for (auto _ : state) protocol->sendTalk(static_cast<Qel::MessageMode>(1), 0, "", Text);
    state.SetItemsProcessed(state.iterations());
    tearDown();
}
BENCHMARK(ClientMessagesSendTalk);

void ClientMessagesSendTalkBaseline(benchmark::State& state)
{
    const auto protocol = framingProtocol();
    for (auto _ : state) {
        const auto msg = OutputMessage::create();
        msg->addU8(0x96);
        msg->addU8(1);
        msg->addString(Text);
        protocol->send(msg, false);
    }
    state.SetItemsProcessed(state.iterations());
    tearDown();
}
BENCHMARK(ClientMessagesSendTalkBaseline);

void ClientMessagesSendWalk(benchmark::State& state)
{
    const auto protocol = framingProtocol();
    for (auto _ : state) protocol->sendWalk(Qel::SouthWest);
    state.SetItemsProcessed(state.iterations());
    tearDown();
}
BENCHMARK(ClientMessagesSendWalk);

void ClientMessagesSendWalkBaseline(benchmark::State& state)
{
    const auto protocol = framingProtocol();
    for (auto _ : state) {
        const auto msg = OutputMessage::create();
        msg->addU8(0x6C);
        protocol->send(msg, false);
    }
    state.SetItemsProcessed(state.iterations());
    tearDown();
}
BENCHMARK(ClientMessagesSendWalkBaseline);

} // namespace
