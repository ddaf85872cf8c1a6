/*
 * Defines the entry points through which the client asks the server for something: walking, items,
 * chat, trade, store, market and the various game windows. Each one makes a single call to
 * notBuilt with its own name, which logs an error and returns, so no OutputMessage is created here
 * and no state changes. The parameters are unnamed because the bodies do not use them; their types
 * and order are the contract with the callers. A caller gets no result back, and the log line is
 * the only trace of a call.
 */
#include "client/protocolgame.h"

// The client requests. Their bytes are built by the protocol's message work.

void ProtocolGame::sendAutoWalk(const std::vector<Qel::Direction>&)
{
    // The text is put after "ProtocolGame::" in the log, giving "ProtocolGame::sendAutoWalk: this
    // message is not built yet". It is a plain literal, so renaming a method means changing its
    // string too.
    notBuilt("sendAutoWalk");
}

void ProtocolGame::sendWalk(Qel::Direction)
{
    notBuilt("sendWalk");
}

void ProtocolGame::sendTurn(Qel::Direction)
{
    notBuilt("sendTurn");
}

void ProtocolGame::sendStop()
{
    notBuilt("sendStop");
}

void ProtocolGame::sendLook(const Position&, uint16_t, uint8_t)
{
    notBuilt("sendLook");
}

void ProtocolGame::sendLookCreature(uint32_t)
{
    notBuilt("sendLookCreature");
}

// The two positions are told apart only by their order. The first is followed by a u16 and a u8,
// the second by a u16 alone.
void ProtocolGame::sendMove(const Position&, uint16_t, uint8_t, const Position&, uint16_t)
{
    notBuilt("sendMove");
}

void ProtocolGame::sendRotateItem(const Position&, uint16_t, uint8_t)
{
    notBuilt("sendRotateItem");
}

void ProtocolGame::sendWrapItem(const Position&, uint16_t, uint8_t)
{
    notBuilt("sendWrapItem");
}

void ProtocolGame::sendUpContainer(uint8_t)
{
    notBuilt("sendUpContainer");
}

void ProtocolGame::sendCloseContainer(uint8_t)
{
    notBuilt("sendCloseContainer");
}

void ProtocolGame::sendRefreshContainer(uint8_t)
{
    notBuilt("sendRefreshContainer");
}

// A u16 between two u8 values: swapping the outer two compiles silently, and putting a larger
// number in either keeps only its low 8 bits.
void ProtocolGame::sendRequestItemInfo(uint8_t, uint16_t, uint8_t)
{
    notBuilt("sendRequestItemInfo");
}

void ProtocolGame::sendBrowseField(const Position&)
{
    notBuilt("sendBrowseField");
}

void ProtocolGame::sendSeekInContainer(uint8_t, uint16_t)
{
    notBuilt("sendSeekInContainer");
}

// The middle value is 32 bits wide while the first is 16, so swapping them can cut a large number
// short without an error.
void ProtocolGame::sendStashWithdraw(uint16_t, uint32_t, uint8_t)
{
    notBuilt("sendStashWithdraw");
}

void ProtocolGame::sendStashAction(uint8_t, const Position&, uint16_t, uint8_t, uint32_t)
{
    notBuilt("sendStashAction");
}

void ProtocolGame::sendQuickLoot(uint8_t, const Position&, uint16_t, uint8_t)
{
    notBuilt("sendQuickLoot");
}

// The list is passed by const reference, so the call does not copy it. An empty list is accepted
// like any other.
void ProtocolGame::sendQuickLootBlackWhiteList(uint8_t, uint16_t, const std::vector<uint16_t>&)
{
    notBuilt("sendQuickLootBlackWhiteList");
}

// Has the same parameter types as sendFollow below, so the compiler can't notice if one is called
// in place of the other; the name in the log is what tells them apart.
void ProtocolGame::sendAttack(uint32_t, uint32_t)
{
    notBuilt("sendAttack");
}

void ProtocolGame::sendFollow(uint32_t, uint32_t)
{
    notBuilt("sendFollow");
}

// Takes no creature id, unlike the two requests above, so one call stands for both attack and
// follow.
void ProtocolGame::sendCancelAttackAndFollow()
{
    notBuilt("sendCancelAttackAndFollow");
}

void ProtocolGame::sendInviteToParty(uint32_t)
{
    notBuilt("sendInviteToParty");
}

void ProtocolGame::sendJoinParty(uint32_t)
{
    notBuilt("sendJoinParty");
}

void ProtocolGame::sendRevokeInvitation(uint32_t)
{
    notBuilt("sendRevokeInvitation");
}

void ProtocolGame::sendPassLeadership(uint32_t)
{
    notBuilt("sendPassLeadership");
}

void ProtocolGame::sendLeaveParty()
{
    notBuilt("sendLeaveParty");
}

void ProtocolGame::sendShareExperience(bool)
{
    notBuilt("sendShareExperience");
}

void ProtocolGame::sendOpenPrivateChannel(const std::string&)
{
    notBuilt("sendOpenPrivateChannel");
}

void ProtocolGame::sendRequestChannels()
{
    notBuilt("sendRequestChannels");
}

void ProtocolGame::sendJoinChannel(uint16_t)
{
    notBuilt("sendJoinChannel");
}

void ProtocolGame::sendLeaveChannel(uint16_t)
{
    notBuilt("sendLeaveChannel");
}

void ProtocolGame::sendCloseNpcChannel()
{
    notBuilt("sendCloseNpcChannel");
}

void ProtocolGame::sendOpenOwnChannel()
{
    notBuilt("sendOpenOwnChannel");
}

// Takes a name as text, where the party requests above take a 32-bit id.
void ProtocolGame::sendInviteToOwnChannel(const std::string&)
{
    notBuilt("sendInviteToOwnChannel");
}

void ProtocolGame::sendExcludeFromOwnChannel(const std::string&)
{
    notBuilt("sendExcludeFromOwnChannel");
}

void ProtocolGame::sendAddVip(const std::string&)
{
    notBuilt("sendAddVip");
}

void ProtocolGame::sendRemoveVip(uint32_t)
{
    notBuilt("sendRemoveVip");
}

void ProtocolGame::sendEditVipGroups(uint8_t, uint8_t, const std::string&)
{
    notBuilt("sendEditVipGroups");
}

void ProtocolGame::sendEditText(uint32_t, const std::string&)
{
    notBuilt("sendEditText");
}

void ProtocolGame::sendEditList(uint8_t, uint32_t, const std::string&)
{
    notBuilt("sendEditList");
}

void ProtocolGame::sendOpenRuleViolation(const std::string&)
{
    notBuilt("sendOpenRuleViolation");
}

void ProtocolGame::sendCloseRuleViolation(const std::string&)
{
    notBuilt("sendCloseRuleViolation");
}

void ProtocolGame::sendCancelRuleViolation()
{
    notBuilt("sendCancelRuleViolation");
}

void ProtocolGame::sendBugReport(const std::string&)
{
    notBuilt("sendBugReport");
}

// Three of the arguments are strings and two are u8, so the compiler can't catch a swap within
// either group.
void ProtocolGame::sendRuleViolation(const std::string&, uint8_t, uint8_t, const std::string&, const std::string&,
                                     uint16_t, bool)
{
    notBuilt("sendRuleViolation");
}

// Four strings in a row: only their order gives them meaning, so callers must keep to the order of
// the declaration.
void ProtocolGame::sendDebugReport(const std::string&, const std::string&, const std::string&, const std::string&)
{
    notBuilt("sendDebugReport");
}

void ProtocolGame::sendInspectNpcTrade(uint16_t, uint16_t)
{
    notBuilt("sendInspectNpcTrade");
}

// The u16 values are first and third with a u8 between them. Passing a count above 255 in the
// middle place would wrap, for example 300 to 44.
void ProtocolGame::sendSellItem(uint16_t, uint8_t, uint16_t, bool)
{
    notBuilt("sendSellItem");
}

void ProtocolGame::sendCloseNpcTrade()
{
    notBuilt("sendCloseNpcTrade");
}

void ProtocolGame::sendRequestTrade(const Position&, uint16_t, uint8_t, uint32_t)
{
    notBuilt("sendRequestTrade");
}

void ProtocolGame::sendInspectTrade(bool, uint8_t)
{
    notBuilt("sendInspectTrade");
}

void ProtocolGame::sendAcceptTrade()
{
    notBuilt("sendAcceptTrade");
}

void ProtocolGame::sendRejectTrade()
{
    notBuilt("sendRejectTrade");
}

// Each string follows a u8, so the two pairs have the same shape and can be swapped without a
// compile error.
void ProtocolGame::sendBuyStoreOffer(uint32_t, uint8_t, const std::string&, uint8_t, const std::string&)
{
    notBuilt("sendBuyStoreOffer");
}

void ProtocolGame::sendRequestTransactionHistory(uint32_t, uint32_t)
{
    notBuilt("sendRequestTransactionHistory");
}

void ProtocolGame::sendRequestStore(uint8_t, const std::string&, const std::string&, uint8_t, uint8_t, uint32_t)
{
    notBuilt("sendRequestStore");
}

void ProtocolGame::sendOpenStore(uint8_t, const std::string&)
{
    notBuilt("sendOpenStore");
}

void ProtocolGame::sendTransferCoins(const std::string&, uint32_t)
{
    notBuilt("sendTransferCoins");
}

void ProtocolGame::sendOpenTransactionHistory(uint8_t)
{
    notBuilt("sendOpenTransactionHistory");
}

void ProtocolGame::sendMarketLeave()
{
    notBuilt("sendMarketLeave");
}

void ProtocolGame::sendMarketBrowse(uint8_t, uint16_t, uint8_t)
{
    notBuilt("sendMarketBrowse");
}

// The fifth value is 64 bits wide, like the price in MarketOffer, so amounts above 4294967295 pass
// through the call uncut.
void ProtocolGame::sendMarketCreateOffer(uint8_t, uint16_t, uint8_t, uint16_t, uint64_t, bool)
{
    notBuilt("sendMarketCreateOffer");
}

// Takes a u32 and a u16 together, the widths of timestamp and counter in MarketOffer.
// sendMarketAcceptOffer below takes the same pair and one more u16.
void ProtocolGame::sendMarketCancelOffer(uint32_t, uint16_t)
{
    notBuilt("sendMarketCancelOffer");
}

void ProtocolGame::sendMarketAcceptOffer(uint32_t, uint16_t, uint16_t)
{
    notBuilt("sendMarketAcceptOffer");
}

void ProtocolGame::sendRequestOutfit()
{
    notBuilt("sendRequestOutfit");
}

void ProtocolGame::sendMountStatus(bool)
{
    notBuilt("sendMountStatus");
}

void ProtocolGame::sendRequestQuestLog()
{
    notBuilt("sendRequestQuestLog");
}

void ProtocolGame::sendRequestQuestLine(uint16_t)
{
    notBuilt("sendRequestQuestLine");
}

void ProtocolGame::sendAnswerModalDialog(uint32_t, uint8_t, uint8_t)
{
    notBuilt("sendAnswerModalDialog");
}

void ProtocolGame::sendInspectionNormalObject(const Position&)
{
    notBuilt("sendInspectionNormalObject");
}

void ProtocolGame::sendInspectionObject(uint8_t, uint16_t, uint8_t)
{
    notBuilt("sendInspectionObject");
}

void ProtocolGame::sendInspectCharacter(uint8_t, uint32_t)
{
    notBuilt("sendInspectCharacter");
}

void ProtocolGame::sendCyclopediaRequestCharacterInfo(uint32_t, uint8_t, uint16_t, uint16_t)
{
    notBuilt("sendCyclopediaRequestCharacterInfo");
}

// The fourth value is 64 bits wide and the two before it 32, so a large number survives only in
// the fourth place.
void ProtocolGame::sendCyclopediaHouseAuction(uint8_t, uint32_t, uint32_t, uint64_t, const std::string&)
{
    notBuilt("sendCyclopediaHouseAuction");
}

void ProtocolGame::sendRequestBestiary()
{
    notBuilt("sendRequestBestiary");
}

void ProtocolGame::sendRequestBestiaryOverview(const std::string&, bool, const std::vector<uint16_t>&)
{
    notBuilt("sendRequestBestiaryOverview");
}

void ProtocolGame::sendRequestBestiarySearch(uint16_t)
{
    notBuilt("sendRequestBestiarySearch");
}

void ProtocolGame::sendBuyCharmRune(uint8_t, uint8_t, uint16_t)
{
    notBuilt("sendBuyCharmRune");
}

void ProtocolGame::sendStatusTrackerBestiary(uint16_t, bool)
{
    notBuilt("sendStatusTrackerBestiary");
}

void ProtocolGame::sendRequestBosstiaryInfo()
{
    notBuilt("sendRequestBosstiaryInfo");
}

void ProtocolGame::sendRequestBossSlotInfo()
{
    notBuilt("sendRequestBossSlotInfo");
}

void ProtocolGame::sendRequestBossSlotAction(uint8_t, uint32_t)
{
    notBuilt("sendRequestBossSlotAction");
}

void ProtocolGame::sendRequestBless()
{
    notBuilt("sendRequestBless");
}

void ProtocolGame::sendOpenRewardWall()
{
    notBuilt("sendOpenRewardWall");
}

void ProtocolGame::sendOpenRewardHistory()
{
    notBuilt("sendOpenRewardHistory");
}

void ProtocolGame::sendGmTeleport(const Position&)
{
    notBuilt("sendGmTeleport");
}

void ProtocolGame::sendPreyAction(uint8_t, uint8_t, uint16_t)
{
    notBuilt("sendPreyAction");
}

void ProtocolGame::sendPreyRequest()
{
    notBuilt("sendPreyRequest");
}

void ProtocolGame::sendSoulsealFight(uint16_t)
{
    notBuilt("sendSoulsealFight");
}

void ProtocolGame::sendStartOfflineTraining(uint8_t)
{
    notBuilt("sendStartOfflineTraining");
}

void ProtocolGame::sendTutorialChangeVocation(uint8_t)
{
    notBuilt("sendTutorialChangeVocation");
}

// Seven small integers of mixed width convert into each other silently. A u16 value put in a u8
// place loses its high byte, so 0x0102 would arrive as 2.
void ProtocolGame::sendForgeRequest(uint8_t, uint8_t, uint16_t, uint8_t, uint16_t, uint8_t, uint8_t)
{
    notBuilt("sendForgeRequest");
}

void ProtocolGame::sendForgeBrowseHistory(uint8_t)
{
    notBuilt("sendForgeBrowseHistory");
}

void ProtocolGame::sendApplyImbuement(uint8_t, uint32_t, bool)
{
    notBuilt("sendApplyImbuement");
}

void ProtocolGame::sendClearImbuement(uint8_t)
{
    notBuilt("sendClearImbuement");
}

void ProtocolGame::sendCloseImbuingWindow()
{
    notBuilt("sendCloseImbuingWindow");
}

void ProtocolGame::sendImbuementDurations(bool)
{
    notBuilt("sendImbuementDurations");
}

void ProtocolGame::sendOpenWheel(uint32_t)
{
    notBuilt("sendOpenWheel");
}

void ProtocolGame::sendWeaponProficiencyAction(uint8_t, uint16_t)
{
    notBuilt("sendWeaponProficiencyAction");
}

// The two byte lists have the same type and are separate arguments; nothing here requires them to
// be of equal length.
void ProtocolGame::sendWeaponProficiencyApply(uint16_t, const std::vector<uint8_t>&, const std::vector<uint8_t>&)
{
    notBuilt("sendWeaponProficiencyApply");
}

void ProtocolGame::sendChangeMapAwareRange(uint8_t, uint8_t)
{
    notBuilt("sendChangeMapAwareRange");
}

void ProtocolGame::sendUseItem(const Position&, uint16_t, uint8_t, uint8_t)
{
    notBuilt("sendUseItem");
}

// Two groups of position, u16 and u8, one after the other. They have identical types, so only the
// order says which group is which.
void ProtocolGame::sendUseItemWith(const Position&, uint16_t, uint8_t, const Position&, uint16_t, uint8_t)
{
    notBuilt("sendUseItemWith");
}

// The second group of sendUseItemWith is replaced by one 32-bit id here, so no position is needed
// for the target.
void ProtocolGame::sendUseOnCreature(const Position&, uint16_t, uint8_t, uint32_t)
{
    notBuilt("sendUseOnCreature");
}

// The second value is 8 bits wide here and 16 in sendEquipItemWithCountOrSubType. The two methods
// have separate names, as integer arguments would make overloads easy to mix up.
void ProtocolGame::sendEquipItemWithTier(uint16_t, uint8_t)
{
    notBuilt("sendEquipItemWithTier");
}

void ProtocolGame::sendEquipItemWithCountOrSubType(uint16_t, uint16_t)
{
    notBuilt("sendEquipItemWithCountOrSubType");
}

// Differs from sendSellItem only in its second flag; the three integers before the flags have the
// same widths.
void ProtocolGame::sendBuyItem(uint16_t, uint8_t, uint16_t, bool, bool)
{
    notBuilt("sendBuyItem");
}

// The mode is the client's own enum value, not the server's number. translateMessageModeToServer
// does that mapping and gives 255 for a mode its table lacks.
void ProtocolGame::sendTalk(Qel::MessageMode, uint16_t, const std::string&, const std::string&)
{
    notBuilt("sendTalk");
}

void ProtocolGame::sendPartyAnalyzerAction(uint8_t)
{
    notBuilt("sendPartyAnalyzerAction");
}

void ProtocolGame::sendRequestTrackerQuestLog(const std::vector<uint16_t>&, bool, bool, uint8_t)
{
    notBuilt("sendRequestTrackerQuestLog");
}

// The whole Outfit is passed by const reference, so one argument covers looks, colours and mount,
// and the caller's object can't be changed.
void ProtocolGame::sendChangeOutfit(const Outfit&)
{
    notBuilt("sendChangeOutfit");
}

void ProtocolGame::sendEditVip(uint32_t, const std::string&, uint32_t, bool, const std::vector<uint8_t>&)
{
    notBuilt("sendEditVip");
}

void ProtocolGame::sendWheelGemAction(uint8_t, uint16_t, uint8_t)
{
    notBuilt("sendWheelGemAction");
}

// Six flags and then four lists of the same type. Any two within a group can be swapped without a
// compile error, so check the order against the declaration when changing a call.
void ProtocolGame::sendExivaOptions(bool, bool, bool, bool, bool, bool, const std::vector<std::string>&,
                                    const std::vector<std::string>&, const std::vector<std::string>&,
                                    const std::vector<std::string>&)
{
    notBuilt("sendExivaOptions");
}

void ProtocolGame::sendSelectImbuementTarget(uint8_t, uint16_t, const Position&, uint8_t)
{
    notBuilt("sendSelectImbuementTarget");
}

// A map holds one u8 for each u16 key and iterates in ascending key order, so a repeated key can't
// occur and the order of insertion is lost.
void ProtocolGame::sendGetRewardDaily(uint8_t, const std::map<uint16_t, uint8_t>&)
{
    notBuilt("sendGetRewardDaily");
}

void ProtocolGame::sendRequestHighscore(uint8_t, uint8_t, uint32_t, const std::string&, uint8_t, uint8_t, uint16_t,
                                        uint8_t)
{
    notBuilt("sendRequestHighscore");
}

void ProtocolGame::sendTaskBoardAction(uint8_t, uint16_t, uint16_t)
{
    notBuilt("sendTaskBoardAction");
}

void ProtocolGame::sendOpenContainerQuickLoot(uint8_t, uint8_t, const Position&, uint16_t, uint8_t, bool)
{
    notBuilt("sendOpenContainerQuickLoot");
}

// The list has no fixed length in its type, while the four values after it are always present, all
// u16 and told apart only by order.
void ProtocolGame::sendApplyWheelPoints(const std::vector<uint16_t>&, uint16_t, uint16_t, uint16_t, uint16_t)
{
    notBuilt("sendApplyWheelPoints");
}
