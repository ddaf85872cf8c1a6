#pragma once

// Creatures on a driven program clock and the real logic dispatcher, with thing
// types written to a .dat file, tiles in g_map and a Lua recorder of the events
// the creatures and their paperdolls raise.

#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "client/appearance/attachedeffect.h"
#include "client/appearance/paperdoll.h"
#include "client/map/map.h"
#include "client/map/tile.h"
#include "client/world/creature.h"
#include "client/world/item.h"
#include "client/world/localplayer.h"
#include "framework/core/clock.h"
#include "framework/core/eventdispatcher.h"
#include "framework/luaengine/luavaluecasts.h"
#include "framework/ui/uiwidget.h"
#include "support/luaeventrecorder.h"
#include "thingfixture.h"

class CreatureTest : public ThingFilesTest
{
protected:
    static constexpr int64_t Start = 30'000'000;

    // Item ids of the written grounds.
    static constexpr uint16_t Ground150 = 100;
    static constexpr uint16_t GroundSpeed0 = 101;
    static constexpr uint16_t Elevated8 = 102;
    static constexpr uint16_t Elevated16 = 103;
    // Creature 1 walks in three phases, creature 2 has two z patterns, creature 3 is displaced by (8, 8).
    static constexpr uint16_t Walker = 1;
    static constexpr uint16_t MountedLook = 2;
    static constexpr uint16_t Displaced = 3;
    static constexpr uint16_t EffectCount = 13;

    void SetUp() override
    {
        ThingFilesTest::SetUp();
        g_dispatcher.init(2);
        // The map has floors once the client's start-up has initialised it.
        g_map.init();
        g_lua.registerClass<Creature>();
        g_lua.registerClass<Player, Creature>();
        g_lua.registerClass<LocalPlayer, Player>();
        g_lua.registerClass<Npc, Creature>();
        g_lua.registerClass<Monster, Creature>();
        g_lua.registerClass<Paperdoll>();
        g_lua.registerClass<AttachedEffect>();
        g_lua.registerClass<UIWidget>();
        runLua(EventRecorderLua);
        runLua(R"(
g_game = {}
local function describe(value)
    local kind = type(value)
    if kind == 'table' then
        if value.auxType ~= nil then return 'outfit ' .. value.type .. '/' .. value.auxType end
        if value.x ~= nil then return '(' .. value.x .. ',' .. value.y .. ',' .. value.z .. ')' end
        return 'table'
    end
    if kind == 'userdata' then return 'object' end
    return tostring(value)
end
for _, name in ipairs({'onOutfitChange', 'onHealthPercentChange', 'onDeath', 'onSpeedChange', 'onBaseSpeedChange',
                       'onTypeChange', 'onSkullChange', 'onShieldChange', 'onIconsChange', 'onChangeName',
                       'onPositionChange', 'onAppear', 'onDisappear', 'onWalk'}) do
    Creature[name] = recorder(name, describe)
end
Paperdoll.onAttach = recorder('onAttach', describe)
Paperdoll.onDetach = recorder('onDetach', describe)
)");
        setNow(Start);
        ASSERT_TRUE(loadTypes()) << m_log.all();
    }
    void TearDown() override
    {
        g_map.clearDynamicObjects();
        for (const auto& view : std::vector(g_map.getMapViews())) g_map.removeMapView(view);
        g_dispatcher.shutdown();
        Creature::setSpeedFormula(0, 0, 0);
        g_game.setServerBeat(50);
        g_gameConfig.setForceNewWalkingFormula(true);
        ThingFilesTest::TearDown();
    }

    static void setNow(int64_t millis) { g_clock.set(millis * 1000); }
    static int64_t now() { return g_clock.millis(); }
    // Moves the clock a millisecond at a time, running what falls due on the dispatcher.
    static void runUntil(int64_t millis)
    {
        for (int64_t t = now() + 1; t <= millis; ++t) {
            setNow(t);
            g_dispatcher.poll();
        }
    }

    // Runs the clock on until the creature's step has ended; answers that time.
    static int64_t runWhileWalking(const CreaturePtr& creature)
    {
        for (int i = 0; i < 10000 && creature->isWalking(); ++i) runUntil(now() + 1);
        return now();
    }

    static void runLua(const std::string& code)
    {
        g_lua.loadBuffer(code, "@creatures");
        g_lua.safeCall(0, 0);
    }
    static std::vector<std::string> events()
    {
        g_lua.loadBuffer("return events", "@creatures");
        g_lua.safeCall(0, 1);
        return g_lua.popValue<std::vector<std::string>>();
    }
    static void clearEvents() { runLua("events = {}"); }

    static Outfit look(uint16_t type)
    {
        Outfit outfit;
        outfit.category = ThingCategoryCreature;
        outfit.type = type;
        return outfit;
    }

    // A creature of the walking look, standing on the map at the position.
    template <typename T = Creature> static std::shared_ptr<T> standing(const Position& position, uint16_t speed = 220)
    {
        auto creature = std::make_shared<T>();
        creature->setId(0x10000001);
        creature->setOutfit(look(Walker), false);
        creature->setPosition(position);
        creature->onAppear();
        creature->setSpeed(speed);
        clearEvents();
        return creature;
    }

    // A tile with a ground of that item type, or without ground when the id is 0.
    static TilePtr tileAt(const Position& position, uint16_t groundId = Ground150)
    {
        const TilePtr& tile = g_map.getOrCreateTile(position);
        if (groundId) tile->addThing(Item::create(groundId), -1);
        return tile;
    }

private:
    bool loadTypes()
    {
        using assets::attrU16;
        using assets::concat;
        const auto withSprites = [](assets::Bytes attributes, assets::DatGroup group) {
            assets::DatThing thing;
            thing.attributes = std::move(attributes);
            group.sprites.assign(std::size_t(group.patternZ) * group.phases, 1);
            thing.groups = {group};
            return thing;
        };
        std::array<std::vector<assets::DatThing>, 4> things;
        things[ThingCategoryItem] = {withSprites(attrU16(0, 150), {}), withSprites(attrU16(0, 0), {}),
                                     withSprites(attrU16(26, 8), {}), withSprites(attrU16(26, 16), {})};
        things[ThingCategoryCreature] = {withSprites({}, {.phases = 3}), withSprites({}, {.patternZ = 2}),
                                         withSprites(assets::attrU16s(25, {8, 8}), {})};
        things[ThingCategoryEffect].assign(EffectCount, withSprites({}, {}));
        things[ThingCategoryMissile] = {withSprites({}, {})};
        useLayout(assets::DatLayout{});
        return loadDat(assets::datFile(1, things, assets::DatLayout{}));
    }
};
