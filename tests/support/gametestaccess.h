#pragma once

#include "client/game/game.h"

// Writes what no session may set, for readers that still know older data.
struct GameTestAccess
{
    static void setClientVersion(uint16_t version)
    {
        g_game.m_features.reset();
        g_game.m_clientVersion = version;
    }
    // The measured round trip, as a ping answer leaves it.
    static void setPing(int64_t ping) { g_game.m_ping = ping; }
    static void setSeq(uint32_t seq) { g_game.m_seq = seq; }
    // A protocol of the test's own as the session's, with a local player, without a connection.
    static void setSession(const ProtocolGamePtr& protocol, const LocalPlayerPtr& player)
    {
        g_game.m_protocolGame = protocol;
        g_game.m_localPlayer = player;
    }
};
