/*
 * Checks how a Tile orders, limits and counts the things put on it, and what it derives from them:
 * flags, highlighted index, creature list, elevation, cover answers, effects and timer. A test
 * builds typed items and creatures, passes them through addThing and removeThing and compares the
 * result with values worked out by hand or by a simpler calculation over the things held. Some
 * answers depend on global state at the time a thing arrives, such as the client version or the
 * clock, so that state is set before the add. The last tests load a type table and reach the types
 * by item id instead.
 */
#include <algorithm>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/itemfixture.h"
#include "client/mapfixture.h"
#include "client/world/statictext.h"
#include "framework/luaengine/luabinder.h"

namespace {

class TileTest : public MapTest
{
protected:
    void SetUp() override
    {
        MapTest::SetUp();
        // Flagged before any item is made from it, so that items of groundType take the ground's
        // place. itemType gets no flags and serves as the ordinary item.
        groundType->flag(ThingFlagAttrGround);
        // This tile belongs to the fixture and isn't put into g_map; tests that need a tile in the
        // map make or fetch one there.
        tile = std::make_shared<Tile>(Position(100, 100, 7));
    }

    // The things of the tile, each checked for its stack position and tile position.
    std::vector<ThingPtr> stack() const
    {
        // EXPECT and not ASSERT, so that each wrong place is reported and the list is still
        // returned. Some tests call this for the checks alone and drop the result.
        for (int i = 0; i < tile->getThingCount(); ++i) {
            EXPECT_EQ(tile->getThing(i)->getStackPos(), i);
            EXPECT_EQ(tile->getThing(i)->getPosition(), tile->getPosition());
        }
        return tile->getThings();
    }

    TestThingTypePtr groundType = makeType();
    TestThingTypePtr itemType = makeType();
    TilePtr tile;
};

// The things arrive as first, ground, second, third. The ground moves to the front and each later
// item goes right behind it: [first], [ground, first], [ground, second, first], [ground, third,
// second, first].
TEST_F(TileTest, OrdinaryItemsGoInFrontOfTheOthersAndGroundStaysFirst)
{
    const auto ground = makeItem(groundType, 1);
    const auto first = makeItem(itemType);
    const auto second = makeItem(itemType);
    const auto third = makeItem(itemType);
    tile->addThing(first, -1);
    tile->addThing(ground, -1);
    tile->addThing(second, -1);
    tile->addThing(third, -1);
    EXPECT_EQ(stack(), (std::vector<ThingPtr>{ground, third, second, first}));
    EXPECT_EQ(tile->getGround(), ground);
    EXPECT_EQ(tile->getTopThing(), third);
}

TEST_F(TileTest, CreaturesStackInFrontOfEqualsBefore854AndBehindFrom854)
{
    struct Case
    {
        const char* name;
        uint16_t clientVersion;
        int stackPos;
        bool newcomerFirst;
    };
    // With -1 the client version decides where the newcomer goes. The -2 row runs at 853, where -1
    // would put the newcomer in front, so the two values can't be mixed up; 255 gives the same
    // order as -1.
    const Case cases[] = {
        {"853 puts the newcomer in front", 853, -1, true},
        {"854 puts it behind", 854, -1, false},
        {"-2 puts it behind at 853", 853, -2, false},
        {"255 lets the tile choose", 853, 255, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the adds, since the place of a thing is chosen when it comes in.
        GameTestAccess::setClientVersion(c.clientVersion);
        tile = std::make_shared<Tile>(Position(100, 100, 7));
        const auto ground = makeItem(groundType, 1);
        const auto item = makeItem(itemType);
        const auto old = makeCreature(1);
        const auto newcomer = makeCreature(2);
        tile->addThing(ground, -1);
        tile->addThing(item, -1);
        tile->addThing(old, -1);
        tile->addThing(newcomer, c.stackPos);
        const std::vector<CreaturePtr> creatures =
            c.newcomerFirst ? std::vector<CreaturePtr>{newcomer, old} : std::vector<CreaturePtr>{old, newcomer};
        EXPECT_EQ(tile->getCreatures(), creatures);
        // Both creatures lie between the ground and the ordinary item, and the one nearer the
        // ground is the top creature.
        EXPECT_EQ(stack(), (std::vector<ThingPtr>{ground, creatures[0], creatures[1], item}));
        EXPECT_EQ(tile->getTopCreature(), creatures[0]);
    }
}

// The look is the one a creature shows when the next thing comes, not the one it came with:
// old clients lay a creature shown as a splash among the grounds.
TEST_F(TileTest, OldClientsStackACreatureByTheLookItShowsNow)
{
    const struct
    {
        uint16_t clientVersion;
        bool creatureFirst;
    } cases[] = {{800, true}, {801, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clientVersion);
        GameTestAccess::setClientVersion(c.clientVersion);
        tile = std::make_shared<Tile>(Position(100, 100, 7));
        const auto creature = makeCreature(1);
        tile->addThing(creature, -1);
        // The flag reaches the type when the creature is already on the tile. A place worked out
        // from its look on arrival would therefore be wrong at 800, where the ground now goes
        // behind the creature; at 801 the splash look changes nothing and the ground goes first.
        static_cast<TestThingType&>(*creature->getThingType()).flag(ThingFlagAttrSplash);
        const auto ground = makeItem(groundType, 1);
        tile->addThing(ground, -1);
        const std::vector<ThingPtr> expected =
            c.creatureFirst ? std::vector<ThingPtr>{creature, ground} : std::vector<ThingPtr>{ground, creature};
        EXPECT_EQ(stack(), expected);
    }
}

TEST_F(TileTest, AnExplicitStackPositionIsClampedToTheStack)
{
    const auto a = makeItem(itemType);
    const auto b = makeItem(itemType);
    const auto c = makeItem(itemType);
    tile->addThing(a, -1);
    tile->addThing(b, -1);
    // With two things held the places run from 0 to 2, so 3 comes down to 2, the end of the stack.
    tile->addThing(c, 3);
    EXPECT_EQ(stack(), (std::vector<ThingPtr>{b, a, c}));
    EXPECT_EQ(c->getStackPos(), 2);
}

TEST_F(TileTest, ATwelfthThingRemovesTheThingAtStackPositionTen)
{
    const auto ground = makeItem(groundType, 1);
    tile->addThing(ground, -1);
    std::vector<std::shared_ptr<TestItem>> items;
    for (int i = 0; i < 10; ++i) {
        // Each new item goes to place 1 behind the ground, so after the loop item 209 lies at 1
        // and item 200, the oldest, at 10.
        items.push_back(makeItem(itemType, static_cast<uint16_t>(200 + i)));
        tile->addThing(items.back(), -1);
    }
    ASSERT_EQ(tile->getThingCount(), 11) << "a tile holds max-things + 1";

    // The newest item lands at 1; the one pushed to 10 is dropped.
    const auto twelfth = makeItem(itemType, 300);
    // This is item 201 at place 9. The new item moves it to 10, the place that is emptied, while
    // item 200 goes to 11 and then falls back to 10. So it isn't the last thing that is lost.
    const ThingPtr pushedOut = tile->getThing(9);
    tile->addThing(twelfth, -1);
    EXPECT_EQ(tile->getThingCount(), 11);
    EXPECT_EQ(tile->getThing(1), twelfth);
    EXPECT_EQ(tile->getThingStackPos(pushedOut), -1);
    EXPECT_EQ(pushedOut->getStackPos(), -1) << "the dropped thing forgets its place";
    stack();

    // Placed at 10 itself, the newcomer is the one dropped and never appears.
    const auto self = makeItem(itemType, 301);
    // Put in at 10, it is itself the thing at that place when the count passes 11. The others keep
    // their places, and the count of its appearances stays 0.
    tile->addThing(self, 10);
    EXPECT_EQ(tile->getThingCount(), 11);
    EXPECT_EQ(tile->getThingStackPos(self), -1);
    EXPECT_EQ(self->appeared, 0);
    stack();
}

TEST_F(TileTest, CreatureIndexesFollowInsertionsAndRemovals)
{
    const auto ground = makeItem(groundType, 1);
    const auto item = makeItem(itemType);
    const auto monster = makeCreature(1);
    tile->addThing(ground, -1);
    tile->addThing(monster, -1);
    tile->addThing(item, -1);
    EXPECT_EQ(tile->getCreatures(), std::vector<CreaturePtr>{monster});

    // A ground item inserted at the front shifts the creature to 2.
    tile->addThing(makeItem(groundType, 2), 0);
    // The monster was at 1 before the insertion. An index that had not moved with it would now
    // point at the first ground.
    EXPECT_EQ(tile->getCreatures(), std::vector<CreaturePtr>{monster});
    EXPECT_EQ(monster->getStackPos(), 2);

    EXPECT_TRUE(tile->removeThing(monster));
    EXPECT_FALSE(tile->hasCreatures());
    EXPECT_TRUE(tile->getCreatures().empty());
    EXPECT_FALSE(tile->removeThing(monster)) << "not held any more";
    EXPECT_FALSE(tile->removeThing(nullptr));
}

TEST_F(TileTest, EqualEffectsInsideTheWindowAreDroppedAndLaterOnesDelayed)
{
    // 7 phases: the window is 7 / 3 = 2 phases of 75 ms, the duration 525 ms.
    const auto effectType = makeType();
    effectType->phases(7);
    struct Case
    {
        const char* name;
        bool optimize;
        uint16_t delay;
    };
    for (const Case& c : {Case{"a third", false, 15}, Case{"two thirds optimised", true, 190}}) {
        SCOPED_TRACE(c.name);
        g_app.forceEffectOptimization(c.optimize);
        tile = std::make_shared<Tile>(Position(100, 100, 7));
        // Each case starts its first effect at 10'000, so the times below stand for 150 and 160 ms
        // after it.
        setMillis(10'000);
        const auto first = std::make_shared<TestEffect>(5, effectType);
        tile->addThing(first, -1);
        ASSERT_EQ(first->getDuration(), 525);

        setMillis(10'150);
        // Two phases of 75 ms make exactly 150, so this also checks that the end of the window
        // still belongs to it.
        tile->addThing(std::make_shared<TestEffect>(5, effectType), -1);
        EXPECT_EQ(tile->getEffects().size(), 1u) << "150 ms is inside the window";

        setMillis(10'160);
        const auto later = std::make_shared<TestEffect>(5, effectType);
        tile->addThing(later, -1);
        ASSERT_EQ(tile->getEffects().size(), 2u);
        // The delays agree with a third and two thirds of the 525 ms, less the 160 ms already
        // gone: 175 - 160 = 15 and 350 - 160 = 190.
        EXPECT_EQ(later->getDelay(), c.delay);
        EXPECT_EQ(tile->getEffects().front(), later) << "effects without the top attribute go first";
        EXPECT_TRUE(tile->getThings().empty()) << "effects stay out of the stack";
    }
}

TEST_F(TileTest, TopEffectsGoLastAndOptimisationHidesSmallerEffects)
{
    g_app.forceEffectOptimization(true);
    const auto small = std::make_shared<TestEffect>(5, makeType());
    const auto bigType = makeType();
    // The two properties act apart from each other: the width of 2 hides the small effect, and the
    // top mark puts the big one at the end of the list.
    bigType->size(2, 2).flag(ThingFlagAttrTopEffect);
    const auto big = std::make_shared<TestEffect>(6, bigType);
    tile->addThing(small, -1);
    tile->addThing(big, -1);
    EXPECT_EQ(tile->getEffects(), (std::vector<EffectPtr>{small, big}));
    EXPECT_FALSE(small->canDraw()) << "narrower than the newcomer";
    // The ids differ, 5 and 6, so the newcomer isn't held back the way an equal effect would be.
    EXPECT_EQ(big->getDelay(), 0);
}

TEST_F(TileTest, TopCreaturePrefersAnotherCreatureToTheLocalPlayer)
{
    const auto player = std::make_shared<TestCreatureOf<LocalPlayer>>(1);
    const auto monster = makeCreature(2);
    tile->addThing(makeItem(groundType, 1), -1);
    tile->addThing(player, -1);
    tile->addThing(monster, -1);
    // The player is on the tile as well and would do as an answer, as the second check shows once
    // the monster is gone.
    EXPECT_EQ(tile->getTopCreature(false), monster);
    tile->removeThing(monster);
    EXPECT_EQ(tile->getTopCreature(false), player);
}

TEST_F(TileTest, AWalkingCreatureAnswersForTheTileItWalksOver)
{
    const auto walker = makeCreature(1);
    tile->addThing(makeItem(groundType, 1), -1);
    // Listing the walker and joining its flags are two separate calls, and the test undoes both:
    // one call takes it off the list, the other recounts the flags.
    tile->addWalkingCreature(walker);
    tile->addThingFlags(walker);
    EXPECT_EQ(tile->getTopCreature(false), walker);
    EXPECT_TRUE(tile->getCreatures().empty()) << "it stands on another tile";

    tile->removeWalkingCreature(walker);
    tile->recomputeThingFlags();
    EXPECT_EQ(tile->getTopCreature(false), nullptr);
}

// A removal keeps the flags the things left still hold, whichever of them holds them, and drops
// what a walking creature or an effect added, as a recount from the stack does.
TEST_F(TileTest, ARemovalKeepsTheFlagsOfTheThingsLeftAndDropsThoseFromOutsideTheStack)
{
    auto fullGround = makeType();
    fullGround->flag(ThingFlagAttrGround).flag(ThingFlagAttrFullGround);
    auto lit = makeType();
    lit->flag(ThingFlagAttrLight);
    const auto ground = makeItem(fullGround, 1);
    const auto plain = makeItem(itemType);
    const auto shining = makeItem(lit);
    for (const auto& thing : {ground, plain, shining}) tile->addThing(thing, -1);
    const auto walker = makeCreature(1);
    // The flags are joined without putting the walker on the stack or in the walking list, so the
    // recount at the first removal finds no source for TileThingHasCreature and drops it.
    tile->addThingFlags(walker);
    ASSERT_TRUE(tile->hasThingWithFlags(TileThingHasCreature));

    struct Step
    {
        ThingPtr removed;
        uint32_t flags;
    };
    // When plain goes, shining still holds TileThingHasCommonItem, so clearing the flags of the
    // removed thing would be wrong. When shining goes just the full ground is left, and after that
    // nothing.
    for (const Step& step : {Step{plain, TileThingFullGround | TileThingHasCommonItem | TileThingHasLight},
                             Step{shining, TileThingFullGround}, Step{ground, 0}}) {
        ASSERT_TRUE(tile->removeThing(step.removed));
        EXPECT_EQ(tile->getFlags(), step.flags) << tile->getThingCount() << " things left";
    }
}

TEST_F(TileTest, CreaturesShownAsEffectThirteenDoNotBlock)
{
    const auto hidden = makeCreature(1);
    Outfit effect13;
    // The same outfit goes on a monster and on a player: it makes the monster passable, but the
    // player still blocks.
    effect13.category = ThingCategoryEffect;
    effect13.auxType = 13;
    hidden->setOutfit(effect13);
    const auto hiddenPlayer = std::make_shared<TestCreatureOf<Player>>(2);
    hiddenPlayer->setOutfit(effect13);
    const auto passable = makeCreature(3);
    passable->setPassable(true);

    struct Case
    {
        const char* name;
        CreaturePtr creature;
        bool walkable;
    };
    for (const Case& c :
         {Case{"monster shown as effect 13", hidden, true}, Case{"passable", passable, true},
          Case{"player shown as effect 13", hiddenPlayer, false}, Case{"plain monster", makeCreature(4), false}}) {
        SCOPED_TRACE(c.name);
        tile = std::make_shared<Tile>(Position(100, 100, 7));
        tile->addThing(makeItem(groundType, 1), -1);
        tile->addThing(c.creature, -1);
        EXPECT_EQ(tile->isWalkable(false), c.walkable);
        // With true the creatures are left out of the question, so the ground alone decides and
        // all four cases are walkable.
        EXPECT_TRUE(tile->isWalkable(true));
    }
    EXPECT_FALSE(std::make_shared<Tile>(Position(1, 1, 7))->isWalkable()) << "no ground";
}

TEST_F(TileTest, TimerAboveFiveMinutesIsRefused)
{
    LogCapture log;
    // One millisecond over the limit is refused as a whole: there is no text and the timer reads
    // 0, instead of being cut to 300000. The limit itself is accepted below.
    tile->setTimer(300001, Color::red);
    EXPECT_TRUE(log.contains("Max tile timer value is 300000 (300s)!"));
    EXPECT_EQ(tile->getTimerText(), nullptr);
    EXPECT_EQ(tile->getTimer(), 0);

    tile->setTimer(300000, Color::red);
    EXPECT_EQ(tile->getTimer(), 300000);
    // The timer began at 10'000 on the clock of the test, so 299 seconds later 300000 - 299000 =
    // 1000 ms are left. After the end the text and its colour stay.
    setMillis(10'000 + 299'000);
    EXPECT_EQ(tile->getTimer(), 1000);
    setMillis(10'000 + 400'000);
    EXPECT_EQ(tile->getTimer(), 0) << "never negative";
    ASSERT_NE(tile->getTimerText(), nullptr);
    EXPECT_EQ(tile->getTimerText()->getColor(), Color::red);
}

TEST_F(TileTest, ElevationCountsTheElevatedItemsHeld)
{
    const auto elevated = makeType();
    elevated->elevation(8);
    const auto a = makeItem(elevated);
    const auto b = makeItem(elevated);
    const auto c = makeItem(elevated);
    tile->addThing(a, -1);
    tile->addThing(b, -1);
    tile->addThing(c, -1);
    // Each item adds its 8, so 3 x 8 = 24. hasElevation(3) goes by the number of elevated items
    // and not by this sum: with two left the sum is 16, yet the answer is false.
    EXPECT_EQ(tile->getDrawElevation(), 24);
    EXPECT_TRUE(tile->hasElevation(3));

    tile->removeThing(b);
    EXPECT_EQ(tile->getElevatedItemCount(), 2);
    EXPECT_FALSE(tile->hasElevation(3));
    EXPECT_EQ(tile->getDrawElevation(), 16);
    tile->removeThing(a);
    tile->removeThing(c);
    EXPECT_EQ(tile->getElevatedItemCount(), 0) << "the count never wraps";
    EXPECT_EQ(tile->getDrawElevation(), 0);
}

// Each removal recounts what the things left add up to and picks the highlighted one again:
// in every order of removal the flags, the creature indexes and the highlight are those of the
// things still there, whatever was removed before them. The creature changes its look and
// lights up after it came: the recount reads it as it is now.
TEST_F(TileTest, RemovalsInEveryOrderLeaveTheFlagsAndHighlightOfTheThingsLeft)
{
    // A thing with the flags it brings by itself. The tile should hold the union over the pieces
    // still there, which stays right where two pieces share a flag, as the two common items do.
    struct Piece
    {
        const char* name;
        ThingPtr thing;
        uint32_t flags;
    };
    const auto typed = [](const std::function<void(TestThingType&)>& build) {
        auto type = makeType();
        build(*type);
        return type;
    };
    const auto lit = makeItem(typed([](TestThingType& t) { t.flag(ThingFlagAttrLight).size(2, 1); }));
    const auto bottom = makeItem(typed([](TestThingType& t) {
        t.flag(ThingFlagAttrOnBottom).flag(ThingFlagAttrHookEast).flag(ThingFlagAttrNotWalkable);
    }));
    const auto top = makeItem(typed([](TestThingType& t) {
        t.flag(ThingFlagAttrOnTop).flag(ThingFlagAttrLensHelp).flag(ThingFlagAttrBlockProjectile);
    }));
    const auto creature = makeCreature(1);
    // A reference to the type the creature itself uses, so the loop can change its width while it
    // lies on the tile.
    auto& look = static_cast<TestThingType&>(*creature->getThingType());
    const std::vector<Piece> pieces = {
        {"ground",
         makeItem(typed([](TestThingType& t) { t.flag(ThingFlagAttrGround).flag(ThingFlagAttrFullGround); }), 1),
         TileThingFullGround},
        {"border", makeItem(typed([](TestThingType& t) { t.flag(ThingFlagAttrGroundBorder); })),
         TileThingHasSingleBorder},
        {"bottom", bottom, TileThingHasBottomItem | TileThingHookEast | TileThingNotWalkable},
        {"top", top, TileThingHasTopItem | TileThingBlockProjectile},
        {"lit wide item", lit,
         TileThingHasLight | TileThingHasWideThings | TileThingNotSingleDimension | TileThingHasCommonItem},
        {"tall ignored item", makeItem(typed([](TestThingType& t) { t.flag(ThingFlagAttrIgnoreLook).size(1, 2); })),
         TileThingHasTallThings | TileThingNotSingleDimension | TileThingHasCommonItem | TileThingHasIgnoreLook},
        {"creature lit and wide since it came", creature,
         TileThingHasCreature | TileThingHasLight | TileThingHasWideThings | TileThingNotSingleDimension},
    };
    // The filtered selection's choice among the pieces, in its order of rules; the top item
    // only while it is the last thing, as the scan for top things starts there.
    const std::vector<ThingPtr> highlightOrder = {creature, lit, bottom};

    std::vector<std::size_t> order(pieces.size());
    // next_permutation ends when it comes back to the sorted order, so the start must be sorted
    // for the loop to reach all 7! = 5040 orders.
    std::iota(order.begin(), order.end(), 0);
    do {
        tile->clean();
        // The creature has to come in narrow and dark and change after the adds. Left wide and lit
        // from the round before, it would bring those flags along, and the recount would have
        // nothing new to find.
        look.size(1, 1);
        creature->setLight({});
        for (const auto& piece : pieces) tile->addThing(piece.thing, -1);
        look.size(2, 1);
        creature->setLight({3, 215});
        std::vector<bool> held(pieces.size(), true);
        std::string removed;
        for (const std::size_t next : order) {
            ASSERT_TRUE(tile->removeThing(pieces[next].thing));
            held[next] = false;
            removed += std::string(" ") + pieces[next].name;

            uint32_t flags = 0;
            std::vector<CreaturePtr> creatures;
            for (std::size_t i = 0; i < pieces.size(); ++i) {
                if (!held[i]) continue;
                flags |= pieces[i].flags;
                if (pieces[i].thing == creature) creatures.push_back(creature);
            }
            int highlighted = -1;
            for (const auto& candidate : highlightOrder) {
                // getThingStackPos gives -1 for a thing not held, so the loop stops at the first
                // candidate still there and leaves -1 when all are gone.
                if ((highlighted = tile->getThingStackPos(candidate)) >= 0) break;
            }
            // While something lies behind the top item the answer stays -1, since the filtered
            // selection takes neither the ground, the border nor the tall ignored item.
            if (highlighted < 0 && tile->getThingStackPos(top) == tile->getThingCount() - 1)
                highlighted = tile->getThingStackPos(top);
            // There are 5040 x 7 = 35280 states to check. ASSERT leaves at the first wrong one,
            // and the names collected in removed tell the order that led to it.
            ASSERT_EQ(tile->getFlags(), flags) << "after removing" << removed;
            ASSERT_EQ(tile->getCreatures(), creatures) << "after removing" << removed;
            ASSERT_EQ(tile->getHighlightedIndex(), highlighted) << "after removing" << removed;
        }
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(TileTest, SelectionHighlightsTheTopCreatureAndUnselectRestoresWhite)
{
    // The highlight pulses in alpha; its colour is yellow.
    const auto yellow = [](const ThingPtr& thing) {
        // Alpha is left out of the comparison because it changes with time; full red and green
        // without blue are enough to tell the colour.
        const Color color = thing->getHighlightColor();
        return thing->isHighlighted() && color.r() == 255 && color.g() == 255 && color.b() == 0;
    };
    const auto item = makeItem(itemType);
    tile->addThing(makeItem(groundType, 1), -1);
    tile->addThing(item, -1);
    EXPECT_FALSE(item->isHighlighted()) << "nothing is highlighted before the tile is selected";
    tile->select(FilteredSelection);
    EXPECT_TRUE(yellow(item));

    const auto creature = makeCreature(1);
    // There is no second call of select: an add to a selected tile chooses the highlighted thing
    // again and takes the mark off the item.
    tile->addThing(creature, -1);
    EXPECT_TRUE(yellow(creature));
    EXPECT_FALSE(item->isHighlighted()) << "one thing is highlighted";

    tile->unselect();
    EXPECT_FALSE(tile->isSelected());
    EXPECT_FALSE(creature->isHighlighted());
}

TEST_F(TileTest, CoverTestsAreFalseOnFloorZeroAndOnTheFirstVisibleFloor)
{
    const auto cover = makeType();
    cover->flag(ThingFlagAttrGround).flag(ThingFlagAttrFullGround).opaque();
    // One floor up and one step on in both x and y is the place that covers (100, 100, 7).
    g_map.getOrCreateTile(Position(101, 101, 6))->addThing(makeItem(cover, 1), -1);
    const TilePtr& covered = g_map.getOrCreateTile(Position(100, 100, 7));
    const TilePtr& top = g_map.getOrCreateTile(Position(50, 50, 0));
    EXPECT_FALSE(top->isCovered(0));
    EXPECT_FALSE(top->isCompletelyCovered(0, true));
    // A first visible floor of 7 leaves no floor above a tile on 7 to look at, just as there is
    // none above floor 0. The cover is there all the same, as the calls with 0 show.
    EXPECT_FALSE(covered->isCovered(7));
    EXPECT_FALSE(covered->isCompletelyCovered(7, true));
    EXPECT_TRUE(covered->isCovered(0));
    EXPECT_TRUE(covered->isCompletelyCovered(0, true));
    // The answer true was stored for floor 0 by the call before. Asking for floor 7 without a
    // reset must not bring it back.
    EXPECT_FALSE(covered->isCompletelyCovered(7, false)) << "each floor has its own answer";
}

TEST_F(TileTest, NothingTrueIsCachedWhileACoveringTextureIsPrepared)
{
    const auto cover = makeType();
    // The item would cover the tile completely but for its texture still loading. The calls
    // therefore give false now and true after loading(false), with nothing else on the map
    // changed.
    cover->flag(ThingFlagAttrGround).flag(ThingFlagAttrFullGround).opaque().loading(true);
    g_map.getOrCreateTile(Position(101, 101, 6))->addThing(makeItem(cover, 1), -1);
    const TilePtr& covered = g_map.getOrCreateTile(Position(100, 100, 7));
    EXPECT_FALSE(covered->isCompletelyCovered(0, true));
    EXPECT_FALSE(covered->isCovered(0));

    cover->loading(false);
    EXPECT_TRUE(covered->isCovered(0)) << "the loading answer was not kept";
    EXPECT_TRUE(covered->isCompletelyCovered(0, true));

    // Cached now: the answer stays until a caller resets it.
    g_map.cleanTile(Position(101, 101, 6));
    // The covering tile has been emptied, yet with false as the second argument the stored answer
    // comes back. With true the tile looks again and finds no cover.
    EXPECT_TRUE(covered->isCompletelyCovered(0, false));
    EXPECT_FALSE(covered->isCompletelyCovered(0, true));
}

TEST_F(TileTest, CleanEmptiesTheStackAndKeepsTextsAndEffects)
{
    tile->addThing(makeItem(groundType, 1), -1);
    tile->addThing(makeCreature(1), -1);
    tile->addThing(std::make_shared<TestEffect>(5, makeType()), -1);
    tile->setText("sign", Color::white);
    tile->clean();
    // isEmpty goes by the stack, while isCompletelyEmpty also counts what clean leaves in place,
    // so the two answers differ here.
    EXPECT_TRUE(tile->isEmpty());
    EXPECT_EQ(tile->getFlags(), 0u);
    EXPECT_EQ(tile->getText(), "sign");
    EXPECT_EQ(tile->getEffects().size(), 1u);
    EXPECT_FALSE(tile->isCompletelyEmpty());
}

TEST_F(TileTest, ThingEventsReachLuaOnlyWhileTheGameEnablesThem)
{
    // Lua gets the fixture's tile through this function, and the script hangs its handlers on that
    // very tile, so the adds and removals below must use it too.
    g_lua.bindGlobalFunction("testTile", [this] { return tile; });
    run("events = {}\n"
        "local tile = testTile()\n"
        "function tile.onAddThing(self, thing) table.insert(events, 'add') end\n"
        "function tile.onRemoveThing(self, thing) table.insert(events, 'remove') end");
    const auto item = makeItem(itemType);
    tile->addThing(item, -1);
    tile->removeThing(item);
    // The first add and removal ran with the events off and left the list empty. After the switch
    // the same two calls give one entry each, with none made up for the earlier pair.
    EXPECT_EQ(runString("return table.concat(events, ',')"), "");

    g_game.enableTileThingLuaCallback(true);
    tile->addThing(item, -1);
    tile->removeThing(item);
    EXPECT_EQ(runString("return table.concat(events, ',')"), "add,remove");
}

} // namespace

namespace {

// A type that is never drawn (its opacity is below what shows).
class InvisibleThingType : public TestThingType
{
public:
    // The three loops of expectedSelection ask canDraw, so an item of this type can be chosen just
    // by the last resort of the unfiltered selection.
    InvisibleThingType() { m_opacity = 0.0f; }
};

// The filtered or unfiltered selection's rules read from the things as they are now.
int expectedSelection(const Tile& tile, bool any)
{
    // The rules run in order and the first hit answers: a creature, a common thing from the front,
    // a bottom thing from the back, a top thing from the back. The index is worked out from the
    // stack on each call and nothing is kept, so it can check the one the tile maintains.
    const auto& things = tile.getThings();
    const int count = static_cast<int>(things.size());
    if (tile.hasCreatures()) {
        if (const auto creature = tile.getTopCreature(false)) return tile.getThingStackPos(creature);
    }
    const auto has = [](const ThingPtr& thing, ThingFlagAttr attr) { return Thing::hasFlag(thing->typeFlags(), attr); };
    for (int i = 0; i < count; ++i) {
        const ThingPtr& thing = things[i];
        // Filtered, an item marked to be ignored still counts if it can be used or gives light;
        // unfiltered, the mark plays no part.
        if (thing->isCommon() && thing->canDraw() &&
            (any || !thing->isIgnoreLook() || thing->isUsable() || thing->hasLight()))
            return i;
    }
    for (int i = count - 1; i >= 0; --i) {
        const ThingPtr& thing = things[i];
        // Filtered, a fluid container among the bottom things is passed over and the search goes
        // on to the thing before it.
        if (thing->isOnBottom() && thing->canDraw() && (any || (!thing->isIgnoreLook() && !thing->isFluidContainer())))
            return i;
    }
    // The scan ends at the first thing from the back that isn't a top one. In [ground, top, item]
    // it ends at once, so top isn't found.
    for (int i = count - 1; i >= 0 && things[i]->isOnTop(); --i) {
        const ThingPtr& thing = things[i];
        if (thing->canDraw() && (any || (has(thing, ThingFlagAttrLensHelp) && !thing->isIgnoreLook()))) return i;
    }
    // Unfiltered, the last thing of the stack is taken when no rule hits, so -1 means an empty
    // tile. Filtered, -1 is also the answer for a tile with nothing but its ground.
    return any && count > 0 ? count - 1 : -1;
}

} // namespace

// Things come and go in random orders, at chosen and at their own places, past the stack's limit,
// while a creature changes its look and light, items lose their id and the tile is selected
// unfiltered now and then: after every change the highlight is the one the rules choose from the
// things as they are, the flags are those an add joins or a removal recounts, and the elevated
// count is the elevated items held.
TEST_F(TileTest, MixedChangesKeepTheHighlightFlagsAndElevationOfTheThingsHeld)
{
    tile = g_map.createTile(tile->getPosition());
    ASSERT_NE(tile, nullptr);
    const auto typed = [](const std::function<void(TestThingType&)>& build) {
        auto type = makeType();
        build(*type);
        return type;
    };
    const auto creature = makeCreature(1);
    auto& look = static_cast<TestThingType&>(*creature->getThingType());
    const auto elevated = makeItem(typed([](TestThingType& t) { t.elevation(8); }));
    struct Piece
    {
        ThingPtr thing;
        uint32_t flags;
    };
    const uint32_t common = TileThingHasCommonItem;
    // Fifteen things for a tile that holds eleven, so its limit can be passed. The order counts:
    // shown, further down, picks its things by index, and an entry put in between would shift
    // them.
    std::vector<Piece> pieces = {
        {makeItem(typed([](TestThingType& t) { t.flag(ThingFlagAttrGround).flag(ThingFlagAttrFullGround); }), 1),
         TileThingFullGround},
        {makeItem(typed([](TestThingType& t) { t.flag(ThingFlagAttrGroundBorder); })), TileThingHasSingleBorder},
        {makeItem(typed([](TestThingType& t) { t.flag(ThingFlagAttrOnBottom).flag(ThingFlagAttrHookSouth); })),
         TileThingHasBottomItem | TileThingHookSouth},
        {makeItem(typed([](TestThingType& t) { t.flag(ThingFlagAttrOnBottom).flag(ThingFlagAttrFluidContainer); })),
         TileThingHasBottomItem},
        {makeItem(typed([](TestThingType& t) { t.flag(ThingFlagAttrOnBottom); })), TileThingHasBottomItem},
        {makeItem(typed([](TestThingType& t) { t.flag(ThingFlagAttrOnTop).flag(ThingFlagAttrLensHelp); })),
         TileThingHasTopItem},
        {makeItem(typed([](TestThingType& t) { t.flag(ThingFlagAttrOnTop); })), TileThingHasTopItem},
        {makeItem(itemType), common},
        {makeItem(itemType), common},
        {makeItem(typed([](TestThingType& t) { t.flag(ThingFlagAttrIgnoreLook); })), common | TileThingHasIgnoreLook},
        {makeItem(typed([](TestThingType& t) { t.flag(ThingFlagAttrIgnoreLook).flag(ThingFlagAttrUsable); })),
         common | TileThingHasIgnoreLook},
        {makeItem(typed([](TestThingType& t) { t.flag(ThingFlagAttrSplash); })), common},
        {std::make_shared<TestItem>(100, std::make_shared<InvisibleThingType>()), common},
        {elevated, common | TileThingNotSingleDimension},
        {creature, 0},
    };
    // The creature's flags are read from its look and light at the moment of the call, so its
    // entry in pieces just holds 0.
    const auto flagsOf = [&](const Piece& piece) {
        if (piece.thing != creature) return piece.flags;
        uint32_t flags = TileThingHasCreature;
        if (creature->hasLight()) flags |= TileThingHasLight;
        if (look.getWidth() > 1) flags |= TileThingHasWideThings | TileThingNotSingleDimension;
        return flags;
    };
    const auto held = [&](const ThingPtr& thing) { return tile->getThingStackPos(thing) >= 0; };
    const auto heldFlags = [&] {
        uint32_t flags = 0;
        for (const auto& piece : pieces)
            if (held(piece.thing)) flags |= flagsOf(piece);
        return flags;
    };
    // What a recount finds: the elevated item joins the flag when something lies above it.
    const auto recounted = [&] {
        // At place 2 in a stack of 4 the elevated item sets the flag; at 3, the last place, it
        // doesn't.
        const int at = tile->getThingStackPos(elevated);
        return heldFlags() | (at >= 0 && at < tile->getThingCount() - 1 ? TileThingHasElevatedItem : 0);
    };

    // The first pool leaves out the ordinary items the filtered selection takes, so that the
    // bottom things answer; it runs first, as ids taken stay taken.
    const std::vector<ThingPtr> shown = {pieces[7].thing, pieces[8].thing, pieces[10].thing, pieces[11].thing,
                                         pieces[13].thing};
    // The first round plays with 10 of the 15 things and so can't pass the limit of 11; the other
    // two rounds can.
    for (const auto& [version, withShownItems] :
         {std::pair{uint16_t{1098}, false}, std::pair{uint16_t{1098}, true}, std::pair{uint16_t{760}, true}}) {
        std::vector<Piece*> pool;
        for (auto& piece : pieces)
            if (withShownItems || std::find(shown.begin(), shown.end(), piece.thing) == shown.end())
                pool.push_back(&piece);
        GameTestAccess::setClientVersion(version);
        tile->clean();
        look.size(1, 1);
        creature->setLight({});
        // The seeds are fixed at 1098, 1099 and 761, as withShownItems adds 0 or 1. A failing step
        // therefore comes back under the same number on the next run.
        std::mt19937 random(version + withShownItems);
        tile->select(FilteredSelection);
        // Carried from step to step, because an add joins its flags without a recount. A creature
        // that went dark leaves TileThingHasLight on the tile until a removal, a taken id or a
        // dropped thing makes it count again.
        uint32_t flags = 0;
        for (int step = 0; step < 3000; ++step) {
            std::string at = "version " + std::to_string(version) + (withShownItems ? "" : " without shown items") +
                             " step " + std::to_string(step);
            // Rolls 0 to 2 change the creature if it is held, and what else is below 5 selects
            // unfiltered. A 5 takes an id where it can. In all other cases the piece is taken off
            // if held and put on if not.
            const int roll = static_cast<int>(random() % 100);
            Piece& piece = *pool[random() % pool.size()];
            if (roll < 3 && held(creature)) {
                // A 0 makes the creature wide, a 1 lights it and a 2 gives it back its plain look.
                // The expected flags stay as they are, since the tile reads the new look at its
                // next recount.
                look.size(roll == 0 ? 2 : 1, 1);
                creature->setLight(roll == 1 ? Light{3, 215} : Light{});
                continue;
            }
            if (roll < 5) {
                // Unselected around it, so that the one highlighted thing stays the one chosen last.
                tile->unselect();
                tile->select(UnfilteredSelection);
                ASSERT_EQ(tile->getHighlightedIndex(), expectedSelection(*tile, true)) << at;
                tile->unselect();
                tile->select(FilteredSelection);
                continue;
            }
            if (roll < 6 && piece.thing->isItem() && held(piece.thing) && piece.thing->getId() != 0) {
                at += " (an id taken)";
                // The item stays on the tile with its place and flags, but the change makes the
                // tile count again, so the expected flags are worked out anew. The test for a
                // non-zero id lets this happen once per item.
                piece.thing->setId(0);
                ASSERT_EQ(piece.thing->getId(), 0u) << at;
                flags = recounted();
            } else if (held(piece.thing)) {
                ASSERT_TRUE(tile->removeThing(piece.thing)) << at;
                flags = recounted();
            } else {
                const int size = tile->getThingCount();
                // Asked before the add: the flag joins when the elevated item is already there,
                // and the elevated item doesn't set it by its own arrival.
                const bool elevatedBelow = held(elevated);
                // Rolls from 85 name a place from 0 to size, the end included; 75 to 84 give -2,
                // and lower ones leave the place to the tile.
                const int stackPos = roll < 75 ? -1 : roll < 85 ? -2 : static_cast<int>(random() % (size + 1));
                tile->addThing(piece.thing, stackPos);
                // Past the limit the tile drops a thing, which recounts before the add's flags join.
                flags =
                    size > 10 ? recounted() : flags | flagsOf(piece) | (elevatedBelow ? TileThingHasElevatedItem : 0);
            }

            stack();
            const int highlighted = tile->getHighlightedIndex();
            ASSERT_EQ(highlighted, expectedSelection(*tile, false)) << at;
            // Goes through the whole stack, so that a mark left on the thing chosen before is
            // found and not just a missing one on the new choice.
            for (int i = 0; i < tile->getThingCount(); ++i)
                ASSERT_EQ(tile->getThing(i)->isHighlighted(), i == highlighted) << at << " thing " << i;
            ASSERT_EQ(tile->getFlags(), flags) << at;
            ASSERT_EQ(tile->getElevatedItemCount(), held(elevated) ? 1 : 0) << at;
            ASSERT_EQ(tile->getCreatures(),
                      held(creature) ? std::vector<CreaturePtr>{creature} : std::vector<CreaturePtr>{})
                << at;
        }
    }
}

// Items of the type table are read by their ids (the plain item class); a large ground is a top
// ground, a ground of one cell is not.
class TileItemTypesTest : public ItemTypesTest
{
};

TEST_F(TileItemTypesTest, ItemsOfTheTypeTableAnswerTheGroundTestsByTheirTypes)
{
    assets::DatGroup large;
    // The width and height of 2 go to the first entry alone. Ids run from 100 in the order of the
    // list, so 100 is the large ground and 101 the one of a single cell.
    large.width = large.height = 2;
    loadItems({itemType(assets::attrU16(0, 100), large), itemType(assets::attrU16(0, 100))});
    for (const auto& [id, top] : {std::pair<uint16_t, bool>{100, true}, {101, false}}) {
        const auto tile = std::make_shared<Tile>(Position(100, 100, 7));
        tile->addThing(Item::create(id), -1);
        EXPECT_EQ(tile->hasTopGround(), top) << id;
    }
}

// The tile reads the types of the items lying on it by the ids they had when they came: an id
// changed in place must reach the ground tests and the flags.
TEST_F(TileItemTypesTest, AnItemsNewIdReachesTheGroundTestsOfItsTile)
{
    assets::DatGroup large;
    large.width = large.height = 2;
    loadItems({itemType(assets::attrU16(0, 100), large),                                // 100 large ground
               itemType(assets::concat({assets::attrU16(0, 150), assets::attr(30)})),   // 101 full ground
               itemType(assets::concat({assets::attrU16(0, 100), assets::attr(12)}))}); // 102 not walkable
    const Position at(100, 100, 7);
    const TilePtr tile = g_map.getOrCreateTile(at);
    const ItemPtr ground = Item::create(100);
    tile->addThing(ground, -1);
    const struct
    {
        uint16_t id;
        bool topGround;
        bool fullGround;
        bool walkable;
        // The number given with attribute 0 comes back as the ground speed: 100, 150 and 100 for
        // the three types.
        uint16_t speed;
    } rows[] = {{100, true, false, true, 100},
                {101, false, true, true, 150},
                {102, false, false, false, 100},
                {100, true, false, true, 100}};
    for (const auto& row : rows) {
        // The id changes while the item lies on the tile, with no removal and add around it. The
        // last row returns to 100, so each answer that changed must also change back.
        ground->setId(row.id);
        EXPECT_EQ(tile->hasTopGround(), row.topGround) << row.id;
        EXPECT_EQ(tile->isFullGround(), row.fullGround) << row.id;
        EXPECT_EQ(tile->isWalkable(false), row.walkable) << row.id;
        EXPECT_EQ(tile->getGroundSpeed(), row.speed) << row.id;
    }
    // The tile was made in the global map, so it is emptied here and its item isn't left for a
    // later test.
    g_map.cleanTile(at);
}
