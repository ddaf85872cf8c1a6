/*
 * Checks what a thing derives from its item type, its position and the clock: stacking order, flag
 * queries, slot and container lookup, pulsing marks, scaling and visibility. A small subclass of
 * Thing stands in for items and creatures, and the fixture loads made-up item types whose ids
 * count up from 100 in the order they are listed. Things with id 0 have no type, which lets tests
 * cover missing types or leave types out altogether. Time-based results are read after setting the
 * global clock, so they come out the same on every run.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "client/itemfixture.h"
#include "client/map/map.h"
#include "client/world/container.h"
#include "client/world/item.h"
#include "client/world/thing.h"
#include "framework/core/clock.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A thing of an item type by id that may pose as a creature, recording its position changes.
class TestThing : public Thing
{
public:
    // Writes the id directly, so a test can pick a loaded type, or 0 for none, and the same type
    // can back an item or a creature.
    explicit TestThing(uint16_t typeId, bool creature = false) : m_creature(creature) { m_id = typeId; }

    bool isItem() const override { return !m_creature; }
    bool isCreature() const override { return m_creature; }
    ThingType* getThingType() const override
    {
        // Id 0 yields null, the case that the queries on untyped things must survive.
        return m_id == 0 ? nullptr : g_things.getRawThingType(m_id, ThingCategoryItem);
    }
    void onPositionChange(const Position& newPos, const Position& oldPos) override
    {
        changes.emplace_back(newPos, oldPos);
    }

    // Pairs of new and old position, in the order they were reported.
    std::vector<std::pair<Position, Position>> changes;

private:
    bool m_creature;
};

using assets::attr;
using assets::attrU16;

class ThingTest : public ItemTypesTest
{
protected:
    // Turns milliseconds into the microseconds the clock is set in.
    static void setNow(int64_t millis) { g_clock.set(millis * 1000); }
    // The map has floors once the client's start-up has initialised it.
    void SetUp() override
    {
        ItemTypesTest::SetUp();
        g_map.init();
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the map is emptied before the base fixture is torn down.
        g_map.clean();
        ItemTypesTest::TearDown();
    }
};

// A lower number lies deeper in the stack: ground 0, border 1, bottom 2, top 3, creature 4, common
// 5. Being a creature outweighs the flags of the type, and a splash counts as ground up to client
// version 800 but as common from 801.
TEST_F(ThingTest, StackPriorityFollowsTheLayerOfTheType)
{
    // 100 splash, 101 ground, 102 border, 103 bottom, 104 top, 105 common, 106 ground and splash.
    loadItems({itemType(attr(ThingAttrSplash)), itemType(attrU16(ThingAttrGround, 150)),
               itemType(attr(ThingAttrGroundBorder)), itemType(attr(ThingAttrOnBottom)), itemType(attr(ThingAttrOnTop)),
               itemType(), itemType(assets::concat({attrU16(ThingAttrGround, 150), attr(ThingAttrSplash)}))});
    struct Case
    {
        const char* name;
        uint16_t type;
        uint16_t clientVersion;
        bool creature;
        int priority;
    };
    const Case cases[] = {
        {"splash at 800 lies with the grounds", 100, 800, false, 0},
        {"splash at 801 is common", 100, 801, false, 5},
        {"ground", 101, 1100, false, 0},
        {"border", 102, 1100, false, 1},
        {"bottom", 103, 1100, false, 2},
        {"top", 104, 1100, false, 3},
        {"common", 105, 1100, false, 5},
        {"creature of a ground type", 101, 1100, true, 4},
        {"creature of a top type", 104, 1100, true, 4},
        {"creature of a common type", 105, 1100, true, 4},
    };
    for (const auto& c : cases) {
        // The version is set before the query because the place of a splash depends on it.
        g_game.setClientVersion(c.clientVersion);
        EXPECT_EQ(TestThing(c.type, c.creature).getStackPriority(), c.priority) << c.name;
    }
}

TEST_F(ThingTest, FlagQueriesReadTheirTypesBitAndCreaturesLieNowhere)
{
    struct Case
    {
        const char* name;
        assets::Bytes attributes;
        // A pointer to the query under test, so one loop can call them all on differently built
        // things.
        bool (Thing::*query)() const;
        // True for the four layer queries: a creature has its own layer, so it answers false to
        // them even when its type carries the flag. The other queries read the type for creatures
        // too.
        bool falseForCreatures;
    };
    const std::vector<Case> cases = {
        {"ground", attrU16(ThingAttrGround, 100), &Thing::isGround, true},
        {"ground border", attr(ThingAttrGroundBorder), &Thing::isGroundBorder, true},
        {"on bottom", attr(ThingAttrOnBottom), &Thing::isOnBottom, true},
        {"on top", attr(ThingAttrOnTop), &Thing::isOnTop, true},
        {"container", attr(ThingAttrContainer), &Thing::isContainer, false},
        {"stackable", attr(ThingAttrStackable), &Thing::isStackable, false},
        {"force use", attr(ThingAttrForceUse), &Thing::isForceUse, false},
        {"multi use", attr(ThingAttrMultiUse), &Thing::isMultiUse, false},
        {"fluid container", attr(ThingAttrFluidContainer), &Thing::isFluidContainer, false},
        {"splash", attr(ThingAttrSplash), &Thing::isSplash, false},
        {"not moveable", attr(ThingAttrNotMoveable), &Thing::isNotMoveable, false},
        {"pickupable", attr(ThingAttrPickupable), &Thing::isPickupable, false},
        {"hook south", attr(ThingAttrHookSouth), &Thing::isHookSouth, false},
        {"rotateable", attr(ThingAttrRotateable), &Thing::isRotateable, false},
        {"light", assets::attrU16s(ThingAttrLight, {3, 200}), &Thing::hasLight, false},
        {"translucent", attr(ThingAttrTranslucent), &Thing::isTranslucent, false},
        {"lying corpse", attr(ThingAttrLyingCorpse), &Thing::isLyingCorpse, false},
        {"full ground", attr(ThingAttrFullGround), &Thing::isFullGround, false},
        {"ignore look", attr(ThingAttrIgnoreLook), &Thing::isIgnoreLook, false},
        {"usable", attr(ThingAttrUsable), &Thing::isUsable, false},
        {"wrapable", attr(ThingAttrWrapable), &Thing::isWrapable, false},
        {"unwrapable", attr(ThingAttrUnwrapable), &Thing::isUnwrapable, false},
        {"top effect", attr(ThingAttrTopEffect), &Thing::isTopEffect, false},
    };
    // The plain type comes first and takes id 100, so the type of case i gets id 101 + i; "on
    // top", at index 3, is 104. Adding anything ahead of it would shift these ids.
    std::vector<assets::DatThing> types = {itemType()};
    for (const auto& c : cases) types.push_back(itemType(c.attributes));
    loadItems(types);

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        // Four views of one flag: a type without it, a type with it, a creature of the flagged
        // type, and no type at all, where the answer must be false rather than a null access.
        const TestThing plain(100), flagged(uint16_t(101 + i)), creature(uint16_t(101 + i), true), untyped(0);
        EXPECT_FALSE((plain.*c.query)()) << c.name;
        EXPECT_TRUE((flagged.*c.query)()) << c.name;
        EXPECT_EQ((creature.*c.query)(), !c.falseForCreatures) << c.name;
        EXPECT_FALSE((untyped.*c.query)()) << c.name;
    }
}

// Every getter here must return a neutral default when getThingType gives null. The light has
// intensity 0 but colour 215, so it is not simply zeroed.
TEST_F(ThingTest, AThingWithoutTypeAnswersNothing)
{
    loadItems({itemType()});
    TestThing untyped(0);
    EXPECT_EQ(untyped.getLight().intensity, 0);
    EXPECT_EQ(untyped.getLight().color, 215);
    EXPECT_EQ(untyped.getDisplacement(), Point(0, 0));
    EXPECT_EQ(untyped.getExactSize(), 0);
    EXPECT_EQ(untyped.getMeanPrice(), 0);
    EXPECT_TRUE(untyped.getMarketData().name.empty());
    EXPECT_TRUE(untyped.getNpcSaleData().empty());
    EXPECT_EQ(untyped.getAnimationPhases(), 0);
    EXPECT_FALSE(untyped.canDraw());
}

TEST_F(ThingTest, HeldItemsTakeTheirSlotAndKnowTheirContainer)
{
    loadItems({itemType()});
    g_game.processOpenContainer(3, nullptr, "bag", 8, false, {}, true, false, 0, 0);
    const auto inBag = Item::create(100);
    // An x of 65535 marks a held position instead of a map tile. In y, the bit 0x40 says container
    // and the low bits give its id, so 0x40 | 3 means container 3; without that bit, y is an
    // inventory slot. The stack position is taken from z, here 7.
    inBag->setPosition(Position(65535, 0x40 | 3, 7));
    const auto inSlot = Item::create(100);
    inSlot->setPosition(Position(65535, 3, 7));
    const auto inClosed = Item::create(100);
    inClosed->setPosition(Position(65535, 0x40 | 5, 1));

    EXPECT_EQ(inBag->getStackPos(), 7);
    EXPECT_EQ(inBag->getParentContainer(), g_game.getContainers().at(3));
    EXPECT_EQ(inSlot->getStackPos(), 7);
    EXPECT_FALSE(inSlot->getParentContainer());
    EXPECT_FALSE(inClosed->getParentContainer());
    // Has to follow the lookup for container 5 above: indexing the container map with operator[]
    // would have inserted an empty entry.
    EXPECT_FALSE(g_game.getContainers().contains(5)) << "the lookup added an empty slot";
}

TEST_F(ThingTest, AnUnsetStackPositionIsLogged)
{
    loadItems({itemType()});
    TestThing thing(100);
    // Gives no stack position, and on an ordinary map position there is no tile to find one from,
    // so the getter returns -1 and logs one error.
    thing.setPosition(Position(100, 100, 7));
    EXPECT_EQ(thing.getStackPos(), -1);
    EXPECT_THAT(m_log.errors(), ElementsAre(HasSubstr("got a thing with invalid stackpos")));

    thing.setStackPos(2);
    EXPECT_EQ(thing.getStackPos(), 2);
    // Only items take their slot from a held position.
    TestThing held(100, true);
    // The position is in held form with z 4, yet the creature keeps the 1 set by hand.
    held.setPosition(Position(65535, 0x41, 4));
    held.setStackPos(1);
    EXPECT_EQ(held.getStackPos(), 1);
}

TEST_F(ThingTest, PositionChangesAreReportedOnlyWhenThePositionDiffers)
{
    TestThing thing(0);
    thing.setPosition(Position(10, 20, 7), 3);
    // Changes just the stack position, from 3 to 4, so no report is expected.
    thing.setPosition(Position(10, 20, 7), 4);
    thing.setPosition(Position(10, 21, 7));
    ASSERT_EQ(thing.changes.size(), 2u);
    EXPECT_EQ(thing.changes[0], std::make_pair(Position(10, 20, 7), Position()));
    EXPECT_EQ(thing.changes[1], std::make_pair(Position(10, 21, 7), Position(10, 20, 7)));
}

// The expected alpha is 0.1 + |500 - ms % 1000| / 1000, lowest at the half second and highest at
// the full one. At 13,250 ms that is 0.1 + 0.25 = 0.35, and 0.35 * 255 = 89.25 is cut to 89.
TEST_F(ThingTest, MarksPulseOverOneSecondAndWhiteMeansNone)
{
    TestThing thing(0);
    EXPECT_FALSE(thing.isMarked());
    setNow(12'500);
    EXPECT_EQ(thing.getMarkedColor().rgba(), Color::white.rgba());

    thing.setMarked("#ff8000");
    thing.setHighlight("#00ff00");
    EXPECT_TRUE(thing.isMarked());
    EXPECT_TRUE(thing.isHighlighted());
    const Color atHalf = thing.getMarkedColor();
    EXPECT_EQ(atHalf.a(), 25) << "alpha 0.1";
    // The mask drops the alpha in the top byte. Red sits in the lowest byte, so #ff8000 reads back
    // as 0x0080ff.
    EXPECT_EQ(atHalf.rgba() & 0xffffff, 0x0080ffu) << "the channels stay";
    setNow(13'000);
    EXPECT_EQ(thing.getMarkedColor().a(), 153) << "alpha 0.6";
    EXPECT_EQ(thing.getHighlightColor().a(), 153);
    EXPECT_EQ(thing.getHighlightColor().rgba() & 0xffffff, 0x00ff00u);
    setNow(13'250);
    EXPECT_EQ(thing.getMarkedColor().a(), 89) << "alpha 0.35";

    thing.setMarked("white");
    EXPECT_FALSE(thing.isMarked());
}

// The growing values match target times the elapsed share of the duration: 2.0 * 0.75 = 1.5 at 750
// ms. At 500 ms this gives 1.0, the same as the starting scale, and past the end the factor holds
// at the target.
TEST_F(ThingTest, ScaleGrowsToItsTargetOverTheDuration)
{
    setNow(40'000);
    TestThing thing(0);
    EXPECT_FLOAT_EQ(thing.getScaleFactor(), 1.0f);
    thing.setScaleFactor(2.0f, 1000);
    setNow(40'500);
    EXPECT_FLOAT_EQ(thing.getScaleFactor(), 1.0f);
    setNow(40'750);
    EXPECT_FLOAT_EQ(thing.getScaleFactor(), 1.5f);
    setNow(41'000);
    EXPECT_FLOAT_EQ(thing.getScaleFactor(), 2.0f);
    setNow(45'000);
    EXPECT_FLOAT_EQ(thing.getScaleFactor(), 2.0f);

    // A duration of 0 applies the factor at once, with no division by the duration showing in the
    // result, and works for shrinking as well.
    thing.setScaleFactor(0.5f, 0);
    EXPECT_FLOAT_EQ(thing.getScaleFactor(), 0.5f);
    thing.setScaleFactor(1.0f, 0);
    EXPECT_FLOAT_EQ(thing.getScaleFactor(), 1.0f);
}

// Shader id 0 stands for no shader, and a failed lookup by name must end there too.
TEST_F(ThingTest, UnknownOrEmptyShaderNamesLeaveNone)
{
    TestThing thing(0);
    thing.setShader("");
    EXPECT_EQ(thing.getShaderId(), 0);
    thing.setShader("no such shader");
    EXPECT_EQ(thing.getShaderId(), 0);
}

TEST_F(ThingTest, OnlyVisibleTypedThingsAreDrawn)
{
    loadItems({itemType()});
    TestThing thing(100);
    EXPECT_TRUE(thing.canDraw());
    // 1/255 is about 0.0039, so the faintest alpha above zero still passes the threshold and only
    // 0 fails it.
    EXPECT_TRUE(thing.canDraw(Color(255, 255, 255, 1))) << "alpha 1/255 is above 0.003";
    EXPECT_FALSE(thing.canDraw(Color(255, 255, 255, 0)));
    thing.setCanDraw(false);
    EXPECT_FALSE(thing.canDraw());
}

TEST_F(ThingTest, TheTileIsLookedUpWithoutBeingCreated)
{
    TestThing thing(0);
    thing.setPosition(Position(100, 200, 7));
    EXPECT_FALSE(thing.getTile());
    // Asks the map after the thing's own lookup, so a tile created by that lookup would show up
    // here.
    EXPECT_FALSE(g_map.getTile(Position(100, 200, 7)));
    const TilePtr tile = g_map.getOrCreateTile(Position(100, 200, 7));
    EXPECT_EQ(thing.getTile(), tile);
}

} // namespace
