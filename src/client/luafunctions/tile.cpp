/*
 * Registers Tile as a script class based on AttachableObject, binding no functions itself.
 */
#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"
#include "client/map/tile.h"

namespace clientluafunctions {

void registerTile()
{
    g_lua.registerClass<Tile, AttachableObject>();
}

} // namespace clientluafunctions
