/*
 * Turns walk, turn and stop requests into protocol messages, each only while canAct() holds.
 * Single steps go from walk through forceWalk, which also keeps the times used to measure how long
 * an answer takes; whole paths go through autoWalk, which may start the first step locally. Lua
 * handlers are called along the way: onWalk and onAutoWalk run before the message is sent,
 * onForceWalk after it.
 */
#include "client/game/game.h"
#include "client/map/map.h"
#include "client/map/tile.h"
#include "client/protocol/protocolgame.h" // the session's actions go out through the protocol
#include "client/world/localplayer.h"
#include "framework/core/clock.h"
#include "framework/core/logger.h"
#include "framework/core/position.h"
#include "framework/luaengine/luainterface.h"
#include "framework/luaengine/luavaluecasts.h"

namespace {

// The step count travels as one byte.
constexpr std::size_t MaxAutoWalkSteps = 127;

} // namespace

bool Game::walk(Qel::Direction direction)
{
    if (!canAct() || direction == Qel::InvalidDirection) return false;
    g_lua.callGlobalField("g_game", "onWalk", direction);
    forceWalk(direction);
    // True means that onWalk was raised; forceWalk checks canAct() again after the handler and may
    // send nothing.
    return true;
}

void Game::forceWalk(Qel::Direction direction)
{
    if (!canAct()) return;
    if (direction <= Qel::NorthWest) {
        // The answer is measured from the first request of a burst: requests
        // still waiting for theirs keep the time of the first.
        if (m_walkAnswerTime != 0 || m_localPlayer->getPreWalkCount() == 1) {
            // A request at 1000 ms sets the time; one at 1050 with the answer time still 0 and a
            // pre-walk count of 2 keeps 1000.
            m_walkRequestTime = g_clock.millis();
            m_walkAnswerTime = 0;
            m_walkAnswered = false;
        }
        m_protocolGame->sendWalk(direction);
    }
    g_lua.callGlobalField("g_game", "onForceWalk", direction);
}

void Game::autoWalk(const std::vector<Qel::Direction>& dirs, const Position& startPos)
{
    if (!canAct() || dirs.empty()) return;
    // 127 directions pass; 128 are refused as a whole, before the follow is cancelled or a handler
    // runs.
    if (dirs.size() > MaxAutoWalkSteps) {
        g_logger.error("Auto walk path too great");
        return;
    }

    if (isFollowing()) cancelFollow();

    const Qel::Direction first = dirs.front();
    const LocalPlayerPtr player = m_localPlayer;
    const TilePtr& tile = g_map.getTile(startPos.translatedToDirection(first));
    if (tile && player->isPreWalking() && player->getPosition() == startPos && tile->isWalkable(false) &&
        !player->isWalking() && player->canWalk(true))
        player->preWalk(first);

    g_lua.callGlobalField("g_game", "onAutoWalk", player, dirs);
    m_protocolGame->sendAutoWalk(dirs);
}

void Game::turn(Qel::Direction direction)
{
    if (!canAct() || direction > Qel::West) return;
    m_protocolGame->sendTurn(direction);
}

void Game::stop()
{
    if (!canAct()) return;
    if (isFollowing()) cancelFollow();
    m_protocolGame->sendStop();
}
