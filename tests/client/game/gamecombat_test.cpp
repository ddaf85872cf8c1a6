/*
 * Checks what g_game sends, raises and remembers when the player picks or drops a target, changes
 * fight modes or acts on the party. Each call goes into the global g_game, the messages that come
 * out are read from m_protocol as text, and the Lua events from the recorder. The game has to be
 * started first, as these actions stay silent while the player cannot act. Targets, modes and the
 * sequence number live in g_game and carry over from one call to the next, so the order of calls
 * and rows matters.
 */
#include <gmock/gmock.h>

#include <functional>
#include <string>
#include <vector>

#include "client/gameactionfixture.h"

namespace {

using testing::ElementsAre;

// Holds the creatures used as targets. In the expected messages 268435458 is 0x10000002, the fox,
// and 268435459 is 0x10000003, the wolf.
class GameCombatTest : public GameActionTest
{
protected:
    void SetUp() override
    {
        GameActionTest::SetUp();
        fox = creature(FoxId);
        wolf = creature(WolfId);
        // Never appears on the map, so it plays a target that has left: g_game sends no cancel for
        // it and keeps the pointer as it was.
        gone = creature(0x10000004, false);
        // The handler shows what had been sent when the event came.
        g_lua.bindGlobalFunction("sentCount", [this] { return static_cast<int>(m_protocol->calls().size()); });
        // The count is taken while the handler runs. As the calls are cleared before each case,
        // "after 1" proves that the cancel message went out before the event.
        runLua("function g_game.onCancelAttackAndFollow() "
               "table.insert(g_game.events, 'onCancelAttackAndFollow after ' .. sentCount()) end");
    }

    // A creature standing on the map, or one that has left it.
    static CreaturePtr creature(uint32_t id, bool onMap = true)
    {
        auto made = std::make_shared<Creature>();
        made->setId(id);
        if (onMap) made->onAppear();
        return made;
    }

    CreaturePtr fox, wolf, gone;
};

// Each case puts two targets in place, makes one call and compares messages, events and the
// targets left. Attack and follow exclude each other: starting one first cancels the other, with
// its own message and event, if that target is still on the map.
TEST_F(GameCombatTest, TargetsAndTheirCancels)
{
    const struct
    {
        const char* name;
        // The targets in place before the call; null means none.
        CreaturePtr attacking;
        CreaturePtr following;
        std::function<void()> call;
        // Messages and events are compared whole and in order, so an extra one fails the case as
        // well.
        std::vector<std::string> sends;
        std::vector<std::string> events;
        // Compared as pointers: a target that should stay must be the very same object.
        CreaturePtr attackingAfter;
        CreaturePtr followingAfter;
    } cases[] = {
        {"attack",
         nullptr,
         nullptr,
         [&] { g_game.attack(wolf); },
         {"sendAttack(268435459, 268435459)"},
         {"onAttackingCreatureChange(object, nil)"},
         wolf,
         nullptr},
        {"attack the target again: a cancel",
         wolf,
         nullptr,
         [&] { g_game.attack(wolf); },
         {"sendAttack(0, 0)"},
         {"onAttackingCreatureChange(nil, object)"},
         nullptr,
         nullptr},
        {"attack while following: the follow ends first",
         nullptr,
         fox,
         [&] { g_game.attack(wolf); },
         {"sendFollow(0, 0)", "sendAttack(268435459, 268435459)"},
         {"onFollowingCreatureChange(nil, object)", "onAttackingCreatureChange(object, nil)"},
         wolf,
         nullptr},
        {"attack while following a creature that left",
         nullptr,
         gone,
         [&] { g_game.attack(wolf); },
         {"sendAttack(268435459, 268435459)"},
         {"onAttackingCreatureChange(object, nil)"},
         wolf,
         gone},
        {"follow while attacking: the attack ends first",
         wolf,
         nullptr,
         [&] { g_game.follow(fox); },
         {"sendAttack(0, 0)", "sendFollow(268435458, 268435458)"},
         {"onAttackingCreatureChange(nil, object)", "onFollowingCreatureChange(object, nil)"},
         nullptr,
         fox},
        {"follow the target again: a cancel",
         nullptr,
         fox,
         [&] { g_game.follow(fox); },
         {"sendFollow(0, 0)"},
         {"onFollowingCreatureChange(nil, object)"},
         nullptr,
         nullptr},
        {"cancel an attack that is not there",
         nullptr,
         nullptr,
         [] { g_game.cancelAttack(); },
         {"sendAttack(0, 0)"},
         {},
         nullptr,
         nullptr},
        {"cancel a follow",
         nullptr,
         fox,
         [] { g_game.cancelFollow(); },
         {"sendFollow(0, 0)"},
         {"onFollowingCreatureChange(nil, object)"},
         nullptr,
         nullptr},
        {"attack oneself", nullptr, nullptr, [] { g_game.attack(g_game.getLocalPlayer()); }, {}, {}, nullptr, nullptr},
        {"follow oneself", nullptr, nullptr, [] { g_game.follow(g_game.getLocalPlayer()); }, {}, {}, nullptr, nullptr},
        {"cancel both",
         wolf,
         fox,
         [] { g_game.cancelAttackAndFollow(); },
         {"sendCancelAttackAndFollow()"},
         {"onFollowingCreatureChange(nil, object)", "onAttackingCreatureChange(nil, object)",
          "onCancelAttackAndFollow after 1"},
         nullptr,
         nullptr},
        {"cancel both when they left",
         gone,
         gone,
         [] { g_game.cancelAttackAndFollow(); },
         {"sendCancelAttackAndFollow()"},
         {"onCancelAttackAndFollow after 1"},
         gone,
         gone},
    };
    // The local player is looked up inside the lambdas, so the table can be built before the game
    // starts. A fatal failure in startGame only leaves that helper, hence the assertion around it.
    ASSERT_NO_FATAL_FAILURE(startGame());
    for (const auto& c : cases) {
        // The targets are set directly, without attack or follow. Whatever this sends or raises is
        // cleared below, before the call under test.
        g_game.setAttackingCreature(c.attacking);
        g_game.setFollowingCreature(c.following);
        // From this protocol on the sequence is the target's id: a cancel sends the one before.
        GameTestAccess::setSeq(0);
        m_protocol->clearCalls();
        clearEvents();
        c.call();
        EXPECT_EQ(m_protocol->lines(), c.sends) << c.name;
        EXPECT_EQ(events(), c.events) << c.name;
        EXPECT_EQ(g_game.getAttackingCreature(), c.attackingAfter) << c.name;
        EXPECT_EQ(g_game.getFollowingCreature(), c.followingAfter) << c.name;
    }
}

// One counter serves attack and follow, and a cancel takes a number too. The follow first ends the
// running attack, so three calls give four messages: attack 1, its cancel 2, follow 3, its cancel
// 4.
TEST_F(GameCombatTest, TheSequenceCountsBelowTheTargetIdVersion)
{
    // Set before the game starts, because the version cannot change while online.
    g_game.setProtocolVersion(960);
    ASSERT_NO_FATAL_FAILURE(startGame());
    g_game.attack(wolf);
    g_game.follow(fox);
    g_game.cancelFollow();
    EXPECT_THAT(m_protocol->lines(), ElementsAre("sendAttack(268435459, 1)", "sendAttack(0, 2)",
                                                 "sendFollow(268435458, 3)", "sendFollow(0, 4)"));
}

// Here the sequence is the id of the creature last targeted, and a cancel repeats it beside a
// target of 0.
TEST_F(GameCombatTest, TheSequenceIsTheTargetFromTheTargetIdVersion)
{
    g_game.setProtocolVersion(963);
    ASSERT_NO_FATAL_FAILURE(startGame());
    g_game.attack(wolf);
    g_game.cancelAttack();
    g_game.follow(fox);
    g_game.cancelAttackAndFollow();
    // No follow is left to end, yet a message is sent. It still carries the fox's id, so
    // cancelling both did not reset the sequence.
    g_game.cancelFollow();
    EXPECT_THAT(m_protocol->lines(), ElementsAre("sendAttack(268435459, 268435459)", "sendAttack(0, 268435459)",
                                                 "sendFollow(268435458, 268435458)", "sendCancelAttackAndFollow()",
                                                 "sendFollow(0, 268435458)"));
}

TEST_F(GameCombatTest, TargetChangesEndTheAutoWalk)
{
    ASSERT_NO_FATAL_FAILURE(startGame());
    const LocalPlayerPtr player = g_game.getLocalPlayer();
    // The walk has a known start, five tiles west of its goal on the same floor.
    player->setPosition(Position(100, 100, 7));
    // The targets carry over: the wolf is still attacked when the fox is followed, and the fox is
    // still followed when both are cancelled.
    const std::function<void()> calls[] = {
        [&] { g_game.attack(wolf); },
        [&] { g_game.follow(fox); },
        [] { g_game.cancelAttackAndFollow(); },
    };
    for (const auto& call : calls) {
        // Started anew for each call, since the call before has ended the walk.
        player->autoWalk(Position(105, 100, 7));
        // Without a walk under way the check after the call would pass for nothing.
        ASSERT_TRUE(player->isAutoWalking());
        call();
        EXPECT_FALSE(player->isAutoWalking());
    }
}

// The cancel does not come from onDisappear itself but from work left on the dispatcher, which
// runs at the next poll.
TEST_F(GameCombatTest, ATargetThatLeavesTheMapIsCancelled)
{
    ASSERT_NO_FATAL_FAILURE(startGame());
    g_game.attack(wolf);
    wolf->onDisappear();
    // Cleared after the creature has left and before the poll, so what is read next can only come
    // from the poll.
    m_protocol->clearCalls();
    clearEvents();
    g_dispatcher.poll();
    EXPECT_THAT(m_protocol->lines(), ElementsAre("sendAttack(0, 268435459)"));
    EXPECT_THAT(events(), ElementsAre("onAttackingCreatureChange(nil, object)"));

    g_game.follow(fox);
    fox->onDisappear();
    m_protocol->clearCalls();
    g_dispatcher.poll();
    EXPECT_THAT(m_protocol->lines(), ElementsAre("sendFollow(0, 268435458)"));
    EXPECT_FALSE(g_game.getFollowingCreature());
}

// The rows share one game and build on each other. Each mode message carries all four modes, in
// the order fight, chase, safe and PvP: from 2, 0, 1, 0 the changes lead through 1, 0, 1, 0 and 1,
// 1, 1, 0 to 1, 1, 0, 0. Setting a value already held sends nothing and raises no event.
TEST_F(GameCombatTest, ModesAndParty)
{
    expectRows({
        {"fight mode unchanged", [] { g_game.setFightMode(2); }, {}},
        {"fight mode",
         [] { g_game.setFightMode(1); },
         {"sendChangeFightModes(1, 0, 1, 0)"},
         {},
         {},
         {"onFightModeChange(1)"}},
        {"chase mode",
         [] { g_game.setChaseMode(1); },
         {"sendChangeFightModes(1, 1, 1, 0)"},
         {},
         {},
         {"onChaseModeChange(1)"}},
        {"chase mode unchanged", [] { g_game.setChaseMode(1); }, {}},
        {"safe fight unchanged", [] { g_game.setSafeFight(true); }, {}},
        {"safe fight",
         [] { g_game.setSafeFight(false); },
         {"sendChangeFightModes(1, 1, 0, 0)"},
         {},
         {},
         {"onSafeFightChange(false)"}},
        {"PvP mode without its feature", [] { g_game.setPVPMode(2); }, {}},
        {"PvP mode",
         [] {
             // Switched on only here, as the row before needs the feature off. It stays on, so the
             // next row is silent because the mode is already 2.
             g_game.enableFeature(50);
             g_game.setPVPMode(2);
         },
         {"sendChangeFightModes(1, 1, 0, 2)"},
         {},
         {},
         {"onPVPModeChange(2)"}},
        {"PvP mode unchanged", [] { g_game.setPVPMode(2); }, {}},
        {"invite", [] { g_game.partyInvite(7); }, {"sendInviteToParty(7)"}},
        {"join", [] { g_game.partyJoin(8); }, {"sendJoinParty(8)"}},
        {"revoke", [] { g_game.partyRevokeInvitation(9); }, {"sendRevokeInvitation(9)"}},
        {"pass leadership", [] { g_game.partyPassLeadership(10); }, {"sendPassLeadership(10)"}},
        {"leave", [] { g_game.partyLeave(); }, {"sendLeaveParty()"}},
        {"share experience", [] { g_game.partyShareExperience(true); }, {"sendShareExperience(1)"}},
        {"analyzer reset", [] { g_game.sendPartyAnalyzerReset(); }, {"sendPartyAnalyzerAction(0)"}},
        {"analyzer price type", [] { g_game.sendPartyAnalyzerPriceType(); }, {"sendPartyAnalyzerAction(1)"}},
        {"analyzer price value", [] { g_game.sendPartyAnalyzerPriceValue(); }, {"sendPartyAnalyzerAction(2)"}},
    });
    // The getters must agree with the last message sent, 1, 1, 0, 2.
    EXPECT_EQ(g_game.getFightMode(), 1);
    EXPECT_EQ(g_game.getChaseMode(), 1);
    EXPECT_FALSE(g_game.isSafeFight());
    EXPECT_EQ(g_game.getPVPMode(), 2);
}

// The mode rows ask for values other than the starting ones, so their silence cannot come from an
// unchanged value.
TEST_F(GameCombatTest, SilentWhileUnableToAct)
{
    expectSilentWhileUnableToAct({
        {"attack", [&] { g_game.attack(wolf); }, {}},
        {"follow", [&] { g_game.follow(fox); }, {}},
        {"cancel attack", [] { g_game.cancelAttack(); }, {}},
        {"cancel follow", [] { g_game.cancelFollow(); }, {}},
        {"cancel both", [] { g_game.cancelAttackAndFollow(); }, {}},
        {"fight mode", [] { g_game.setFightMode(1); }, {}},
        {"chase mode", [] { g_game.setChaseMode(1); }, {}},
        {"safe fight", [] { g_game.setSafeFight(false); }, {}},
        {"PvP mode",
         [] {
             // With the feature on, a missing feature cannot be the reason for the silence.
             g_game.enableFeature(50);
             g_game.setPVPMode(3);
         },
         {}},
        {"invite", [] { g_game.partyInvite(7); }, {}},
        {"join", [] { g_game.partyJoin(7); }, {}},
        {"revoke", [] { g_game.partyRevokeInvitation(7); }, {}},
        {"pass leadership", [] { g_game.partyPassLeadership(7); }, {}},
        {"leave", [] { g_game.partyLeave(); }, {}},
        {"share experience", [] { g_game.partyShareExperience(true); }, {}},
        {"analyzer reset", [] { g_game.sendPartyAnalyzerReset(); }, {}},
        {"analyzer price type", [] { g_game.sendPartyAnalyzerPriceType(); }, {}},
        {"analyzer price value", [] { g_game.sendPartyAnalyzerPriceValue(); }, {}},
    });
    // A call that is refused must leave the state alone too: no target is kept, and the fight mode
    // is still the 2 it started with.
    EXPECT_FALSE(g_game.getAttackingCreature());
    EXPECT_EQ(g_game.getFightMode(), 2);
}

} // namespace
