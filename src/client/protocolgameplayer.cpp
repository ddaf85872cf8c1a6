#include "client/game.h"
#include "client/localplayer.h"
#include "client/protocolgame.h"
#include "framework/net/inputmessage.h"

// The player's own state as the server sends it.

namespace {

constexpr int FourthBalanceFeature = 92;
constexpr uint16_t ThirdBalanceVersion = 1281;

} // namespace

void ProtocolGame::parseResourceBalance(const InputMessagePtr& msg)
{
    if (msg->getU8() == 0) return;
    const auto& player = g_game.getLocalPlayer();
    // Each balance is stored as soon as it is read; without a player they are read and dropped.
    const auto store = [&](uint8_t type) {
        const uint32_t value = msg->getU32();
        if (player) player->setResourceBalance(type, value);
    };
    store(90);
    store(91);
    if (g_game.getClientVersion() >= ThirdBalanceVersion) {
        store(92);
        if (g_game.getFeature(FourthBalanceFeature)) store(93);
    }
}
