/*
 * Checks the information requests of g_game: outfits, mounts, quests, inspection, the cyclopedia,
 * the bestiary, highscores and rewards. One table pairs each call with the protocol call it must
 * cause, values included. The fixture's base class runs that table twice, once with a session that
 * can act, where the calls must go out, and once with one that cannot, where nothing may happen.
 */
#include "client/appearance/outfit.h"
#include "client/gameactionfixture.h"

namespace {

// Adds nothing to its base; it gives these tests a suite name of their own.
class GameInfoTest : public GameActionTest
{
};

// Expected as a log message when a mount is requested while the mount feature is off.
constexpr const char* MountRefusal = "ProtocolGame::sendMountStatus does not support the current protocol.";

// Builds a new table on each call. Many arguments are too large for a narrower type, so a lost bit
// would show: 300 would become 44 in 8 bits, 70000 would become 4464 in 16 bits, and 5000000000
// would become 705032704 in 32 bits.
std::vector<ActionRow> informationRows()
{
    using Qel::CyclopediaCharacterInfoType_t;
    using Qel::CyclopediaHouseAuctionType_t;
    using Qel::InspectObjectTypes;
    // The row's lambda captures this by value, as it runs after this function has returned.
    Outfit outfit;
    outfit.type = 130;
    // Makes the call for one inspection kind, with fixed values 3031 and 2. The inner lambda
    // copies type, because it outlives this call. Kinds 1, 3 and 4 are sent on; 0, 2 and 5 must
    // send nothing.
    const auto inspect = [](int type) {
        return [type] { g_game.inspectionObject(InspectObjectTypes(type), 3031, 2); };
    };
    // The sent order can differ from the call's: inspectCharacter(70000, 1) goes out as
    // sendInspectCharacter(1, 70000). A creature id of 0 sends nothing.
    return {
        {"request the outfit window", [] { g_game.requestOutfit(); }, {"sendRequestOutfit()"}},
        {"change the outfit", [=] { g_game.changeOutfit(outfit); }, {"sendChangeOutfit(outfit 130)"}},
        {"mount without mounts",
         [] {
             // Switched off inside the call, so the refusal does not depend on which features the
             // session began with.
             g_game.disableFeature(Qel::GamePlayerMounts);
             g_game.mount(true);
         },
         {},
         "",
         MountRefusal},
        {"mount",
         [] {
             // The dismount row after this one does not enable the feature itself, so keep it
             // behind this row.
             g_game.enableFeature(Qel::GamePlayerMounts);
             g_game.mount(true);
         },
         {"sendMountStatus(1)"}},
        {"dismount", [] { g_game.mount(false); }, {"sendMountStatus(0)"}},
        {"quest log", [] { g_game.requestQuestLog(); }, {"sendRequestQuestLog()"}},
        {"quest line", [] { g_game.requestQuestLine(513); }, {"sendRequestQuestLine(513)"}},
        {"tracked quests",
         [] {
             g_game.sendRequestTrackerQuestLog({1, 300}, true, false, 2);
         },
         {"sendRequestTrackerQuestLog([1, 300], 1, 0, 2)"}},
        {"modal dialog answer", [] { g_game.answerModalDialog(70000, 2, 3); }, {"sendAnswerModalDialog(70000, 2, 3)"}},
        {"inspect a place",
         [] { g_game.inspectionNormalObject(Position(100, 200, 7)); },
         {"sendInspectionNormalObject((100, 200, 7))"}},
        {"inspect kind 0", inspect(0), {}},
        {"inspect kind 1", inspect(1), {"sendInspectionObject(1, 3031, 2)"}},
        {"inspect kind 2", inspect(2), {}},
        {"inspect kind 3", inspect(3), {"sendInspectionObject(3, 3031, 2)"}},
        {"inspect kind 4", inspect(4), {"sendInspectionObject(4, 3031, 2)"}},
        {"inspect kind 5", inspect(5), {}},
        {"inspect creature 0", [] { g_game.inspectCharacter(0, 1); }, {}},
        {"inspect a character", [] { g_game.inspectCharacter(70000, 1); }, {"sendInspectCharacter(1, 70000)"}},
        {"character info",
         [] { g_game.requestCharacterInfo(70000, CyclopediaCharacterInfoType_t(3), 10, 300); },
         {"sendCyclopediaRequestCharacterInfo(70000, 3, 10, 300)"}},
        {"house auction",
         [] { g_game.sendCyclopediaHouseAuction(CyclopediaHouseAuctionType_t(3), 70000, 9, 5000000000, "Ann"); },
         {R"(sendCyclopediaHouseAuction(3, 70000, 9, 5000000000, "Ann"))"}},
        {"bestiary", [] { g_game.requestBestiary(); }, {"sendRequestBestiary()"}},
        {"bestiary overview",
         [] {
             g_game.requestBestiaryOverview("Amphibic", true, {1, 300});
         },
         {R"(sendRequestBestiaryOverview("Amphibic", 1, [1, 300]))"}},
        {"bestiary search", [] { g_game.requestBestiarySearch(300); }, {"sendRequestBestiarySearch(300)"}},
        {"charm rune", [] { g_game.BuyCharmRune(1, 2, 300); }, {"sendBuyCharmRune(1, 2, 300)"}},
        {"bestiary tracker",
         [] { g_game.sendStatusTrackerBestiary(300, true); },
         {"sendStatusTrackerBestiary(300, 1)"}},
        {"bosstiary", [] { g_game.requestBosstiaryInfo(); }, {"sendRequestBosstiaryInfo()"}},
        {"boss slots", [] { g_game.requestBossSlootInfo(); }, {"sendRequestBossSlotInfo()"}},
        {"boss slot action", [] { g_game.requestBossSlotAction(1, 70000); }, {"sendRequestBossSlotAction(1, 70000)"}},
        {"highscores",
         [] { g_game.requestHighscore(1, 2, 70000, "World", 3, 4, 300, 5); },
         {R"(sendRequestHighscore(1, 2, 70000, "World", 3, 4, 300, 5))"}},
        {"blessings", [] { g_game.requestBless(); }, {"sendRequestBless()"}},
        {"reward wall", [] { g_game.sendOpenRewardWall(); }, {"sendOpenRewardWall()"}},
        {"reward history", [] { g_game.requestOpenRewardHistory(); }, {"sendOpenRewardHistory()"}},
        {"daily reward",
         [] {
             // The pairs are given with 3031 first, but the expected text lists 100 first, in
             // ascending order of the key.
             g_game.requestGetRewardDaily(1, {{3031, 2}, {100, 1}});
         },
         {"sendGetRewardDaily(1, {100: 1, 3031: 2})"}},
        {"GM teleport", [] { g_game.sendGmTeleport(Position(100, 200, 7)); }, {"sendGmTeleport((100, 200, 7))"}},
    };
}

TEST_F(GameInfoTest, InformationRequestsSendTheirValues)
{
    expectRows(informationRows());
}

// Uses the same table as the test above, so a new row is checked in both states without further
// work.
TEST_F(GameInfoTest, InformationRequestsAreSilentWhileTheSessionCannotAct)
{
    expectSilentWhileUnableToAct(informationRows());
}

} // namespace
