/*
 * Runs tables of player requests against a test session and compares what each request sent,
 * logged and raised. One helper plays the rows in a session that can act and expects the results
 * written in the row; the other plays the same calls in sessions that cannot act and expects
 * silence. Both start the session themselves, so a test only supplies rows. The recorded calls and
 * events are cleared before the part under test, so that the login traffic is not counted.
 */
#pragma once

// The player's requests on an online session: each row is one call with the
// sends it records, the lines it logs and the events it raises.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/world/localplayer.h"
#include "support/gamesession.h"
#include "support/gametestaccess.h"
#include "support/logcapture.h"

// Creatures the action tests put beside the player.
inline constexpr uint32_t FoxId = 0x10000002;
inline constexpr uint32_t WolfId = 0x10000003;

// The last three members default to empty, which means "must not happen" and not "not checked". A
// row with only a name, a call and its sends therefore also demands no log line and no event.
struct ActionRow
{
    const char* name;
    std::function<void()> call;
    std::vector<std::string> sends;
    std::string warning = {};
    std::string error = {};
    std::vector<std::string> events = {};
};

class GameActionTest : public GameSessionTest
{
protected:
    // All rows share one session, so what a call changes in the game is still there for the next
    // row. Only the records are reset between rows.
    void expectRows(const std::vector<ActionRow>& rows)
    {
        ASSERT_NO_FATAL_FAILURE(startGame());
        for (const auto& row : rows) {
            m_protocol->clearCalls();
            clearEvents();
            // A new capture for each row keeps one row's log lines out of the next row's
            // comparison.
            LogCapture log;
            row.call();
            EXPECT_EQ(m_protocol->lines(), row.sends) << row.name;
            EXPECT_EQ(log.messages(Fw::LogWarning), lineOrNone(row.warning)) << row.name;
            EXPECT_EQ(log.messages(Fw::LogError), lineOrNone(row.error)) << row.name;
            // The total catches lines of levels not compared above. A row with one warning and no
            // error expects 1 + 0 = 1 line, so an additional info line makes 2 and fails.
            EXPECT_EQ(log.messages().size(), lineOrNone(row.warning).size() + lineOrNone(row.error).size())
                << row.name << ":\n"
                << log.all();
            EXPECT_EQ(events(), row.events) << row.name;
        }
    }

    // Every row in each of the five ways the session cannot act: nothing
    // sent, logged or raised. The rows set the features they need themselves.
    void expectSilentWhileUnableToAct(const std::vector<ActionRow>& rows)
    {
        struct Way
        {
            const char* name;
            bool started;
            std::function<void()> enter;
        };
        // Declared before the table because the "no protocol" entry captures it by reference. The
        // loop fills it before calling enter().
        LocalPlayerPtr player;
        const Way ways[] = {
            {"not online yet", false, [] {}},
            {"no local player", true, [&] { GameTestAccess::setSession(m_protocol, nullptr); }},
            {"dead", true, [] { g_game.setDead(true); }},
            {"no protocol", true, [&] { GameTestAccess::setSession(nullptr, player); }},
            {"disconnected", true, [&] { m_protocol->disconnect(); }},
        };
        for (const auto& way : ways) {
            if (way.started) {
                ASSERT_NO_FATAL_FAILURE(startGame());
            } else {
                ASSERT_NO_FATAL_FAILURE(login());
                m_protocol->clearCalls();
                clearEvents();
            }
            player = g_game.getLocalPlayer();
            way.enter();
            // Guards the test itself: if the session could still act, the silence checked below
            // would prove nothing about this state.
            ASSERT_FALSE(g_game.canAct()) << way.name;
            LogCapture log;
            // Only the calls are used here; the sends, log lines and events written in the rows
            // are ignored.
            for (const auto& row : rows) row.call();
            EXPECT_EQ(m_protocol->lines(), std::vector<std::string>{}) << way.name;
            EXPECT_TRUE(log.empty()) << way.name << ":\n" << log.all();
            EXPECT_EQ(events(), std::vector<std::string>{}) << way.name;
            // The dead flag and the session pointers are put back before disconnecting, so the
            // next way starts from an ordinary session whichever way was just entered.
            g_game.setDead(false);
            GameTestAccess::setSession(m_protocol, player);
            g_game.processDisconnect();
        }
    }

private:
    // Turns a row's text into the list form the capture returns: "" becomes an empty list and "x"
    // a list of one. An expected line that is itself empty can't be expressed.
    static std::vector<std::string> lineOrNone(const std::string& line)
    {
        return line.empty() ? std::vector<std::string>{} : std::vector<std::string>{line};
    }
};
