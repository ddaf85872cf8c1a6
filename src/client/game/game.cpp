/*
 * Guards the session's version numbers and feature bits and answers questions about its state from
 * the members of the one g_game object. A version change is checked first, then stored, then
 * announced to Lua, and a new client version also clears the features, so features have to be
 * enabled after it. The action methods elsewhere in the class ask canAct before they use the
 * protocol object.
 */
#include "client/game/game.h"

#include <stdexcept>

#include "client/game/gameconfig.h"
#include "client/protocol/protocolgame.h" // the session owns its protocol
#include "client/world/container.h"
#include "client/world/creature.h"
#include "client/world/item.h"
#include "client/world/localplayer.h"
#include "framework/core/clock.h"
#include "framework/core/scheduledevent.h"
#include "framework/luaengine/luainterface.h"
#include "framework/luaengine/luavaluecasts.h"
#include "framework/net/connection.h"
#include "framework/net/netsettings.h"
#include "framework/stdext/exception.h"

Game g_game;

Game::Game() : m_pingTimer(g_clock.micros()) {}

Game::~Game()
{
    // The singleton goes at exit, after the dispatcher may have run its last poll.
    if (m_pingEvent) m_pingEvent->cancel();
    if (m_checkConnectionEvent) m_checkConnectionEvent->cancel();
}

bool Game::isSupportedVersion(uint16_t version)
{
    // Zero stands for no version chosen and is accepted. Otherwise both ends of the range count:
    // 740 passes and 739 is refused.
    return version == 0 || (version >= FirstSupportedVersion && version <= g_gameConfig.getLastSupportedVersion());
}

void Game::setProtocolVersion(uint16_t version)
{
    // Repeating the current version returns before the online check, so it neither throws nor
    // calls Lua.
    if (version == m_protocolVersion) return;
    if (m_online) throw stdext::exception("Unable to change protocol version while online");
    if (!isSupportedVersion(version)) throw stdext::exception("Protocol version {} not supported", version);
    // Both refusals throw above this point, so a rejected version changes nothing. The member is
    // stored before the callback, so a handler that asks for the version gets the new one.
    m_protocolVersion = version;
    ProtocolGame::buildMessageModesMap(version);
    g_lua.callGlobalField("g_game", "onProtocolVersionChange", version);
}

void Game::setClientVersion(uint16_t version)
{
    if (version == m_clientVersion) return;
    if (m_online) throw stdext::exception("Unable to change client version while online");
    if (!isSupportedVersion(version)) throw stdext::exception("Client version {} not supported", version);
    // The reset has to come before the callback, or it would wipe the features that handlers
    // enable there. Setting the same version again returns earlier and keeps the features.
    m_features.reset();
    m_clientVersion = version;
    // The framing and the world-name line follow the version.
    NetSettings::setClientVersion(version);
    g_lua.callGlobalField("g_game", "onClientVersionChange", version);
}

std::size_t Game::checkedFeature(int feature)
{
    // The same error the bitset itself raises, for negative numbers too.
    if (feature < 0 || feature >= Qel::LastGameFeature) throw std::out_of_range("invalid bitset position");
    // The range test comes before the cast because a negative int would turn into a huge index.
    return static_cast<std::size_t>(feature);
}

bool Game::getFeature(int feature) const
{
    return m_features.test(checkedFeature(feature));
}

void Game::setFeature(int feature, bool enabled)
{
    m_features.set(checkedFeature(feature), enabled);
}

void Game::setPingDelay(int delay)
{
    // A delay of 70000 is kept as 4464.
    m_pingDelay = static_cast<uint16_t>(delay);
}

bool Game::isUsingProtobuf() const
{
    // At version 1281 the answer is true until the feature is enabled; below it the feature makes
    // no difference.
    return m_protocolVersion >= FirstSheetProtocolVersion && !m_features.test(Qel::GameLoadSprInsteadProtobuf);
}

bool Game::canAct() const
{
    // The pointer test must precede isConnected. A true answer also tells callers that
    // m_protocolGame and m_localPlayer are set.
    return m_online && m_localPlayer && !m_dead && m_protocolGame && m_protocolGame->isConnected();
}

// With ids 0 and 1 in use it returns 2. The id is not reserved, so a second call before a
// container is stored there returns 2 again.
int Game::nextFreeContainerId()
{
    // Probed ids stay in the map as empty slots, as the scripts see them in getContainers.
    for (int id = 0;; ++id)
        if (!m_containers[id]) return id;
}

ContainerPtr Game::getContainer(int containerId)
{
    // A look-up only: a script asking about many ids must not grow the map by one slot each.
    const auto it = m_containers.find(containerId);
    // Null means either an unknown id or a slot that was emptied.
    return it == m_containers.end() ? nullptr : it->second;
}

ItemPtr Game::findItemInContainers(uint32_t itemId, int subType, uint8_t tier) const
{
    for (const auto& [id, container] : m_containers) {
        if (!container) continue;
        for (const auto& item : container->getItems()) {
            // A subType of -1 matches every subtype, while the tier must always be equal. The map
            // is unordered, so with several matches the container that supplies the result is not
            // fixed.
            if (item && item->getId() == itemId && (subType == -1 || item->getSubType() == subType) &&
                item->getTier() == tier)
                return item;
        }
    }
    return nullptr;
}

bool Game::isAttacking() const
{
    // The pointer can outlast the creature's removal, so holding a target is not enough.
    return m_attackingCreature && !m_attackingCreature->isRemoved();
}

bool Game::isFollowing() const
{
    return m_followingCreature && !m_followingCreature->isRemoved();
}

bool Game::isConnectionOk() const
{
    if (!m_protocolGame) return false;
    const auto connection = m_protocolGame->getConnection();
    // Only a live connection is judged by its silence, so true here does not mean connected.
    if (!connection || !connection->isConnected()) return true;
    // With the default limit, 4999 ms of silence passes and 5000 ms does not.
    return connection->getElapsedMillisSinceLastRead() < m_connectionSilenceLimit;
}

int Game::getRecivedPacketsCount() const
{
    return m_protocolGame ? static_cast<int>(m_protocolGame->getReceivedPacketsCount()) : 0;
}

int Game::getRecivedPacketsSize() const
{
    return m_protocolGame ? static_cast<int>(m_protocolGame->getReceivedPacketsSize()) : 0;
}

uint16_t Game::getOs() const
{
    // Zero means no override, so the platform's own value is used.
    if (m_clientCustomOs != 0) return m_clientCustomOs;
#ifdef _WIN32
    return Qel::OsWindows;
#else
    return Qel::OsLinux;
#endif
}

void Game::setConnectionWatch(int32_t period, int32_t silenceLimit)
{
    m_connectionWatchPeriod = period;
    m_connectionSilenceLimit = silenceLimit;
}
