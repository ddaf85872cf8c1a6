#pragma once

// Item types loaded from a written thing-type file, for tests whose fixture has no work
// directory of its own. Items get ids from 100 in the order given.

#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/appearance/thingtypemanager.h"
#include "client/game/game.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/platform/tempdir.h"
#include "support/thingassets.h"

// An item type of the attributes whose group gets as many (empty) sprite ids as it has cells.
inline assets::DatThing itemType(assets::Bytes attributes = {}, assets::DatGroup group = {})
{
    if (group.sprites.empty())
        group.sprites.assign(std::size_t(group.width) * group.height * group.layers * group.patternX * group.patternY *
                                 group.patternZ * group.phases,
                             0);
    assets::DatThing thing;
    thing.attributes = std::move(attributes);
    thing.groups = {group};
    return thing;
}

class LoadedItemTypes
{
public:
    explicit LoadedItemTypes(const std::vector<assets::DatThing>& items)
    {
        const assets::DatLayout layout;
        g_game.setClientVersion(layout.clientVersion);
        g_resources.init("test_client");
        g_resources.addSearchPath(m_dir.path().string(), true);
        std::array<std::vector<assets::DatThing>, 4> things;
        things[ThingCategoryItem] = items;
        testing_fs::writeText(m_dir / "items.dat", assets::asString(assets::datFile(1, things, layout)));
        g_things.init();
        m_loaded = g_things.loadDat("/items");
    }
    ~LoadedItemTypes()
    {
        g_things.terminate();
        g_resources.terminate();
    }
    LoadedItemTypes(const LoadedItemTypes&) = delete;
    LoadedItemTypes& operator=(const LoadedItemTypes&) = delete;

    bool isLoaded() const { return m_loaded; }

private:
    testing_fs::TempDir m_dir;
    bool m_loaded = false;
};
