// The session's course: login and replay, logout, the disconnect and the
// reset, entering and starting the game, the ping and the connection watch,
// and the protocol's handlers.
#include <cctype>

#include "client/appearance/attachedeffect.h"
#include "client/game/game.h"
#include "client/game/gameconfig.h"
#include "client/map/map.h"
#include "client/protocol/protocolgame.h" // the session's actions go out through the protocol
#include "client/world/container.h"
#include "client/world/creature.h"
#include "client/world/item.h"
#include "client/world/localplayer.h"
#include "framework/core/clock.h"
#include "framework/core/eventdispatcher.h"
#include "framework/core/graphicalapplication.h"
#include "framework/core/logger.h"
#include "framework/luaengine/luainterface.h"
#include "framework/luaengine/luaobject_calls.h"
#include "framework/luaengine/luavaluecasts.h"
#include "framework/net/connection.h"
#include "framework/net/netsettings.h"
#include "framework/net/packetplayer.h"
#include "framework/net/packetrecorder.h"
#include "framework/sound/soundmanager.h"
#include "framework/stdext/exception.h"

namespace {

// Refuses by throwing, so loginWorld and playRecord stop here before they have changed anything.
void checkCanStartSession(const Game& game)
{
    // The protocol object exists from the login attempt on, well before m_online is set, so
    // testing both also refuses a second login while the first is under way.
    if (game.getProtocolGame() || game.isOnline())
        throw stdext::exception("Unable to login into a world while already online or logging.");
    if (game.getProtocolVersion() == 0)
        throw stdext::exception("Must set a valid game protocol version before logging.");
}

// Takes the pointer by reference so that the member itself ends up null. An empty pointer is
// accepted, which lets callers cancel without checking and more than once.
void cancelEvent(Game::ScheduledEventPtr& event)
{
    if (event) event->cancel();
    event = nullptr;
}

} // namespace

ProtocolGamePtr Game::makeProtocolGame() const
{
    // An installed maker decides which protocol object the session gets; without one a plain
    // ProtocolGame is used. Both loginWorld and playRecord come through here.
    return m_protocolGameMaker ? m_protocolGameMaker() : std::make_shared<ProtocolGame>();
}

void Game::loginWorld(const std::string& account, const std::string& password, const std::string& worldName,
                      const std::string& worldHost, int worldPort, const std::string& characterName,
                      const std::string& authenticatorToken, const std::string& sessionKey, const std::string& recordTo)
{
    checkCanStartSession(*this);
    // The recorder refuses a name that is not plain; a refusal must leave the session untouched.
    std::shared_ptr<PacketRecorder> recorder;
    if (!recordTo.empty()) recorder = std::make_shared<PacketRecorder>(recordTo);

    // Must run before the new player is made, because the reset sets m_localPlayer to null and
    // empties the containers and the VIP list.
    resetSessionState();

    m_localPlayer = std::make_shared<LocalPlayer>();
    m_localPlayer->callLuaField("onCreate");
    m_localPlayer->setName(characterName);

    m_protocolGame = makeProtocolGame();
    // Attached before connect() so that the recorder is in place when traffic starts.
    if (recorder) m_protocolGame->setRecorder(recorder);
    // The credentials live in the protocol object alone, which drops them once the login is built.
    m_protocolGame->setAccountName(account);
    m_protocolGame->setAccountPassword(password);
    m_protocolGame->setAuthenticatorToken(authenticatorToken);
    m_protocolGame->setSessionKey(sessionKey);
    m_protocolGame->setCharacterName(characterName);
    m_protocolGame->setWorldHost(worldHost);
    // The connection opens with the world's name from version 1200 on.
    NetSettings::setWorldName(worldName);
    // The port's low 16 bits.
    m_protocolGame->connect(worldHost, static_cast<uint16_t>(worldPort));

    // Reached only if connect() didn't throw. processDisconnect clears both names when an online
    // session ends.
    m_characterName = characterName;
    m_worldName = worldName;
}

void Game::playRecord(const std::string& file)
{
    checkCanStartSession(*this);
    // Opened before the reset: if the constructor throws over the file, the state is still as it
    // was.
    const auto player = std::make_shared<PacketPlayer>(file);

    resetSessionState();

    m_localPlayer = std::make_shared<LocalPlayer>();
    m_localPlayer->setName("Player");

    m_protocolGame = makeProtocolGame();
    m_protocolGame->playRecord(player);

    // A replay has no login data to take names from, so fixed ones are used.
    m_characterName = "Player";
    m_worldName = "Record";
}

// Works before the game has started, unlike forceLogout, which returns at once when not online.
// With no protocol object it still runs the teardown, which then finds little to do.
void Game::cancelLogin()
{
    if (m_protocolGame) m_protocolGame->sendLogout();
    processDisconnect();
}

// Ends the session on this side at once, without waiting for the server to answer the logout.
void Game::forceLogout()
{
    if (!m_online) return;
    if (m_protocolGame) m_protocolGame->sendLogout();
    processDisconnect();
}

// Only asks for the logout. The local session stays up until processDisconnect is called.
void Game::safeLogout()
{
    if (m_online && m_protocolGame) m_protocolGame->sendLogout();
}

// Works in two parts. The first closes a game that was running and is skipped for a login that
// never got that far; the second drops the protocol object in both cases, which is what lets
// checkCanStartSession accept a new login.
void Game::processDisconnect()
{
    if (m_online) {
        if (g_app.getTargetFps() != 60) g_app.setTargetFps(60);
        g_sounds.stopAll();

        // Cleared before the scripts are told, so a handler that calls forceLogout returns at once
        // and a nested processDisconnect skips this block. The player, the containers and the
        // names are still there while onGameEnd runs.
        m_online = false;
        g_lua.callGlobalField("g_game", "onGameEnd");

        // Scripts that were told the connection is failing get the matching false here. It has to
        // happen in this place because resetSessionState leaves the flag alone.
        if (m_connectionFailing) {
            g_lua.callGlobalField("g_game", "onConnectionFailing", false);
            m_connectionFailing = false;
        }

        resetSessionState();
        m_worldName.clear();
        m_characterName.clear();
        g_map.clearDynamicObjects();
    }

    if (m_protocolGame) {
        m_protocolGame->disconnect();
        m_protocolGame = nullptr;
    }
}

void Game::closeContainers()
{
    // Probed ids have no container to close.
    for (const auto& [id, container] : m_containers) {
        if (!container) continue;
        // Marked first, so an onClose handler already sees the container as closed. The map itself
        // is emptied later, by resetSessionState.
        container->setClosed(true);
        container->callLuaField("onClose");
    }
}

// Runs before each new session and again when an online one ends. It doesn't touch the protocol
// object, the character and world names or m_connectionFailing; its callers handle those where
// needed.
void Game::resetSessionState()
{
    m_online = false;
    m_dead = false;
    m_serverBeat = 50;
    // -1 means nothing measured yet, so even a first result of 0 ms differs from it and is
    // reported by processPingBack.
    m_ping = -1;
    m_seq = 0;
    m_canReportBugs = false;
    m_exivaOptionsAllowed = false;
    m_fightMode = 2;
    m_chaseMode = 0;
    m_pvpMode = 0;
    m_safeFight = true;
    // Released without change events: the session is gone.
    m_followingCreature = nullptr;
    m_attackingCreature = nullptr;
    m_localPlayer = nullptr;
    m_unjustifiedPoints = {};
    // The two counters must be reset together, since ping() sends only while they are equal.
    m_pingsSent = 0;
    m_pingsReceived = 0;

    // Has to come before m_containers.clear(), because it walks that map to notify each container.
    closeContainers();
    // Both events call back into this object; left scheduled, they would fire after the session
    // they belong to.
    cancelEvent(m_pingEvent);
    cancelEvent(m_checkConnectionEvent);
    m_containers.clear();
    m_vips.clear();
    m_gmActions.clear();

    // The last two values are one larger than the first two: a viewport of 8 by 6 gives 8, 6, 9
    // and 7. Each is narrowed to one byte.
    const auto& viewport = g_gameConfig.getMapViewPort();
    g_map.setAwareRange({static_cast<uint8_t>(viewport.width()), static_cast<uint8_t>(viewport.height()),
                         static_cast<uint8_t>(viewport.width() + 1), static_cast<uint8_t>(viewport.height() + 1)});
    // Comes after setAwareRange so that the new range decides what is removed.
    g_map.removeUnawareThings();
}

void Game::processEnterGame()
{
    // The event holds its own pointer to the player, so it acts on this player even if a reset
    // replaces m_localPlayer before it runs.
    g_dispatcher.addEventEx("Event", [player = m_localPlayer] {
        if (player) player->setPendingGame(false);
    });
    // Raised at once: the scripts see the game entered while the flag is still set.
    g_lua.callGlobalField("g_game", "onEnterGame");
}

void Game::processGameStart()
{
    m_online = true;
    // Replaced for as long as the game runs; processDisconnect sets the target back to 60.
    g_app.setTargetFps(0);
    // Sends the modes as they stand: the values from resetSessionState (2, 0, true, 0) unless
    // processPlayerModes has changed them since.
    if (m_protocolGame) m_protocolGame->sendChangeFightModes(m_fightMode, m_chaseMode, m_safeFight, m_pvpMode);

    if (getFeature(Qel::GameClientPing) || getFeature(Qel::GameExtendedClientPing)) {
        // Cancelling first keeps a repeated game start from leaving two ping events running. This
        // event fires once; later pings are scheduled by processPingBack.
        cancelEvent(m_pingEvent);
        m_pingEvent = g_dispatcher.scheduleEvent([this] { ping(); }, m_pingDelay);
    }

    cancelEvent(m_checkConnectionEvent);
    // Repeats until resetSessionState cancels it.
    m_checkConnectionEvent = g_dispatcher.cycleEvent([this] { checkConnection(); }, m_connectionWatchPeriod);

    g_lua.callGlobalField("g_game", "onGameStart");
}

void Game::checkConnection()
{
    // A missing protocol object counts as stalled. An existing one counts only if its connection
    // is up but has read nothing for the whole limit; with no connection, or a closed one, it
    // isn't stalled.
    bool stalled = !m_protocolGame;
    if (m_protocolGame) {
        const auto connection = m_protocolGame->getConnection();
        stalled = connection && connection->isConnected() &&
                  connection->getElapsedMillisSinceLastRead() >= m_connectionSilenceLimit;
    }

    // Only changes are reported: three stalled checks in a row raise one true, and the next good
    // check raises one false.
    if (stalled && !m_connectionFailing) {
        m_connectionFailing = true;
        g_lua.callGlobalField("g_game", "onConnectionFailing", true);
    } else if (!stalled && m_connectionFailing) {
        m_connectionFailing = false;
        g_lua.callGlobalField("g_game", "onConnectionFailing", false);
    }
}

void Game::ping()
{
    // Keeps at most one ping unanswered: with 3 sent and 2 received nothing goes out. Returning
    // here schedules no retry; the next ping is scheduled when an answer arrives.
    if (!m_protocolGame || !m_protocolGame->isConnected() || m_pingsSent != m_pingsReceived) return;

    if (getFeature(Qel::GameExtendedClientPing))
        m_protocolGame->sendExtendedOpcode(2, "");
    else
        m_protocolGame->sendPing();
    ++m_pingsSent;
    m_pingTimer = g_clock.micros();
}

void Game::schedulePing()
{
    // Replaces any ping still waiting, so only one is ever scheduled.
    cancelEvent(m_pingEvent);
    m_pingEvent = g_dispatcher.scheduleEventEx(
        "ScheduledEvent", [this] { ping(); }, m_pingDelay);
}

void Game::processPingBack()
{
    // An answer with no ping out leaves the counters apart, and no later ping goes out.
    if (++m_pingsReceived == m_pingsSent) {
        // The timer counts microseconds and the division drops the fraction: 42,900 becomes 42 ms.
        // Scripts hear of it only when the whole number of milliseconds changes.
        const int64_t ping = (g_clock.micros() - m_pingTimer) / 1000;
        if (ping != m_ping) {
            m_ping = ping;
            g_lua.callGlobalField("g_game", "onPingBack", ping);
        }
    } else {
        g_logger.error("Got an invalid ping from server");
    }
    schedulePing();
}

void Game::processPlayerModes(uint8_t fightMode, uint8_t chaseMode, bool safeFight, uint8_t pvpMode)
{
    // All four are stored before the first event, so a handler that reads the other modes gets the
    // new ones. The events are raised even when a mode stays the same.
    m_fightMode = fightMode;
    m_chaseMode = chaseMode;
    m_safeFight = safeFight;
    m_pvpMode = pvpMode;
    g_lua.callGlobalField("g_game", "onFightModeChange", fightMode);
    g_lua.callGlobalField("g_game", "onChaseModeChange", chaseMode);
    g_lua.callGlobalField("g_game", "onSafeFightChange", safeFight);
    g_lua.callGlobalField("g_game", "onPVPModeChange", pvpMode);
}

void Game::processOpenContainer(uint8_t containerId, const ItemPtr& containerItem, const std::string& name,
                                uint8_t capacity, bool hasParent, const std::vector<ItemPtr>& items, bool isUnlocked,
                                bool hasPages, uint16_t containerSize, uint16_t firstIndex)
{
    const auto container = std::make_shared<Container>(containerId, capacity, name, containerItem, hasParent,
                                                       isUnlocked, hasPages, containerSize, firstIndex);
    auto& slot = m_containers[containerId];
    // A copy, not a reference: the next line overwrites the slot, and the old container must
    // outlive that. For an id not used before it is null.
    const ContainerPtr previous = slot;
    slot = container;

    // Filled before onOpen so that the scripts find the items in place. The container it replaces
    // is closed only afterwards.
    container->addItems(items);
    container->callLuaField("onOpen", previous);
    if (previous) {
        previous->setClosed(true);
        previous->callLuaField("onClose");
    }
}

void Game::processInventoryChange(uint8_t slot, const ItemPtr& item)
{
    // An x of 65535 marks a place outside the map, with the slot in y: slot 3 gives (65535, 3, 0).
    // A null item skips this and reaches the player as null.
    if (item) item->setPosition(Position(65535, slot, 0));
    if (m_localPlayer) m_localPlayer->setInventoryItem(slot, item);
}

void Game::processVipAdd(uint32_t id, const std::string& name, uint32_t status, const std::string& description,
                         uint32_t iconId, bool notifyLogin, const std::vector<uint8_t>& groups)
{
    // An id already in the list is overwritten, yet the scripts still get onAddVip for it.
    m_vips[id] = Vip{name, status, description, iconId, notifyLogin, groups};
    g_lua.callGlobalField("g_game", "onAddVip", id, name, status, description, iconId, notifyLogin, groups);
}

void Game::processVipStateChange(uint32_t id, uint32_t status)
{
    // An unknown id gets a new, otherwise empty entry here, and the event then carries an empty
    // group list.
    auto& vip = m_vips[id];
    vip.status = status;
    g_lua.callGlobalField("g_game", "onVipStateChange", id, status, vip.groups);
}

void Game::processOpenOutfitWindow(const Outfit& currentOutfit, const OutfitWindowOutfits& outfits,
                                   const OutfitWindowMounts& mounts, const OutfitWindowList& familiars,
                                   const OutfitWindowList& wings, const OutfitWindowList& auras,
                                   const OutfitWindowList& effects, const OutfitWindowList& shaders)
{
    const auto preview = std::make_shared<Creature>();
    preview->setDirection(Qel::South);
    preview->setOutfit(currentOutfit);
    // Clones: the player's own effects would hear the preview's attach and detach as theirs.
    if (m_localPlayer)
        for (const auto& effect : m_localPlayer->getAttachedEffects()) preview->attachEffect(effect->clone());

    // Stays null without the mounts feature, and the scripts receive that null in its place among
    // the arguments.
    CreaturePtr mount;
    if (getFeature(Qel::GamePlayerMounts)) {
        mount = std::make_shared<Creature>();
        mount->setDirection(Qel::South);
        Outfit mountOutfit;
        mountOutfit.category = 1;
        mountOutfit.type = currentOutfit.mount;
        mount->setOutfit(mountOutfit);
    }

    g_lua.callGlobalField("g_game", "onOpenOutfitWindow", preview, outfits, mount, mounts, familiars, wings, auras,
                          effects, shaders);
}

void Game::setAttackingCreature(const CreaturePtr& creature)
{
    if (creature == m_attackingCreature) return;
    // The old creature is kept for the event, and the member is changed before it is raised, so a
    // handler that asks for the target gets the new one. Passing null clears the target.
    const CreaturePtr old = m_attackingCreature;
    m_attackingCreature = creature;
    g_lua.callGlobalField("g_game", "onAttackingCreatureChange", creature, old);
}

void Game::setFollowingCreature(const CreaturePtr& creature)
{
    if (creature == m_followingCreature) return;
    // Same order as in setAttackingCreature. The two targets are independent: setting one doesn't
    // clear the other.
    const CreaturePtr old = m_followingCreature;
    m_followingCreature = creature;
    g_lua.callGlobalField("g_game", "onFollowingCreatureChange", creature, old);
}

std::string Game::formatCreatureName(const std::string& name) const
{
    std::string formatted = name;
    if (!getFeature(Qel::GameFormatCreatureName) || formatted.empty()) return formatted;
    for (std::size_t i = 0; i < formatted.size(); ++i) {
        // Only the start and a space begin a word, so "cave rat" becomes "Cave Rat" while a letter
        // after a hyphen stays as it is. The cast to unsigned char is required, since toupper is
        // undefined for negative values.
        if (i == 0 || formatted[i - 1] == ' ')
            formatted[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(formatted[i])));
    }
    return formatted;
}

void Game::processWalkAnswer()
{
    // Only the first answer to a walk request is timed; later ones must not overwrite it.
    if (m_walkAnswered) return;
    m_walkAnswerTime = static_cast<uint16_t>(g_clock.millis() - m_walkRequestTime);
    m_walkAnswered = true;
}
