/*
 * Applies server updates to creatures the map already knows: effects, paperdolls, marks, looks,
 * speed, health and similar traits. The usual path reads the fields, finds the creature by id in
 * g_map and calls one setter on it. Reading comes before any early return, so an update for an
 * unknown creature is dropped while its bytes are still consumed. One handler, for creature data,
 * can also decode a full creature record, and the helpers message goes to Lua instead of to the
 * creature.
 */
#include <string>
#include <vector>

#include <fmt/format.h>

#include "client/appearance/attachedeffect.h"
#include "client/appearance/attachedeffectmanager.h"
#include "client/appearance/paperdoll.h"
#include "client/game/game.h"
#include "client/map/map.h"
#include "client/protocol/protocolgame.h"
#include "client/world/creature.h"
#include "framework/core/logger.h"
#include "framework/luaengine/luainterface.h"
#include "framework/luaengine/luavaluecasts.h"
#include "framework/net/inputmessage.h"

namespace {

// Going over this limit only produces an error line; the ids are still read.
constexpr int MaxTrappers = 8;

// Kinds of a creature-data message.
constexpr uint8_t CreatureDataRecord = 0;
// The switch in parseCreatureData also handles 11, 12 and 13, which have no constants here.
constexpr uint8_t CreatureDataIcons = 14;

// Kinds of a creature-mark message.
constexpr uint8_t MarkHide = 0;
constexpr uint8_t MarkStatic = 2;

} // namespace

// Looks up the creature and returns null if the map does not have it, so callers must test the
// result before use. The handler name goes into the debug line to show which message referred to
// the missing id.
CreaturePtr ProtocolGame::findCreature(uint32_t id, const char* handler) const
{
    CreaturePtr creature = g_map.getCreatureById(id);
    if (!creature) logDebug(fmt::format("ProtocolGame::{}: could not get creature with id {}", handler, id));
    return creature;
}

void ProtocolGame::logDebug(const std::string& line) const
{
    g_logger.debug(line);
}

// Two lookups have to succeed, the creature and the effect. If the manager returns no effect for
// the id, the creature is left as it was.
void ProtocolGame::parseAttachedEffect(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint16_t effectId = msg->getU16();
    const CreaturePtr creature = findCreature(id, "parseAttachedEffect");
    if (!creature) return;
    // The manager hands out a copy that keeps the registered permanence.
    if (const AttachedEffectPtr effect = g_attachedEffects.getById(effectId)) creature->attachEffect(effect);
}

void ProtocolGame::parseDetachEffect(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint16_t effectId = msg->getU16();
    if (const CreaturePtr creature = findCreature(id, "parseDetachEffect")) creature->detachEffectById(effectId);
}

void ProtocolGame::parseCreatureShader(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const std::string shader = msg->getString();
    // The name selects a loaded shader; it is never a path.
    if (const CreaturePtr creature = findCreature(id, "parseCreatureShader")) creature->setShader(shader);
}

void ProtocolGame::parseCreatureTyping(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const bool typing = msg->getU8() != 0;
    if (const CreaturePtr creature = findCreature(id, "parseCreatureTyping")) creature->setTyping(typing);
}

void ProtocolGame::parseAttachPaperdoll(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    // Decoded before the creature lookup because the paperdoll's data is on the wire even if the
    // creature is unknown.
    const PaperdollPtr paperdoll = getPaperdoll(msg);
    const CreaturePtr creature = g_map.getCreatureById(id);
    if (!creature) {
        g_logger.error("ProtocolGame::parseAttachPaperdoll: no creature with id {}", id);
        return;
    }
    // A paperdoll whose id the creature already wears is ignored, so a repeated message neither
    // stacks a second one nor replaces the first.
    if (paperdoll && !creature->getPaperdollById(paperdoll->getId())) creature->attachPaperdoll(paperdoll);
}

// The flag decides what the u16 means: clear, it is the id of a single paperdoll; set, it is a
// priority that may match several.
void ProtocolGame::parseDetachPaperdoll(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const bool byPriority = msg->getU8() != 0;
    const uint16_t value = msg->getU16();
    const CreaturePtr creature = g_map.getCreatureById(id);
    if (!creature) {
        g_logger.error("ProtocolGame::parseDetachPaperdoll: no creature with id {}", id);
        return;
    }
    if (!byPriority) {
        creature->detachPaperdollById(value);
        return;
    }
    // Priorities are compared as one byte, so only the low half of the value counts: 0x0105
    // selects priority 5.
    const auto priority = static_cast<uint8_t>(value & 0xFF);
    // A copy: each detach tells the paperdoll's script, which may change the list.
    const std::vector<PaperdollPtr> paperdolls = creature->getPaperdolls();
    for (const PaperdollPtr& paperdoll : paperdolls)
        if (paperdoll->getPriority() == priority) creature->detachPaperdoll(paperdoll);
}

void ProtocolGame::parseCreatureMark(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint8_t color = msg->getU8();
    if (const CreaturePtr creature = findCreature(id, "parseCreatureMark")) creature->addTimedSquare(color);
}

void ProtocolGame::parseTrappers(const InputMessagePtr& msg)
{
    const uint8_t count = msg->getU8();
    if (count > MaxTrappers) g_logger.error("ProtocolGame::parseTrappers: too many trappers");
    // All announced ids are consumed, even when there are more than MaxTrappers. The lookup result
    // is unused; the only effect is a debug line for an id the map does not know.
    for (int i = 0; i < count; ++i) findCreature(msg->getU32(), "parseTrappers");
}

// The kind byte selects what follows. The creature is looked up for all kinds, but only the
// vocation kinds use the result, so a null pointer does not stop the other branches.
void ProtocolGame::parseCreatureData(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint8_t kind = msg->getU8();
    const CreaturePtr creature = findCreature(id, "parseCreatureData");
    switch (kind) {
    case CreatureDataRecord:
        // The record is decoded by getCreature from the message itself and does not rely on the
        // lookup above, which may have found nothing.
        getCreature(msg, 0);
        break;
    case 11:
    case 12:
    case 13: {
        // These three kinds share one layout. The byte is read outside the null test so that it is
        // consumed for an unknown creature too.
        const uint8_t vocation = msg->getU8();
        if (creature) creature->setVocation(vocation);
        break;
    }
    case CreatureDataIcons:
        // Receives the id instead of the pointer and runs even if the lookup failed, because the
        // icon data still has to be read.
        addCreatureIcon(msg, id);
        break;
    default:
        break;
    }
}

void ProtocolGame::parseCreatureHealth(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint8_t percent = msg->getU8();
    if (const CreaturePtr creature = findCreature(id, "parseCreatureHealth")) creature->setHealthPercent(percent);
}

void ProtocolGame::parseCreatureLight(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    // Intensity comes before color on the wire, so these two reads must keep their order.
    Light light;
    light.intensity = msg->getU8();
    light.color = msg->getU8();
    if (const CreaturePtr creature = findCreature(id, "parseCreatureLight")) creature->setLight(light);
}

void ProtocolGame::parseCreatureOutfit(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const Outfit outfit = getOutfit(msg, true);
    if (const CreaturePtr creature = findCreature(id, "parseCreatureOutfit")) creature->setOutfit(outfit);
}

void ProtocolGame::parseCreatureSpeed(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    // From 1059 on the base speed precedes the current speed. Older messages lack it, and 0 then
    // stands for absent.
    const uint16_t baseSpeed = clientVersion() >= 1059 ? msg->getU16() : 0;
    const uint16_t speed = msg->getU16();
    const CreaturePtr creature = findCreature(id, "parseCreatureSpeed");
    if (!creature) return;
    creature->setSpeed(speed);
    // A base speed of 0, whether sent or filled in for an older version, leaves the creature's
    // previous base speed in place.
    if (baseSpeed != 0) creature->setBaseSpeed(baseSpeed);
}

void ProtocolGame::parseCreatureSkulls(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint8_t skull = msg->getU8();
    if (const CreaturePtr creature = findCreature(id, "parseCreatureSkulls")) creature->setSkull(skull);
}

void ProtocolGame::parseCreatureShields(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint8_t shield = msg->getU8();
    if (const CreaturePtr creature = findCreature(id, "parseCreatureShields")) creature->setShield(shield);
}

void ProtocolGame::parseCreatureUnpass(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    // The wire flag is inverted: 0 means the creature can be walked through, anything else makes
    // passable false.
    const bool passable = msg->getU8() == 0;
    if (const CreaturePtr creature = findCreature(id, "parseCreatureUnpass")) creature->setPassable(passable);
}

// Before 1076 the message holds only a color and means a timed square. Later versions put a kind
// byte before the color, which is also present when the kind is to hide the marks.
void ProtocolGame::parseCreaturesMark(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const bool withKind = clientVersion() >= 1076;
    const uint8_t kind = withKind ? msg->getU8() : 1;
    const uint8_t color = msg->getU8();
    const CreaturePtr creature = findCreature(id, "parseCreaturesMark");
    if (!creature) return;
    if (!withKind) {
        creature->addTimedSquare(color);
    } else if (kind == MarkHide) {
        // Hiding clears both squares, since the message does not say which of them is showing.
        creature->hideTimedSquare();
        creature->hideStaticSquare();
    } else if (kind == MarkStatic) {
        // Color 0 is replaced by 1 for the static square; other values pass through unchanged.
        creature->showStaticSquare(Color::from8bit(color != 0 ? color : 1, 1.0f));
    } else {
        // Reached for kinds other than 0 and 2, which get the same timed square as the older
        // message.
        creature->addTimedSquare(color);
    }
}

void ProtocolGame::parsePlayerHelpers(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint16_t helpers = msg->getU16();
    // Only the helper count goes to Lua, without the creature id. For an unknown creature the
    // callback is not made.
    if (findCreature(id, "parsePlayerHelpers")) g_lua.callGlobalField("g_game", "onPlayerHelpersUpdate", helpers);
}

void ProtocolGame::parseCreatureType(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint8_t type = msg->getU8();
    if (const CreaturePtr creature = findCreature(id, "parseCreatureType")) creature->setType(type);
}
