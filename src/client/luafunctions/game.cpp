/*
 * Publishes the game session to scripts as g_game: login and logout, connection state, versions,
 * features and the local player. Each name is tied to a member of the single g_game object, so
 * scripts never create or hold a game of their own.
 */
#include "client/game/game.h"
#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"
#include "client/protocol/protocolgame.h"
#include "client/world/localplayer.h"

namespace clientluafunctions {

namespace {

// Deduces the member's type, so a member that gains an overload makes its & expression ambiguous
// and stops the registration from compiling.
template <typename M> void bindGame(std::string_view name, M member)
{
    g_lua.bindSingletonFunction("g_game", name, member, &g_game);
}

} // namespace

void registerGame()
{
    // The name has to equal the one bindGame passes, or the functions would land under another
    // table.
    g_lua.registerSingletonClass("g_game");
    bindGame("loginWorld", &Game::loginWorld);
    bindGame("playRecord", &Game::playRecord);
    bindGame("cancelLogin", &Game::cancelLogin);
    bindGame("forceLogout", &Game::forceLogout);
    bindGame("safeLogout", &Game::safeLogout);
    bindGame("ping", &Game::ping);
    bindGame("setPingDelay", &Game::setPingDelay);
    bindGame("canReportBugs", &Game::canReportBugs);
    bindGame("isOnline", &Game::isOnline);
    bindGame("isLogging", &Game::isLogging);
    bindGame("isDead", &Game::isDead);
    bindGame("isConnectionOk", &Game::isConnectionOk);
    bindGame("getPing", &Game::getPing);
    bindGame("getRecivedPacketsCount", &Game::getRecivedPacketsCount);
    bindGame("getRecivedPacketsSize", &Game::getRecivedPacketsSize);
    bindGame("getServerBeat", &Game::getServerBeat);
    // The local player and protocol headers are included above for the objects these two calls
    // return.
    bindGame("getLocalPlayer", &Game::getLocalPlayer);
    bindGame("getProtocolGame", &Game::getProtocolGame);
    // Protocol and client version are separate values, each with its own getter and setter.
    bindGame("getProtocolVersion", &Game::getProtocolVersion);
    bindGame("setProtocolVersion", &Game::setProtocolVersion);
    bindGame("getClientVersion", &Game::getClientVersion);
    bindGame("setClientVersion", &Game::setClientVersion);
    bindGame("setCustomOs", &Game::setCustomOs);
    bindGame("getOs", &Game::getOs);
    bindGame("getCharacterName", &Game::getCharacterName);
    bindGame("getWorldName", &Game::getWorldName);
    bindGame("getGMActions", &Game::getGMActions);
    bindGame("getFeature", &Game::getFeature);
    bindGame("setFeature", &Game::setFeature);
    bindGame("enableFeature", &Game::enableFeature);
    bindGame("disableFeature", &Game::disableFeature);
    bindGame("isGM", &Game::isGM);
}

} // namespace clientluafunctions
