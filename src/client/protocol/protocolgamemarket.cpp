/*
 * Turns the server's market messages into values and hands them to Lua through g_game callbacks.
 * Fields are read strictly in wire order, and the client version sets both their width and which
 * optional ones are present, so one wrong read shifts everything after it. Whether a tier byte
 * follows an item id also depends on the item itself. Nothing is kept between messages: the
 * parsers fill local lists and pass them on at the end, except that a browse result also reports
 * each offer while it is still being read.
 */
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "client/appearance/thingtype.h"
#include "client/appearance/thingtypemanager.h"
#include "client/game/game.h"
#include "client/protocol/protocolgame.h"
#include "client/protocol/storerecords.h"
#include "client/world/localplayer.h"
#include "framework/luaengine/luavaluecasts.h"
#include "framework/net/inputmessage.h"

// The market's server messages: entering, an item's detail page and a browse result.

namespace {

// From here the enter layout is new, prices and statistics are 64 bits and items carry tiers.
constexpr uint16_t WideMarketVersion = 1281;
constexpr uint16_t WideLeadValueVersion = 981;
constexpr uint16_t VocationFromPlayerVersion = 950;
constexpr int OptionalDescription = 16;

// Browse values that select the offer layout: offers that name their item.
constexpr uint16_t BrowseOwnOffers = 1;
constexpr uint16_t BrowseOwnHistory = 2;
constexpr uint16_t BrowseItem = 3;
constexpr uint16_t LegacyBrowseOwnHistory = 65534;
constexpr uint16_t LegacyBrowseOwnOffers = 65535;

// The thresholds run from newest to oldest and the first match wins: version 1290 fails 1510 and
// 1500 and gets 23. In the opposite order every version from 1100 up would stop at 17.
int descriptionCount(uint16_t version)
{
    if (version >= 1510) return 26;
    if (version >= 1500) return 25;
    if (version >= 1282) return 23;
    if (version >= 1270) return 22;
    if (version >= 1100) return 17;
    return 15;
}

// The statistics rows carry the time one day back, in seconds since 1970.
uint32_t statisticsDayTime()
{
    return static_cast<uint32_t>(std::time(nullptr)) - ProtocolGame::SecondsPerDay;
}

} // namespace

// Consumes a byte only when both conditions hold; otherwise it returns 0 and leaves the read
// position alone. It has to be called right after the item id is read, even where the tier is not
// wanted.
uint8_t ProtocolGame::getMarketTier(const InputMessagePtr& msg, uint16_t itemId, uint16_t version)
{
    if (version < WideMarketVersion || !isClassifiedItem(itemId)) return 0;
    return msg->getU8();
}

std::map<int, std::string> ProtocolGame::getMarketDescriptions(const InputMessagePtr& msg, uint16_t version)
{
    std::map<int, std::string> descriptions;
    const int count = descriptionCount(version);
    for (int number = 1; number <= count; ++number) {
        // Nothing is read for a skipped number, and later ones keep their own. With a count of 17
        // and the feature off, sixteen strings are read, for 1 to 15 and 17.
        if (number == OptionalDescription && !g_game.getFeature(Qel::GameMarketDescription16)) continue;
        std::string text = msg->getString();
        // An empty text is consumed but not stored, so the map can have gaps and its key, not its
        // position, identifies a description.
        if (!text.empty()) descriptions.emplace(number, std::move(text));
    }
    return descriptions;
}

// The type and time are the caller's and are stamped on each row; the wire holds only the count
// and four numbers per row, 28 bytes when wide and 16 otherwise.
std::vector<MarketStatisticsRow> ProtocolGame::getMarketStatistics(const InputMessagePtr& msg, uint8_t type,
                                                                   uint32_t dayTime, bool wide)
{
    std::vector<MarketStatisticsRow> rows;
    const uint8_t count = msg->getU8();
    for (int i = 0; i < count; ++i) {
        const uint32_t transactions = msg->getU32();
        uint64_t values[3];
        // The values go through an array because C++ leaves the order of function arguments open;
        // three reads inside the emplace_back call could come out swapped.
        for (auto& value : values) value = wide ? msg->getU64() : msg->getU32();
        rows.emplace_back(dayTime, type, transactions, values[0], values[1], values[2]);
    }
    return rows;
}

MarketOffer ProtocolGame::readMarketOffer(const InputMessagePtr& msg, uint8_t action, uint16_t browseValue)
{
    const uint16_t version = clientVersion();
    const bool ownOffers = browseValue == BrowseOwnOffers || browseValue == LegacyBrowseOwnOffers;
    // A player's own offers and history name the item but no player. A browse by item is the
    // reverse: it carries the player's name, and the item is the one browsed.
    const bool namesItem = ownOffers || browseValue == BrowseOwnHistory || browseValue == LegacyBrowseOwnHistory;

    MarketOffer offer;
    offer.action = action;
    offer.browseValue = browseValue;
    offer.timestamp = msg->getU32();
    offer.counter = msg->getU16();
    if (namesItem) {
        offer.itemId = msg->getU16();
        offer.tier = getMarketTier(msg, offer.itemId, version);
    } else {
        // No item id or tier is on the wire here, so the tier keeps the value a new MarketOffer
        // starts with.
        offer.itemId = browseValue;
    }
    offer.amount = msg->getU16();
    offer.price = version >= WideMarketVersion ? msg->getU64() : msg->getU32();
    if (ownOffers) offer.state = msg->getU8();
    if (!namesItem) offer.playerName = msg->getString();

    // Called for each offer during reading, before onMarketBrowse. A message that breaks off
    // midway has already reported its earlier offers this way.
    g_lua.callGlobalField("g_game", "onMarketReadOffer", offer.action, offer.amount, offer.counter, offer.itemId,
                          offer.playerName, offer.price, offer.state, offer.timestamp, browseValue, offer.tier);
    return offer;
}

void ProtocolGame::parseMarketEnterByVersion(const InputMessagePtr& msg)
{
    clientVersion() >= WideMarketVersion ? parseMarketEnter(msg) : parseMarketEnterLegacy(msg);
}

void ProtocolGame::parseMarketEnter(const InputMessagePtr& msg)
{
    const uint8_t a = msg->getU8();
    const uint16_t count = msg->getU16();
    std::vector<MarketEnterItem> items;
    for (int i = 0; i < count; ++i) {
        const uint16_t itemId = msg->getU16();
        const uint8_t tier = getMarketTier(msg, itemId, clientVersion());
        // The id and tier are read into locals first, which leaves a single read among the
        // arguments and so a fixed order.
        items.emplace_back(itemId, tier, msg->getU16());
    }
    // The two -1 values fill the places where the legacy layout passes its lead value and
    // vocation, so one Lua callback takes both layouts.
    g_lua.callGlobalField("g_game", "onMarketEnter", items, a, -1, -1);
}

void ProtocolGame::parseMarketEnterLegacy(const InputMessagePtr& msg)
{
    const uint64_t leadValue = clientVersion() >= WideLeadValueVersion ? msg->getU64() : msg->getU32();
    uint8_t vocation = 0;
    // From version 950 the message has no vocation byte, so it comes from the local player, or
    // stays 0 without one.
    if (clientVersion() < VocationFromPlayerVersion)
        vocation = msg->getU8();
    else if (const auto& player = g_game.getLocalPlayer())
        vocation = player->getVocation();
    const uint8_t a = msg->getU8();
    const uint16_t count = msg->getU16();
    std::vector<MarketEnterLegacyItem> items;
    for (int i = 0; i < count; ++i) {
        const uint16_t itemId = msg->getU16();
        items.emplace_back(itemId, msg->getU16());
    }
    g_lua.callGlobalField("g_game", "onMarketEnter", items, a, leadValue, vocation);
}

void ProtocolGame::parseMarketDetail(const InputMessagePtr& msg)
{
    const uint16_t version = clientVersion();
    const uint16_t itemId = msg->getU16();
    const uint8_t tier = getMarketTier(msg, itemId, version);
    const auto descriptions = getMarketDescriptions(msg, version);
    const uint32_t dayTime = statisticsDayTime();
    const bool wide = version >= WideMarketVersion;
    // Two blocks follow each other, type 0 and then type 1. The time is taken once beforehand so
    // that the rows of both carry the same value.
    const auto first = getMarketStatistics(msg, 0, dayTime, wide);
    const auto second = getMarketStatistics(msg, 1, dayTime, wide);
    g_lua.callGlobalField("g_game", "onMarketDetail", itemId, descriptions, first, second, tier);
}

void ProtocolGame::parseMarketBrowse(const InputMessagePtr& msg)
{
    uint16_t browseValue;
    if (clientVersion() >= WideMarketVersion) {
        browseValue = msg->getU8();
        if (browseValue == BrowseItem) {
            browseValue = msg->getU16();
            // The tier is dropped, but it must be consumed: otherwise its byte would be taken as
            // the start of the first offer count.
            getMarketTier(msg, browseValue, clientVersion());
        }
    } else {
        browseValue = msg->getU16();
    }

    // The counts are not trusted for any reservation: a count beyond the offers present ends in
    // the end-of-message error once they are read.
    std::vector<MarketBrowseRow> offers;
    // Runs parallel to offers: a name is pushed for each offer, even when none was read, so that
    // the same index fits both lists.
    std::vector<std::string> names;
    // The message holds two blocks, each with its own 32 bit count: first the offers of action 0,
    // then those of action 1.
    for (uint8_t action = 0; action <= 1; ++action) {
        const uint32_t count = msg->getU32();
        for (uint32_t i = 0; i < count; ++i) {
            MarketOffer offer = readMarketOffer(msg, action, browseValue);
            offers.emplace_back(offer.action, offer.amount, offer.counter, offer.itemId, offer.price, offer.state,
                                offer.timestamp, offer.browseValue, offer.tier);
            names.push_back(std::move(offer.playerName));
        }
    }
    g_lua.callGlobalField("g_game", "onMarketBrowse", offers, names);
}
