#pragma once

// The thing fixture with item types written in the identity attribute numbering (client
// version 860), ids from 100, and the session's containers closed after each test.

#include <vector>

#include "client/game/game.h"
#include "client/world/container.h"
#include "client/world/item.h"
#include "itemtypes.h"
#include "thingfixture.h"

class ItemTypesTest : public ThingFilesTest
{
protected:
    static constexpr assets::DatLayout Layout{860};

    void SetUp() override
    {
        ThingFilesTest::SetUp();
        // The client's script API registers them; the session pushes both.
        g_lua.registerClass<Container>();
        g_lua.registerClass<Item>();
    }
    void TearDown() override
    {
        g_game.resetSessionState();
        ThingFilesTest::TearDown();
    }

    void loadItems(const std::vector<assets::DatThing>& items)
    {
        useLayout(Layout);
        std::array<std::vector<assets::DatThing>, 4> things;
        things[ThingCategoryItem] = items;
        ASSERT_TRUE(loadDat(assets::datFile(1, things, Layout))) << m_log.all();
    }
    // A type whose group has that pattern grid.
    static assets::DatThing patterned(assets::Bytes attributes, uint8_t px, uint8_t py, uint8_t pz = 1)
    {
        assets::DatGroup group;
        group.patternX = px;
        group.patternY = py;
        group.patternZ = pz;
        return itemType(std::move(attributes), group);
    }
};
