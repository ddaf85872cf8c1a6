/*
 * Opens the game configuration to scripts as g_gameConfig. Most of the bound functions read a
 * setting, such as sprite size or font names.
 */
#include "client/game/gameconfig.h"
#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"

namespace clientluafunctions {

void registerGameConfig()
{
    g_lua.registerSingletonClass("g_gameConfig");
    const auto bind = luabinder::singleton_binder("g_gameConfig", &g_gameConfig);
    // Bound here and not called, so registration loads no fonts; that waits for a call.
    bind("loadFonts", &GameConfig::loadFonts);
    bind("getSpriteSize", &GameConfig::getSpriteSize);
    bind("isDrawingInformationByWidget", &GameConfig::isDrawingInformationByWidget);
    bind("isAdjustCreatureInformationBasedCropSize", &GameConfig::isAdjustCreatureInformationBasedCropSize);
    bind("isUseCropSizeForUIDraw", &GameConfig::isUseCropSizeForUIDraw);
    bind("isExtendedViewUI", &GameConfig::isExtendedViewUI);
    bind("getShieldBlinkTicks", &GameConfig::getShieldBlinkTicks);
    // The four font getters are kept apart by use, so scripts can treat each kind of text on its
    // own.
    bind("getCreatureNameFontName", &GameConfig::getCreatureNameFontName);
    bind("getAnimatedTextFontName", &GameConfig::getAnimatedTextFontName);
    bind("getStaticTextFontName", &GameConfig::getStaticTextFontName);
    bind("getWidgetTextFontName", &GameConfig::getWidgetTextFontName);
    // Bound without a getter beside it: scripts can set this value but not read it back through
    // this table.
    bind("setLastSupportedVersion", &GameConfig::setLastSupportedVersion);
}

} // namespace clientluafunctions
