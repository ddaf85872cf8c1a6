#pragma once

// The session for tests that drive the real ProtocolGame (against the fake game
// server of fakegameserver.h, or capturing its messages): Lua's recording g_game,
// the protocol's script class, versions up to 1523, and item types from a
// catalogue the test writes.
#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "client/appearance/spriteappearances.h"
#include "client/appearance/thingtypemanager.h"
#include "client/game/gameconfig.h"
#include "client/luafunctions/luafunctions.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/net/netsettings.h"
#include "framework/platform/tempdir.h"
#include "support/gamesession.h"
#include "support/thingassets.h"

class GameWireTest : public GameEventsTest
{
protected:
    void SetUp() override
    {
        GameEventsTest::SetUp();
        g_gameConfig.setLastSupportedVersion(1523);
        g_lua.registerClass<Protocol>();
        clientluafunctions::registerProtocolGame();
    }
    void TearDown() override
    {
        if (m_itemsLoaded) {
            g_things.terminate();
            g_spriteAppearances.unload();
            g_resources.terminate();
        }
        NetSettings::setWorldName("");
        GameEventsTest::TearDown();
    }

    // Item types of one sprite each, by id with their upgrade classification.
    void loadItems(const std::vector<std::pair<uint32_t, uint32_t>>& classifications)
    {
        g_resources.init("test_client");
        m_itemsLoaded = true;
        ASSERT_TRUE(g_resources.addSearchPath(m_assetDir.path().string(), true));
        g_things.init();
        assets::AssetFiles files;
        files.appearances.emplace();
        for (const auto& [id, classification] : classifications) {
            auto* object = files.appearances->add_object();
            *object = assets::appearance(id, 1, 1, 1, 1, {1});
            if (classification != 0)
                object->mutable_flags()->mutable_upgradeclassification()->set_upgrade_classification(classification);
        }
        files.sheets = {{"sprite", "sheet-1.bmp.lzma", 1, 144, 0}};
        assets::writeAssetDirectory(m_assetDir / "assets", files);
        ASSERT_TRUE(g_things.loadAppearances("/assets/"));
    }

private:
    testing_fs::TempDir m_assetDir;
    bool m_itemsLoaded = false;
};
