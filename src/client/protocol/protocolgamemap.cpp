/*
 * Applies the server's map messages: whole descriptions, one-tile steps, floor changes, edits of
 * single tiles, effects, missiles, light and client events. Handlers read their fields in wire
 * order, change g_map and, for many messages, tell Lua. Descriptions do not state their size, so
 * the aware range, set by parseChangeMapAwareRange, decides how many tiles are read and must agree
 * with the server's. The map's central position links the messages: steps and floor changes start
 * from it unless the message brings a position, and leave the new centre behind.
 */
#include <memory>
#include <string>

#include <fmt/format.h>

#include "client/appearance/thingtypemanager.h"
#include "client/game/game.h"
#include "client/game/gameconfig.h"
#include "client/luafunctions/clientrecords.h" // events push their records to Lua
#include "client/map/map.h"
#include "client/map/mapview.h"
#include "client/map/tile.h"
#include "client/protocol/protocolgame.h"
#include "client/world/animatedtext.h"
#include "client/world/creature.h"
#include "client/world/effect.h"
#include "client/world/localplayer.h"
#include "client/world/missile.h"
#include "framework/core/clock.h"
#include "framework/core/eventdispatcher.h"
#include "framework/core/logger.h"
#include "framework/luaengine/luainterface.h"
#include "framework/luaengine/luaobject_calls.h"
#include "framework/net/inputmessage.h"
#include "framework/sound/soundmanager.h"
#include "framework/stdext/exception.h"

namespace {

// Entry types of a magic-effect list.
enum EffectEntry : uint8_t
{
    // Ends the list. There is no entry count, so parseMagicEffect reads entries until it meets
    // this value.
    EffectListEnd = 0,
    // This type and the next carry one byte each, which is read and dropped.
    EffectSkipped1 = 1,
    EffectSkipped2 = 2,
    EffectAtPosition = 3,
    // The message position is the start of the missile here and its end in the next type; the
    // other end comes as an offset.
    MissileFromPosition = 4,
    MissileToPosition = 5,
    PositionalSound = 6,
    SecondarySound = 7
};

// The area a map description covers; the sums wrap as the range's bytes do.
struct Area
{
    // The top-left tile of the area; width and height count tiles from it to the right and down.
    int x;
    int y;
    int width;
    int height;
};

// Byte arithmetic: an odd width splits evenly, an even one gives the extra column to the right.
AwareRange awareRangeOf(uint8_t width, uint8_t height)
{
    // Width 18 gives right 9 and left 9 - 17 % 2 = 8, and 8 + 1 + 9 is 18 again. Width 15 gives 7
    // on both sides.
    AwareRange range;
    range.left = static_cast<uint8_t>(width / 2 - static_cast<uint8_t>(width - 1) % 2);
    range.right = static_cast<uint8_t>(width / 2);
    range.top = static_cast<uint8_t>(height / 2 - static_cast<uint8_t>(height - 1) % 2);
    range.bottom = static_cast<uint8_t>(height / 2);
    return range;
}

// The added one is the centre's own column or row: with left 8 and right 9 the width is 18, and x
// starts 8 tiles left of the centre.
Area awareArea(const Position& centre)
{
    const AwareRange& range = g_map.getAwareRange();
    return {centre.x - range.left, centre.y - range.top, static_cast<uint8_t>(range.left + range.right + 1),
            static_cast<uint8_t>(range.top + range.bottom + 1)};
}

// A server may ask for a screenshot once a second of the program clock at most, so that it cannot
// fill the screenshot folder.
constexpr int64_t ScreenshotPeriod = 1000;

// Ids run from 1 to the count less one. Callers check this before they create an effect or missile
// from an id the server sent.
bool isValidThingId(uint16_t id, ThingCategory category)
{
    return id != 0 && id < g_things.getThingTypeCount(category);
}

void addEffect(uint16_t id, uint8_t source, const Position& position)
{
    const EffectPtr effect = Effect::create();
    effect->setId(id);
    effect->setSource(source);
    g_map.addThing(effect, position, -1);
}

// The missile is put on its start tile, while its path holds both ends, so the path is set before
// the map gets it.
void addMissile(uint16_t id, uint8_t source, const Position& from, const Position& to)
{
    const MissilePtr missile = Missile::create();
    missile->setId(id);
    missile->setSource(source);
    missile->setPath(from, to);
    g_map.addThing(missile, from, -1);
}

// The tiles of an area are cleaned as they are read; their static texts go in one event once the
// area is read (or the read fails), before anything after it in the message runs.
template <typename Read> void readArea(Read&& read)
{
    // The batch ends in its destructor, so it closes when read() throws just as when it returns.
    const Map::CleanBatch batch(g_map);
    read();
}

void raiseTeleport(const LocalPlayerPtr& player, const Position& newPos, const Position& oldPos)
{
    g_lua.callGlobalField("g_game", "onTeleport", player, newPos, oldPos);
}

} // namespace

// Returns where the player stood, read before anything moves, for announceMapCentre to report.
// Only the first centre is also written to the player; once the map is known, just the map's
// centre changes here. Without a player the result is a default Position.
Position ProtocolGame::enterMapCentre(const Position& centre)
{
    const Position oldPos = m_localPlayer ? m_localPlayer->getPosition() : Position();
    if (!m_mapKnown && m_localPlayer) m_localPlayer->setPosition(centre);
    g_map.setCentralPosition(centre);
    return oldPos;
}

// Must follow enterMapCentre, which still needs the old m_mapKnown. onMapKnown is raised for the
// first map only, ahead of onMapDescription. Those two go through the dispatcher, while onTeleport
// is called directly.
void ProtocolGame::announceMapCentre(const Position& centre, const Position& oldPos)
{
    if (!m_mapKnown) {
        g_dispatcher.addEventEx("Event", [] { g_lua.callGlobalField("g_game", "onMapKnown"); });
        m_mapKnown = true;
    }
    g_dispatcher.addEventEx("Event", [] { g_lua.callGlobalField("g_game", "onMapDescription"); });
    raiseTeleport(m_localPlayer, centre, oldPos);
}

// The centre is set before the tiles are read and announced after them. If the read throws,
// nothing is announced and m_mapKnown keeps its value, so the next description is still treated as
// the first.
void ProtocolGame::parseMapDescription(const InputMessagePtr& msg)
{
    const Position centre = getPosition(msg);
    const Position oldPos = enterMapCentre(centre);
    const Area area = awareArea(centre);
    readArea([&] { setMapDescription(msg, area.x, area.y, centre.z, area.width, area.height); });
    announceMapCentre(centre, oldPos);
}

void ProtocolGame::parseFloorDescription(const InputMessagePtr& msg)
{
    const Position position = getPosition(msg);
    const uint8_t floor = msg->getU8();
    // Only the floor the position lies on moves the centre, and here it is announced before the
    // tiles are read. Other floors just bring tiles: position z 7 with floor 5 is read at offset
    // 2.
    if (position.z == floor) announceMapCentre(position, enterMapCentre(position));
    const Area area = awareArea(position);
    readArea([&] { setFloorDescription(msg, area.x, area.y, floor, area.width, area.height, position.z - floor, 0); });
    g_game.processWalkAnswer();
}

void ProtocolGame::parseMapMove(const InputMessagePtr& msg, Qel::Direction direction)
{
    // This is the centre before the step; the switch below moves it by one tile.
    Position centre = g_game.getFeature(Qel::GameMapMovePosition) ? getPosition(msg) : g_map.getCentralPosition();
    const AwareRange& range = g_map.getAwareRange();
    // Starts as the whole area, so that each case can keep its full width or height and cut the
    // other side to one tile.
    Area strip = awareArea(centre);
    switch (direction) {
    case Qel::North:
        // With the centre at (100, 100), left 8, top 6 and width 18, the centre becomes (100, 99)
        // and the strip is the row of 18 tiles from (92, 93).
        --centre.y;
        strip = {centre.x - range.left, centre.y - range.top, strip.width, 1};
        break;
    case Qel::East:
        ++centre.x;
        strip = {centre.x + range.right, centre.y - range.top, 1, strip.height};
        break;
    case Qel::South:
        ++centre.y;
        strip = {centre.x - range.left, centre.y + range.bottom, strip.width, 1};
        break;
    // West. The four wrappers below are the callers here, and they pass no direction beyond the
    // four.
    default:
        --centre.x;
        strip = {centre.x - range.left, centre.y - range.top, 1, strip.height};
        break;
    }
    // The strip comes in around the new centre before the map moves there.
    readArea([&] { setMapDescription(msg, strip.x, strip.y, centre.z, strip.width, strip.height); });
    // A read that throws leaves the old centre in place. The next step without a position of its
    // own starts from the value set here.
    g_map.setCentralPosition(centre);
}

void ProtocolGame::parseMapMoveNorth(const InputMessagePtr& msg)
{
    parseMapMove(msg, Qel::North);
}

void ProtocolGame::parseMapMoveEast(const InputMessagePtr& msg)
{
    parseMapMove(msg, Qel::East);
}

void ProtocolGame::parseMapMoveSouth(const InputMessagePtr& msg)
{
    parseMapMove(msg, Qel::South);
}

void ProtocolGame::parseMapMoveWest(const InputMessagePtr& msg)
{
    parseMapMove(msg, Qel::West);
}

// Going up brings in floors that were out of view. They are read around the old x and y, and only
// then does the centre move. Arriving above the sea floor reads no floors, since the surface
// floors came with the arrival on it.
void ProtocolGame::parseFloorChangeUp(const InputMessagePtr& msg)
{
    const Position position =
        g_game.getFeature(Qel::GameMapMovePosition) ? getPosition(msg) : g_map.getCentralPosition();
    const Area area = awareArea(position);
    const int seaFloor = g_gameConfig.getMapSeaFloor();
    const int range = g_gameConfig.getMapAwareUndergroundFloorRange();
    const int newZ = position.z - 1;
    readArea([&] {
        if (newZ == seaFloor) {
            // What one floor's read returns goes into the next, so the floors must be read as one
            // run and in this order. With sea floor 7 and range 2 they are 5 down to 0, at offsets
            // 3 to 8.
            int skip = 0;
            // The surface floors sit at the fixed offset 8 - nz from the old floor's view.
            for (int nz = seaFloor - range; nz >= 0; --nz)
                skip = setFloorDescription(msg, area.x, area.y, nz, area.width, area.height, 8 - nz, skip);
        } else if (newZ > seaFloor) {
            // One floor comes into view. With range 2, a climb from 10 to 9 reads floor 7, and
            // offset 3 is the old floor less that one.
            setFloorDescription(msg, area.x, area.y, newZ - range, area.width, area.height, 3, 0);
        }
    });
    const auto z = static_cast<uint8_t>(newZ);
    // A floor up shifts the centre one tile along both axes: (100, 100, 8) becomes (101, 101, 7).
    // Lua gets (100, 100, 7) as the old position, so it carries the new floor already.
    const Position centre(position.x + 1, position.y + 1, z);
    g_map.setCentralPosition(centre);
    raiseTeleport(m_localPlayer, centre, Position(position.x, position.y, z));
}

// The counterpart of parseFloorChangeUp: tiles are read around the old x and y, then the centre
// moves one tile back on both axes, from (100, 100, 7) to (99, 99, 8). A move that stays above
// ground reads no floors.
void ProtocolGame::parseFloorChangeDown(const InputMessagePtr& msg)
{
    const Position position =
        g_game.getFeature(Qel::GameMapMovePosition) ? getPosition(msg) : g_map.getCentralPosition();
    const Area area = awareArea(position);
    const int undergroundFloor = g_gameConfig.getMapSeaFloor() + 1;
    const int range = g_gameConfig.getMapAwareUndergroundFloorRange();
    const int newZ = position.z + 1;
    readArea([&] {
        if (newZ == undergroundFloor) {
            // Entering the first underground floor reads it and the floors within range below it.
            // With newZ 8 and range 2 these are 8, 9 and 10, at offsets -1, -2 and -3.
            int skip = 0;
            for (int nz = newZ; nz <= newZ + range; ++nz)
                skip = setFloorDescription(msg, area.x, area.y, nz, area.width, area.height, newZ - nz - 1, skip);
        } else if (newZ > undergroundFloor && newZ < g_gameConfig.getMapMaxZ() - 1) {
            // One deeper floor comes into view: from 8 to 9 with range 2 it is floor 11, at offset
            // 8 - 11 = -3. The limit stops this near the bottom: with a maximum of 15, newZ 13
            // still reads floor 15 and newZ 14 reads nothing.
            setFloorDescription(msg, area.x, area.y, newZ + range, area.width, area.height, -3, 0);
        }
    });
    const auto z = static_cast<uint8_t>(newZ);
    const Position centre(position.x - 1, position.y - 1, z);
    g_map.setCentralPosition(centre);
    raiseTeleport(m_localPlayer, centre, Position(position.x, position.y, z));
}

void ProtocolGame::parseUpdateTile(const InputMessagePtr& msg)
{
    const Position position = getPosition(msg);
    setTileDescription(msg, position);
}

void ProtocolGame::parseTileAddThing(const InputMessagePtr& msg)
{
    const Position position = getPosition(msg);
    // A value of -1 means that the server named no stack position.
    const int stackPos = g_game.getFeature(Qel::GameTileAddStackPos) ? msg->getU8() : -1;
    const ThingPtr thing = getThing(msg);
    g_map.addThing(thing, position, static_cast<int16_t>(stackPos));
}

void ProtocolGame::parseTileTransformThing(const InputMessagePtr& msg)
{
    // Both things are read before the map changes.
    const ThingPtr thing = getMappedThing(msg);
    const ThingPtr newThing = getThing(msg);
    // By now the whole message has been consumed, so giving up here leaves the read position right
    // for the next one.
    if (!thing) {
        g_logger.error("ProtocolGame::parseTileTransformThing: no thing");
        return;
    }
    // Taken while the thing is still on the map, so that the new one goes to the same place in the
    // stack.
    const Position position = thing->getPosition();
    const int stackPos = thing->getStackPos();
    if (!g_map.removeThing(thing)) {
        g_logger.error("ProtocolGame::parseTileTransformThing: unable to remove thing");
        return;
    }
    g_map.addThing(newThing, position, static_cast<int16_t>(stackPos));
}

void ProtocolGame::parseTileRemoveThing(const InputMessagePtr& msg)
{
    const ThingPtr thing = getMappedThing(msg);
    if (!thing) {
        g_logger.error("ProtocolGame::parseTileRemoveThing: no thing");
        return;
    }
    if (!g_map.removeThing(thing)) g_logger.error("ProtocolGame::parseTileRemoveThing: unable to remove thing");
}

void ProtocolGame::parseCreatureMove(const InputMessagePtr& msg)
{
    const ThingPtr thing = getMappedThing(msg);
    // Read before the creature is checked, so the position is consumed even when there is nothing
    // to move.
    const Position newPos = getPosition(msg);
    if (!thing || !thing->isCreature()) {
        g_logger.error("ProtocolGame::parseCreatureMove: no creature found to move");
        return;
    }
    if (!g_map.removeThing(thing)) {
        g_logger.error("ProtocolGame::parseCreatureMove: unable to remove creature");
        return;
    }
    // The isCreature() check above is what makes this cast valid.
    const auto creature = std::static_pointer_cast<Creature>(thing);
    // Set before the creature is added again, so the flag is in place when the map puts it on the
    // new tile.
    creature->setAllowAppearWalk(true);
    g_map.addThing(creature, newPos, -1);
}

void ProtocolGame::parseChangeMapAwareRange(const InputMessagePtr& msg)
{
    const uint8_t width = msg->getU8();
    const uint8_t height = msg->getU8();
    // Every map message reads and cleans the whole aware area: a server may widen it only as far as
    // the client asked or its map views show, so that a hostile range costs what an honest one does.
    // The viewable size stays within a byte (255 at most), so the casts below cannot wrap.
    const Size viewable = g_map.getViewableAwareSize();
    // Each axis takes the larger of the viewable and the asked size. With 18 viewable, 30 asked
    // and 40 sent, the bound is 14 left and 15 right, so 19 and 20 are cut to a width of 30.
    const AwareRange bound = awareRangeOf(static_cast<uint8_t>(std::max<int>(viewable.width(), m_askedAwareWidth)),
                                          static_cast<uint8_t>(std::max<int>(viewable.height(), m_askedAwareHeight)));
    // A sent width of 0 wraps to 255 on the left and gives 0 on the right; the minimum below
    // brings the 255 down to the bound.
    AwareRange range = awareRangeOf(width, height);
    range.left = std::min(range.left, bound.left);
    range.top = std::min(range.top, bound.top);
    range.right = std::min(range.right, bound.right);
    range.bottom = std::min(range.bottom, bound.bottom);
    // The range comes first, because the removal drops what lies outside the range now in force.
    g_map.setAwareRange(range);
    g_map.removeUnawareThings();
    // Lua gets the size as the server sent it, not the limited one.
    g_lua.callGlobalField("g_game", "onMapChangeAwareRange", width, height);
}

// Only the first map view gets the shader. With no view the name is read and dropped.
void ProtocolGame::parseMapShader(const InputMessagePtr& msg)
{
    const std::string name = msg->getString();
    // A shader is chosen by name among the loaded ones, never loaded from the name.
    if (const auto& views = g_map.getMapViews(); !views.empty()) views.front()->setShader(name, 0, 0);
}

void ProtocolGame::parseWorldLight(const InputMessagePtr& msg)
{
    // Copied before setLight(), so that the comparison and the Lua event have the old values.
    const Light oldLight = g_map.getLight();
    Light light;
    light.intensity = msg->getU8();
    light.color = msg->getU8();
    g_map.setLight(light);
    // Views are refreshed by each message, while Lua hears only of a real change in intensity or
    // colour.
    for (const auto& view : g_map.getMapViews()) view->updateLight();
    if (light.intensity != oldLight.intensity || light.color != oldLight.color)
        g_lua.callGlobalField("g_game", "onWorldLightChange", light, oldLight);
}

// Below protocol 1203 the message holds one effect. From 1203 on it is a list of typed entries
// that share one position, and each entry has to be read to its exact length, or the next type
// byte is taken from the wrong place.
void ProtocolGame::parseMagicEffect(const InputMessagePtr& msg)
{
    const Position position = getPosition(msg);
    if (g_game.getProtocolVersion() < 1203) {
        uint16_t id = g_game.getFeature(Qel::GameEffectU16) ? msg->getU16() : msg->getU8();
        // Up to 750 the wire ids start one lower. The step comes before the check, so a sent 0
        // becomes the valid id 1 instead of being refused.
        if (clientVersion() <= 750) ++id;
        if (isValidThingId(id, ThingCategoryEffect))
            addEffect(id, 0, position);
        else
            g_logger.error("invalid effect id {}", id);
        return;
    }

    const bool wideIds = g_game.getFeature(Qel::GameMagicEffectU16);
    const bool withSource = g_game.getFeature(Qel::GameEffectSource);
    for (uint8_t entry = msg->getU8(); entry != EffectListEnd; entry = msg->getU8()) {
        switch (entry) {
        case EffectSkipped1:
        case EffectSkipped2:
            msg->getU8();
            break;
        case EffectAtPosition: {
            const uint16_t id = wideIds ? msg->getU16() : msg->getU8();
            const uint8_t source = withSource ? msg->getU8() : 0;
            if (isValidThingId(id, ThingCategoryEffect))
                addEffect(id, source, position);
            else
                g_logger.error("invalid effect id {}", id);
            break;
        }
        case MissileFromPosition:
        case MissileToPosition: {
            const uint16_t id = wideIds ? msg->getU16() : msg->getU8();
            // Offsets are signed: a byte of 253 means -3, so from x 100 the other end is at 97.
            const auto dx = static_cast<int8_t>(msg->getU8());
            const auto dy = static_cast<int8_t>(msg->getU8());
            const uint8_t source = withSource ? msg->getU8() : 0;
            // An invalid missile skips its own entry only: the rest of the list is still entries.
            if (!isValidThingId(id, ThingCategoryMissile)) {
                g_logger.error("invalid missile id {}", id);
                break;
            }
            const Position other(position.x + dx, position.y + dy, position.z);
            if (entry == MissileFromPosition)
                addMissile(id, source, position, other);
            else
                addMissile(id, source, other, position);
            break;
        }
        case PositionalSound: {
            const uint8_t source = msg->getU8();
            const uint16_t id = msg->getU16();
            g_sounds.playProtocolSoundEffect(source, id, position);
            break;
        }
        case SecondarySound: {
            // This entry has one more byte in front than PositionalSound; it is dropped.
            msg->getU8();
            const uint8_t source = msg->getU8();
            const uint16_t id = msg->getU16();
            g_sounds.playProtocolSecondarySoundEffect(source, id, position);
            break;
        }
        default:
            break;
        }
    }
}

// The message changed its meaning: from 1320 on it removes an effect, before that it shows a text.
void ProtocolGame::parseRemoveMagicEffectOrText(const InputMessagePtr& msg)
{
    if (clientVersion() >= 1320)
        parseRemoveMagicEffect(msg);
    else
        parseAnimatedText(msg);
}

void ProtocolGame::parseRemoveMagicEffect(const InputMessagePtr& msg)
{
    const Position position = getPosition(msg);
    const uint16_t id = g_game.getFeature(Qel::GameMagicEffectU16) ? msg->getU16() : msg->getU8();
    if (!isValidThingId(id, ThingCategoryEffect)) {
        g_logger.warning("[ProtocolGame::parseRemoveMagicEffect] - Invalid effectId type {}", id);
        return;
    }
    const TilePtr& tile = g_map.getTile(position);
    // The message is fully read by now, so a position without a tile just ends the work.
    if (!tile) return;
    for (const EffectPtr& effect : tile->getEffects()) {
        if (effect->getId() != id) continue;
        // The tile's list changes under the removal, so the handle is kept first.
        const EffectPtr found = effect;
        g_map.removeThing(found);
        // One effect goes per message, even when several share the id. The loop also must not go
        // on, because the removal has changed the list it walks.
        return;
    }
}

void ProtocolGame::parseAnimatedText(const InputMessagePtr& msg)
{
    const Position position = getPosition(msg);
    const uint8_t color = msg->getU8();
    const std::string text = msg->getString();
    g_map.addAnimatedText(std::make_shared<AnimatedText>(text, color), position);
}

void ProtocolGame::parseDistanceMissile(const InputMessagePtr& msg)
{
    if (g_game.getFeature(Qel::GameDistanceMissileIgnored)) {
        // The message is skipped by its own layout: a first byte of 2 or less has two more bytes
        // after it, a larger one stands alone.
        if (msg->getU8() <= 2) msg->getU16();
        return;
    }
    const Position from = getPosition(msg);
    const Position to = getPosition(msg);
    const uint16_t id = g_game.getFeature(Qel::GameMissileU16) ? msg->getU16() : msg->getU8();
    if (isValidThingId(id, ThingCategoryMissile))
        addMissile(id, 0, from, to);
    else
        g_logger.error("invalid missile id {}", id);
}

void ProtocolGame::parseClientEvent(const InputMessagePtr& msg)
{
    // The first request passes, as no time is stored yet. After one at 5000 ms, another at 5600 is
    // dropped and one at 6000 passes. A dropped request does not move the stored time, so steady
    // requests cannot hold off the next screenshot.
    const auto screenshot = [this](uint8_t value) {
        if (!m_localPlayer) return;
        const int64_t now = g_clock.millis();
        if (m_screenshotTime && now - *m_screenshotTime < ScreenshotPeriod) {
            g_logger.debug("[ProtocolGame::parseClientEvent] screenshot {} dropped: one a second at most", value);
            return;
        }
        m_screenshotTime = now;
        m_localPlayer->callLuaField("onTakeScreenshot", value);
    };
    if (clientVersion() < 1521) {
        screenshot(msg->getU8());
        return;
    }
    const uint8_t type = msg->getU8();
    // Takes any number of values, because each event type has its own payload; Lua gets the type
    // first, then the values in wire order.
    const auto raise = [type](const auto&... values) {
        g_lua.callGlobalField("g_game", "onClientEvent", type, values...);
    };
    switch (type) {
    case 1: {
        const uint8_t value = msg->getU8();
        // Values below 9 are screenshot requests and go through the same time limit as in older
        // versions; from 9 on the value is passed to Lua as an event.
        if (value < 9)
            screenshot(value);
        else
            raise(value);
        break;
    }
    case 2:
    case 3:
        raise(msg->getString());
        break;
    case 4:
    case 11:
    case 12:
        raise(msg->getU16());
        break;
    // The first field is read into a local before the call. With two reads among the arguments,
    // C++ would be free to run the second one first. The cases below keep to the same rule.
    case 5: {
        const uint8_t a = msg->getU8();
        raise(a, msg->getU16());
        break;
    }
    case 6:
    case 7: {
        const uint16_t a = msg->getU16();
        raise(a, msg->getU8());
        break;
    }
    case 8: {
        const std::string s = msg->getString();
        raise(s, msg->getU8());
        break;
    }
    case 9: {
        const uint16_t a = msg->getU16();
        const std::string s = msg->getString();
        raise(a, s, msg->getU8());
        break;
    }
    case 10: {
        const uint16_t a = msg->getU16();
        raise(a, msg->getString());
        break;
    }
    case 13:
        raise(msg->getU32());
        break;
    // The length of an unknown payload cannot be told, so nothing more is read and only a warning
    // is logged.
    default:
        g_logger.warning("[ProtocolGame::parseClientEvent] Unknown event type {}", type);
        break;
    }
}

void ProtocolGame::parseAutomapFlag(const InputMessagePtr& msg)
{
    if (clientVersion() >= 1200) {
        const uint8_t subType = msg->getU8();
        // Only subtype 0 has the layout read below. Any other ends the parse with an exception, so
        // its bytes are not taken for a flag.
        if (subType != 0)
            throw stdext::exception(
                fmt::format("ProtocolGame::parseAutomapFlag: unhandled cyclopedia map data subtype {}", subType));
    }
    const Position position = getPosition(msg);
    const uint8_t type = msg->getU8();
    const std::string description = msg->getString();
    // The last byte is read only with GameAutomapRemove, as && stops at a false left side. Without
    // the feature the message always adds a flag.
    const bool remove = g_game.getFeature(Qel::GameAutomapRemove) && msg->getU8() != 0;
    g_lua.callGlobalField("g_game", remove ? "onRemoveAutomapFlag" : "onAddAutomapFlag", position, type, description);
}

void ProtocolGame::parseCancelWalk(const InputMessagePtr& msg)
{
    const auto direction = static_cast<Qel::Direction>(msg->getU8());
    // The direction has been read already, so the message is consumed even when there is no player
    // to stop.
    if (const LocalPlayerPtr& player = g_game.getLocalPlayer()) player->cancelWalk(direction);
}

void ProtocolGame::parseWorldTime(const InputMessagePtr& msg)
{
    const uint8_t hour = msg->getU8();
    const uint8_t minute = msg->getU8();
    g_lua.callGlobalField("g_game", "onChangeWorldTime", hour, minute);
}
