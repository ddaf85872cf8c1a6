#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/appearance/outfit.h"
#include "client/const.h"
#include "client/declarations.h"
#include "client/protocol/cyclopediarecords.h"
#include "client/protocol/preyrecords.h"
#include "client/protocol/storerecords.h"
#include "framework/core/position.h"
#include "framework/net/protocol.h"

// The connection to a game world. The session stores the login credentials
// here and nowhere else; each client request is one virtual send, so tests put
// a recording protocol in its place.
class ProtocolGame : public Protocol
{
public:
    ProtocolGame() = default;
    ~ProtocolGame() override;

    static ProtocolGamePtr create() { return std::make_shared<ProtocolGame>(); }

    // Rebuilds the table of client message modes to the server's for a protocol version.
    static void buildMessageModesMap(int version);
    static uint8_t translateMessageModeToServer(Qel::MessageMode mode);
    static uint8_t translateMessageModeFromServer(uint8_t code);
    // The session's client version, which every layout choice of the messages reads.
    static uint16_t clientVersion();

    // Written by the session in this order before it connects.
    virtual void setAccountName(const std::string& account) { m_accountName = account; }
    virtual void setAccountPassword(const std::string& password) { m_accountPassword = password; }
    virtual void setAuthenticatorToken(const std::string& token) { m_authenticatorToken = token; }
    virtual void setSessionKey(const std::string& sessionKey) { m_sessionKey = sessionKey; }
    virtual void setCharacterName(const std::string& characterName) { m_characterName = characterName; }
    // Named in the warning about a login that travels unencrypted.
    void setWorldHost(const std::string& host) { m_worldHost = host; }

    // Reads the records of one message until it is exhausted; nothing a handler throws leaves it.
    void parseMessage(const InputMessagePtr& msg);

    // Builds the login message and sends it; a login that cannot be built ends the session.
    void sendLoginPacket(uint32_t challengeTimestamp, uint8_t challengeRandom);

    bool isFirstMessagePending() const { return m_firstRecv; }
    bool isGameInitialized() const { return m_gameInitialized; }
    bool isExtendedOpcodeEnabled() const { return m_enableSendExtendedOpcode; }
    uint32_t getReceivedPacketsCount() const { return m_receivedPacketsCount; }
    uint32_t getReceivedPacketsSize() const { return m_receivedPacketsSize; }

    // The wire readers of world things the message handlers share.
    static Position getPosition(const InputMessagePtr& msg);
    // Reads the u16 id first when id is 0; an id that makes no item ends the message.
    static Outfit getOutfit(const InputMessagePtr& msg, bool parseMount = true);
    static ItemPtr getItem(const InputMessagePtr& msg, int id = 0);
    // Reads the u16 marker first when type is 0; empty when no creature could be resolved.
    CreaturePtr getCreature(const InputMessagePtr& msg, int type = 0);
    ThingPtr getThing(const InputMessagePtr& msg);
    // A thing already on the map, by position and stack index or by creature id; empty when not found.
    ThingPtr getMappedThing(const InputMessagePtr& msg);
    // Each returns the number of following tiles to skip.
    int setTileDescription(const InputMessagePtr& msg, const Position& position);
    int setFloorDescription(const InputMessagePtr& msg, int x, int y, int z, int width, int height, int offset,
                            int skip);
    void setMapDescription(const InputMessagePtr& msg, int x, int y, int z, int width, int height);
    // Empty when the id is not registered.
    static PaperdollPtr getPaperdoll(const InputMessagePtr& msg);
    static void addCreatureIcon(const InputMessagePtr& msg, uint32_t id);
    // Whether items of the id carry a tier: those with an upgrade classification. An id without a
    // thing type has none, and its look-up must not log.
    static bool isClassifiedItem(uint16_t itemId);

    // From this client version on the player's stats and states come in their newer blocks.
    static constexpr uint16_t BlockStatsVersion = 1281;
    // The destiny wheel's slots, read and written in one fixed order.
    static constexpr int WheelSlots = 36;
    static constexpr uint32_t SecondsPerDay = 86400;

    static void addPosition(const OutputMessagePtr& message, const Position& position);

    // The task board's upgrade value at a level for upgrade k (0 to 3).
    static uint16_t taskUpgradeValue(uint32_t level, int k);
    // Seconds since 1970 for the weekly tasks' remaining days; null restores the system clock.
    using SecondsClock = int64_t (*)();
    static void setTaskBoardClock(SecondsClock clock);

    // Each send builds one fresh message and writes it at once; none checks the session, which
    // the calling action has done, and none logs what the message carries.
    virtual void sendLogout();
    virtual void sendChangeFightModes(uint8_t fightMode, uint8_t chaseMode, uint8_t safeFight, uint8_t pvpMode);
    virtual void sendExtendedOpcode(uint8_t opcode, const std::string& buffer);
    virtual void sendPing();
    virtual void sendAutoWalk(const std::vector<Qel::Direction>& path);
    virtual void sendWalk(Qel::Direction direction);
    virtual void sendTurn(Qel::Direction direction);
    virtual void sendStop();
    virtual void sendLook(const Position& position, uint16_t thingId, uint8_t stackPos);
    virtual void sendLookCreature(uint32_t creatureId);
    virtual void sendMove(const Position& fromPos, uint16_t thingId, uint8_t stackPos, const Position& toPos,
                          uint16_t count);
    virtual void sendRotateItem(const Position& position, uint16_t itemId, uint8_t stackPos);
    virtual void sendWrapItem(const Position& position, uint16_t itemId, uint8_t stackPos);
    virtual void sendUpContainer(uint8_t containerId);
    virtual void sendCloseContainer(uint8_t containerId);
    virtual void sendRefreshContainer(uint8_t containerId);
    virtual void sendRequestItemInfo(uint8_t subType, uint16_t itemId, uint8_t index);
    virtual void sendBrowseField(const Position& position);
    virtual void sendSeekInContainer(uint8_t containerId, uint16_t index);
    virtual void sendStashWithdraw(uint16_t itemId, uint32_t count, uint8_t stackPos);
    virtual void sendStashAction(uint8_t action, const Position& position, uint16_t itemId, uint8_t stackPos,
                                 uint32_t count);
    // The null position goes out as zeros.
    virtual void sendQuickLoot(uint8_t variant, const Position& position, uint16_t itemId, uint8_t stackPos);
    virtual void sendQuickLootBlackWhiteList(uint8_t filter, uint16_t size, const std::vector<uint16_t>& itemIds);
    virtual void sendAttack(uint32_t creatureId, uint32_t seq);
    virtual void sendFollow(uint32_t creatureId, uint32_t seq);
    virtual void sendCancelAttackAndFollow();
    virtual void sendInviteToParty(uint32_t creatureId);
    virtual void sendJoinParty(uint32_t creatureId);
    virtual void sendRevokeInvitation(uint32_t creatureId);
    virtual void sendPassLeadership(uint32_t creatureId);
    virtual void sendLeaveParty();
    virtual void sendShareExperience(bool active);
    virtual void sendOpenPrivateChannel(const std::string& name);
    virtual void sendRequestChannels();
    virtual void sendJoinChannel(uint16_t channelId);
    virtual void sendLeaveChannel(uint16_t channelId);
    virtual void sendCloseNpcChannel();
    virtual void sendOpenOwnChannel();
    virtual void sendInviteToOwnChannel(const std::string& name);
    virtual void sendExcludeFromOwnChannel(const std::string& name);
    virtual void sendAddVip(const std::string& name);
    virtual void sendRemoveVip(uint32_t playerId);
    virtual void sendEditVipGroups(uint8_t action, uint8_t groupId, const std::string& name);
    virtual void sendEditText(uint32_t textId, const std::string& text);
    virtual void sendEditList(uint8_t doorId, uint32_t listId, const std::string& text);
    virtual void sendOpenRuleViolation(const std::string& reporter);
    virtual void sendCloseRuleViolation(const std::string& reporter);
    virtual void sendCancelRuleViolation();
    virtual void sendBugReport(const std::string& comment);
    virtual void sendRuleViolation(const std::string& target, uint8_t reason, uint8_t action,
                                   const std::string& comment, const std::string& statement, uint16_t statementId,
                                   bool ipBanishment);
    virtual void sendDebugReport(const std::string& a, const std::string& b, const std::string& c,
                                 const std::string& d);
    virtual void sendInspectNpcTrade(uint16_t itemId, uint16_t count);
    virtual void sendSellItem(uint16_t itemId, uint8_t subType, uint16_t amount, bool ignoreEquipped);
    virtual void sendCloseNpcTrade();
    virtual void sendRequestTrade(const Position& position, uint16_t itemId, uint8_t stackPos, uint32_t creatureId);
    virtual void sendInspectTrade(bool counterOffer, uint8_t index);
    virtual void sendAcceptTrade();
    virtual void sendRejectTrade();
    virtual void sendBuyStoreOffer(uint32_t offerId, uint8_t productType, const std::string& text, uint8_t byte,
                                   const std::string& secondText);
    virtual void sendRequestTransactionHistory(uint32_t page, uint32_t entriesPerPage);
    virtual void sendRequestStore(uint8_t request, const std::string& text, const std::string& secondText,
                                  uint8_t first, uint8_t second, uint32_t offerId);
    virtual void sendOpenStore(uint8_t serviceType, const std::string& category);
    virtual void sendTransferCoins(const std::string& recipient, uint32_t amount);
    virtual void sendOpenTransactionHistory(uint8_t entriesPerPage);
    virtual void sendMarketLeave();
    // The tier is written only for items whose type has an upgrade classification.
    virtual void sendMarketBrowse(uint8_t browseId, uint16_t itemId, uint8_t tier);
    virtual void sendMarketCreateOffer(uint8_t type, uint16_t itemId, uint8_t tier, uint16_t amount, uint64_t price,
                                       bool anonymous);
    virtual void sendMarketCancelOffer(uint32_t timestamp, uint16_t counter);
    virtual void sendMarketAcceptOffer(uint32_t timestamp, uint16_t counter, uint16_t amount);
    virtual void sendRequestOutfit();
    virtual void sendMountStatus(bool mount);
    virtual void sendRequestQuestLog();
    virtual void sendRequestQuestLine(uint16_t questId);
    virtual void sendAnswerModalDialog(uint32_t dialogId, uint8_t button, uint8_t choice);
    virtual void sendInspectionNormalObject(const Position& position);
    virtual void sendInspectionObject(uint8_t type, uint16_t itemId, uint8_t count);
    virtual void sendInspectCharacter(uint8_t detail, uint32_t creatureId);
    virtual void sendCyclopediaRequestCharacterInfo(uint32_t playerId, uint8_t type, uint16_t entriesPerPage,
                                                    uint16_t page);
    virtual void sendCyclopediaHouseAuction(uint8_t type, uint32_t first, uint32_t second, uint64_t amount,
                                            const std::string& text);
    virtual void sendRequestBestiary();
    virtual void sendRequestBestiaryOverview(const std::string& category, bool search,
                                             const std::vector<uint16_t>& raceIds);
    virtual void sendRequestBestiarySearch(uint16_t raceId);
    virtual void sendBuyCharmRune(uint8_t action, uint8_t charmId, uint16_t raceId);
    virtual void sendStatusTrackerBestiary(uint16_t raceId, bool status);
    virtual void sendRequestBosstiaryInfo();
    virtual void sendRequestBossSlotInfo();
    virtual void sendRequestBossSlotAction(uint8_t action, uint32_t raceId);
    virtual void sendRequestBless();
    virtual void sendOpenRewardWall();
    virtual void sendOpenRewardHistory();
    virtual void sendGmTeleport(const Position& position);
    virtual void sendPreyAction(uint8_t slot, uint8_t action, uint16_t option);
    virtual void sendPreyRequest();
    virtual void sendSoulsealFight(uint16_t raceId);
    virtual void sendStartOfflineTraining(uint8_t skill);
    virtual void sendTutorialChangeVocation(uint8_t vocation);
    virtual void sendForgeRequest(uint8_t action, uint8_t first, uint16_t second, uint8_t third, uint16_t fourth,
                                  uint8_t fifth, uint8_t sixth);
    // Writes the page's low byte.
    virtual void sendForgeBrowseHistory(uint16_t page);
    virtual void sendApplyImbuement(uint8_t slot, uint32_t imbuementId, bool protection);
    virtual void sendClearImbuement(uint8_t slot);
    virtual void sendCloseImbuingWindow();
    virtual void sendImbuementDurations(bool isOpen);
    virtual void sendOpenWheel(uint32_t playerId);
    virtual void sendWeaponProficiencyAction(uint8_t action, uint16_t itemId);
    virtual void sendWeaponProficiencyApply(uint16_t itemId, const std::vector<uint8_t>& firstList,
                                            const std::vector<uint8_t>& secondList);
    virtual void sendChangeMapAwareRange(uint8_t xRange, uint8_t yRange);
    virtual void sendUseItem(const Position& position, uint16_t itemId, uint8_t stackPos, uint8_t index);
    virtual void sendUseItemWith(const Position& fromPos, uint16_t itemId, uint8_t fromStackPos, const Position& toPos,
                                 uint16_t toThingId, uint8_t toStackPos);
    virtual void sendUseOnCreature(const Position& position, uint16_t itemId, uint8_t stackPos, uint32_t creatureId);
    virtual void sendEquipItemWithTier(uint16_t itemId, uint8_t tier);
    virtual void sendEquipItemWithCountOrSubType(uint16_t itemId, uint16_t countOrSubType);
    virtual void sendBuyItem(uint16_t itemId, uint8_t subType, uint16_t amount, bool ignoreCapacity,
                             bool buyWithBackpack);
    // An empty text sends nothing; 256 bytes or more log "message too large" and send nothing.
    virtual void sendTalk(Qel::MessageMode mode, uint16_t channelId, const std::string& receiver,
                          const std::string& message);
    virtual void sendPartyAnalyzerAction(uint8_t action);
    virtual void sendRequestTrackerQuestLog(const std::vector<uint16_t>& questIds, bool firstFlag, bool secondFlag,
                                            uint8_t byte);
    virtual void sendChangeOutfit(const Outfit& outfit);
    virtual void sendEditVip(uint32_t playerId, const std::string& description, uint32_t iconId, bool notifyLogin,
                             const std::vector<uint8_t>& groupIds);
    virtual void sendWheelGemAction(uint8_t actionType, uint16_t parameter, uint8_t position);
    // Sends only while the session holds the server's permission.
    virtual void sendExivaOptions(bool first, bool second, bool third, bool fourth, bool fifth, bool sixth,
                                  const std::vector<std::string>& firstNames,
                                  const std::vector<std::string>& secondNames,
                                  const std::vector<std::string>& thirdNames,
                                  const std::vector<std::string>& fourthNames);
    virtual void sendSelectImbuementTarget(uint8_t type, uint16_t itemId, const Position& position, uint8_t stackPos);
    virtual void sendGetRewardDaily(uint8_t bonusShrine, const std::map<uint16_t, uint8_t>& items);
    virtual void sendRequestHighscore(uint8_t type, uint8_t category, uint32_t vocation, const std::string& world,
                                      uint8_t worldType, uint8_t battlEye, uint16_t page, uint8_t totalPages);
    // Byte fields are capped at 255; an action above 16 is logged and not sent.
    virtual void sendTaskBoardAction(uint8_t action, uint16_t first, uint16_t second);
    virtual void sendOpenContainerQuickLoot(uint8_t action, uint8_t category, const Position& position, uint16_t itemId,
                                            uint8_t stackPos, bool useMainAsFallback);
    virtual void sendApplyWheelPoints(const std::vector<uint16_t>& slotPoints, uint16_t greenGem, uint16_t redGem,
                                      uint16_t aquaGem, uint16_t purpleGem);
    // The local player's typing notice.
    virtual void sendTyping(bool typing);

protected:
    void onConnect() override;
    void onRecv(const InputMessagePtr& inputMessage) override;
    void onError(const std::error_code& error) override;

    void parsePendingGame(const InputMessagePtr& msg);
    void parseLogin(const InputMessagePtr& msg);
    void parseGMActions(const InputMessagePtr& msg);
    void parseEnterGame(const InputMessagePtr& msg);
    void parseUpdateNeeded(const InputMessagePtr& msg);
    void parseLoginError(const InputMessagePtr& msg);
    void parseLoginAdvice(const InputMessagePtr& msg);
    void parseLoginWait(const InputMessagePtr& msg);
    void parseSessionEnd(const InputMessagePtr& msg);
    void parsePing(const InputMessagePtr& msg);
    void parsePingBack(const InputMessagePtr& msg);
    // Feature 24 swaps the meaning of the two ping opcodes.
    void parsePingBackOrPing(const InputMessagePtr& msg);
    void parsePingOrPingBack(const InputMessagePtr& msg);
    void parseChallenge(const InputMessagePtr& msg);
    void parseExtendedOpcode(const InputMessagePtr& msg);
    void parseServerError(const InputMessagePtr& msg);
    void parseCanReportBugs(const InputMessagePtr& msg);
    void parseSupplyStashAvailability(const InputMessagePtr& msg);
    void parseWalkLock(const InputMessagePtr& msg);
    // The small records whose fields are read and dropped.
    void skipU8(const InputMessagePtr& msg);
    void skipU8Pair(const InputMessagePtr& msg);
    void skipU16(const InputMessagePtr& msg);
    void skipU32(const InputMessagePtr& msg);
    void skipU32AndU8(const InputMessagePtr& msg);
    // A u32 size, then that many bytes.
    void skipByteBlock(const InputMessagePtr& msg);
    // A u32, a kind byte and a byte, then one byte more for kind 1.
    void skipShortRecord(const InputMessagePtr& msg);
    // A u32, seven bytes, a u32, then a u16-counted list of u32 ids.
    void skipIdListRecord(const InputMessagePtr& msg);
    void parseNoFields(const InputMessagePtr& msg);

    void parseBlessDialog(const InputMessagePtr& msg);
    void parseBlessings(const InputMessagePtr& msg);
    void parseCancelTarget(const InputMessagePtr& msg);
    void parseDeath(const InputMessagePtr& msg);
    void parseMultiUseCooldown(const InputMessagePtr& msg);
    void parseOpenPvpSituations(const InputMessagePtr& msg);
    void parsePlayerModes(const InputMessagePtr& msg);
    void parsePlayerSkills(const InputMessagePtr& msg);
    void parsePlayerStates(const InputMessagePtr& msg);
    void parsePlayerStats(const InputMessagePtr& msg);
    void parsePremiumVocationSpells(const InputMessagePtr& msg);
    void parseResourceBalance(const InputMessagePtr& msg);
    void parseRestingAreaState(const InputMessagePtr& msg);
    void parseSingleResourceBalance(const InputMessagePtr& msg);
    void parseSpellCooldown(const InputMessagePtr& msg);
    void parseSpellGroupCooldown(const InputMessagePtr& msg);
    void parseUnjustifiedStats(const InputMessagePtr& msg);
    void parseVirtueData(const InputMessagePtr& msg);
    void skipPlayerDataList(const InputMessagePtr& msg);
    // The session's local player for a player-state message; without one the message's values
    // are read and dropped, with a debug line naming the operation.
    const LocalPlayerPtr& statePlayer(const char* operation) const;

    void parseStoreCategories(const InputMessagePtr& msg);
    void parseStoreOffers(const InputMessagePtr& msg);
    void parseStoreTransactionHistory(const InputMessagePtr& msg);
    void parseStorePurchase(const InputMessagePtr& msg);
    void parseStoreOfferDescriptions(const InputMessagePtr& msg);
    void parseStoreCoins(const InputMessagePtr& msg);
    void parseStoreError(const InputMessagePtr& msg);

    // The enter message's row: the layout of the client version.
    void parseMarketEnterByVersion(const InputMessagePtr& msg);
    void parseMarketEnter(const InputMessagePtr& msg);
    void parseMarketEnterLegacy(const InputMessagePtr& msg);
    void parseMarketDetail(const InputMessagePtr& msg);
    void parseMarketBrowse(const InputMessagePtr& msg);
    // Reads the tier byte only above the old market and for classified items; else 0.
    uint8_t getMarketTier(const InputMessagePtr& msg, uint16_t itemId, uint16_t version);
    std::map<int, std::string> getMarketDescriptions(const InputMessagePtr& msg, uint16_t version);
    std::vector<MarketStatisticsRow> getMarketStatistics(const InputMessagePtr& msg, uint8_t type, uint32_t dayTime,
                                                         bool wide);
    // Raises g_game.onMarketReadOffer for the offer it read.
    MarketOffer readMarketOffer(const InputMessagePtr& msg, uint8_t action, uint16_t browseValue);

    void parseBosstiaryInfo(const InputMessagePtr& msg);
    void parseBosstiarySlots(const InputMessagePtr& msg);
    void parseBossCooldown(const InputMessagePtr& msg);
    void parseBestiaryRaces(const InputMessagePtr& msg);
    void parseBestiaryOverview(const InputMessagePtr& msg);
    void parseBestiaryMonsterData(const InputMessagePtr& msg);
    void parseBestiaryCharmsData(const InputMessagePtr& msg);
    void parseCyclopediaTracker(const InputMessagePtr& msg);
    // The 0xB1 row: highscores from 1310, the rule-violation lock below.
    void parseHighscoresByVersion(const InputMessagePtr& msg);
    void parseHighscores(const InputMessagePtr& msg);
    // The inspection record of the inspection message and of the cyclopedia's inspection page.
    CharacterInspection getCharacterInspection(const InputMessagePtr& msg, uint8_t itemCount, uint32_t creatureId);
    InspectionDescriptions getInspectionDescriptions(const InputMessagePtr& msg, uint8_t count);

    // The cyclopedia's character pages, one per sub-type.
    void parseCyclopediaCharacterInfo(const InputMessagePtr& msg);
    void skipCyclopediaBaseInformation(const InputMessagePtr& msg);
    void parseCyclopediaCharacterGeneralStats(const InputMessagePtr& msg);
    void parseCyclopediaCharacterCombatStats(const InputMessagePtr& msg);
    void parseCyclopediaCharacterRecentEntries(const InputMessagePtr& msg, bool pvpKills);
    void parseCyclopediaCharacterItemSummary(const InputMessagePtr& msg);
    void parseCyclopediaCharacterAppearances(const InputMessagePtr& msg);
    void parseCyclopediaCharacterStoreSummary(const InputMessagePtr& msg);
    void parseCyclopediaCharacterBadges(const InputMessagePtr& msg);
    void skipCyclopediaTitles(const InputMessagePtr& msg);
    void parseCyclopediaCharacterOffenceStats(const InputMessagePtr& msg);
    void parseCyclopediaCharacterDefenceStats(const InputMessagePtr& msg);
    void parseCyclopediaCharacterMiscStats(const InputMessagePtr& msg);

    void parseInspection(const InputMessagePtr& msg);
    void parseInspectionState(const InputMessagePtr& msg);
    void parseEditText(const InputMessagePtr& msg);
    void parseEditList(const InputMessagePtr& msg);
    void parseOpenOutfitWindow(const InputMessagePtr& msg);
    void parseExivaOptions(const InputMessagePtr& msg);
    void parseQuestLog(const InputMessagePtr& msg);
    void parseQuestLine(const InputMessagePtr& msg);
    void parseQuestTracker(const InputMessagePtr& msg);
    void parseVipAdd(const InputMessagePtr& msg);
    void parseVipState(const InputMessagePtr& msg);
    void parseVipGroupData(const InputMessagePtr& msg);
    void parseModalDialog(const InputMessagePtr& msg);
    void parseOfflineTrainingDialog(const InputMessagePtr& msg);
    void parseTutorialHint(const InputMessagePtr& msg);
    void parseKillTracker(const InputMessagePtr& msg);
    // Raises at most one analyzer state per second of the program clock.
    void parsePartyAnalyzer(const InputMessagePtr& msg);
    void parseImbuementTracker(const InputMessagePtr& msg);
    void parseImpactTracker(const InputMessagePtr& msg);
    void skipItemCounts(const InputMessagePtr& msg);
    void parseSupplyTracker(const InputMessagePtr& msg);
    void parseLootStats(const InputMessagePtr& msg);

    void parseTalk(const InputMessagePtr& msg);
    void parseChannelList(const InputMessagePtr& msg);
    void parseOpenChannel(const InputMessagePtr& msg);
    void parseOpenPrivateChannel(const InputMessagePtr& msg);
    void parseOpenOwnPrivateChannel(const InputMessagePtr& msg);
    void parseCloseChannel(const InputMessagePtr& msg);
    void parseRuleViolationChannel(const InputMessagePtr& msg);
    void parseRuleViolationRemove(const InputMessagePtr& msg);
    void parseRuleViolationCancel(const InputMessagePtr& msg);
    void parseRuleViolationLock(const InputMessagePtr& msg);
    void parseTextMessage(const InputMessagePtr& msg);
    void parseChannelEvent(const InputMessagePtr& msg);
    void parseNpcChatWindow(const InputMessagePtr& msg);

    void parseOpenContainer(const InputMessagePtr& msg);
    void parseCloseContainer(const InputMessagePtr& msg);
    void parseContainerAddItem(const InputMessagePtr& msg);
    void parseContainerUpdateItem(const InputMessagePtr& msg);
    void parseContainerRemoveItem(const InputMessagePtr& msg);
    void parseAddInventoryItem(const InputMessagePtr& msg);
    void parseRemoveInventoryItem(const InputMessagePtr& msg);
    void parseOpenNpcTrade(const InputMessagePtr& msg);
    void parsePlayerGoods(const InputMessagePtr& msg);
    void parseCloseNpcTrade(const InputMessagePtr& msg);
    void parseOwnTrade(const InputMessagePtr& msg);
    void parseCounterTrade(const InputMessagePtr& msg);
    void parseCloseTrade(const InputMessagePtr& msg);
    void parseItemInfo(const InputMessagePtr& msg);
    void parsePlayerInventory(const InputMessagePtr& msg);
    void parseQuickLootContainers(const InputMessagePtr& msg);
    void parseSupplyStash(const InputMessagePtr& msg);
    void skipItemList(const InputMessagePtr& msg);

    void parseFeatureSwitches(const InputMessagePtr& msg);
    void parseTaskBoardData(const InputMessagePtr& msg);
    void parseBountyTaskData(const InputMessagePtr& msg);
    void parseWeeklyTaskData(const InputMessagePtr& msg);
    void parseTaskHuntingShopData(const InputMessagePtr& msg);
    void parseDailyRewardCollectionState(const InputMessagePtr& msg);
    void parseRewardWall(const InputMessagePtr& msg);
    void parseDailyReward(const InputMessagePtr& msg);
    void parseRewardHistory(const InputMessagePtr& msg);
    void parsePreyFreeRerolls(const InputMessagePtr& msg);
    void parsePreyTimeLeft(const InputMessagePtr& msg);
    void parsePreyData(const InputMessagePtr& msg);
    void parsePreyRerollPrice(const InputMessagePtr& msg);

    // The rows of 0x86, 0x87 and 0x8A: forge messages from 1281 on.
    void parseForgeDataByVersion(const InputMessagePtr& msg);
    void parseOpenForgeByVersion(const InputMessagePtr& msg);
    void parseForgeResultByVersion(const InputMessagePtr& msg);
    void parseForgeData(const InputMessagePtr& msg);
    void parseOpenForge(const InputMessagePtr& msg);
    void parseForgeHistory(const InputMessagePtr& msg);
    void parseCloseForge(const InputMessagePtr& msg);
    void parseForgeResult(const InputMessagePtr& msg);
    void parseImbuementWindow(const InputMessagePtr& msg);
    Imbuement getImbuementInfo(const InputMessagePtr& msg);
    void parseCloseImbuementWindow(const InputMessagePtr& msg);
    void parseOpenWheelWindow(const InputMessagePtr& msg);
    void parseWeaponProficiency(const InputMessagePtr& msg);
    void parseWeaponProficiencyExperience(const InputMessagePtr& msg);
    void parsePassiveData(const InputMessagePtr& msg);
    void parseSoulseals(const InputMessagePtr& msg);
    void skipSubtypeData(const InputMessagePtr& msg);
    void skip36Bytes(const InputMessagePtr& msg);

    void parseChangeMapAwareRange(const InputMessagePtr& msg);
    void parseMapShader(const InputMessagePtr& msg);
    void parseFloorDescription(const InputMessagePtr& msg);
    void parseMapDescription(const InputMessagePtr& msg);
    void parseMapMoveNorth(const InputMessagePtr& msg);
    void parseMapMoveEast(const InputMessagePtr& msg);
    void parseMapMoveSouth(const InputMessagePtr& msg);
    void parseMapMoveWest(const InputMessagePtr& msg);
    void parseUpdateTile(const InputMessagePtr& msg);
    void parseTileAddThing(const InputMessagePtr& msg);
    void parseTileTransformThing(const InputMessagePtr& msg);
    void parseTileRemoveThing(const InputMessagePtr& msg);
    void parseCreatureMove(const InputMessagePtr& msg);
    void parseClientEvent(const InputMessagePtr& msg);
    void parseWorldLight(const InputMessagePtr& msg);
    void parseMagicEffect(const InputMessagePtr& msg);
    // The 0x84 row: the removal from 1320 on, the animated text before.
    void parseRemoveMagicEffectOrText(const InputMessagePtr& msg);
    void parseRemoveMagicEffect(const InputMessagePtr& msg);
    void parseAnimatedText(const InputMessagePtr& msg);
    void parseDistanceMissile(const InputMessagePtr& msg);
    void parseFloorChangeUp(const InputMessagePtr& msg);
    void parseFloorChangeDown(const InputMessagePtr& msg);
    void parseAutomapFlag(const InputMessagePtr& msg);
    void parseCancelWalk(const InputMessagePtr& msg);
    void parseWorldTime(const InputMessagePtr& msg);

    void parseAttachedEffect(const InputMessagePtr& msg);
    void parseDetachEffect(const InputMessagePtr& msg);
    void parseCreatureShader(const InputMessagePtr& msg);
    void parseCreatureTyping(const InputMessagePtr& msg);
    void parseAttachPaperdoll(const InputMessagePtr& msg);
    void parseDetachPaperdoll(const InputMessagePtr& msg);
    void parseCreatureMark(const InputMessagePtr& msg);
    void parseTrappers(const InputMessagePtr& msg);
    void parseCreatureData(const InputMessagePtr& msg);
    void parseCreatureHealth(const InputMessagePtr& msg);
    void parseCreatureLight(const InputMessagePtr& msg);
    void parseCreatureOutfit(const InputMessagePtr& msg);
    void parseCreatureSpeed(const InputMessagePtr& msg);
    void parseCreatureSkulls(const InputMessagePtr& msg);
    void parseCreatureShields(const InputMessagePtr& msg);
    void parseCreatureUnpass(const InputMessagePtr& msg);
    void parseCreaturesMark(const InputMessagePtr& msg);
    void parsePlayerHelpers(const InputMessagePtr& msg);
    void parseCreatureType(const InputMessagePtr& msg);

    // Debug lines of the message handlers; the logger drops them, a test reads them here.
    virtual void logDebug(const std::string& line) const;

    // Ends the session this protocol holds, the way a connection error does.
    void endSession(const std::error_code& error);
    void wipeCredentials();

    bool m_firstRecv{true};
    bool m_gameInitialized{false};
    bool m_enableSendExtendedOpcode{false};
    bool m_mapKnown{false};
    // The aware range last asked of the server (width, height): an answer up to it is honest.
    uint8_t m_askedAwareWidth{0};
    uint8_t m_askedAwareHeight{0};
    bool m_loginSent{false};
    int64_t m_partyAnalyzerTime{0};
    // When the last screenshot request went to the scripts; none yet while unset.
    std::optional<int64_t> m_screenshotTime;
    std::string m_worldHost;
    std::string m_accountName;
    std::string m_accountPassword;
    std::string m_authenticatorToken;
    std::string m_sessionKey;
    std::string m_characterName;
    uint32_t m_receivedPacketsCount{0};
    uint32_t m_receivedPacketsSize{0};
    LocalPlayerPtr m_localPlayer;

private:
    using Handler = void (*)(ProtocolGame&, const InputMessagePtr&);
    static const Handler* handlers();
    // What a message's records share about the script's hook: the thread the message is read on,
    // and the engine's change count at which a read on the Lua thread last found no hook.
    struct HookScan
    {
        bool onLuaThread;
        uint64_t quietAt;
    };
    // One record whose opcode was read: the script's hook first, then the opcode table's
    // handler. False when the script handled it.
    // Defined inline in the receive loop's file, its only user.
    inline bool parseRecord(const InputMessagePtr& msg, uint8_t opcode, int prevOpcode, HookScan& scan);
    // Whether a read of "onOpcode" on the object found a hook when last made, and when that was.
    LuaObject::FieldLookUpCheck m_opcodeHookCheck;
    // The script's "onOpcode" for one record; true when it handled the record, which else is left
    // whole for the handler. Out of line: the records no script sees need none of its frame.
    [[gnu::noinline]] bool callOpcodeHook(const InputMessagePtr& msg, int opcode);
    void logUnknownOpcode(const InputMessagePtr& msg, int opcode, int prevOpcode);
    void logParseError(const InputMessagePtr& msg, int opcode, int prevOpcode, const char* what);
    // A map move: the strip that comes into view, then the new centre.
    void parseMapMove(const InputMessagePtr& msg, Qel::Direction direction);
    // The local player onto a map description's centre; answers the old position.
    Position enterMapCentre(const Position& centre);
    // The posted map events and the teleport of a description of the player's floor.
    void announceMapCentre(const Position& centre, const Position& oldPos);
    // The requests that are their opcode alone or followed by one field.
    void sendOpcode(uint8_t opcode);
    void sendOpcodeU8(uint8_t opcode, uint8_t value);
    void sendOpcodeU16(uint8_t opcode, uint16_t value);
    void sendOpcodeU32(uint8_t opcode, uint32_t value);
    void sendOpcodeString(uint8_t opcode, const std::string& value);
    // A channel's id and name; the name lists some servers send after them are dropped.
    std::pair<uint16_t, std::string> readChannel(const InputMessagePtr& msg);
    // The creature a message names; an unknown id logs a debug line naming the handler.
    CreaturePtr findCreature(uint32_t id, const char* handler) const;
    // A trade offer's owner name and items.
    static std::string readTradeItems(const InputMessagePtr& msg, std::vector<ItemPtr>& items);
};
