#include "client/game/game.h"
#include "client/luafunctions/clientrecords.h" // events push their records to Lua
#include "client/protocol/cyclopediarecords.h" // the records the protocol reads
#include "client/world/item.h"
#include "framework/luaengine/luavaluecasts.h"

void Game::processCyclopediaCharacterInspection(const CharacterInspection& inspection)
{
    g_lua.callGlobalField("g_game", "onParseCyclopediaCharacterInspection", inspection);
}
