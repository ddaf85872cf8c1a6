#include <gmock/gmock.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "client/gameactionfixture.h"
#include "client/groundtype.h"
#include "client/map/map.h"
#include "client/map/minimap.h"
#include "client/map/tile.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

constexpr Position Home{100, 100, 7};
// 150 ground at this speed: a step of 300 ms.
constexpr uint16_t Speed = 500;
constexpr int32_t StepMillis = 300;

// The local player of an online session on a driven clock, the real logic
// dispatcher and real tiles, with the path search of the map. The player's
// events join g_game's list.
class LocalPlayerWalkTest : public GameActionTest
{
protected:
    void SetUp() override
    {
        GameActionTest::SetUp();
        g_lua.registerClass<TestItem, Item>();
        g_map.init();
        g_minimap.init();
        g_minimap.clean();
        // Only the walk's own events run on the driven clock.
        g_game.setConnectionWatch(Game::ConnectionWatchPeriod, INT32_MAX);
        runLua(R"(
local function text(value)
    if type(value) == 'table' and value.x ~= nil then return '(' .. value.x .. ', ' .. value.y .. ', ' .. value.z .. ')' end
    return tostring(value)
end
for _, name in ipairs({'onCancelWalk', 'onAutoWalkFail', 'onWalkFinish', 'onPositionChange'}) do
    LocalPlayer[name] = function(self, ...)
        local parts = {}
        for i = 1, select('#', ...) do parts[i] = text((select(i, ...))) end
        table.insert(g_game.events, name .. '(' .. table.concat(parts, ', ') .. ')')
    end
end
)");
        ASSERT_NO_FATAL_FAILURE(startGame());
        g_map.setCentralPosition(Home);
        g_map.setAwareRange({8, 6, 9, 7});
        player = g_game.getLocalPlayer();
        // Well after the player's creation, which an earlier test's clock may have dated ahead.
        setNow(now() + std::max<int64_t>(0, -player->getWalkTicksElapsed()) + 100'000);
        player->setSpeed(Speed);
        player->setPosition(Home);
        m_protocol->clearCalls();
        clearEvents();
    }
    void TearDown() override
    {
        // Pending walk events hold the player; they run out before the dispatcher goes. A failed
        // SetUp may have made none.
        if (player) {
            player->stopWalk();
            player->stopAutoWalk();
            runUntil(now() + 2000);
            player.reset();
        }
        g_minimap.clean();
        g_map.clean();
        for (const auto& view : std::vector(g_map.getMapViews())) g_map.removeMapView(view);
        g_map.setCentralPosition(Position());
        g_map.setAwareRange({});
        GameActionTest::TearDown();
    }

    static void setNow(int64_t millis) { g_clock.set(millis * 1000); }
    static int64_t now() { return g_clock.millis(); }
    // Moves the clock a millisecond at a time; what a due event posts runs within the same millisecond.
    static void runUntil(int64_t millis)
    {
        for (int64_t t = now() + 1; t <= millis; ++t) {
            setNow(t);
            g_dispatcher.poll();
            g_dispatcher.poll();
        }
    }
    // Polls without moving the clock until the search on the worker has answered.
    static void awaitSearch(const std::function<bool()>& answered)
    {
        for (int i = 0; i < 200000 && !answered(); ++i) {
            g_dispatcher.poll();
            std::this_thread::yield();
        }
        ASSERT_TRUE(answered()) << "the path search did not answer";
    }
    std::size_t sent() const { return m_protocol->calls().size(); }

    // Row r, column c is the tile (origin.x + c, origin.y + r): '.' ground, '#' ground and a wall.
    void build(const Position& origin, const std::vector<std::string>& rows)
    {
        for (std::size_t r = 0; r < rows.size(); ++r) {
            for (std::size_t c = 0; c < rows[r].size(); ++c) {
                const char cell = rows[r][c];
                if (cell == ' ') continue;
                const Position pos(origin.x + int(c), origin.y + int(r), origin.z);
                g_map.addThing(makeItem(m_ground), pos);
                if (cell == '#') g_map.addThing(makeItem(m_wall, 101), pos);
            }
        }
    }
    void corridor(int length)
    {
        for (int x = 0; x <= length; ++x) g_map.addThing(makeItem(m_ground), Position(Home.x + x, Home.y, Home.z));
    }

    static std::string path(std::size_t steps, Qel::Direction direction)
    {
        std::string text = "sendAutoWalk([";
        for (std::size_t i = 0; i < steps; ++i) text += (i ? ", " : "") + std::to_string(direction);
        return text + "])";
    }

    LocalPlayerPtr player;
    std::shared_ptr<GroundType> m_ground = std::make_shared<GroundType>(150);
    TestThingTypePtr m_wall = [] {
        auto type = makeType();
        type->flag(ThingFlagAttrNotWalkable);
        return type;
    }();
};

TEST_F(LocalPlayerWalkTest, PredictionsAndTheServersSteps)
{
    player->preWalk(Qel::East);
    player->preWalk(Qel::East);
    EXPECT_THAT(player->getPreWalks(), ElementsAre(Position(101, 100, 7), Position(102, 100, 7)));
    EXPECT_EQ(player->getPosition(), Position(102, 100, 7));
    EXPECT_EQ(player->Thing::getPosition(), Home) << "the stored position waits for the server";
    EXPECT_THAT(events(), ElementsAre("onPositionChange((101, 100, 7), (100, 100, 7))",
                                      "onPositionChange((102, 100, 7), (101, 100, 7))"));
    EXPECT_TRUE(player->isWalking());

    // The server confirms the first: it is dropped, the running step goes on,
    // and the move of the stored position raises nothing the prediction did not.
    clearEvents();
    g_map.setCentralPosition(Position(101, 100, 7));
    player->setPosition(Position(101, 100, 7));
    EXPECT_THAT(events(), IsEmpty());
    player->walk(Home, Position(101, 100, 7));
    EXPECT_THAT(player->getPreWalks(), ElementsAre(Position(102, 100, 7)));
    EXPECT_EQ(player->getLastStepToPosition(), Position(102, 100, 7));
    EXPECT_FALSE(player->isServerWalking());

    // The server walks elsewhere: predictions go, its step is animated.
    player->walk(Home, Position(100, 101, 7));
    EXPECT_FALSE(player->isPreWalking());
    EXPECT_TRUE(player->isServerWalking());
    EXPECT_TRUE(player->isWalking());
    EXPECT_EQ(player->getLastStepToPosition(), Position(100, 101, 7));
    EXPECT_EQ(player->getDirection(), Qel::South);

    // Its end clears the flag and tells the scripts; the predictions' timeout is gone with them.
    g_game.setWalkAnswerTime(55);
    clearEvents();
    runUntil(now() + 2 * StepMillis);
    EXPECT_EQ(g_game.getWalkAnswerTime(), 55);
    EXPECT_FALSE(player->isWalking());
    EXPECT_FALSE(player->isServerWalking());
    EXPECT_THAT(events(), ElementsAre("onWalkFinish()"));
}

TEST_F(LocalPlayerWalkTest, TheWalkCheck)
{
    const Position ahead(101, 100, 7);
    const struct
    {
        const char* name;
        uint8_t maxSteps;
        int queued;
        std::function<void()> setup;
        bool ignoreLock;
        bool allowed;
    } cases[] = {
        {"standing", 1, 0, [] {}, false, true},
        {"one step each, one queued and standing", 1, 1, [] {}, false, true},
        {"no step count, one queued", 0, 1, [] {}, false, false},
        {"two steps, two queued", 2, 2, [] {}, false, true},
        {"two steps, three queued", 2, 3, [] {}, false, false},
        {"dead", 1, 0, [&] { player->setHealthPercent(0); }, false, false},
        {"locked", 1, 0, [&] { player->lockWalk(100); }, false, false},
        {"locked, the lock ignored", 1, 0, [&] { player->lockWalk(100); }, true, true},
        {"walking with a prediction", 2, 1, [&] { player->walk(Home, Position(99, 100, 7)); }, false, false},
        {"just after a step started", 2, 0, [&] { player->walk(Home, Position(99, 100, 7)); }, false, false},
        {"walking an auto walk", 2, 1,
         [&] {
             player->walk(Home, Position(99, 100, 7));
             player->autoWalk(Position(105, 100, 7));
         },
         true, true},
    };
    for (const auto& c : cases) {
        player->stopWalk();
        player->stopAutoWalk();
        player->unlockWalk();
        player->setHealthPercent(100);
        runUntil(now() + StepMillis);
        g_game.setWalkMaxSteps(c.maxSteps);
        c.setup();
        for (int i = 0; i < c.queued; ++i) player->pushPreWalk(ahead);
        EXPECT_EQ(player->canWalk(c.ignoreLock), c.allowed) << c.name;
        player->registerAdjustInvalidPosEvent();
        runUntil(now() + 1000);
        ASSERT_FALSE(player->isPreWalking());
    }

    // Without a step count a prediction where the player stands does not hold the next one back.
    g_game.setWalkMaxSteps(0);
    player->pushPreWalk(Home);
    EXPECT_TRUE(player->canWalk());
}

TEST_F(LocalPlayerWalkTest, TheTimeoutDropsPredictionsTheServerLeftUnconfirmed)
{
    const struct
    {
        int64_t ping;
        int32_t delay;
    } cases[] = {{1500, 1000}, {150, 400}, {-1, StepMillis + 100}, {650, 750}};
    for (const auto& c : cases) {
        GameTestAccess::setPing(c.ping);
        g_game.setWalkAnswerTime(70);
        runUntil(now() + 2 * StepMillis);
        const int64_t at = now();
        player->preWalk(Qel::East);
        EXPECT_EQ(player->getAdjustInvalidPosDelay(), c.delay) << c.ping;
        runUntil(at + c.delay - 1);
        EXPECT_TRUE(player->isPreWalking()) << c.ping;
        runUntil(at + c.delay);
        EXPECT_FALSE(player->isPreWalking()) << c.ping;
        EXPECT_EQ(g_game.getWalkAnswerTime(), 0) << c.ping;
    }

    // A new prediction replaces the pending timeout.
    GameTestAccess::setPing(-1);
    player->preWalk(Qel::East);
    runUntil(now() + 200);
    player->preWalk(Qel::East);
    runUntil(now() + StepMillis + 99);
    EXPECT_EQ(player->getPreWalkCount(), 2u);
    runUntil(now() + 1);
    EXPECT_FALSE(player->isPreWalking());

    // So does a new speed, with the delay of a step at that speed: 150 ms + 100.
    runUntil(now() + 2 * StepMillis);
    const int64_t at = now();
    player->preWalk(Qel::East);
    runUntil(at + 200);
    player->setSpeed(2 * Speed);
    runUntil(at + 200 + 249);
    EXPECT_TRUE(player->isPreWalking()) << "past the old timeout";
    runUntil(at + 200 + 250);
    EXPECT_FALSE(player->isPreWalking());
}

TEST_F(LocalPlayerWalkTest, AFollowedViewLengthensTheSteps)
{
    const struct
    {
        bool following;
        int queued;
        uint16_t duration;
    } cases[] = {
        {false, 2, StepMillis}, {true, 0, StepMillis + 10}, {true, 1, StepMillis + 10}, {true, 3, StepMillis + 30}};
    for (const auto& c : cases) {
        player->setCameraFollowing(c.following);
        for (int i = 0; i < c.queued; ++i) player->pushPreWalk(Position(101, 100, 7));
        EXPECT_EQ(player->getStepDuration(true), c.duration) << c.following << " " << c.queued;
        EXPECT_EQ(player->getStepDuration(), c.duration) << c.following << " " << c.queued;
        player->registerAdjustInvalidPosEvent();
        runUntil(now() + 1000);
    }
    // Other creatures keep their steps.
    const auto other = std::make_shared<Creature>();
    other->setSpeed(Speed);
    other->setCameraFollowing(true);
    EXPECT_EQ(other->getStepDuration(), StepMillis);
}

TEST_F(LocalPlayerWalkTest, ServerCancelsAndTheirRetries)
{
    corridor(5);
    const Position destination(105, 100, 7);
    ASSERT_TRUE(player->autoWalk(destination));
    awaitSearch([&] { return sent() == 1; });
    EXPECT_THAT(m_protocol->lines(), ElementsAre(path(5, Qel::East)));

    // Each cancel stops, locks walking and restarts the auto walk after 200 ms.
    for (int retry = 1; retry <= 4; ++retry) {
        m_protocol->clearCalls();
        clearEvents();
        player->cancelWalk(Qel::West);
        EXPECT_THAT(m_protocol->lines(), ElementsAre("sendStop()")) << retry;
        EXPECT_THAT(events(), IsEmpty()) << retry;
        EXPECT_TRUE(player->isWalkLocked()) << retry;
        EXPECT_EQ(player->getAutoWalkRetries(), retry);
        if (retry == 1) {
            const int64_t at = now();
            runUntil(at + 199);
            EXPECT_EQ(sent(), 1u);
            runUntil(at + 200);
            awaitSearch([&] { return sent() == 2; });
            EXPECT_EQ(m_protocol->lines().back(), path(5, Qel::East));
        }
    }

    // The fifth in a row ends the auto walk and turns the player.
    m_protocol->clearCalls();
    player->cancelWalk(Qel::West);
    EXPECT_THAT(m_protocol->lines(), ElementsAre("sendStop()"));
    EXPECT_THAT(events(), ElementsAre("onCancelWalk(3)"));
    EXPECT_FALSE(player->isAutoWalking());
    EXPECT_EQ(player->getDirection(), Qel::West);
    runUntil(now() + 1000);
    EXPECT_FALSE(player->isAutoWalking()) << "no restart is left";

    // A server step in between starts the count again.
    ASSERT_TRUE(player->autoWalk(destination));
    player->cancelWalk(Qel::West);
    player->cancelWalk(Qel::West);
    player->walk(Home, Position(101, 100, 7));
    EXPECT_EQ(player->getAutoWalkRetries(), 0);

    // Without an auto walk a cancel only turns and tells the scripts.
    player->stopAutoWalk();
    m_protocol->clearCalls();
    clearEvents();
    player->cancelWalk(Qel::North);
    EXPECT_THAT(m_protocol->lines(), IsEmpty());
    EXPECT_EQ(player->getDirection(), Qel::North);
    EXPECT_THAT(events(), ElementsAre("onCancelWalk(0)"));
}

TEST_F(LocalPlayerWalkTest, ACancelDropsThePredictions)
{
    player->preWalk(Qel::East);
    player->preWalk(Qel::East);
    clearEvents();
    player->cancelWalk(Qel::East);
    EXPECT_FALSE(player->isPreWalking());
    EXPECT_FALSE(player->isWalking());
    EXPECT_THAT(events(), ElementsAre("onWalkFinish()", "onCancelWalk(1)"));
    EXPECT_EQ(player->getWalkLockExpiration(), now() + 250);
    // The timeout ran: nothing is left to run later.
    player->pushPreWalk(Position(101, 100, 7));
    runUntil(now() + 1000);
    EXPECT_TRUE(player->isPreWalking());
}

TEST_F(LocalPlayerWalkTest, AutoWalkDestinations)
{
    // Where the player stands: nothing starts.
    EXPECT_TRUE(player->autoWalk(Home));
    EXPECT_FALSE(player->isAutoWalking());
    EXPECT_EQ(player->getWalkLockExpiration(), 0);
    runUntil(now() + 10);
    EXPECT_THAT(m_protocol->lines(), IsEmpty());

    const struct
    {
        Position destination;
        bool autoWalking;
    } cases[] = {
        {Position(65535, 65535, 255), false},
        {Position(65535, 65535, 254), true},
        {Position(65535, 0, 255), true},
        {Position(101, 100, 7), true},
    };
    for (const auto& c : cases) {
        player->autoWalk(c.destination);
        EXPECT_EQ(player->isAutoWalking(), c.autoWalking) << c.destination.toString();
        player->stopAutoWalk();
    }
}

TEST_F(LocalPlayerWalkTest, ALongPathGoesInPartsOf127Steps)
{
    corridor(200);
    const Position destination(300, 100, 7);
    ASSERT_TRUE(player->autoWalk(destination));
    awaitSearch([&] { return sent() == 1; });
    EXPECT_THAT(m_protocol->lines(), ElementsAre(path(127, Qel::East)));
    EXPECT_EQ(player->getLastAutoWalkPosition(), Position(227, 100, 7));

    // Arriving where the part ends searches the rest of the way.
    player->setPosition(Position(226, 100, 7));
    runUntil(now() + 10);
    EXPECT_EQ(sent(), 1u);
    player->setPosition(Position(227, 100, 7));
    awaitSearch([&] { return sent() == 2; });
    EXPECT_EQ(m_protocol->lines().back(), path(73, Qel::East));
    EXPECT_EQ(player->getLastAutoWalkPosition(), Position());

    // Arriving at the destination ends the auto walk.
    player->setPosition(destination);
    EXPECT_FALSE(player->isAutoWalking());
}

TEST_F(LocalPlayerWalkTest, AnAutoWalkAroundAWall)
{
    build(Position(99, 98, 7), {
                                   "#######",
                                   "#.....#",
                                   "#.###.#",
                                   "#.....#",
                                   "#######",
                               });
    const Position from(100, 100, 7);
    const Position to(104, 100, 7);
    ASSERT_TRUE(player->autoWalk(to));
    awaitSearch([&] { return sent() == 1; });
    const auto& call = m_protocol->calls().front();
    ASSERT_EQ(call.operation, "sendAutoWalk");

    // The sent steps lead round the wall to the destination.
    const auto steps = eventArgument<LocalPlayer>("onAutoWalk", 1);
    ASSERT_EQ(steps, player);
    g_lua.loadBuffer("return g_game.args.onAutoWalk[2]", "@walk");
    g_lua.safeCall(0, 1);
    const auto dirs = g_lua.popValue<std::vector<int>>();
    ASSERT_FALSE(dirs.empty());
    Position at = from;
    for (const int dir : dirs) {
        at = at.translatedToDirection(static_cast<Qel::Direction>(dir));
        const TilePtr& tile = g_map.getTile(at);
        ASSERT_TRUE(tile && tile->isWalkable()) << at.toString();
    }
    EXPECT_EQ(at, to);
}

TEST_F(LocalPlayerWalkTest, AWalkingCreatureAheadCancelsThePrediction)
{
    corridor(2);
    const auto view = std::make_shared<TestMapView>();
    g_map.addMapView(view);
    const Position ahead(101, 100, 7);
    const auto other = std::make_shared<Creature>();
    other->setId(0x10000005);
    other->setPosition(ahead);

    const struct
    {
        const char* name;
        bool passable;
        Position at;
        bool cancels;
    } cases[] = {
        {"a passable creature", true, ahead, false},
        {"a creature drawn there but standing elsewhere", false, Position(102, 100, 7), false},
        {"a creature in the way", false, ahead, true},
    };
    for (const auto& c : cases) {
        runUntil(now() + 2000);
        player->preWalk(Qel::East);
        ASSERT_TRUE(player->isWalking());
        other->setPassable(c.passable);
        other->setPosition(c.at);
        g_map.getTile(ahead)->addWalkingCreature(other);
        view->clearRequests();
        clearEvents();

        // The next update of the step looks at the tile.
        runUntil(now() + 20);
        EXPECT_EQ(player->isPreWalking(), !c.cancels) << c.name;
        EXPECT_EQ(player->isWalking(), !c.cancels) << c.name;
        EXPECT_EQ(view->isVisibleTilesRefreshRequested(), c.cancels) << c.name;
        EXPECT_EQ(player->getDirection(), Qel::East) << c.name << ": no turn";
        if (c.cancels) {
            EXPECT_THAT(events(), ElementsAre("onWalkFinish()", "onCancelWalk(8)")) << c.name;
        }
        g_map.getTile(ahead)->removeWalkingCreature(other);
    }
}

TEST_F(LocalPlayerWalkTest, SearchResultsAndFailures)
{
    corridor(5);
    // A search to another floor answers at once, on the logic thread.
    const Position elsewhere(105, 100, 6);
    player->autoWalk(elsewhere);
    runUntil(now() + 1);
    EXPECT_THAT(events(), ElementsAre("onAutoWalkFail(4)"));
    EXPECT_FALSE(player->isAutoWalking());

    // Replaced before its answer came: only the newer walk counts.
    clearEvents();
    player->autoWalk(elsewhere);
    player->autoWalk(Position(103, 100, 7));
    awaitSearch([&] { return sent() == 1; });
    EXPECT_THAT(m_protocol->lines(), ElementsAre(path(3, Qel::East)));

    // Stopped before its answer came: nothing.
    player->autoWalk(elsewhere);
    player->stopAutoWalk();
    runUntil(now() + 1);
    EXPECT_THAT(events(), ElementsAre("onAutoWalk(object, {1, 1, 1})"));
    EXPECT_EQ(sent(), 1u);
}

TEST_F(LocalPlayerWalkTest, ARestartedSearchThatKeepsFailingEnds)
{
    corridor(5);
    const Position destination(105, 100, 7);
    player->autoWalk(destination);
    awaitSearch([&] { return sent() == 1; });
    // The way shuts, then the server cancels.
    g_map.cleanTile(destination);
    player->cancelWalk(Qel::West);
    clearEvents();

    // Restarted after 200 ms, then again 300, 400 and 500 ms after each failure.
    const int64_t at = now();
    const struct
    {
        int64_t time;
        uint8_t retries;
    } checks[] = {{at + 199, 1}, {at + 200, 2}, {at + 499, 2}, {at + 500, 3},
                  {at + 899, 3}, {at + 900, 4}, {at + 1399, 4}};
    for (const auto& check : checks) {
        runUntil(check.time);
        EXPECT_EQ(player->getAutoWalkRetries(), check.retries) << check.time - at;
        EXPECT_TRUE(player->isAutoWalking()) << check.time - at;
    }
    EXPECT_THAT(events(), IsEmpty());
    runUntil(at + 1400);
    EXPECT_THAT(events(), ElementsAre("onAutoWalkFail(4)"));
    EXPECT_FALSE(player->isAutoWalking());
}

} // namespace
