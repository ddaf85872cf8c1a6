/*
 * Takes each message from the game server, splits it into records and runs the handler that
 * belongs to each record. After connecting, the client either sends its login or waits for the
 * server to speak. Each received message then loses its framing if it is the first, goes through
 * the record loop, and is followed by a request for the next one. Within the loop a record may
 * start the game, is offered to a script hook, and then goes to the handler table or the
 * unknown-opcode log. Records carry no common length, so the read position is the state that all
 * handlers share: one that reads too much or too little spoils what follows. An exception while
 * parsing costs the rest of that message, while bad framing ends the session.
 */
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
// Stops the build when this opcode has no row. The rows are filled during constant evaluation,
// where an index outside the array does not compile either.
static_assert(ServerOpcode::StorePurchase < OpcodeRows);
// Records up to here belong to the login phase and do not start the game.
constexpr int LastLoginPhaseOpcode = ServerOpcode::ExtendedOpcode;
// Limits the dump for an unknown opcode. Each byte takes three characters, so the line grows by 96
// at most.
constexpr int MaxShownBytes = 32;
// A parse error's line in the main log shows this many of the unread bytes (and counts them all);
// "packet.log" keeps every one.
constexpr int MaxLoggedBytes = 64;
// One mebibyte, 1048576 bytes. The size is checked before an entry is written, so the file can
// pass the limit by the length of its last entry.
constexpr off_t PacketLogLimit = 1024 * 1024;

// Peeks, so the read position stays put and a caller can dump the same bytes twice or skip them
// afterwards. Each byte becomes two upper-case digits and a space: 10 and 255 give "0A FF ".
// Callers keep the count within the unread size.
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
    // Without a write directory there is no place for the file, and the entry is dropped.
    if (dir.empty()) return;
    // Adds the slash where the directory lacks one, so "/a" and "/a/" both lead to
    // "/a/packet.log".
    const std::string path = dir + (dir.back() == '/' ? "" : "/") + "packet.log";
    // The struct keyword is needed because stat also names a function; the empty braces zero the
    // fields.
    struct stat info
    {
    };
    // A failing stat, as on the first run when no file exists, skips the rotation. A file of
    // exactly the limit stays, and one byte more moves it. The rename replaces an earlier
    // "packet.log.1", so at most two files are kept.
    if (::stat(path.c_str(), &info) == 0 && info.st_size > PacketLogLimit)
        ::rename(path.c_str(), (path + ".1").c_str());
    // O_APPEND puts each write at the current end of the file, O_NOFOLLOW makes the open fail when
    // the last part of the path is a symbolic link, and O_CLOEXEC keeps the descriptor out of
    // programs started by exec. The mode counts when the file is created.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // A log that cannot be opened must not disturb the session, so the entry is given up silently.
    // The main log already has the shorter form, because logParseError writes there first.
    if (fd < 0) return;
    const char* data = line.data();
    std::size_t left = line.size();
    // A write may take fewer bytes than it was given, so the loop moves on by what was taken. With
    // 3000 bytes to write and 1000 taken, the next call starts at byte 1000 with 2000 left. A
    // result of zero or less abandons the rest, which also rules out an endless loop.
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written <= 0) break;
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    ::close(fd);
}

// A row calls its member straight: a call through a member pointer first asks whether the member
// is virtual, on every record.
template <void (ProtocolGame::*Parse)(const InputMessagePtr&)>
void handle(ProtocolGame& protocol, const InputMessagePtr& msg)
{
    (protocol.*Parse)(msg);
}

} // namespace

// Returns the first of the 256 rows, for parseRecord to index with the opcode. To support another
// record, add a row here and a member with the handler's signature. If two rows name the same
// opcode, the later assignment wins without a warning.
const ProtocolGame::Handler* ProtocolGame::handlers()
{
    // Indexed by opcode. Rows still empty take the unknown-opcode road, so a script's "onOpcode"
    // can handle them. Built at compile time: a table made on first use puts a guard check on
    // every record.
    static constexpr std::array<Handler, OpcodeRows> table = [] {
        // The empty braces set each row to null, and parseRecord tests for that null to tell
        // unknown opcodes from known ones.
        std::array<Handler, OpcodeRows> rows{};
        rows[ServerOpcode::PendingGame] = &handle<&ProtocolGame::parsePendingGame>;
        rows[ServerOpcode::GMActions] = &handle<&ProtocolGame::parseGMActions>;
        rows[ServerOpcode::EnterGame] = &handle<&ProtocolGame::parseEnterGame>;
        rows[ServerOpcode::UpdateNeeded] = &handle<&ProtocolGame::parseUpdateNeeded>;
        rows[ServerOpcode::LoginError] = &handle<&ProtocolGame::parseLoginError>;
        rows[ServerOpcode::LoginAdvice] = &handle<&ProtocolGame::parseLoginAdvice>;
        rows[ServerOpcode::LoginWait] = &handle<&ProtocolGame::parseLoginWait>;
        rows[ServerOpcode::LoginSuccess] = &handle<&ProtocolGame::parseLogin>;
        rows[ServerOpcode::SessionEnd] = &handle<&ProtocolGame::parseSessionEnd>;
        // Records whose content the client does not use still need a row. The row's handler moves
        // the read position past the fields, so that the next byte read is an opcode again.
        rows[ServerOpcode::IgnoredU8Pair] = &handle<&ProtocolGame::skipU8Pair>;
        rows[ServerOpcode::CanReportBugs] = &handle<&ProtocolGame::parseCanReportBugs>;
        rows[ServerOpcode::OfflineTrainingDialog] = &handle<&ProtocolGame::parseOfflineTrainingDialog>;
        rows[ServerOpcode::NpcChatWindow] = &handle<&ProtocolGame::parseNpcChatWindow>;
        rows[ServerOpcode::PingBack] = &handle<&ProtocolGame::parsePingBackOrPing>;
        rows[ServerOpcode::Ping] = &handle<&ProtocolGame::parsePingOrPingBack>;
        rows[ServerOpcode::Challenge] = &handle<&ProtocolGame::parseChallenge>;
        rows[ServerOpcode::Death] = &handle<&ProtocolGame::parseDeath>;
        rows[ServerOpcode::SupplyStash] = &handle<&ProtocolGame::parseSupplyStash>;
        rows[ServerOpcode::SupplyStashAvailability] = &handle<&ProtocolGame::parseSupplyStashAvailability>;
        rows[ServerOpcode::PartyAnalyzer] = &handle<&ProtocolGame::parsePartyAnalyzer>;
        rows[ServerOpcode::ExtendedOpcode] = &handle<&ProtocolGame::parseExtendedOpcode>;
        rows[ServerOpcode::ChangeMapAwareRange] = &handle<&ProtocolGame::parseChangeMapAwareRange>;
        rows[ServerOpcode::AttachedEffect] = &handle<&ProtocolGame::parseAttachedEffect>;
        rows[ServerOpcode::DetachEffect] = &handle<&ProtocolGame::parseDetachEffect>;
        rows[ServerOpcode::CreatureShader] = &handle<&ProtocolGame::parseCreatureShader>;
        rows[ServerOpcode::MapShader] = &handle<&ProtocolGame::parseMapShader>;
        rows[ServerOpcode::CreatureTyping] = &handle<&ProtocolGame::parseCreatureTyping>;
        rows[ServerOpcode::AttachPaperdoll] = &handle<&ProtocolGame::parseAttachPaperdoll>;
        rows[ServerOpcode::DetachPaperdoll] = &handle<&ProtocolGame::parseDetachPaperdoll>;
        rows[ServerOpcode::FeatureSwitches] = &handle<&ProtocolGame::parseFeatureSwitches>;
        rows[ServerOpcode::FloorDescription] = &handle<&ProtocolGame::parseFloorDescription>;
        rows[ServerOpcode::TaskBoardData] = &handle<&ProtocolGame::parseTaskBoardData>;
        rows[ServerOpcode::WeaponProficiencyExperience] = &handle<&ProtocolGame::parseWeaponProficiencyExperience>;
        rows[ServerOpcode::ImbuementTracker] = &handle<&ProtocolGame::parseImbuementTracker>;
        rows[ServerOpcode::PassiveData] = &handle<&ProtocolGame::parsePassiveData>;
        rows[ServerOpcode::OpenWheelWindow] = &handle<&ProtocolGame::parseOpenWheelWindow>;
        rows[ServerOpcode::IgnoredWordBlock] = &handle<&ProtocolGame::skip36Bytes>;
        rows[ServerOpcode::BosstiarySlots] = &handle<&ProtocolGame::parseBosstiarySlots>;
        rows[ServerOpcode::IgnoredByteBlock] = &handle<&ProtocolGame::skipByteBlock>;
        rows[ServerOpcode::MapDescription] = &handle<&ProtocolGame::parseMapDescription>;
        rows[ServerOpcode::MapMoveNorth] = &handle<&ProtocolGame::parseMapMoveNorth>;
        rows[ServerOpcode::MapMoveEast] = &handle<&ProtocolGame::parseMapMoveEast>;
        rows[ServerOpcode::MapMoveSouth] = &handle<&ProtocolGame::parseMapMoveSouth>;
        rows[ServerOpcode::MapMoveWest] = &handle<&ProtocolGame::parseMapMoveWest>;
        rows[ServerOpcode::UpdateTile] = &handle<&ProtocolGame::parseUpdateTile>;
        rows[ServerOpcode::TileAddThing] = &handle<&ProtocolGame::parseTileAddThing>;
        rows[ServerOpcode::TileTransformThing] = &handle<&ProtocolGame::parseTileTransformThing>;
        rows[ServerOpcode::TileRemoveThing] = &handle<&ProtocolGame::parseTileRemoveThing>;
        rows[ServerOpcode::CreatureMove] = &handle<&ProtocolGame::parseCreatureMove>;
        rows[ServerOpcode::OpenContainer] = &handle<&ProtocolGame::parseOpenContainer>;
        rows[ServerOpcode::CloseContainer] = &handle<&ProtocolGame::parseCloseContainer>;
        rows[ServerOpcode::ContainerAddItem] = &handle<&ProtocolGame::parseContainerAddItem>;
        rows[ServerOpcode::ContainerUpdateItem] = &handle<&ProtocolGame::parseContainerUpdateItem>;
        rows[ServerOpcode::ContainerRemoveItem] = &handle<&ProtocolGame::parseContainerRemoveItem>;
        rows[ServerOpcode::BosstiaryInfo] = &handle<&ProtocolGame::parseBosstiaryInfo>;
        rows[ServerOpcode::ClientEvent] = &handle<&ProtocolGame::parseClientEvent>;
        rows[ServerOpcode::Inspection] = &handle<&ProtocolGame::parseInspection>;
        rows[ServerOpcode::InspectionState] = &handle<&ProtocolGame::parseInspectionState>;
        rows[ServerOpcode::AddInventoryItem] = &handle<&ProtocolGame::parseAddInventoryItem>;
        rows[ServerOpcode::RemoveInventoryItem] = &handle<&ProtocolGame::parseRemoveInventoryItem>;
        rows[ServerOpcode::OpenNpcTrade] = &handle<&ProtocolGame::parseOpenNpcTrade>;
        rows[ServerOpcode::PlayerGoods] = &handle<&ProtocolGame::parsePlayerGoods>;
        rows[ServerOpcode::CloseNpcTrade] = &handle<&ProtocolGame::parseCloseNpcTrade>;
        rows[ServerOpcode::OwnTrade] = &handle<&ProtocolGame::parseOwnTrade>;
        rows[ServerOpcode::CounterTrade] = &handle<&ProtocolGame::parseCounterTrade>;
        rows[ServerOpcode::CloseTrade] = &handle<&ProtocolGame::parseCloseTrade>;
        rows[ServerOpcode::WorldLight] = &handle<&ProtocolGame::parseWorldLight>;
        rows[ServerOpcode::MagicEffect] = &handle<&ProtocolGame::parseMagicEffect>;
        rows[ServerOpcode::RemoveMagicEffectOrText] = &handle<&ProtocolGame::parseRemoveMagicEffectOrText>;
        rows[ServerOpcode::DistanceMissile] = &handle<&ProtocolGame::parseDistanceMissile>;
        rows[ServerOpcode::ForgeDataOrCreatureMark] = &handle<&ProtocolGame::parseForgeDataByVersion>;
        rows[ServerOpcode::OpenForgeOrTrappers] = &handle<&ProtocolGame::parseOpenForgeByVersion>;
        rows[ServerOpcode::ForgeHistory] = &handle<&ProtocolGame::parseForgeHistory>;
        rows[ServerOpcode::CloseForge] = &handle<&ProtocolGame::parseCloseForge>;
        rows[ServerOpcode::ForgeResult] = &handle<&ProtocolGame::parseForgeResultByVersion>;
        rows[ServerOpcode::CreatureData] = &handle<&ProtocolGame::parseCreatureData>;
        rows[ServerOpcode::CreatureHealth] = &handle<&ProtocolGame::parseCreatureHealth>;
        rows[ServerOpcode::CreatureLight] = &handle<&ProtocolGame::parseCreatureLight>;
        rows[ServerOpcode::CreatureOutfit] = &handle<&ProtocolGame::parseCreatureOutfit>;
        rows[ServerOpcode::CreatureSpeed] = &handle<&ProtocolGame::parseCreatureSpeed>;
        rows[ServerOpcode::CreatureSkulls] = &handle<&ProtocolGame::parseCreatureSkulls>;
        rows[ServerOpcode::CreatureShields] = &handle<&ProtocolGame::parseCreatureShields>;
        rows[ServerOpcode::CreatureUnpass] = &handle<&ProtocolGame::parseCreatureUnpass>;
        rows[ServerOpcode::CreaturesMark] = &handle<&ProtocolGame::parseCreaturesMark>;
        rows[ServerOpcode::PlayerHelpers] = &handle<&ProtocolGame::parsePlayerHelpers>;
        rows[ServerOpcode::CreatureType] = &handle<&ProtocolGame::parseCreatureType>;
        rows[ServerOpcode::EditText] = &handle<&ProtocolGame::parseEditText>;
        rows[ServerOpcode::EditList] = &handle<&ProtocolGame::parseEditList>;
        rows[ServerOpcode::IgnoredU32U8] = &handle<&ProtocolGame::skipU32AndU8>;
        // A record that is nothing but its opcode also needs a row: an empty one would count as
        // unknown and cost the rest of the message.
        rows[ServerOpcode::NoFields] = &handle<&ProtocolGame::parseNoFields>;
        rows[ServerOpcode::BlessDialog] = &handle<&ProtocolGame::parseBlessDialog>;
        rows[ServerOpcode::Blessings] = &handle<&ProtocolGame::parseBlessings>;
        rows[ServerOpcode::IgnoredU32] = &handle<&ProtocolGame::skipU32>;
        rows[ServerOpcode::PlayerDataList] = &handle<&ProtocolGame::skipPlayerDataList>;
        rows[ServerOpcode::PremiumVocationSpells] = &handle<&ProtocolGame::parsePremiumVocationSpells>;
        rows[ServerOpcode::PlayerStats] = &handle<&ProtocolGame::parsePlayerStats>;
        rows[ServerOpcode::PlayerSkills] = &handle<&ProtocolGame::parsePlayerSkills>;
        rows[ServerOpcode::PlayerStates] = &handle<&ProtocolGame::parsePlayerStates>;
        rows[ServerOpcode::CancelTarget] = &handle<&ProtocolGame::parseCancelTarget>;
        rows[ServerOpcode::SpellCooldown] = &handle<&ProtocolGame::parseSpellCooldown>;
        rows[ServerOpcode::SpellGroupCooldown] = &handle<&ProtocolGame::parseSpellGroupCooldown>;
        rows[ServerOpcode::MultiUseCooldown] = &handle<&ProtocolGame::parseMultiUseCooldown>;
        rows[ServerOpcode::PlayerModes] = &handle<&ProtocolGame::parsePlayerModes>;
        rows[ServerOpcode::IgnoredU8] = &handle<&ProtocolGame::skipU8>;
        rows[ServerOpcode::RestingAreaState] = &handle<&ProtocolGame::parseRestingAreaState>;
        rows[ServerOpcode::Talk] = &handle<&ProtocolGame::parseTalk>;
        rows[ServerOpcode::ChannelList] = &handle<&ProtocolGame::parseChannelList>;
        rows[ServerOpcode::OpenChannel] = &handle<&ProtocolGame::parseOpenChannel>;
        rows[ServerOpcode::OpenPrivateChannel] = &handle<&ProtocolGame::parseOpenPrivateChannel>;
        rows[ServerOpcode::RuleViolationChannel] = &handle<&ProtocolGame::parseRuleViolationChannel>;
        rows[ServerOpcode::RuleViolationRemove] = &handle<&ProtocolGame::parseRuleViolationRemove>;
        rows[ServerOpcode::RuleViolationCancel] = &handle<&ProtocolGame::parseRuleViolationCancel>;
        rows[ServerOpcode::HighscoresOrRuleViolationLock] = &handle<&ProtocolGame::parseHighscoresByVersion>;
        rows[ServerOpcode::OpenOwnPrivateChannel] = &handle<&ProtocolGame::parseOpenOwnPrivateChannel>;
        rows[ServerOpcode::CloseChannel] = &handle<&ProtocolGame::parseCloseChannel>;
        rows[ServerOpcode::TextMessage] = &handle<&ProtocolGame::parseTextMessage>;
        rows[ServerOpcode::CancelWalk] = &handle<&ProtocolGame::parseCancelWalk>;
        rows[ServerOpcode::WalkLock] = &handle<&ProtocolGame::parseWalkLock>;
        rows[ServerOpcode::UnjustifiedStats] = &handle<&ProtocolGame::parseUnjustifiedStats>;
        rows[ServerOpcode::OpenPvpSituations] = &handle<&ProtocolGame::parseOpenPvpSituations>;
        rows[ServerOpcode::CyclopediaTracker] = &handle<&ProtocolGame::parseCyclopediaTracker>;
        rows[ServerOpcode::Soulseals] = &handle<&ProtocolGame::parseSoulseals>;
        rows[ServerOpcode::SubtypeData] = &handle<&ProtocolGame::skipSubtypeData>;
        rows[ServerOpcode::BossCooldown] = &handle<&ProtocolGame::parseBossCooldown>;
        rows[ServerOpcode::FloorChangeUp] = &handle<&ProtocolGame::parseFloorChangeUp>;
        rows[ServerOpcode::FloorChangeDown] = &handle<&ProtocolGame::parseFloorChangeDown>;
        rows[ServerOpcode::QuickLootContainers] = &handle<&ProtocolGame::parseQuickLootContainers>;
        rows[ServerOpcode::VirtueData] = &handle<&ProtocolGame::parseVirtueData>;
        rows[ServerOpcode::IgnoredShortRecord] = &handle<&ProtocolGame::skipShortRecord>;
        rows[ServerOpcode::WeaponProficiency] = &handle<&ProtocolGame::parseWeaponProficiency>;
        rows[ServerOpcode::IgnoredIdListRecord] = &handle<&ProtocolGame::skipIdListRecord>;
        rows[ServerOpcode::ItemList] = &handle<&ProtocolGame::skipItemList>;
        rows[ServerOpcode::OpenOutfitWindow] = &handle<&ProtocolGame::parseOpenOutfitWindow>;
        rows[ServerOpcode::ExivaOptions] = &handle<&ProtocolGame::parseExivaOptions>;
        rows[ServerOpcode::ImpactTracker] = &handle<&ProtocolGame::parseImpactTracker>;
        rows[ServerOpcode::ItemCounts] = &handle<&ProtocolGame::skipItemCounts>;
        rows[ServerOpcode::SupplyTracker] = &handle<&ProtocolGame::parseSupplyTracker>;
        rows[ServerOpcode::LootStats] = &handle<&ProtocolGame::parseLootStats>;
        rows[ServerOpcode::QuestTracker] = &handle<&ProtocolGame::parseQuestTracker>;
        rows[ServerOpcode::KillTracker] = &handle<&ProtocolGame::parseKillTracker>;
        rows[ServerOpcode::VipAdd] = &handle<&ProtocolGame::parseVipAdd>;
        rows[ServerOpcode::VipState] = &handle<&ProtocolGame::parseVipState>;
        rows[ServerOpcode::VipGroupData] = &handle<&ProtocolGame::parseVipGroupData>;
        rows[ServerOpcode::BestiaryRaces] = &handle<&ProtocolGame::parseBestiaryRaces>;
        rows[ServerOpcode::BestiaryOverview] = &handle<&ProtocolGame::parseBestiaryOverview>;
        rows[ServerOpcode::BestiaryMonsterData] = &handle<&ProtocolGame::parseBestiaryMonsterData>;
        rows[ServerOpcode::BestiaryCharmsData] = &handle<&ProtocolGame::parseBestiaryCharmsData>;
        rows[ServerOpcode::IgnoredU16] = &handle<&ProtocolGame::skipU16>;
        rows[ServerOpcode::CyclopediaCharacterInfo] = &handle<&ProtocolGame::parseCyclopediaCharacterInfo>;
        rows[ServerOpcode::TutorialHint] = &handle<&ProtocolGame::parseTutorialHint>;
        rows[ServerOpcode::AutomapFlag] = &handle<&ProtocolGame::parseAutomapFlag>;
        rows[ServerOpcode::DailyRewardCollectionState] = &handle<&ProtocolGame::parseDailyRewardCollectionState>;
        rows[ServerOpcode::ResourceBalance] = &handle<&ProtocolGame::parseResourceBalance>;
        rows[ServerOpcode::StoreError] = &handle<&ProtocolGame::parseStoreError>;
        // Shares its handler with IgnoredU32U8, as both records hold four bytes and then one.
        // Should one of the layouts change, that row needs a handler of its own.
        rows[ServerOpcode::IgnoredU32U8Too] = &handle<&ProtocolGame::skipU32AndU8>;
        rows[ServerOpcode::RewardWall] = &handle<&ProtocolGame::parseRewardWall>;
        rows[ServerOpcode::DailyReward] = &handle<&ProtocolGame::parseDailyReward>;
        rows[ServerOpcode::RewardHistory] = &handle<&ProtocolGame::parseRewardHistory>;
        rows[ServerOpcode::PreyFreeRerolls] = &handle<&ProtocolGame::parsePreyFreeRerolls>;
        rows[ServerOpcode::PreyTimeLeft] = &handle<&ProtocolGame::parsePreyTimeLeft>;
        rows[ServerOpcode::PreyData] = &handle<&ProtocolGame::parsePreyData>;
        rows[ServerOpcode::PreyRerollPrice] = &handle<&ProtocolGame::parsePreyRerollPrice>;
        rows[ServerOpcode::StoreOfferDescriptions] = &handle<&ProtocolGame::parseStoreOfferDescriptions>;
        rows[ServerOpcode::ImbuementWindow] = &handle<&ProtocolGame::parseImbuementWindow>;
        rows[ServerOpcode::CloseImbuementWindow] = &handle<&ProtocolGame::parseCloseImbuementWindow>;
        rows[ServerOpcode::ServerError] = &handle<&ProtocolGame::parseServerError>;
        rows[ServerOpcode::SingleResourceBalance] = &handle<&ProtocolGame::parseSingleResourceBalance>;
        rows[ServerOpcode::WorldTime] = &handle<&ProtocolGame::parseWorldTime>;
        rows[ServerOpcode::QuestLog] = &handle<&ProtocolGame::parseQuestLog>;
        rows[ServerOpcode::QuestLine] = &handle<&ProtocolGame::parseQuestLine>;
        rows[ServerOpcode::StoreCoins] = &handle<&ProtocolGame::parseStoreCoins>;
        rows[ServerOpcode::ChannelEvent] = &handle<&ProtocolGame::parseChannelEvent>;
        rows[ServerOpcode::ItemInfo] = &handle<&ProtocolGame::parseItemInfo>;
        rows[ServerOpcode::PlayerInventory] = &handle<&ProtocolGame::parsePlayerInventory>;
        rows[ServerOpcode::MarketEnter] = &handle<&ProtocolGame::parseMarketEnterByVersion>;
        rows[ServerOpcode::MarketDetail] = &handle<&ProtocolGame::parseMarketDetail>;
        rows[ServerOpcode::MarketBrowse] = &handle<&ProtocolGame::parseMarketBrowse>;
        rows[ServerOpcode::ModalDialog] = &handle<&ProtocolGame::parseModalDialog>;
        rows[ServerOpcode::StoreCategories] = &handle<&ProtocolGame::parseStoreCategories>;
        rows[ServerOpcode::StoreOffers] = &handle<&ProtocolGame::parseStoreOffers>;
        rows[ServerOpcode::StoreTransactionHistory] = &handle<&ProtocolGame::parseStoreTransactionHistory>;
        rows[ServerOpcode::StorePurchase] = &handle<&ProtocolGame::parseStorePurchase>;
        return rows;
    }();
    // The table has static storage, so the pointer stays valid after the return.
    return table.data();
}

void ProtocolGame::onConnect()
{
    // Set again for each connection and before recv is called, because onRecv strips the framing
    // from a connection's first message alone.
    m_firstRecv = true;
    Protocol::onConnect();
    // Kept as a member so that handlers can reach the player without asking the game for it. It
    // may be null, which is why parseWalkLock tests it.
    m_localPlayer = g_game.getLocalPlayer();
    // Done before the login goes out and before the first message is asked for, so the setting is
    // in place ahead of any traffic from this function.
    if (g_game.getFeature(Qel::GameProtocolChecksum)) enableChecksum();
    // Without this feature the client speaks first and logs in with zero for both arguments. With
    // it nothing is sent here, and the connection just waits for the server's first message.
    if (!g_game.getFeature(Qel::GameChallengeOnLogin)) {
        sendLoginPacket(0, 0);
        // A login that could not be built has ended the session.
        if (m_disconnected) return;
    }
    // Starts the receive chain. From here on, each onRecv asks for the following message once it
    // has parsed its own.
    recv();
}

// Handles one message and asks for the next after parsing, so messages are worked through in the
// order they arrive. A return without that last recv stops the chain, as happens on bad framing.
void ProtocolGame::onRecv(const InputMessagePtr& inputMessage)
{
    // Both totals are raised before any check, so a message refused for its framing is counted as
    // well.
    ++m_receivedPacketsCount;
    m_receivedPacketsSize += inputMessage->getMessageSize();
    if (m_firstRecv) {
        // Cleared before the framing is read, so even a failing first message uses up the flag.
        // Later messages skip this block and go to parseMessage as they are.
        m_firstRecv = false;
        try {
            if (clientVersion() >= NetSettings::BlockFramingVersion) {
                // The fill count of a block that was not decrypted stands in front of the payload.
                // A replayed message, recorded from its payload on, has no such byte to lose.
                if (inputMessage->getReadPos() < inputMessage->getMaxHeaderSize()) inputMessage->getU8();
            } else if (g_game.getFeature(Qel::GameMessageSizeCheck)) {
                // The size field does not count its own two bytes, since the comparison is made
                // after it has been read. A message of 12 unread bytes must therefore begin with
                // the value 10; 9 or 12 would throw.
                const uint16_t size = inputMessage->getU16();
                if (size != inputMessage->getUnreadSize()) throw stdext::exception("invalid message size");
            }
        } catch (const std::exception&) {
            // A message that is not what the server's framing promises: not a session to go on with.
            g_logger.traceError("invalid message size");
            // The error code is made here because the transport itself reported none. It is not an
            // end of stream, so endSession passes it on to the script's onConnectionError.
            endSession(std::make_error_code(std::errc::bad_message));
            return;
        }
    }
    // parseMessage catches standard exceptions itself. A broken record therefore does not leave
    // this function, and the recv below still keeps the session going.
    parseMessage(inputMessage);
    recv();
}

// Tells the game about the failure when this is still its current protocol. An older connection
// that has been replaced merely closes, so its late error cannot end the newer session.
void ProtocolGame::onError(const std::error_code& error)
{
    const auto self = std::static_pointer_cast<ProtocolGame>(shared_from_this());
    if (g_game.getProtocolGame() == self) endSession(error);
    // On the path through endSession the connection has already been closed there, so disconnect
    // must tolerate a second call.
    disconnect();
}

// Ends the game session if it belongs to this connection, and closes the connection in either
// case. Callers supply the reason, which reaches the script unless it is the peer's normal end of
// stream.
void ProtocolGame::endSession(const std::error_code& error)
{
    // The local shared pointer keeps this object alive to the end of the function, even if
    // processDisconnect makes the game drop its own reference. Without it, the disconnect call
    // below could run on a destroyed object. The object must already be owned by a shared pointer.
    const auto self = std::static_pointer_cast<ProtocolGame>(shared_from_this());
    if (g_game.getProtocolGame() == self) {
        // The peer's orderly close is no error to report.
        const bool endOfStream = error == asio::error::eof;
        // The script hears of the error before the game processes the disconnect. On an end of
        // stream this call is left out, but processDisconnect still runs.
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
        // The first record past the login phase starts the game before its own handler runs, so
        // that handler already finds a started game. While the login-pending feature is on, the
        // start does not happen here.
        g_game.processGameStart();
        // Set after the call, so if processGameStart throws, the next such record tries again.
        m_gameInitialized = true;
    }

    // The script is asked, and the message pushed, only when a read of the hook on the object
    // finds one (its own fields, or its class chain); the answer is kept while nothing changed,
    // and while the engine's change count stays where a read found none, no record asks again.
    if (g_lua.changeCount() != scan.quietAt) [[unlikely]] {
        // With no Lua state the hook is passed over. The thread question was answered once for the
        // whole message in the scan, so on the Lua thread refuseFieldCall is not reached.
        if (g_lua.L && (scan.onLuaThread || luaengine::refuseFieldCall("onOpcode"))) {
            if (hasField("onOpcode", m_opcodeHookCheck)) {
                // A record the hook has handled goes neither to the table nor to the
                // unknown-opcode log. The false result tells parseMessage not to remember it as
                // the previous opcode.
                if (callOpcodeHook(msg, opcode)) return false;
            } else if (m_opcodeHookCheck.known) {
                // Remembers a definite "no hook" together with the change count it was read at. If
                // the lookup found none at count 40, later records of this message skip it until
                // the count differs from 40. When a hook exists the count is not stored, so each
                // record is offered to it.
                scan.quietAt = m_opcodeHookCheck.changeCount;
            }
        }
    }

    // The opcode is an unsigned byte, so the index lies between 0 and 255 and fits the 256 rows.
    const Handler handler = handlers()[opcode];
    if (handler)
        handler(*this, msg);
    else
        logUnknownOpcode(msg, opcode, prevOpcode);
    // An unknown opcode also counts as parsed. logUnknownOpcode has consumed the remaining bytes
    // by then, so the loop ends after it.
    return true;
}

// Reads records until the message is used up: one opcode byte, then whatever that opcode's handler
// consumes. An empty message passes through without effect. The two opcode variables stand outside
// the try block so that the catch can still name the record that failed and the one before it.
void ProtocolGame::parseMessage(const InputMessagePtr& msg)
{
    // Minus one means that no opcode has been read yet. If the first record fails, the log shows
    // the previous opcode as "0x-1 (-1)", which no real opcode can produce. This is why the
    // variables are int and not uint8_t.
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
                // The object lives to the end of this block and so spans the whole parse of the
                // record. Its name holds the opcode in both bases, such as "100 (0x64)" for 100.
                const AutoStat stat(Stats::Protocol, fmt::format("{} (0x{:02X})", opcode, opcode));
                parsed = parseRecord(msg, read, prevOpcode, scan);
            }
            // Moves on after a record that went through the table or the unknown-opcode log.
            // Records taken by the script hook, or cut short by an exception, leave the older
            // value in place.
            if (parsed) prevOpcode = opcode;
        }
    } catch (const std::exception& e) {
        // Whatever a handler throws (a short record, a bad handle, memory) ends this message only.
        logParseError(msg, opcode, prevOpcode, e.what());
    }
}

// Runs the script's hook with the opcode and the message, which stands just past the opcode byte.
// True means the script has dealt with the record and its read position is kept. In every other
// case the position is put back for the built-in handler.
bool ProtocolGame::callOpcodeHook(const InputMessagePtr& msg, int opcode)
{
    // Taken before the call because the hook gets the message itself and may read from it.
    const uint32_t readPos = msg->getReadPos();
    const int rets = luaCallLuaField("onOpcode", opcode, msg);
    // Gone since it was seen (a table written where no write is counted): look again next time.
    if (rets < 0) m_opcodeHookCheck.known = false;
    if (rets > 0) {
        // Index -1 is the top of the Lua stack, so of several returned values the last one
        // decides. It has to be read before the pop, which removes all results and leaves the
        // stack balanced. A hook that returns nothing counts as not having handled the record.
        const bool handled = g_lua.toBoolean(-1);
        g_lua.pop(rets);
        if (handled) return true;
    }
    // A hook that read and did not handle the record leaves it whole for the handler.
    msg->setReadPos(readPos);
    return false;
}

// Reports the opcode and gives up the rest of the message, since nothing in it tells where an
// unknown record ends. Guessing would turn its field bytes into opcodes.
void ProtocolGame::logUnknownOpcode(const InputMessagePtr& msg, int opcode, int prevOpcode)
{
    const int unread = msg->getUnreadSize();
    g_logger.warning("[{}] Unhandled opcode 0x{:02X} ({}) with {} unread bytes; previous opcode: 0x{:02X} ({}); "
                     "next bytes: {}",
                     clientVersion(), opcode, opcode, unread, prevOpcode, prevOpcode,
                     hexBytes(msg, std::min(unread, MaxShownBytes)));
    // Must follow the log call, whose dump starts at the current read position. Once the bytes are
    // skipped, the loop in parseMessage finds the end of the message and stops.
    msg->skipBytes(static_cast<uint16_t>(unread));
}

// Writes the failure twice: briefly to the main log and in full to the packet log. Both dumps
// start where the message stood when the exception was caught. The read position is left alone, as
// parseMessage returns right afterwards and the unread records are dropped with the message.
void ProtocolGame::logParseError(const InputMessagePtr& msg, int opcode, int prevOpcode, const char* what)
{
    // Clamped at zero, so that a negative size cannot become the count for either dump.
    const int unread = std::max(msg->getUnreadSize(), 0);
    const uint32_t pos = msg->getReadPos();
    const int version = g_game.getProtocolVersion();
    // With 200 bytes unread, this line shows the first 64 and the packet log entry below shows all
    // 200. Both give 200 as the unread count.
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
    // From protocol 1220 on the record has one more byte. The client has no use for it, but left
    // unread it would be taken for the next opcode.
    if (g_game.getProtocolVersion() >= 1220) msg->getU8();
    if (const auto& player = g_game.getLocalPlayer()) player->setSupplyStashAvailable(available);
}

void ProtocolGame::parseWalkLock(const InputMessagePtr& msg)
{
    // Read before the player is tested: the two bytes belong to the record whether or not there is
    // a player to lock.
    const uint16_t millis = msg->getU16();
    if (m_localPlayer) m_localPlayer->lockWalk(millis);
}

// The skip functions consume a record's fields without using them. Their reads must add up to the
// exact size of the record, because the next byte is taken as an opcode.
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
    // The full 32-bit value has to pass the check. A size of 70000 would narrow to 4464, and the
    // bytes after those would then be read as records.
    msg->checkCount(size, 1);
    msg->skipBytes(static_cast<uint16_t>(size));
}

void ProtocolGame::skipShortRecord(const InputMessagePtr& msg)
{
    msg->getU32();
    const uint8_t kind = msg->getU8();
    msg->getU8();
    // The record has six bytes after its opcode, and a seventh when the kind is 1. The kind must
    // therefore be kept although nothing else uses it.
    if (kind == 1) msg->getU8();
}

// Skips a fixed part of 17 bytes (4 + 7 + 4 and the 2 of the count), then four bytes an entry.
// With a count of 3 the record takes 29 bytes.
void ProtocolGame::skipIdListRecord(const InputMessagePtr& msg)
{
    msg->getU32();
    for (int i = 0; i < 7; ++i) msg->getU8();
    msg->getU32();
    const uint16_t count = msg->getU16();
    // Comes before the product is narrowed to 16 bits. A count of 16384 would give 65536 bytes,
    // which narrows to 0 and would skip nothing.
    msg->checkCount(count, 4);
    msg->skipBytes(static_cast<uint16_t>(count * 4));
}

void ProtocolGame::parseNoFields(const InputMessagePtr&) {}
