#pragma once

// The game protocol in benchmarks: messages held in memory and read by the receive loop into
// script handlers given as Lua, at one client version.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "client/game/game.h"
#include "client/game/gameconfig.h"
#include "client/protocol/protocolgame.h"
#include "framework/core/stats.h"
#include "framework/luaengine/luainterface.h"
#include "framework/net/inputmessage.h"

class BenchProtocolGame : public ProtocolGame
{
public:
    using ProtocolGame::parseMessage;
};

// Little-endian, as the wire has it.
inline void putLE(std::string& body, uint64_t value, int size)
{
    for (int i = 0; i < size; ++i) body += static_cast<char>(value >> (8 * i));
}

inline std::shared_ptr<InputMessage> benchMessage(const std::string& body)
{
    auto msg = std::make_shared<InputMessage>();
    msg->setBuffer(body);
    msg->setHeaderPos(msg->getMaxHeaderSize());
    msg->setMessageSize(static_cast<uint32_t>(body.size()));
    return msg;
}

// A market browse of type 2 (the player's own history, as one message holds): per offer a
// timestamp, a counter, the item, the amount and a 64-bit price; no sell offers.
inline std::shared_ptr<InputMessage> marketBrowseMessage(int offers)
{
    std::string body = "\xF9\x02";
    putLE(body, offers, 4);
    for (int i = 0; i < offers; ++i) {
        putLE(body, 1700000000 + i, 4);
        putLE(body, i, 2);
        putLE(body, 3000 + i % 50, 2);
        putLE(body, 1 + i % 100, 2);
        putLE(body, 1000ull * i, 8);
    }
    putLE(body, 0, 4);
    return benchMessage(body);
}

inline void setUpProtocolBench(const char* handlers, uint16_t version)
{
    g_lua.init();
    g_lua.registerClass<Protocol>();
    g_lua.registerClass<ProtocolGame, Protocol>();
    g_lua.registerClass<BenchProtocolGame, ProtocolGame>();
    g_lua.loadBuffer(handlers, "@bench");
    g_lua.safeCall(0, 0);
    g_gameConfig.setLastSupportedVersion(1523);
    g_game.setClientVersion(version);
    g_game.setProtocolVersion(version);
    g_stats.pause();
}

inline void tearDownProtocolBench(benchmark::State& state, int64_t itemsPerIteration)
{
    state.SetItemsProcessed(state.iterations() * itemsPerIteration);
    g_stats.resume();
    // The first record started the game.
    g_game.processDisconnect();
    g_game.setClientVersion(0);
    g_game.setProtocolVersion(0);
    g_lua.terminate();
}
