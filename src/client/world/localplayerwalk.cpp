#include <algorithm>
#include <vector>

#include "client/game/game.h"       // the session's ping, step limits and auto walk
#include "client/game/gameconfig.h" // the game configuration, read by every layer
#include "client/map/map.h"         // steps move creatures between the map's tiles
#include "client/map/tile.h"        // things find their tile on the map
#include "client/world/localplayer.h"
#include "framework/core/clock.h"
#include "framework/core/eventdispatcher.h"
#include "framework/core/scheduledevent.h"
#include "framework/luaengine/luaobject_calls.h"
#include "framework/luaengine/luavaluecasts.h"

namespace {

// The auto-walk message counts its steps in one byte.
constexpr std::size_t MaxAutoWalkSteps = 127;
constexpr uint16_t CancelWalkLockMillis = 250;
constexpr uint16_t AutoWalkLockMillis = 250;
constexpr int32_t AutoWalkRetryDelay = 200;
constexpr uint8_t MaxAutoWalkRetries = 3;
constexpr int32_t AdjustDelayMargin = 100;
constexpr int32_t MaxAdjustDelay = 1000;

void cancelEvent(ScheduledEventPtr& event)
{
    if (!event) return;
    event->cancel();
    event = nullptr;
}

} // namespace

bool LocalPlayer::canWalk(bool ignoreLock)
{
    if (getHealthPercent() == 0) return false;
    if (!ignoreLock && isWalkLocked()) return false;

    const uint8_t maxSteps = g_game.getWalkMaxSteps();
    if (maxSteps != 0) {
        if (m_preWalks.size() > maxSteps) return false;
    } else if (!m_preWalks.empty() && m_preWalks.back() != m_position) {
        return false;
    }

    if (m_walking) {
        if (isAutoWalking()) return true;
        if (isPreWalking()) return false;
    }
    return getWalkTicksElapsed() >= getStepDuration(true);
}

bool LocalPlayer::isWalkLocked() const
{
    return m_walkLockExpiration != 0 && g_clock.millis() < m_walkLockExpiration;
}

void LocalPlayer::preWalk(Qel::Direction direction)
{
    const Position from = getPosition();
    const Position to = from.translatedToDirection(direction);
    m_preWalks.push_back(to);

    Creature::walk(from, to);
    // The stored position waits for the server; the scripts see the step now.
    Creature::onPositionChange(m_lastStepToPosition, m_lastStepFromPosition);
    registerAdjustInvalidPosEvent();
}

int32_t LocalPlayer::getAdjustInvalidPosDelay()
{
    // An unknown ping (-1) leaves the step duration.
    const auto ping = static_cast<int32_t>(g_game.getPing());
    return std::min(std::max<int32_t>(ping, getStepDuration()) + AdjustDelayMargin, MaxAdjustDelay);
}

void LocalPlayer::registerAdjustInvalidPosEvent()
{
    cancelEvent(m_adjustPositionEvent);
    const auto self = std::static_pointer_cast<LocalPlayer>(shared_from_this());
    m_adjustPositionEvent = g_dispatcher.scheduleEvent(
        [self] {
            self->m_preWalks.clear();
            g_game.setWalkAnswerTime(0);
            self->m_adjustPositionEvent = nullptr;
        },
        getAdjustInvalidPosDelay());
}

void LocalPlayer::walk(const Position& oldPos, const Position& newPos)
{
    m_autoWalkRetries = 0;
    // A confirmed prediction is already on screen.
    if (!m_preWalks.empty() && m_preWalks.front() == newPos) {
        m_preWalks.pop_front();
        return;
    }

    cancelEvent(m_adjustPositionEvent);
    m_preWalks.clear();
    m_serverWalking = true;
    Creature::walk(oldPos, newPos);
}

void LocalPlayer::onWalkStepUpdate()
{
    if (m_preWalks.empty()) return;

    const Position target = m_preWalks.back();
    const TilePtr& tile = g_map.getTile(target);
    if (!tile) return;

    for (const CreaturePtr& creature : tile->getWalkingCreatures()) {
        if (creature.get() == this || creature->getPosition() != target || creature->isPassable()) continue;

        cancelWalk(Qel::InvalidDirection);
        // The views redraw the tile the player is drawn on again.
        const Position& now = getPosition();
        if (now.isValid() && now.z <= g_gameConfig.getMapMaxZ()) g_map.notifyTileUpdate(now);
        return;
    }
}

void LocalPlayer::cancelWalk(Qel::Direction direction)
{
    if (m_walking && isPreWalking()) terminateWalk();
    g_map.invalidateMapViews();

    // Held here: its callback drops the player's handle while it runs.
    if (const ScheduledEventPtr adjust = m_adjustPositionEvent) adjust->execute();
    lockWalk(CancelWalkLockMillis);

    if (retryAutoWalk()) return;
    if (direction != Qel::InvalidDirection) setDirection(direction);
    callLuaField("onCancelWalk", direction);
}

void LocalPlayer::terminateWalk()
{
    Creature::terminateWalk();
    m_serverWalking = false;
    callLuaField("onWalkFinish");
}

void LocalPlayer::onPositionChange(const Position& newPos, const Position& oldPos)
{
    // The predicted step raised the event already.
    if (isPreWalking()) return;

    Creature::onPositionChange(newPos, oldPos);
    if (newPos == m_autoWalkDestination)
        stopAutoWalk();
    else if (isAutoWalking() && newPos == m_lastAutoWalkPosition)
        autoWalk(m_autoWalkDestination);
    m_serverWalking = false;
}

bool LocalPlayer::autoWalk(const Position& destinationRef, bool retry)
{
    // A copy: the caller may hand in the destination this call resets.
    const Position destination = destinationRef;
    m_autoWalkDestination = Position();
    m_lastAutoWalkPosition = Position();
    cancelEvent(m_autoWalkEvent);
    if (!retry) m_autoWalkRetries = 0;
    if (destination == m_position) return true;

    m_autoWalkDestination = destination;
    const auto self = std::static_pointer_cast<LocalPlayer>(shared_from_this());
    g_map.findPathAsync(m_position, destination,
                        [self](const PathFindResultPtr& result) { self->onAutoWalkResult(result); });
    if (!retry) lockWalk(AutoWalkLockMillis);
    return true;
}

void LocalPlayer::onAutoWalkResult(const PathFindResultPtr& result)
{
    // A newer auto walk or a stop replaced the one this search was for.
    if (result->destination != m_autoWalkDestination) return;

    if (result->status != Qel::PathFindResultOk) {
        if (m_autoWalkRetries < 1 || m_autoWalkRetries > MaxAutoWalkRetries) return failAutoWalk(result->status);
        // Every scheduled search counts, so a way that stays shut ends the walk.
        const int32_t delay = (m_autoWalkRetries + 2) * 100;
        ++m_autoWalkRetries;
        const auto self = std::static_pointer_cast<LocalPlayer>(shared_from_this());
        const Position destination = result->destination;
        m_autoWalkEvent = g_dispatcher.scheduleEvent([self, destination] { self->autoWalk(destination, true); }, delay);
        return;
    }

    std::vector<Qel::Direction> path = result->path;
    if (path.empty()) return failAutoWalk(result->status);
    if (path.size() > MaxAutoWalkSteps) {
        path.resize(MaxAutoWalkSteps);
        // Arriving where the sent part ends searches the rest of the way.
        Position end = result->start;
        for (const Qel::Direction step : path) end = end.translatedToDirection(step);
        m_lastAutoWalkPosition = end;
    }
    g_game.autoWalk(path, result->start);
}

void LocalPlayer::failAutoWalk(Qel::PathFindResult status)
{
    m_autoWalkDestination = Position();
    callLuaField("onAutoWalkFail", status);
}

bool LocalPlayer::retryAutoWalk()
{
    if (!isAutoWalking()) return false;
    // Taken before the stop, which may end a follow and with it the auto walk.
    const Position destination = m_autoWalkDestination;
    g_game.stop();
    if (m_autoWalkRetries > MaxAutoWalkRetries) {
        // A restart still pending from an earlier cancel would walk on after the end.
        stopAutoWalk();
        return false;
    }

    cancelEvent(m_autoWalkEvent);
    const auto self = std::static_pointer_cast<LocalPlayer>(shared_from_this());
    m_autoWalkEvent =
        g_dispatcher.scheduleEvent([self, destination] { self->autoWalk(destination, true); }, AutoWalkRetryDelay);
    ++m_autoWalkRetries;
    return true;
}

void LocalPlayer::stopAutoWalk()
{
    m_autoWalkDestination = Position();
    m_lastAutoWalkPosition = Position();
    // The handle stays: a later autoWalk drops it.
    if (m_autoWalkEvent) m_autoWalkEvent->cancel();
}

bool LocalPlayer::isAutoWalking() const
{
    return m_autoWalkDestination != Position();
}
