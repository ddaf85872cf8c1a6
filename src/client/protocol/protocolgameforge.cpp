/*
 * Decodes forge, imbuement, wheel, proficiency, passive and soulseal messages, with version and
 * feature checks choosing between wire layouts. The ByVersion methods come first in the forge
 * path: they pick the forge reader or the reader of the older message. Small helpers read the
 * pieces that recur, such as tier prices, forge items and needed items, and the handlers combine
 * them into one Lua event. Bytes that no record holds are still consumed, because the next field
 * is found by position alone. Some results also depend on local tables: item types decide whether
 * a tier byte is expected, and the race list supplies the soulseal entries.
 */
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "client/appearance/thingtypemanager.h"
#include "client/game/game.h"
#include "client/luafunctions/clientrecords.h" // events push their records to Lua
#include "client/protocol/preyrecords.h"
#include "client/protocol/protocolgame.h"
#include "client/world/item.h"
#include "framework/core/logger.h"
#include "framework/luaengine/luainterface.h"
#include "framework/luaengine/luavaluecasts.h"
#include "framework/net/inputmessage.h"
#include "framework/net/wirereaders.h"

// The forge, imbuement, destiny wheel, weapon proficiency, passive and soulseal messages: read
// into fresh records and handed to the scripts, which build the windows.

namespace {

constexpr uint16_t ForgeVersion = 1281;
constexpr uint16_t WideDustVersion = 1316;
constexpr uint16_t SubTypeFiveByteVersion = 1285;
// Compared with the protocol version, not the client version.
constexpr uint16_t ScrollPointsVersion = 1500;
// The imbuement readers compare this with the client version, while the wheel reader reuses it
// against the protocol version for its last optional byte.
constexpr uint16_t NewImbuementVersion = 1510;

constexpr uint8_t ImbuementWindowChoice = 0;
constexpr uint8_t ImbuementWindowItem = 1;
constexpr uint8_t ImbuementWindowScroll = 2;
// Reported by parseWeaponProficiency when the id is no item type or the type has no market name.
constexpr uint8_t NoMarketCategory = 32;

// Consumes the bytes one at a time; a count of 0 reads nothing.
void skip(const InputMessagePtr& msg, int bytes)
{
    for (int i = 0; i < bytes; ++i) msg->getU8();
}

// Id 0 is refused along with ids past the end of the item table, so a caller can look up the type
// afterwards without going outside the table.
bool isItemTypeId(uint32_t id)
{
    return id != 0 && id < g_things.getThingTypeCount(ThingCategoryItem);
}

std::vector<ForgeTierPrice> readTierPrices(const InputMessagePtr& msg)
{
    return wire::readList(*msg, msg->getU8(), 0, [&msg] {
        ForgeTierPrice price;
        price.tier = msg->getU8();
        price.price = msg->getU64();
        return price;
    });
}

// Takes five bytes with a tier and four without; in the short form the tier keeps the record's
// default.
ForgeItemInfo readForgeItem(const InputMessagePtr& msg, bool withTier = true)
{
    ForgeItemInfo item;
    item.id = msg->getU16();
    if (withTier) item.tier = msg->getU8();
    item.count = msg->getU16();
    return item;
}

// Each transfer is a pair of lists, donors first, and both have u16 counts although the outer
// count is a u8.
std::vector<ForgeTransferData> readTransfers(const InputMessagePtr& msg)
{
    return wire::readList(*msg, msg->getU8(), 0, [&msg] {
        ForgeTransferData transfer;
        // The 5 is the size of one donor: u16 id, u8 tier and u16 count. Receivers have no tier,
        // hence the 4 on the next line. Keep these numbers in step with readForgeItem.
        transfer.donors = wire::readList(*msg, msg->getU16(), 5, [&msg] { return readForgeItem(msg); });
        transfer.receivers = wire::readList(*msg, msg->getU16(), 4, [&msg] { return readForgeItem(msg, false); });
        return transfer;
    });
}

std::vector<ItemPtr> readNeededItems(const InputMessagePtr& msg)
{
    // The count is a u32 here, and an entry is four bytes: u16 id and u16 count.
    return wire::readList(*msg, msg->getU32(), 4, [&msg] {
        const ItemPtr item = Item::create(msg->getU16());
        item->setCount(msg->getU16());
        return item;
    });
}

// Newer imbuement messages send the group as an index where older ones send its text; this gives
// both forms a string for the record.
std::string imbuementGroup(uint8_t index)
{
    switch (index) {
    case 0:
        return "Basic";
    case 1:
        return "Intricate";
    case 2:
        return "Powerful";
    default:
        return "Unknown";
    }
}

// Every wheel value goes to the debug log as it is read.
template <typename T> T logged(T value, std::string_view name)
{
    // The value comes back unchanged, so the call can wrap a read inside a larger expression
    // without altering what is read or when.
    g_logger.debug("ProtocolGame::parseOpenWheelWindow: {} {}", name, value);
    return value;
}

// If a position is repeated the later value wins: the pairs 3,1 and 3,2 leave 3 mapped to 2.
std::map<uint8_t, uint8_t> readWheelUpgrades(const InputMessagePtr& msg, std::string_view name)
{
    std::map<uint8_t, uint8_t> upgrades;
    const uint8_t count = logged(msg->getU8(), name);
    for (int i = 0; i < count; ++i) {
        const uint8_t position = logged(msg->getU8(), "position");
        upgrades[position] = logged(msg->getU8(), "value");
    }
    return upgrades;
}

// Nothing after the wheel is placed: the bytes left are read one by one and shown, so the rest of
// the message goes with them.
void warnUnreadWheelBytes(const InputMessagePtr& msg)
{
    std::string bytes;
    int count = 0;
    // Two hex digits and a space per byte: 10 and 255 come out as "0a ff ".
    for (; msg->getUnreadSize() > 0; ++count) bytes += fmt::format("{:02x} ", msg->getU8());
    if (count == 0) return;
    g_logger.warning("ProtocolGame::parseOpenWheelWindow: {} unread bytes after the wheel data", count);
    g_logger.warning("ProtocolGame::parseOpenWheelWindow: unread bytes: {}", bytes);
}

// A race without a name is shown by its id as text. Without a category, the category and points
// keep the record's defaults.
SoulsealData soulseal(const RaceType& race, uint16_t raceId, bool done)
{
    SoulsealData data;
    data.name = race.name.empty() ? std::to_string(raceId) : race.name;
    data.raceId = raceId;
    data.outfit = race.outfit;
    data.done = done;
    if (race.hasCategory) {
        data.category = static_cast<uint8_t>(std::min<uint32_t>(race.category, 255));
        // Category 3 gives (3 * 5 + 5) * 2 = 40 points. The sum is done in 64 bits so that a huge
        // category can't wrap before the cap; from category 6553 on (65540) the result stays at
        // 65535.
        data.soulsealPoints = static_cast<uint16_t>(std::min<uint64_t>((uint64_t{race.category} * 5 + 5) * 2, 65535));
    }
    return data;
}

// Decides which races are listed even when the server did not send their id.
bool isSoulsealRace(const RaceType& race)
{
    return race.hasCategory && !race.boss && race.raceId >= 1;
}

} // namespace

// Below version 1281 the same message is a creature mark and is handed to that reader.
void ProtocolGame::parseForgeDataByVersion(const InputMessagePtr& msg)
{
    if (clientVersion() >= ForgeVersion)
        parseForgeData(msg);
    else
        parseCreatureMark(msg);
}

void ProtocolGame::parseOpenForgeByVersion(const InputMessagePtr& msg)
{
    if (clientVersion() >= ForgeVersion)
        parseOpenForge(msg);
    else
        parseTrappers(msg);
}

void ProtocolGame::parseForgeResultByVersion(const InputMessagePtr& msg)
{
    // Older servers send the opcode alone.
    if (clientVersion() >= ForgeVersion) parseForgeResult(msg);
}

// Class prices are read in both layouts. Without the grades feature, the remaining values are
// skipped and the record keeps its defaults for them.
void ProtocolGame::parseForgeData(const InputMessagePtr& msg)
{
    ForgeConfigData data;
    const bool grades = g_game.getFeature(Qel::GameForgeGrades);
    const bool convergence = g_game.getFeature(Qel::GameForgeConvergence);
    data.classPrices = wire::readList(*msg, msg->getU8(), 0, [&msg] {
        ForgeClassPrices prices;
        prices.classId = msg->getU8();
        prices.tiers = readTierPrices(msg);
        return prices;
    });
    if (grades) {
        data.fusionGrades = wire::readList(*msg, msg->getU8(), 0, [&msg] {
            ForgeFusionGrade grade;
            grade.tier = msg->getU8();
            grade.exaltedCores = msg->getU8();
            return grade;
        });
        // The two convergence price lists sit between the grades and the dust values, so this
        // check can't be merged with the ones further down.
        if (convergence) {
            data.convergenceFusionPrices = readTierPrices(msg);
            data.convergenceTransferPrices = readTierPrices(msg);
        }
        data.dustPercent = msg->getU8();
        data.dustToSliver = msg->getU8();
        data.sliverToCore = msg->getU8();
        data.dustPercentUpgrade = msg->getU8();
        // The two limits grow from one byte to two at version 1316, which is also why the skip
        // below counts 13 instead of 11.
        if (clientVersion() >= WideDustVersion) {
            data.maxDustLevel = msg->getU16();
            data.maxDustCap = msg->getU16();
        } else {
            data.maxDustLevel = msg->getU8();
            data.maxDustCap = msg->getU8();
        }
        data.normalDustFusion = msg->getU8();
        // The convergence dust values are interleaved with the normal ones, each directly after
        // its counterpart.
        if (convergence) data.convergenceDustFusion = msg->getU8();
        data.normalDustTransfer = msg->getU8();
        if (convergence) data.convergenceDustTransfer = msg->getU8();
        data.fusionChanceBase = msg->getU8();
        data.fusionChanceImproved = msg->getU8();
        data.fusionReduceTierLoss = msg->getU8();
    } else {
        // Covers the same single values as the branch above: 4 dust settings, 2 limits, 2 dust
        // costs and 3 chances make 11 bytes, 13 with u16 limits, and 2 more with convergence. A
        // value added above has to be counted here too.
        skip(msg, (clientVersion() >= WideDustVersion ? 13 : 11) + (convergence ? 2 : 0));
    }
    data.hasConvergence = convergence;
    g_lua.callGlobalField("g_game", "forgeData", data);
}

void ProtocolGame::parseOpenForge(const InputMessagePtr& msg)
{
    ForgeOpenData data;
    // Six bytes per entry: one that is dropped and the five of a forge item with its tier.
    data.fusionItems = wire::readList(*msg, msg->getU16(), 6, [&msg] {
        msg->getU8();
        return readForgeItem(msg);
    });
    // Each outer entry is itself a list, and its smallest form is the lone count byte of an empty
    // one, hence the 1.
    data.convergenceFusion = wire::readList(*msg, msg->getU16(), 1, [&msg] {
        return wire::readList(*msg, msg->getU8(), 0, [&msg] { return readForgeItem(msg); });
    });
    // Both transfer lists have the same layout, so only the order of these two lines tells normal
    // from convergence.
    data.transfers = readTransfers(msg);
    data.convergenceTransfers = readTransfers(msg);
    data.dustLevel = msg->getU16();
    g_lua.callGlobalField("g_game", "onOpenForge", data);
}

void ProtocolGame::parseForgeHistory(const InputMessagePtr& msg)
{
    const uint16_t page = msg->getU16();
    const uint16_t pages = msg->getU16();
    // Kept in a variable because the event passes the count along with the entries.
    const uint8_t count = msg->getU8();
    const auto entries = wire::readList(*msg, count, 0, [&msg] {
        ForgeHistoryEntry entry;
        entry.createdAt = msg->getU32();
        entry.actionType = msg->getU8();
        entry.description = msg->getString();
        entry.bonus = msg->getU8();
        return entry;
    });
    g_lua.callGlobalField("g_game", "onBrowseForgeHistory", page, pages, count, entries);
}

void ProtocolGame::parseCloseForge(const InputMessagePtr&)
{
    g_lua.callGlobalField("g_game", "onCloseForgeCloseWindows");
}

// The bytes after the second tier depend on the action type and then on the bonus, so the record
// must be filled in this order.
void ProtocolGame::parseForgeResult(const InputMessagePtr& msg)
{
    ForgeResultData data;
    data.actionType = msg->getU8();
    // Only the value 1 counts as true; another nonzero byte gives false.
    data.convergence = msg->getU8() == 1;
    data.success = msg->getU8() == 1;
    data.leftItemId = msg->getU16();
    data.leftTier = msg->getU8();
    data.rightItemId = msg->getU16();
    data.rightTier = msg->getU8();
    // For action type 1 the byte is dropped and the bonus keeps its default, so none of the bonus
    // fields are looked for.
    if (data.actionType == 1) {
        msg->getU8();
    } else {
        data.bonus = msg->getU8();
        if (data.bonus == 2) {
            data.coreCount = msg->getU8();
        } else if (data.bonus >= 4 && data.bonus <= 8) {
            // Bonuses 4 to 8 bring a second item that replaces the left one. A left item 3000 of
            // tier 2 followed by 3001 and tier 3 reaches the scripts as 3001 with tier 3. Bonuses
            // 0, 1, 3 and those above 8 add no bytes.
            data.leftItemId = msg->getU16();
            data.leftTier = msg->getU8();
        }
    }
    g_lua.callGlobalField("g_game", "forgeResultData", data);
}

// Reads one imbuement for the active slots, the available list and the scroll window. The newer
// layout has an index for the group and no premium flag, success rate or protection cost.
Imbuement ProtocolGame::getImbuementInfo(const InputMessagePtr& msg)
{
    const bool current = clientVersion() >= NewImbuementVersion;
    Imbuement imbuement;
    imbuement.id = msg->getU32();
    imbuement.name = msg->getString();
    imbuement.description = msg->getString();
    imbuement.group = current ? imbuementGroup(msg->getU8()) : msg->getString();
    imbuement.imageId = msg->getU16();
    imbuement.duration = msg->getU32();
    if (!current) imbuement.premiumOnly = msg->getU8() != 0;
    imbuement.sources = wire::readList(*msg, msg->getU8(), 0, [&msg] {
        // An id without an item type makes an item of id 0.
        const uint16_t itemId = msg->getU16();
        ImbuementSource source;
        source.description = msg->getString();
        source.item = Item::create(itemId);
        source.item->setCount(msg->getU16());
        return source;
    });
    imbuement.cost = msg->getU32();
    if (current) {
        // The newer message has no rate on the wire, so a fixed 100 fills the field, and the
        // protection cost keeps its default.
        imbuement.successRate = 100;
    } else {
        imbuement.successRate = msg->getU8();
        imbuement.protectionCost = msg->getU32();
    }
    return imbuement;
}

void ProtocolGame::parseImbuementWindow(const InputMessagePtr& msg)
{
    const bool current = clientVersion() >= NewImbuementVersion;
    // Older messages have no type byte and are always the item window, so nothing may be read for
    // it.
    const uint8_t windowType = current ? msg->getU8() : ImbuementWindowItem;
    if (windowType == ImbuementWindowChoice) {
        msg->getU8();
        // Read before the call so that the u16 is taken ahead of the u32; as two arguments their
        // order would be unspecified.
        const uint16_t first = msg->getU16();
        g_lua.callGlobalField("g_game", "onOpenImbuementWindow", first, msg->getU32());
    } else if (windowType == ImbuementWindowItem) {
        if (current) msg->getU8();
        const uint16_t itemId = msg->getU16();
        // An id outside the item table gives the null thing type (the look-up logs it): no tier byte.
        const ThingTypePtr& type = g_things.getThingType(itemId, ThingCategoryItem);
        // Without the type there is no telling whether a tier byte comes next. The throw ends the
        // handler here, with the rest unread and no event raised.
        if (current && !type)
            throw stdext::exception(
                fmt::format("ProtocolGame::parseImbuementWindow: unable to resolve thing type for item id {}", itemId));
        uint8_t tier = 0;
        // The message doesn't say whether a tier is present. That follows from the item's
        // classification in the local data, so data that disagrees with the server shifts the
        // fields after it.
        if (type && type->getClassification() != 0) tier = msg->getU8();
        const uint8_t slotCount = msg->getU8();
        std::map<uint8_t, ImbuementSlot> activeSlots;
        for (int slot = 0; slot < slotCount; ++slot) {
            // A slot that isn't active has no bytes beyond this one and gets no map entry. Flags
            // 1, 0, 1 leave the keys 0 and 2, and the event's slotCount of 3 still tells the
            // scripts about the empty one.
            if (msg->getU8() != 1) continue;
            Imbuement imbuement = getImbuementInfo(msg);
            const uint32_t first = msg->getU32();
            activeSlots[static_cast<uint8_t>(slot)] = {std::move(imbuement), first, msg->getU32()};
        }
        const auto available = wire::readList(*msg, msg->getU16(), 0, [&] { return getImbuementInfo(msg); });
        const std::vector<ItemPtr> needed = readNeededItems(msg);
        g_lua.callGlobalField("g_game", "onImbuementItem", itemId, tier, slotCount, activeSlots, available, needed);
    } else if (windowType == ImbuementWindowScroll) {
        skip(msg, 3);
        const auto imbuements = wire::readList(*msg, msg->getU16(), 0, [&] { return getImbuementInfo(msg); });
        const std::vector<ItemPtr> needed = readNeededItems(msg);
        g_lua.callGlobalField("g_game", "onImbuementScroll", imbuements, needed);
    } else {
        // Nothing more of an unknown window is read: what follows is the dispatcher's.
        g_logger.warning("ProtocolGame::parseImbuementWindow: unexpected windowType {}", windowType);
    }
}

void ProtocolGame::parseCloseImbuementWindow(const InputMessagePtr&)
{
    g_lua.callGlobalField("g_game", "onCloseImbuementWindow");
}

// If canView is 0 nothing more is read, but the event is still raised, with zeros and empty lists.
void ProtocolGame::parseOpenWheelWindow(const InputMessagePtr& msg)
{
    const uint32_t playerId = logged(msg->getU32(), "playerId");
    const uint8_t canView = logged(msg->getU8(), "canView");
    uint8_t changeState = 0;
    uint8_t vocationId = 0;
    uint16_t points = 0;
    uint16_t extraPoints = 0;
    std::vector<uint16_t> invested;
    std::vector<uint16_t> scrolls;
    std::vector<uint16_t> activeGems;
    std::vector<DestinyWheelGem> revealedGems;
    std::map<uint8_t, uint8_t> basicUpgrades;
    std::map<uint8_t, uint8_t> supremeUpgrades;
    if (canView != 0) {
        // Guards fields that may be absent even when the version or feature suggests them, so that
        // a shorter message can still be read.
        const auto bytesLeft = [&msg] { return msg->getUnreadSize() > 0; };
        changeState = logged(msg->getU8(), "changeState");
        vocationId = logged(msg->getU8(), "vocationId");
        points = logged(msg->getU16(), "points");
        extraPoints = logged(msg->getU16(), "extraPoints");
        // The number of slots is fixed by WheelSlots; the message has no count for this list.
        invested = wire::readList(*msg, WheelSlots, 0, [&msg] { return logged(msg->getU16(), "invested"); });
        const uint16_t scrollCount = logged(msg->getU16(), "scrollCount");
        scrolls = wire::readList(*msg, scrollCount, 2, [&msg, &bytesLeft] {
            const uint16_t scroll = logged(msg->getU16(), "scroll");
            // The extra byte belongs to the scroll just read. It is logged and dropped, so the
            // list holds the scroll ids alone.
            if (g_game.getProtocolVersion() >= ScrollPointsVersion && bytesLeft())
                logged(msg->getU8(), "scrollExtraPoints");
            return scroll;
        });
        if (g_game.getFeature(Qel::GameMonk) && bytesLeft()) logged(msg->getU8(), "monkQuest");
        if (g_game.getFeature(Qel::GameSoulseals)) logged(msg->getU16(), "skipped");
        const uint8_t activeCount = logged(msg->getU8(), "activeGemCount");
        activeGems = wire::readList(*msg, activeCount, 0, [&msg] { return logged(msg->getU16(), "activeGem"); });
        const uint16_t revealedCount = logged(msg->getU16(), "revealedGemCount");
        revealedGems = wire::readList(*msg, revealedCount, 7, [&msg] {
            DestinyWheelGem gem;
            gem.gemID = logged(msg->getU16(), "gemID");
            gem.locked = logged(msg->getU8(), "locked");
            gem.gemDomain = logged(msg->getU8(), "gemDomain");
            gem.gemType = logged(msg->getU8(), "gemType");
            gem.lesserBonus = logged(msg->getU8(), "lesserBonus");
            // The gem type decides how many bonuses follow: one for type 0, two for type 1, three
            // from type 2 on. Reading by any other rule would start the next gem at the wrong
            // byte.
            if (gem.gemType >= 1) gem.regularBonus = logged(msg->getU8(), "regularBonus");
            if (gem.gemType >= 2) gem.supremeBonus = logged(msg->getU8(), "supremeBonus");
            return gem;
        });
        basicUpgrades = readWheelUpgrades(msg, "basicUpgradeCount");
        supremeUpgrades = readWheelUpgrades(msg, "supremeUpgradeCount");
        if (g_game.getProtocolVersion() >= NewImbuementVersion && bytesLeft()) logged(msg->getU8(), "achievements");
        // Has to stay the last read, since it drains the message.
        warnUnreadWheelBytes(msg);
    }
    g_lua.callGlobalField("g_game", "onDestinyWheel", playerId, canView, changeState, vocationId, points, extraPoints,
                          invested, scrolls, activeGems, revealedGems, basicUpgrades, supremeUpgrades, 0);
}

// The category isn't part of the message but comes from the market data of the local item type.
void ProtocolGame::parseWeaponProficiency(const InputMessagePtr& msg)
{
    const uint16_t itemId = msg->getU16();
    const uint32_t experience = msg->getU32();
    const auto pairs = wire::readList(*msg, msg->getU8(), 0, [&msg] {
        const uint8_t first = msg->getU8();
        return std::tuple<uint8_t, uint8_t>{first, msg->getU8()};
    });
    uint8_t category = NoMarketCategory;
    if (isItemTypeId(itemId)) {
        const ThingTypePtr& type = g_things.getThingType(itemId, ThingCategoryItem);
        if (type && !type->getMarketData().name.empty()) category = type->getMarketData().category;
    }
    g_lua.callGlobalField("g_game", "onWeaponProficiency", itemId, experience, pairs, category);
}

void ProtocolGame::parseWeaponProficiencyExperience(const InputMessagePtr& msg)
{
    const uint16_t value = msg->getU16();
    const uint32_t experience = msg->getU32();
    const bool flag = msg->getU8() != 0;
    g_lua.callGlobalField("g_game", "onWeaponProficiencyExperience", value, experience, flag);
}

// The first byte is dropped. Kind 0 raises the event, kind 1 has two bytes that are skipped, and
// other kinds read nothing more.
void ProtocolGame::parsePassiveData(const InputMessagePtr& msg)
{
    msg->getU8();
    const uint8_t kind = msg->getU8();
    if (kind == 0) {
        const uint32_t first = msg->getU32();
        const uint32_t second = msg->getU32();
        const bool flag = msg->getU8() != 0;
        g_lua.callGlobalField("g_game", "onPassiveData", first, second, flag);
    } else if (kind == 1) {
        skip(msg, 2);
    }
}

void ProtocolGame::parseSoulseals(const InputMessagePtr& msg)
{
    // Without the feature the message has another layout, which is consumed without an event: a
    // u16 count of 3-byte entries, then a u8 count of 10-byte entries. Counts of 2 and 1 make 2 +
    // 6 + 1 + 10 = 19 bytes.
    if (!g_game.getFeature(Qel::GameSoulseals)) {
        const uint16_t count = msg->getU16();
        msg->checkCount(count, 3);
        skip(msg, count * 3);
        const uint8_t extra = msg->getU8();
        skip(msg, extra * 10);
        return;
    }
    const uint16_t count = msg->getU16();
    msg->checkCount(count, 2);
    // A set, so an id sent twice yields one entry and the leftovers below come out in ascending
    // order. Id 0 is dropped.
    std::set<uint16_t> received;
    for (int i = 0; i < count; ++i)
        if (const uint16_t id = msg->getU16(); id != 0) received.insert(id);

    // One walk over the races: the entries in their order, and the first race of each received id
    // for the ids no entry took.
    static const RaceType noRace;
    std::vector<SoulsealData> soulseals;
    std::set<uint16_t> matched;
    std::map<uint16_t, const RaceType*> firstRace;
    for (const RaceType& race : g_things.getRaces()) {
        // Received ids are u16. Without this check the cast below would turn race 65537 into 1 and
        // match it to the wrong id.
        if (race.raceId > 0xFFFF) continue;
        const auto id = static_cast<uint16_t>(race.raceId);
        const bool done = received.contains(id);
        // Must come before the filter: a boss or a race without a category isn't listed by itself,
        // but can still lend its name and outfit to a received id.
        if (done) firstRace.try_emplace(id, &race);
        if (!isSoulsealRace(race)) continue;
        if (done) matched.insert(id);
        soulseals.push_back(soulseal(race, id, done));
    }
    // Adds the received ids that the walk did not list, marked as done. If 5 is a listed race and
    // 900 a boss, 5 keeps its place in the walk and 900 is appended here with the boss's data.
    for (const uint16_t id : received) {
        if (matched.contains(id)) continue;
        const auto it = firstRace.find(id);
        soulseals.push_back(soulseal(it == firstRace.end() ? noRace : *it->second, id, true));
    }
    g_lua.callGlobalField("g_game", "onSoulsealsData", soulseals);
}

// Steps over a block whose length depends on its subtype, keeping the message aligned for the
// caller. The first byte and the closing u32 surround whatever the subtype adds.
void ProtocolGame::skipSubtypeData(const InputMessagePtr& msg)
{
    msg->getU8();
    const uint8_t subType = msg->getU8();
    switch (subType) {
    case 0:
        msg->getU8();
        break;
    case 2:
    case 3: {
        const uint16_t count = msg->getU16();
        msg->checkCount(count, 3);
        skip(msg, count * 3);
        break;
    }
    case 4:
        skip(msg, 2 + 1 + 2 + 2 + 1);
        break;
    case 5:
        // Eight bytes from version 1285 on, seven before it.
        skip(msg, 2 + 1 + 2 + 2 + (clientVersion() >= SubTypeFiveByteVersion ? 1 : 0));
        break;
    default:
        // Subtype 1 and unknown ones have no bytes of their own here, but the u32 below is read
        // for them too.
        break;
    }
    msg->getU32();
}

void ProtocolGame::skip36Bytes(const InputMessagePtr& msg)
{
    for (int i = 0; i < 18; ++i) msg->getU16();
}
