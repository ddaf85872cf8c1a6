#include "client/game/game.h"
#include "client/luafunctions/luavaluecasts.h"
#include "client/protocol/cyclopediarecords.h"
#include "client/world/item.h"
#include "framework/luaengine/luavaluecasts.h"

void Game::processCyclopediaCharacterInspection(const CharacterInspection& inspection)
{
    g_lua.callGlobalField("g_game", "onParseCyclopediaCharacterInspection", inspection);
}
