/*
 * Answers questions about one tile from its stack of things: which thing a look, use or move
 * should pick, whether the tile can be walked on or shot at, and whether floors above hide it. The
 * picks walk m_things from the front, so its order decides the result, and they fall back to less
 * fitting things before giving up. The cover tests climb the map floor by floor and keep their
 * answers in two bit masks, one pair of bits for each first visible floor. The text and timer
 * setters create their label on first use and then register the tile with the map view through a
 * delayed event.
 */
#include <algorithm>
#include <cstdlib>

#include "client/appearance/thingtype.h"
#include "client/appearance/thingtypemanager.h"
#include "client/game/game.h"       // the session's local player and beat
#include "client/game/gameconfig.h" // the game configuration, read by every layer
#include "client/map/map.h"
#include "client/map/mapview.h"
#include "client/map/tile.h"
#include "client/world/creature.h"
#include "client/world/effect.h"
#include "client/world/item.h"
#include "client/world/localplayer.h"
#include "client/world/statictext.h"
#include "framework/core/clock.h"
#include "framework/core/eventdispatcher.h"
#include "framework/core/logger.h"

namespace {

// Ground, border, bottom and top things lie under whatever else is on the tile.
bool isFloorPart(const ThingPtr& thing)
{
    return thing->isGround() || thing->isGroundBorder() || thing->isOnBottom() || thing->isOnTop();
}

} // namespace

ThingPtr Tile::getThing(int stackPos) const
{
    if (stackPos < 0 || stackPos >= getThingCount()) return nullptr;
    return m_things[stackPos];
}

// Compares pointers, so an equal but separate thing is not found. The -1 for a missing thing can
// be passed to getThing(), which answers it with null.
int Tile::getThingStackPos(const ThingPtr& thing) const
{
    const auto it = std::find(m_things.begin(), m_things.end(), thing);
    return it == m_things.end() ? -1 : static_cast<int>(it - m_things.begin());
}

std::vector<ItemPtr> Tile::getItems() const
{
    std::vector<ItemPtr> items;
    for (const auto& thing : m_things) {
        if (thing->isItem()) items.push_back(std::static_pointer_cast<Item>(thing));
    }
    return items;
}

// Adds to what the list already holds, last creature first. The indexes m_firstCreature and
// m_lastCreature are both inclusive and must match the current stack, since they are used without
// a range check. Creatures only in m_walkingCreatures are not included.
void Tile::appendCreatures(std::vector<CreaturePtr>& creatures) const
{
    if (!hasCreatures() || m_firstCreature < 0) return;
    for (int i = m_lastCreature; i >= m_firstCreature; --i) {
        if (m_things[i]->isCreature()) creatures.push_back(std::static_pointer_cast<Creature>(m_things[i]));
    }
}

std::vector<CreaturePtr> Tile::getCreatures() const
{
    std::vector<CreaturePtr> creatures;
    appendCreatures(creatures);
    // appendCreatures() runs backwards; this restores stack order.
    std::reverse(creatures.begin(), creatures.end());
    return creatures;
}

// Only the first thing can be the ground; one further up the stack is not looked for.
ItemPtr Tile::getGround() const
{
    if (m_things.empty()) return nullptr;
    const ThingPtr& first = m_things.front();
    if (!first->isItem() || !first->isGround()) return nullptr;
    return std::static_pointer_cast<Item>(first);
}

const std::vector<EffectPtr>& Tile::getEffects() const
{
    // Lets the method return a reference even when the tile has never had an effect list.
    static const std::vector<EffectPtr> none;
    return m_effects ? *m_effects : none;
}

// The first common thing wins. Without one the last thing is taken, whatever it is.
ThingPtr Tile::getTopThing() const
{
    if (m_things.empty()) return nullptr;
    for (const auto& thing : m_things) {
        if (thing->isCommon()) return thing;
    }
    return m_things.back();
}

ThingPtr Tile::getTopLookThing() const
{
    if (m_things.empty()) return nullptr;
    for (const auto& thing : m_things) {
        if (!thing->isIgnoreLook() && !isFloorPart(thing)) return thing;
    }
    // Everything is floor or ignores looks, so the first thing answers, even if it ignores looks
    // itself.
    return m_things.front();
}

// A force-use thing counts even when it is part of the floor, but it does not jump the queue: an
// ordinary item before it in the stack is returned first.
ThingPtr Tile::getTopUseThing() const
{
    if (m_things.empty()) return nullptr;
    for (const auto& thing : m_things) {
        if (thing->isForceUse() || (!isFloorPart(thing) && !thing->isCreature() && !thing->isSplash())) return thing;
    }
    // Only floor parts, creatures and splashes are left. The search now runs from the back and
    // stops before index 0, which is the last resort below.
    for (int i = getThingCount() - 1; i > 0; --i) {
        if (!m_things[i]->isSplash() && !m_things[i]->isCreature()) return m_things[i];
    }
    return m_things.front();
}

// Another creature is preferred to the local player, who is returned only if alone in the stack.
// Then comes the last walking creature listed here, and with checkAround a neighbour that has just
// left.
CreaturePtr Tile::getTopCreature(bool checkAround) const
{
    if (!hasCreatures()) return nullptr;

    CreaturePtr localPlayer;
    for (const auto& thing : m_things) {
        if (!thing->isCreature()) continue;
        if (!thing->isLocalPlayer()) return std::static_pointer_cast<Creature>(thing);
        localPlayer = std::static_pointer_cast<Creature>(thing);
    }
    if (localPlayer) return localPlayer;
    if (!m_walkingCreatures.empty()) return m_walkingCreatures.back();
    if (!checkAround) return nullptr;

    // A creature that has just started to step away still answers for this tile.
    static constexpr int Around[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}};
    // Looks for a walker that already belongs to a neighbouring tile but started its step here and
    // has done less than three quarters of it. At 0.5 it still answers for this tile, at 0.75 no
    // longer.
    for (const auto& [dx, dy] : Around) {
        const TilePtr& tile = g_map.getTile(Position(m_position.x + dx, m_position.y + dy, m_position.z));
        if (!tile) continue;
        for (const auto& creature : tile->getCreatures()) {
            if (creature->isWalking() && creature->getLastStepFromPosition() == m_position &&
                creature->getStepProgress() < 0.75f)
                return creature;
        }
    }
    return nullptr;
}

ThingPtr Tile::getTopMoveThing() const
{
    if (m_things.empty()) return nullptr;
    // A tile holds up to 256 things: an 8-bit index would wrap and read outside the stack.
    for (int i = 0; i < getThingCount(); ++i) {
        const ThingPtr& thing = m_things[i];
        if (!thing->isCommon()) continue;
        // A fixed thing cannot be moved, so the one just before it is offered: with the fixed
        // thing at index 2, index 1 is returned. At index 0 there is nothing before it and it is
        // returned itself.
        if (i > 0 && thing->isNotMoveable()) return m_things[i - 1];
        return thing;
    }
    for (const auto& thing : m_things) {
        if (thing->isCreature()) return thing;
    }
    return m_things.front();
}

// Tries creatures on the tile first, then force-use things anywhere in the stack, then the first
// thing that is not floor.
ThingPtr Tile::getTopMultiUseThing() const
{
    if (m_things.empty()) return nullptr;
    if (CreaturePtr creature = getTopCreature(false)) return creature;
    for (const auto& thing : m_things) {
        if (thing->isForceUse()) return thing;
    }
    for (int i = 0; i < getThingCount(); ++i) {
        const ThingPtr& thing = m_things[i];
        if (isFloorPart(thing)) continue;
        // A splash gives way to the thing before it.
        if (i > 0 && thing->isSplash()) return m_things[i - 1];
        return thing;
    }
    // Only floor parts remain by now, so this finds a border or bottom thing before falling back
    // to the first.
    for (const auto& thing : m_things) {
        if (!thing->isGround() && !thing->isOnTop()) return thing;
    }
    return m_things.front();
}

// Runs from the back, so a later floor part's colour hides an earlier one's. Colour 0 means none
// and is passed over; 255 is the answer when nothing has a colour.
uint8_t Tile::getMinimapColor() const
{
    for (auto it = m_things.rbegin(); it != m_things.rend(); ++it) {
        const ThingPtr& thing = *it;
        if (thing->isCreature() || thing->isCommon()) continue;
        const ThingType* type = thing->getThingType();
        if (type && type->getMinimapColor() != 0) return type->getMinimapColor();
    }
    return 255;
}

// Needs m_slots to run in step with m_things, and an index inside both. Id 0 marks a slot that
// cannot name an item type, so the thing itself is asked.
const ThingType* Tile::typeAt(std::size_t index) const
{
    const uint16_t id = m_slots[index].itemId;
    return id != 0 ? g_things.getRawThingType(id, ThingCategoryItem) : m_things[index]->getThingType();
}

bool Tile::hasTopGround() const
{
    if (hasThingWithFlags(TileThingHasLargeBorder)) return true;
    // The ground is the first thing. Views ask every tile they collect, and the slots lie
    // together where the things are spread over the heap.
    if (m_things.empty() || (m_slots.front().itemId == 0 && !m_things.front()->isItem())) return false;
    const ThingType* type = typeAt(0);
    // Width and height adding up to 4 is met by a ground of 2 x 2.
    return type && type->isGround() && type->getWidth() + type->getHeight() == 4;
}

// No ground gives 100, but a ground without a type gives 0, so callers must be ready for zero.
uint16_t Tile::getGroundSpeed() const
{
    const ItemPtr ground = getGround();
    if (!ground) return 100;
    const ThingType* type = ground->getThingType();
    return type ? type->getGroundSpeed() : 0;
}

bool Tile::hasFloorChange() const
{
    return std::any_of(m_things.begin(), m_things.end(), [](const ThingPtr& thing) {
        const ThingType* type = thing->getThingType();
        return type && type->hasFloorChange();
    });
}

// Both are asked of every tile a view collects or tests for cover: the types come from the slots.
bool Tile::isFullyOpaque() const
{
    if (isFullGround()) return true;
    for (std::size_t i = 0; i < m_things.size(); ++i)
        if (const ThingType* type = typeAt(i); type && type->getOpaque() == 1) return true;
    return false;
}

bool Tile::hasLoadingTexture() const
{
    for (std::size_t i = 0; i < m_things.size(); ++i)
        if (const ThingType* type = typeAt(i); type && type->isLoadingTexture()) return true;
    return false;
}

// Without a ground the tile is never walkable, even when creatures are ignored. Otherwise each
// creature blocks unless it is passable or an invisible non-player; an invisible player still
// blocks.
bool Tile::isWalkable(bool ignoreCreatures) const
{
    if (hasThingWithFlags(TileThingNotWalkable) || !getGround()) return false;
    if (ignoreCreatures || !hasCreatures()) return true;
    for (const auto& thing : m_things) {
        if (!thing->isCreature()) continue;
        const auto creature = std::static_pointer_cast<Creature>(thing);
        // A monster shown as effect 13 is one the server hides; it never blocks.
        if (creature->isPassable() || (!creature->isPlayer() && creature->isInvisible())) continue;
        return false;
    }
    return true;
}

// The order matters: a ground that can be looked at gives true at once, whatever follows it. Once
// a thing that ignores looks has been seen, no later thing can make the tile clickable.
bool Tile::isClickable() const
{
    bool groundSeen = false;
    bool bottomSeen = false;
    bool ignoreLookSeen = false;
    for (const auto& thing : m_things) {
        if (thing->isGround())
            groundSeen = true;
        else if (thing->isOnBottom())
            bottomSeen = true;
        if (thing->isIgnoreLook()) ignoreLookSeen = true;
        if ((groundSeen || bottomSeen) && !ignoreLookSeen) return true;
    }
    return false;
}

// A distance of 0 or less means no range limit. Range is the longer of the two axes: 3 across and
// 5 down counts as 5. The sight test comes last.
bool Tile::canShoot(int distance) const
{
    const LocalPlayerPtr& player = g_game.getLocalPlayer();
    if (!player) return false;
    const Position& from = player->getPosition();
    if (distance > 0 && std::max(std::abs(m_position.x - from.x), std::abs(m_position.y - from.y)) > distance)
        return false;
    return g_map.isSightClear(from, m_position);
}

// Stops at the first common thing, so only what lies before it can hide the floors. Ground always
// does; a bottom thing does in free view or when it blocks projectiles. Types marked as not hiding
// are skipped.
bool Tile::limitsFloorsView(bool isFreeView) const
{
    for (const auto& thing : m_things) {
        if (thing->isCommon()) break;
        const ThingType* type = thing->getThingType();
        if (type && type->isDontHide()) continue;
        if (thing->isGround()) return true;
        if (thing->isOnBottom() && (isFreeView || (type && type->blockProjectile()))) return true;
    }
    return false;
}

bool Tile::coverCacheable(uint8_t firstFloor) const
{
    // The value bits sit max-z places above the index bits of a 32-bit mask.
    return g_gameConfig.getMapMaxZ() + firstFloor < 32;
}

// Climbs one floor at a time, moving one square right and down to follow the view. From (100, 100,
// 7) with first floor 5 it tests (101, 101, 6) and (102, 102, 5), then stops. A fully opaque tile
// on that line covers this one, and so does a large ground on the next diagonal square.
bool Tile::isCovered(int8_t firstFloor)
{
    if (m_position.z == 0 || m_position.z == firstFloor) return false;
    if (firstFloor < 0) firstFloor = 0;

    const uint8_t maxZ = g_gameConfig.getMapMaxZ();
    const bool cached = coverCacheable(firstFloor);
    // With a deepest floor of 15 and first floor 7, bit 7 says the answer is known and bit 22
    // holds it. When the floor does not fit the mask both are 0, and the later writes change
    // nothing.
    const uint32_t indexBit = cached ? 1u << firstFloor : 0;
    const uint32_t valueBit = cached ? 1u << (maxZ + firstFloor) : 0;
    if (cached && (m_coveredCache & indexBit)) return (m_coveredCache & valueBit) != 0;
    m_coveredCache |= indexBit;

    bool covered = false;
    Position pos = m_position;
    while (!covered) {
        if (pos.x + 1 > 65535 || pos.y + 1 > 65535 || pos.z == 0 || pos.z - 1 > maxZ || pos.z - 1 < firstFloor) break;
        pos = Position(pos.x + 1, pos.y + 1, static_cast<uint8_t>(pos.z - 1));
        if (const TilePtr& tile = g_map.getTile(pos)) {
            if (tile->hasLoadingTexture()) {
                // A texture still loading cannot be judged, so the floor is marked unknown again
                // and the next call repeats the climb.
                m_coveredCache &= ~(indexBit | valueBit);
                return false;
            }
            if (tile->isFullyOpaque()) covered = true;
        }
        const TilePtr& corner = g_map.getTile(Position(pos.x + 1, pos.y + 1, pos.z));
        if (corner && corner->hasTopGround()) covered = true;
    }
    if (!cached) return covered;
    if (covered) m_coveredCache |= valueBit;
    return (m_coveredCache & valueBit) != 0;
}

// Stricter than isCovered(), with its own mask. A reset clears both masks for every first floor.
bool Tile::isCompletelyCovered(uint8_t firstFloor, bool resetCache)
{
    if (m_position.z == 0 || m_position.z == firstFloor) return false;
    if (resetCache) m_completelyCoveredCache = m_coveredCache = 0;
    // Checked before the cache, because creatures and light come and go without touching the
    // stored answer.
    if (hasCreatures() || !m_walkingCreatures.empty() || hasThingWithFlags(TileThingHasLight)) return false;

    bool loading = false;
    // The left side has to run first, as it is the call that reports loading.
    if (!coverCacheable(firstFloor)) return g_map.isCompletelyCovered(m_position, loading, firstFloor) && !loading;

    const uint8_t maxZ = g_gameConfig.getMapMaxZ();
    const uint32_t indexBit = 1u << firstFloor;
    const uint32_t valueBit = 1u << (maxZ + firstFloor);
    if (!(m_completelyCoveredCache & indexBit)) {
        m_completelyCoveredCache |= indexBit;
        if (g_map.isCompletelyCovered(m_position, loading, firstFloor)) {
            m_completelyCoveredCache |= valueBit;
            // Complete cover implies cover, so isCovered() gets its answer without climbing.
            m_coveredCache |= indexBit | valueBit;
        }
        if (loading) {
            m_coveredCache &= ~(indexBit | valueBit);
            m_completelyCoveredCache &= ~valueBit;
            return false;
        }
    }
    return (m_completelyCoveredCache & valueBit) != 0;
}

// The tile is registered only when the label is first made; later calls just change it. An empty
// text keeps the label, and drawTexts() then draws nothing for it.
void Tile::setText(const std::string& text, const Color& color)
{
    if (!m_text) {
        m_text = std::make_shared<StaticText>();
        scheduleForegroundUpdate(true);
    }
    m_text->setText(text);
    m_text->setColor(color);
}

std::string Tile::getText() const
{
    return m_text ? m_text->getText() : std::string();
}

// A time over the limit is refused and a running timer goes on unchanged. The end is stored as a
// clock time, so a new call restarts the countdown.
void Tile::setTimer(int time, const Color& color)
{
    if (time > MaxTimer) {
        g_logger.warning("Max tile timer value is 300000 (300s)!");
        return;
    }
    m_timerEnd = g_clock.millis() + time;
    if (!m_timerText) {
        m_timerText = std::make_shared<StaticText>();
        scheduleForegroundUpdate(true);
    }
    m_timerText->setColor(color);
}

// Gives 0 both before a timer is set and after it has run out.
int Tile::getTimer() const
{
    if (!m_timerText) return 0;
    return static_cast<int>(std::max<int64_t>(0, m_timerEnd - g_clock.millis()));
}

void Tile::scheduleForegroundUpdate(bool add)
{
    // The event holds a shared pointer, so the tile lives until it has run. The view is looked up
    // at that moment, and without one the request is dropped.
    auto self = std::static_pointer_cast<Tile>(shared_from_this());
    g_dispatcher.scheduleEvent(
        [self, add] {
            const MapViewPtr view = gameMapPanelView();
            if (!view) return;
            if (add)
                view->addForegroundTile(self);
            else
                view->removeForegroundTile(self);
        },
        g_game.getServerBeat());
}
