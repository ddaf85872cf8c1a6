#include <algorithm>
#include <array>
#include <exception>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <asio/error.hpp>
#include <fmt/format.h>

#include "client/game/game.h"
#include "client/protocol/protocolcodes.h"
#include "client/protocol/protocolgame.h"
#include "client/world/localplayer.h"
#include "framework/core/logger.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/core/stats.h"
#include "framework/luaengine/luainterface.h"
#include "framework/luaengine/luaobject_calls.h"
#include "framework/net/inputmessage.h"
#include "framework/net/netsettings.h"

namespace {

// One row a byte value: an opcode read from the message indexes the table unchecked.
constexpr int OpcodeRows = 256;
static_assert(ServerOpcode::StorePurchase < OpcodeRows);
// Records up to here belong to the login phase and do not start the game.
constexpr int LastLoginPhaseOpcode = ServerOpcode::ExtendedOpcode;
constexpr int MaxShownBytes = 32;
// A parse error's line in the main log shows this many of the unread bytes (and counts them all);
// "packet.log" keeps every one.
constexpr int MaxLoggedBytes = 64;
constexpr off_t PacketLogLimit = 1024 * 1024;

std::string hexBytes(const InputMessagePtr& msg, int count)
{
    std::string text;
    for (const uint8_t byte : msg->peekBytes(count)) text += fmt::format("{:02X} ", byte);
    return text;
}

// "packet.log" in the write directory, readable by its owner alone; past its limit the
// old log becomes "packet.log.1".
void appendPacketLog(const std::string& line)
{
    const std::string dir = g_resources.getWriteDir();
    if (dir.empty()) return;
    const std::string path = dir + (dir.back() == '/' ? "" : "/") + "packet.log";
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) == 0 && info.st_size > PacketLogLimit)
        ::rename(path.c_str(), (path + ".1").c_str());
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written <= 0) break;
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    ::close(fd);
}

} // namespace

const ProtocolGame::Handler* ProtocolGame::handlers()
{
    // Indexed by opcode. Rows still empty take the unknown-opcode road, so a script's "onOpcode"
    // can handle them. Built at compile time: a table made on first use puts a guard check on
    // every record.
    static constexpr std::array<Handler, OpcodeRows> table = [] {
        std::array<Handler, OpcodeRows> rows{};
        const auto set = [&rows](int opcode, Handler handler) { rows[opcode] = handler; };
        set(ServerOpcode::PendingGame, &ProtocolGame::parsePendingGame);
        set(ServerOpcode::GMActions, &ProtocolGame::parseGMActions);
        set(ServerOpcode::EnterGame, &ProtocolGame::parseEnterGame);
        set(ServerOpcode::UpdateNeeded, &ProtocolGame::parseUpdateNeeded);
        set(ServerOpcode::LoginError, &ProtocolGame::parseLoginError);
        set(ServerOpcode::LoginAdvice, &ProtocolGame::parseLoginAdvice);
        set(ServerOpcode::LoginWait, &ProtocolGame::parseLoginWait);
        set(ServerOpcode::LoginSuccess, &ProtocolGame::parseLogin);
        set(ServerOpcode::SessionEnd, &ProtocolGame::parseSessionEnd);
        set(ServerOpcode::IgnoredU8Pair, &ProtocolGame::skipU8Pair);
        set(ServerOpcode::CanReportBugs, &ProtocolGame::parseCanReportBugs);
        set(ServerOpcode::OfflineTrainingDialog, &ProtocolGame::parseOfflineTrainingDialog);
        set(ServerOpcode::NpcChatWindow, &ProtocolGame::parseNpcChatWindow);
        set(ServerOpcode::PingBack, &ProtocolGame::parsePingBackOrPing);
        set(ServerOpcode::Ping, &ProtocolGame::parsePingOrPingBack);
        set(ServerOpcode::Challenge, &ProtocolGame::parseChallenge);
        set(ServerOpcode::Death, &ProtocolGame::parseDeath);
        set(ServerOpcode::SupplyStash, &ProtocolGame::parseSupplyStash);
        set(ServerOpcode::SupplyStashAvailability, &ProtocolGame::parseSupplyStashAvailability);
        set(ServerOpcode::PartyAnalyzer, &ProtocolGame::parsePartyAnalyzer);
        set(ServerOpcode::ExtendedOpcode, &ProtocolGame::parseExtendedOpcode);
        set(ServerOpcode::ChangeMapAwareRange, &ProtocolGame::parseChangeMapAwareRange);
        set(ServerOpcode::AttachedEffect, &ProtocolGame::parseAttachedEffect);
        set(ServerOpcode::DetachEffect, &ProtocolGame::parseDetachEffect);
        set(ServerOpcode::CreatureShader, &ProtocolGame::parseCreatureShader);
        set(ServerOpcode::MapShader, &ProtocolGame::parseMapShader);
        set(ServerOpcode::CreatureTyping, &ProtocolGame::parseCreatureTyping);
        set(ServerOpcode::AttachPaperdoll, &ProtocolGame::parseAttachPaperdoll);
        set(ServerOpcode::DetachPaperdoll, &ProtocolGame::parseDetachPaperdoll);
        set(ServerOpcode::FeatureSwitches, &ProtocolGame::parseFeatureSwitches);
        set(ServerOpcode::FloorDescription, &ProtocolGame::parseFloorDescription);
        set(ServerOpcode::TaskBoardData, &ProtocolGame::parseTaskBoardData);
        set(ServerOpcode::WeaponProficiencyExperience, &ProtocolGame::parseWeaponProficiencyExperience);
        set(ServerOpcode::ImbuementTracker, &ProtocolGame::parseImbuementTracker);
        set(ServerOpcode::PassiveData, &ProtocolGame::parsePassiveData);
        set(ServerOpcode::OpenWheelWindow, &ProtocolGame::parseOpenWheelWindow);
        set(ServerOpcode::IgnoredWordBlock, &ProtocolGame::skip36Bytes);
        set(ServerOpcode::BosstiarySlots, &ProtocolGame::parseBosstiarySlots);
        set(ServerOpcode::IgnoredByteBlock, &ProtocolGame::skipByteBlock);
        set(ServerOpcode::MapDescription, &ProtocolGame::parseMapDescription);
        set(ServerOpcode::MapMoveNorth, &ProtocolGame::parseMapMoveNorth);
        set(ServerOpcode::MapMoveEast, &ProtocolGame::parseMapMoveEast);
        set(ServerOpcode::MapMoveSouth, &ProtocolGame::parseMapMoveSouth);
        set(ServerOpcode::MapMoveWest, &ProtocolGame::parseMapMoveWest);
        set(ServerOpcode::UpdateTile, &ProtocolGame::parseUpdateTile);
        set(ServerOpcode::TileAddThing, &ProtocolGame::parseTileAddThing);
        set(ServerOpcode::TileTransformThing, &ProtocolGame::parseTileTransformThing);
        set(ServerOpcode::TileRemoveThing, &ProtocolGame::parseTileRemoveThing);
        set(ServerOpcode::CreatureMove, &ProtocolGame::parseCreatureMove);
        set(ServerOpcode::OpenContainer, &ProtocolGame::parseOpenContainer);
        set(ServerOpcode::CloseContainer, &ProtocolGame::parseCloseContainer);
        set(ServerOpcode::ContainerAddItem, &ProtocolGame::parseContainerAddItem);
        set(ServerOpcode::ContainerUpdateItem, &ProtocolGame::parseContainerUpdateItem);
        set(ServerOpcode::ContainerRemoveItem, &ProtocolGame::parseContainerRemoveItem);
        set(ServerOpcode::BosstiaryInfo, &ProtocolGame::parseBosstiaryInfo);
        set(ServerOpcode::ClientEvent, &ProtocolGame::parseClientEvent);
        set(ServerOpcode::Inspection, &ProtocolGame::parseInspection);
        set(ServerOpcode::InspectionState, &ProtocolGame::parseInspectionState);
        set(ServerOpcode::AddInventoryItem, &ProtocolGame::parseAddInventoryItem);
        set(ServerOpcode::RemoveInventoryItem, &ProtocolGame::parseRemoveInventoryItem);
        set(ServerOpcode::OpenNpcTrade, &ProtocolGame::parseOpenNpcTrade);
        set(ServerOpcode::PlayerGoods, &ProtocolGame::parsePlayerGoods);
        set(ServerOpcode::CloseNpcTrade, &ProtocolGame::parseCloseNpcTrade);
        set(ServerOpcode::OwnTrade, &ProtocolGame::parseOwnTrade);
        set(ServerOpcode::CounterTrade, &ProtocolGame::parseCounterTrade);
        set(ServerOpcode::CloseTrade, &ProtocolGame::parseCloseTrade);
        set(ServerOpcode::WorldLight, &ProtocolGame::parseWorldLight);
        set(ServerOpcode::MagicEffect, &ProtocolGame::parseMagicEffect);
        set(ServerOpcode::RemoveMagicEffectOrText, &ProtocolGame::parseRemoveMagicEffectOrText);
        set(ServerOpcode::DistanceMissile, &ProtocolGame::parseDistanceMissile);
        set(ServerOpcode::ForgeDataOrCreatureMark, &ProtocolGame::parseForgeDataByVersion);
        set(ServerOpcode::OpenForgeOrTrappers, &ProtocolGame::parseOpenForgeByVersion);
        set(ServerOpcode::ForgeHistory, &ProtocolGame::parseForgeHistory);
        set(ServerOpcode::CloseForge, &ProtocolGame::parseCloseForge);
        set(ServerOpcode::ForgeResult, &ProtocolGame::parseForgeResultByVersion);
        set(ServerOpcode::CreatureData, &ProtocolGame::parseCreatureData);
        set(ServerOpcode::CreatureHealth, &ProtocolGame::parseCreatureHealth);
        set(ServerOpcode::CreatureLight, &ProtocolGame::parseCreatureLight);
        set(ServerOpcode::CreatureOutfit, &ProtocolGame::parseCreatureOutfit);
        set(ServerOpcode::CreatureSpeed, &ProtocolGame::parseCreatureSpeed);
        set(ServerOpcode::CreatureSkulls, &ProtocolGame::parseCreatureSkulls);
        set(ServerOpcode::CreatureShields, &ProtocolGame::parseCreatureShields);
        set(ServerOpcode::CreatureUnpass, &ProtocolGame::parseCreatureUnpass);
        set(ServerOpcode::CreaturesMark, &ProtocolGame::parseCreaturesMark);
        set(ServerOpcode::PlayerHelpers, &ProtocolGame::parsePlayerHelpers);
        set(ServerOpcode::CreatureType, &ProtocolGame::parseCreatureType);
        set(ServerOpcode::EditText, &ProtocolGame::parseEditText);
        set(ServerOpcode::EditList, &ProtocolGame::parseEditList);
        set(ServerOpcode::IgnoredU32U8, &ProtocolGame::skipU32AndU8);
        set(ServerOpcode::NoFields, &ProtocolGame::parseNoFields);
        set(ServerOpcode::BlessDialog, &ProtocolGame::parseBlessDialog);
        set(ServerOpcode::Blessings, &ProtocolGame::parseBlessings);
        set(ServerOpcode::IgnoredU32, &ProtocolGame::skipU32);
        set(ServerOpcode::PlayerDataList, &ProtocolGame::skipPlayerDataList);
        set(ServerOpcode::PremiumVocationSpells, &ProtocolGame::parsePremiumVocationSpells);
        set(ServerOpcode::PlayerStats, &ProtocolGame::parsePlayerStats);
        set(ServerOpcode::PlayerSkills, &ProtocolGame::parsePlayerSkills);
        set(ServerOpcode::PlayerStates, &ProtocolGame::parsePlayerStates);
        set(ServerOpcode::CancelTarget, &ProtocolGame::parseCancelTarget);
        set(ServerOpcode::SpellCooldown, &ProtocolGame::parseSpellCooldown);
        set(ServerOpcode::SpellGroupCooldown, &ProtocolGame::parseSpellGroupCooldown);
        set(ServerOpcode::MultiUseCooldown, &ProtocolGame::parseMultiUseCooldown);
        set(ServerOpcode::PlayerModes, &ProtocolGame::parsePlayerModes);
        set(ServerOpcode::IgnoredU8, &ProtocolGame::skipU8);
        set(ServerOpcode::RestingAreaState, &ProtocolGame::parseRestingAreaState);
        set(ServerOpcode::Talk, &ProtocolGame::parseTalk);
        set(ServerOpcode::ChannelList, &ProtocolGame::parseChannelList);
        set(ServerOpcode::OpenChannel, &ProtocolGame::parseOpenChannel);
        set(ServerOpcode::OpenPrivateChannel, &ProtocolGame::parseOpenPrivateChannel);
        set(ServerOpcode::RuleViolationChannel, &ProtocolGame::parseRuleViolationChannel);
        set(ServerOpcode::RuleViolationRemove, &ProtocolGame::parseRuleViolationRemove);
        set(ServerOpcode::RuleViolationCancel, &ProtocolGame::parseRuleViolationCancel);
        set(ServerOpcode::HighscoresOrRuleViolationLock, &ProtocolGame::parseHighscoresByVersion);
        set(ServerOpcode::OpenOwnPrivateChannel, &ProtocolGame::parseOpenOwnPrivateChannel);
        set(ServerOpcode::CloseChannel, &ProtocolGame::parseCloseChannel);
        set(ServerOpcode::TextMessage, &ProtocolGame::parseTextMessage);
        set(ServerOpcode::CancelWalk, &ProtocolGame::parseCancelWalk);
        set(ServerOpcode::WalkLock, &ProtocolGame::parseWalkLock);
        set(ServerOpcode::UnjustifiedStats, &ProtocolGame::parseUnjustifiedStats);
        set(ServerOpcode::OpenPvpSituations, &ProtocolGame::parseOpenPvpSituations);
        set(ServerOpcode::CyclopediaTracker, &ProtocolGame::parseCyclopediaTracker);
        set(ServerOpcode::Soulseals, &ProtocolGame::parseSoulseals);
        set(ServerOpcode::SubtypeData, &ProtocolGame::skipSubtypeData);
        set(ServerOpcode::BossCooldown, &ProtocolGame::parseBossCooldown);
        set(ServerOpcode::FloorChangeUp, &ProtocolGame::parseFloorChangeUp);
        set(ServerOpcode::FloorChangeDown, &ProtocolGame::parseFloorChangeDown);
        set(ServerOpcode::QuickLootContainers, &ProtocolGame::parseQuickLootContainers);
        set(ServerOpcode::VirtueData, &ProtocolGame::parseVirtueData);
        set(ServerOpcode::IgnoredShortRecord, &ProtocolGame::skipShortRecord);
        set(ServerOpcode::WeaponProficiency, &ProtocolGame::parseWeaponProficiency);
        set(ServerOpcode::IgnoredIdListRecord, &ProtocolGame::skipIdListRecord);
        set(ServerOpcode::ItemList, &ProtocolGame::skipItemList);
        set(ServerOpcode::OpenOutfitWindow, &ProtocolGame::parseOpenOutfitWindow);
        set(ServerOpcode::ExivaOptions, &ProtocolGame::parseExivaOptions);
        set(ServerOpcode::ImpactTracker, &ProtocolGame::parseImpactTracker);
        set(ServerOpcode::ItemCounts, &ProtocolGame::skipItemCounts);
        set(ServerOpcode::SupplyTracker, &ProtocolGame::parseSupplyTracker);
        set(ServerOpcode::LootStats, &ProtocolGame::parseLootStats);
        set(ServerOpcode::QuestTracker, &ProtocolGame::parseQuestTracker);
        set(ServerOpcode::KillTracker, &ProtocolGame::parseKillTracker);
        set(ServerOpcode::VipAdd, &ProtocolGame::parseVipAdd);
        set(ServerOpcode::VipState, &ProtocolGame::parseVipState);
        set(ServerOpcode::VipGroupData, &ProtocolGame::parseVipGroupData);
        set(ServerOpcode::BestiaryRaces, &ProtocolGame::parseBestiaryRaces);
        set(ServerOpcode::BestiaryOverview, &ProtocolGame::parseBestiaryOverview);
        set(ServerOpcode::BestiaryMonsterData, &ProtocolGame::parseBestiaryMonsterData);
        set(ServerOpcode::BestiaryCharmsData, &ProtocolGame::parseBestiaryCharmsData);
        set(ServerOpcode::IgnoredU16, &ProtocolGame::skipU16);
        set(ServerOpcode::CyclopediaCharacterInfo, &ProtocolGame::parseCyclopediaCharacterInfo);
        set(ServerOpcode::TutorialHint, &ProtocolGame::parseTutorialHint);
        set(ServerOpcode::AutomapFlag, &ProtocolGame::parseAutomapFlag);
        set(ServerOpcode::DailyRewardCollectionState, &ProtocolGame::parseDailyRewardCollectionState);
        set(ServerOpcode::ResourceBalance, &ProtocolGame::parseResourceBalance);
        set(ServerOpcode::StoreError, &ProtocolGame::parseStoreError);
        set(ServerOpcode::IgnoredU32U8Too, &ProtocolGame::skipU32AndU8);
        set(ServerOpcode::RewardWall, &ProtocolGame::parseRewardWall);
        set(ServerOpcode::DailyReward, &ProtocolGame::parseDailyReward);
        set(ServerOpcode::RewardHistory, &ProtocolGame::parseRewardHistory);
        set(ServerOpcode::PreyFreeRerolls, &ProtocolGame::parsePreyFreeRerolls);
        set(ServerOpcode::PreyTimeLeft, &ProtocolGame::parsePreyTimeLeft);
        set(ServerOpcode::PreyData, &ProtocolGame::parsePreyData);
        set(ServerOpcode::PreyRerollPrice, &ProtocolGame::parsePreyRerollPrice);
        set(ServerOpcode::StoreOfferDescriptions, &ProtocolGame::parseStoreOfferDescriptions);
        set(ServerOpcode::ImbuementWindow, &ProtocolGame::parseImbuementWindow);
        set(ServerOpcode::CloseImbuementWindow, &ProtocolGame::parseCloseImbuementWindow);
        set(ServerOpcode::ServerError, &ProtocolGame::parseServerError);
        set(ServerOpcode::SingleResourceBalance, &ProtocolGame::parseSingleResourceBalance);
        set(ServerOpcode::WorldTime, &ProtocolGame::parseWorldTime);
        set(ServerOpcode::QuestLog, &ProtocolGame::parseQuestLog);
        set(ServerOpcode::QuestLine, &ProtocolGame::parseQuestLine);
        set(ServerOpcode::StoreCoins, &ProtocolGame::parseStoreCoins);
        set(ServerOpcode::ChannelEvent, &ProtocolGame::parseChannelEvent);
        set(ServerOpcode::ItemInfo, &ProtocolGame::parseItemInfo);
        set(ServerOpcode::PlayerInventory, &ProtocolGame::parsePlayerInventory);
        set(ServerOpcode::MarketEnter, &ProtocolGame::parseMarketEnterByVersion);
        set(ServerOpcode::MarketDetail, &ProtocolGame::parseMarketDetail);
        set(ServerOpcode::MarketBrowse, &ProtocolGame::parseMarketBrowse);
        set(ServerOpcode::ModalDialog, &ProtocolGame::parseModalDialog);
        set(ServerOpcode::StoreCategories, &ProtocolGame::parseStoreCategories);
        set(ServerOpcode::StoreOffers, &ProtocolGame::parseStoreOffers);
        set(ServerOpcode::StoreTransactionHistory, &ProtocolGame::parseStoreTransactionHistory);
        set(ServerOpcode::StorePurchase, &ProtocolGame::parseStorePurchase);
        return rows;
    }();
    return table.data();
}

void ProtocolGame::onConnect()
{
    m_firstRecv = true;
    Protocol::onConnect();
    m_localPlayer = g_game.getLocalPlayer();
    if (g_game.getFeature(Qel::GameProtocolChecksum)) enableChecksum();
    if (!g_game.getFeature(Qel::GameChallengeOnLogin)) {
        sendLoginPacket(0, 0);
        // A login that could not be built has ended the session.
        if (m_disconnected) return;
    }
    recv();
}

void ProtocolGame::onRecv(const InputMessagePtr& inputMessage)
{
    ++m_receivedPacketsCount;
    m_receivedPacketsSize += inputMessage->getMessageSize();
    if (m_firstRecv) {
        m_firstRecv = false;
        try {
            if (clientVersion() >= NetSettings::BlockFramingVersion) {
                // The fill count of a block that was not decrypted stands in front of the payload.
                // A replayed message, recorded from its payload on, has no such byte to lose.
                if (inputMessage->getReadPos() < inputMessage->getMaxHeaderSize()) inputMessage->getU8();
            } else if (g_game.getFeature(Qel::GameMessageSizeCheck)) {
                const uint16_t size = inputMessage->getU16();
                if (size != inputMessage->getUnreadSize()) throw stdext::exception("invalid message size");
            }
        } catch (const std::exception&) {
            // A message that is not what the server's framing promises: not a session to go on with.
            g_logger.traceError("invalid message size");
            endSession(std::make_error_code(std::errc::bad_message));
            return;
        }
    }
    parseMessage(inputMessage);
    recv();
}

void ProtocolGame::onError(const std::error_code& error)
{
    const auto self = std::static_pointer_cast<ProtocolGame>(shared_from_this());
    if (g_game.getProtocolGame() == self) endSession(error);
    disconnect();
}

void ProtocolGame::endSession(const std::error_code& error)
{
    const auto self = std::static_pointer_cast<ProtocolGame>(shared_from_this());
    if (g_game.getProtocolGame() == self) {
        // The peer's orderly close is no error to report.
        const bool endOfStream = error == asio::error::eof;
        if (!endOfStream) g_lua.callGlobalField("g_game", "onConnectionError", error.message(), error.value());
        g_game.processDisconnect();
    }
    disconnect();
}

// Inlined into the receive loop: a call per record costs as much as the record's own reads.
[[gnu::always_inline]] inline bool ProtocolGame::parseRecord(const InputMessagePtr& msg, uint8_t opcode, int prevOpcode,
                                                              HookScan& scan)
{
    // The protocol's own flag first: once the game runs, no record asks the session again.
    if (!m_gameInitialized && opcode > LastLoginPhaseOpcode && !g_game.getFeature(Qel::GameLoginPending)) {
        g_game.processGameStart();
        m_gameInitialized = true;
    }

    // The script is asked, and the message pushed, only when a read of the hook on the object
    // finds one (its own fields, or its class chain); the answer is kept while nothing changed,
    // and while the engine's change count stays where a read found none, no record asks again.
    if (g_lua.changeCount() != scan.quietAt) [[unlikely]] {
        if (g_lua.L && (scan.onLuaThread || luaengine::refuseFieldCall("onOpcode"))) {
            if (hasField("onOpcode", m_opcodeHookCheck)) {
                if (callOpcodeHook(msg, opcode)) return false;
            } else if (m_opcodeHookCheck.known) {
                scan.quietAt = m_opcodeHookCheck.changeCount;
            }
        }
    }

    const Handler handler = handlers()[opcode];
    if (handler)
        (this->*handler)(msg);
    else
        logUnknownOpcode(msg, opcode, prevOpcode);
    return true;
}

void ProtocolGame::parseMessage(const InputMessagePtr& msg)
{
    int opcode = -1;
    int prevOpcode = -1;
    // No count matches before the first read.
    HookScan scan{.onLuaThread = LuaInterface::isOnLuaThread(), .quietAt = g_lua.changeCount() - 1};
    try {
        while (!msg->eof()) {
            const uint8_t read = msg->getU8();
            opcode = read;
            bool parsed;
            // While statistics are paused no record, and so no name, is made.
            if (g_stats.isPaused()) {
                parsed = parseRecord(msg, read, prevOpcode, scan);
            } else {
                const AutoStat stat(Stats::Protocol, fmt::format("{} (0x{:02X})", opcode, opcode));
                parsed = parseRecord(msg, read, prevOpcode, scan);
            }
            if (parsed) prevOpcode = opcode;
        }
    } catch (const std::exception& e) {
        // Whatever a handler throws (a short record, a bad handle, memory) ends this message only.
        logParseError(msg, opcode, prevOpcode, e.what());
    }
}

bool ProtocolGame::callOpcodeHook(const InputMessagePtr& msg, int opcode)
{
    const uint32_t readPos = msg->getReadPos();
    const int rets = luaCallLuaField("onOpcode", opcode, msg);
    // Gone since it was seen (a table written where no write is counted): look again next time.
    if (rets < 0) m_opcodeHookCheck.known = false;
    if (rets > 0) {
        const bool handled = g_lua.toBoolean(-1);
        g_lua.pop(rets);
        if (handled) return true;
    }
    // A hook that read and did not handle the record leaves it whole for the handler.
    msg->setReadPos(readPos);
    return false;
}

void ProtocolGame::logUnknownOpcode(const InputMessagePtr& msg, int opcode, int prevOpcode)
{
    const int unread = msg->getUnreadSize();
    g_logger.warning("[{}] Unhandled opcode 0x{:02X} ({}) with {} unread bytes; previous opcode: 0x{:02X} ({}); "
                     "next bytes: {}",
                     clientVersion(), opcode, opcode, unread, prevOpcode, prevOpcode,
                     hexBytes(msg, std::min(unread, MaxShownBytes)));
    msg->skipBytes(static_cast<uint16_t>(unread));
}

void ProtocolGame::logParseError(const InputMessagePtr& msg, int opcode, int prevOpcode, const char* what)
{
    const int unread = std::max(msg->getUnreadSize(), 0);
    const uint32_t pos = msg->getReadPos();
    const int version = g_game.getProtocolVersion();
    g_logger.error("ProtocolGame parse message exception ({} bytes, {} unread at pos {}, last opcode: 0x{:02X} ({:d}), "
                   "prev opcode: 0x{:02X} ({:d}), protocol: {}): {}\nNext unread bytes: {}\n",
                   msg->getMessageSize(), unread, pos, opcode, opcode, prevOpcode, prevOpcode, version, what,
                   hexBytes(msg, std::min(unread, MaxLoggedBytes)));
    appendPacketLog(fmt::format("[EXCEPTION] {} unread bytes at pos: {}, protocol: {}, current: 0x{:02X} ({:d}), prev: "
                                "0x{:02X} ({:d}), error: {}\nBytes: {}\n",
                                unread, pos, version, opcode, opcode, prevOpcode, prevOpcode, what,
                                hexBytes(msg, unread)));
}

void ProtocolGame::parseCanReportBugs(const InputMessagePtr& msg)
{
    g_game.setCanReportBugs(msg->getU8() != 0);
}

void ProtocolGame::parseSupplyStashAvailability(const InputMessagePtr& msg)
{
    const bool available = msg->getU8() != 0;
    if (g_game.getProtocolVersion() >= 1220) msg->getU8();
    if (const auto& player = g_game.getLocalPlayer()) player->setSupplyStashAvailable(available);
}

void ProtocolGame::parseWalkLock(const InputMessagePtr& msg)
{
    const uint16_t millis = msg->getU16();
    if (m_localPlayer) m_localPlayer->lockWalk(millis);
}

void ProtocolGame::skipU8(const InputMessagePtr& msg)
{
    msg->getU8();
}

void ProtocolGame::skipU8Pair(const InputMessagePtr& msg)
{
    msg->getU8();
    msg->getU8();
}

void ProtocolGame::skipU16(const InputMessagePtr& msg)
{
    msg->getU16();
}

void ProtocolGame::skipU32(const InputMessagePtr& msg)
{
    msg->getU32();
}

void ProtocolGame::skipU32AndU8(const InputMessagePtr& msg)
{
    msg->getU32();
    msg->getU8();
}

void ProtocolGame::skipByteBlock(const InputMessagePtr& msg)
{
    // The size is 32 bits wide, skipBytes' count 16: the check comes before the narrowing.
    const uint32_t size = msg->getU32();
    msg->checkCount(size, 1);
    msg->skipBytes(static_cast<uint16_t>(size));
}

void ProtocolGame::skipShortRecord(const InputMessagePtr& msg)
{
    msg->getU32();
    const uint8_t kind = msg->getU8();
    msg->getU8();
    if (kind == 1) msg->getU8();
}

void ProtocolGame::skipIdListRecord(const InputMessagePtr& msg)
{
    msg->getU32();
    for (int i = 0; i < 7; ++i) msg->getU8();
    msg->getU32();
    const uint16_t count = msg->getU16();
    msg->checkCount(count, 4);
    msg->skipBytes(static_cast<uint16_t>(count * 4));
}

void ProtocolGame::parseNoFields(const InputMessagePtr&) {}
