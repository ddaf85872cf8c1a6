/*
 * Tables of rows drive the progression calls of g_game and check what reaches the protocol. Each
 * row holds a name, a call to run, the protocol lines expected from it and, where one is due, an
 * error message. The two row builders only make closures; nothing runs until a test hands the rows
 * to the fixture. The same rows serve twice: once for their own expected lines, and once joined
 * together to show that a session unable to act sends nothing.
 */
#include <string>

#include "client/gameactionfixture.h"

namespace {

// Adds nothing to the fixture; it only gives these tests a suite name of their own.
class GameProgressTest : public GameActionTest
{
};

// Both aware range rows switch this feature themselves, so neither depends on the state an earlier
// row left behind.
constexpr int MapAwareRangeFeature = 30;
// Shared by the bounty and the weekly row that pass difficulty 0. Both still expect a request,
// sent with 1 in place of the difficulty, so the message comes on top of the request and does not
// replace it.
constexpr const char* DifficultyZero = "ToServerDifficulty received invalid UI difficulty 0";

// Builds the expected text of one request: board(2, 1, 0) gives "sendTaskBoardAction(2, 1, 0)".
std::string board(int action, int first, int second)
{
    return "sendTaskBoardAction(" + std::to_string(action) + ", " + std::to_string(first) + ", " +
           std::to_string(second) + ")";
}

// The UI's action types are not the numbers sent: bounty type 1 goes out as action 5, weekly type
// 1 as action 8. Difficulties drop by one and stop at 3, so UI values 1 to 4 become 0 to 3, and 5
// becomes 3 as well.
std::vector<ActionRow> taskBoardRows()
{
    // The inner closure captures by copy because it runs long after this helper has returned and
    // its parameters are gone.
    const auto bounty = [](uint8_t type, uint16_t value) { return [=] { g_game.bountyTaskAction(type, value); }; };
    const auto weekly = [](uint8_t type, uint16_t value) { return [=] { g_game.weeklyTaskAction(type, value); }; };
    // Types 1, 4 and 5 need the first race, types 2 and 3 need both. A missing one is 0 and leads
    // to no request and no message, unlike an unknown type such as 9, which is reported.
    const auto preferred = [](uint8_t type, uint16_t first, uint16_t second) {
        return [=] { g_game.bountyPreferredAction(type, first, second); };
    };
    // Where an action takes no value, the row passes 9 and expects 0, which shows that the
    // argument is dropped and not forwarded.
    return {
        {"difficulty 0", bounty(3, 0), {board(2, 1, 0)}, DifficultyZero},
        {"difficulty 1", bounty(3, 1), {board(2, 0, 0)}},
        {"difficulty 2", bounty(3, 2), {board(2, 1, 0)}},
        {"difficulty 3", bounty(3, 3), {board(2, 2, 0)}},
        {"difficulty 4", bounty(3, 4), {board(2, 3, 0)}},
        {"difficulty 5", bounty(3, 5), {board(2, 3, 0)}},
        {"bounty 0", bounty(0, 9), {board(3, 0, 0)}},
        {"bounty 1", bounty(1, 300), {board(5, 300, 0)}},
        {"bounty 2", bounty(2, 9), {board(6, 0, 0)}},
        {"bounty 4", bounty(4, 9), {board(0, 0, 0)}},
        {"bounty 5", bounty(5, 9), {board(4, 0, 0)}},
        {"bounty 6", bounty(6, 9), {}, "Unknown bounty task action type 6"},
        {"weekly 0", weekly(0, 7), {board(9, 3, 0)}},
        {"weekly 0 at difficulty 0", weekly(0, 0), {board(9, 1, 0)}, DifficultyZero},
        {"weekly 1", weekly(1, 300), {board(8, 300, 0)}},
        {"weekly 2", weekly(2, 9), {board(1, 0, 0)}},
        {"weekly 3", weekly(3, 9), {}, "Unknown weekly task action type 3"},
        {"hunting shop", [] { g_game.taskHuntingShopRequest(); }, {board(10, 0, 0)}},
        {"hunting shop purchase", [] { g_game.taskHuntingShopPurchase(3); }, {board(11, 3, 0)}},
        {"talisman path 3", [] { g_game.bountyTalismanUpgrade(3); }, {board(7, 3, 0)}},
        {"talisman path 4", [] { g_game.bountyTalismanUpgrade(4); }, {}, "BountyTalismanUpgrade: invalid pathIndex 4"},
        {"preferred 0", preferred(0, 5, 6), {board(0, 0, 0)}},
        {"preferred 1", preferred(1, 5, 0), {board(12, 5, 0)}},
        {"preferred 1 without a race", preferred(1, 0, 6), {}},
        {"preferred 2", preferred(2, 5, 6), {board(15, 5, 6)}},
        {"preferred 2 without the second", preferred(2, 5, 0), {}},
        {"preferred 2 without the first", preferred(2, 0, 6), {}},
        {"preferred 3", preferred(3, 5, 6), {board(16, 5, 6)}},
        {"preferred 3 without the first", preferred(3, 0, 6), {}},
        {"preferred 3 without the second", preferred(3, 5, 0), {}},
        {"preferred 4", preferred(4, 5, 0), {board(13, 5, 0)}},
        {"preferred 4 without a race", preferred(4, 0, 6), {}},
        {"preferred 5", preferred(5, 5, 0), {board(14, 5, 0)}},
        {"preferred 5 without a race", preferred(5, 0, 6), {}},
        {"preferred 9", preferred(9, 5, 6), {}, "Unknown bounty preferred action type 9"},
    };
}

// Gives the bytes 0, 1, 2 and so on. Past 255 the cast wraps, so element 256 of numbered(300) is 0
// again.
std::vector<uint8_t> numbered(std::size_t count)
{
    std::vector<uint8_t> list(count);
    for (std::size_t i = 0; i < count; ++i) list[i] = static_cast<uint8_t>(i);
    return list;
}

// Writes a list the way the expected lines show it: {4, 5} becomes "[4, 5]" and an empty list
// "[]".
std::string listed(const std::vector<uint8_t>& list)
{
    std::string text = "[";
    // std::to_string widens the byte to int, so 65 is written as "65" and not as a letter.
    for (std::size_t i = 0; i < list.size(); ++i) text += (i ? ", " : "") + std::to_string(list[i]);
    return text + "]";
}

// The large arguments expose narrowing: 300 cut to a byte would show as 44, and 70000 cut to 16
// bits as 4464. Only the forge history row expects such a cut.
std::vector<ActionRow> progressionRows()
{
    const std::vector<std::string> names{"Ann"};
    // names is copied into the closure, and the closure into the two exiva rows, since the rows
    // outlive this function's locals.
    const auto exiva = [names] {
        g_game.sendExivaOptions(true, false, true, false, true, false, names, {}, {}, names);
    };
    // Flags are written as 1 and 0. They alternate, so swapping two neighbours would change the
    // text.
    const std::string exivaSent = R"(sendExivaOptions(1, 0, 1, 0, 1, 0, ["Ann"], [], [], ["Ann"]))";
    return {
        {"prey action", [] { g_game.preyAction(1, 4, 300); }, {"sendPreyAction(1, 4, 300)"}},
        {"prey request", [] { g_game.preyRequest(); }, {"sendPreyRequest()"}},
        {"soulseal race 0", [] { g_game.soulsealFightAction(0); }, {}},
        {"soulseal fight", [] { g_game.soulsealFightAction(300); }, {"sendSoulsealFight(300)"}},
        {"forge",
         [] { g_game.forgeRequest(Qel::ForgeAction_t(1), true, 3031, 2, 3032, false, true); },
         {"sendForgeRequest(1, 1, 3031, 2, 3032, 0, 1)"}},
        {"forge history page 255", [] { g_game.sendForgeBrowseHistoryRequest(255); }, {"sendForgeBrowseHistory(255)"}},
        {"forge history page 300, its low byte",
         [] { g_game.sendForgeBrowseHistoryRequest(300); },
         {"sendForgeBrowseHistory(44)"}},
        {"apply an imbuement", [] { g_game.applyImbuement(2, 70000, true); }, {"sendApplyImbuement(2, 70000, 1)"}},
        {"clear an imbuement", [] { g_game.clearImbuement(2); }, {"sendClearImbuement(2)"}},
        {"close imbuing", [] { g_game.closeImbuingWindow(); }, {"sendCloseImbuingWindow()"}},
        {"imbue an item",
         [] { g_game.selectImbuementItem(3031, Position(100, 200, 7), 2); },
         {"sendSelectImbuementTarget(1, 3031, (100, 200, 7), 2)"}},
        {"imbue by scroll",
         [] { g_game.selectImbuementScroll(); },
         {"sendSelectImbuementTarget(2, 0, (65535, 65535, 255), 0)"}},
        {"imbuement durations", [] { g_game.imbuementDurations(true); }, {"sendImbuementDurations(1)"}},
        {"open the wheel", [] { g_game.openWheel(70000); }, {"sendOpenWheel(70000)"}},
        {"gem action", [] { g_game.gemAction(4, 300, 2); }, {"sendWheelGemAction(4, 300, 2)"}},
        {"wheel points",
         [] {
             g_game.sendApplyWheelPoints({1, 300}, 10, 20, 30, 65535);
         },
         {"sendApplyWheelPoints([1, 300], 10, 20, 30, 65535)"}},
        {"proficiency action",
         [] { g_game.sendWeaponProficiencyAction(2, 3031); },
         {"sendWeaponProficiencyAction(2, 3031)"}},
        {"proficiency lists of 3 and 2",
         [] {
             // The lists are paired up and the longer one is cut: 3 and 2 entries make 2 pairs. In
             // the rows below, 255 and 300 make 255 pairs, the most that is sent, while 256 and
             // 300 make 256 and are refused as a whole.
             g_game.sendWeaponProficiencyApply(3031, {1, 2, 3}, {4, 5});
         },
         {"sendWeaponProficiencyApply(3031, [1, 2], [4, 5])"}},
        {"proficiency of 255 pairs",
         [] { g_game.sendWeaponProficiencyApply(3031, numbered(255), numbered(300)); },
         {"sendWeaponProficiencyApply(3031, " + listed(numbered(255)) + ", " + listed(numbered(255)) + ")"}},
        {"proficiency of 256 pairs",
         [] { g_game.sendWeaponProficiencyApply(3031, numbered(256), numbered(300)); },
         {},
         "sendWeaponProficiencyApply: 256 pairs do not fit the request"},
        {"offline training skill 6", [] { g_game.sendStartOfflineTraining(6); }, {"sendStartOfflineTraining(6)"}},
        {"offline training skill 7", [] { g_game.sendStartOfflineTraining(7); }, {}},
        {"tutorial vocation", [] { g_game.sendTutorialChangeVocation(3); }, {"sendTutorialChangeVocation(3)"}},
        {"aware range without the feature",
         [] {
             g_game.disableFeature(MapAwareRangeFeature);
             g_game.changeMapAwareRange(10, 8);
         },
         {}},
        {"aware range",
         [] {
             g_game.enableFeature(MapAwareRangeFeature);
             g_game.changeMapAwareRange(10, 8);
         },
         {"sendChangeMapAwareRange(10, 8)"}},
        {"exiva options refused",
         [=] {
             // The same call follows in both exiva rows; only this switch decides whether it is
             // sent.
             g_game.setExivaOptions(false);
             exiva();
         },
         {}},
        {"exiva options",
         [=] {
             g_game.setExivaOptions(true);
             exiva();
         },
         {exivaSent}},
    };
}

TEST_F(GameProgressTest, TaskBoardActionsTranslateToTheServersCodes)
{
    expectRows(taskBoardRows());
}

TEST_F(GameProgressTest, ProgressionRequestsSendTheirValues)
{
    expectRows(progressionRows());
}

TEST_F(GameProgressTest, ProgressionRequestsAreSilentWhileTheSessionCannotAct)
{
    auto rows = taskBoardRows();
    // The temporary vector lives until the loop ends, so its rows can be moved out instead of
    // copied.
    for (auto& row : progressionRows()) rows.push_back(std::move(row));
    expectSilentWhileUnableToAct(rows);
}

} // namespace
