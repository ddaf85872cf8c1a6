/*
 * Makes three global C++ objects callable from scripts by pairing names in a script table with
 * member functions and the object they run on. Each registration function first creates its table
 * and then fills it through a small helper that fixes the table name and the instance, so an entry
 * states only a script name and a member. Nothing on the objects is called during registration;
 * the members run when a script calls them.
 */
#include "client/client.h"
#include "client/game/game.h"
#include "client/game/gameconfig.h"
#include "client/luafunctions/luafunctions.h"
#include "client/protocol/protocolgame.h"
#include "client/world/localplayer.h"
#include "framework/luaengine/luabinder.h"
#include "framework/luaengine/luabindercasts.h"
#include "framework/luaengine/luainterface.h"

namespace clientluafunctions {

namespace {

// M is deduced from the member pointer, so one template serves every signature. An overloaded
// member cannot be deduced from its bare address and would need a cast at the call. The table name
// and &g_game are fixed here, which keeps an entry from landing in one table while acting on
// another object.
template <typename M> void bindGame(std::string_view name, M member)
{
    g_lua.bindSingletonFunction("g_game", name, member, &g_game);
}

} // namespace

void registerGame()
{
    // The table has to exist before the bindings below put names into it.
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
    // Scripts depend on the quoted spelling, so renaming the C++ member leaves them working, while
    // changing the string breaks their calls.
    bindGame("getRecivedPacketsCount", &Game::getRecivedPacketsCount);
    bindGame("getRecivedPacketsSize", &Game::getRecivedPacketsSize);
    bindGame("getServerBeat", &Game::getServerBeat);
    // Binding this ahead of the session classes is fine, because an object is pushed only when a
    // script makes the call. By then its class must be registered, since pushing an unknown class
    // ends the program.
    bindGame("getLocalPlayer", &Game::getLocalPlayer);
    bindGame("getProtocolGame", &Game::getProtocolGame);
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

void registerGameConfig()
{
    g_lua.registerSingletonClass("g_gameConfig");
    // The lambda needs no capture because g_gameConfig is a global, and its auto parameter accepts
    // members of differing signatures.
    const auto bind = [](std::string_view name, auto member) {
        g_lua.bindSingletonFunction("g_gameConfig", name, member, &g_gameConfig);
    };
    bind("loadFonts", &GameConfig::loadFonts);
    bind("getSpriteSize", &GameConfig::getSpriteSize);
    bind("isExtendedViewUI", &GameConfig::isExtendedViewUI);
    bind("isDrawingInformationByWidget", &GameConfig::isDrawingInformationByWidget);
    bind("isAdjustCreatureInformationBasedCropSize", &GameConfig::isAdjustCreatureInformationBasedCropSize);
    bind("isUseCropSizeForUIDraw", &GameConfig::isUseCropSizeForUIDraw);
    bind("getShieldBlinkTicks", &GameConfig::getShieldBlinkTicks);
    bind("getCreatureNameFontName", &GameConfig::getCreatureNameFontName);
    bind("getAnimatedTextFontName", &GameConfig::getAnimatedTextFontName);
    bind("getStaticTextFontName", &GameConfig::getStaticTextFontName);
    bind("getWidgetTextFontName", &GameConfig::getWidgetTextFontName);
    bind("setLastSupportedVersion", &GameConfig::setLastSupportedVersion);
}

// The names bound here are all setters, so this function gives scripts no way to read an alpha
// value back.
void registerClient()
{
    g_lua.registerSingletonClass("g_client");
    const auto bind = [](std::string_view name, auto member) {
        g_lua.bindSingletonFunction("g_client", name, member, &g_client);
    };
    bind("setEffectAlpha", &Client::setEffectAlpha);
    bind("setOwnSpellEffectAlpha", &Client::setOwnSpellEffectAlpha);
    bind("setOtherPlayerSpellEffectAlpha", &Client::setOtherPlayerSpellEffectAlpha);
    bind("setCreatureSpellEffectAlpha", &Client::setCreatureSpellEffectAlpha);
    bind("setBossAreaCreatureEffectAlpha", &Client::setBossAreaCreatureEffectAlpha);
    bind("setMissileAlpha", &Client::setMissileAlpha);
}

} // namespace clientluafunctions
