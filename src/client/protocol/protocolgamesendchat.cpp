/*
 * Builds the player's requests to the server: chat and channels, reports, outfit, VIP list, trade,
 * text editing and quests. Each function writes an opcode byte and then its fields in a fixed
 * order, and hands the result to send; requests with at most one field go through the shared
 * sendOpcode helpers. The client version and the game's feature switches decide which fields are
 * present and how wide they are. They are asked anew on each call, and no function here keeps
 * state for another. The order of the add calls is the wire layout, so moving one changes what the
 * server reads.
 */
#include <algorithm>

#include "client/game/game.h"
#include "client/protocol/protocolcodes.h"
#include "client/protocol/protocolgame.h"
#include "framework/core/logger.h"
#include "framework/net/outputmessage.h"

// Chat, social and trade requests. Error lines name the operation and the limit,
// never what the player wrote.

namespace {

// The server refuses longer chat lines.
constexpr std::size_t MaxTalkLength = 255;

// The numbers are the client's own modes, before translateMessageModeToServer. Passing the
// translated byte here would pick the wrong fields wherever the two numberings differ.
bool carriesReceiver(uint8_t mode)
{
    // Private messages to a player, to an NPC, and the gamemaster's private line.
    return mode == 5 || mode == 15 || mode == 48;
}

// Shares no number with carriesReceiver, so a chat line carries a receiver, a channel or neither,
// but not both.
bool carriesChannel(uint8_t mode)
{
    // Channel talk, highlighted channel talk, the gamemaster's channel line and the guild channel.
    return mode == 6 || mode == 7 || mode == 8 || mode == 13;
}

// Used by buying and selling, so both follow the same feature. Without it the field is one byte
// wide, and an amount has to be within 255 to arrive whole.
void addAmount(const OutputMessagePtr& msg, uint16_t amount)
{
    if (g_game.getFeature(Qel::GameNpcTradeAmountU16))
        msg->addU16(amount);
    else
        msg->addU8(static_cast<uint8_t>(amount));
}

} // namespace

// Sends one chat line as opcode, mode, an optional addressee and the text. For a mode in neither
// list, such as 1, the receiver and the channel id are ignored and the text follows the mode
// directly.
void ProtocolGame::sendTalk(Qel::MessageMode mode, uint16_t channelId, const std::string& receiver,
                            const std::string& message)
{
    // An empty line is dropped without a log entry, unlike one that is too long.
    if (message.empty()) return;
    // The size is counted in bytes, not in characters: 255 bytes still go out and 256 are refused.
    // The line is not shortened, so nothing is sent in that case.
    if (message.size() > MaxTalkLength) {
        g_logger.logFunc(Fw::LogError, "message too large", __PRETTY_FUNCTION__);
        return;
    }
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::Talk);
    // Just this byte is translated to the server's numbering. The two tests below need the
    // untranslated mode.
    msg->addU8(translateMessageModeToServer(mode));
    if (carriesReceiver(mode))
        msg->addString(receiver);
    else if (carriesChannel(mode))
        msg->addU16(channelId);
    msg->addString(message);
    send(msg, false);
}

void ProtocolGame::sendTyping(bool typing)
{
    sendOpcodeU8(ClientOpcode::Typing, typing ? 1 : 0);
}

void ProtocolGame::sendRequestChannels()
{
    sendOpcode(ClientOpcode::RequestChannels);
}

void ProtocolGame::sendJoinChannel(uint16_t channelId)
{
    sendOpcodeU16(ClientOpcode::JoinChannel, channelId);
}

void ProtocolGame::sendLeaveChannel(uint16_t channelId)
{
    sendOpcodeU16(ClientOpcode::LeaveChannel, channelId);
}

void ProtocolGame::sendOpenPrivateChannel(const std::string& name)
{
    sendOpcodeString(ClientOpcode::OpenPrivateChannel, name);
}

void ProtocolGame::sendCloseNpcChannel()
{
    sendOpcode(ClientOpcode::CloseNpcChannel);
}

void ProtocolGame::sendOpenOwnChannel()
{
    sendOpcode(ClientOpcode::OpenOwnChannel);
}

void ProtocolGame::sendInviteToOwnChannel(const std::string& name)
{
    sendOpcodeString(ClientOpcode::InviteToOwnChannel, name);
}

void ProtocolGame::sendExcludeFromOwnChannel(const std::string& name)
{
    sendOpcodeString(ClientOpcode::ExcludeFromOwnChannel, name);
}

void ProtocolGame::sendOpenRuleViolation(const std::string& reporter)
{
    sendOpcodeString(ClientOpcode::OpenRuleViolation, reporter);
}

void ProtocolGame::sendCloseRuleViolation(const std::string& reporter)
{
    sendOpcodeString(ClientOpcode::CloseRuleViolation, reporter);
}

void ProtocolGame::sendCancelRuleViolation()
{
    sendOpcode(ClientOpcode::CancelRuleViolation);
}

// The kind byte is written above protocol 1000, so 1000 itself still gets the comment alone.
void ProtocolGame::sendBugReport(const std::string& comment)
{
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::BugReport);
    // Newer servers sort reports by kind; 3 is the plain comment.
    if (g_game.getProtocolVersion() > 1000) msg->addU8(3);
    msg->addString(comment);
    send(msg, false);
}

// This layout has no optional part. Both texts are written even when empty, because the fields
// behind them are found by reading past them.
void ProtocolGame::sendRuleViolation(const std::string& target, uint8_t reason, uint8_t action,
                                     const std::string& comment, const std::string& statement, uint16_t statementId,
                                     bool ipBanishment)
{
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::RuleViolation);
    msg->addString(target);
    msg->addU8(reason);
    msg->addU8(action);
    msg->addString(comment);
    msg->addString(statement);
    msg->addU16(statementId);
    msg->addU8(ipBanishment ? 1 : 0);
    send(msg, false);
}

void ProtocolGame::sendDebugReport(const std::string& a, const std::string& b, const std::string& c,
                                   const std::string& d)
{
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::DebugReport);
    msg->addString(a);
    msg->addString(b);
    msg->addString(c);
    msg->addString(d);
    send(msg, false);
}

void ProtocolGame::sendRequestOutfit()
{
    sendOpcode(ClientOpcode::RequestOutfit);
}

// The layout grows with version and features. An older version with none of these features gets 6
// bytes: the opcode, a one-byte type and four colours. Version 1340 with wide types, addons,
// mounts and familiars, but without the extension, gets 19.
void ProtocolGame::sendChangeOutfit(const Outfit& outfit)
{
    const uint16_t version = clientVersion();
    const auto feature = [](int number) { return g_game.getFeature(number); };
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::ChangeOutfit);
    // From 1281 on one byte stands before the type and another near the end; this client sends
    // zero for both. Leaving either out would shift the fields behind it.
    if (version >= 1281) msg->addU8(0);
    if (feature(Qel::GameLookTypeU16))
        msg->addU16(outfit.type);
    else
        msg->addU8(static_cast<uint8_t>(outfit.type));
    msg->addU8(outfit.head);
    msg->addU8(outfit.body);
    msg->addU8(outfit.legs);
    msg->addU8(outfit.feet);
    if (feature(Qel::GamePlayerAddons)) msg->addU8(outfit.addons);
    if (feature(Qel::GamePlayerMounts)) {
        msg->addU16(outfit.mount);
        // The mount's colours, which this client does not choose.
        if (version >= 1281) msg->addPaddingBytes(4);
    }
    // Depends on the version alone, so the byte is written even where the mount feature is off. It
    // is derived from the outfit's mount: 0 gives 0 and any other mount gives 1.
    if (version >= 1334) msg->addU8(outfit.mount != 0 ? 1 : 0);
    if (feature(Qel::GameFamiliars)) msg->addU16(outfit.familiar);
    if (version >= 1281) msg->addU8(0);
    // Three 16-bit values and then the shader's name, in this order. They come last, after the
    // version's closing zero byte.
    if (feature(Qel::GameOutfitExtension)) {
        msg->addU16(outfit.wings);
        msg->addU16(outfit.auras);
        msg->addU16(outfit.effects);
        msg->addString(outfit.shader);
    }
    send(msg, false);
}

void ProtocolGame::sendMountStatus(bool mount)
{
    sendOpcodeU8(ClientOpcode::MountStatus, mount ? 1 : 0);
}

void ProtocolGame::sendAddVip(const std::string& name)
{
    sendOpcodeString(ClientOpcode::AddVip, name);
}

void ProtocolGame::sendRemoveVip(uint32_t playerId)
{
    sendOpcodeU32(ClientOpcode::RemoveVip, playerId);
}

// Without the groups feature the message ends at the notify flag, and the group ids given by the
// caller are ignored.
void ProtocolGame::sendEditVip(uint32_t playerId, const std::string& description, uint32_t iconId, bool notifyLogin,
                               const std::vector<uint8_t>& groupIds)
{
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::EditVip);
    msg->addU32(playerId);
    msg->addString(description);
    msg->addU32(iconId);
    msg->addU8(notifyLogin ? 1 : 0);
    if (g_game.getFeature(Qel::GameVipGroups)) {
        // One count byte: more groups than it holds are cut, never wrapped.
        const std::size_t count = std::min<std::size_t>(groupIds.size(), UINT8_MAX);
        msg->addU8(static_cast<uint8_t>(count));
        // Runs to the capped count and not to the size of the list, so the count byte and the ids
        // behind it agree. With 300 groups, 255 is written and the first 255 ids follow.
        for (std::size_t i = 0; i < count; ++i) msg->addU8(groupIds[i]);
    }
    send(msg, false);
}

void ProtocolGame::sendEditVipGroups(uint8_t action, uint8_t groupId, const std::string& name)
{
    // 1 adds a group, 2 renames one, 3 removes one; there is no other edit.
    if (action < 1 || action > 3) return;
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::EditVipGroups);
    msg->addU8(action);
    // The fields depend on the action: 1 sends the name alone, 2 the id and the name, 3 the id
    // alone. The parameter that is left out is ignored, so callers may pass anything for it.
    if (action != 1) msg->addU8(groupId);
    if (action != 3) msg->addString(name);
    send(msg, false);
}

void ProtocolGame::sendInspectNpcTrade(uint16_t itemId, uint16_t count)
{
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::InspectNpcTrade);
    msg->addU16(itemId);
    // This width follows a different feature from the one in addAmount, so that helper cannot
    // stand in here.
    if (g_game.getFeature(Qel::GameCountU16))
        msg->addU16(count);
    else
        msg->addU8(static_cast<uint8_t>(count));
    send(msg, false);
}

void ProtocolGame::sendBuyItem(uint16_t itemId, uint8_t subType, uint16_t amount, bool ignoreCapacity,
                               bool buyWithBackpack)
{
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::BuyItem);
    msg->addU16(itemId);
    msg->addU8(subType);
    addAmount(msg, amount);
    msg->addU8(ignoreCapacity ? 1 : 0);
    msg->addU8(buyWithBackpack ? 1 : 0);
    send(msg, false);
}

// Differs from sendBuyItem in its end: one flag follows the amount here, two follow it there.
void ProtocolGame::sendSellItem(uint16_t itemId, uint8_t subType, uint16_t amount, bool ignoreEquipped)
{
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::SellItem);
    msg->addU16(itemId);
    msg->addU8(subType);
    addAmount(msg, amount);
    msg->addU8(ignoreEquipped ? 1 : 0);
    send(msg, false);
}

void ProtocolGame::sendCloseNpcTrade()
{
    sendOpcode(ClientOpcode::CloseNpcTrade);
}

void ProtocolGame::sendRequestTrade(const Position& position, uint16_t itemId, uint8_t stackPos, uint32_t creatureId)
{
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::RequestTrade);
    addPosition(msg, position);
    msg->addU16(itemId);
    msg->addU8(stackPos);
    msg->addU32(creatureId);
    send(msg, false);
}

void ProtocolGame::sendInspectTrade(bool counterOffer, uint8_t index)
{
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::InspectTrade);
    msg->addU8(counterOffer ? 1 : 0);
    msg->addU8(index);
    send(msg, false);
}

void ProtocolGame::sendAcceptTrade()
{
    sendOpcode(ClientOpcode::AcceptTrade);
}

void ProtocolGame::sendRejectTrade()
{
    sendOpcode(ClientOpcode::RejectTrade);
}

void ProtocolGame::sendEditText(uint32_t textId, const std::string& text)
{
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::EditText);
    msg->addU32(textId);
    msg->addString(text);
    send(msg, false);
}

// The door byte stands before the 32-bit id, one field more than in sendEditText, so the two
// messages cannot share a body.
void ProtocolGame::sendEditList(uint8_t doorId, uint32_t listId, const std::string& text)
{
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::EditList);
    msg->addU8(doorId);
    msg->addU32(listId);
    msg->addString(text);
    send(msg, false);
}

// The button and the choice are both written for each answer, so the caller must supply a choice
// value even if the dialog offered none.
void ProtocolGame::sendAnswerModalDialog(uint32_t dialogId, uint8_t button, uint8_t choice)
{
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::AnswerModalDialog);
    msg->addU32(dialogId);
    msg->addU8(button);
    msg->addU8(choice);
    send(msg, false);
}

void ProtocolGame::sendRequestQuestLog()
{
    sendOpcode(ClientOpcode::RequestQuestLog);
}

void ProtocolGame::sendRequestQuestLine(uint16_t questId)
{
    sendOpcodeU16(ClientOpcode::RequestQuestLine, questId);
}

void ProtocolGame::sendRequestTrackerQuestLog(const std::vector<uint16_t>& questIds, bool firstFlag, bool secondFlag,
                                              uint8_t byte)
{
    // Capped before anything is written, because the count goes out as one byte ahead of the ids.
    // Of 300 quests the first 255 are sent. An empty list is still sent, with a count of 0.
    const std::size_t count = std::min<std::size_t>(questIds.size(), UINT8_MAX);
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::RequestTrackerQuestLog);
    msg->addU8(static_cast<uint8_t>(count));
    for (std::size_t i = 0; i < count; ++i) msg->addU16(questIds[i]);
    // Versions below 1410 get the ids alone, and the last three arguments then have no effect.
    if (clientVersion() >= 1410) {
        msg->addU8(firstFlag ? 1 : 0);
        msg->addU8(secondFlag ? 1 : 0);
        msg->addU8(byte);
    }
    send(msg, false);
}

void ProtocolGame::sendRequestBless()
{
    sendOpcode(ClientOpcode::RequestBless);
}

void ProtocolGame::sendTutorialChangeVocation(uint8_t vocation)
{
    sendOpcodeU8(ClientOpcode::TutorialChangeVocation, vocation);
}

void ProtocolGame::sendStartOfflineTraining(uint8_t skill)
{
    sendOpcodeU8(ClientOpcode::StartOfflineTraining, skill);
}
