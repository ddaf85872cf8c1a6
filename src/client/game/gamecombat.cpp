/*
 * Turns the player's combat and party actions into protocol messages. Attack and follow exclude
 * each other: starting one ends the other, then the new target is stored, auto walk stops and the
 * message goes out with a number from nextAttackSeq. The mode setters store a changed value, send
 * the modes through sendFightModes and then tell Lua. The party methods change no state here.
 * Apart from the helpers nextAttackSeq and sendFightModes, the methods do nothing unless canAct()
 * holds.
 */
#include "client/game/game.h"
#include "client/protocol/protocolgame.h" // the session's actions go out through the protocol
#include "client/world/creature.h"
#include "client/world/localplayer.h"
#include "framework/luaengine/luainterface.h"
#include "framework/luaengine/luavaluecasts.h"

namespace {

// From this protocol on the server matches answers by the target's id instead of a counter.
constexpr uint16_t TargetIdSeqVersion = 963;

enum PartyAnalyzerAction : uint8_t
{
    PartyAnalyzerReset = 0,
    PartyAnalyzerPriceType = 1,
    PartyAnalyzerPriceValue = 2
};

} // namespace

// Below 963 each call counts up, even for a cancel: 5 becomes 6. From 963 on the target's id is
// the number, and a null creature leaves the last one standing, so a cancel after target 77 sends
// 77 again. Attack and follow share m_seq.
uint32_t Game::nextAttackSeq(const CreaturePtr& creature)
{
    if (m_protocolVersion < TargetIdSeqVersion)
        ++m_seq;
    else if (creature)
        m_seq = creature->getId();
    return m_seq;
}

void Game::attack(CreaturePtr creature)
{
    if (!canAct() || (creature && creature == m_localPlayer)) return;
    // Choosing the current target again switches the attack off, and null goes out as id 0. This
    // comes before the follow check so that switching off leaves a follow alone.
    if (creature == m_attackingCreature) creature = nullptr;
    if (creature && isFollowing()) cancelFollow();

    setAttackingCreature(creature);
    m_localPlayer->stopAutoWalk();
    const uint32_t seq = nextAttackSeq(creature);
    m_protocolGame->sendAttack(creature ? creature->getId() : 0, seq);
}

void Game::follow(CreaturePtr creature)
{
    if (!canAct() || (creature && creature == m_localPlayer)) return;
    if (creature == m_followingCreature) creature = nullptr;
    if (creature && isAttacking()) cancelAttack();

    setFollowingCreature(creature);
    m_localPlayer->stopAutoWalk();
    const uint32_t seq = nextAttackSeq(creature);
    m_protocolGame->sendFollow(creature ? creature->getId() : 0, seq);
}

void Game::cancelAttackAndFollow()
{
    if (!canAct()) return;
    // Both targets are cleared directly, so a single message covers them; it goes out, with the
    // Lua event, even when neither was active.
    if (isFollowing()) setFollowingCreature(nullptr);
    if (isAttacking()) setAttackingCreature(nullptr);
    m_localPlayer->stopAutoWalk();
    m_protocolGame->sendCancelAttackAndFollow();
    g_lua.callGlobalField("g_game", "onCancelAttackAndFollow");
}

// Sends the four modes together, so a setter must store its new value before calling this. It does
// not check canAct() itself; its callers do.
void Game::sendFightModes()
{
    m_protocolGame->sendChangeFightModes(m_fightMode, m_chaseMode, m_safeFight, m_pvpMode);
}

void Game::setFightMode(uint8_t mode)
{
    if (!canAct() || mode == m_fightMode) return;
    m_fightMode = mode;
    sendFightModes();
    g_lua.callGlobalField("g_game", "onFightModeChange", mode);
}

void Game::setChaseMode(uint8_t mode)
{
    if (!canAct() || mode == m_chaseMode) return;
    m_chaseMode = mode;
    sendFightModes();
    g_lua.callGlobalField("g_game", "onChaseModeChange", mode);
}

void Game::setSafeFight(bool on)
{
    if (!canAct() || on == m_safeFight) return;
    m_safeFight = on;
    sendFightModes();
    g_lua.callGlobalField("g_game", "onSafeFightChange", on);
}

void Game::setPVPMode(uint8_t mode)
{
    // Without the GamePvpMode feature the stored mode stays as it was, and the other setters still
    // pass it along.
    if (!canAct() || !getFeature(Qel::GamePvpMode) || mode == m_pvpMode) return;
    m_pvpMode = mode;
    sendFightModes();
    g_lua.callGlobalField("g_game", "onPVPModeChange", mode);
}

void Game::partyInvite(uint32_t creatureId)
{
    if (canAct()) m_protocolGame->sendInviteToParty(creatureId);
}

void Game::partyJoin(uint32_t creatureId)
{
    if (canAct()) m_protocolGame->sendJoinParty(creatureId);
}

void Game::partyRevokeInvitation(uint32_t creatureId)
{
    if (canAct()) m_protocolGame->sendRevokeInvitation(creatureId);
}

void Game::partyPassLeadership(uint32_t creatureId)
{
    if (canAct()) m_protocolGame->sendPassLeadership(creatureId);
}

void Game::partyLeave()
{
    if (canAct()) m_protocolGame->sendLeaveParty();
}

void Game::partyShareExperience(bool active)
{
    if (canAct()) m_protocolGame->sendShareExperience(active);
}

void Game::sendPartyAnalyzerReset()
{
    if (canAct()) m_protocolGame->sendPartyAnalyzerAction(PartyAnalyzerReset);
}

void Game::sendPartyAnalyzerPriceType()
{
    if (canAct()) m_protocolGame->sendPartyAnalyzerAction(PartyAnalyzerPriceType);
}

void Game::sendPartyAnalyzerPriceValue()
{
    if (canAct()) m_protocolGame->sendPartyAnalyzerAction(PartyAnalyzerPriceValue);
}
