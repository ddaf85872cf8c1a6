#pragma once

// A work directory mounted at the virtual root (also the write directory), a Lua
// state that records the sprite store's events, and a game state reset per test.

#include <gtest/gtest.h>

#include <string>

#include "client/game/game.h"
#include "client/game/gameconfig.h"
#include "framework/core/graphicalapplication.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/luaengine/luainterface.h"
#include "framework/platform/tempdir.h"
#include "support/logcapture.h"
#include "support/spriteassets.h"

class SpriteFilesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        g_resources.init("test_client");
        ASSERT_TRUE(g_resources.addSearchPath(m_dir.path().string(), true));
        ASSERT_TRUE(g_resources.setWriteDir(m_dir.path().string()));
        g_lua.init();
        g_lua.loadBuffer("g_sprites = { events = {} }\n"
                         "function g_sprites.onLoadSpr(path) table.insert(g_sprites.events, 'spr ' .. path) end\n"
                         "function g_sprites.onLoadZRPSpr(path) table.insert(g_sprites.events, 'zrp ' .. path) end",
                         "sprite events");
        g_lua.safeCall(0, 0);
        g_gameConfig.setLastSupportedVersion(LastTestVersion);
        resetGameVersions();
        g_gameConfig.setSpriteSize(32);
        g_app.setLoadingAsyncTexture(false);
    }
    void TearDown() override
    {
        g_app.setLoadingAsyncTexture(false);
        g_gameConfig.setSpriteSize(32);
        resetGameVersions();
        g_gameConfig.setLastSupportedVersion(740);
        g_lua.terminate();
        g_resources.terminate();
    }

    static constexpr uint16_t LastTestVersion = 1510;

    // No versions and no features: any new client version clears the features.
    static void resetGameVersions()
    {
        g_game.setProtocolVersion(0);
        g_game.setClientVersion(LastTestVersion);
        g_game.setClientVersion(0);
    }

    void write(const std::string& name, const assets::Bytes& bytes)
    {
        testing_fs::writeText(m_dir / name, assets::asString(bytes));
    }

    // The events raised so far, comma separated.
    static std::string events()
    {
        g_lua.loadBuffer("return table.concat(g_sprites.events, ',')", "events");
        g_lua.safeCall(0, 1);
        return g_lua.popString();
    }

    testing_fs::TempDir m_dir;
    LogCapture m_log;
};
