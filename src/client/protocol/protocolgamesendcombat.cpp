#include "client/game/game.h"
#include "client/protocol/protocolcodes.h"
#include "client/protocol/protocolgame.h"
#include "framework/net/outputmessage.h"

// Combat and party requests. The fight modes message is built with the session messages.

namespace {

// Attack and follow carry the sequence word that lets the server drop an outdated target.
void sendTarget(ProtocolGame& protocol, uint8_t opcode, uint32_t creatureId, uint32_t seq)
{
    const auto msg = OutputMessage::create();
    msg->addU8(opcode);
    msg->addU32(creatureId);
    if (g_game.getFeature(Qel::GameAttackSequence)) msg->addU32(seq);
    protocol.send(msg, false);
}

} // namespace

void ProtocolGame::sendAttack(uint32_t creatureId, uint32_t seq)
{
    sendTarget(*this, ClientOpcode::Attack, creatureId, seq);
}

void ProtocolGame::sendFollow(uint32_t creatureId, uint32_t seq)
{
    sendTarget(*this, ClientOpcode::Follow, creatureId, seq);
}

void ProtocolGame::sendCancelAttackAndFollow()
{
    sendOpcode(ClientOpcode::CancelAttackAndFollow);
}

void ProtocolGame::sendInviteToParty(uint32_t creatureId)
{
    sendOpcodeU32(ClientOpcode::InviteToParty, creatureId);
}

void ProtocolGame::sendJoinParty(uint32_t creatureId)
{
    sendOpcodeU32(ClientOpcode::JoinParty, creatureId);
}

void ProtocolGame::sendRevokeInvitation(uint32_t creatureId)
{
    sendOpcodeU32(ClientOpcode::RevokeInvitation, creatureId);
}

void ProtocolGame::sendPassLeadership(uint32_t creatureId)
{
    sendOpcodeU32(ClientOpcode::PassLeadership, creatureId);
}

void ProtocolGame::sendLeaveParty()
{
    sendOpcode(ClientOpcode::LeaveParty);
}

void ProtocolGame::sendShareExperience(bool active)
{
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::ShareExperience);
    msg->addU8(active ? 1 : 0);
    // Older servers read one more byte, always 0.
    if (clientVersion() < 910) msg->addU8(0);
    send(msg, false);
}

void ProtocolGame::sendPartyAnalyzerAction(uint8_t action)
{
    sendOpcodeU8(ClientOpcode::PartyAnalyzerAction, action);
}
