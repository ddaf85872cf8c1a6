/*
 * Turns the world part of server messages into game objects: positions, outfits, items, creatures,
 * tiles and floors. Map data flows from setMapDescription through setFloorDescription and
 * setTileDescription to getThing, which hands each thing to getCreature or getItem. The records
 * carry no lengths, so the feature flags, client version and item type decide which bytes are
 * read, and every read must happen in wire order even when its value is dropped. One read too many
 * or too few shifts everything after it in the message. Creatures are shared through g_map, where
 * later records find them again by id.
 */
#include <fmt/format.h>

#include "client/appearance/attachedeffect.h"
#include "client/appearance/attachedeffectmanager.h"
#include "client/appearance/paperdoll.h"
#include "client/appearance/paperdollmanager.h"
#include "client/appearance/thingtype.h"
#include "client/appearance/thingtypemanager.h"
#include "client/game/game.h"
#include "client/game/gameconfig.h"
#include "client/map/map.h"
#include "client/map/tile.h"
#include "client/protocol/protocolgame.h"
#include "client/world/creature.h"
#include "client/world/item.h"
#include "client/world/localplayer.h"
#include "client/world/player.h"
#include "framework/core/clock.h"
#include "framework/core/logger.h"
#include "framework/luaengine/luaobject_calls.h"
#include "framework/net/inputmessage.h"
#include "framework/net/wirereaders.h"
#include "framework/stdext/exception.h"

namespace {

// Thing markers in front of a creature record.
constexpr int UnknownCreature = 97;
constexpr int KnownCreature = 98;
constexpr int CreatureTurn = 99;

// Creature type codes.
constexpr uint8_t CreatureTypePlayer = 0;
constexpr uint8_t CreatureTypeNpc = 2;
constexpr uint8_t CreatureTypeSummon = 3;
// getCreature assigns this code itself when a summon's owner is not the local player, so 3 on the
// wire can become 4 here.
constexpr uint8_t CreatureTypeOtherSummon = 4;
constexpr uint8_t CreatureTypeLast = 5;

// A tile lists at most this many things; words from here on end it and count tiles to skip.
constexpr int MaxTileStack = 256;
// The low byte is the count: 0xFF00 ends a tile with nothing to skip, and 0xFF05 ends it and skips
// the next five tiles.
constexpr uint16_t SkipMarker = 0xFF00;

// An outfit of the effect category with this aux type is the invisible look.
constexpr uint16_t InvisibleAuxType = 13;

// The effect that marks a container holding the player's loot.
constexpr uint16_t LootMarkEffect = 252;

// Consumes the extra bytes of a container item. Nearly all of them are dropped, but the sizes must
// match the kind exactly, because the item's next fields follow directly.
void skipContainerDetails(const InputMessagePtr& msg, const ItemPtr& item)
{
    const bool late = ProtocolGame::clientVersion() >= 1332;
    if (g_game.getFeature(Qel::GameContainerKinds)) {
        switch (msg->getU8()) {
        case 1:
        case 2:
        case 8:
            msg->getU32();
            break;
        case 3:
            msg->getU32();
            msg->getU32();
            break;
        // This kind has no further bytes. It is shown by an effect on the item, and if the effect
        // can't be created the item simply goes without it.
        case 4: {
            const auto effect = AttachedEffect::create(LootMarkEffect, ThingCategoryEffect);
            if (!effect) break;
            effect->setPermanent(true);
            effect->setOnTop(true);
            effect->setDrawOrder(4);
            item->attachEffect(effect);
            break;
        }
        // Kind 9 takes 4 bytes, or 8 from version 1332 on; kind 11 takes 8, or 12.
        case 9:
            msg->getU32();
            if (late) msg->getU32();
            break;
        case 11:
            msg->getU32();
            msg->getU32();
            if (late) msg->getU32();
            break;
        default:
            break;
        }
        // The kind byte replaces the two flag bytes below, so the two layouts are never read
        // together.
        return;
    }
    // The list order is the wire order. Each enabled feature has its own flag byte, followed by a
    // u32 only if that byte is not 0; with both enabled the block takes from 2 to 10 bytes.
    for (const int feature : {Qel::GameQuickLoot, Qel::GameQuickLootFlags})
        if (g_game.getFeature(feature) && msg->getU8() != 0) msg->getU32();
}

// Consumes a podium's looks without keeping them. With both looks set it reads 2+5+2+4+2 = 15
// bytes; with neither it reads 6, or 8 when GamePodiumLookItem adds its u16.
void skipPodium(const InputMessagePtr& msg)
{
    if (msg->getU16() != 0)
        for (int i = 0; i < 5; ++i) msg->getU8();
    else if (g_game.getFeature(Qel::GamePodiumLookItem))
        msg->getU16();
    if (msg->getU16() != 0)
        for (int i = 0; i < 4; ++i) msg->getU8();
    msg->getU8();
    msg->getU8();
}

// Keeps the palette index and its resolved colour in step. An equal index returns early and leaves
// the colour alone, so the pair passed in must already match.
void setOutfitColor(uint8_t& index, Color& color, uint8_t value)
{
    if (index == value) return;
    index = value;
    color = getOutfitColor(value);
}

// Derives the type from the id's range for versions before 910, whose records have no type byte.
// For example 0x10000001 gives a player, 0x40000000 gives 1, which createCreature builds as a
// Monster, and 0x80000000 gives an NPC.
uint8_t creatureTypeFromId(uint32_t id)
{
    if (id < 0x10000000) return CreatureTypeNpc;
    if (id < 0x40000000) return CreatureTypePlayer;
    if (id < 0x80000000) return 1;
    return CreatureTypeNpc;
}

// Every code other than player and NPC becomes a Monster, both kinds of summon included.
// Out-of-range codes must be refused before this call, as getCreature does.
CreaturePtr createCreature(uint8_t type)
{
    switch (type) {
    case CreatureTypePlayer:
        return std::make_shared<Player>();
    case CreatureTypeNpc:
        return std::make_shared<Npc>();
    default:
        return std::make_shared<Monster>();
    }
}

// A turn received while the creature walks is taken when its step ends.
void turnCreature(const CreaturePtr& creature, uint8_t direction)
{
    const auto dir = static_cast<Qel::Direction>(direction);
    if (creature->isWalking())
        creature->setPendingTurnDirection(dir);
    else
        creature->setDirection(dir);
}

// The common fields of a known or unknown creature record.
struct CreatureFields
{
    uint8_t health = 0;
    uint8_t direction = 0;
    Outfit outfit;
    Light light;
    uint16_t speed = 0;
    uint8_t skull = 0;
    uint8_t shield = 0;
    uint8_t emblem = 0;
    // The default 0 equals CreatureTypePlayer, so a record without a type byte looks the same here
    // as one that says player.
    uint8_t type = 0;
    uint32_t masterId = 0;
    uint8_t icon = 0;
    // Stays false for versions before 854, which do not send it.
    bool passable = false;
    std::string shader;
    std::vector<uint16_t> effects;
};

// Writes a fully read record to its creature. Most fields overwrite the old value, but emblem,
// type and icon are left alone when 0, since 0 may only mean that the record did not carry them.
void applyCreatureFields(const CreaturePtr& creature, const CreatureFields& fields)
{
    creature->setHealthPercent(fields.health);
    turnCreature(creature, fields.direction);
    creature->setOutfit(fields.outfit);
    creature->setSpeed(fields.speed);
    creature->setSkull(fields.skull);
    creature->setShield(fields.shield);
    creature->setPassable(fields.passable);
    creature->setLight(fields.light);
    // Written for every record, so a record without an owner sets 0 and replaces the owner that
    // getCreature stored earlier.
    creature->setMasterId(fields.masterId);
    creature->setShader(fields.shader);
    // Clearing comes before attaching, so the temporary effects end up being those of the newest
    // record rather than a growing pile.
    creature->clearTemporaryAttachedEffects();
    for (const uint16_t effectId : fields.effects) {
        // Skips an id the creature still has after the clearing, and an id listed twice in the
        // same record.
        if (creature->getAttachedEffectById(effectId)) continue;
        if (const auto effect = g_attachedEffects.getById(effectId)) {
            // Marked temporary so that the clearing done for the next record covers it.
            effect->setPermanent(false);
            creature->attachEffect(effect);
        }
    }
    if (fields.emblem != 0) creature->setEmblem(fields.emblem);
    if (fields.type != 0) creature->setType(fields.type);
    if (fields.icon != 0) creature->setIcon(fields.icon);
}

} // namespace

// Reads five bytes, x and y as u16 and z as u8, the same layout that addPosition writes.
Position ProtocolGame::getPosition(const InputMessagePtr& msg)
{
    const uint16_t x = msg->getU16();
    const uint16_t y = msg->getU16();
    const uint8_t z = msg->getU8();
    return {x, y, z};
}

// Reads an outfit in one of three forms: a creature look, an item look when the look type is 0, or
// the invisible look when the item id after it is 0 too. With parseMount false neither the mount
// nor the extension fields are read, whatever the features say, so callers must pass false for
// messages that lack them.
Outfit ProtocolGame::getOutfit(const InputMessagePtr& msg, bool parseMount)
{
    Outfit outfit;
    const int lookType = g_game.getFeature(Qel::GameLookTypeU16) ? msg->getU16() : msg->getU8();
    if (lookType != 0) {
        outfit.category = ThingCategoryCreature;
        // The colours and addons are read before the look type is checked, so an unknown type
        // costs only the look and not the position in the message.
        const uint8_t head = msg->getU8();
        const uint8_t body = msg->getU8();
        const uint8_t legs = msg->getU8();
        const uint8_t feet = msg->getU8();
        outfit.addons = g_game.getFeature(Qel::GamePlayerAddons) ? msg->getU8() : 0;
        int type = lookType;
        // Valid types run from 0 to count - 1: with 1500 loaded types, 1499 passes and 1500 is
        // logged and replaced by 0.
        if (static_cast<std::size_t>(lookType) >= g_things.getThingTypeCount(ThingCategoryCreature)) {
            g_logger.error("invalid outfit looktype {}", lookType);
            type = 0;
        }
        outfit.type = static_cast<uint16_t>(type);
        setOutfitColor(outfit.head, outfit.headColor, head);
        setOutfitColor(outfit.body, outfit.bodyColor, body);
        setOutfitColor(outfit.legs, outfit.legsColor, legs);
        setOutfitColor(outfit.feet, outfit.feetColor, feet);
    } else {
        int lookTypeEx = msg->getU16();
        if (lookTypeEx == 0) {
            outfit.category = ThingCategoryEffect;
            outfit.auxType = InvisibleAuxType;
        } else {
            if (static_cast<std::size_t>(lookTypeEx) >= g_things.getThingTypeCount(ThingCategoryItem)) {
                g_logger.error("invalid outfit looktypeex {}", lookTypeEx);
                // The category still becomes item with id 0, so a bad id is not turned into the
                // invisible look.
                lookTypeEx = 0;
            }
            outfit.category = ThingCategoryItem;
            outfit.auxType = static_cast<uint16_t>(lookTypeEx);
        }
    }
    if (g_game.getFeature(Qel::GamePlayerMounts) && parseMount) {
        outfit.mount = msg->getU16();
        // The mount's four extra bytes are present only when there is a mount, and they are
        // dropped.
        if (clientVersion() >= 1281 && outfit.mount != 0)
            for (int i = 0; i < 4; ++i) msg->getU8();
    }
    if (g_game.getFeature(Qel::GameOutfitExtension) && parseMount) {
        outfit.wings = msg->getU16();
        outfit.auras = msg->getU16();
        outfit.effects = msg->getU16();
        outfit.shader = msg->getString();
    }
    return outfit;
}

// Creates an item and reads the fields its type calls for. An id of 0 means the id is still in the
// message; getThing has already consumed it and passes it in. The order of the checks below is the
// wire order, so a new field must go in at its exact place.
ItemPtr ProtocolGame::getItem(const InputMessagePtr& msg, int id)
{
    if (id == 0) id = msg->getU16();
    const ItemPtr item = Item::create(static_cast<uint16_t>(id));
    // The item's type decides which fields follow, so with an unknown id there is no way to tell
    // where the record ends, and parsing has to stop.
    if (!item || item->getId() == 0)
        throw stdext::exception(fmt::format("ProtocolGame::getItem: unable to create item with invalid id {}", id));
    const ThingType* type = item->getThingType();

    if (clientVersion() < 1281 && g_game.getFeature(Qel::GameThingMarks)) msg->getU8();
    if (item->isStackable() || item->isFluidContainer() || item->isSplash() || (type && type->isChargeable())) {
        // The same field is a count for stackable items and a subtype for the others, and takes
        // one or two bytes depending on the feature.
        item->setCountOrSubType(g_game.getFeature(Qel::GameCountU16) ? msg->getU16() : msg->getU8());
        item->calculatePatterns();
    }
    // Only items with more than one animation phase carry this byte; it is read and dropped.
    if (g_game.getFeature(Qel::GameItemAnimationPhase) && item->getAnimationPhases() > 1) msg->getU8();
    if (item->isContainer()) skipContainerDetails(msg, item);
    if (g_game.getFeature(Qel::GameItemPodium) && type && type->isPodium()) skipPodium(msg);
    if (g_game.getFeature(Qel::GameItemTiers) && item->getClassification() != 0) item->setTier(msg->getU8());
    // Five bytes for an item with any of the three expiry traits: the time is kept and the byte
    // after it dropped. The wear-out block below has the same shape.
    if (g_game.getFeature(Qel::GameItemDuration) &&
        (item->hasClockExpire() || item->hasExpire() || item->hasExpireStop())) {
        item->setDurationTime(msg->getU32());
        msg->getU8();
    }
    if (g_game.getFeature(Qel::GameItemWearOut) && item->hasWearOut()) {
        item->setCharges(msg->getU32());
        msg->getU8();
    }
    if (g_game.getFeature(Qel::GameItemDecoKit) && type && type->hasAttribute(ThingAttrDecoKit)) msg->getU16();
    if (g_game.getFeature(Qel::GameItemShaders)) item->setShader(msg->getString());
    if (g_game.getFeature(Qel::GameItemTooltip)) item->setTooltip(msg->getString());
    return item;
}

// Handles the three creature records. A turn record carries only direction and passability, a
// known record refers to a creature by id, and an unknown one also brings identity and name.
// Returns null if the creature can't be found or made, but only after the whole record is
// consumed, so the next thing is still read from the right place.
CreaturePtr ProtocolGame::getCreature(const InputMessagePtr& msg, int type)
{
    if (type == 0) type = msg->getU16();
    const uint16_t version = clientVersion();
    // Stays 0 while there is no local player or its id has not been set; the name match further
    // down relies on that.
    const uint32_t localId = m_localPlayer ? m_localPlayer->getId() : 0;

    if (type == CreatureTurn) {
        const uint32_t id = msg->getU32();
        const CreaturePtr creature = g_map.getCreatureById(id);
        if (!creature) g_logger.error("ProtocolGame::getCreature: invalid creature");
        // Read even when the creature is missing, because the byte is in the message either way.
        const uint8_t direction = msg->getU8();
        if (creature) turnCreature(creature, direction);
        if (version >= 953) {
            // The wire byte says whether the creature blocks: 0 means it can be walked through.
            const bool passable = msg->getU8() == 0;
            if (creature) creature->setPassable(passable);
        }
        return creature;
    }
    if (type != KnownCreature && type != UnknownCreature)
        throw stdext::exception("ProtocolGame::getCreature: invalid creature opcode");

    CreaturePtr creature;
    uint32_t id = 0;
    if (type == KnownCreature) {
        id = msg->getU32();
        creature = g_map.getCreatureById(id);
        // The creature stays null here, and the remaining fields are read and dropped.
        if (!creature) g_logger.error("ProtocolGame::getCreature: server said that a creature is known, but it's not");
    } else {
        const uint32_t removeId = msg->getU32();
        id = msg->getU32();
        // Equal ids mean the creature is refreshed in place, so the existing object is looked up
        // instead of removed. With different ids, removeId names the creature that gives way to
        // the new one.
        if (id == removeId)
            creature = g_map.getCreatureById(id);
        else
            g_map.removeCreatureById(removeId);

        uint8_t creatureType = version >= 910 ? msg->getU8() : creatureTypeFromId(id);
        uint32_t masterId = 0;
        if (version >= 1281 && creatureType == CreatureTypeSummon) {
            masterId = msg->getU32();
            // Only the local player's own summons keep type 3; those of others become 4.
            if (masterId != localId) creatureType = CreatureTypeOtherSummon;
        }
        const std::string name = g_game.formatCreatureName(msg->getString());

        if (!creature) {
            // The local player is matched by id, or by name while its id is still 0. Reusing
            // m_localPlayer keeps a second object from standing in for the same player.
            const bool isLocal = m_localPlayer && (id == localId || (creatureType == CreatureTypePlayer &&
                                                                     localId == 0 && name == m_localPlayer->getName()));
            if (isLocal) {
                creature = m_localPlayer;
            } else if (creatureType > CreatureTypeLast) {
                // A type above 5 leaves the creature null, so the record is skipped instead of
                // guessing a class.
                g_logger.error("ProtocolGame::getCreature: creature type is invalid");
            } else {
                creature = createCreature(creatureType);
                // Runs before the id and name are set, so a Lua onCreate handler can't rely on
                // either.
                creature->callLuaField("onCreate");
            }
        }
        if (creature) {
            creature->setId(id);
            creature->setName(name);
            creature->setMasterId(masterId);
            // Must come before addCreatureIcon below, which finds the creature through the map by
            // its id.
            g_map.addCreature(creature);
        }
    }

    // Collected first and applied at the end, so one sequence of reads serves both a present and a
    // missing creature.
    CreatureFields fields;
    fields.health = msg->getU8();
    fields.direction = msg->getU8();
    fields.outfit = getOutfit(msg, true);
    fields.light.intensity = msg->getU8();
    fields.light.color = msg->getU8();
    fields.speed = msg->getU16();
    if (version >= 1281) addCreatureIcon(msg, id);
    fields.skull = msg->getU8();
    fields.shield = msg->getU8();
    // Only unknown records carry the emblem. For a known creature it stays 0, and
    // applyCreatureFields then keeps the emblem set before.
    if (g_game.getFeature(Qel::GameCreatureEmblems) && type == UnknownCreature) fields.emblem = msg->getU8();
    if (g_game.getFeature(Qel::GameThingMarks)) fields.type = msg->getU8();
    // The same owner rule as above, repeated because these common fields carry a type and owner of
    // their own.
    if (version >= 1281 && fields.type == CreatureTypeSummon) {
        fields.masterId = msg->getU32();
        if (fields.masterId != localId) fields.type = CreatureTypeOtherSummon;
    }
    if (version >= 1281 && fields.type == CreatureTypePlayer) {
        const uint8_t vocation = msg->getU8();
        if (creature) creature->setVocation(vocation);
    }
    if (g_game.getFeature(Qel::GameCreatureIcons)) fields.icon = msg->getU8();
    if (g_game.getFeature(Qel::GameThingMarks)) {
        const uint8_t mark = msg->getU8();
        if (creature) {
            // 0xFF means no square; any other value is an 8-bit colour for it.
            if (mark == 0xFF)
                creature->hideStaticSquare();
            else
                creature->showStaticSquare(Color::from8bit(mark, 1.0f));
        }
    }
    if (g_game.getFeature(Qel::GameThingMarks) && version < 1281) msg->getU16();
    if (version >= 1281) msg->getU8();
    if (version >= 854) fields.passable = msg->getU8() == 0;
    if (g_game.getFeature(Qel::GameCreaturePaperdolls)) {
        const uint8_t count = msg->getU8();
        for (int i = 0; i < count; ++i) {
            // Called for every entry, even without a creature, since it is what consumes the
            // entry's bytes.
            const PaperdollPtr paperdoll = getPaperdoll(msg);
            // A record sent again for a creature in view must not dress it twice.
            if (creature && paperdoll && !creature->getPaperdollById(paperdoll->getId()))
                creature->attachPaperdoll(paperdoll);
        }
    }
    if (g_game.getFeature(Qel::GameCreatureShader)) fields.shader = msg->getString();
    if (g_game.getFeature(Qel::GameCreatureAttachedEffects)) {
        fields.effects = wire::readCountedValues<uint8_t, uint16_t>(*msg);
    }

    if (!creature) return nullptr;
    applyCreatureFields(creature, fields);
    // The player counts as known only once a full record has been applied to it.
    if (creature == m_localPlayer && !m_localPlayer->isKnown()) m_localPlayer->setKnown(true);
    return creature;
}

// The first word tells creatures from items: 97 to 99 are creature markers and anything else is an
// item id. Zero is refused here, as getItem would take it as a request to read another id.
ThingPtr ProtocolGame::getThing(const InputMessagePtr& msg)
{
    const uint16_t id = msg->getU16();
    if (id == 0) throw stdext::exception("ProtocolGame::getThing: invalid thing id");
    if (id >= UnknownCreature && id <= CreatureTurn) return getCreature(msg, id);
    return getItem(msg, id);
}

// Finds a thing that already exists, named either by creature id or by position and stack index.
// Null is a normal result when the client's map has no such thing, so callers must check for it.
ThingPtr ProtocolGame::getMappedThing(const InputMessagePtr& msg)
{
    const uint16_t x = msg->getU16();
    // This x is not a coordinate but a marker that a creature id follows in place of y, z and
    // stackpos.
    if (x == 0xFFFF) {
        const uint32_t id = msg->getU32();
        CreaturePtr creature = g_map.getCreatureById(id);
        if (!creature) g_logger.error("ProtocolGame::getMappedThing: no creature with id {}", id);
        return creature;
    }
    const uint16_t y = msg->getU16();
    const uint8_t z = msg->getU8();
    const uint8_t stackPos = msg->getU8();
    const Position position(x, y, z);
    // The index comes from the server and may not fit the client's tile, so it is checked against
    // the thing count before use.
    if (const TilePtr& tile = g_map.getTile(position); tile && stackPos < tile->getThingCount())
        return tile->getThings()[stackPos];
    g_logger.error("no thing at pos:{}, stackpos:{}", position, stackPos);
    return nullptr;
}

// Replaces one tile's contents and returns how many of the following tiles are empty and have no
// data of their own.
int ProtocolGame::setTileDescription(const InputMessagePtr& msg, const Position& position)
{
    g_map.cleanTile(position);
    bool environmentRead = false;
    for (int stackPos = 0; stackPos < MaxTileStack; ++stackPos) {
        // Only peeked, because a word below the marker may be a thing's id, which getThing must
        // still read.
        const uint16_t word = msg->peekU16();
        if (word >= SkipMarker) {
            msg->getU16();
            return word & 0xFF;
        }
        // With this feature the first word that is not an end marker belongs to the environment
        // and is dropped. It uses up one pass, so the first thing is then added at stackpos 1.
        if (g_game.getFeature(Qel::GameEnvironmentEffect) && !environmentRead) {
            msg->getU16();
            environmentRead = true;
            continue;
        }
        // Going over the limit is only logged; the thing is still read, which keeps the message in
        // step.
        if (stackPos > g_gameConfig.getTileMaxThings())
            g_logger.error("ProtocolGame::setTileDescription: too many things, pos={}, stackpos={}", position,
                           stackPos);
        const ThingPtr thing = getThing(msg);
        // The server has now placed the player itself, so steps predicted ahead of it no longer
        // apply.
        if (thing && thing == m_localPlayer) m_localPlayer->clearPreWalks();
        g_map.addThing(thing, position, static_cast<int16_t>(stackPos));
    }
    // Reached after 256 passes without an end marker; the next tile is then read at once.
    return 0;
}

// Walks a floor column by column, y fastest, which is the order of the tiles on the wire. The skip
// count comes in from the floor before and the remainder is returned, since a run of empty tiles
// may cross columns and floors: with 3 tiles left and a skip of 10, 7 carry over.
int ProtocolGame::setFloorDescription(const InputMessagePtr& msg, int x, int y, int z, int width, int height,
                                      int offset, int skip)
{
    for (int nx = 0; nx < width; ++nx) {
        for (int ny = 0; ny < height; ++ny) {
            // Positions stay in int: a tile past the map's edge is read and then dropped by the map.
            const Position position(x + offset + nx, y + offset + ny, static_cast<uint8_t>(z < 0 || z > 255 ? 255 : z));
            if (skip > 0) {
                // A skipped tile is known to be empty, so old contents must still be cleared.
                g_map.cleanTile(position);
                --skip;
            } else {
                skip = setTileDescription(msg, position);
            }
        }
    }
    return skip;
}

// Reads every floor in view in the server's order. From the sea floor up it goes from seaFloor to
// 0; below it, from z - range down to z + range, capped at the deepest floor. With a sea floor of
// 7 and a range of 2, z = 8 gives floors 6 to 10.
void ProtocolGame::setMapDescription(const InputMessagePtr& msg, int x, int y, int z, int width, int height)
{
    const int seaFloor = g_gameConfig.getMapSeaFloor();
    const int range = g_gameConfig.getMapAwareUndergroundFloorRange();
    int first = seaFloor;
    int last = 0;
    int step = -1;
    if (z > seaFloor) {
        first = z - range;
        last = std::min(z + range, static_cast<int>(g_gameConfig.getMapMaxZ()));
        step = 1;
    }
    int skip = 0;
    // The offset z - nz shifts each floor by its distance from the viewed one: at z = 7, floor 5
    // is shifted by +2 in both x and y.
    for (int nz = first; step > 0 ? nz <= last : nz >= last; nz += step)
        skip = setFloorDescription(msg, x, y, nz, width, height, z - nz, skip);
    // Called once all floors are in place, so the walk is answered against the new map.
    g_game.processWalkAnswer();
}

// Reads one paperdoll entry and returns an adjusted copy of the registered one, or null for an
// unregistered id. All fields are read before the lookup so that an unknown id does not upset the
// entries after it.
PaperdollPtr ProtocolGame::getPaperdoll(const InputMessagePtr& msg)
{
    const uint16_t id = msg->getU16();
    const uint8_t priority = msg->getU8();
    const uint8_t color = msg->getU8();
    const uint8_t head = msg->getU8();
    const uint8_t body = msg->getU8();
    const uint8_t legs = msg->getU8();
    const uint8_t feet = msg->getU8();
    const std::string shader = msg->getString();

    const PaperdollPtr registered = g_paperdolls.getById(id);
    if (!registered) return nullptr;
    // Cloned because the changes below belong to one creature and must not reach the registered
    // paperdoll.
    const PaperdollPtr paperdoll = registered->clone();
    // 0xFF for the priority and 0 for a colour mean "keep the registered value", so neither can be
    // sent as a real setting.
    if (priority != 0xFF) paperdoll->setPriority(priority);
    if (color != 0) paperdoll->setColor(color);
    if (head != 0) paperdoll->setHeadColor(head);
    if (body != 0) paperdoll->setBodyColor(body);
    if (legs != 0) paperdoll->setLegsColor(legs);
    if (feet != 0) paperdoll->setFeetColor(feet);
    // Looked up by name among the loaded shaders, never opened as a file.
    if (!shader.empty()) paperdoll->setShader(shader);
    return paperdoll;
}

// Reads a count and then four bytes per icon, so 3 icons take 13 bytes in all. The list is built
// before the creature is looked up, which keeps the message in step when the creature is missing.
// A count of 0 passes on an empty list.
void ProtocolGame::addCreatureIcon(const InputMessagePtr& msg, uint32_t id)
{
    const uint8_t count = msg->getU8();
    std::vector<Creature::IconTuple> icons;
    for (int i = 0; i < count; ++i) {
        const uint8_t first = msg->getU8();
        const uint8_t second = msg->getU8();
        const uint16_t number = msg->getU16();
        icons.emplace_back(first, second, number);
    }
    if (const CreaturePtr creature = g_map.getCreatureById(id))
        creature->setIcons(icons);
    else
        g_logger.debug("ProtocolGame::addCreatureIcon: could not get creature with id {}", id);
}
