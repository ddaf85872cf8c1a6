/*
 * Publishes the global map object to Lua as g_map, so that scripts read and change the one map the
 * client itself holds. The name is registered first, then each function is attached to it through
 * a small binder that pairs a script name with a Map member. Path finding alone goes through a
 * lambda, because its result is repacked before it reaches the script.
 */
#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"
#include "client/map/map.h"
#include "client/map/tile.h"
#include "client/world/animatedtext.h"
#include "client/world/creature.h"
#include "client/world/item.h"
#include "client/world/statictext.h"

namespace clientluafunctions {

void registerMap()
{
    g_lua.registerSingletonClass("g_map");
    // The binder carries both the table name and the address of the global map, so the lines below
    // give only a name and a member. Its table name has to match the one just registered.
    const auto bind = luabinder::singleton_binder("g_map", &g_map);
    bind("isLookPossible", &Map::isLookPossible);
    bind("addThing", &Map::addThing);
    bind("addStaticText", &Map::addStaticText);
    bind("addAnimatedText", &Map::addAnimatedText);
    bind("getThing", &Map::getThing);
    bind("removeThingByPos", &Map::removeThingByPos);
    bind("removeThing", &Map::removeThing);
    bind("removeThingColor", &Map::removeThingColor);
    bind("colorizeThing", &Map::colorizeThing);
    bind("clean", &Map::clean);
    bind("cleanTile", &Map::cleanTile);
    bind("cleanTexts", &Map::cleanTexts);
    bind("getTile", &Map::getTile);
    bind("getTiles", &Map::getTiles);
    bind("setCentralPosition", &Map::setCentralPosition);
    bind("getCentralPosition", &Map::getCentralPosition);
    bind("getCreatureById", &Map::getCreatureById);
    bind("removeCreatureById", &Map::removeCreatureById);
    bind("getSpectators", &Map::getSpectators);
    bind("getSpectatorsInRange", &Map::getSpectatorsInRange);
    bind("getSpectatorsInRangeEx", &Map::getSpectatorsInRangeEx);
    // The steps and the result code, as two values.
    g_lua.bindSingletonFunction("g_map", "findPath",
                                [](const Position& start, const Position& goal, int maxComplexity, int flags) {
                                    // The binding declares new local names for the two parts of
                                    // the result, so steps can be moved from below.
                                    auto [steps, result] = g_map.findPath(start, goal, maxComplexity, flags);
                                    // A structured binding is not moved implicitly on return, so
                                    // without std::move the steps would be copied. The tuple holds
                                    // both parts by value and refers to no local after the return.
                                    return std::tuple(std::move(steps), result);
                                });
    bind("createTile", &Map::createTile);
    bind("setWidth", &Map::setWidth);
    bind("setHeight", &Map::setHeight);
    bind("getSize", &Map::getSize);
    bind("beginGhostMode", &Map::beginGhostMode);
    bind("endGhostMode", &Map::endGhostMode);
    bind("findItemsById", &Map::findItemsById);
    bind("setFloatingEffect", &Map::setFloatingEffect);
    bind("isDrawingFloatingEffects", &Map::isDrawingFloatingEffects);
    bind("getMinimapColor", &Map::getMinimapColor);
    bind("isSightClear", &Map::isSightClear);
    bind("findEveryPath", &Map::findEveryPath);
    bind("getSpectatorsByPattern", &Map::getSpectatorsByPattern);
}

} // namespace clientluafunctions
