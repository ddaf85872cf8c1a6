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

constexpr int FirstOpcode = 0x0A;
constexpr int LastOpcode = 0xFE;
// Records up to here belong to the login phase and do not start the game.
constexpr int LastLoginPhaseOpcode = 0x32;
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
    // Indexed by opcode - 0x0A. Rows still empty take the unknown-opcode road, so a
    // script's "onOpcode" can handle them.
    static const std::array<Handler, LastOpcode - FirstOpcode + 1> table = [] {
        std::array<Handler, LastOpcode - FirstOpcode + 1> rows{};
        const auto set = [&rows](int opcode, Handler handler) { rows[opcode - FirstOpcode] = handler; };
        set(0x0A, &ProtocolGame::parsePendingGame);
        set(0x0B, &ProtocolGame::parseGMActions);
        set(0x0F, &ProtocolGame::parseEnterGame);
        set(0x11, &ProtocolGame::parseUpdateNeeded);
        set(0x14, &ProtocolGame::parseLoginError);
        set(0x15, &ProtocolGame::parseLoginAdvice);
        set(0x16, &ProtocolGame::parseLoginWait);
        set(0x17, &ProtocolGame::parseLogin);
        set(0x18, &ProtocolGame::parseSessionEnd);
        set(0x19, &ProtocolGame::parseIgnored19);
        set(0x1A, &ProtocolGame::parseCanReportBugs);
        set(0x1B, &ProtocolGame::parseOfflineTrainingDialog);
        set(0x1C, &ProtocolGame::parseNpcChatWindow);
        set(0x1D, &ProtocolGame::parsePing1D);
        set(0x1E, &ProtocolGame::parsePing1E);
        set(0x1F, &ProtocolGame::parseChallenge);
        set(0x28, &ProtocolGame::parseDeath);
        set(0x29, &ProtocolGame::parseSupplyStash);
        set(0x2A, &ProtocolGame::parseSupplyStashAvailability);
        set(0x2B, &ProtocolGame::parsePartyAnalyzer);
        set(0x32, &ProtocolGame::parseExtendedOpcode);
        set(0x33, &ProtocolGame::parseChangeMapAwareRange);
        set(0x34, &ProtocolGame::parseAttachedEffect);
        set(0x35, &ProtocolGame::parseDetachEffect);
        set(0x36, &ProtocolGame::parseCreatureShader);
        set(0x37, &ProtocolGame::parseMapShader);
        set(0x38, &ProtocolGame::parseCreatureTyping);
        set(0x3C, &ProtocolGame::parseAttachPaperdoll);
        set(0x3D, &ProtocolGame::parseDetachPaperdoll);
        set(0x43, &ProtocolGame::parseFeatureSwitches);
        set(0x4B, &ProtocolGame::parseFloorDescription);
        set(0x5B, &ProtocolGame::parseTaskBoardData);
        set(0x5C, &ProtocolGame::parseWeaponProficiencyExperience);
        set(0x5D, &ProtocolGame::parseImbuementTracker);
        set(0x5E, &ProtocolGame::parsePassiveData);
        set(0x5F, &ProtocolGame::parseOpenWheelWindow);
        set(0x61, &ProtocolGame::skip36Bytes);
        set(0x62, &ProtocolGame::parseBosstiarySlots);
        set(0x63, &ProtocolGame::parseIgnored63);
        set(0x64, &ProtocolGame::parseMapDescription);
        set(0x65, &ProtocolGame::parseMapMoveNorth);
        set(0x66, &ProtocolGame::parseMapMoveEast);
        set(0x67, &ProtocolGame::parseMapMoveSouth);
        set(0x68, &ProtocolGame::parseMapMoveWest);
        set(0x69, &ProtocolGame::parseUpdateTile);
        set(0x6A, &ProtocolGame::parseTileAddThing);
        set(0x6B, &ProtocolGame::parseTileTransformThing);
        set(0x6C, &ProtocolGame::parseTileRemoveThing);
        set(0x6D, &ProtocolGame::parseCreatureMove);
        set(0x6E, &ProtocolGame::parseOpenContainer);
        set(0x6F, &ProtocolGame::parseCloseContainer);
        set(0x70, &ProtocolGame::parseContainerAddItem);
        set(0x71, &ProtocolGame::parseContainerUpdateItem);
        set(0x72, &ProtocolGame::parseContainerRemoveItem);
        set(0x73, &ProtocolGame::parseBosstiaryInfo);
        set(0x75, &ProtocolGame::parseClientEvent);
        set(0x76, &ProtocolGame::parseInspection);
        set(0x77, &ProtocolGame::parseInspectionState);
        set(0x78, &ProtocolGame::parseAddInventoryItem);
        set(0x79, &ProtocolGame::parseRemoveInventoryItem);
        set(0x7A, &ProtocolGame::parseOpenNpcTrade);
        set(0x7B, &ProtocolGame::parsePlayerGoods);
        set(0x7C, &ProtocolGame::parseCloseNpcTrade);
        set(0x7D, &ProtocolGame::parseOwnTrade);
        set(0x7E, &ProtocolGame::parseCounterTrade);
        set(0x7F, &ProtocolGame::parseCloseTrade);
        set(0x82, &ProtocolGame::parseWorldLight);
        set(0x83, &ProtocolGame::parseMagicEffect);
        set(0x84, &ProtocolGame::parseRemoveMagicEffectOrText);
        set(0x85, &ProtocolGame::parseDistanceMissile);
        set(0x86, &ProtocolGame::parseForgeDataByVersion);
        set(0x87, &ProtocolGame::parseOpenForgeByVersion);
        set(0x88, &ProtocolGame::parseForgeHistory);
        set(0x89, &ProtocolGame::parseCloseForge);
        set(0x8A, &ProtocolGame::parseForgeResultByVersion);
        set(0x8B, &ProtocolGame::parseCreatureData);
        set(0x8C, &ProtocolGame::parseCreatureHealth);
        set(0x8D, &ProtocolGame::parseCreatureLight);
        set(0x8E, &ProtocolGame::parseCreatureOutfit);
        set(0x8F, &ProtocolGame::parseCreatureSpeed);
        set(0x90, &ProtocolGame::parseCreatureSkulls);
        set(0x91, &ProtocolGame::parseCreatureShields);
        set(0x92, &ProtocolGame::parseCreatureUnpass);
        set(0x93, &ProtocolGame::parseCreaturesMark);
        set(0x94, &ProtocolGame::parsePlayerHelpers);
        set(0x95, &ProtocolGame::parseCreatureType);
        set(0x96, &ProtocolGame::parseEditText);
        set(0x97, &ProtocolGame::parseEditList);
        set(0x98, &ProtocolGame::parseIgnored98);
        set(0x9A, &ProtocolGame::parseIgnored9A);
        set(0x9B, &ProtocolGame::parseBlessDialog);
        set(0x9C, &ProtocolGame::parseBlessings);
        set(0x9D, &ProtocolGame::parseIgnored9D);
        set(0x9E, &ProtocolGame::skipPlayerDataList);
        set(0x9F, &ProtocolGame::parsePremiumVocationSpells);
        set(0xA0, &ProtocolGame::parsePlayerStats);
        set(0xA1, &ProtocolGame::parsePlayerSkills);
        set(0xA2, &ProtocolGame::parsePlayerStates);
        set(0xA3, &ProtocolGame::parseCancelTarget);
        set(0xA4, &ProtocolGame::parseSpellCooldown);
        set(0xA5, &ProtocolGame::parseSpellGroupCooldown);
        set(0xA6, &ProtocolGame::parseMultiUseCooldown);
        set(0xA7, &ProtocolGame::parsePlayerModes);
        set(0xA8, &ProtocolGame::parseIgnoredA8);
        set(0xA9, &ProtocolGame::parseRestingAreaState);
        set(0xAA, &ProtocolGame::parseTalk);
        set(0xAB, &ProtocolGame::parseChannelList);
        set(0xAC, &ProtocolGame::parseOpenChannel);
        set(0xAD, &ProtocolGame::parseOpenPrivateChannel);
        set(0xAE, &ProtocolGame::parseRuleViolationChannel);
        set(0xAF, &ProtocolGame::parseRuleViolationRemove);
        set(0xB0, &ProtocolGame::parseRuleViolationCancel);
        set(0xB1, &ProtocolGame::parseHighscoresByVersion);
        set(0xB2, &ProtocolGame::parseOpenOwnPrivateChannel);
        set(0xB3, &ProtocolGame::parseCloseChannel);
        set(0xB4, &ProtocolGame::parseTextMessage);
        set(0xB5, &ProtocolGame::parseCancelWalk);
        set(0xB6, &ProtocolGame::parseWalkLock);
        set(0xB7, &ProtocolGame::parseUnjustifiedStats);
        set(0xB8, &ProtocolGame::parseOpenPvpSituations);
        set(0xB9, &ProtocolGame::parseCyclopediaTracker);
        set(0xBA, &ProtocolGame::parseSoulseals);
        set(0xBB, &ProtocolGame::skipSubtypeData);
        set(0xBD, &ProtocolGame::parseBossCooldown);
        set(0xBE, &ProtocolGame::parseFloorChangeUp);
        set(0xBF, &ProtocolGame::parseFloorChangeDown);
        set(0xC0, &ProtocolGame::parseQuickLootContainers);
        set(0xC1, &ProtocolGame::parseVirtueData);
        set(0xC3, &ProtocolGame::parseIgnoredC3);
        set(0xC4, &ProtocolGame::parseWeaponProficiency);
        set(0xC6, &ProtocolGame::parseIgnoredC6);
        set(0xC7, &ProtocolGame::skipItemList);
        set(0xC8, &ProtocolGame::parseOpenOutfitWindow);
        set(0xCA, &ProtocolGame::parseExivaOptions);
        set(0xCC, &ProtocolGame::parseImpactTracker);
        set(0xCD, &ProtocolGame::skipItemCounts);
        set(0xCE, &ProtocolGame::parseSupplyTracker);
        set(0xCF, &ProtocolGame::parseLootStats);
        set(0xD0, &ProtocolGame::parseQuestTracker);
        set(0xD1, &ProtocolGame::parseKillTracker);
        set(0xD2, &ProtocolGame::parseVipAdd);
        set(0xD3, &ProtocolGame::parseVipState);
        set(0xD4, &ProtocolGame::parseVipGroupData);
        set(0xD5, &ProtocolGame::parseBestiaryRaces);
        set(0xD6, &ProtocolGame::parseBestiaryOverview);
        set(0xD7, &ProtocolGame::parseBestiaryMonsterData);
        set(0xD8, &ProtocolGame::parseBestiaryCharmsData);
        set(0xD9, &ProtocolGame::parseIgnoredD9);
        set(0xDA, &ProtocolGame::parseCyclopediaCharacterInfo);
        set(0xDC, &ProtocolGame::parseTutorialHint);
        set(0xDD, &ProtocolGame::parseAutomapFlag);
        set(0xDE, &ProtocolGame::parseDailyRewardCollectionState);
        set(0xDF, &ProtocolGame::parseResourceBalance);
        set(0xE0, &ProtocolGame::parseStoreError);
        set(0xE1, &ProtocolGame::parseIgnoredE1);
        set(0xE2, &ProtocolGame::parseRewardWall);
        set(0xE4, &ProtocolGame::parseDailyReward);
        set(0xE5, &ProtocolGame::parseRewardHistory);
        set(0xE6, &ProtocolGame::parsePreyFreeRerolls);
        set(0xE7, &ProtocolGame::parsePreyTimeLeft);
        set(0xE8, &ProtocolGame::parsePreyData);
        set(0xE9, &ProtocolGame::parsePreyRerollPrice);
        set(0xEA, &ProtocolGame::parseStoreOfferDescriptions);
        set(0xEB, &ProtocolGame::parseImbuementWindow);
        set(0xEC, &ProtocolGame::parseCloseImbuementWindow);
        set(0xED, &ProtocolGame::parseServerError);
        set(0xEE, &ProtocolGame::parseSingleResourceBalance);
        set(0xEF, &ProtocolGame::parseWorldTime);
        set(0xF0, &ProtocolGame::parseQuestLog);
        set(0xF1, &ProtocolGame::parseQuestLine);
        set(0xF2, &ProtocolGame::parseStoreCoins);
        set(0xF3, &ProtocolGame::parseChannelEvent);
        set(0xF4, &ProtocolGame::parseItemInfo);
        set(0xF5, &ProtocolGame::parsePlayerInventory);
        set(0xF6, &ProtocolGame::parseMarketEnterByVersion);
        set(0xF8, &ProtocolGame::parseMarketDetail);
        set(0xF9, &ProtocolGame::parseMarketBrowse);
        set(0xFA, &ProtocolGame::parseModalDialog);
        set(0xFB, &ProtocolGame::parseStoreCategories);
        set(0xFC, &ProtocolGame::parseStoreOffers);
        set(0xFD, &ProtocolGame::parseStoreTransactionHistory);
        set(0xFE, &ProtocolGame::parseStorePurchase);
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
            if (g_game.getClientVersion() >= NetSettings::BlockFramingVersion) {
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

void ProtocolGame::parseMessage(const InputMessagePtr& msg)
{
    int opcode = -1;
    int prevOpcode = -1;
    try {
        while (!msg->eof()) {
            opcode = msg->getU8();
            bool parsed;
            // While statistics are paused no record, and so no name, is made.
            if (g_stats.isPaused()) {
                parsed = parseRecord(msg, opcode, prevOpcode);
            } else {
                const AutoStat stat(Stats::Protocol, fmt::format("{} (0x{:02X})", opcode, opcode));
                parsed = parseRecord(msg, opcode, prevOpcode);
            }
            if (parsed) prevOpcode = opcode;
        }
    } catch (const std::exception& e) {
        // Whatever a handler throws (a short record, a bad handle, memory) ends this message only.
        logParseError(msg, opcode, prevOpcode, e.what());
    }
}

bool ProtocolGame::parseRecord(const InputMessagePtr& msg, int opcode, int prevOpcode)
{
    if (!g_game.getFeature(Qel::GameLoginPending) && !m_gameInitialized && opcode > LastLoginPhaseOpcode) {
        g_game.processGameStart();
        m_gameInitialized = true;
    }

    const uint32_t readPos = msg->getReadPos();
    // The script is asked, and the message pushed, only when a read of the hook on the object
    // finds one (its own fields, or its class chain); the answer is kept while nothing changed.
    if (luaengine::fieldCallAllowed("onOpcode") && hasField("onOpcode", m_opcodeHookCheck)) {
        const int rets = luaCallLuaField("onOpcode", opcode, msg);
        // Gone since it was seen (a table written where no write is counted): look again next time.
        if (rets < 0) m_opcodeHookCheck.known = false;
        if (rets > 0) {
            const bool handled = g_lua.toBoolean(-1);
            g_lua.pop(rets);
            if (handled) return false;
        }
    }
    msg->setReadPos(readPos);

    const Handler handler = opcode >= FirstOpcode && opcode <= LastOpcode ? handlers()[opcode - FirstOpcode] : nullptr;
    if (handler)
        (this->*handler)(msg);
    else
        logUnknownOpcode(msg, opcode, prevOpcode);
    return true;
}

void ProtocolGame::logUnknownOpcode(const InputMessagePtr& msg, int opcode, int prevOpcode)
{
    const int unread = msg->getUnreadSize();
    g_logger.warning("[{}] Unhandled opcode 0x{:02X} ({}) with {} unread bytes; previous opcode: 0x{:02X} ({}); "
                     "next bytes: {}",
                     g_game.getClientVersion(), opcode, opcode, unread, prevOpcode, prevOpcode,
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

void ProtocolGame::parseIgnored19(const InputMessagePtr& msg)
{
    msg->getU8();
    msg->getU8();
}

void ProtocolGame::parseIgnored63(const InputMessagePtr& msg)
{
    // skipBytes checks the count against what is left before it moves.
    const uint32_t size = msg->getU32();
    if (size > static_cast<uint32_t>(msg->getUnreadSize())) throw stdext::exception("InputMessage eof reached");
    msg->skipBytes(static_cast<uint16_t>(size));
}

void ProtocolGame::parseIgnored98(const InputMessagePtr& msg)
{
    msg->getU32();
    msg->getU8();
}

void ProtocolGame::parseIgnored9A(const InputMessagePtr&) {}

void ProtocolGame::parseIgnored9D(const InputMessagePtr& msg)
{
    msg->getU32();
}

void ProtocolGame::parseIgnoredA8(const InputMessagePtr& msg)
{
    msg->getU8();
}

void ProtocolGame::parseIgnoredC3(const InputMessagePtr& msg)
{
    msg->getU32();
    const uint8_t kind = msg->getU8();
    msg->getU8();
    if (kind == 1) msg->getU8();
}

void ProtocolGame::parseIgnoredC6(const InputMessagePtr& msg)
{
    msg->getU32();
    for (int i = 0; i < 7; ++i) msg->getU8();
    msg->getU32();
    const uint16_t count = msg->getU16();
    if (count * 4 > msg->getUnreadSize()) throw stdext::exception("InputMessage eof reached");
    for (int i = 0; i < count; ++i) msg->getU32();
}

void ProtocolGame::parseIgnoredD9(const InputMessagePtr& msg)
{
    msg->getU16();
}

void ProtocolGame::parseIgnoredE1(const InputMessagePtr& msg)
{
    msg->getU32();
    msg->getU8();
}
