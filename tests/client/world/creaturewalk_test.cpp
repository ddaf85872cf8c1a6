/*
 * Checks how a creature moves over simulated time: how long a step takes, how its offset,
 * direction, animation phase and walking tile change under way, and how server moves, jumps,
 * bounces and elevation behave. A test sets up tiles, passes the old and new positions to walk(),
 * moves the clock with runUntil() or setNow() and reads the creature's state. An offset starts a
 * full tile back and shrinks to zero as updates run. A change is therefore seen at the first
 * update after it is due, which is why many expected times are a little later than the computed
 * ones.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/creaturefixture.h"
#include "client/game/game.h"
#include "client/game/gameconfig.h"
#include "client/mapviewprobe.h"
#include "client/world/creature.h"
#include "client/world/item.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The tile that most steps lead to: walk() gets the old position first, and the creature already
// stands on the new one.
constexpr Position Here{100, 100, 7};

// Counts the walk updates, which every step runs once per update.
class CountingCreature : public Creature
{
public:
    int updates = 0;

protected:
    // Only counts; the base class's version is not called.
    void onWalkStepUpdate() override { ++updates; }
};

using CreatureWalkTest = CreatureTest;

TEST_F(CreatureWalkTest, StepDurationFollowsGroundSpeedBeatVersionAndFormula)
{
    enum Ground
    {
        NoTile,
        TileWithoutGround,
        GroundOf150,
        GroundOfSpeed0
    };
    // A step takes 1000 * ground speed / speed: 150000 / 220 gives 681, rounded up to the beat of
    // 50 as 700. On ground speed 100 it is 454, rounded up to 500. The intervals fit the duration
    // divided by 32 pixels with a limit of 16: 500 / 32 gives 15.
    const struct
    {
        const char* name;
        uint16_t clientVersion;
        bool newFormula;
        uint16_t beat;
        Ground ground;
        uint16_t speed;
        uint16_t duration;
        uint16_t interval;
        // Three times the straight duration, but twice for version 800 without the new formula:
        // 681 * 2 = 1362. At speed 1 the values wrap at 65536, leaving 18928 and 56784.
        uint16_t diagonal;
    } rows[] = {
        {"rounded up to the beat", 1100, true, 50, GroundOf150, 220, 700, 16, 2100},
        {"version 800 without the new formula", 800, false, 50, GroundOf150, 220, 681, 16, 1362},
        {"version 860 rounds by itself", 860, false, 50, GroundOf150, 220, 700, 16, 2100},
        {"no tile: ground speed 150", 1100, true, 50, NoTile, 220, 700, 16, 2100},
        {"ground speed 0 counts as 150", 1100, true, 50, GroundOfSpeed0, 220, 700, 16, 2100},
        {"no ground: 100", 1100, true, 50, TileWithoutGround, 220, 500, 15, 1500},
        {"beat 0 skips the rounding", 1100, true, 0, GroundOf150, 220, 681, 16, 2043},
        {"speed 0", 1100, true, 50, GroundOf150, 0, 0, 0, 0},
        {"speed 1: 150,000 ms kept in 16 bits", 1100, true, 50, GroundOf150, 1, 150000 - 131072, 16, 450000 - 393216},
    };
    for (const auto& row : rows) {
        // Each row begins without the tile of the row before, as some rows need to have none.
        g_map.clearDynamicObjects();
        g_game.setClientVersion(row.clientVersion);
        g_gameConfig.setForceNewWalkingFormula(row.newFormula);
        // Version, formula, beat and ground are all in place before the creature is made and gets
        // its speed.
        g_game.setServerBeat(row.beat);
        if (row.ground == TileWithoutGround) tileAt(Here, 0);
        if (row.ground == GroundOf150) tileAt(Here, Ground150);
        if (row.ground == GroundOfSpeed0) tileAt(Here, GroundSpeed0);

        const CreaturePtr creature = standing(Here, row.speed);
        EXPECT_EQ(creature->getStepDuration(true), row.duration) << row.name;
        EXPECT_EQ(creature->getWalkUpdateInterval(), row.interval) << row.name;
        // A step from the north-west. With false the duration counts the diagonal; with true it
        // stays that of a straight step even now.
        creature->walk(Position(99, 99, 7), Here);
        EXPECT_EQ(creature->getStepDuration(false), row.diagonal) << row.name;
        EXPECT_EQ(creature->getStepDuration(true), row.duration) << row.name;
        creature->stopWalk();
    }
}

TEST_F(CreatureWalkTest, TheSpeedLawGivesTheStepItsDuration)
{
    tileAt(Here);
    g_game.enableFeature(36);
    const CreaturePtr early = standing(Here, 220);
    // The law applies when a speed is set, not backwards: a creature that had its speed before
    // keeps a step speed of 0.
    Creature::setSpeedFormula(857.36, 261.29, -4795.01);
    EXPECT_EQ(early->getStepDuration(true), 0) << "its speed came before the law: step speed 0";

    const CreaturePtr creature = standing(Here, 220);
    EXPECT_EQ(creature->getStepSpeed(), 500);
    // The ground speed of 150 gives 1000 * 150 / 500 = 300, already a multiple of the beat.
    EXPECT_EQ(creature->getStepDuration(true), 300);
}

TEST_F(CreatureWalkTest, AStepShrinksItsOffsetAndEndsOnTime)
{
    tileAt(Here);
    const CreaturePtr creature = standing(Here);
    creature->walk(Position(100, 99, 7), Here);
    EXPECT_TRUE(creature->isWalking());
    EXPECT_EQ(creature->getDirection(), Qel::South);
    // The creature is drawn back on the tile it left, one tile to the north.
    EXPECT_EQ(creature->getWalkOffset(), Point(0, -32));

    runUntil(Start + 350);
    EXPECT_FLOAT_EQ(creature->getStepProgress(), 0.5f);
    EXPECT_FLOAT_EQ(creature->getStepTicksLeft(), 350.0f);
    // Progress is read from the clock, but the pixels change only with an update. The last one was
    // at 21 * 16 = 336 ms: 32 * 336 / 700 = 15.36, cut to 15. The next, at 352 ms, gives 16.
    EXPECT_EQ(creature->getWalkedPixels(), 15) << "as of the update at 336 ms";
    runUntil(Start + 352);
    EXPECT_EQ(creature->getWalkedPixels(), 16);
    EXPECT_EQ(creature->getWalkOffset(), Point(0, -16));

    // Updates come every 16 ms: the first one after the 700 ms ends the step.
    runUntil(Start + 703);
    EXPECT_TRUE(creature->isWalking());
    // 700 is not a multiple of 16: the update at 688 ms is too early, and the one at 704 ms ends
    // the step.
    runUntil(Start + 704);
    EXPECT_FALSE(creature->isWalking());
    EXPECT_EQ(creature->getWalkOffset(), Point(0, 0));
    EXPECT_THAT(events(), IsEmpty()) << "a step raises no event by itself";
}

TEST_F(CreatureWalkTest, ZeroDurationStepsEndAtOnce)
{
    tileAt(Here);
    const CreaturePtr creature = standing(Here, 0);
    creature->walk(Position(100, 99, 7), Here);
    // No poll is needed: the step is over before walk() returns.
    EXPECT_FALSE(creature->isWalking());
    EXPECT_EQ(creature->getWalkOffset(), Point(0, 0));
}

TEST_F(CreatureWalkTest, ASpeedChangeWhileWalkingRecomputesTheStepAtOnce)
{
    tileAt(Here);
    const CreaturePtr creature = standing(Here);
    creature->walk(Position(100, 99, 7), Here);
    runUntil(Start + 350);
    ASSERT_TRUE(creature->isWalking());
    creature->setSpeed(440);
    // 150000 / 440 gives 340, rounded up to 350, which is just the time already walked.
    EXPECT_EQ(creature->getStepDuration(true), 350);
    // The clock has not moved and nothing was polled since setSpeed(), so that call itself ended
    // the step.
    EXPECT_FALSE(creature->isWalking()) << "350 ms of a 350 ms step";
}

TEST_F(CreatureWalkTest, UpdatesFollowTheIntervalOrEveryPollWhileTheCameraFollows)
{
    g_lua.registerClass<CountingCreature, Creature>();
    const auto view = std::make_shared<TestMapView>();
    g_map.addMapView(view);
    // Drops what adding the view asked for, so that only requests made by the walk are seen.
    view->clearRequests();
    tileAt(Here);
    const auto creature = standing<CountingCreature>(Here);
    creature->walk(Position(100, 99, 7), Here);
    // walk() runs the first update itself; the later ones come from the dispatcher.
    EXPECT_EQ(creature->updates, 1);
    g_dispatcher.poll();
    EXPECT_EQ(creature->updates, 1) << "scheduled after the 16 ms interval";
    runUntil(Start + 16);
    EXPECT_EQ(creature->updates, 2);
    EXPECT_FALSE(view->isRectRefreshRequested()) << "no view was invalidated";

    creature->setCameraFollowing(true);
    runUntil(Start + 32);
    // Relative to the count so far, because the number of polls made by runUntil() also counts
    // now. The two polls that follow add one update each without the clock moving.
    const int before = creature->updates;
    g_dispatcher.poll();
    g_dispatcher.poll();
    EXPECT_EQ(creature->updates, before + 2) << "posted for every logic frame";
    runUntil(Start + 100);
    EXPECT_TRUE(view->isRectRefreshRequested()) << "the offset moved under a following camera";
    // A followed step re-posts itself every frame; the dispatcher's shutdown would run it for ever.
    creature->stopWalk();
}

TEST_F(CreatureWalkTest, OneTileServerMovesWalkLongerOnesReappear)
{
    const CreaturePtr creature = standing(Here);
    // onDisappear() only posts the removal. When onAppear() comes before the next poll, both
    // together can still be taken as a move; polling in between would remove the creature first.
    const auto move = [&](const Position& to, bool allowWalk = true) {
        creature->onDisappear();
        creature->setPosition(to);
        creature->setAllowAppearWalk(allowWalk);
        creature->onAppear();
        g_dispatcher.poll();
    };

    // One tile away and allowed to walk: the creature walks and is told neither to disappear nor
    // to appear.
    move(Position(101, 100, 7));
    EXPECT_THAT(events(),
                ElementsAre("onPositionChange((101,100,7), (100,100,7))", "onWalk((100,100,7), (101,100,7))"));
    EXPECT_TRUE(creature->isWalking());
    EXPECT_FALSE(creature->isRemoved());

    clearEvents();
    move(Position(102, 100, 7), false);
    EXPECT_THAT(events(), ElementsAre("onPositionChange((102,100,7), (101,100,7))", "onDisappear()", "onAppear()"))
        << "one tile without the protocol's permission";

    clearEvents();
    // Two tiles are too far to walk, even with the permission.
    move(Position(104, 100, 7));
    EXPECT_THAT(events(), ElementsAre("onPositionChange((104,100,7), (102,100,7))", "onDisappear()", "onAppear()"));
    EXPECT_FALSE(creature->isWalking());
    EXPECT_TRUE(creature->isAllowingAppearWalk()) << "only a walk uses the permission";

    // Taken off for good: the posted disappear runs (the game's attack test sees it cancel the attack).
    clearEvents();
    creature->onDisappear();
    // Not removed until the poll, which leaves time for it to appear again.
    EXPECT_FALSE(creature->isRemoved());
    g_dispatcher.poll();
    EXPECT_TRUE(creature->isRemoved());
    // Removal resets the position, which the event reports as nil. onDisappear still comes before
    // that change.
    EXPECT_EQ(creature->getPosition(), Position());
    EXPECT_THAT(events(), ElementsAre("onDisappear()", "onPositionChange(nil, (104,100,7))"));

    clearEvents();
    // With no old position there is nothing to walk from, so the creature just appears.
    creature->setPosition(Here);
    creature->onAppear();
    EXPECT_THAT(events(), ElementsAre("onPositionChange((100,100,7), nil)", "onAppear()"));
}

TEST_F(CreatureWalkTest, ATurnDuringAStepLandsAtItsEnd)
{
    tileAt(Here);
    const CreaturePtr creature = standing(Here);
    creature->walk(Position(100, 99, 7), Here);
    creature->setPendingTurnDirection(Qel::East);
    // One millisecond before the update that ends the step, the creature still faces the way it
    // walks.
    runUntil(Start + 703);
    EXPECT_EQ(creature->getDirection(), Qel::South);
    runUntil(Start + 704);
    EXPECT_EQ(creature->getDirection(), Qel::East);
    // The turn is used up, so it cannot be applied again after a later step.
    EXPECT_EQ(creature->getPendingTurnDirection(), Qel::InvalidDirection);
}

TEST_F(CreatureWalkTest, PhasesRunOnBetweenStepsAndStopAtTheEndOfADiagonalsOffsets)
{
    const Position south{100, 101, 7};
    const Position southEast{101, 102, 7};
    tileAt(Here);
    tileAt(south);
    tileAt(southEast);
    const CreaturePtr creature = standing(Here);
    runUntil(Start + 1000);
    creature->walk(Position(100, 99, 7), Here);
    // The first walking phase is set by walk() itself, without waiting for an update.
    EXPECT_EQ(creature->getWalkAnimationPhase(), 1);
    // Three phases less one without feature 59: 1, 2, 1, ... at least 205 ms apart.
    runUntil(Start + 1300);
    EXPECT_EQ(creature->getWalkAnimationPhase(), 2);
    runUntil(Start + 1500);
    EXPECT_EQ(creature->getWalkAnimationPhase(), 1);
    const int64_t firstEnd = runWhileWalking(creature);
    EXPECT_NE(creature->getWalkAnimationPhase(), 0) << "a straight step's time ends with its offset";

    // The next step within the beat: no standing phase in between.
    runUntil(firstEnd + 20);
    creature->setPosition(south);
    creature->walk(Here, south);
    runUntil(firstEnd + 60);
    EXPECT_NE(creature->getWalkAnimationPhase(), 0);
    const int64_t secondEnd = runWhileWalking(creature);
    // The two checks, one millisecond apart, pin the wait to exactly one beat.
    runUntil(secondEnd + 49);
    EXPECT_NE(creature->getWalkAnimationPhase(), 0);
    runUntil(secondEnd + 50);
    EXPECT_EQ(creature->getWalkAnimationPhase(), 0) << "one beat after the last step";

    // A diagonal's offsets take the straight duration, its time three times that.
    const int64_t diagonalStart = now();
    creature->setPosition(southEast);
    creature->walk(south, southEast);
    // Shortly before the 700 ms after which the offsets are used up.
    runUntil(diagonalStart + 690);
    EXPECT_NE(creature->getWalkAnimationPhase(), 0);
    runWhileWalking(creature);
    // The offsets end well before the diagonal's full time of 3 * 700 = 2100 ms.
    EXPECT_LT(now(), diagonalStart + 2100);
    EXPECT_EQ(creature->getWalkAnimationPhase(), 0) << "standing for the rest of the diagonal's time";
}

TEST_F(CreatureWalkTest, TheWalkingTileFollowsTheDrawnPosition)
{
    const struct
    {
        const char* name;
        Position from;
        int64_t at;
        // A default position means that no walking tile is expected.
        Position walkingTile;
    } rows[] = {
        {"east, at the start: the tile west", {99, 100, 7}, 0, {99, 100, 7}},
        {"east, under way: its own tile", {99, 100, 7}, 350, {100, 100, 7}},
        {"south, at the start: the tile north", {100, 99, 7}, 0, {100, 99, 7}},
        {"south-east, first half: north-west", {99, 99, 7}, 330, {99, 99, 7}},
        {"south-east, second half: its own", {99, 99, 7}, 352, {100, 100, 7}},
        {"north-west, first half: its own", {101, 101, 7}, 0, {100, 100, 7}},
        {"north, south of the tile: none", {100, 101, 7}, 350, {}},
    };
    for (const auto& row : rows) {
        setNow(Start);
        g_map.clearDynamicObjects();
        const TilePtr own = tileAt(Here);
        const CreaturePtr creature = standing(Here);
        creature->walk(row.from, Here);
        runUntil(Start + row.at);
        const TilePtr walkingTile = creature->getWalkingTile();
        if (row.walkingTile == Position()) {
            EXPECT_FALSE(walkingTile) << row.name;
            continue;
        }
        ASSERT_TRUE(walkingTile) << row.name;
        EXPECT_EQ(walkingTile->getPosition(), row.walkingTile) << row.name;
        EXPECT_THAT(walkingTile->getWalkingCreatures(), ElementsAre(creature)) << row.name;
        EXPECT_TRUE(walkingTile->hasCreatures()) << row.name;
        creature->stopWalk();
        EXPECT_THAT(walkingTile->getWalkingCreatures(), IsEmpty()) << row.name;
        EXPECT_FALSE(creature->getWalkingTile()) << row.name;
    }
}

TEST_F(CreatureWalkTest, AFollowedCreatureReportsTheTilesItEnters)
{
    const auto view = std::make_shared<TestMapView>();
    g_map.addMapView(view);
    tileAt(Here);
    const CreaturePtr creature = standing(Here);
    view->clearRequests();
    creature->setCameraFollowing(true);
    creature->walk(Position(99, 100, 7), Here);
    runUntil(Start + 350);
    EXPECT_TRUE(view->isVisibleTilesRefreshRequested());
    creature->stopWalk();
}

TEST_F(CreatureWalkTest, StaticWalkingCyclesThePhasesUntilStopped)
{
    const CreaturePtr creature = standing(Here);
    creature->setStaticWalking(400);
    runUntil(Start + 199);
    EXPECT_EQ(creature->getWalkAnimationPhase(), 0);
    runUntil(Start + 204);
    EXPECT_EQ(creature->getWalkAnimationPhase(), 1) << "200 ms per phase, checked every 12 ms";
    runUntil(Start + 420);
    EXPECT_EQ(creature->getWalkAnimationPhase(), 2);
    creature->setStaticWalking(0);
    EXPECT_EQ(creature->getWalkAnimationPhase(), 0);
    runUntil(Start + 1000);
    EXPECT_EQ(creature->getWalkAnimationPhase(), 0);

    // A creature only the cycle holds is let go.
    std::weak_ptr<Creature> watched;
    {
        const CreaturePtr other = standing(Here);
        other->setStaticWalking(400);
        watched = other;
    }
    runLua("collectgarbage('collect')");
    EXPECT_FALSE(watched.expired());
    runUntil(Start + 1020);
    EXPECT_TRUE(watched.expired());

    const CreaturePtr invisible = Creature::create();
    invisible->setStaticWalking(400);
    EXPECT_EQ(invisible->getStaticWalkDuration(), 0) << "a creature that cannot be drawn";
}

TEST_F(CreatureWalkTest, DrawElevationBlendsBetweenTheStepsTilesWithFeature115)
{
    const Position low{100, 99, 7};
    tileAt(low, Elevated8);
    tileAt(Here, Elevated16);
    const CreaturePtr creature = standing(Here);
    EXPECT_EQ(creature->getDrawElevation(), 16) << "standing: its tile's";

    creature->walk(low, Here);
    ASSERT_TRUE(creature->getWalkingTile());
    EXPECT_EQ(creature->getDrawElevation(), creature->getWalkingTile()->getDrawElevation());
    g_game.enableFeature(115);
    // Neither item is a ground: a 500 ms step on ground speed 100.
    runUntil(Start + 250);
    ASSERT_TRUE(creature->getWalkingTile());
    EXPECT_EQ(creature->getDrawElevation(), 12) << "half way from 8 to 16";
    creature->stopWalk();
}

TEST_F(CreatureWalkTest, JumpsRiseToTheirHeightAtHalfTimeAndLand)
{
    const CreaturePtr creature = standing(Here);
    creature->jump(32, 500);
    runUntil(Start + 100);
    creature->jump(8, 100);
    runUntil(Start + 250);
    EXPECT_FLOAT_EQ(creature->getJumpOffset().y, 32.0f) << "the second jump was ignored";
    EXPECT_FLOAT_EQ(creature->getJumpOffset().x, 32.0f);
    runUntil(Start + 499);
    EXPECT_GT(creature->getJumpOffset().y, 0.0f);
    runUntil(Start + 500);
    EXPECT_TRUE(creature->getJumpOffset().isNull());

    creature->jump(32, 0);
    creature->jump(0, 500);
    runUntil(Start + 600);
    EXPECT_TRUE(creature->getJumpOffset().isNull()) << "nothing to jump";
}

TEST_F(CreatureWalkTest, BouncesAreATriangleWaveOverTheMinimum)
{
    const CreaturePtr creature = Creature::create();
    creature->setBounce(2, 10, 100);
    const struct
    {
        int64_t at;
        int offset;
    } rows[] = {{0, 2}, {5, 7}, {10, 12}, {15, 7}, {20, 2}, {25, 7}};
    for (const auto& row : rows) {
        setNow(Start + row.at);
        EXPECT_EQ(creature->getBounceOffset(1.0f), row.offset) << row.at;
    }
    setNow(Start + 10);
    EXPECT_EQ(creature->getBounceOffset(2.0f), 4 + 10) << "scaled";
    EXPECT_EQ(creature->getBounceOffset(0.04f), 0) << "a period that truncates to 0";
    creature->setBounce(2, 0, 100);
    EXPECT_EQ(creature->getBounceOffset(1.0f), 0);
    creature->setBounce(2, 10, 0);
    EXPECT_EQ(creature->getBounceOffset(1.0f), 0);
}

} // namespace
