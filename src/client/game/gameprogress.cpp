/*
 * Turns calls from the task, prey, forge, imbuement, wheel and proficiency windows into requests
 * on the session's protocol object. Each method tests canAct(), itself or through the method it
 * calls, before it touches m_protocolGame, so a call at the wrong time is dropped silently and the
 * caller isn't told. The task-board methods all end in sendTaskBoardAction, which takes an action
 * code and two values, with 0 in a place the action doesn't use. Arguments are range-checked in a
 * few methods only; the rest pass them on as given.
 */
#include <algorithm>

#include "client/game/game.h"
#include "client/protocol/protocolgame.h" // the session's actions go out through the protocol
#include "framework/core/logger.h"
#include "framework/core/position.h"

namespace {

// Highest accepted value, not a count: sendStartOfflineTraining lets 0 to 6 through and drops 7
// and above.
constexpr uint8_t LastOfflineTrainingSkill = 6;
// A count, so it is compared with >=: path indexes 0 to 3 pass and 4 is refused.
constexpr uint8_t TalismanPaths = 4;
// These two values tell sendSelectImbuementTarget which kind of target follows, and so whether its
// item and place arguments carry real data.
constexpr uint8_t ImbuementTargetItem = 1;
constexpr uint8_t ImbuementTargetScroll = 2;

// The task windows count difficulties from 1; the server from 0, with 3 as the highest.
uint8_t ToServerDifficulty(uint16_t difficulty)
{
    switch (difficulty) {
    case 0:
        // The value 0 lies below the window's range. It is logged but still answered with 1, the
        // same result as for 2, so the caller's request goes out all the same.
        g_logger.warning("ToServerDifficulty received invalid UI difficulty 0");
        return 1;
    case 1:
        return 0;
    case 2:
        return 1;
    case 3:
        return 2;
    default:
        // Everything from 4 up ends at the highest server value: 4 and 900 both give 3.
        return 3;
    }
}

} // namespace

void Game::preyAction(uint8_t slot, uint8_t action, uint16_t option)
{
    if (canAct()) m_protocolGame->sendPreyAction(slot, action, option);
}

void Game::preyRequest()
{
    if (canAct()) m_protocolGame->sendPreyRequest();
}

void Game::openPortableForgeRequest()
{
    // Goes out as the very message preyRequest sends and relies on the canAct() check there, so a
    // change to preyRequest changes this call too.
    preyRequest();
}

// The task-board calls below carry the server's action codes (0 to 16).

void Game::bountyTaskAction(uint8_t type, uint16_t value)
{
    if (!canAct()) return;
    // The window's type numbers are not the action codes. Type 3 with value 2, for example,
    // becomes action 2 with server difficulty 1. Only types 1 and 3 use the value; the others send
    // 0 whatever was passed.
    switch (type) {
    case 0:
        return m_protocolGame->sendTaskBoardAction(3, 0, 0);
    case 1:
        return m_protocolGame->sendTaskBoardAction(5, value, 0);
    case 2:
        return m_protocolGame->sendTaskBoardAction(6, 0, 0);
    case 3:
        return m_protocolGame->sendTaskBoardAction(2, ToServerDifficulty(value), 0);
    case 4:
        return m_protocolGame->sendTaskBoardAction(0, 0, 0);
    case 5:
        return m_protocolGame->sendTaskBoardAction(4, 0, 0);
    default:
        // A type with no action code sends nothing; the log line is the only trace of it.
        g_logger.warning("Unknown bounty task action type {}", type);
    }
}

void Game::weeklyTaskAction(uint8_t type, uint16_t value)
{
    if (!canAct()) return;
    // Type 0 with value 4 becomes action 9 with difficulty 3, type 1 passes its value unchanged
    // under action 8, and type 2 ignores the value.
    switch (type) {
    case 0:
        return m_protocolGame->sendTaskBoardAction(9, ToServerDifficulty(value), 0);
    case 1:
        return m_protocolGame->sendTaskBoardAction(8, value, 0);
    case 2:
        return m_protocolGame->sendTaskBoardAction(1, 0, 0);
    default:
        g_logger.warning("Unknown weekly task action type {}", type);
    }
}

void Game::taskHuntingShopRequest()
{
    if (canAct()) m_protocolGame->sendTaskBoardAction(10, 0, 0);
}

void Game::taskHuntingShopPurchase(uint8_t offer)
{
    if (canAct()) m_protocolGame->sendTaskBoardAction(11, offer, 0);
}

void Game::bountyTalismanUpgrade(uint8_t pathIndex)
{
    if (!canAct()) return;
    // Tested after canAct(), so a bad index is logged only while the session can act. The index is
    // unsigned, which makes the upper bound the only one needed.
    if (pathIndex >= TalismanPaths) {
        g_logger.warning("BountyTalismanUpgrade: invalid pathIndex {}", pathIndex);
        return;
    }
    m_protocolGame->sendTaskBoardAction(7, pathIndex, 0);
}

void Game::bountyPreferredAction(uint8_t type, uint16_t first, uint16_t second)
{
    if (!canAct()) return;
    // An incomplete choice is dropped without a word.
    const bool both = first != 0 && second != 0;
    // Type 0 needs no choice and sends the same message as type 4 of bountyTaskAction. Types 1, 4
    // and 5 need the first value, types 2 and 3 need both. So (2, 35, 0) sends nothing, while (4,
    // 35, 0) sends action 13 with 35.
    switch (type) {
    case 0:
        return m_protocolGame->sendTaskBoardAction(0, 0, 0);
    case 1:
        if (first != 0) m_protocolGame->sendTaskBoardAction(12, first, 0);
        return;
    case 2:
        if (both) m_protocolGame->sendTaskBoardAction(15, first, second);
        return;
    case 3:
        if (both) m_protocolGame->sendTaskBoardAction(16, first, second);
        return;
    case 4:
        if (first != 0) m_protocolGame->sendTaskBoardAction(13, first, 0);
        return;
    case 5:
        if (first != 0) m_protocolGame->sendTaskBoardAction(14, first, 0);
        return;
    default:
        g_logger.warning("Unknown bounty preferred action type {}", type);
    }
}

void Game::soulsealFightAction(uint16_t raceId)
{
    // A race id of 0 stands for no choice and sends nothing.
    if (canAct() && raceId != 0) m_protocolGame->sendSoulsealFight(raceId);
}

void Game::forgeRequest(Qel::ForgeAction_t action, bool flag, uint16_t firstItem, uint8_t tier, uint16_t secondItem,
                        bool firstFlag, bool secondFlag)
{
    if (canAct()) m_protocolGame->sendForgeRequest(action, flag, firstItem, tier, secondItem, firstFlag, secondFlag);
}

// Pages above 255 lose their high byte: 257 would go out as 1, so callers must stay within 0 to
// 255.
void Game::sendForgeBrowseHistoryRequest(uint16_t page)
{
    // The request carries one byte of the page.
    if (canAct()) m_protocolGame->sendForgeBrowseHistory(static_cast<uint8_t>(page));
}

void Game::applyImbuement(uint8_t slot, uint32_t imbuementId, bool protection)
{
    if (canAct()) m_protocolGame->sendApplyImbuement(slot, imbuementId, protection);
}

void Game::clearImbuement(uint8_t slot)
{
    if (canAct()) m_protocolGame->sendClearImbuement(slot);
}

void Game::closeImbuingWindow()
{
    if (canAct()) m_protocolGame->sendCloseImbuingWindow();
}

void Game::selectImbuementItem(uint16_t itemId, const Position& position, uint8_t stackPos)
{
    if (canAct()) m_protocolGame->sendSelectImbuementTarget(ImbuementTargetItem, itemId, position, stackPos);
}

void Game::selectImbuementScroll()
{
    // A scroll is chosen without naming an item, so the id, the place and the stack position are
    // only fillers here.
    if (canAct()) m_protocolGame->sendSelectImbuementTarget(ImbuementTargetScroll, 0, Position(), 0);
}

void Game::imbuementDurations(bool isOpen)
{
    if (canAct()) m_protocolGame->sendImbuementDurations(isOpen);
}

void Game::openWheel(uint32_t playerId)
{
    if (canAct()) m_protocolGame->sendOpenWheel(playerId);
}

void Game::gemAction(uint8_t action, uint16_t parameter, uint8_t position)
{
    if (canAct()) m_protocolGame->sendWheelGemAction(action, parameter, position);
}

void Game::sendApplyWheelPoints(const std::vector<uint16_t>& slotPoints, uint16_t greenGem, uint16_t redGem,
                                uint16_t aquaGem, uint16_t purpleGem)
{
    if (canAct()) m_protocolGame->sendApplyWheelPoints(slotPoints, greenGem, redGem, aquaGem, purpleGem);
}

void Game::sendWeaponProficiencyAction(uint8_t action, uint16_t itemId)
{
    if (canAct()) m_protocolGame->sendWeaponProficiencyAction(action, itemId);
}

void Game::sendWeaponProficiencyApply(uint16_t itemId, const std::vector<uint8_t>& firstList,
                                      const std::vector<uint8_t>& secondList)
{
    if (!canAct()) return;
    // Entries are paired by index and the longer list loses its tail: lists of 3 and 5 entries
    // give 3 pairs.
    const std::size_t pairs = std::min(firstList.size(), secondList.size());
    // The count travels as one byte and must match the pairs that follow it.
    if (pairs > UINT8_MAX) {
        // 255 pairs still go out. From 256 on the whole request is refused instead of being
        // shortened, so no partial choice is sent.
        g_logger.warning("sendWeaponProficiencyApply: {} pairs do not fit the request", pairs);
        return;
    }
    // The pair count never exceeds either list's size, so the end iterator stays inside both. The
    // cast gives the signed type that iterator arithmetic works in.
    const auto cut = [pairs](const std::vector<uint8_t>& list) {
        return std::vector<uint8_t>(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(pairs));
    };
    m_protocolGame->sendWeaponProficiencyApply(itemId, cut(firstList), cut(secondList));
}

void Game::sendStartOfflineTraining(uint8_t skill)
{
    if (canAct() && skill <= LastOfflineTrainingSkill) m_protocolGame->sendStartOfflineTraining(skill);
}

void Game::sendTutorialChangeVocation(uint8_t vocation)
{
    if (canAct()) m_protocolGame->sendTutorialChangeVocation(vocation);
}

void Game::changeMapAwareRange(uint8_t xRange, uint8_t yRange)
{
    // Besides an active session this needs the feature switched on; without it the new range is
    // dropped silently.
    if (canAct() && getFeature(Qel::GameMapAwareRange)) m_protocolGame->sendChangeMapAwareRange(xRange, yRange);
}

// resetSessionState turns m_exivaOptionsAllowed off, so a permission from an earlier session never
// carries over into the next one.
void Game::sendExivaOptions(bool first, bool second, bool third, bool fourth, bool fifth, bool sixth,
                            const std::vector<std::string>& firstNames, const std::vector<std::string>& secondNames,
                            const std::vector<std::string>& thirdNames, const std::vector<std::string>& fourthNames)
{
    // The server tells at login whether it takes these options at all.
    if (canAct() && m_exivaOptionsAllowed)
        m_protocolGame->sendExivaOptions(first, second, third, fourth, fifth, sixth, firstNames, secondNames,
                                         thirdNames, fourthNames);
}
