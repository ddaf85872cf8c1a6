#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "client/appearance/outfit.h"
#include "client/const.h"
#include "client/declarations.h"
#include "client/game/gamefeatures.h"

struct CharacterInspection;
class Position;
class ScheduledEvent;
namespace Qel {
enum Direction : uint8_t;
}

// The server's kill counters that lead to a skull.
struct UnjustifiedPoints
{
    bool operator==(const UnjustifiedPoints&) const = default;

    uint8_t killsDay = 0;
    uint8_t killsDayRemaining = 0;
    uint8_t killsWeek = 0;
    uint8_t killsWeekRemaining = 0;
    uint8_t killsMonth = 0;
    uint8_t killsMonthRemaining = 0;
    uint8_t skullTime = 0;
};

// One entry of the VIP list.
struct Vip
{
    std::string name;
    uint32_t status = 0;
    std::string description;
    uint32_t iconId = 0;
    bool notifyLogin = false;
    std::vector<uint8_t> groups;
};

// The outfit window's lists as the protocol read them: outfits (id, name,
// addons, mode), mounts (id, name, mode) and the (id, name) lists.
using OutfitWindowOutfits = std::vector<std::tuple<uint16_t, std::string, uint8_t, uint8_t>>;
using OutfitWindowMounts = std::vector<std::tuple<uint16_t, std::string, uint8_t>>;
using OutfitWindowList = std::vector<std::tuple<uint16_t, std::string>>;

// The game session: one login to a world, its state and the protocol's
// handlers. It also holds the versions and the feature set that data readers,
// world objects and the protocol branch on, which outlive sessions. All of it
// lives on the logic thread.
class Game
{
public:
    using ProtocolGameMaker = std::function<ProtocolGamePtr()>;
    using ScheduledEventPtr = std::shared_ptr<ScheduledEvent>;

    // The first protocol version whose sprites come from sprite sheets.
    static constexpr uint16_t FirstSheetProtocolVersion = 1281;
    static constexpr uint16_t FirstSupportedVersion = 740;
    static constexpr int32_t ConnectionWatchPeriod = 1000;
    static constexpr int32_t ConnectionSilenceLimit = 5000;

    Game();
    ~Game();
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    // Versions and features.
    uint16_t getProtocolVersion() const { return m_protocolVersion; }
    void setProtocolVersion(uint16_t version);
    uint16_t getClientVersion() const { return m_clientVersion; }
    // A new client version starts with no features; the modules enable them after it.
    void setClientVersion(uint16_t version);
    // Feature numbers of LastGameFeature or more raise std::out_of_range "invalid bitset position".
    bool getFeature(int feature) const;
    void enableFeature(int feature) { setFeature(feature, true); }
    void disableFeature(int feature) { setFeature(feature, false); }
    void setFeature(int feature, bool enabled);
    bool isUsingProtobuf() const;

    // Session.
    void loginWorld(const std::string& account, const std::string& password, const std::string& worldName,
                    const std::string& worldHost, int worldPort, const std::string& characterName,
                    const std::string& authenticatorToken, const std::string& sessionKey, const std::string& recordTo);
    void playRecord(const std::string& file);
    void cancelLogin();
    void forceLogout();
    void safeLogout();
    void ping();
    ItemPtr findItemInContainers(uint32_t itemId, int subType, uint8_t tier) const;
    void resetSessionState();
    // At program end, after the last reset: lets go of the session's protocol object.
    void releaseProtocolGame() { m_protocolGame = nullptr; }

    // Handlers the protocol calls.
    void processDisconnect();
    void processEnterGame();
    void processGameStart();
    void processPingBack();
    void processPlayerModes(uint8_t fightMode, uint8_t chaseMode, bool safeFight, uint8_t pvpMode);
    void processOpenContainer(uint8_t containerId, const ItemPtr& containerItem, const std::string& name,
                              uint8_t capacity, bool hasParent, const std::vector<ItemPtr>& items, bool isUnlocked,
                              bool hasPages, uint16_t containerSize, uint16_t firstIndex);
    void processInventoryChange(uint8_t slot, const ItemPtr& item);
    void processVipAdd(uint32_t id, const std::string& name, uint32_t status, const std::string& description,
                       uint32_t iconId, bool notifyLogin, const std::vector<uint8_t>& groups);
    void processVipStateChange(uint32_t id, uint32_t status);
    // Hands the cyclopedia's inspection page to the scripts.
    void processCyclopediaCharacterInspection(const CharacterInspection& inspection);
    void processOpenOutfitWindow(const Outfit& currentOutfit, const OutfitWindowOutfits& outfits,
                                 const OutfitWindowMounts& mounts, const OutfitWindowList& familiars,
                                 const OutfitWindowList& wings, const OutfitWindowList& auras,
                                 const OutfitWindowList& effects, const OutfitWindowList& shaders);
    void setAttackingCreature(const CreaturePtr& creature);
    void setFollowingCreature(const CreaturePtr& creature);
    std::string formatCreatureName(const std::string& name) const;

    // The game-action check: online, a living local player, a connected protocol.
    bool canAct() const;
    int nextFreeContainerId();
    ContainerPtr getContainer(int containerId);
    // Empties the id's entry and hands back what it held.
    ContainerPtr takeContainer(int containerId) { return std::exchange(m_containers[containerId], nullptr); }
    const std::unordered_map<int, ContainerPtr>& getContainers() const { return m_containers; }
    const std::unordered_map<uint32_t, Vip>& getVips() const { return m_vips; }

    // Movement requests (gamewalk.cpp). Each does nothing unless canAct holds;
    // directions out of their range send nothing.
    bool walk(Qel::Direction direction);
    void forceWalk(Qel::Direction direction);
    // Paths of 128 steps or more are refused with an error line.
    void autoWalk(const std::vector<Qel::Direction>& dirs, const Position& startPos);
    void turn(Qel::Direction direction);
    void stop();

    // Targets, combat modes and party requests (gamecombat.cpp). Each does
    // nothing unless canAct holds; a target equal to the current one cancels it.
    void attack(CreaturePtr creature);
    void cancelAttack() { attack(nullptr); }
    void follow(CreaturePtr creature);
    void cancelFollow() { follow(nullptr); }
    void cancelAttackAndFollow();
    void setFightMode(uint8_t mode);
    void setChaseMode(uint8_t mode);
    void setSafeFight(bool on);
    // Needs GamePvpMode.
    void setPVPMode(uint8_t mode);
    void partyInvite(uint32_t creatureId);
    void partyJoin(uint32_t creatureId);
    void partyRevokeInvitation(uint32_t creatureId);
    void partyPassLeadership(uint32_t creatureId);
    void partyLeave();
    void partyShareExperience(bool active);
    void sendPartyAnalyzerReset();
    void sendPartyAnalyzerPriceType();
    void sendPartyAnalyzerPriceValue();

    // Trade, market and store requests. Each sends one message while the
    // session can act; the item and creature arguments must be given.
    void inspectNpcTrade(const ItemPtr& item);
    void buyItem(const ItemPtr& item, uint16_t amount, bool ignoreCapacity, bool buyWithBackpack);
    void sellItem(const ItemPtr& item, uint16_t amount, bool ignoreEquipped);
    void closeNpcTrade();
    void requestTrade(const ItemPtr& item, const CreaturePtr& creature);
    void inspectTrade(bool counterOffer, uint8_t index);
    void acceptTrade();
    void rejectTrade();
    void leaveMarket();
    void browseMarket(uint8_t browseId, uint16_t itemId, uint8_t tier);
    void createMarketOffer(uint8_t type, uint16_t itemId, uint8_t tier, uint16_t amount, uint64_t price,
                           uint8_t anonymous);
    void cancelMarketOffer(uint32_t timestamp, uint16_t counter);
    void acceptMarketOffer(uint32_t timestamp, uint16_t counter, uint16_t amount);
    void openStore(uint8_t serviceType, const std::string& category);
    void sendRequestStoreHome();
    void sendRequestStorePremiumBoost();
    void requestStoreOffers(const std::string& category, const std::string& subCategory, uint8_t sortOrder,
                            uint8_t serviceType);
    void sendRequestUsefulThings(uint8_t offer);
    void sendRequestStoreOfferById(uint32_t offerId, uint8_t sortOrder, uint8_t serviceType);
    void sendRequestStoreSearch(const std::string& text, uint8_t sortOrder, uint8_t serviceType);
    void buyStoreOffer(uint32_t offerId, uint8_t productType, const std::string& text, uint8_t extra,
                       const std::string& secondText);
    void transferCoins(const std::string& recipient, uint16_t amount);
    void openTransactionHistory(uint8_t entriesPerPage);
    void requestTransactionHistory(uint32_t page, uint32_t entriesPerPage);

    // Character, outfit and information requests.
    void requestOutfit();
    void changeOutfit(const Outfit& outfit);
    // The one request here that logs its refusal: mounts need GamePlayerMounts.
    void mount(bool mount);
    void requestQuestLog();
    void requestQuestLine(uint16_t questId);
    void sendRequestTrackerQuestLog(const std::vector<uint16_t>& questIds, bool firstFlag, bool secondFlag,
                                    uint8_t thirdFlag);
    void answerModalDialog(uint32_t dialogId, uint8_t button, uint8_t choice);
    void inspectionNormalObject(const Position& position);
    // Only the kinds 1, 3 and 4 are sent.
    void inspectionObject(Qel::InspectObjectTypes type, uint16_t itemId, uint8_t index);
    void inspectCharacter(uint32_t creatureId, uint8_t detail);
    void requestCharacterInfo(uint32_t playerId, Qel::CyclopediaCharacterInfoType_t type, uint16_t entriesPerPage,
                              uint16_t page);
    void sendCyclopediaHouseAuction(Qel::CyclopediaHouseAuctionType_t type, uint32_t houseId, uint32_t second,
                                    uint64_t bid, const std::string& name);
    void requestBestiary();
    void requestBestiaryOverview(const std::string& categoryName, bool search, const std::vector<uint16_t>& raceIds);
    void requestBestiarySearch(uint16_t raceId);
    void BuyCharmRune(uint8_t action, uint8_t charmId, uint16_t raceId);
    void sendStatusTrackerBestiary(uint16_t raceId, bool status);
    void requestBosstiaryInfo();
    void requestBossSlootInfo();
    void requestBossSlotAction(uint8_t action, uint32_t raceId);
    void requestHighscore(uint8_t action, uint8_t category, uint32_t vocation, const std::string& world,
                          uint8_t worldType, uint8_t battlEye, uint16_t page, uint8_t entriesPerPage);
    void requestBless();
    void sendOpenRewardWall();
    void requestOpenRewardHistory();
    void requestGetRewardDaily(uint8_t bonusShrine, const std::map<uint16_t, uint8_t>& items);
    void sendGmTeleport(const Position& position);

    // Progression requests; the task-board ones translate the modules' codes
    // to the server's and warn about codes they do not know.
    void preyAction(uint8_t slot, uint8_t action, uint16_t option);
    // The portable forge asks with the prey request's byte: the server answers both with one message.
    void preyRequest();
    void openPortableForgeRequest();
    void bountyTaskAction(uint8_t type, uint16_t value);
    void weeklyTaskAction(uint8_t type, uint16_t value);
    void taskHuntingShopRequest();
    void taskHuntingShopPurchase(uint8_t offer);
    void bountyTalismanUpgrade(uint8_t pathIndex);
    void bountyPreferredAction(uint8_t type, uint16_t first, uint16_t second);
    void soulsealFightAction(uint16_t raceId);
    void forgeRequest(Qel::ForgeAction_t action, bool flag, uint16_t firstItem, uint8_t tier, uint16_t secondItem,
                      bool firstFlag, bool secondFlag);
    // The page travels as its low byte.
    void sendForgeBrowseHistoryRequest(uint16_t page);
    void applyImbuement(uint8_t slot, uint32_t imbuementId, bool protection);
    void clearImbuement(uint8_t slot);
    void closeImbuingWindow();
    void selectImbuementItem(uint16_t itemId, const Position& position, uint8_t stackPos);
    void selectImbuementScroll();
    void imbuementDurations(bool isOpen);
    void openWheel(uint32_t playerId);
    void gemAction(uint8_t action, uint16_t parameter, uint8_t position);
    void sendApplyWheelPoints(const std::vector<uint16_t>& slotPoints, uint16_t greenGem, uint16_t redGem,
                              uint16_t aquaGem, uint16_t purpleGem);
    void sendWeaponProficiencyAction(uint8_t action, uint16_t itemId);
    // Pairs the lists up to the shorter one; more than 255 pairs are refused with a warning.
    void sendWeaponProficiencyApply(uint16_t itemId, const std::vector<uint8_t>& firstList,
                                    const std::vector<uint8_t>& secondList);
    void sendStartOfflineTraining(uint8_t skill);
    void sendTutorialChangeVocation(uint8_t vocation);
    void changeMapAwareRange(uint8_t xRange, uint8_t yRange);
    void sendExivaOptions(bool first, bool second, bool third, bool fourth, bool fifth, bool sixth,
                          const std::vector<std::string>& firstNames, const std::vector<std::string>& secondNames,
                          const std::vector<std::string>& thirdNames, const std::vector<std::string>& fourthNames);

    // Item, container and inventory actions. Each does nothing unless canAct holds;
    // open answers the container id it asked for, or -1.
    void look(const ThingPtr& thing, bool isBattleList = false);
    void move(const ThingPtr& thing, const Position& toPos, int count);
    void moveToParentContainer(const ThingPtr& thing, int count);
    void rotate(const ThingPtr& thing);
    void wrap(const ThingPtr& thing);
    void use(const ThingPtr& thing);
    void useInventoryItem(uint16_t itemId);
    void useWith(const ItemPtr& item, const ThingPtr& toThing);
    void useInventoryItemWith(uint16_t itemId, const ThingPtr& toThing);
    int open(const ItemPtr& item, const ContainerPtr& previousContainer);
    void openParent(const ContainerPtr& container);
    void close(const ContainerPtr& container);
    void refreshContainer(const ContainerPtr& container);
    void equipItem(const ItemPtr& item);
    void equipItemId(uint16_t itemId, uint8_t tier);
    void requestItemInfo(const ItemPtr& item, uint8_t index);
    void browseField(const Position& position);
    void seekInContainer(uint8_t containerId, uint16_t index);
    void stashWithdraw(uint16_t itemId, uint32_t count, uint8_t stackPos);
    void stashStowItem(const Position& position, uint16_t itemId, uint32_t count, uint8_t stackPos, uint8_t action);
    void sendQuickLoot(uint8_t action, const ItemPtr& item);
    void requestQuickLootBlackWhiteList(uint8_t filter, uint16_t size, const std::vector<uint16_t>& itemIds);
    void openContainerQuickLoot(uint8_t action, uint8_t category, const Position& position, uint16_t itemId,
                                uint8_t stackPos, bool useMainAsFallback);

    // Communication actions. Each does nothing unless canAct holds, debugReport
    // aside, which needs only a protocol object.
    // A creature's typing flag (Creature::sendTyping).
    void sendTyping(bool typing);
    void talk(const std::string& message);
    void talkChannel(Qel::MessageMode mode, uint16_t channelId, const std::string& message);
    void talkPrivate(Qel::MessageMode mode, const std::string& receiver, const std::string& message);
    void openPrivateChannel(const std::string& receiver);
    void requestChannels();
    void joinChannel(uint16_t channelId);
    void leaveChannel(uint16_t channelId);
    void closeNpcChannel();
    void openOwnChannel();
    void inviteToOwnChannel(const std::string& name);
    void excludeFromOwnChannel(const std::string& name);
    void addVip(const std::string& name);
    void removeVip(uint32_t playerId);
    void editVip(uint32_t playerId, const std::string& description, uint32_t iconId, bool notifyLogin,
                 const std::vector<uint8_t>& groupIds);
    void editVipGroups(Qel::GroupsEditInfoType_t action, uint8_t groupId, const std::string& name);
    void editText(uint32_t textId, const std::string& text);
    void editList(uint32_t listId, uint8_t doorId, const std::string& text);
    void openRuleViolation(const std::string& reporter);
    void closeRuleViolation(const std::string& reporter);
    void cancelRuleViolation();
    void reportBug(const std::string& comment);
    void reportRuleViolation(const std::string& target, uint8_t reason, uint8_t action, const std::string& comment,
                             const std::string& statement, uint16_t statementId, bool ipBanishment);
    void debugReport(const std::string& a, const std::string& b, const std::string& c, const std::string& d);

    // State.
    // The low 16 bits of the delay are kept.
    void setPingDelay(int delay);
    uint16_t getPingDelay() const { return m_pingDelay; }
    int64_t getPing() const { return m_ping; }
    bool isOnline() const { return m_online; }
    bool isDead() const { return m_dead; }
    void setDead(bool dead) { m_dead = dead; }
    bool isLogging() const { return !m_online && m_protocolGame; }
    bool isAttacking() const;
    bool isFollowing() const;
    bool isConnectionOk() const;
    int getRecivedPacketsCount() const;
    int getRecivedPacketsSize() const;
    int getServerBeat() const { return m_serverBeat; }
    void setServerBeat(uint16_t beat) { m_serverBeat = beat; }
    bool canReportBugs() const { return m_canReportBugs; }
    void setCanReportBugs(bool enable) { m_canReportBugs = enable; }
    bool canExivaOptions() const { return m_exivaOptionsAllowed; }
    void setExivaOptions(bool allowed) { m_exivaOptionsAllowed = allowed; }
    const CreaturePtr& getAttackingCreature() const { return m_attackingCreature; }
    const CreaturePtr& getFollowingCreature() const { return m_followingCreature; }
    const LocalPlayerPtr& getLocalPlayer() const { return m_localPlayer; }
    const ProtocolGamePtr& getProtocolGame() const { return m_protocolGame; }
    void setCustomOs(uint16_t os) { m_clientCustomOs = os; }
    uint16_t getOs() const;
    std::string getCharacterName() const { return m_characterName; }
    std::string getWorldName() const { return m_worldName; }
    const std::vector<uint8_t>& getGMActions() const { return m_gmActions; }
    void setGMActions(const std::vector<uint8_t>& actions) { m_gmActions = actions; }
    bool isGM() const { return !m_gmActions.empty(); }
    void enableTileThingLuaCallback(bool enable) { m_tileThingsLuaCallback = enable; }
    bool isTileThingLuaCallbackEnabled() const { return m_tileThingsLuaCallback; }
    uint8_t getWalkMaxSteps() const { return m_walkMaxSteps; }
    void setWalkMaxSteps(uint8_t steps) { m_walkMaxSteps = steps; }
    // A map description answering a walk request keeps how long the answer took, once per request.
    void processWalkAnswer();
    uint8_t getFightMode() const { return m_fightMode; }
    uint8_t getChaseMode() const { return m_chaseMode; }
    uint8_t getPVPMode() const { return m_pvpMode; }
    bool isSafeFight() const { return m_safeFight; }
    const UnjustifiedPoints& getUnjustifiedPoints() const { return m_unjustifiedPoints; }
    void setUnjustifiedPoints(const UnjustifiedPoints& points) { m_unjustifiedPoints = points; }
    int getOpenPvpSituations() const { return m_openPvpSituations; }
    void setOpenPvpSituations(uint8_t situations) { m_openPvpSituations = situations; }
    uint32_t getSeq() const { return m_seq; }
    // The walk timing: forceWalk restarts it, the map descriptions answer it.
    bool isWalkAnswered() const { return m_walkAnswered; }
    void setWalkAnswered(bool answered) { m_walkAnswered = answered; }
    int64_t getWalkRequestTime() const { return m_walkRequestTime; }
    uint16_t getWalkAnswerTime() const { return m_walkAnswerTime; }
    void setWalkAnswerTime(uint16_t millis) { m_walkAnswerTime = millis; }
    bool isConnectionFailing() const { return m_connectionFailing; }
    int32_t getPingsSent() const { return m_pingsSent; }
    int32_t getPingsReceived() const { return m_pingsReceived; }

    // Tests put a recording protocol here; an empty maker restores the real one.
    void setProtocolGameMaker(ProtocolGameMaker maker) { m_protocolGameMaker = std::move(maker); }
    // Tests shorten the connection watch's period and its silence limit.
    void setConnectionWatch(int32_t period, int32_t silenceLimit);

private:
    // Tests reach data layouts older than any version a session accepts.
    friend struct GameTestAccess;

    static std::size_t checkedFeature(int feature);
    static bool isSupportedVersion(uint16_t version);
    ProtocolGamePtr makeProtocolGame() const;
    void checkConnection();
    void schedulePing();
    void closeContainers();
    uint32_t nextAttackSeq(const CreaturePtr& creature);
    void sendFightModes();

    LocalPlayerPtr m_localPlayer;
    CreaturePtr m_attackingCreature;
    CreaturePtr m_followingCreature;
    ProtocolGamePtr m_protocolGame;
    uint8_t m_fightMode{2};
    uint8_t m_chaseMode{0};
    uint8_t m_pvpMode{0};
    uint16_t m_clientCustomOs{0};
    UnjustifiedPoints m_unjustifiedPoints;
    ScheduledEventPtr m_pingEvent;
    ScheduledEventPtr m_checkConnectionEvent;
    bool m_tileThingsLuaCallback{false};
    bool m_online{false};
    bool m_dead{false};
    bool m_connectionFailing{false};
    bool m_safeFight{true};
    bool m_canReportBugs{false};
    bool m_exivaOptionsAllowed{false};
    uint8_t m_walkMaxSteps{1};
    bool m_walkAnswered{true};
    uint16_t m_walkAnswerTime{0};
    // Program-clock milliseconds of the last walk request that restarted the timing.
    int64_t m_walkRequestTime{0};
    uint8_t m_openPvpSituations{0};
    uint16_t m_serverBeat{50};
    uint16_t m_pingDelay{1000};
    uint16_t m_protocolVersion{0};
    uint16_t m_clientVersion{0};
    int32_t m_pingsSent{0};
    int32_t m_pingsReceived{0};
    uint32_t m_seq{0};
    std::string m_characterName;
    std::string m_worldName;
    std::vector<uint8_t> m_gmActions;
    std::bitset<Qel::LastGameFeature> m_features;
    std::unordered_map<int, ContainerPtr> m_containers;
    std::unordered_map<uint32_t, Vip> m_vips;
    // Program-clock microseconds of the last ping sent.
    int64_t m_pingTimer;
    int64_t m_ping{-1};

    ProtocolGameMaker m_protocolGameMaker;
    int32_t m_connectionWatchPeriod{ConnectionWatchPeriod};
    int32_t m_connectionSilenceLimit{ConnectionSilenceLimit};
};

extern Game g_game;
