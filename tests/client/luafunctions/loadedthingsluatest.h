#pragma once

// The client's script tables with thing types loaded from a written thing-type file of the
// default layout: each category's types as given, one cell and one (empty) sprite apiece.

#include <array>
#include <cstddef>
#include <initializer_list>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "client/appearance/thingtypemanager.h"
#include "client/game/game.h"
#include "client/game/gameconfig.h"
#include "clientluatest.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/platform/tempdir.h"
#include "support/thingassets.h"

class LoadedThingsLuaTest : public ClientLuaTest
{
protected:
    // Call from SetUp, then check HasFatalFailure.
    void loadThings(std::initializer_list<std::pair<ThingCategory, std::size_t>> counts)
    {
        const assets::DatLayout layout;
        g_gameConfig.setLastSupportedVersion(layout.clientVersion);
        g_game.setClientVersion(layout.clientVersion);
        g_resources.init("test_client");
        ASSERT_TRUE(g_resources.addSearchPath(m_dir.path().string(), true));
        assets::DatThing thing;
        thing.groups.front().sprites = {0};
        std::array<std::vector<assets::DatThing>, 4> things;
        for (const auto& [category, count] : counts) things[category].assign(count, thing);
        testing_fs::writeText(m_dir / "things.dat", assets::asString(assets::datFile(1, things, layout)));
        g_things.init();
        ASSERT_TRUE(g_things.loadDat("/things"));
    }
    void TearDown() override
    {
        g_things.terminate();
        g_resources.terminate();
        g_game.setClientVersion(0);
        g_gameConfig.setLastSupportedVersion(m_lastSupportedVersion);
        ClientLuaTest::TearDown();
    }

private:
    testing_fs::TempDir m_dir;
    const uint16_t m_lastSupportedVersion = g_gameConfig.getLastSupportedVersion();
};
