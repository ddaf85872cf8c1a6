/*
 * Lets a test check, as plain text, what the client asks its game protocol to do. Every request
 * override passes its arguments to record, which turns each one into a string through the describe
 * overloads and appends a Call to m_calls. That list is the shared state: calls() and lines() read
 * it, oldest entry first, and clearCalls() empties it between steps. The requests stop there,
 * while the credential setters also hand their value on to ProtocolGame. The connection side runs
 * apart from this: onConnect counts and starts reading, onRecv asks for the next message, and
 * neither adds an entry.
 */
#pragma once

// A game protocol that records its requests instead of building them: every
// send appends (operation, arguments) to a list, and so do the five
// credential setters, in the order they are called. The connection is real
// (Protocol::connect), so isConnected and the read watch behave as in a game;
// whatever arrives is read and dropped.
#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "client/appearance/outfit.h"
#include "client/protocol/protocolgame.h"
#include "framework/core/position.h"
#include "framework/net/connection.h"
#include "framework/net/inputmessage.h"

// A virtual send added to ProtocolGame needs an override here as well; without one the call runs
// the inherited version and leaves no entry. The operation name given to record is typed by hand:
// override makes the compiler reject a signature that no longer matches, but nothing checks that
// the name matches the method.
class RecordingProtocolGame : public ProtocolGame
{
public:
    // One recorded request. The arguments are already text when they are stored, so an entry does
    // not depend on the strings or vectors the caller passed in.
    struct Call
    {
        std::string operation;
        // One element per parameter, in parameter order. A position, list or map takes one element
        // however many values it holds; a request without parameters leaves this empty.
        std::vector<std::string> arguments;

        // "operation(a, b)", the form test expectations are written in.
        std::string str() const
        {
            std::string text = operation + "(";
            // The separator goes in front of each element but the first, so no comma trails: two
            // arguments 7 and 1 give "(7, 1)", and with none the loop is skipped and "()" remains.
            for (std::size_t i = 0; i < arguments.size(); ++i) text += (i ? ", " : "") + arguments[i];
            return text + ")";
        }
    };

    // Returns the live list, not a copy. A later request may reallocate it and clearCalls()
    // empties it, so do not hold a reference to a single entry across either.
    const std::vector<Call>& calls() const { return m_calls; }
    // Formats each entry anew through Call::str. The result is independent of the list and keeps
    // its contents when more requests arrive or the list is cleared.
    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        for (const auto& call : m_calls) out.push_back(call.str());
        return out;
    }
    // Empties the list only: the connect count, the received counters, the extended opcode flag
    // and the credentials already passed on keep their values.
    void clearCalls() { m_calls.clear(); }
    // Counts onConnect calls since construction and is not reset, so after one reconnect on the
    // same object it reads 2.
    int connects() const { return m_connects; }

    // Writes bytes that the test peer sends straight back: a one-byte frame.
    void provokeRead()
    {
        // The first two bytes, 1 and 0, are the length 1 with the low byte first; the third is the
        // single payload byte.
        static constexpr uint8_t frame[] = {1, 0, 0};
        // Without a connection this does nothing. The bytes go to the connection directly, past
        // the send overrides, so no entry is recorded.
        if (auto connection = getConnection()) connection->write(frame, sizeof frame);
    }
    // Overwrites both inherited counters instead of adding to them, so a test can start from exact
    // figures without any traffic.
    void setReceivedCounters(uint32_t count, uint32_t size)
    {
        m_receivedPacketsCount = count;
        m_receivedPacketsSize = size;
    }
    // Sets the inherited flag directly. There is no counterpart here that clears it again.
    void enableExtendedOpcode() { m_enableSendExtendedOpcode = true; }

    // Records first and then calls the base class, so the protocol object still ends up with the
    // value; the other four credential setters work the same way. Their entries share the list
    // with the requests, so a comparison of lines() has to include them unless clearCalls() runs
    // in between.
    void setAccountName(const std::string& value) override
    {
        record("setAccountName", value);
        ProtocolGame::setAccountName(value);
    }
    // The password is recorded unmasked and in quotes, like other strings, so an expectation has
    // to spell it out.
    void setAccountPassword(const std::string& value) override
    {
        record("setAccountPassword", value);
        ProtocolGame::setAccountPassword(value);
    }
    void setAuthenticatorToken(const std::string& value) override
    {
        record("setAuthenticatorToken", value);
        ProtocolGame::setAuthenticatorToken(value);
    }
    void setSessionKey(const std::string& value) override
    {
        record("setSessionKey", value);
        ProtocolGame::setSessionKey(value);
    }
    void setCharacterName(const std::string& value) override
    {
        record("setCharacterName", value);
        ProtocolGame::setCharacterName(value);
    }

    // From here on the overrides do not call the base class: the request ends in the list and
    // nothing is written to the connection. Without parameters the entry reads sendLogout().
    void sendLogout() override { record("sendLogout"); }
    // Byte values are written as decimal numbers, not as characters: 2, 1, 1 and 0 read
    // sendChangeFightModes(2, 1, 1, 0).
    void sendChangeFightModes(uint8_t fightMode, uint8_t chaseMode, uint8_t safeFight, uint8_t pvpMode) override
    {
        record("sendChangeFightModes", fightMode, chaseMode, safeFight, pvpMode);
    }
    // Records whether or not enableExtendedOpcode() was called, since the flag is not looked at
    // here.
    void sendExtendedOpcode(uint8_t opcode, const std::string& buffer) override
    {
        record("sendExtendedOpcode", opcode, buffer);
    }
    void sendPing() override { record("sendPing"); }
    // The whole path is one argument with the directions as numbers: values 0, 1, 1 read
    // sendAutoWalk([0, 1, 1]), and an empty path reads sendAutoWalk([]).
    void sendAutoWalk(const std::vector<Qel::Direction>& path) override { record("sendAutoWalk", path); }
    void sendWalk(Qel::Direction direction) override { record("sendWalk", direction); }
    void sendTurn(Qel::Direction direction) override { record("sendTurn", direction); }
    void sendStop() override { record("sendStop"); }
    // The position brings its own parentheses: x 100, y 200, z 7 with thing 3031 at stack position
    // 1 reads sendLook((100, 200, 7), 3031, 1), which is three arguments, not five.
    void sendLook(const Position& position, uint16_t thingId, uint8_t stackPos) override
    {
        record("sendLook", position, thingId, stackPos);
    }
    void sendLookCreature(uint32_t creatureId) override { record("sendLookCreature", creatureId); }
    // The destination comes after the thing and its stack position, and the count is last:
    // sendMove((100, 200, 7), 3031, 1, (101, 200, 7), 5) moves five one step along x.
    void sendMove(const Position& fromPos, uint16_t thingId, uint8_t stackPos, const Position& toPos,
                  uint16_t count) override
    {
        record("sendMove", fromPos, thingId, stackPos, toPos, count);
    }
    void sendRotateItem(const Position& position, uint16_t itemId, uint8_t stackPos) override
    {
        record("sendRotateItem", position, itemId, stackPos);
    }
    void sendWrapItem(const Position& position, uint16_t itemId, uint8_t stackPos) override
    {
        record("sendWrapItem", position, itemId, stackPos);
    }
    void sendUpContainer(uint8_t containerId) override { record("sendUpContainer", containerId); }
    void sendCloseContainer(uint8_t containerId) override { record("sendCloseContainer", containerId); }
    void sendRefreshContainer(uint8_t containerId) override { record("sendRefreshContainer", containerId); }
    void sendRequestItemInfo(uint8_t subType, uint16_t itemId, uint8_t index) override
    {
        record("sendRequestItemInfo", subType, itemId, index);
    }
    void sendBrowseField(const Position& position) override { record("sendBrowseField", position); }
    void sendSeekInContainer(uint8_t containerId, uint16_t index) override
    {
        record("sendSeekInContainer", containerId, index);
    }
    void sendStashWithdraw(uint16_t itemId, uint32_t count, uint8_t stackPos) override
    {
        record("sendStashWithdraw", itemId, count, stackPos);
    }
    // Here the stack position comes before the count, while sendStashWithdraw has the count first.
    // Both are plain numbers in the text, so an expectation with the two swapped is easy to
    // misread.
    void sendStashAction(uint8_t action, const Position& position, uint16_t itemId, uint8_t stackPos,
                         uint32_t count) override
    {
        record("sendStashAction", action, position, itemId, stackPos, count);
    }
    void sendQuickLoot(uint8_t variant, const Position& position, uint16_t itemId, uint8_t stackPos) override
    {
        record("sendQuickLoot", variant, position, itemId, stackPos);
    }
    // The size is recorded as the caller gave it and is not compared with the list: two ids passed
    // with size 2 read sendQuickLootBlackWhiteList(1, 2, [3031, 3035]).
    void sendQuickLootBlackWhiteList(uint8_t filter, uint16_t size, const std::vector<uint16_t>& itemIds) override
    {
        record("sendQuickLootBlackWhiteList", filter, size, itemIds);
    }
    // The sequence number is part of the entry, so an expectation must know it too: creature 7
    // with sequence 3 reads sendAttack(7, 3). The same goes for sendFollow.
    void sendAttack(uint32_t creatureId, uint32_t seq) override { record("sendAttack", creatureId, seq); }
    void sendFollow(uint32_t creatureId, uint32_t seq) override { record("sendFollow", creatureId, seq); }
    void sendCancelAttackAndFollow() override { record("sendCancelAttackAndFollow"); }
    void sendInviteToParty(uint32_t creatureId) override { record("sendInviteToParty", creatureId); }
    void sendJoinParty(uint32_t creatureId) override { record("sendJoinParty", creatureId); }
    void sendRevokeInvitation(uint32_t creatureId) override { record("sendRevokeInvitation", creatureId); }
    void sendPassLeadership(uint32_t creatureId) override { record("sendPassLeadership", creatureId); }
    void sendLeaveParty() override { record("sendLeaveParty"); }
    // Flags are written as 1 or 0, not as words: switching sharing on reads
    // sendShareExperience(1).
    void sendShareExperience(bool active) override { record("sendShareExperience", active); }
    void sendOpenPrivateChannel(const std::string& name) override { record("sendOpenPrivateChannel", name); }
    void sendRequestChannels() override { record("sendRequestChannels"); }
    void sendJoinChannel(uint16_t channelId) override { record("sendJoinChannel", channelId); }
    void sendLeaveChannel(uint16_t channelId) override { record("sendLeaveChannel", channelId); }
    void sendCloseNpcChannel() override { record("sendCloseNpcChannel"); }
    void sendOpenOwnChannel() override { record("sendOpenOwnChannel"); }
    void sendInviteToOwnChannel(const std::string& name) override { record("sendInviteToOwnChannel", name); }
    void sendExcludeFromOwnChannel(const std::string& name) override { record("sendExcludeFromOwnChannel", name); }
    void sendAddVip(const std::string& name) override { record("sendAddVip", name); }
    void sendRemoveVip(uint32_t playerId) override { record("sendRemoveVip", playerId); }
    void sendEditVipGroups(uint8_t action, uint8_t groupId, const std::string& name) override
    {
        record("sendEditVipGroups", action, groupId, name);
    }
    // The text is kept as it is, line breaks included, so one element of lines() may itself span
    // several lines.
    void sendEditText(uint32_t textId, const std::string& text) override { record("sendEditText", textId, text); }
    void sendEditList(uint8_t doorId, uint32_t listId, const std::string& text) override
    {
        record("sendEditList", doorId, listId, text);
    }
    void sendOpenRuleViolation(const std::string& reporter) override { record("sendOpenRuleViolation", reporter); }
    void sendCloseRuleViolation(const std::string& reporter) override { record("sendCloseRuleViolation", reporter); }
    void sendCancelRuleViolation() override { record("sendCancelRuleViolation"); }
    void sendBugReport(const std::string& comment) override { record("sendBugReport", comment); }
    // Comment and statement are neighbouring strings, so swapping them in the record call would
    // still compile; keep the order of the parameters.
    void sendRuleViolation(const std::string& target, uint8_t reason, uint8_t action, const std::string& comment,
                           const std::string& statement, uint16_t statementId, bool ipBanishment) override
    {
        record("sendRuleViolation", target, reason, action, comment, statement, statementId, ipBanishment);
    }
    void sendDebugReport(const std::string& a, const std::string& b, const std::string& c,
                         const std::string& d) override
    {
        record("sendDebugReport", a, b, c, d);
    }
    void sendInspectNpcTrade(uint16_t itemId, uint16_t count) override { record("sendInspectNpcTrade", itemId, count); }
    void sendSellItem(uint16_t itemId, uint8_t subType, uint16_t amount, bool ignoreEquipped) override
    {
        record("sendSellItem", itemId, subType, amount, ignoreEquipped);
    }
    void sendCloseNpcTrade() override { record("sendCloseNpcTrade"); }
    void sendRequestTrade(const Position& position, uint16_t itemId, uint8_t stackPos, uint32_t creatureId) override
    {
        record("sendRequestTrade", position, itemId, stackPos, creatureId);
    }
    void sendInspectTrade(bool counterOffer, uint8_t index) override
    {
        record("sendInspectTrade", counterOffer, index);
    }
    void sendAcceptTrade() override { record("sendAcceptTrade"); }
    void sendRejectTrade() override { record("sendRejectTrade"); }
    void sendBuyStoreOffer(uint32_t offerId, uint8_t productType, const std::string& text, uint8_t byte,
                           const std::string& secondText) override
    {
        record("sendBuyStoreOffer", offerId, productType, text, byte, secondText);
    }
    void sendRequestTransactionHistory(uint32_t page, uint32_t entriesPerPage) override
    {
        record("sendRequestTransactionHistory", page, entriesPerPage);
    }
    void sendRequestStore(uint8_t request, const std::string& text, const std::string& secondText, uint8_t first,
                          uint8_t second, uint32_t offerId) override
    {
        record("sendRequestStore", request, text, secondText, first, second, offerId);
    }
    void sendOpenStore(uint8_t serviceType, const std::string& category) override
    {
        record("sendOpenStore", serviceType, category);
    }
    void sendTransferCoins(const std::string& recipient, uint32_t amount) override
    {
        record("sendTransferCoins", recipient, amount);
    }
    void sendOpenTransactionHistory(uint8_t entriesPerPage) override
    {
        record("sendOpenTransactionHistory", entriesPerPage);
    }
    void sendMarketLeave() override { record("sendMarketLeave"); }
    void sendMarketBrowse(uint8_t browseId, uint16_t itemId, uint8_t tier) override
    {
        record("sendMarketBrowse", browseId, itemId, tier);
    }
    // The price is 64 bits wide and is written in full, so 5000000000 appears with all its digits.
    void sendMarketCreateOffer(uint8_t type, uint16_t itemId, uint8_t tier, uint16_t amount, uint64_t price,
                               bool anonymous) override
    {
        record("sendMarketCreateOffer", type, itemId, tier, amount, price, anonymous);
    }
    void sendMarketCancelOffer(uint32_t timestamp, uint16_t counter) override
    {
        record("sendMarketCancelOffer", timestamp, counter);
    }
    void sendMarketAcceptOffer(uint32_t timestamp, uint16_t counter, uint16_t amount) override
    {
        record("sendMarketAcceptOffer", timestamp, counter, amount);
    }
    void sendRequestOutfit() override { record("sendRequestOutfit"); }
    void sendMountStatus(bool mount) override { record("sendMountStatus", mount); }
    void sendRequestQuestLog() override { record("sendRequestQuestLog"); }
    void sendRequestQuestLine(uint16_t questId) override { record("sendRequestQuestLine", questId); }
    void sendAnswerModalDialog(uint32_t dialogId, uint8_t button, uint8_t choice) override
    {
        record("sendAnswerModalDialog", dialogId, button, choice);
    }
    void sendInspectionNormalObject(const Position& position) override
    {
        record("sendInspectionNormalObject", position);
    }
    void sendInspectionObject(uint8_t type, uint16_t itemId, uint8_t count) override
    {
        record("sendInspectionObject", type, itemId, count);
    }
    void sendInspectCharacter(uint8_t detail, uint32_t creatureId) override
    {
        record("sendInspectCharacter", detail, creatureId);
    }
    void sendCyclopediaRequestCharacterInfo(uint32_t playerId, uint8_t type, uint16_t entriesPerPage,
                                            uint16_t page) override
    {
        record("sendCyclopediaRequestCharacterInfo", playerId, type, entriesPerPage, page);
    }
    void sendCyclopediaHouseAuction(uint8_t type, uint32_t first, uint32_t second, uint64_t amount,
                                    const std::string& text) override
    {
        record("sendCyclopediaHouseAuction", type, first, second, amount, text);
    }
    void sendRequestBestiary() override { record("sendRequestBestiary"); }
    void sendRequestBestiaryOverview(const std::string& category, bool search,
                                     const std::vector<uint16_t>& raceIds) override
    {
        record("sendRequestBestiaryOverview", category, search, raceIds);
    }
    void sendRequestBestiarySearch(uint16_t raceId) override { record("sendRequestBestiarySearch", raceId); }
    void sendBuyCharmRune(uint8_t action, uint8_t charmId, uint16_t raceId) override
    {
        record("sendBuyCharmRune", action, charmId, raceId);
    }
    void sendStatusTrackerBestiary(uint16_t raceId, bool status) override
    {
        record("sendStatusTrackerBestiary", raceId, status);
    }
    void sendRequestBosstiaryInfo() override { record("sendRequestBosstiaryInfo"); }
    void sendRequestBossSlotInfo() override { record("sendRequestBossSlotInfo"); }
    void sendRequestBossSlotAction(uint8_t action, uint32_t raceId) override
    {
        record("sendRequestBossSlotAction", action, raceId);
    }
    void sendRequestBless() override { record("sendRequestBless"); }
    void sendOpenRewardWall() override { record("sendOpenRewardWall"); }
    void sendOpenRewardHistory() override { record("sendOpenRewardHistory"); }
    void sendGmTeleport(const Position& position) override { record("sendGmTeleport", position); }
    void sendPreyAction(uint8_t slot, uint8_t action, uint16_t option) override
    {
        record("sendPreyAction", slot, action, option);
    }
    void sendPreyRequest() override { record("sendPreyRequest"); }
    void sendSoulsealFight(uint16_t raceId) override { record("sendSoulsealFight", raceId); }
    void sendStartOfflineTraining(uint8_t skill) override { record("sendStartOfflineTraining", skill); }
    void sendTutorialChangeVocation(uint8_t vocation) override { record("sendTutorialChangeVocation", vocation); }
    // The integer widths do not show in the text: a 5 passed as uint8_t and a 5 passed as uint16_t
    // look the same, and only the place in the list tells the arguments apart.
    void sendForgeRequest(uint8_t action, uint8_t first, uint16_t second, uint8_t third, uint16_t fourth, uint8_t fifth,
                          uint8_t sixth) override
    {
        record("sendForgeRequest", action, first, second, third, fourth, fifth, sixth);
    }
    void sendForgeBrowseHistory(uint16_t page) override { record("sendForgeBrowseHistory", page); }
    void sendApplyImbuement(uint8_t slot, uint32_t imbuementId, bool protection) override
    {
        record("sendApplyImbuement", slot, imbuementId, protection);
    }
    void sendClearImbuement(uint8_t slot) override { record("sendClearImbuement", slot); }
    void sendCloseImbuingWindow() override { record("sendCloseImbuingWindow"); }
    void sendImbuementDurations(bool isOpen) override { record("sendImbuementDurations", isOpen); }
    void sendOpenWheel(uint32_t playerId) override { record("sendOpenWheel", playerId); }
    void sendWeaponProficiencyAction(uint8_t action, uint16_t itemId) override
    {
        record("sendWeaponProficiencyAction", action, itemId);
    }
    // Each list keeps its own brackets, so [1, 2], [3] and [1], [2, 3] stay different entries
    // although the numbers are the same.
    void sendWeaponProficiencyApply(uint16_t itemId, const std::vector<uint8_t>& firstList,
                                    const std::vector<uint8_t>& secondList) override
    {
        record("sendWeaponProficiencyApply", itemId, firstList, secondList);
    }
    void sendChangeMapAwareRange(uint8_t xRange, uint8_t yRange) override
    {
        record("sendChangeMapAwareRange", xRange, yRange);
    }
    void sendUseItem(const Position& position, uint16_t itemId, uint8_t stackPos, uint8_t index) override
    {
        record("sendUseItem", position, itemId, stackPos, index);
    }
    void sendUseItemWith(const Position& fromPos, uint16_t itemId, uint8_t fromStackPos, const Position& toPos,
                         uint16_t toThingId, uint8_t toStackPos) override
    {
        record("sendUseItemWith", fromPos, itemId, fromStackPos, toPos, toThingId, toStackPos);
    }
    void sendUseOnCreature(const Position& position, uint16_t itemId, uint8_t stackPos, uint32_t creatureId) override
    {
        record("sendUseOnCreature", position, itemId, stackPos, creatureId);
    }
    void sendEquipItemWithTier(uint16_t itemId, uint8_t tier) override
    {
        record("sendEquipItemWithTier", itemId, tier);
    }
    // The arguments can look just like those of sendEquipItemWithTier, for example (3031, 1) in
    // both; only the operation name tells a tier from a count.
    void sendEquipItemWithCountOrSubType(uint16_t itemId, uint16_t countOrSubType) override
    {
        record("sendEquipItemWithCountOrSubType", itemId, countOrSubType);
    }
    // The two flags at the end read alike, so their order matters: ignoring capacity without
    // buying a backpack gives sendBuyItem(3031, 0, 10, 1, 0).
    void sendBuyItem(uint16_t itemId, uint8_t subType, uint16_t amount, bool ignoreCapacity,
                     bool buyWithBackpack) override
    {
        record("sendBuyItem", itemId, subType, amount, ignoreCapacity, buyWithBackpack);
    }
    // The mode is written as its number, while receiver and message are quoted: sendTalk(1, 0, "",
    // "hi") has an empty receiver that still takes its place.
    void sendTalk(Qel::MessageMode mode, uint16_t channelId, const std::string& receiver,
                  const std::string& message) override
    {
        record("sendTalk", mode, channelId, receiver, message);
    }
    void sendPartyAnalyzerAction(uint8_t action) override { record("sendPartyAnalyzerAction", action); }
    void sendRequestTrackerQuestLog(const std::vector<uint16_t>& questIds, bool firstFlag, bool secondFlag,
                                    uint8_t byte) override
    {
        record("sendRequestTrackerQuestLog", questIds, firstFlag, secondFlag, byte);
    }
    // The entry names only the type: an outfit of type 128 reads sendChangeOutfit(outfit 128).
    void sendChangeOutfit(const Outfit& outfit) override { record("sendChangeOutfit", outfit); }
    void sendEditVip(uint32_t playerId, const std::string& description, uint32_t iconId, bool notifyLogin,
                     const std::vector<uint8_t>& groupIds) override
    {
        record("sendEditVip", playerId, description, iconId, notifyLogin, groupIds);
    }
    void sendWheelGemAction(uint8_t actionType, uint16_t parameter, uint8_t position) override
    {
        record("sendWheelGemAction", actionType, parameter, position);
    }
    // Six flags come first, then four name lists, each in its own brackets with the names quoted.
    // An empty list is written as [], so the entry has ten arguments in every case.
    void sendExivaOptions(bool first, bool second, bool third, bool fourth, bool fifth, bool sixth,
                          const std::vector<std::string>& firstNames, const std::vector<std::string>& secondNames,
                          const std::vector<std::string>& thirdNames,
                          const std::vector<std::string>& fourthNames) override
    {
        record("sendExivaOptions", first, second, third, fourth, fifth, sixth, firstNames, secondNames, thirdNames,
               fourthNames);
    }
    void sendSelectImbuementTarget(uint8_t type, uint16_t itemId, const Position& position, uint8_t stackPos) override
    {
        record("sendSelectImbuementTarget", type, itemId, position, stackPos);
    }
    // The map is one argument, sorted by key: items 3035 with 1 and 3031 with 2 read
    // sendGetRewardDaily(0, {3031: 2, 3035: 1}), whatever order they were inserted in.
    void sendGetRewardDaily(uint8_t bonusShrine, const std::map<uint16_t, uint8_t>& items) override
    {
        record("sendGetRewardDaily", bonusShrine, items);
    }
    void sendRequestHighscore(uint8_t type, uint8_t category, uint32_t vocation, const std::string& world,
                              uint8_t worldType, uint8_t battlEye, uint16_t page, uint8_t totalPages) override
    {
        record("sendRequestHighscore", type, category, vocation, world, worldType, battlEye, page, totalPages);
    }
    void sendTaskBoardAction(uint8_t action, uint16_t first, uint16_t second) override
    {
        record("sendTaskBoardAction", action, first, second);
    }
    void sendOpenContainerQuickLoot(uint8_t action, uint8_t category, const Position& position, uint16_t itemId,
                                    uint8_t stackPos, bool useMainAsFallback) override
    {
        record("sendOpenContainerQuickLoot", action, category, position, itemId, stackPos, useMainAsFallback);
    }
    // The slot points form one bracketed argument and the four gem values follow it, so the entry
    // has five arguments however many slots there are.
    void sendApplyWheelPoints(const std::vector<uint16_t>& slotPoints, uint16_t greenGem, uint16_t redGem,
                              uint16_t aquaGem, uint16_t purpleGem) override
    {
        record("sendApplyWheelPoints", slotPoints, greenGem, redGem, aquaGem, purpleGem);
    }

protected:
    // Replaces the base class handler without calling it, so nothing ProtocolGame does on
    // connecting happens here. The recv() call starts the reading; without it nothing would ask
    // for incoming data.
    void onConnect() override
    {
        ++m_connects;
        recv();
    }
    // The message is ignored and not passed to ProtocolGame. Calling recv() again is what keeps
    // the reading going after the first message.
    void onRecv(const InputMessagePtr&) override { recv(); }

private:
    // The quotes tell the text "1" from the number 1. Quotes inside the value are not escaped.
    static std::string describe(const std::string& value) { return "\"" + value + "\""; }
    static std::string describe(const Position& value)
    {
        return "(" + std::to_string(value.x) + ", " + std::to_string(value.y) + ", " + std::to_string(value.z) + ")";
    }
    // The type alone stands for the outfit, so two outfits with the same type give the same text.
    // Extend this if a test has to tell them apart.
    static std::string describe(const Outfit& value) { return "outfit " + std::to_string(value.type); }
    // Describes the elements through the overload for their type, so strings in a list are quoted
    // and enum values become numbers.
    template <typename T> static std::string describe(const std::vector<T>& values)
    {
        std::string text = "[";
        for (std::size_t i = 0; i < values.size(); ++i) text += (i ? ", " : "") + describe(values[i]);
        return text + "]";
    }
    template <typename K, typename V> static std::string describe(const std::map<K, V>& values)
    {
        std::string text = "{";
        // There is no index here, so the length tells whether an entry was already written: the
        // text is longer than the opening brace only after the first one.
        for (const auto& [key, value] : values)
            text += (text.size() > 1 ? ", " : "") + describe(key) + ": " + describe(value);
        return text + "}";
    }
    // The constraint limits this overload to integers, bool and enums. An argument of some other
    // type, such as a new struct, needs its own describe overload before it can be recorded.
    template <typename T>
    requires(std::is_integral_v<T> || std::is_enum_v<T>) static std::string describe(T value)
    {
        // std::to_string does not take a scoped enum, so enums are cast first. The wide signed
        // type also makes an enum based on a byte print as a number.
        if constexpr (std::is_enum_v<T>)
            return std::to_string(static_cast<int64_t>(value));
        else if constexpr (std::is_same_v<T, bool>)
            return value ? "1" : "0";
        else
            return std::to_string(value);
    }

    template <typename... Args> void record(const char* operation, const Args&... args)
    {
        // The braces evaluate the describe calls from left to right and keep one string per
        // argument; with no arguments they give an empty vector. The text is made at once, so
        // later changes to the caller's objects do not reach the entry.
        m_calls.push_back({operation, {describe(args)...}});
    }

    // In call order, credential setters and requests together; record is the only place that adds
    // to it.
    std::vector<Call> m_calls;
    int m_connects{0};
};
