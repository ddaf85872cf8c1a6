/*
 * Sends the player's requests for outfits, quests, inspection, the cyclopedia, bestiary and
 * bosstiary, highscores, blessings and daily rewards. Each method checks canAct() and hands its
 * arguments to the matching protocol call; when the check fails, the request is dropped silently.
 * Nothing is stored and nothing is returned, so a caller cannot tell from the call whether a
 * message went out. A few methods test more than that, such as a protocol feature or a range of
 * values.
 */
#include "client/game/game.h"
#include "client/protocol/protocolgame.h" // the session's actions go out through the protocol
#include "framework/core/logger.h"

void Game::requestOutfit()
{
    if (canAct()) m_protocolGame->sendRequestOutfit();
}

void Game::changeOutfit(const Outfit& outfit)
{
    if (canAct()) m_protocolGame->sendChangeOutfit(outfit);
}

void Game::mount(bool mount)
{
    // Tested before the feature, so that a call while the player cannot act returns quietly and
    // logs no error.
    if (!canAct()) return;
    if (!getFeature(Qel::GamePlayerMounts)) {
        g_logger.error("ProtocolGame::sendMountStatus does not support the current protocol.");
        return;
    }
    m_protocolGame->sendMountStatus(mount);
}

void Game::requestQuestLog()
{
    if (canAct()) m_protocolGame->sendRequestQuestLog();
}

void Game::requestQuestLine(uint16_t questId)
{
    if (canAct()) m_protocolGame->sendRequestQuestLine(questId);
}

// The first two flags are booleans but the third is a full byte, so it can carry values other than
// 0 and 1.
void Game::sendRequestTrackerQuestLog(const std::vector<uint16_t>& questIds, bool firstFlag, bool secondFlag,
                                      uint8_t thirdFlag)
{
    if (canAct()) m_protocolGame->sendRequestTrackerQuestLog(questIds, firstFlag, secondFlag, thirdFlag);
}

void Game::answerModalDialog(uint32_t dialogId, uint8_t button, uint8_t choice)
{
    if (canAct()) m_protocolGame->sendAnswerModalDialog(dialogId, button, choice);
}

void Game::inspectionNormalObject(const Position& position)
{
    if (canAct()) m_protocolGame->sendInspectionNormalObject(position);
}

void Game::inspectionObject(Qel::InspectObjectTypes type, uint16_t itemId, uint8_t index)
{
    if (!canAct()) return;
    // Types other than 1, 3 and 4 are dropped without a message, so type 2 sends nothing. Objects
    // known by their map position go through inspectionNormalObject instead.
    if (type != 1 && type != 3 && type != 4) return;
    m_protocolGame->sendInspectionObject(type, itemId, index);
}

// The protocol call takes the detail first and the creature id second, the reverse of this
// signature. Id 0 stands for no creature and is not sent.
void Game::inspectCharacter(uint32_t creatureId, uint8_t detail)
{
    if (canAct() && creatureId != 0) m_protocolGame->sendInspectCharacter(detail, creatureId);
}

void Game::requestCharacterInfo(uint32_t playerId, Qel::CyclopediaCharacterInfoType_t type, uint16_t entriesPerPage,
                                uint16_t page)
{
    if (canAct()) m_protocolGame->sendCyclopediaRequestCharacterInfo(playerId, type, entriesPerPage, page);
}

void Game::sendCyclopediaHouseAuction(Qel::CyclopediaHouseAuctionType_t type, uint32_t houseId, uint32_t second,
                                      uint64_t bid, const std::string& name)
{
    if (canAct()) m_protocolGame->sendCyclopediaHouseAuction(type, houseId, second, bid, name);
}

void Game::requestBestiary()
{
    if (canAct()) m_protocolGame->sendRequestBestiary();
}

// The category name, the search switch and the race ids are all passed on together; nothing here
// checks that they fit each other.
void Game::requestBestiaryOverview(const std::string& categoryName, bool search, const std::vector<uint16_t>& raceIds)
{
    if (canAct()) m_protocolGame->sendRequestBestiaryOverview(categoryName, search, raceIds);
}

void Game::requestBestiarySearch(uint16_t raceId)
{
    if (canAct()) m_protocolGame->sendRequestBestiarySearch(raceId);
}

void Game::BuyCharmRune(uint8_t action, uint8_t charmId, uint16_t raceId)
{
    if (canAct()) m_protocolGame->sendBuyCharmRune(action, charmId, raceId);
}

void Game::sendStatusTrackerBestiary(uint16_t raceId, bool status)
{
    if (canAct()) m_protocolGame->sendStatusTrackerBestiary(raceId, status);
}

void Game::requestBosstiaryInfo()
{
    if (canAct()) m_protocolGame->sendRequestBosstiaryInfo();
}

void Game::requestBossSlootInfo()
{
    if (canAct()) m_protocolGame->sendRequestBossSlotInfo();
}

// The race id is 32 bits wide here, while the bestiary requests take 16 bits.
void Game::requestBossSlotAction(uint8_t action, uint32_t raceId)
{
    if (canAct()) m_protocolGame->sendRequestBossSlotAction(action, raceId);
}

// Page and page size are passed on unchecked, so the caller has to keep them in range.
void Game::requestHighscore(uint8_t action, uint8_t category, uint32_t vocation, const std::string& world,
                            uint8_t worldType, uint8_t battlEye, uint16_t page, uint8_t entriesPerPage)
{
    if (canAct())
        m_protocolGame->sendRequestHighscore(action, category, vocation, world, worldType, battlEye, page,
                                             entriesPerPage);
}

void Game::requestBless()
{
    if (canAct()) m_protocolGame->sendRequestBless();
}

void Game::sendOpenRewardWall()
{
    if (canAct()) m_protocolGame->sendOpenRewardWall();
}

void Game::requestOpenRewardHistory()
{
    if (canAct()) m_protocolGame->sendOpenRewardHistory();
}

// Being a map, items holds each item id once and in ascending order, with one byte of amount per
// id; more than 255 of one item cannot be expressed.
void Game::requestGetRewardDaily(uint8_t bonusShrine, const std::map<uint16_t, uint8_t>& items)
{
    if (canAct()) m_protocolGame->sendGetRewardDaily(bonusShrine, items);
}

void Game::sendGmTeleport(const Position& position)
{
    if (canAct()) m_protocolGame->sendGmTeleport(position);
}
