/*
 * Reads the messages about the player's own condition, such as death, blessings, modes, states,
 * cooldowns and balances, and passes the values to the local player, to g_game or to Lua
 * callbacks. Versions and feature flags decide which fields exist and how wide they are. Handlers
 * consume their fields whether or not the values can be used, so a missing player or an unsuitable
 * session does not leave bytes behind for the next message. Where a value is both stored and
 * announced, it is stored first.
 */
#include <string>
#include <tuple>
#include <vector>

#include "client/game/game.h"
#include "client/luafunctions/clientrecords.h" // events push their records to Lua
#include "client/protocol/protocolgame.h"
#include "client/world/creature.h"
#include "client/world/localplayer.h"
#include "framework/core/logger.h"
#include "framework/luaengine/luainterface.h"
#include "framework/luaengine/luavaluecasts.h"
#include "framework/net/inputmessage.h"
#include "framework/net/wirereaders.h"

// The player's own state as the server sends it, apart from the stats and skills.

namespace {

constexpr uint16_t BlessingStateVersion = 1200;
constexpr uint16_t PlayerDataTrailerVersion = 1097;
constexpr uint16_t WideStatesVersion = 1405;

// The session state the unjustified points and PvP situations are taken in.
bool takesKillRecords()
{
    return g_game.isOnline() && g_game.getLocalPlayer() && !g_game.isDead() && g_game.getProtocolGame() &&
           g_game.getProtocolGame()->isConnected();
}

} // namespace

// Returns the member itself, which may be null, so each caller tests it before use. The operation
// name only serves the log line.
const LocalPlayerPtr& ProtocolGame::statePlayer(const char* operation) const
{
    if (!m_localPlayer) g_logger.debug("ProtocolGame::{}: no local player, the values are dropped", operation);
    return m_localPlayer;
}

void ProtocolGame::parseDeath(const InputMessagePtr& msg)
{
    uint8_t kind = 0;
    // 100 is what Lua receives whenever the message carries no penalty byte.
    uint8_t value = 100;
    if (g_game.getFeature(Qel::GameDeathType)) kind = msg->getU8();
    // The penalty byte exists only for kind 0. For another kind, reading it would swallow the byte
    // that follows.
    if (g_game.getFeature(Qel::GameDeathPenalty) && kind == 0) value = msg->getU8();
    if (clientVersion() >= BlockStatsVersion) msg->getU8();
    // Set before the callback, so onDeath runs with the death already recorded; takesKillRecords
    // also depends on this state.
    g_game.setDead(true);
    if (m_localPlayer && m_localPlayer->isWalking()) m_localPlayer->terminateWalk();
    g_lua.callGlobalField("g_game", "onDeath", kind, value);
}

void ProtocolGame::parseBlessDialog(const InputMessagePtr& msg)
{
    BlessDialogData data;
    data.totalBless = msg->getU8();
    // The 4 is the wire size of one entry, a u16 and two bytes, and has to change along with the
    // fields read in the lambda.
    data.blesses = wire::readList(*msg, data.totalBless, 4, [&msg] {
        BlessDialogData::Bless bless{};
        bless.blessBitwise = msg->getU16();
        bless.playerBlessCount = msg->getU8();
        bless.store = msg->getU8();
        return bless;
    });
    // The order of this list is the wire order; moving an entry assigns the bytes to the wrong
    // fields.
    for (uint8_t* field : {&data.premium, &data.promotion, &data.pvpMinXpLoss, &data.pvpMaxXpLoss, &data.pveExpLoss,
                           &data.equipPvpLoss, &data.equipPveLoss, &data.skull, &data.aol})
        *field = msg->getU8();
    // An entry takes at least 7 bytes: 4 for the time, 1 for the colour and 2 for the length of a
    // text that may be empty.
    data.logs = wire::readList(*msg, msg->getU8(), 7, [&msg] {
        BlessDialogData::Log log;
        log.timestamp = msg->getU32();
        log.colorMessage = msg->getU8();
        log.historyMessage = msg->getString();
        return log;
    });
    g_lua.callGlobalField("g_game", "onUpdateBlessDialog", data);
}

void ProtocolGame::parseBlessings(const InputMessagePtr& msg)
{
    const uint16_t blessings = msg->getU16();
    const uint8_t state = clientVersion() >= BlessingStateVersion ? msg->getU8() : 0;
    if (const auto& player = statePlayer("parseBlessings")) player->setBlessings(blessings, state);
}

// Steps over a counted list of single bytes without using it. The count is checked before the
// skip, and below version 1097 one more byte follows the list.
void ProtocolGame::skipPlayerDataList(const InputMessagePtr& msg)
{
    const uint8_t count = msg->getU8();
    msg->checkCount(count, 1);
    msg->skipBytes(count);
    if (clientVersion() < PlayerDataTrailerVersion) msg->getU8();
}

void ProtocolGame::parsePremiumVocationSpells(const InputMessagePtr& msg)
{
    const bool premium = msg->getU8() != 0;
    if (g_game.getFeature(Qel::GamePremiumTime)) msg->getU32();
    const uint8_t vocation = msg->getU8();
    if (g_game.getFeature(Qel::GameVocationTrailer)) msg->getU8();
    const uint16_t count = msg->getU16();
    const bool wideIds = g_game.getFeature(Qel::GameWideSpellIds);
    // The entry size given to readList and the read in the lambda both follow wideIds and must
    // agree: 2 bytes with getU16, 1 with getU8.
    const std::vector<uint16_t> spells = wire::readList(
        *msg, count, wideIds ? 2 : 1, [&msg, wideIds]() -> uint16_t { return wideIds ? msg->getU16() : msg->getU8(); });
    if (clientVersion() >= BlockStatsVersion) msg->getU8();

    // The player is looked up only after the last byte is read, so the early return leaves the
    // message fully consumed.
    const auto& player = statePlayer("parsePremiumVocationSpells");
    if (!player) return;
    player->setPremium(premium);
    player->changeVocation(vocation);
    player->setSpells(spells);
}

void ProtocolGame::parsePlayerModes(const InputMessagePtr& msg)
{
    // Starts from the current mode, so a message without a fight mode byte hands the existing one
    // back to processPlayerModes unchanged.
    uint8_t fightMode = g_game.getFightMode();
    if (!g_game.getFeature(Qel::GameModesWithoutFight)) fightMode = msg->getU8();
    const uint8_t chaseMode = msg->getU8();
    const bool safeFight = msg->getU8() != 0;
    uint8_t pvpMode = 0;
    // Either feature brings the PvP byte; with neither, mode 0 is passed on.
    if (g_game.getFeature(Qel::GameModesWithoutFight) || g_game.getFeature(Qel::GamePvpMode)) pvpMode = msg->getU8();
    g_game.processPlayerModes(fightMode, chaseMode, safeFight, pvpMode);
}

void ProtocolGame::parsePlayerStates(const InputMessagePtr& msg)
{
    // Holds the widest form: 64 bits from version 1405, 32 from BlockStatsVersion, and below that
    // 16 or 8 depending on the feature.
    uint64_t states = 0;
    if (clientVersion() >= BlockStatsVersion) {
        states = clientVersion() >= WideStatesVersion ? msg->getU64() : msg->getU32();
        if (g_game.getFeature(Qel::GameStatesTrailer)) msg->getU8();
    } else {
        states = g_game.getFeature(Qel::GamePlayerStatesU16) ? msg->getU16() : msg->getU8();
    }
    if (const auto& player = statePlayer("parsePlayerStates")) player->setStates(states);
}

void ProtocolGame::parseCancelTarget(const InputMessagePtr& msg)
{
    // Without the feature the sequence is 0, which cancels whatever attack is running. With it, an
    // answer numbered 7 leaves the target alone once g_game has reached 8.
    const uint32_t seq = g_game.getFeature(Qel::GameAttackSequence) ? msg->getU32() : 0;
    // An answer to an older request must not drop the target chosen since.
    if (g_game.isAttacking() && (seq == 0 || seq == g_game.getSeq())) g_game.attack(nullptr);
}

void ProtocolGame::parseSpellCooldown(const InputMessagePtr& msg)
{
    const uint16_t spellId = g_game.getFeature(Qel::GameWideSpellIds) ? msg->getU16() : msg->getU8();
    // The id is already in a local, so the duration is the only read among the arguments. The
    // other cooldown handlers and the resting area keep to the same pattern, since argument order
    // is not fixed.
    g_lua.callGlobalField("g_game", "onSpellCooldown", spellId, msg->getU32());
}

void ProtocolGame::parseSpellGroupCooldown(const InputMessagePtr& msg)
{
    const uint8_t groupId = msg->getU8();
    g_lua.callGlobalField("g_game", "onSpellGroupCooldown", groupId, msg->getU32());
}

void ProtocolGame::parseMultiUseCooldown(const InputMessagePtr& msg)
{
    g_lua.callGlobalField("g_game", "onMultiUseCooldown", msg->getU32());
}

void ProtocolGame::parseRestingAreaState(const InputMessagePtr& msg)
{
    const uint8_t value = msg->getU8();
    const uint8_t state = msg->getU8();
    g_lua.callGlobalField("g_game", "onRestingAreaState", value, state, msg->getString());
}

void ProtocolGame::parseUnjustifiedStats(const InputMessagePtr& msg)
{
    UnjustifiedPoints points;
    // The seven bytes are read in this order, and before the session checks, so a refused message
    // is still consumed.
    for (uint8_t* field : {&points.killsDay, &points.killsDayRemaining, &points.killsWeek, &points.killsWeekRemaining,
                           &points.killsMonth, &points.killsMonthRemaining, &points.skullTime})
        *field = msg->getU8();
    if (!takesKillRecords() || !g_game.getFeature(Qel::GameUnjustifiedPoints)) return;
    // Unchanged points cause no event; the comparison has to come before the store, which would
    // make both sides equal.
    if (points == g_game.getUnjustifiedPoints()) return;
    g_game.setUnjustifiedPoints(points);
    g_lua.callGlobalField("g_game", "onUnjustifiedPointsChange", points);
}

void ProtocolGame::parseOpenPvpSituations(const InputMessagePtr& msg)
{
    const uint8_t count = msg->getU8();
    // As with the points, the count is dropped outside a suitable session, and a repeated one
    // raises no event.
    if (!takesKillRecords() || count == g_game.getOpenPvpSituations()) return;
    g_game.setOpenPvpSituations(count);
    g_lua.callGlobalField("g_game", "onOpenPvpSituationsChange", count);
}

// The first byte selects what follows: one byte for kinds 0 and 1, a counted list of u16 values
// for kind 2, which is read and dropped. For other kinds nothing more is read.
void ProtocolGame::parseVirtueData(const InputMessagePtr& msg)
{
    const uint8_t kind = msg->getU8();
    if (kind == 0) {
        const uint8_t harmony = msg->getU8();
        if (const auto& player = statePlayer("parseVirtueData")) player->setHarmony(harmony);
    } else if (kind == 1) {
        const bool serene = msg->getU8() != 0;
        if (const auto& player = statePlayer("parseVirtueData")) player->setSerene(serene);
    } else if (kind == 2) {
        const uint8_t count = msg->getU8();
        msg->checkCount(count, 2);
        for (int i = 0; i < count; ++i) msg->getU16();
    }
}

void ProtocolGame::parseResourceBalance(const InputMessagePtr& msg)
{
    // A zero first byte ends the handler with no balance read or changed.
    if (msg->getU8() == 0) return;
    const auto& player = statePlayer("parseResourceBalance");
    // Each balance is stored as soon as it is read.
    const auto store = [&](uint8_t type) {
        // The read stands outside the player test, so the bytes are consumed even when there is
        // nobody to store them for.
        const uint32_t value = msg->getU32();
        if (player) player->setResourceBalance(type, value);
    };
    // The types are not on the wire but follow from position, so the order of these calls matters.
    // 90 and 91 are read for every version, 92 needs BlockStatsVersion, and 93 needs the feature
    // as well.
    store(90);
    store(91);
    if (clientVersion() >= BlockStatsVersion) {
        store(92);
        if (g_game.getFeature(Qel::GameExtraAccountFields)) store(93);
    }
}

void ProtocolGame::parseSingleResourceBalance(const InputMessagePtr& msg)
{
    const uint8_t type = msg->getU8();
    uint64_t value = 0;
    // The listed types carry 32 bits and the rest 64. A 32 bit type missing from the list would
    // make the read take four bytes too many.
    switch (type) {
    case 30:
    case 31:
    case 32:
    case 33:
    case 86:
    case 87:
        value = msg->getU32();
        break;
    default:
        value = msg->getU64();
        break;
    }
    if (const auto& player = statePlayer("parseSingleResourceBalance")) player->setResourceBalance(type, value);
}
