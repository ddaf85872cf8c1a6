// The world-object classes as scripts reach them: items, effects, missiles, containers,
// attachments, map texts and tiles, on thing types loaded from a written catalogue.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/appearance/attachedeffectmanager.h"
#include "client/appearance/spriteappearances.h"
#include "client/appearance/thingtypemanager.h"
#include "client/game/game.h"
#include "client/game/gameconfig.h"
#include "client/map/map.h"
#include "client/map/tile.h"
#include "client/world/animatedtext.h"
#include "client/world/container.h"
#include "client/world/item.h"
#include "client/world/localplayer.h"
#include "client/world/missile.h"
#include "client/world/statictext.h"
#include "clientluatest.h"
#include "framework/core/clock.h"
#include "framework/core/eventdispatcher.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/luaengine/luabinder.h"
#include "framework/platform/tempdir.h"
#include "framework/ui/uimanager.h"
#include "support/gametestaccess.h"
#include "support/logcapture.h"
#include "support/thingassets.h"

namespace {

// The full text logged when a bound member function is called with nil as its object. Tests
// compare whole log messages with it, so it must match to the letter.
constexpr const char* NilWarning = "Lua warning: member function call skipped because the passed object is nil";

// Item types by what sets them apart; effect 1 carries the expire-stop flag, missiles 1 and 2 nothing.
enum TestItem : uint32_t
{
    // The ids must run without gaps from Ground to Wall: SetUp makes one object type per id in
    // that range and finds its flags by subtracting Ground. A new type goes before Wall, or the
    // loop's upper bound has to move with it.
    Ground = 100,
    IgnoreLook = 101,
    Stackable = 102,
    WearsOut = 103, // wear-out and expire-stop
    Plain = 104,
    Fluid = 105,
    Wall = 106, // blocks sight
};

// Gives each test a loaded catalogue of thing types, an empty map, and a clock it moves by hand.
// The catalogue is written to a temporary directory and read back through the resource manager, so
// thing types come from files. Most of the state sits in globals (clock, map, game, things), so
// whatever a test changes there must be put back, either in TearDown or by the test itself.
class WorldObjectsTest : public ClientLuaTest
{
protected:
    void SetUp() override
    {
        ClientLuaTest::SetUp();
        g_dispatcher.init(2);
        GameTestAccess::setClientVersion(1100);
        // Counted in microseconds, so every test starts at 10,000 seconds.
        g_clock.set(10'000'000'000);
        g_map.init();
        g_resources.init("test_client");
        // A fatal failure here makes gtest skip the test body but still call TearDown.
        ASSERT_TRUE(g_resources.addSearchPath(m_dir.path().string(), true));
        g_things.init();
        assets::AssetFiles files;
        auto& appearances = files.appearances.emplace();
        for (uint32_t id = Ground; id <= Wall; ++id) *appearances.add_object() = assets::appearance(id, 1, 1, 1, 1, {1});
        // Turns an item id into its index in the catalogue: WearsOut is 103, so its flags belong
        // to object 3. It works only once the loop above has added every object.
        const auto flags = [&appearances](uint32_t id) { return appearances.mutable_object(int(id - Ground))->mutable_flags(); };
        flags(Ground)->mutable_bank()->set_waypoints(100);
        flags(IgnoreLook)->set_ignore_look(true);
        flags(Stackable)->set_cumulative(true);
        flags(WearsOut)->set_wearout(true);
        flags(WearsOut)->set_expirestop(true);
        flags(Fluid)->set_liquidcontainer(true);
        flags(Wall)->set_unsight(true);
        // Effect and missile ids start at 1, so id 1 sits at index 0 and id 2 at index 1.
        for (uint32_t id = 1; id <= 2; ++id) {
            *appearances.add_effect() = assets::appearance(id, 1, 1, 1, 1, {1});
            *appearances.add_missile() = assets::appearance(id, 1, 1, 1, 1, {1});
        }
        appearances.mutable_effect(0)->mutable_flags()->set_expirestop(true);
        files.sheets = {{"sprite", "sheet-1.bmp.lzma", 1, 144, 0}};
        files.hash = std::string();
        // Must come before loadAppearances: the files go to the assets folder of m_dir, and
        // "/assets/" is found there through the search path added above.
        assets::writeAssetDirectory(m_dir / "assets", files);
        ASSERT_TRUE(g_things.loadAppearances("/assets/"));

        // Creates the tile when the square has none, so scripts get an empty tile to work on and
        // not nil.
        g_lua.bindGlobalFunction("tileAt",
                                 [](int x, int y, int z) { return g_map.getOrCreateTile(Position(x, y, z)); });
        // Lets a script make an animated text from its string alone; the second constructor
        // argument is fixed here.
        g_lua.bindGlobalFunction("animatedText", [](const std::string& text) {
            return std::make_shared<AnimatedText>(text, uint8_t(180));
        });
    }
    void TearDown() override
    {
        // What scripts held goes first, detaching attached widgets through the map.
        g_lua.collectGarbage();
        g_map.clean();
        g_attachedEffects.clear();
        g_dispatcher.shutdown();
        // These are the container ids the tests open. One of them may already be gone, or never
        // have been opened; a test that opens another id has to add it here.
        for (const auto& id : {5, 6}) g_game.takeContainer(id);
        // Drops the local player that the shooting test puts in the session, so that later tests
        // start without one.
        GameTestAccess::setSession(nullptr, nullptr);
        // Switched on by the test that cleans a tile under Lua handlers.
        g_game.enableTileThingLuaCallback(false);
        g_things.terminate();
        g_spriteAppearances.unload();
        g_resources.terminate();
        GameTestAccess::setClientVersion(0);
        ClientLuaTest::TearDown();
    }

    // Moves the clock only: 500 ms adds 500,000 microseconds. Events that have come due still wait
    // for g_dispatcher.poll(), which the caller must run.
    static void advanceMillis(int64_t millis) { g_clock.set(g_clock.micros() + millis * 1000); }
    // Reads a script's global as a C++ object. The result is null when the object is of another
    // class than T, so check it before use. The shared pointer is taken before the pop, which
    // leaves the Lua stack as it was.
    template <class T> std::shared_ptr<T> global(const std::string& name)
    {
        g_lua.getGlobal(name);
        auto object = std::dynamic_pointer_cast<T>(g_lua.toObjectPtr(-1));
        g_lua.pop();
        return object;
    }
    // The other direction from global(): a test builds an object in C++ and scripts then reach it
    // by this name.
    void setGlobal(const std::string& name, const LuaObjectPtr& object)
    {
        g_lua.pushObject(object);
        g_lua.setGlobal(name);
    }

    // Holds the written catalogue, and the setup file one of the tile tests writes. As a member it
    // outlives TearDown, so the files are still there while the resource manager shuts down.
    testing_fs::TempDir m_dir;
};

TEST_F(WorldObjectsTest, EachClassTableHoldsItsNames)
{
    // Numbers of functions in each class's own table. Names reached through a parent class are not
    // counted, which is how Item can have 31 while Thing has 57. Binding or removing a name means
    // changing its count here.
    const std::pair<const char*, int> tables[] = {
        {"ProtocolGame", 2}, {"Container", 14}, {"AttachableObject", 14}, {"Thing", 57},       {"Item", 31},
        {"Effect", 4},       {"Missile", 3},    {"StaticText", 6},        {"AnimatedText", 3}, {"Tile", 38},
    };
    for (const auto& [name, count] : tables) {
        EXPECT_EQ(runString(std::string("local n = 0 for _, v in pairs(") + name +
                            ") do if type(v) == 'function' then n = n + 1 end end return tostring(n)"),
                  std::to_string(count))
            << name;
    }
    // Item's own expire-stop entry hides Thing's; the lower-case wear-out test lives on Thing only.
    EXPECT_EQ(runString("return tostring(rawget(Item, 'hasExpireStop') ~= rawget(Thing, 'hasExpireStop')) .. ' ' .. "
                        "tostring(rawget(Item, 'hasWearout')) .. ' ' .. tostring(rawget(Thing, 'hasWearOut'))"),
              "true nil nil");
}

TEST_F(WorldObjectsTest, ThingNamesAnswerForTheObjectsClass)
{
    // Odd arguments have fixed answers. A count is cut to 16 bits, so 70000 becomes 70000 - 65536
    // = 4464, and an item that does not stack reports a count of 1 whatever was set. An unknown id
    // gives an item id 0, while id 0 leaves an effect at its old id and sets a missile to 0. On a
    // nil object the answer is the empty value of the return type: 0, nil or {}.
    const std::pair<const char*, const char*> cases[] = {
        {"Thing.isItem(Item.create(104))", "true"},
        {"Item.create(104):isEffect()", "false"},
        {"Effect.create():isEffect()", "true"},
        {"Missile.create():isMissile()", "true"},
        {"Creature.create():isCreature()", "true"},
        {"Item.create(100):isGround()", "true"},
        {"Item.create(101):isIgnoreLook()", "true"},
        {"Item.create(102):isStackable()", "true"},
        {"Item.create(104):isStackable()", "false"},
        {"Item.create(103):hasWearout()", "true"},
        {"Item.create(103):hasWearOut()", "true"},
        {"Item.create(103):hasExpireStop()", "true"},
        {"Item.create(104):hasWearout()", "false"},
        {"Item.create(104):hasExpireStop()", "false"},
        {"(function() local e = Effect.create() e:setId(1) return e:hasExpireStop() end)()", "true"},
        {"(function() local e = Effect.create() e:setId(2) return e:hasExpireStop() end)()", "false"},
        {"Item.create(4000):isGround()", "false"},
        {"(function() local i = Item.create(102) i:setCount(70000) return i:getCountOrSubType() end)()", "4464"},
        {"(function() local i = Item.create(104) i:setId(-1) return i:getId() end)()", "0"},
        {"(function() local i = Item.create(104) i:setCount(7) return i:getCount() end)()", "1"},
        {"(function() local e = Effect.create() e:setId(1) e:setId(0) return e:getId() end)()", "1"},
        {"(function() local m = Missile.create() m:setId(1) m:setId(0) return m:getId() end)()", "0"},
        {"(function() local m = Missile.create() m:setId(2) return m:getId() end)()", "2"},
        {"Thing.getScaleFactor(nil)", "0"},
        {"Thing.getPosition(nil)", "nil"},
        {"Thing.getNpcSaleData(nil)", "{}"},
        {"Container.getItems(nil)", "{}"},
    };
    // probe() answers with the value written out as text: strings come back in quotes, while
    // numbers, booleans and nil come back bare.
    for (const auto& [expression, expected] : cases) EXPECT_EQ(probe(expression), expected) << expression;
}

TEST_F(WorldObjectsTest, ScaleFactorsOutsideSixteenBitsAreClamped)
{
    // The scale behaves as hundredths in 16 unsigned bits, so the top is 65535 / 100 = 655.35 and
    // anything negative becomes 0. In Lua 0/0 is not a number, and that falls back to the normal
    // scale of 1.
    const std::pair<const char*, const char*> cases[] = {
        {"-1", "0.00"}, {"1e9", "655.35"}, {"0/0", "1.00"}, {"1.5", "1.50"}, {"-1e30", "0.00"},
    };
    for (const auto& [factor, expected] : cases) {
        EXPECT_EQ(runString(std::string("local i = Item.create(104) i:setScaleFactor(") + factor +
                            ", 0) return string.format('%.2f', i:getScaleFactor())"),
                  expected)
            << factor;
    }
    // With a duration the scale grows to its target.
    run("grower = Item.create(104) grower:setScaleFactor(2.0, 1000)", 0);
    // Halfway through the 1000 ms the scale is 2.0 * 500 / 1000 = 1.00, so growth starts from zero
    // and not from the normal size.
    advanceMillis(500);
    EXPECT_EQ(runString("return string.format('%.2f', grower:getScaleFactor())"), "1.00");
    // Now 1100 ms have passed; the scale stops at its target of 2.00 and does not run on to 2.20.
    advanceMillis(600);
    EXPECT_EQ(runString("return string.format('%.2f', grower:getScaleFactor())"), "2.00");
}

TEST_F(WorldObjectsTest, AHeldItemAnswersItsSlotAndItsOpenContainer)
{
    g_game.processOpenContainer(5, nullptr, "bag", 8, false, {}, true, false, 0, 0);
    // An x of 65535 marks a place that is not on the map. Here y is 0x40 plus the container id, so
    // 0x45 means container 5, and z is the slot, which comes back as stack position 3.
    run("held = Item.create(104) held:setPosition({x = 65535, y = 0x45, z = 3})", 0);
    EXPECT_EQ(runString("return held:getStackPos() .. ' ' .. held:getParentContainer():getId() .. ' ' .. "
                        "held:getParentContainer():getName()"),
              "3 5 bag");
    // The item was never put into the bag; its parent is looked up by id among the open containers
    // at the time of the call. Once container 5 is taken away the same item has no parent.
    g_game.takeContainer(5);
    EXPECT_EQ(probe("held:getParentContainer()"), "nil");

    // On the map but on no tile's stack the stack position is unknown.
    LogCapture log;
    EXPECT_EQ(probe("(function() local i = Item.create(104) i:setPosition({x = 100, y = 100, z = 7}) "
                    "return i:getStackPos() end)()"),
              "-1");
    // The capture starts just before the probe, so this one error belongs to that call.
    ASSERT_EQ(log.errors().size(), 1u);
    EXPECT_NE(log.errors()[0].find("got a thing with invalid stackpos"), std::string::npos) << log.all();
}

TEST_F(WorldObjectsTest, ContainerNamesReadTheOpenWindow)
{
    const auto coin = Item::create(Stackable);
    const auto sword = Item::create(Plain);
    // The window holds two items but is one page of a larger container: 300 is the total size and
    // 10 the index of its first item. The sword serves both as the container's own item and as
    // part of its contents.
    g_game.processOpenContainer(6, sword, "chest", 20, true, {coin, sword}, false, true, 300, 10);
    setGlobal("chest", g_game.getContainers().at(6));
    // getItem counts from 0 and gives nil outside the two items held, while the table from
    // getItems counts from 1 as Lua does, so the sword is getItem(1) and getItems()[2]. In a slot
    // position y is 0x40 + 6 = 70, and z keeps only 8 bits of the slot: 300 - 256 = 44. "chest620"
    // is the name, id 6 and capacity 20 run together.
    const std::pair<const char*, const char*> cases[] = {
        {"chest:getItem(-1)", "nil"},
        {"chest:getItem(2)", "nil"},
        {"chest:getItem(0):getId()", "102"},
        {"#chest:getItems()", "2"},
        {"chest:getItems()[2]:getId()", "104"},
        {"chest:getItemsCount()", "2"},
        {"chest:getSlotPosition(300)", "{\"x\"=65535,\"y\"=70,\"z\"=44}"},
        {"chest:getName() .. chest:getId() .. chest:getCapacity()", "\"chest620\""},
        {"chest:getContainerItem():getId()", "104"},
        {"tostring(chest:hasParent()) .. tostring(chest:isClosed()) .. tostring(chest:isUnlocked()) .. "
         "tostring(chest:hasPages())",
         "\"truefalsefalsetrue\""},
        {"chest:getSize() .. ' ' .. chest:getFirstIndex()", "\"300 10\""},
    };
    for (const auto& [expression, expected] : cases) EXPECT_EQ(probe(expression), expected) << expression;
}

TEST_F(WorldObjectsTest, APositionChangeRaisesTheEventOnlyWhenThePositionDiffers)
{
    // Three calls give two events. The first reports nil as the old position because a new
    // creature has none yet, the second repeats the same position and stays silent, and the third
    // comes from x = 100.
    run(R"(
        moves = {}
        walker = Creature.create()
        function walker.onPositionChange(self, new, old)
            moves[#moves + 1] = new.x .. ',' .. new.y .. ',' .. new.z .. ' from ' .. (old and old.x or 'nil')
        end
        walker:setPosition({x = 100, y = 100, z = 7})
        walker:setPosition({x = 100, y = 100, z = 7})
        walker:setPosition({x = 101, y = 100, z = 7})
    )",
        0);
    EXPECT_EQ(runString("return table.concat(moves, '; ')"), "100,100,7 from nil; 101,100,7 from 100");
}

TEST_F(WorldObjectsTest, ItemDurationsCloneAndSubTypes)
{
    const auto timed = Item::create(WearsOut);
    timed->setDurationRunning(true);
    // Given in seconds, while the clock is moved in milliseconds.
    timed->setDurationTime(2);
    setGlobal("timed", timed);
    EXPECT_EQ(probe("timed:getDurationTime()"), "2");
    // Seconds past the end, where the time left would read as a negative count.
    advanceMillis(5000);
    EXPECT_EQ(probe("timed:getDurationTime()"), "0");

    struct Case
    {
        uint16_t version;
        const char* item;
        const char* subType;
    };
    // Only fluid containers keep the count as their subtype here: item 105 gives 7 in both
    // versions. For the plain item 104 the answer turns on the client version, 1 up to 862 and 0
    // from 863.
    const Case cases[] = {{862, "104", "1"}, {863, "104", "0"}, {863, "105", "7"}, {862, "105", "7"}};
    for (const auto& c : cases) {
        // Set before the probe, which makes a fresh item for each case.
        GameTestAccess::setClientVersion(c.version);
        EXPECT_EQ(probe(std::string("(function() local i = Item.create(") + c.item +
                        ") i:setCount(7) return i:getSubType() end)()"),
                  c.subType)
            << c.version << " " << c.item;
    }
}

TEST_F(WorldObjectsTest, AMissileLeavesTheMapWhenItsFlightEnds)
{
    struct Case
    {
        const char* name;
        const char* to;
        bool afterTurn;    // still flying after the next dispatcher turn
    };
    // A path that ends where it starts has no flight time, so the missile is gone after the first
    // poll. One of three tiles must outlast that poll and go only when its time is up.
    const Case cases[] = {
        {"no flight at all", "{x = 100, y = 100, z = 7}", false},
        {"three tiles", "{x = 103, y = 100, z = 7}", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto missile = Missile::create();
        missile->setId(1);
        // The missile must be on the map before setPath, as the test follows it through the map's
        // list for floor 7.
        g_map.addThing(missile, Position(100, 100, 7));
        setGlobal("missile", missile);
        run(std::string("missile:setPath({x = 100, y = 100, z = 7}, ") + c.to + ")", 0);
        g_dispatcher.poll();
        EXPECT_EQ(g_map.getFloorMissiles(7).size(), c.afterTurn ? 1u : 0u);
        // Ten seconds is well past the three-tile flight, and the poll after it runs the removal.
        // That leaves the floor empty for the next case, which counts missiles from zero.
        advanceMillis(10'000);
        g_dispatcher.poll();
        EXPECT_TRUE(g_map.getFloorMissiles(7).empty());
    }
}

TEST_F(WorldObjectsTest, ACloneHoldsTheEffectsButNoWidget)
{
    // The clone is taken last, after the tooltip, tier, effects and widget are all in place.
    // Effects are shared, not copied: the copy's list holds the same glow and spark objects in the
    // same order. "tip3104" below is the tooltip, tier 3 and item id 104.
    run(R"(
        original = Item.create(104)
        original:setTooltip('tip')
        original:setTier(3)
        glow, spark = AttachedEffect.create(1, 2), AttachedEffect.create(2, 2)
        original:attachEffect(glow)
        original:attachEffect(spark)
        label = UIWidget.create()
        label:setId('label')
        original:attachWidget(label)
        copy = original:clone()
    )",
        0);
    EXPECT_EQ(runString("local e = copy:getAttachedEffects() return #e .. tostring(e[1] == glow) .. tostring(e[2] == "
                        "spark) .. ' ' .. #copy:getAttachedWidgets() .. ' ' .. #original:getAttachedWidgets() .. ' ' .. "
                        "copy:getTooltip() .. copy:getTier() .. copy:getId()"),
              "2truetrue 0 1 tip3104");
    // The widget stays its owner's alone: the copy can take it only once the original lets go.
    LogCapture log;
    // Refused, since the original still holds the label; a widget can have only one owner on the
    // map at a time.
    run("copy:attachWidget(label)", 0);
    EXPECT_EQ(log.errors(),
              std::vector<std::string>{"Failed to attach widget label, this widget is already attached to map."});
}

// Every clone has script fields of its own, starting as the original's: a value set on either
// stays off the other.
TEST_F(WorldObjectsTest, ClonesHaveFieldsOfTheirOwn)
{
    // Each expression gives an object whose clone() is tested the same way, so another class that
    // can be cloned needs only a new entry.
    const char* originals[] = {"Item.create(104)", "AttachedEffect.create(1, 2)", "g_paperdolls.register(7, 104)"};
    for (const char* original : originals) {
        SCOPED_TRACE(original);
        // The copy of the fields is shallow. Setting foo on the clone leaves the original's 1
        // alone, but shared is one table seen from both, so a change made inside it would show on
        // each.
        EXPECT_EQ(runString(std::string("local o = ") + original +
                            " o.foo = 1 o.shared = {} local c = o:clone() c.foo = 2 c.mine = true "
                            "return table.concat({o.foo, c.foo, tostring(o.mine), tostring(c.shared == o.shared)}, ' ')"),
                  "1 2 nil true");
    }
    // The paperdoll registered by the third expression stays in a global manager that TearDown
    // does not clear.
    run("g_paperdolls.clear()", 0);
}

TEST_F(WorldObjectsTest, AttachmentsAsScriptsSeeThem)
{
    // The same effect attached twice is listed twice, as one object in two entries. A particle
    // effect with an unknown name attaches nothing.
    run(R"(
        events = {}
        owner, other = Item.create(104), Item.create(100)
        glow = AttachedEffect.create(1, 2)
        owner:attachEffect(glow)
        owner:attachEffect(glow)
        owner:attachParticleEffect('no such particles')
        label = UIWidget.create()
        label:setId('label')
        -- On the class: the destroy that comes first releases the widget's own fields.
        function UIWidget.onDetached(self, from) events[#events + 1] = 'detached destroyed=' .. tostring(self:isDestroyed()) end
        owner:attachWidget(label)
    )",
        0);
    EXPECT_EQ(runString("local e = owner:getAttachedEffects() return #e .. tostring(e[1] == glow and e[2] == glow)"),
              "2true");
    EXPECT_FALSE(global<Item>("owner")->hasAttachedParticles());

    LogCapture log;
    // The label stays with its first owner, and the refused one gets no entry in its list.
    run("other:attachWidget(label)", 0);
    EXPECT_EQ(log.errors(),
              std::vector<std::string>{"Failed to attach widget label, this widget is already attached to map."});
    EXPECT_EQ(runString("return #owner:getAttachedWidgets() .. ' ' .. #other:getAttachedWidgets()"), "1 0");

    // Detaching by id also destroys the widget, and the handler runs after that: it already sees
    // isDestroyed() as true.
    EXPECT_EQ(runString("return tostring(owner:detachWidgetById('label')) .. ' ' .. table.concat(events, ',') .. ' ' "
                        ".. tostring(label:isDestroyed()) .. ' ' .. #owner:getAttachedWidgets()"),
              "true detached destroyed=true true 0");
    // The handler sits on the class and not on the label, so it would otherwise run for later
    // widgets too.
    run("UIWidget.onDetached = nil", 0);
    // detachEffect removes one entry and not every entry of that effect, so one of the two is
    // left. Detaching by id 0 takes the second, and the next try finds nothing and returns false.
    EXPECT_EQ(runString("return tostring(owner:detachEffect(glow)) .. #owner:getAttachedEffects() .. "
                        "tostring(owner:detachEffectById(0)) .. tostring(owner:detachEffectById(0))"),
              "true1truefalse");
}

TEST_F(WorldObjectsTest, TheRootWidgetIsRefusedAsAnAttachment)
{
    // Started here because the test needs a root widget; terminate() at the end is its pair.
    g_ui.init();
    LogCapture log;
    run("owner = Item.create(104) owner:attachWidget(g_ui.getRootWidget())", 0);
    EXPECT_EQ(log.messages(Fw::LogWarning),
              std::vector<std::string>{"AttachableObject::attachWidget: the root widget cannot be attached."});
    EXPECT_EQ(
        runString("return #owner:getAttachedWidgets() .. ' ' .. tostring(owner:detachWidget(g_ui.getRootWidget()))"
                  " .. ' ' .. tostring(g_ui.getRootWidget():isDestroyed())"),
        "0 false false");
    // The refusal comes before the map records an owner, so no trace of the attachment is left
    // there either.
    EXPECT_FALSE(g_map.isWidgetAttached(g_ui.getRootWidget()));
    g_ui.terminate();
}

TEST_F(WorldObjectsTest, StaticTextsKeepOneSpeakerAndMode)
{
    // Mode 259 does not fit in 8 bits and is kept as 259 - 256 = 3, which is why the later calls
    // with mode 3 count as the same mode.
    run(R"(
        bubble = StaticText.create()
        accepted = {}
        for i = 1, 11 do accepted[#accepted + 1] = tostring(bubble:addMessage('Ann', 259, 'line ' .. i)) end
    )",
        0);
    const auto bubble = global<StaticText>("bubble");
    ASSERT_NE(bubble, nullptr);
    EXPECT_EQ(bubble->getMessageCount(), 11u);
    EXPECT_EQ(bubble->getMessageMode(), 3) << "the mode is taken as 8 bits";
    // The first call fails on the speaker and the second on the mode; the third matches both and
    // is taken.
    EXPECT_EQ(runString("return tostring(bubble:addMessage('Bob', 3, 'x')) .. tostring(bubble:addMessage('Ann', 1, "
                        "'x')) .. tostring(bubble:addMessage('Ann', 3, 'twelfth'))"),
              "falsefalsetrue");
    // The twelfth message does not join the other eleven but replaces them, so the count falls
    // from 11 to 1.
    EXPECT_EQ(bubble->getMessageCount(), 1u);
    EXPECT_EQ(bubble->getFirstMessage(), "twelfth");

    LogCapture log;
    // Without an object the colour is opaque white, and each of the two calls logs its own
    // warning.
    EXPECT_EQ(probe("StaticText.getColor(nil)"), "{\"a\"=255,\"b\"=255,\"g\"=255,\"r\"=255}");
    EXPECT_EQ(probe("AnimatedText.getColor(nil)"), "{\"a\"=255,\"b\"=255,\"g\"=255,\"r\"=255}");
    EXPECT_EQ(log.messages(Fw::LogWarning), std::vector<std::string>(2, NilWarning));
    EXPECT_EQ(probe("animatedText('125'):getText()"), "\"125\"");
    EXPECT_EQ(probe("animatedText('125'):getOffset()"), "{\"x\"=0,\"y\"=0}");
}

// Adds a script global named tile, the empty tile at 100, 100, 7, which the tests fill and query.
// It is set after the base set-up because tileAt is bound there. stack() reads the same global, so
// scripts should not give the name to something else.
class WorldTilesTest : public WorldObjectsTest
{
protected:
    void SetUp() override
    {
        WorldObjectsTest::SetUp();
        run("tile = tileAt(100, 100, 7)", 0);
    }
    // The ids of the tile's stack, bottom first.
    std::string stack() { return runString("local ids = {} for _, t in ipairs(tile:getThings()) do ids[#ids + 1] = "
                                           "t:getId() end return table.concat(ids, ',')"); }
};

TEST_F(WorldTilesTest, StackQueries)
{
    // Only the ground goes on the tile now; the other two are globals that later cases add. A
    // position of -1 lets the tile choose the place in the stack.
    run("ground, look, plain = Item.create(100), Item.create(101), Item.create(104) tile:addThing(ground, -1)", 0);
    struct Case
    {
        const char* setup;
        const char* expression;
        const char* expected;
    };
    // The cases run in order on one tile and build on each other, so moving one changes the
    // answers after it. After ground, look and plain the stack is 100, 104, 101: a newly added
    // item goes right above the ground, which puts look at position 2. Queries for looking skip
    // item 101, and a tile holding only that is not clickable. Creatures block walking unless the
    // argument is true, but a tile without ground is never walkable.
    const Case cases[] = {
        {"", "tile:getThing(-1)", "nil"},
        {"", "tile:getThing(1)", "nil"},
        {"", "tile:getThing(0) == tile:getGround()", "true"},
        {"", "tile:getTopThing():getId()", "100"},
        {"tile:addThing(look, -1)", "tile:getTopLookThing():getId()", "100"},
        {"", "tile:getTopThing():getId()", "101"},
        {"", "tile:isClickable()", "true"},
        {"tileAt(102, 100, 7):addThing(Item.create(101), -1)", "tileAt(102, 100, 7):isClickable()", "false"},
        {"tile:addThing(plain, -1)", "tile:getTopLookThing():getId()", "104"},
        {"", "tile:getTopUseThing():getId() .. ' ' .. tile:getTopMoveThing():getId()", "\"104 104\""},
        {"", "tile:getThingStackPos(look)", "2"},
        {"", "tile:getThingStackPos(Item.create(104))", "-1"},
        {"", "tile:getThingStackPos(nil)", "-1"},
        {"", "#tile:getItems() .. ' ' .. tile:getThingCount()", "\"3 3\""},
        {"", "tile:isWalkable(false)", "true"},
        {"tile:addThing(Creature.create(), -1)", "tile:isWalkable(false)", "false"},
        {"", "tile:isWalkable(true)", "true"},
        {"", "#tile:getCreatures()", "1"},
        {"", "tile:getTopMultiUseThing():isCreature()", "true"},
        {"", "tile:getTopLookThing():isCreature()", "true"},
        {"", "tileAt(101, 100, 7):isWalkable(true)", "false"},
        {"", "tileAt(101, 100, 7):getTopThing()", "nil"},
        {"", "tile:getPosition()", "{\"x\"=100,\"y\"=100,\"z\"=7}"},
    };
    for (const auto& c : cases) {
        run(c.setup, 0);
        EXPECT_EQ(probe(c.expression), c.expected) << c.setup << " / " << c.expression;
    }
}

TEST_F(WorldTilesTest, WithoutATileTheNamesAnswerTheirDefaults)
{
    LogCapture log;
    const std::pair<const char*, const char*> cases[] = {
        {"Tile.getThingStackPos(nil, Item.create(104))", "-1"},
        {"Tile.getPosition(nil)", "nil"},
        {"Tile.getThings(nil)", "{}"},
        {"Tile.getTimer(nil)", "0"},
        {"Tile.getText(nil)", "\"\""},
    };
    for (const auto& [expression, expected] : cases) EXPECT_EQ(probe(expression), expected) << expression;
    // One warning for each case and no other, so the size follows the table when a case is added.
    EXPECT_EQ(log.messages(Fw::LogWarning), std::vector<std::string>(std::size(cases), NilWarning));
}

TEST_F(WorldTilesTest, TimerTextAndCountdown)
{
    // The timer is in milliseconds. After 2000 of them the 1500 have run out, and the answer is 0
    // and not -500.
    run("tile:setTimer(1500, 'red') tile:setText('sign', 'white')", 0);
    EXPECT_EQ(probe("tile:getTimer()"), "1500");
    EXPECT_EQ(probe("tile:getText()"), "\"sign\"");
    advanceMillis(2000);
    EXPECT_EQ(probe("tile:getTimer()"), "0");
    EXPECT_EQ(probe("tileAt(1, 1, 7):getText()"), "\"\"");
}

TEST_F(WorldTilesTest, ShootingNeedsAPlayerInRangeAndASightLine)
{
    // Must run before setSession below gives the game a player.
    EXPECT_EQ(probe("tile:canShoot(3)"), "false") << "no local player";
    const auto player = std::make_shared<LocalPlayer>();
    player->setPosition(Position(96, 100, 7));
    GameTestAccess::setSession(nullptr, player);
    const auto wall = Item::create(Wall);
    struct Case
    {
        const char* name;
        Position player;
        bool preWalk;
        bool wallBetween;
        int distance;
        bool expected;
    };
    // The target is at x = 100, so a player at 96 is four tiles away and one at 97 three. A
    // distance of 0 means no limit, though a wall at 98 still blocks the line. Range is measured
    // from where pre-walking has brought the player: standing at 95 is five away, but the pre-walk
    // to 97 makes it three.
    const Case cases[] = {
        {"four tiles away", Position(96, 100, 7), false, false, 3, false},
        {"three tiles away", Position(97, 100, 7), false, false, 3, true},
        {"no limit", Position(96, 100, 7), false, false, 0, true},
        {"a wall in the line", Position(97, 100, 7), false, true, 3, false},
        {"pre-walked into range", Position(96, 100, 7), true, false, 3, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Player and tile are shared by all cases, so pre-walks from the case before are cleared
        // here and its wall is cleaned off the tile below.
        player->clearPreWalks();
        player->setPosition(c.preWalk ? Position(95, 100, 7) : c.player);
        if (c.preWalk) player->pushPreWalk(Position(97, 100, 7));
        const TilePtr& between = g_map.getOrCreateTile(Position(98, 100, 7));
        between->clean();
        if (c.wallBetween) between->addThing(wall, -1);
        EXPECT_EQ(runBool("return tile:canShoot(" + std::to_string(c.distance) + ")"), c.expected);
    }
}

TEST_F(WorldTilesTest, AStackOfMoreThan127ThingsIsIndexedWhole)
{
    // max-things 255: a tile keeps up to 256 things, past any 8-bit index.
    const auto setMaxThings = [this](int count) {
        // The setup file is found through the search path on m_dir, so it must be written before
        // loadSetup reads it.
        testing_fs::writeText(m_dir / "data/setup.klml",
                              "game\n  tile\n    max-things: " + std::to_string(count) + "\n");
        g_gameConfig.loadSetup();
    };
    setMaxThings(255);
    ASSERT_EQ(g_gameConfig.getTileMaxThings(), 255);
    // 200 grounds take indexes 0 to 199 and the plain item lands at 200, which a signed 8-bit
    // index would turn into -56.
    run("for i = 1, 200 do tile:addThing(Item.create(100), -1) end plain = Item.create(104) tile:addThing(plain, -1)",
        0);
    // The cases share one tile and depend on their order. Adding 60 to the 201 things would make
    // 261, but the tile stops at 256, so the last index is 255.
    const struct
    {
        const char* setup;
        const char* expression;
        const char* expected;
    } cases[] = {
        {"", "tile:getThingCount()", "201"},
        {"", "tile:getTopMoveThing() == plain", "true"},
        {"", "{plain:getStackPos(), tile:getThingStackPos(plain)}", "{200,200}"},
        {"tile:select(2)", "tile:getThing(200):isHighlighted()", "true"},
        {"for i = 1, 60 do tile:addThing(Item.create(100), -1) end", "tile:getThingCount()", "256"},
        {"", "tile:getThing(255):getStackPos()", "255"},
    };
    for (const auto& c : cases) {
        run(c.setup, 0);
        EXPECT_EQ(probe(c.expression), c.expected) << c.setup << " / " << c.expression;
    }
    // The limit lives in the global game config, which TearDown does not reset, and would carry
    // over into later tests.
    setMaxThings(10);
}

TEST_F(WorldTilesTest, CleanRemovesEachThingOnceWhileHandlersChangeTheStack)
{
    // Without this the tile would not call onRemoveThing at all; TearDown switches it off again.
    g_game.enableTileThingLuaCallback(true);
    // The handler adds one new item during the first removal only, as added is set from then on.
    // This changes the stack while clean() is still working through it.
    run(R"(
        tile:addThing(Item.create(100), -1)
        tile:addThing(Item.create(104), -1)
        tile:addThing(Item.create(102), -1)
        removed = {}
        function tile.onRemoveThing(self, thing)
            removed[#removed + 1] = thing:getId()
            if not added then
                added = Item.create(105)
                self:addThing(added, -1)
            end
        end
    )",
        0);
    // Item 102 was added last but lies below 104, since new items go in right above the ground.
    EXPECT_EQ(stack(), "100,102,104");
    run("tile:clean()", 0);
    // Each of the three things is reported once and in stack order. The item added by the handler
    // is not removed by the same clean() and ends up alone at index 0.
    EXPECT_EQ(runString("return table.concat(removed, ',')"), "100,102,104");
    EXPECT_EQ(stack(), "105");
    EXPECT_TRUE(runBool("return tile:getThing(0) == added"));
}

} // namespace
