#include "client/protocol/protocolgame.h"

#include <unordered_map>

#include "client/appearance/thingtypemanager.h"
#include "client/game/game.h"
#include "client/world/localplayer.h"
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
    wipeCredentials();
}

namespace {

constexpr uint8_t LastMessageMode = 56;
constexpr uint8_t NoCode = 255;
constexpr uint8_t __ = NoCode;

// The old servers numbered their modes without a pattern, so those tables are kept as they were;
// index = client mode, __ = the mode does not exist there.
constexpr uint8_t modes740[LastMessageMode + 1] = {
    0,  1,  2,  3,  4,  4,  __, 5,  12, __, __, __, 9,  10, 11, 11, 20, 18, 19, 23, 22, __, __, __, __, __, __, __, 21,
    __, __, __, __, __, __, __, __, __, __, __, __, __, __, 17, 16, 25, 24, 6,  7,  8,  __, __, __, __, __, __, __};
constexpr uint8_t modes840[LastMessageMode + 1] = {
    0,  1,  2,  3,  6,  6,  8,  7,  15, __, __, 4,  12, 13, 14, 14, 23, 21, 22, 26, 25, __, __, __, __, __, __, __, 24,
    __, __, __, __, __, __, __, __, __, __, __, __, __, __, 20, 19, 18, 27, 9,  10, 11, __, 5,  __, __, __, __, __};
constexpr uint8_t modes861[LastMessageMode + 1] = {
    0,  1,  2,  3,  6,  6,  8,  7,  12, __, 5,  4,  9,  10, 11, 11, 17, 15, 16, 20, 19, __, __, __, __, __, __, __, 18,
    __, __, __, __, __, __, __, __, __, __, __, __, __, __, 14, 13, 22, 21, __, __, __, __, __, __, __, __, __, __};

// From 900 on the codes follow the client's numbering with a few insertions.
uint8_t modernCode(int version, uint8_t mode)
{
    if (version < 1036) return mode <= 42 ? mode : NoCode;
    if (version < 1041) return mode <= 10 ? mode : mode <= 42 ? mode + 1 : NoCode;
    if (mode <= 9) return mode;
    if (mode == 51) return 10;
    if (version < 1055) {
        if (mode == 38) return 49;
        return mode <= 40 ? mode + 1 : NoCode;
    }
    if (mode <= 18) return mode + 1;
    if (mode == 50) return 20;
    if (mode <= 42) return mode + 2;
    if (mode >= 52) return mode - 4;
    return NoCode;
}

} // namespace

void ProtocolGame::buildMessageModesMap(int version)
{
    auto& modes = messageModesMap();
    modes.clear();
    if (version < 740) return;
    const uint8_t* listed = version < 840 ? modes740 : version <= 860 ? modes840 : version < 900 ? modes861 : nullptr;
    for (uint8_t mode = 0; mode <= LastMessageMode; ++mode) {
        const uint8_t code = listed ? listed[mode] : modernCode(version, mode);
        if (code != NoCode) modes[mode] = code;
    }
}

uint8_t ProtocolGame::translateMessageModeToServer(Qel::MessageMode mode)
{
    if (mode > LastMessageMode) return NoCode;
    const auto it = messageModesMap().find(mode);
    return it == messageModesMap().end() ? NoCode : it->second;
}

uint8_t ProtocolGame::translateMessageModeFromServer(uint8_t code)
{
    // Two old client modes can share a code; the lower one wins, whatever the map's order.
    uint8_t found = NoCode;
    for (const auto& [mode, serverCode] : messageModesMap())
        if (serverCode == code && mode < found) found = mode;
    return found;
}

uint16_t ProtocolGame::clientVersion()
{
    return g_game.getClientVersion();
}

bool ProtocolGame::isClassifiedItem(uint16_t itemId)
{
    const auto& items = g_things.getThingTypes(ThingCategoryItem);
    return itemId < items.size() && items[itemId] && items[itemId]->getClassification() > 0;
}

void ProtocolGame::addPosition(const OutputMessagePtr& message, const Position& position)
{
    message->addU16(static_cast<uint16_t>(position.x));
    message->addU16(static_cast<uint16_t>(position.y));
    message->addU8(position.z);
}
