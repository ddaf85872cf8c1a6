#pragma once

// The sprite fixture's work directory and game state, with the thing-type manager
// initialised per test and a Lua table that records g_things.onLoadDat.

#include <array>
#include <string>

#include "client/appearance/spriteappearances.h"
#include "client/appearance/thingtypemanager.h"
#include "spritefixture.h"
#include "support/gametestaccess.h"
#include "support/thingassets.h"

class ThingFilesTest : public SpriteFilesTest
{
protected:
    void SetUp() override
    {
        SpriteFilesTest::SetUp();
        g_lua.loadBuffer("g_things = { events = {} }\n"
                         "function g_things.onLoadDat(path) table.insert(g_things.events, path) end",
                         "thing events");
        g_lua.safeCall(0, 0);
        g_spriteAppearances.unload();
        g_things.init();
    }
    void TearDown() override
    {
        g_things.terminate();
        g_spriteAppearances.unload();
        SpriteFilesTest::TearDown();
    }

    // Sets the client version and the features the .dat layout depends on.
    static void useLayout(const assets::DatLayout& layout, bool signedOffsets = false)
    {
        // The reader still knows layouts older than the first version a session accepts.
        if (layout.clientVersion < Game::FirstSupportedVersion)
            GameTestAccess::setClientVersion(layout.clientVersion);
        else
            g_game.setClientVersion(layout.clientVersion);
        g_game.setFeature(Qel::GameSpritesU32, layout.spritesU32);
        g_game.setFeature(59, layout.animations);
        g_game.setFeature(71, layout.frameGroups);
        g_game.setFeature(116, signedOffsets);
    }

    bool loadDat(const assets::Bytes& bytes, const std::string& name = "things")
    {
        write(name + ".dat", bytes);
        return g_things.loadDat("/" + name);
    }

    // Loads a file holding one thing of the category and answers its type.
    ThingTypePtr loadOne(const assets::DatThing& thing, ThingCategory category, const assets::DatLayout& layout,
                         bool signedOffsets = false)
    {
        useLayout(layout, signedOffsets);
        std::array<std::vector<assets::DatThing>, 4> things;
        things[category].push_back(thing);
        if (!loadDat(assets::datFile(1, things, layout))) return nullptr;
        return g_things.getThingType(category == ThingCategoryItem ? 100 : 1, category);
    }

    void writeAssets(const std::string& dir, const assets::AssetFiles& files)
    {
        assets::writeAssetDirectory(m_dir.path() / dir, files);
    }

    static std::string onLoadDatEvents()
    {
        g_lua.loadBuffer("return table.concat(g_things.events, ',')", "events");
        g_lua.safeCall(0, 1);
        return g_lua.popString();
    }
};
