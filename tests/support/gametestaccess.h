#pragma once

#include "client/game.h"

// Writes what no session may set, for readers that still know older data.
struct GameTestAccess
{
    static void setClientVersion(uint16_t version)
    {
        g_game.m_features.reset();
        g_game.m_clientVersion = version;
    }
};
