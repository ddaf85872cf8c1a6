/*
 * Sets the attacked creature locally, then sends its id, or 0 for none, with m_seq already raised
 * by one.
 */
#include "client/creature.h"
#include "client/game.h"
#include "client/protocolgame.h"

void Game::attack(const CreaturePtr& creature)
{
    if (!canAct()) return;
    setAttackingCreature(creature);
    m_protocolGame->sendAttack(creature ? creature->getId() : 0, ++m_seq);
}
