// What the player says and writes to others: talk, channels, the VIP list,
// edited texts and lists, rule violations and bug and debug reports. Only the
// VIP list is the client's own state; the server answers the rest.
#include "client/game/game.h"
#include "client/protocol/protocolgame.h" // the session's actions go out through the protocol
#include "framework/net/outputmessage.h"

namespace {

// First byte of the typing message, which is put together here instead of in a protocol method.
constexpr uint8_t TypingOpcode = 0x38;

} // namespace

void Game::sendTyping(bool typing)
{
    if (!canAct()) return;
    // The content is two bytes, the opcode and then the flag: typing gives 0x38 0x01, stopping
    // gives 0x38 0x00.
    const auto message = std::make_shared<OutputMessage>();
    message->addU8(TypingOpcode);
    message->addU8(typing ? 1 : 0);
    m_protocolGame->send(message);
}

void Game::talk(const std::string& message)
{
    // Empty messages are dropped without a sign to the caller. The canAct test also ensures that
    // m_protocolGame is set for the call below, as in the other methods here that start with it.
    if (!canAct() || message.empty()) return;
    // Plain speech has no channel and no receiver, so 0 and an empty string fill those arguments.
    m_protocolGame->sendTalk(Qel::MessageSay, 0, "", message);
}

void Game::talkChannel(Qel::MessageMode mode, uint16_t channelId, const std::string& message)
{
    if (!canAct() || message.empty()) return;
    // The mode is passed on as given, so the caller must pick one that suits a channel.
    m_protocolGame->sendTalk(mode, channelId, "", message);
}

void Game::talkPrivate(Qel::MessageMode mode, const std::string& receiver, const std::string& message)
{
    // A private message needs both a receiver and a text; if either is empty, nothing is sent.
    if (!canAct() || receiver.empty() || message.empty()) return;
    m_protocolGame->sendTalk(mode, 0, receiver, message);
}

void Game::openPrivateChannel(const std::string& receiver)
{
    if (!canAct() || receiver.empty()) return;
    m_protocolGame->sendOpenPrivateChannel(receiver);
}

void Game::requestChannels()
{
    if (!canAct()) return;
    m_protocolGame->sendRequestChannels();
}

void Game::joinChannel(uint16_t channelId)
{
    if (!canAct()) return;
    m_protocolGame->sendJoinChannel(channelId);
}

void Game::leaveChannel(uint16_t channelId)
{
    // No record of joined channels is consulted, so the request goes out even for a channel that
    // was never joined.
    if (!canAct()) return;
    m_protocolGame->sendLeaveChannel(channelId);
}

void Game::closeNpcChannel()
{
    if (!canAct()) return;
    m_protocolGame->sendCloseNpcChannel();
}

void Game::openOwnChannel()
{
    if (!canAct()) return;
    m_protocolGame->sendOpenOwnChannel();
}

void Game::inviteToOwnChannel(const std::string& name)
{
    if (!canAct() || name.empty()) return;
    m_protocolGame->sendInviteToOwnChannel(name);
}

void Game::excludeFromOwnChannel(const std::string& name)
{
    if (!canAct() || name.empty()) return;
    m_protocolGame->sendExcludeFromOwnChannel(name);
}

void Game::addVip(const std::string& name)
{
    // The server's answer adds the entry.
    if (!canAct() || name.empty()) return;
    // The name is not compared with the entries already held, so adding a listed name still sends
    // a request.
    m_protocolGame->sendAddVip(name);
}

void Game::removeVip(uint32_t playerId)
{
    // The order matters: canAct runs first so that the entry survives when no request can be sent.
    // The erase then drops it at once without waiting for the server, and it yields 0 for an
    // unknown id, so a repeated removal sends nothing.
    if (!canAct() || m_vips.erase(playerId) == 0) return;
    m_protocolGame->sendRemoveVip(playerId);
}

void Game::editVip(uint32_t playerId, const std::string& description, uint32_t iconId, bool notifyLogin,
                   const std::vector<uint8_t>& groupIds)
{
    if (!canAct()) return;
    // A find is used because indexing the map would create a blank entry for an unknown id.
    const auto it = m_vips.find(playerId);
    if (it == m_vips.end()) return;
    // The name and the status stay the server's.
    Vip& vip = it->second;
    // These writes go through a reference into m_vips and happen with or without GameVipDetails.
    // Without that feature the edit stays in this map and is not sent.
    vip.description = description;
    vip.iconId = iconId;
    vip.notifyLogin = notifyLogin;
    // The group list is replaced, not merged, so an empty list takes the entry out of all its
    // groups.
    vip.groups = groupIds;
    // Servers that know VIP descriptions, icons and login notices accept their edits.
    if (getFeature(Qel::GameVipDetails))
        m_protocolGame->sendEditVip(playerId, description, iconId, notifyLogin, groupIds);
}

void Game::editVipGroups(Qel::GroupsEditInfoType_t action, uint8_t groupId, const std::string& name)
{
    // An enum argument can carry a number outside its named values, so both ends are checked. This
    // relies on VipGroupAdd being the lowest action and VipGroupRemove the highest.
    if (!canAct() || action < Qel::VipGroupAdd || action > Qel::VipGroupRemove) return;
    m_protocolGame->sendEditVipGroups(action, groupId, name);
}

void Game::editText(uint32_t textId, const std::string& text)
{
    // Unlike in talk, an empty text is sent too.
    if (!canAct()) return;
    m_protocolGame->sendEditText(textId, text);
}

void Game::editList(uint32_t listId, uint8_t doorId, const std::string& text)
{
    if (!canAct()) return;
    // The protocol method takes the door before the list, the reverse of this method's order. Both
    // are integers, so a swap would compile without an error.
    m_protocolGame->sendEditList(doorId, listId, text);
}

void Game::openRuleViolation(const std::string& reporter)
{
    // The reporter's name is not tested here, so an empty one is passed on.
    if (!canAct()) return;
    m_protocolGame->sendOpenRuleViolation(reporter);
}

void Game::closeRuleViolation(const std::string& reporter)
{
    if (!canAct()) return;
    m_protocolGame->sendCloseRuleViolation(reporter);
}

void Game::cancelRuleViolation()
{
    if (!canAct()) return;
    m_protocolGame->sendCancelRuleViolation();
}

void Game::reportBug(const std::string& comment)
{
    if (!canAct()) return;
    m_protocolGame->sendBugReport(comment);
}

void Game::reportRuleViolation(const std::string& target, uint8_t reason, uint8_t action, const std::string& comment,
                               const std::string& statement, uint16_t statementId, bool ipBanishment)
{
    // The arguments go out unchecked and in the same order; reason and action are both uint8_t, so
    // callers must keep them apart.
    if (!canAct()) return;
    m_protocolGame->sendRuleViolation(target, reason, action, comment, statement, statementId, ipBanishment);
}

void Game::debugReport(const std::string& a, const std::string& b, const std::string& c, const std::string& d)
{
    // A report of a fault may go out before the game has started.
    if (!m_protocolGame) return;
    // Only the pointer is tested, so this also runs during login, while m_online is still false
    // and canAct would refuse.
    m_protocolGame->sendDebugReport(a, b, c, d);
}
