/*
 * Whole sessions of g_game run here against a local peer, from login over game start to
 * disconnect. What g_game sends is read back as text from the test protocol, and what it reports
 * to Lua from a table of events. Connects, pings and the connection watch need the event loop, so
 * tests poll until a result shows or a time has passed. Settings such as ping delay, client
 * version and features are made before the session starts. After login() the setter calls are
 * still on record, while startGame() leaves the recorded lines and events empty.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "client/appearance/attachedeffect.h"
#include "client/appearance/attachedeffectmanager.h"
#include "client/protocol/protocolgame.h"
#include "client/world/localplayer.h"
#include "framework/core/graphicalapplication.h"
#include "support/gamesession.h"
#include "support/logcapture.h"

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// Returns the text of a thrown standard exception, or an empty string when the call returns
// normally. Other exception types pass through and fail the test.
template <typename F> std::string errorOf(F&& call)
{
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// Counts whole-line matches. The tests wait for an exact number, since an event or ping that was
// seen before would satisfy a mere search at once.
int count(const std::vector<std::string>& lines, const std::string& line)
{
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

TEST_F(GameSessionTest, LoginKeepsTheCredentialsInTheProtocolAlone)
{
    // The hook has to be in place before login, which creates the player. It notes the name at
    // that moment, and the expected "create []" shows that it is still empty then.
    runLua("function LocalPlayer.onCreate(self) table.insert(g_game.events, 'create [' .. self:getName() .. ']') end");
    LogCapture log;
    // A fatal failure inside a helper only leaves the helper; this macro ends the test as well, so
    // nothing below works on a half-made session.
    ASSERT_NO_FATAL_FAILURE(login());

    EXPECT_THAT(m_protocol->lines(), ElementsAre(R"(setAccountName("acc"))", R"(setAccountPassword("secret"))",
                                                 R"(setAuthenticatorToken("token"))", R"(setSessionKey("key"))",
                                                 R"(setCharacterName("Knight"))"));
    EXPECT_THAT(events(), ElementsAre("create []")) << "named after onCreate";
    EXPECT_EQ(g_game.getLocalPlayer()->getName(), "Knight");
    EXPECT_EQ(g_game.getCharacterName(), "Knight");
    EXPECT_EQ(g_game.getWorldName(), "World");
    EXPECT_TRUE(g_game.isLogging());
    EXPECT_TRUE(m_protocol->isConnected());

    // This copy is compared after the refused second login to show that g_game still holds the
    // same protocol object.
    const auto protocol = m_protocol;
    EXPECT_EQ(errorOf([this] { login(); }), "Unable to login into a world while already online or logging.");
    EXPECT_EQ(g_game.getProtocolGame(), protocol);
    for (const char* secret : {"acc", "secret", "token", "key"}) EXPECT_FALSE(log.contains(secret)) << secret;
}

TEST_F(GameSessionTest, RefusedLoginsChangeNothing)
{
    // Taken before the attempts, so the check at the end does not assume that the name starts out
    // empty.
    const std::string characterName = g_game.getCharacterName();
    g_game.setProtocolVersion(0);
    EXPECT_EQ(errorOf([this] { g_game.loginWorld("a", "p", "W", "127.0.0.1", m_peer->port(), "K", "", "", ""); }),
              "Must set a valid game protocol version before logging.");
    EXPECT_FALSE(g_game.getProtocolGame());

    g_game.setProtocolVersion(TestVersion);
    // The record name points out of its directory. Any exception will do here, as the wording is
    // left open, but it has to come before a protocol or player exists.
    EXPECT_NE(errorOf([this] { g_game.loginWorld("a", "p", "W", "127.0.0.1", m_peer->port(), "K", "", "", "../x"); }),
              "");
    EXPECT_FALSE(g_game.getProtocolGame());
    EXPECT_FALSE(g_game.getLocalPlayer());
    EXPECT_EQ(g_game.getCharacterName(), characterName);
    EXPECT_FALSE(m_protocol) << "no protocol object was made";
}

TEST_F(GameSessionTest, TheWorldPortIsTakenAsItsLow16Bits)
{
    // Adding 65536 leaves the low 16 bits as they are: 50000 becomes 115536, which is cut back to
    // 50000. Reaching the peer therefore proves the cut.
    g_game.loginWorld("acc", "secret", "World", "127.0.0.1", m_peer->port() + 65536, "Knight", "", "", "");
    ASSERT_TRUE(m_protocol);
    EXPECT_TRUE(pollUntil([this] { return m_protocol->connects() > 0; })) << "no connection to the peer";
    EXPECT_TRUE(m_protocol->isConnected());
}

TEST_F(GameSessionTest, RecordNamesAPlainFileOnlyItsOwnerReads)
{
    const std::filesystem::path file = std::filesystem::path("records") / "rec1";
    // A file left by an earlier run could keep its old mode and spoil the check. Removing a file
    // that does not exist is no error.
    std::filesystem::remove(file);
    ASSERT_NO_FATAL_FAILURE(login("rec1"));
    struct stat info
    {
    };
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask drops the file type bits. 0600 leaves reading and writing to the owner and nothing
    // to group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600);
    g_game.processDisconnect();
    std::filesystem::remove(file);
}

TEST_F(GameSessionTest, PlayRecordNamesPlayerAndRecordWithoutOnCreate)
{
    // The hook is there to stay unused: unlike a login, playing a record creates its player
    // without calling it.
    runLua("function LocalPlayer.onCreate(self) table.insert(g_game.events, 'create') end");
    g_game.playRecord("missing.rec");
    EXPECT_EQ(g_game.getLocalPlayer()->getName(), "Player");
    EXPECT_EQ(g_game.getCharacterName(), "Player");
    EXPECT_EQ(g_game.getWorldName(), "Record");
    EXPECT_THAT(events(), Not(Contains("create")));
    EXPECT_TRUE(g_game.isConnectionOk()) << "a protocol without a connection";
    // The first call counts as a session even though the named record is missing, so a second one
    // is refused like a double login.
    EXPECT_EQ(errorOf([] { g_game.playRecord("missing.rec"); }),
              "Unable to login into a world while already online or logging.");
}

TEST_F(GameSessionTest, ANormalSessionRaisesItsEventsInOrder)
{
    // The enter-game handler reads the player's flag through a test hook.
    g_lua.bindGlobalFunction("localPlayer", [] { return g_game.getLocalPlayer(); });
    // The handler writes down the pending flag as it sees it, which proves that the flag is
    // cleared only after onEnterGame has run.
    runLua(R"(
function LocalPlayer.onCreate(self) table.insert(g_game.events, 'onCreate') end
function g_game.onEnterGame()
    table.insert(g_game.events, 'onEnterGame pending=' .. tostring(localPlayer():isPendingGame()))
end
)");
    g_game.setConnectionWatch(10, 40);
    ASSERT_NO_FATAL_FAILURE(login());
    g_game.getLocalPlayer()->setPendingGame(true);

    // The flag outlasts this call and falls with the next poll, so both states are checked around
    // it.
    g_game.processEnterGame();
    EXPECT_TRUE(g_game.getLocalPlayer()->isPendingGame());
    g_dispatcher.poll();
    EXPECT_FALSE(g_game.getLocalPlayer()->isPendingGame()) << "cleared by the next poll";

    // Drops the setter calls of the login, so that front() below is the first line sent by the
    // game start.
    m_protocol->clearCalls();
    g_game.processGameStart();
    EXPECT_EQ(g_app.getTargetFps(), 0);
    ASSERT_FALSE(m_protocol->lines().empty());
    EXPECT_EQ(m_protocol->lines().front(), "sendChangeFightModes(2, 0, 1, 0)");
    // Sent was (2, 0, 1, 0), and the answer is (1, 1, false, 0). Each of the four values raises
    // its event, the last one too, although it is 0 both times.
    g_game.processPlayerModes(1, 1, false, 0);

    // The peer stays silent: the watch reports the stall, a read ends it, silence brings it back.
    ASSERT_TRUE(pollUntil([] { return count(events(), "onConnectionFailing(true)") == 1; }));
    m_protocol->provokeRead();
    ASSERT_TRUE(pollUntil([] { return count(events(), "onConnectionFailing(false)") == 1; }));
    ASSERT_TRUE(pollUntil([] { return count(events(), "onConnectionFailing(true)") == 2; }));
    // The session ends while the connection counts as failing, so onGameEnd() is followed by one
    // more onConnectionFailing(false) that takes the report back.
    g_game.processDisconnect();
    EXPECT_EQ(g_app.getTargetFps(), 60);

    EXPECT_THAT(events(), ElementsAre("onCreate", "onEnterGame pending=true", "onGameStart()", "onFightModeChange(1)",
                                      "onChaseModeChange(1)", "onSafeFightChange(false)", "onPVPModeChange(0)",
                                      "onConnectionFailing(true)", "onConnectionFailing(false)",
                                      "onConnectionFailing(true)", "onGameEnd()", "onConnectionFailing(false)"));
    EXPECT_FALSE(g_game.getProtocolGame());
    // g_game has let go of the protocol by now, but the fixture still holds it and can ask for its
    // state.
    EXPECT_FALSE(m_protocol->isConnected());
    EXPECT_EQ(g_game.getCharacterName(), "");
    EXPECT_EQ(g_game.getWorldName(), "");
}

TEST_F(GameSessionTest, ConnectionIsOkUntilTheSilenceLimit)
{
    EXPECT_FALSE(g_game.isConnectionOk()) << "no protocol";
    // -1 marks a connection that was never opened and keeps it apart from 0, a read that has just
    // happened.
    EXPECT_EQ(std::make_shared<Connection>()->getElapsedMillisSinceLastRead(), -1) << "not connected";
    g_game.setConnectionWatch(1000, 30);
    ASSERT_NO_FATAL_FAILURE(login());
    // The counters are set on the protocol and read through g_game, which shows that g_game passes
    // them on.
    m_protocol->setReceivedCounters(3, 120);
    EXPECT_EQ(g_game.getRecivedPacketsCount(), 3);
    EXPECT_EQ(g_game.getRecivedPacketsSize(), 120);

    // Silence alone turns the answer to false, and a single read turns it back without a new
    // login.
    ASSERT_TRUE(pollUntil([] { return !g_game.isConnectionOk(); }));
    m_protocol->provokeRead();
    ASSERT_TRUE(pollUntil([] { return g_game.isConnectionOk(); }));
    EXPECT_TRUE(m_protocol->isConnected()) << "the read kept the connection";
}

TEST_F(GameSessionTest, PingsFollowTheFeatures)
{
    struct Case
    {
        const char* name;
        // -1 means that no feature is switched on for the case.
        int feature;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"ping", 24, {"sendPing()"}},
        {"extended ping", 25, {R"(sendExtendedOpcode(2, ""))"}},
        {"no ping", -1, {}},
    };
    for (const auto& c : cases) {
        g_game.setPingDelay(20);
        g_game.setClientVersion(TestVersion);
        if (c.feature >= 0) g_game.enableFeature(c.feature);
        ASSERT_NO_FATAL_FAILURE(startGame());
        // The wait covers three ping delays of 20, yet one line is expected: an unanswered ping
        // holds back the next.
        ASSERT_TRUE(pollPast(60)) << c.name;
        EXPECT_EQ(m_protocol->lines(), c.expected) << c.name;
        g_game.processDisconnect();
        // The version is dropped and set anew for each case, because the expected lines hold only
        // if the feature of the case before is gone.
        g_game.setClientVersion(0);
    }
}

// onPingBack is raised when the round trip differs from the last one. The first 0 is news, the
// second is not, while the sent and received counters still reach 2.
TEST_F(GameSessionTest, EqualRoundTripsRaiseOnePingBack)
{
    g_game.setPingDelay(0);
    g_game.setClientVersion(TestVersion);
    g_game.enableFeature(24);
    ASSERT_NO_FATAL_FAILURE(startGame());
    // The program clock stands still between a ping and its answer: both round trips take 0 ms.
    for (int pings = 1; pings <= 2; ++pings) {
        // The recorded lines add up over the loop, so the second pass waits for two pings.
        // Answering earlier would be a stray answer.
        ASSERT_TRUE(pollUntil([&] { return count(m_protocol->lines(), "sendPing()") == pings; }));
        g_game.processPingBack();
    }
    EXPECT_THAT(events(), ElementsAre("onPingBack(0)"));
    EXPECT_EQ(g_game.getPing(), 0);
    EXPECT_EQ(g_game.getPingsSent(), 2);
    EXPECT_EQ(g_game.getPingsReceived(), 2);
}

TEST_F(GameSessionTest, AStrayPingAnswerHoldsEveryLaterPingBack)
{
    g_game.setPingDelay(0);
    g_game.setClientVersion(TestVersion);
    g_game.enableFeature(24);
    ASSERT_NO_FATAL_FAILURE(startGame());
    ASSERT_TRUE(pollUntil([&] { return count(m_protocol->lines(), "sendPing()") == 1; }));
    g_game.processPingBack();
    ASSERT_TRUE(pollUntil([&] { return count(m_protocol->lines(), "sendPing()") == 2; }));
    g_game.processPingBack();
    ASSERT_TRUE(pollUntil([&] { return count(m_protocol->lines(), "sendPing()") == 3; }));
    g_game.processPingBack();
    // The regular answers raised an event; clearing it lets the check below show that the stray
    // one raises none.
    clearEvents();

    // An answer with no ping out: counted all the same, so the counters stay apart.
    LogCapture log;
    // Three pings were sent and answered, so this answer brings the counters to 3 and 4. Pings go
    // out only while the two are equal, and nothing here brings them together again.
    g_game.processPingBack();
    EXPECT_THAT(log.errors(), ElementsAre("Got an invalid ping from server"));
    EXPECT_EQ(g_game.getPingsSent(), 3);
    EXPECT_EQ(g_game.getPingsReceived(), 4);
    EXPECT_THAT(events(), IsEmpty());
    m_protocol->clearCalls();
    g_game.ping();
    EXPECT_THAT(m_protocol->lines(), IsEmpty()) << "no ping while the counters differ";
    EXPECT_EQ(g_game.getPingsSent(), 3);
}

TEST_F(GameSessionTest, NoPingOfAnEndedSessionReachesTheNextOne)
{
    // Long enough for the next session to be connected when the first one's ping would be due.
    g_game.setPingDelay(300);
    g_game.setClientVersion(TestVersion);
    g_game.enableFeature(24);
    ASSERT_NO_FATAL_FAILURE(startGame());
    g_game.processDisconnect();
    // With the feature off, the second session has no ping of its own, so a ping found in its
    // lines could only stem from the first.
    g_game.disableFeature(24);
    ASSERT_NO_FATAL_FAILURE(login());
    // Waiting 400 from here passes the moment, 300 after the first start, when the old ping would
    // have been due.
    ASSERT_TRUE(pollPast(400));
    EXPECT_THAT(m_protocol->lines(), Not(Contains("sendPing()")));
}

TEST_F(GameSessionTest, LogoutsSendOnlyWhatTheyMay)
{
    // Without a session, all three calls have to return quietly and raise no event.
    g_game.forceLogout();
    g_game.cancelLogin();
    g_game.safeLogout();
    EXPECT_THAT(events(), IsEmpty()) << "offline without a protocol";

    ASSERT_NO_FATAL_FAILURE(startGame());
    g_game.safeLogout();
    EXPECT_THAT(m_protocol->lines(), ElementsAre("sendLogout()"));
    EXPECT_TRUE(g_game.isOnline()) << "the server ends the session";

    // Sends the same request as safeLogout() but ends the session at once instead of waiting for
    // the server.
    g_game.forceLogout();
    EXPECT_THAT(m_protocol->lines(), ElementsAre("sendLogout()", "sendLogout()"));
    EXPECT_FALSE(g_game.isOnline());
    EXPECT_FALSE(g_game.getProtocolGame());

    // Only logged in, not in the game: this is the state cancelLogin() is meant for. The setter
    // calls are cleared so that the logout stands alone.
    ASSERT_NO_FATAL_FAILURE(login());
    m_protocol->clearCalls();
    g_game.cancelLogin();
    EXPECT_THAT(m_protocol->lines(), ElementsAre("sendLogout()"));
    EXPECT_FALSE(g_game.isLogging());
}

TEST_F(GameSessionTest, InventoryChangesGiveTheItemItsSlot)
{
    ASSERT_NO_FATAL_FAILURE(startGame());
    const auto sword = Item::create(3264);
    g_game.processInventoryChange(6, sword);
    // An inventory item carries its slot in its position: x is 65535, y the slot, here 6, and z is
    // 0.
    EXPECT_EQ(sword->getPosition(), Position(65535, 6, 0));
    EXPECT_EQ(g_game.getLocalPlayer()->getInventoryItem(6), sword);
    // A null item empties the slot.
    g_game.processInventoryChange(6, nullptr);
    EXPECT_FALSE(g_game.getLocalPlayer()->getInventoryItem(6));
    EXPECT_TRUE(g_game.canAct());
    g_game.setDead(true);
    EXPECT_FALSE(g_game.canAct());
}

TEST_F(GameSessionTest, TheOutfitPreviewWearsClonesOfThePlayersEffects)
{
    ASSERT_NO_FATAL_FAILURE(startGame());
    // The class has to be known to Lua before the script below can define onAttach on it.
    g_lua.registerClass<AttachedEffect>();
    ASSERT_TRUE(g_attachedEffects.registerByThing(1, "glow", 0, ThingCategoryEffect));
    const AttachedEffectPtr glow = g_attachedEffects.getById(1);
    // Lua gets the very object as a global, so the handler can tell the original from a clone by
    // comparing with self.
    g_lua.pushObject(glow);
    g_lua.setGlobal("glow");
    runLua("attached = {}\n"
           "function AttachedEffect.onAttach(self, owner)\n"
           "    attached[#attached + 1] = (self == glow and 'glow' or 'a clone') .. ' on ' .. owner:getName()\n"
           "end");
    const LocalPlayerPtr player = g_game.getLocalPlayer();
    // Attached before the window opens, as the preview takes over the effects the player wears at
    // that time.
    player->attachEffect(glow);
    g_game.processOpenOutfitWindow(Outfit(), {}, {}, {}, {}, {}, {}, {});
    g_dispatcher.poll();

    const auto preview = eventArgument<Creature>("onOpenOutfitWindow", 1);
    ASSERT_TRUE(preview);
    ASSERT_EQ(preview->getAttachedEffects().size(), 1u);
    // A different object with the same id is a clone. The player's own list must still hold the
    // original and nothing else.
    EXPECT_NE(preview->getAttachedEffects()[0], glow);
    EXPECT_EQ(preview->getAttachedEffects()[0]->getId(), 1);
    EXPECT_EQ(player->getAttachedEffects(), std::vector<AttachedEffectPtr>{glow});
    g_lua.loadBuffer("return attached", "@gamesession");
    // Runs the loaded chunk with no arguments and one result, which popValue then takes off the
    // Lua stack.
    g_lua.safeCall(0, 1);
    // The second entry ends after "on " because the preview creature has no name.
    EXPECT_THAT(g_lua.popValue<std::vector<std::string>>(), ElementsAre("glow on Knight", "a clone on "));
    player->clearAttachedEffects(true);
    // The effect manager is global, so the effect registered under id 1 would otherwise still be
    // there for later tests.
    g_attachedEffects.clear();
}

} // namespace
