/*
 * Checks the walking requests of g_game: which message each one sends, which script events it
 * raises and in what order, and what it changes in the local player. Single steps, turns and stops
 * are tested as rows; auto walks and walk timing need a started game and a player at Start. The
 * protocol is a recording one, so a test clears its calls and the events before the action it
 * looks at. Predicted steps, called pre-walks, link the parts: they decide whether an auto walk
 * moves the player at once and when the timing of a step starts.
 */
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "client/gameactionfixture.h"
#include "client/groundtype.h"
#include "client/map/map.h"
#include "client/map/tile.h"

namespace {

using testing::ElementsAre;

constexpr Position Start{100, 100, 7};

// Movement requests on an online session.
class GameWalkTest : public GameActionTest
{
protected:
    // The test item class is registered and the map initialised before a test places ground or
    // creatures. The Lua handlers defined here write the number of messages sent so far into each
    // event, which makes the order of event and message visible.
    void SetUp() override
    {
        GameActionTest::SetUp();
        g_lua.registerClass<TestItem, Item>();
        g_map.init();
        // The handlers show what had been sent when the events came.
        g_lua.bindGlobalFunction("sentCount", [this] { return static_cast<int>(m_protocol->calls().size()); });
        runLua(R"(
for _, name in ipairs({'onWalk', 'onForceWalk'}) do
    g_game[name] = function(direction)
        table.insert(g_game.events, name .. '(' .. direction .. ') after ' .. sentCount())
    end
end
)");
    }
    // The map is emptied while the base fixture's session and script state still exist.
    void TearDown() override
    {
        g_map.clean();
        GameActionTest::TearDown();
    }

    // A creature standing on the map, or one that has left it.
    static CreaturePtr creature(uint32_t id, bool onMap = true)
    {
        auto made = std::make_shared<Creature>();
        made->setId(id);
        // A creature that never appeared counts as removed, which is how the tests stand in for
        // one that has left.
        if (onMap) made->onAppear();
        return made;
    }
    static std::vector<Qel::Direction> eastward(std::size_t steps) { return std::vector(steps, Qel::East); }
    // Builds the line the recording protocol gives for such a path, with East as 1: two steps make
    // sendAutoWalk([1, 1]).
    static std::string eastwardText(std::size_t steps)
    {
        std::string text = "sendAutoWalk([";
        for (std::size_t i = 0; i < steps; ++i) text += i ? ", 1" : "1";
        return text + "])";
    }

    std::shared_ptr<GroundType> m_ground = std::make_shared<GroundType>(100);
};

// The numbers in the messages are direction values: East 1, South 2, NorthWest 7. A normal step
// raises onWalk before the message and onForceWalk after it; a forced step raises only the latter,
// and does so even for a value that sends nothing.
TEST_F(GameWalkTest, StepsTurnsAndStops)
{
    const CreaturePtr fox = creature(FoxId);
    const CreaturePtr gone = creature(WolfId, false);
    // Starts as true, so the false expected after the rows can only come from the refused step.
    bool answer = true;
    expectRows({
        {"no direction", [&] { answer = g_game.walk(Qel::InvalidDirection); }, {}},
        {"a step: its event, the message, then the forced step's event",
         [] { EXPECT_TRUE(g_game.walk(Qel::East)); },
         {"sendWalk(1)"},
         {},
         {},
         {"onWalk(1) after 0", "onForceWalk(1) after 1"}},
        {"a forced diagonal step",
         [] { g_game.forceWalk(Qel::NorthWest); },
         {"sendWalk(7)"},
         {},
         {},
         {"onForceWalk(7) after 1"}},
        {"a forced step without a direction",
         [] { g_game.forceWalk(static_cast<Qel::Direction>(9)); },
         {},
         {},
         {},
         {"onForceWalk(9) after 0"}},
        {"a diagonal turn", [] { g_game.turn(Qel::NorthEast); }, {}},
        {"a turn", [] { g_game.turn(Qel::South); }, {"sendTurn(2)"}},
        {"a stop while following ends the follow first",
         [&] {
             g_game.setFollowingCreature(fox);
             // The order is checked: the follow is cancelled with sendFollow(0, 0) before
             // sendStop() goes out.
             g_game.stop();
         },
         {"sendFollow(0, 0)", "sendStop()"},
         {},
         {},
         {"onFollowingCreatureChange(object, nil)", "onFollowingCreatureChange(nil, object)"}},
        {"a stop while following a creature that left keeps it",
         [&] {
             g_game.setFollowingCreature(gone);
             // The creature is gone, so it does not count as followed: no cancel is sent and no
             // second event comes, but the pointer stays set.
             g_game.stop();
         },
         {"sendStop()"},
         {},
         {},
         {"onFollowingCreatureChange(object, nil)"}},
    });
    EXPECT_FALSE(answer);
    // The last row's target is still in place after the rows have run.
    EXPECT_EQ(g_game.getFollowingCreature(), gone);
}

// A path is sent only if it has 1 to 127 steps. An empty one is dropped silently, a longer one
// with an error in the log, and neither may touch the follow.
TEST_F(GameWalkTest, AutoWalkPaths)
{
    const CreaturePtr fox = creature(FoxId);
    const CreaturePtr wolf = creature(WolfId);
    // A failed ASSERT inside startGame only leaves that helper; this wrapper ends the test as
    // well, before the missing player is used.
    ASSERT_NO_FATAL_FAILURE(startGame());
    const LocalPlayerPtr player = g_game.getLocalPlayer();
    player->setPosition(Start);
    const struct
    {
        const char* name;
        std::vector<Qel::Direction> path;
        std::vector<std::string> sends;
        std::string error = {};
    } cases[] = {
        {"nothing to walk", {}, {}},
        {"the longest path", eastward(127), {eastwardText(127)}},
        {"one step too many", eastward(128), {}, "Auto walk path too great"},
        {"the straight directions", {Qel::North, Qel::East, Qel::South, Qel::West}, {"sendAutoWalk([0, 1, 2, 3])"}},
    };
    for (const auto& c : cases) {
        // Set again for each case, because an accepted path ends the follow. The calls and events
        // are cleared after it, so its own traces are not counted.
        g_game.setFollowingCreature(fox);
        m_protocol->clearCalls();
        clearEvents();
        LogCapture log;
        g_game.autoWalk(c.path, Start);
        // These are the refused paths: nothing sent, no event, follow unchanged.
        if (c.path.empty() || !c.error.empty()) {
            EXPECT_EQ(m_protocol->lines(), c.sends) << c.name;
            EXPECT_EQ(g_game.getFollowingCreature(), fox) << c.name << ": a refused path keeps the follow";
            EXPECT_TRUE(events().empty()) << c.name;
        } else {
            // An accepted path has to end the follow first, as a follow and a path would otherwise
            // both steer the player.
            std::vector<std::string> sends{"sendFollow(0, 0)"};
            sends.insert(sends.end(), c.sends.begin(), c.sends.end());
            EXPECT_EQ(m_protocol->lines(), sends) << c.name << ": the follow ends before the path";
            EXPECT_FALSE(g_game.getFollowingCreature()) << c.name;
        }
        EXPECT_EQ(log.messages(Fw::LogError),
                  c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.error})
            << c.name;
    }

    // An attack goes on under an auto walk.
    g_game.setAttackingCreature(wolf);
    // Clears what starting the attack sent, so the one line expected below is the path and no
    // cancel of the attack.
    m_protocol->clearCalls();
    clearEvents();
    g_game.autoWalk({Qel::East}, Start);
    EXPECT_THAT(m_protocol->lines(), ElementsAre("sendAutoWalk([1])"));
    EXPECT_THAT(events(), ElementsAre("onAutoWalk(object, {1})"));
    EXPECT_EQ(g_game.getAttackingCreature(), wolf);
    EXPECT_EQ(eventArgument<LocalPlayer>("onAutoWalk", 1), player);
}

// The server gets the path in all three parts; what differs is whether the client also moves the
// player ahead of the answer. That needs a start equal to the newest prediction and a tile under
// the first step.
TEST_F(GameWalkTest, AutoWalkPreWalksOnlyFromTheNewestPrediction)
{
    ASSERT_NO_FATAL_FAILURE(startGame());
    // The session starts with an empty map: a row of ground east of the player.
    for (int x = 0; x < 4; ++x) g_map.addThing(makeItem(m_ground), Position(Start.x + x, Start.y, Start.z));
    const LocalPlayerPtr player = g_game.getLocalPlayer();
    player->setPosition(Start);
    // This is (101, 100, 7), one tile east of Start and on the ground laid above.
    const Position predicted = Start.translatedToDirection(Qel::East);

    // Started elsewhere: the path goes, the player stays.
    player->pushPreWalk(predicted);
    g_game.autoWalk({Qel::East, Qel::East}, Start);
    EXPECT_THAT(m_protocol->lines(), ElementsAre("sendAutoWalk([1, 1])"));
    EXPECT_THAT(player->getPreWalks(), ElementsAre(predicted));
    EXPECT_FALSE(player->isWalking());

    // From the newest prediction onto a ground tile: the first step is predicted too.
    m_protocol->clearCalls();
    // The start now equals the newest prediction, so the first step east is added as a second one:
    // the player stands at (102, 100, 7) and last stepped from (101, 100, 7).
    g_game.autoWalk({Qel::East, Qel::East}, predicted);
    EXPECT_THAT(m_protocol->lines(), ElementsAre("sendAutoWalk([1, 1])"));
    EXPECT_THAT(player->getPreWalks(), ElementsAre(predicted, predicted.translatedToDirection(Qel::East)));
    EXPECT_EQ(player->getPosition(), Position(102, 100, 7));
    EXPECT_EQ(player->getLastStepFromPosition(), predicted);

    // No tile where the first step leads: nothing is predicted, though the walk check allows it.
    g_game.setWalkMaxSteps(3);
    ASSERT_TRUE(player->canWalk(true));
    const Position newest = player->getPosition();
    g_game.autoWalk({Qel::North}, newest);
    EXPECT_EQ(player->getPreWalkCount(), 2u);
}

// The time from a request to its answer is measured once per burst: a step restarts it only if the
// previous one was answered.
TEST_F(GameWalkTest, ForceWalkRestartsTheWalkTimingOfABurst)
{
    ASSERT_NO_FATAL_FAILURE(startGame());
    const LocalPlayerPtr player = g_game.getLocalPlayer();
    player->setPosition(Start);
    // The clock is set in microseconds while the request time is in milliseconds, so 50'000 * 1000
    // reads back as 50'000.
    g_clock.set(int64_t(50'000) * 1000);

    // The first predicted step of a burst starts the measurement.
    player->pushPreWalk(Position(101, 100, 7));
    g_game.setWalkAnswered(true);
    g_game.forceWalk(Qel::East);
    EXPECT_FALSE(g_game.isWalkAnswered());
    EXPECT_EQ(g_game.getWalkRequestTime(), 50'000);

    // Further steps wait for the same answer.
    player->pushPreWalk(Position(102, 100, 7));
    // 40 ms later, with no answer in between: the request time has to stay at the first step, or
    // the wait would look shorter than it was.
    g_clock.set(int64_t(50'040) * 1000);
    g_game.forceWalk(Qel::East);
    EXPECT_EQ(g_game.getWalkRequestTime(), 50'000);

    // Once answered, the next step measures again.
    g_game.setWalkAnswerTime(40);
    g_game.setWalkAnswered(true);
    g_clock.set(int64_t(50'090) * 1000);
    g_game.forceWalk(Qel::East);
    EXPECT_EQ(g_game.getWalkRequestTime(), 50'090);
    EXPECT_EQ(g_game.getWalkAnswerTime(), 0);
    EXPECT_FALSE(g_game.isWalkAnswered());

    // Nothing sent, nothing measured.
    g_game.setWalkAnswerTime(40);
    g_game.setWalkAnswered(true);
    // An invalid direction sends no message, so no answer will come; starting a measurement here
    // would leave it waiting.
    g_game.forceWalk(Qel::InvalidDirection);
    EXPECT_TRUE(g_game.isWalkAnswered());
    EXPECT_EQ(g_game.getWalkAnswerTime(), 40);
}

// Includes calls that would behave specially on a working session: the direction that sends
// nothing but raises an event, and a path of 200 steps that is over the limit of 127. Here they
// must be as quiet as the others, and walk must also return false.
TEST_F(GameWalkTest, SilentWhileUnableToAct)
{
    const CreaturePtr fox = creature(FoxId);
    expectSilentWhileUnableToAct({
        {"walk", [] { EXPECT_FALSE(g_game.walk(Qel::East)); }, {}},
        {"force walk", [] { g_game.forceWalk(Qel::East); }, {}},
        {"force walk without a direction", [] { g_game.forceWalk(Qel::InvalidDirection); }, {}},
        {"auto walk", [] { g_game.autoWalk({Qel::East}, Start); }, {}},
        {"too long an auto walk", [] { g_game.autoWalk(std::vector(200, Qel::East), Start); }, {}},
        {"turn", [] { g_game.turn(Qel::North); }, {}},
        {"stop", [] { g_game.stop(); }, {}},
    });
}

} // namespace
