/*
 * Keeps the client's world in step with what is placed on it, taken off it or left behind by the
 * central position. Things go to the tile at their position, and notifyTileChange then tells the
 * views, the minimap and the item ambience; missiles bypass both and live in a list per floor.
 * Moving the central position clears what has left the aware range, while the cleaning of tiles
 * and the pruning of static texts end in events on the text dispatcher. init has to come first: it
 * sizes the floor list, and without it tile lookups find nothing.
 */
#include "client/map/map.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "client/appearance/thingtype.h"
#include "client/game/game.h"       // the session's features and local player
#include "client/game/gameconfig.h" // the game configuration, read by every layer
#include "client/map/mapview.h"
#include "client/map/minimap.h"
#include "client/map/tile.h"
#include "client/map/tileblock.h"
#include "client/world/creature.h"
#include "client/world/effect.h"
#include "client/world/item.h"
#include "client/world/localplayer.h"
#include "client/world/missile.h"
#include "client/world/statictext.h"
#include "framework/core/eventdispatcher.h"
#include "framework/core/logger.h"
#include "framework/graphics/painter.h"
#include "framework/luaengine/luainterface.h"
#include "framework/platform/platformwindow.h"
#include "framework/sound/soundmanager.h"
#include "framework/ui/uiwidget.h"

// The key listener that init registers reaches the views through this object, not through the
// instance init was called on.
Map g_map;

namespace {

// getFloorMissiles hands this out by reference for a floor that does not exist, so it has to
// outlive the call.
const std::vector<MissilePtr> NoMissiles;

// Removing a creature from its tile runs script callbacks, which may drop creatures from the
// map: loops that remove run over a copy.
std::vector<CreaturePtr> snapshot(const std::unordered_map<uint32_t, CreaturePtr>& creatures)
{
    std::vector<CreaturePtr> copy;
    copy.reserve(creatures.size());
    // Each copied handle also keeps its creature alive, even if a callback erases it from the map
    // halfway through the caller's loop.
    for (const auto& [id, creature] : creatures) copy.push_back(creature);
    return copy;
}

// The thing must not be null. A missing type, or any opacity answer other than exactly 1, counts
// as not opaque.
bool isOpaqueThing(const ThingPtr& thing)
{
    const ThingType* type = thing->getThingType();
    return type && type->getOpaque() == 1;
}

} // namespace

Map::Map()
{
    m_knownCreatures.max_load_factor(1.0f);
    m_attachedWidgets.max_load_factor(1.0f);
}

Map::~Map() = default;

// Reads the maximum floor and the viewport from the game configuration, which therefore has to be
// loaded by now. The floor list is sized here once and does not follow later configuration
// changes.
void Map::init()
{
    g_window.addKeyListener([](const InputEvent& event) {
        const bool shift = (event.keyboardModifiers & Fw::KeyboardShiftModifier) != 0;
        for (const auto& view : g_map.m_mapViews) {
            // Key events arrive for every key; a view whose shift state already matches is left
            // alone. The others get their last mouse position again, so that they react to the new
            // state although the pointer has not moved.
            if (view->isShiftPressed() == shift) continue;
            view->setShiftPressed(shift);
            view->onMouseMove(view->getLastMousePosition());
        }
    });

    // Floors run from 0 to the maximum inclusive: a maximum z of 15 gives 16 entries.
    m_floors.resize(g_gameConfig.getMapMaxZ() + 1);

    const Size& viewport = g_gameConfig.getMapViewPort();
    // One tile more to the right and below than to the left and above. A viewport of 8 x 6 gives
    // left 8, top 6, right 9 and bottom 7, which is 18 x 14 tiles with the centre. The sides are
    // bytes, so neither viewport dimension may exceed 254.
    m_awareRange = {static_cast<uint8_t>(viewport.width()), static_cast<uint8_t>(viewport.height()),
                    static_cast<uint8_t>(viewport.width() + 1), static_cast<uint8_t>(viewport.height() + 1)};
    removeUnawareThings();
}

// Empties the map but keeps the views, the central position, the aware range and the light. The
// blocks are cleared again at the end, which also takes tiles made while clearDynamicObjects ran
// callbacks.
void Map::clean()
{
    clearDynamicObjects();
    g_sounds.clearItemAmbience();
    for (auto& floor : m_floors) floor.clearBlocks();
}

// The order matters: views let go of their creature first, creatures leave their tiles while the
// tiles still exist, widgets follow, and the blocks go after that. Lua collects last, when the map
// no longer holds references to any of them.
void Map::clearDynamicObjects()
{
    g_sounds.clearItemAmbience();
    for (const auto& view : m_mapViews) view->followCreature(nullptr);

    for (const CreaturePtr& creature : snapshot(m_knownCreatures)) {
        // The information widget is taken out of the attached widgets and destroyed here, before
        // the creature forgets it; the general widget loop below then no longer meets it.
        if (const UIWidgetPtr& widget = creature->getWidgetInformation(); widget && !widget->isDestroyed())
            removeAttachedWidget(widget);
        creature->setWidgetInformation(nullptr);
        removeCreatureFromTile(creature);
    }
    m_knownCreatures.clear();

    // Destroying a widget runs its owner's detach, which edits the map; hence the copy.
    std::vector<UIWidgetPtr> widgets;
    widgets.reserve(m_attachedWidgets.size());
    for (const auto& [widget, owner] : m_attachedWidgets) widgets.push_back(widget);
    for (const auto& widget : widgets) {
        if (!widget->isDestroyed()) widget->destroy();
    }
    // Entries left behind would keep the widgets and their owners alive for the rest of the run.
    m_attachedWidgets.clear();

    for (auto& floor : m_floors) {
        floor.missiles.clear();
        floor.clearBlocks();
    }

    m_animatedTexts.clear();
    m_staticTexts.clear();
    g_lua.collectGarbage();
}

// Ends the creature's place on its tile but leaves it in m_knownCreatures, so it can still be
// found by id. Nothing is notified when the tile did not hold it.
void Map::removeCreatureFromTile(const CreaturePtr& creature)
{
    const TilePtr& tile = getTile(creature->getPosition());
    if (tile && tile->removeThing(creature)) notifyTileChange(creature->getPosition(), creature, TileChange::Removed);
}

// Null things and items with id 0 are dropped silently. A missing tile is created, while a
// position outside the map is ignored. stackPos is passed on to the tile and has no meaning for
// missiles.
void Map::addThing(const ThingPtr& thing, const Position& position, int16_t stackPos)
{
    if (!thing) return;
    if (thing->isItem() && thing->getId() == 0) return;

    if (thing->isMissile()) {
        // A missile belongs to a floor, not to a tile, so only z is checked. Its position is set
        // before onAppear, which can then rely on it.
        if (position.z >= m_floors.size()) return;
        m_floors[position.z].missiles.push_back(std::static_pointer_cast<Missile>(thing));
        thing->setPosition(position, 0);
        thing->onAppear();
        return;
    }

    const TilePtr& tile = getOrCreateTile(position);
    if (!tile) return;
    // With floating effects switched off, an effect needs ground under it.
    if (!m_floatingEffect && thing->isEffect() && !tile->getGround()) return;

    tile->addThing(thing, stackPos);
    notifyTileChange(position, thing, TileChange::Added);
}

// Answers true only if the thing was really found and taken out; otherwise nobody is notified.
bool Map::removeThing(const ThingPtr& thing)
{
    if (!thing) return false;

    if (thing->isMissile()) {
        const uint8_t z = thing->getPosition().z;
        if (z >= m_floors.size()) return false;
        auto& missiles = m_floors[z].missiles;
        const auto it = std::find(missiles.begin(), missiles.end(), thing);
        if (it == missiles.end()) return false;
        // Erasing shifts the missiles behind it, so a loop over getFloorMissiles must not remove
        // from the list it is walking.
        missiles.erase(it);
        return true;
    }

    // The position is read before the tile resets what the thing knows of it.
    const Position position = thing->getPosition();
    const TilePtr& tile = getTile(position);
    if (!tile || !tile->removeThing(thing)) return false;
    notifyTileChange(position, thing, TileChange::Removed);
    return true;
}

bool Map::removeThingByPos(const Position& position, int16_t stackPos)
{
    const TilePtr& tile = getTile(position);
    // The stack position is checked here, before the tile is asked for the thing; a negative or
    // too large one removes nothing.
    if (!tile || stackPos < 0 || stackPos >= tile->getThingCount()) return false;
    return removeThing(tile->getThing(stackPos));
}

// Null when there is no tile. The stack position goes to the tile as given.
ThingPtr Map::getThing(const Position& position, int16_t stackPos)
{
    const TilePtr& tile = getTile(position);
    return tile ? tile->getThing(stackPos) : nullptr;
}

// An item takes the colour itself. For a creature the colour goes to the top thing of its tile,
// provided that is an item; other kinds of thing are ignored.
void Map::colorizeThing(const ThingPtr& thing, const Color& color)
{
    if (!thing) return;
    if (thing->isItem()) {
        std::static_pointer_cast<Item>(thing)->setColor(color);
        return;
    }
    if (!thing->isCreature()) return;
    const TilePtr& tile = getTile(thing->getPosition());
    if (!tile) return;
    const ThingPtr top = tile->getTopThing();
    // Only items carry a draw colour of their own.
    if (top && top->isItem()) std::static_pointer_cast<Item>(top)->setColor(color);
}

void Map::removeThingColor(const ThingPtr& thing)
{
    // Color::alpha stands for no colour. For a creature, this resets whichever item is on top at
    // the time of the call.
    colorizeThing(thing, Color::alpha);
}

// Views react to removals and cleanings, while the minimap and the ambience react to items,
// whatever the change. An addition therefore asks nothing of the views. Outside the map, only the
// ambience is marked.
void Map::notifyTileChange(const Position& position, const ThingPtr& thing, TileChange change,
                           const TilePtr& cleanedTile)
{
    if (isMapPosition(position)) {
        for (const auto& view : m_mapViews) {
            // Taking away something opaque can bring tiles below it back into sight, so what the
            // views remember as covered has to be worked out again.
            if (change == TileChange::Removed && thing && isOpaqueThing(thing)) view->requestCoveredCacheReset();
            if (change == TileChange::Cleaned) {
                // The first test keeps a view that hovers nothing from matching a null cleaned
                // tile.
                if (view->getHoveredTile() && view->getHoveredTile() == cleanedTile) view->clearHoveredTile();
                view->requestVisibleTilesRefresh();
            }
        }
        // The tile is looked up again here so that the minimap gets it as it stands after the
        // change.
        if (thing && thing->isItem()) g_minimap.updateTile(position, getTile(position));
    }
    if (thing && thing->isItem()) g_sounds.markItemAmbienceDirty(position);
}

void Map::notifyTileUpdate(const Position& position)
{
    if (!isMapPosition(position)) return;
    for (const auto& view : m_mapViews) view->requestVisibleTilesRefresh();
}

// The result refers to the slot inside the block: it follows later changes of that slot and dies
// with the block. Copy the handle to keep the tile.
const TilePtr& Map::getOrCreateTile(const Position& position)
{
    if (!isMapPosition(position) || position.z >= m_floors.size()) return NoTile;
    TilePtr& slot = m_floors[position.z].getOrCreateBlock(position).at(position);
    if (!slot) slot = std::make_shared<Tile>(position);
    return slot;
}

// Unlike getOrCreateTile, this replaces a tile already there with a fresh one, without cleaning
// the old tile or notifying anyone.
const TilePtr& Map::createTile(const Position& position)
{
    if (!isMapPosition(position) || position.z >= m_floors.size()) return NoTile;
    TilePtr& slot = m_floors[position.z].getOrCreateBlock(position).at(position);
    slot = std::make_shared<Tile>(position);
    return slot;
}

void Map::cleanTile(const Position& position)
{
    if (!isMapPosition(position) || position.z >= m_floors.size()) return;

    if (TileBlock* block = m_floors[position.z].findBlock(position)) {
        // Held by value: the slot may be emptied two lines down, and the views still need the tile
        // to compare with the one they hover.
        if (const TilePtr tile = block->get(position)) {
            tile->clean();
            // A tile that still holds something after cleaning keeps its slot.
            if (tile->isCompletelyEmpty()) block->remove(position);
            notifyTileChange(position, nullptr, TileChange::Cleaned, tile);
        } else {
            g_minimap.updateTile(position, nullptr);
        }
    }

    // Reached even where no tile exists, because a static text can stand on a position without
    // one. Outside a batch the position becomes an area of one tile with an event of its own.
    if (m_cleanBatchDepth > 0)
        addCleanedPosition(position);
    else
        postStaticTextCleaning({{position.x, position.y, position.x, position.y, position.z}});
    g_sounds.markItemAmbienceDirty(position);
}

Map::CleanBatch::CleanBatch(Map& map) : m_map(map)
{
    ++m_map.m_cleanBatchDepth;
}

// Batches may nest: with two open, closing the inner one lowers the depth from 2 to 1 and returns,
// and closing the outer one posts everything. The exchange leaves the list empty for the next
// batch.
Map::CleanBatch::~CleanBatch()
{
    if (--m_map.m_cleanBatchDepth > 0 || m_map.m_cleanedAreas.empty()) return;
    m_map.postStaticTextCleaning(std::exchange(m_map.m_cleanedAreas, {}));
}

// Cleaning (10,5), (10,6), (11,5), (11,6) first grows one area to column 10, rows 5 to 6. (11,5)
// opens a second area, whose bottom does not match yet; (11,6) grows it to rows 5 to 6, and the
// two join into columns 10 to 11. Other orders give more areas, which may overlap, but cover the
// same tiles.
void Map::addCleanedPosition(const Position& position)
{
    // Descriptions clean column by column: a run down a column grows the last area, and a
    // column that matches the one before joins it, so an area read whole is one rectangle.
    if (!m_cleanedAreas.empty()) {
        CleanedArea& last = m_cleanedAreas.back();
        if (last.contains(position)) return;
        // Only an area one column wide may grow downwards; a wider one would claim a whole new row
        // for a single tile.
        if (last.z == position.z && last.left == position.x && last.right == position.x &&
            last.bottom + 1 == position.y)
            ++last.bottom;
        else
            m_cleanedAreas.push_back({position.x, position.y, position.x, position.y, position.z});
    } else {
        m_cleanedAreas.push_back({position.x, position.y, position.x, position.y, position.z});
    }
    if (m_cleanedAreas.size() < 2) return;
    const CleanedArea& last = m_cleanedAreas.back();
    CleanedArea& before = m_cleanedAreas[m_cleanedAreas.size() - 2];
    // Both ends of the columns must match, or the joined rectangle would cover tiles that were not
    // cleaned.
    if (before.z == last.z && before.right + 1 == last.left && before.top == last.top && before.bottom == last.bottom) {
        before.right = last.right;
        m_cleanedAreas.pop_back();
    }
}

void Map::postStaticTextCleaning(std::vector<CleanedArea> areas)
{
    // Texts with a mode expire by themselves.
    g_textDispatcher.addEventEx("Event", [this, areas = std::move(areas)] {
        std::erase_if(m_staticTexts, [&](const StaticTextPtr& text) {
            if (text->getMessageMode() != 0) return false;
            const Position& position = text->getPosition();
            return std::any_of(areas.begin(), areas.end(),
                               [&](const CleanedArea& area) { return area.contains(position); });
        });
    });
    drainTextWorkWithoutViews();
}

void Map::drainTextWorkWithoutViews()
{
    // Only a map panel that draws polls the text dispatcher (or the logic loop while the window
    // is hidden). Without a view no panel exists, nothing else touches the text lists, and the
    // work this thread posts would pile up for as long as the session lasts.
    if (m_mapViews.empty()) g_textDispatcher.poll();
}

// A negative floor means all floors; one past the last gives an empty list. The handles are
// copies, so the caller may change the map while walking them.
std::vector<TilePtr> Map::getTiles(int8_t floor) const
{
    std::vector<TilePtr> tiles;
    const auto collect = [&tiles](const MapFloor& mapFloor) {
        for (const MapFloor::Block& block : mapFloor.getBlocks()) {
            for (const auto& tile : block.tiles->getTiles()) {
                if (tile) tiles.push_back(tile);
            }
        }
    };
    if (floor < 0) {
        for (const auto& mapFloor : m_floors) collect(mapFloor);
    } else if (static_cast<std::size_t>(floor) < m_floors.size()) {
        collect(m_floors[floor]);
    }
    return tiles;
}

const std::vector<MissilePtr>& Map::getFloorMissiles(uint8_t z) const
{
    return z < m_floors.size() ? m_floors[z].missiles : NoMissiles;
}

// At or above the sea floor everything from floor 0 is known; below it, a band around the centre.
// With a sea floor of 7 and a range of 2, a centre on 8 starts at 6. The range may exceed the sea
// floor by one at most, or the subtraction wraps round.
uint8_t Map::getFirstAwareFloor() const
{
    const uint8_t seaFloor = g_gameConfig.getMapSeaFloor();
    if (m_centralPosition.z <= seaFloor) return 0;
    return static_cast<uint8_t>(m_centralPosition.z - g_gameConfig.getMapAwareUndergroundFloorRange());
}

uint8_t Map::getLastAwareFloor() const
{
    const uint8_t seaFloor = g_gameConfig.getMapSeaFloor();
    if (m_centralPosition.z <= seaFloor) return seaFloor;
    // Held at the deepest floor: a centre on 14 with a range of 2 gives 16, cut to 15 when that is
    // the maximum.
    const auto last = static_cast<uint8_t>(m_centralPosition.z + g_gameConfig.getMapAwareUndergroundFloorRange());
    return std::min(g_gameConfig.getMapMaxZ(), last);
}

bool Map::isInAwareRange(const Position& position, const AwareRange& range) const
{
    // The floor limits hold for the map's own range, compared by value. Any other range, such as
    // the widened one in removeUnawareThings, is tested on x and y alone.
    if (range == m_awareRange && (position.z < getFirstAwareFloor() || position.z > getLastAwareFloor())) return false;

    // Floors above and below show shifted by one tile per floor towards the north-west.
    const uint8_t maxZ = g_gameConfig.getMapMaxZ();
    int32_t x = position.x;
    int32_t y = position.y;
    int z = position.z;
    // Moves the position along the drawing diagonal to the centre's floor. With the centre at
    // (100,100,7), the position (102,102,5) becomes (101,101,6) and then (100,100,7), which is in
    // range. Running into the map's edge first counts as out of range.
    while (z != m_centralPosition.z) {
        if (z < m_centralPosition.z) {
            if (x == 0 || y == 0 || z + 1 > maxZ) break;
            --x, --y, ++z;
        } else {
            if (x >= 65535 || y >= 65535 || z == 0) break;
            ++x, ++y, --z;
        }
    }
    if (z != m_centralPosition.z) return false;
    return m_centralPosition.x - range.left <= x && x <= m_centralPosition.x + range.right &&
           m_centralPosition.y - range.top <= y && y <= m_centralPosition.y + range.bottom;
}

Size Map::getViewableAwareSize() const
{
    // The session's own range from the viewport w x h: w left, w + 1 right and the centre column.
    const Size& viewport = g_gameConfig.getMapViewPort();
    // At the upper clamp this gives 256, which the final min brings down to 255. A viewport 8 wide
    // gives 18, unless a view draws more.
    int width = 2 * std::clamp(viewport.width(), 0, 127) + 2;
    int height = 2 * std::clamp(viewport.height(), 0, 127) + 2;
    for (const MapViewPtr& view : m_mapViews) {
        width = std::max(width, view->getDrawDimension().width());
        height = std::max(height, view->getDrawDimension().height());
    }
    return {std::min(width, 255), std::min(height, 255)};
}

// Creatures out of range leave their tiles but stay known, static texts without a mode go, and
// then tiles and whole blocks, unless the session keeps them.
void Map::removeUnawareThings()
{
    for (const CreaturePtr& creature : snapshot(m_knownCreatures)) {
        if (!isInAwareRange(creature->getPosition())) removeCreatureFromTile(creature);
    }

    // The range is tested when the event runs, so it follows the central position of that moment
    // rather than of this call.
    g_textDispatcher.addEventEx("Event", [this] {
        std::erase_if(m_staticTexts, [this](const StaticTextPtr& text) {
            return text->getMessageMode() == 0 && !isInAwareRange(text->getPosition());
        });
    });
    drainTextWorkWithoutViews();

    if (g_game.getFeature(Qel::GameKeepUnawareTiles)) return;

    AwareRange range = m_awareRange;
    if (g_game.getFeature(Qel::GameWideUnawareTileRange)) {
        // Four times the range, held at 255 so that a wide range never shrinks to a few tiles.
        const auto times4 = [](uint8_t v) { return static_cast<uint8_t>(std::min(255, v * 4)); };
        range = {times4(range.left), times4(range.top), times4(range.right), times4(range.bottom)};
    }

    bool removedAny = false;
    for (auto& floor : m_floors) {
        // Cleaning runs script callbacks, which may make blocks: those come after the ones walked
        // here, which are reached by position in the order because the vector may move.
        const std::size_t walked = floor.getBlocks().size();
        std::vector<bool> dropped(walked, false);
        // The second bound covers callbacks that leave fewer blocks than were counted.
        for (std::size_t i = 0; i < walked && i < floor.getBlocks().size(); ++i) {
            // Refers to the block itself, not to the entry in the vector, so it stays good when
            // the vector moves.
            TileBlock& block = *floor.getBlocks()[i].tiles;
            bool blockInRange = false;
            for (TilePtr& tile : block.getTiles()) {
                if (!tile) continue;
                const Position position = tile->getPosition();
                if (isInAwareRange(position, range)) {
                    blockInRange = true;
                    continue;
                }
                if (!tile->isEmpty()) tile->clean();
                // The slot is emptied before the views hear of it, while this handle keeps the
                // tile alive for the comparison with the hovered one.
                const TilePtr removed = std::move(tile);
                tile.reset();
                removedAny = true;
                if (isMapPosition(position)) {
                    for (const auto& view : m_mapViews) {
                        if (view->getHoveredTile() == removed) view->clearHoveredTile();
                        view->requestVisibleTilesRefresh();
                    }
                }
            }
            // A block without any tile counts as out of range too and is dropped.
            dropped[i] = !blockInRange;
        }
        floor.dropBlocks(dropped);
    }
    if (removedAny) g_sounds.requestItemAmbienceRebuild();
}

void Map::setCentralPosition(const Position& position)
{
    if (position == m_centralPosition) return;

    const Position old = m_centralPosition;
    m_centralPosition = position;
    // Has to follow the assignment, since the range tests read m_centralPosition.
    removeUnawareThings();

    const bool oldOnMap =
        old.x >= 0 && old.x <= 65534 && old.y >= 0 && old.y <= 65534 && old.z <= g_gameConfig.getMapMaxZ();
    // An ordinary step leaves the ambience as it is: straight is 1 and diagonal about 1.41. A jump
    // of two tiles, a change of floor or an old position outside the map rebuilds it.
    if (!oldOnMap || old.z != position.z || std::hypot(old.x - position.x, old.y - position.y) > 1.5)
        g_sounds.requestItemAmbienceRebuild();

    // Posted rather than called, so the check sees the map as it is once the work under way has
    // placed its things.
    g_dispatcher.addEventEx("Event", [this] { forcePlayerPosition(); });

    for (const auto& view : m_mapViews) view->requestVisibleTilesRefresh();
}

void Map::forcePlayerPosition()
{
    const LocalPlayerPtr& player = g_game.getLocalPlayer();
    if (!player) return;
    const Position& position = player->getPosition();
    if (position == m_centralPosition) return;
    const TilePtr& tile = getTile(position);
    // A player who stands on the tile of its own position is properly placed, even if that is not
    // the centre.
    if (tile && tile->getThingStackPos(player) >= 0) return;

    // The server moved the player somewhere the client never placed it.
    if (!player->isRemoved()) player->onDisappear();
    player->setPosition(m_centralPosition);
    player->onAppear();
    g_logger.debug("Forced player position update");
}

void Map::addCreature(const CreaturePtr& creature)
{
    // A creature with an id already known replaces the earlier one.
    if (creature) m_knownCreatures[creature->getId()] = creature;
}

CreaturePtr Map::getCreatureById(uint32_t id) const
{
    const auto it = m_knownCreatures.find(id);
    return it == m_knownCreatures.end() ? nullptr : it->second;
}

void Map::removeCreatureById(uint32_t id)
{
    // The map merely forgets the id; a tile that holds the creature keeps it. Id 0 is ignored.
    if (id != 0) m_knownCreatures.erase(id);
}

namespace {

void setPainterOpacity(float opacity)
{
    // Scripts call from the logic thread; the painter is the main thread's, which draws with it.
    g_mainDispatcher.addEventEx("Event", [opacity] {
        if (g_painter) g_painter->setGhostOpacity(opacity);
    });
}

} // namespace

void Map::beginGhostMode(float opacity)
{
    setPainterOpacity(opacity);
}

// Restores full opacity, not the value before beginGhostMode, so the two calls do not nest.
void Map::endGhostMode()
{
    setPainterOpacity(1.0f);
}
