/*
 * Wraps an opcode, alone or with one value, into a message, and uses these helpers for walking,
 * turning and stopping. The combat, item and progression requests call the same helpers.
 * Directions reach the server in two ways: a single step or turn has an opcode of its own per
 * direction, while a whole path travels as one message of step codes from autoWalkCode. The only
 * state changed here is the pair of fields that remembers the last aware range asked for.
 */
#include <algorithm>

#include "client/protocol/protocolcodes.h"
#include "client/protocol/protocolgame.h"
#include "framework/net/outputmessage.h"

// Session and movement requests. Every send builds a fresh message and hands it
// to the connection at once; the calling action has checked the session.

namespace {

// The server's code of each step of a path; its numbering differs from the client's directions.
uint8_t autoWalkCode(Qel::Direction direction)
{
    // The codes run counterclockwise from East: East 1, NorthEast 2, North 3, and so on to
    // SouthEast 8. A value outside the eight directions gives 0.
    switch (direction) {
    case Qel::North:
        return 3;
    case Qel::East:
        return 1;
    case Qel::South:
        return 7;
    case Qel::West:
        return 5;
    case Qel::NorthEast:
        return 2;
    case Qel::SouthEast:
        return 8;
    case Qel::SouthWest:
        return 6;
    case Qel::NorthWest:
        return 4;
    default:
        return 0;
    }
}

} // namespace

void ProtocolGame::sendOpcode(uint8_t opcode)
{
    const auto msg = OutputMessage::create();
    msg->addU8(opcode);
    send(msg, false);
}

void ProtocolGame::sendOpcodeU8(uint8_t opcode, uint8_t value)
{
    const auto msg = OutputMessage::create();
    msg->addU8(opcode);
    msg->addU8(value);
    send(msg, false);
}

void ProtocolGame::sendOpcodeU16(uint8_t opcode, uint16_t value)
{
    const auto msg = OutputMessage::create();
    msg->addU8(opcode);
    msg->addU16(value);
    send(msg, false);
}

void ProtocolGame::sendOpcodeU32(uint8_t opcode, uint32_t value)
{
    const auto msg = OutputMessage::create();
    msg->addU8(opcode);
    msg->addU32(value);
    send(msg, false);
}

void ProtocolGame::sendOpcodeString(uint8_t opcode, const std::string& value)
{
    const auto msg = OutputMessage::create();
    msg->addU8(opcode);
    msg->addString(value);
    send(msg, false);
}

void ProtocolGame::sendAutoWalk(const std::vector<Qel::Direction>& path)
{
    // The step count is one byte: a longer path is cut rather than wrapped.
    const std::size_t steps = std::min<std::size_t>(path.size(), UINT8_MAX);
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::AutoWalk);
    msg->addU8(static_cast<uint8_t>(steps));
    // The number of codes written matches the count byte: North then East goes out as 2, 3, 1. An
    // empty path still sends a message, with a count of 0.
    for (std::size_t i = 0; i < steps; ++i) msg->addU8(autoWalkCode(path[i]));
    send(msg, false);
}

// The direction is in the opcode itself, so the message has no other field. A value outside the
// eight directions sends nothing.
void ProtocolGame::sendWalk(Qel::Direction direction)
{
    switch (direction) {
    case Qel::North:
        return sendOpcode(ClientOpcode::WalkNorth);
    case Qel::East:
        return sendOpcode(ClientOpcode::WalkEast);
    case Qel::South:
        return sendOpcode(ClientOpcode::WalkSouth);
    case Qel::West:
        return sendOpcode(ClientOpcode::WalkWest);
    case Qel::NorthEast:
        return sendOpcode(ClientOpcode::WalkNorthEast);
    case Qel::SouthEast:
        return sendOpcode(ClientOpcode::WalkSouthEast);
    case Qel::SouthWest:
        return sendOpcode(ClientOpcode::WalkSouthWest);
    case Qel::NorthWest:
        return sendOpcode(ClientOpcode::WalkNorthWest);
    default:
        return;
    }
}

// Only the four straight directions have a turn opcode; a diagonal one is silently ignored, unlike
// in sendWalk.
void ProtocolGame::sendTurn(Qel::Direction direction)
{
    switch (direction) {
    case Qel::North:
        return sendOpcode(ClientOpcode::TurnNorth);
    case Qel::East:
        return sendOpcode(ClientOpcode::TurnEast);
    case Qel::South:
        return sendOpcode(ClientOpcode::TurnSouth);
    case Qel::West:
        return sendOpcode(ClientOpcode::TurnWest);
    default:
        return;
    }
}

void ProtocolGame::sendStop()
{
    sendOpcode(ClientOpcode::Stop);
}

void ProtocolGame::sendGmTeleport(const Position& position)
{
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::GmTeleport);
    addPosition(msg, position);
    send(msg, false);
}

void ProtocolGame::sendChangeMapAwareRange(uint8_t xRange, uint8_t yRange)
{
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::ChangeMapAwareRange);
    msg->addU8(xRange);
    msg->addU8(yRange);
    send(msg, false);
    // Records what was asked for, not what the server has granted; a later call overwrites both
    // values.
    m_askedAwareWidth = xRange;
    m_askedAwareHeight = yRange;
}
