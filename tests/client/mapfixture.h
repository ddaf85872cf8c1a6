/*
 * Gives map tests things whose look is set in code instead of loaded from asset files. A test
 * builds a type with makeType(), hands it to makeItem() or another Typed thing, which answers
 * getThingType() with it, and adds the thing to the global map. MapTest keeps the dispatchers for
 * the whole suite, but sets up the script classes, clock and map for each test and resets the
 * shared globals afterwards.
 */
#pragma once

// Thing types built by the test, things that answer them, and a map set up
// from the default game configuration with the dispatchers it posts to.

#include <memory>

#include <gtest/gtest.h>

#include "client/appearance/thingtype.h"
#include "client/game/game.h"
#include "client/map/map.h"
#include "client/map/mapview.h"
#include "client/map/tile.h"
#include "client/world/creature.h"
#include "client/world/effect.h"
#include "client/world/item.h"
#include "client/world/localplayer.h"
#include "client/world/missile.h"
#include "framework/core/clock.h"
#include "framework/core/eventdispatcher.h"
#include "framework/core/graphicalapplication.h"
#include "framework/luaengine/luatestfixture.h"
#include "mapviewprobe.h"
#include "support/gametestaccess.h"
#include "support/logcapture.h"

// A thing type with just the attributes a case needs; 1 x 1 and not null.
class TestThingType : public ThingType
{
public:
    TestThingType()
    {
        m_null = false;
        m_size = Size(1, 1);
    }
    // The setters return the object itself so that calls can be chained, as in type->size(2,
    // 1).elevation(8). The shift is done in 64 bits because a plain int would overflow for high
    // flag numbers.
    TestThingType& flag(ThingFlagAttr bit)
    {
        m_flags |= uint64_t(1) << bit;
        return *this;
    }
    TestThingType& size(int width, int height)
    {
        m_size = Size(width, height);
        return *this;
    }
    // Sets the flag together with the value, so code that tests the flag first also sees the
    // height.
    TestThingType& elevation(uint8_t pixels)
    {
        m_elevation = pixels;
        return flag(ThingFlagAttrElevation);
    }
    TestThingType& opaque()
    {
        m_opaque = 1;
        return *this;
    }
    TestThingType& loading(bool loading)
    {
        m_textureLoading = loading;
        return *this;
    }
    TestThingType& minimapColor(uint8_t color)
    {
        m_minimapColor = color;
        return flag(ThingFlagAttrMinimapColor);
    }
    TestThingType& phases(uint8_t phases)
    {
        m_animationPhases = phases;
        return *this;
    }
};
using TestThingTypePtr = std::shared_ptr<TestThingType>;

inline TestThingTypePtr makeType()
{
    return std::make_shared<TestThingType>();
}

// A thing of class Base whose type is the test's own; it counts its appearances.
template <class Base> class Typed : public Base
{
public:
    Typed(uint16_t id, TestThingTypePtr type) : m_type(std::move(type)) { this->m_id = id; }
    ThingType* getThingType() const override { return m_type.get(); }
    void onAppear() override
    {
        ++appeared;
        Base::onAppear();
    }
    int appeared = 0;

private:
    TestThingTypePtr m_type;
};

using TestItem = Typed<Item>;
using TestEffect = Typed<Effect>;

inline std::shared_ptr<TestItem> makeItem(const TestThingTypePtr& type, uint16_t id = 100)
{
    return std::make_shared<TestItem>(id, type);
}

// A creature of a plain one-cell look that walks as the test says.
template <class Base = Creature> class TestCreatureOf : public Base
{
public:
    explicit TestCreatureOf(uint32_t id) { this->setId(id); }
    ThingType* getThingType() const override { return m_look.get(); }
    // Writes the walking state directly, without a step or timer, so it holds until the test or
    // the creature's own code changes it. The last step direction is not touched and is set
    // separately.
    void walkFrom(const Position& from, const Point& offset)
    {
        this->m_walking = true;
        this->m_lastStepFromPosition = from;
        this->m_walkOffset = offset;
    }
    void setLastStepDirection(Qel::Direction direction) { this->m_lastStepDirection = direction; }

private:
    // Each creature makes its own type, so none shares a look with another.
    TestThingTypePtr m_look = makeType();
};
using TestCreature = TestCreatureOf<Creature>;

inline std::shared_ptr<TestCreature> makeCreature(uint32_t id)
{
    return std::make_shared<TestCreature>(id);
}

class MapTest : public LuaTest
{
protected:
    // Runs once per suite. A derived fixture that declares its own SetUpTestSuite hides this one
    // and must call it, or the dispatchers are not started.
    static void SetUpTestSuite()
    {
        g_dispatcher.init(2);
        g_textDispatcher.init(2);
    }
    static void TearDownTestSuite()
    {
        g_dispatcher.shutdown();
        g_textDispatcher.shutdown();
    }

    void SetUp() override
    {
        LuaTest::SetUp();
        // Things raise their script events, which need their classes.
        g_lua.registerClass<Thing>();
        // Each class names its script parent as second argument, and parents are registered before
        // the classes that build on them.
        g_lua.registerClass<Item, Thing>();
        g_lua.registerClass<TestItem, Item>();
        g_lua.registerClass<Effect, Thing>();
        g_lua.registerClass<TestEffect, Effect>();
        g_lua.registerClass<Missile, Thing>();
        g_lua.registerClass<Typed<Missile>, Missile>();
        g_lua.registerClass<Creature, Thing>();
        g_lua.registerClass<TestCreature, Creature>();
        g_lua.registerClass<Player, Creature>();
        g_lua.registerClass<TestCreatureOf<Player>, Player>();
        g_lua.registerClass<LocalPlayer, Player>();
        g_lua.registerClass<TestCreatureOf<LocalPlayer>, LocalPlayer>();
        g_lua.registerClass<Tile>();
        GameTestAccess::setClientVersion(1098);
        g_app.optimize(false);
        g_app.forceEffectOptimization(false);
        // The clock counts microseconds, so each test starts at 10,000 ms. setMillis(10250) then
        // moves it 250 ms on.
        g_clock.set(10'000'000);
        g_map.init();
    }
    void TearDown() override
    {
        g_map.clean();
        // Loops over a copy, because removeMapView() changes the list that getMapViews() returns.
        for (const auto& view : std::vector(g_map.getMapViews())) g_map.removeMapView(view);
        g_map.setCentralPosition(Position());
        g_map.setFloatingEffect(true);
        g_game.enableTileThingLuaCallback(false);
        GameTestAccess::setSession(nullptr, nullptr);
        g_app.optimize(true);
        g_app.forceEffectOptimization(true);
        // Comes last, so the map has let go of its things before the script side is torn down.
        LuaTest::TearDown();
    }

    static void setMillis(int64_t millis) { g_clock.set(millis * 1000); }
    // One pass over each queue, main first. An event that the text dispatcher posts to the main
    // one waits for the next call.
    static void pollDispatchers()
    {
        g_dispatcher.poll();
        g_textDispatcher.poll();
    }
};
