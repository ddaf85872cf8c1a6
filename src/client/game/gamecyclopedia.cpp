#include "client/cyclopediarecords.h"
#include "client/game.h"
#include "client/item.h"
#include "client/luavaluecasts.h"
#include "framework/luaengine/luavaluecasts.h"

void Game::processCyclopediaCharacterInspection(const CharacterInspection& inspection)
{
    g_lua.callGlobalField("g_game", "onParseCyclopediaCharacterInspection", inspection);
}
