// The player's requests about things: look, move, rotate, wrap, use, open and
// close containers, equip, item details, browsing, the supply stash and quick
// loot. Each sends one message; the server's answer changes the world.
#include <algorithm>
#include <limits>

#include "client/appearance/thingtypemanager.h"
#include "client/game/game.h"
#include "client/protocol/protocolgame.h" // the session's actions go out through the protocol
#include "client/world/container.h"
#include "client/world/creature.h"
#include "client/world/item.h"
#include "client/world/localplayer.h"
#include "framework/core/logger.h"
#include "framework/core/position.h"
#include "framework/luaengine/luainterface.h"
#include "framework/luaengine/luavaluecasts.h"

namespace {

// Where a thing without a map place is sent.
constexpr Position NoPlacePosition{65535, 0, 0};
// Messages carry this in place of a creature's thing id.
constexpr uint16_t CreatureThingId = 99;
// Inclusive: 961 itself already looks at creatures by id, and 960 does not.
constexpr uint16_t FirstCreatureLookProtocolVersion = 961;
constexpr uint16_t FirstUnsearchedInventoryVersion = 780;
// Both ends are searched, so slots 1 to 15 are tried.
constexpr uint8_t FirstSearchedSlot = 1;
constexpr uint8_t LastSearchedSlot = 15;
// z of a move target that means "the parent container".
constexpr uint8_t ParentContainerZ = 254;

// Creatures have ids of their own that would not fit a 16-bit thing id, so the fixed 99 goes out
// for them; other things send the low 16 bits of their id.
uint16_t lookOrMoveId(const ThingPtr& thing)
{
    return thing->isCreature() ? CreatureThingId : static_cast<uint16_t>(thing->getId());
}

// Narrowing turns -1, the stack position of a thing off a tile, into 255.
uint8_t stackPosOf(const ThingPtr& thing)
{
    return static_cast<uint8_t>(thing->getStackPos());
}

// A default Position counts as no place. The result refers either to the thing's own position or
// to the constant, so callers that need it to last take a copy.
const Position& sentPosition(const ThingPtr& thing)
{
    const Position& position = thing->getPosition();
    return position == Position() ? NoPlacePosition : position;
}

// The cast is unchecked: call this only after isCreature() returned true.
uint32_t creatureIdOf(const ThingPtr& thing)
{
    return std::static_pointer_cast<Creature>(thing)->getId();
}

} // namespace

void Game::look(const ThingPtr& thing, bool isBattleList)
{
    if (!canAct() || !thing) return;
    // Needs the battle list, a creature and a new enough protocol together. If one is lacking, the
    // look goes by position, with 99 as a creature's id.
    if (isBattleList && thing->isCreature() && m_protocolVersion >= FirstCreatureLookProtocolVersion)
        m_protocolGame->sendLookCreature(creatureIdOf(thing));
    else
        m_protocolGame->sendLook(thing->getPosition(), lookOrMoveId(thing), stackPosOf(thing));
}

// A move onto the thing's own position sends nothing. Counts below one are raised, so 0 and -5
// both send 1.
void Game::move(const ThingPtr& thing, const Position& toPos, int count)
{
    if (!canAct() || !thing || thing->getPosition() == toPos) return;
    // At least one; the widest count any version carries is 16 bits.
    const auto sentCount = static_cast<uint16_t>(std::max(count, 1));
    m_protocolGame->sendMove(thing->getPosition(), lookOrMoveId(thing), stackPosOf(thing), toPos, sentCount);
}

// Refuses a count of zero or less, where move would raise it to 1. The x and y of the thing's
// position are kept and only z becomes 254.
void Game::moveToParentContainer(const ThingPtr& thing, int count)
{
    if (!canAct() || !thing || count <= 0) return;
    const Position& position = thing->getPosition();
    move(thing, Position(position.x, position.y, ParentContainerZ), count);
}

void Game::rotate(const ThingPtr& thing)
{
    if (!canAct() || !thing) return;
    m_protocolGame->sendRotateItem(thing->getPosition(), static_cast<uint16_t>(thing->getId()), stackPosOf(thing));
}

void Game::wrap(const ThingPtr& thing)
{
    if (!canAct() || !thing) return;
    m_protocolGame->sendWrapItem(thing->getPosition(), static_cast<uint16_t>(thing->getId()), stackPosOf(thing));
}

// The container id is worked out for any thing, whether or not it opens as a container. The Lua
// event fires once the message has been handed to the protocol, without waiting for an answer.
void Game::use(const ThingPtr& thing)
{
    if (!canAct() || !thing) return;
    const Position position = sentPosition(thing);
    // The message has 16 bits for the id and 8 for the stack position; the event gets them whole
    // (a creature's id, -1 for a thing off a tile).
    const uint32_t id = thing->getId();
    const int32_t stackPos = thing->getStackPos();
    // The server opens a container the thing may be under this id.
    const auto containerIndex = static_cast<uint8_t>(nextFreeContainerId());
    m_protocolGame->sendUseItem(position, static_cast<uint16_t>(id), static_cast<uint8_t>(stackPos), containerIndex);
    g_lua.callGlobalField("g_game", "onUse", position, id, stackPos, 0);
}

void Game::useInventoryItem(uint16_t itemId)
{
    // The table size bounds the id: with 5000 item types, 1 to 4999 pass, while 0 and 5000 are
    // refused.
    if (!canAct() || itemId == 0 || itemId >= g_things.getThingTypes(ThingCategoryItem).size()) return;
    m_protocolGame->sendUseItem(NoPlacePosition, itemId, 0, 0);
    g_lua.callGlobalField("g_game", "onUse", NoPlacePosition, itemId, 0, 0);
}

// A creature is targeted by its id alone, other things by position, id and stack position. Only
// the used item gets the no-place substitute; the target's position goes out as it is. The event
// receives the narrowed stack position, unlike the one in use.
void Game::useWith(const ItemPtr& item, const ThingPtr& toThing)
{
    if (!canAct() || !item || !toThing) return;
    const Position position = sentPosition(item);
    const auto id = static_cast<uint16_t>(item->getId());
    const uint8_t stackPos = stackPosOf(item);
    if (toThing->isCreature())
        m_protocolGame->sendUseOnCreature(position, id, stackPos, creatureIdOf(toThing));
    else
        m_protocolGame->sendUseItemWith(position, id, stackPos, toThing->getPosition(),
                                        static_cast<uint16_t>(toThing->getId()), stackPosOf(toThing));
    g_lua.callGlobalField("g_game", "onUseWith", position, id, toThing, stackPos);
}

void Game::useInventoryItemWith(uint16_t itemId, const ThingPtr& toThing)
{
    if (!canAct() || !toThing) return;
    // Old clients cannot use an item that has no place: use the real one when there is one.
    if (m_clientVersion < FirstUnsearchedInventoryVersion) {
        ItemPtr found;
        // Stops at the first match, so the lowest slot wins, and worn items are preferred over
        // those in containers.
        for (uint8_t slot = FirstSearchedSlot; slot <= LastSearchedSlot && !found; ++slot) {
            const ItemPtr item = m_localPlayer->getInventoryItem(slot);
            if (item && item->getId() == itemId) found = item;
        }
        if (!found) found = findItemInContainers(itemId, -1, 0);
        if (found) {
            // useWith sends the message and raises the event itself, so returning here keeps both
            // from happening twice. When nothing was found, even an old client goes on to the form
            // without a place.
            useWith(found, toThing);
            return;
        }
    }
    if (toThing->isCreature())
        m_protocolGame->sendUseOnCreature(NoPlacePosition, itemId, 0, creatureIdOf(toThing));
    else
        m_protocolGame->sendUseItemWith(NoPlacePosition, itemId, 0, toThing->getPosition(),
                                        static_cast<uint16_t>(toThing->getId()), stackPosOf(toThing));
    g_lua.callGlobalField("g_game", "onUseWith", NoPlacePosition, itemId, toThing, 0);
}

// Returns the container id that was asked for, or -1 when nothing was sent. The id is known at
// once, but the container is not open until the server answers.
int Game::open(const ItemPtr& item, const ContainerPtr& previousContainer)
{
    if (!canAct() || !item) return -1;
    // With a previous container the server shows the new one in its window.
    const int containerId = previousContainer ? previousContainer->getId() : nextFreeContainerId();
    m_protocolGame->sendUseItem(item->getPosition(), static_cast<uint16_t>(item->getId()), stackPosOf(item),
                                static_cast<uint8_t>(containerId));
    return containerId;
}

void Game::openParent(const ContainerPtr& container)
{
    if (!canAct() || !container) return;
    m_protocolGame->sendUpContainer(container->getId());
}

// Only asks the server; the container is not removed here.
void Game::close(const ContainerPtr& container)
{
    if (!canAct() || !container) return;
    m_protocolGame->sendCloseContainer(container->getId());
}

void Game::refreshContainer(const ContainerPtr& container)
{
    if (!canAct() || !container) return;
    m_protocolGame->sendRefreshContainer(container->getId());
}

void Game::equipItem(const ItemPtr& item)
{
    if (!canAct() || !item) return;
    const auto id = static_cast<uint16_t>(item->getId());
    // The tier form needs both the feature and an item with a classification; otherwise the count
    // or subtype is sent.
    if (getFeature(Qel::GameItemTiers) && item->getClassification() != 0)
        m_protocolGame->sendEquipItemWithTier(id, item->getTier());
    else
        m_protocolGame->sendEquipItemWithCountOrSubType(id, item->getCountOrSubType());
}

void Game::equipItemId(uint16_t itemId, uint8_t tier)
{
    if (!canAct()) return;
    // The type may be null for an unknown id, hence the check below; such an id takes the form
    // without a tier.
    const ThingTypePtr& type = g_things.getThingType(itemId, ThingCategoryItem);
    if (getFeature(Qel::GameItemTiers) && type && type->getClassification() != 0)
        m_protocolGame->sendEquipItemWithTier(itemId, tier);
    else
        m_protocolGame->sendEquipItemWithCountOrSubType(itemId, tier);
}

void Game::requestItemInfo(const ItemPtr& item, uint8_t index)
{
    if (!canAct() || !item) return;
    m_protocolGame->sendRequestItemInfo(static_cast<uint8_t>(item->getSubType()), static_cast<uint16_t>(item->getId()),
                                        index);
}

void Game::browseField(const Position& position)
{
    // Without the feature the request is dropped silently, with no log entry.
    if (!canAct() || !getFeature(Qel::GameBrowseField)) return;
    m_protocolGame->sendBrowseField(position);
}

void Game::seekInContainer(uint8_t containerId, uint16_t index)
{
    if (!canAct() || !getFeature(Qel::GameContainerPagination)) return;
    m_protocolGame->sendSeekInContainer(containerId, index);
}

void Game::stashWithdraw(uint16_t itemId, uint32_t count, uint8_t stackPos)
{
    if (!canAct()) return;
    m_protocolGame->sendStashWithdraw(itemId, count, stackPos);
}

// The protocol call takes the action first and the stack position before the count, so match the
// arguments by name when changing either side.
void Game::stashStowItem(const Position& position, uint16_t itemId, uint32_t count, uint8_t stackPos, uint8_t action)
{
    if (!canAct()) return;
    m_protocolGame->sendStashAction(action, position, itemId, stackPos, count);
}

// A null item is allowed and sends zeros for position, id and stack position. An item without a
// place also sends 0, 0, 0 here, not the 65535 position the use messages carry.
void Game::sendQuickLoot(uint8_t action, const ItemPtr& item)
{
    if (!canAct()) return;
    Position position(0, 0, 0);
    uint16_t id = 0;
    uint8_t stackPos = 0;
    if (item) {
        if (item->getPosition() != Position()) position = item->getPosition();
        id = static_cast<uint16_t>(item->getId());
        stackPos = stackPosOf(item);
    }
    m_protocolGame->sendQuickLoot(action, position, id, stackPos);
}

// The size is passed on as given and is not compared with itemIds.size(), so the caller has to
// keep the two in step.
void Game::requestQuickLootBlackWhiteList(uint8_t filter, uint16_t size, const std::vector<uint16_t>& itemIds)
{
    if (canAct()) m_protocolGame->sendQuickLootBlackWhiteList(filter, size, itemIds);
}

void Game::openContainerQuickLoot(uint8_t action, uint8_t category, const Position& position, uint16_t itemId,
                                  uint8_t stackPos, bool useMainAsFallback)
{
    if (!canAct()) return;
    m_protocolGame->sendOpenContainerQuickLoot(action, category, position, itemId, stackPos, useMainAsFallback);
}
