#include "client/protocolgame.h"

#include <unordered_map>

#include "client/localplayer.h"
#include "framework/core/logger.h"
#include "framework/net/outputmessage.h"

namespace {

// Client message mode -> the server's number, for the chosen protocol version.
std::unordered_map<uint8_t, uint8_t>& messageModesMap()
{
    static std::unordered_map<uint8_t, uint8_t> modes;
    return modes;
}

} // namespace

ProtocolGame::~ProtocolGame()
{
    // The secrets go first, so a recording or a crash report taken later cannot see them.
    m_localPlayer.reset();
    m_accountName.clear();
    m_accountPassword.clear();
    m_authenticatorToken.clear();
    m_sessionKey.clear();
    m_characterName.clear();
}

void ProtocolGame::buildMessageModesMap(int)
{
    // The per-version table comes with the protocol's message work; until then every mode is unknown.
    messageModesMap().clear();
}

uint8_t ProtocolGame::translateMessageModeToServer(Qel::MessageMode mode)
{
    const auto it = messageModesMap().find(mode);
    return it == messageModesMap().end() ? 255 : it->second;
}

void ProtocolGame::addPosition(const OutputMessagePtr& message, const Position& position)
{
    message->addU16(static_cast<uint16_t>(position.x));
    message->addU16(static_cast<uint16_t>(position.y));
    message->addU8(position.z);
}

void ProtocolGame::notBuilt(const char* operation)
{
    g_logger.error("ProtocolGame::{}: this message is not built yet", operation);
}
