/*
 * Answers the sound code's questions by reading g_game, g_gameConfig and g_map on each call, so it
 * keeps no state that could go stale.
 */
#include "client/game/gamesoundworld.h"

#include "client/game/game.h"
#include "client/game/gameconfig.h"
#include "client/map/map.h"
#include "client/map/tile.h"
#include "client/world/localplayer.h"
#include "client/world/thing.h"

GameSoundWorld g_gameSoundWorld;

std::optional<Position> GameSoundWorld::getLocalPlayerPosition() const
{
    const LocalPlayerPtr& player = g_game.getLocalPlayer();
    if (!player) return std::nullopt;
    return player->getPosition();
}

uint8_t GameSoundWorld::getMaxZ() const
{
    return g_gameConfig.getMapMaxZ();
}

bool GameSoundWorld::getTileItemIds(const Position& position, std::vector<uint32_t>& ids) const
{
    const TilePtr& tile = g_map.getTile(position);
    // False means there is no tile; true with nothing added means a tile without items. Ids are
    // appended, so the caller's earlier entries stay.
    if (!tile) return false;
    for (const ThingPtr& thing : tile->getThings())
        if (thing->isItem()) ids.push_back(thing->getId());
    return true;
}
