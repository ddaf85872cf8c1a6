/*
 * Turns the store's server messages into records and passes them to handlers on the Lua table
 * g_game. The helpers in the unnamed namespace each read one record from the shared message and
 * leave it at the next field, so they must be called in wire order, and values nobody uses are
 * still read. The client version picks between a legacy layout and the one that starts at
 * NewStoreVersion, with smaller gates inside both. No store state is kept here: the records live
 * for one call, and the scripts receive them once they are filled.
 */
#include <string>
#include <vector>

#include "client/game/game.h"
#include "client/luafunctions/clientrecords.h" // events push their records to Lua
#include "client/protocol/protocolgame.h"
#include "client/protocol/storerecords.h"
#include "framework/luaengine/luavaluecasts.h"
#include "framework/net/inputmessage.h"
#include "framework/net/wirereaders.h"

// The store's server messages, read into fresh records and handed to the store scripts.

namespace {

// Up to here the category tree carries the resource balances in front.
constexpr uint16_t LastBalanceInTreeVersion = 1100;
// This gate and the next have the same number but guard different messages: page numbers in the
// history, and the end time and base price of a timed legacy offer.
constexpr uint16_t HistoryPagesVersion = 1097;
constexpr uint16_t TimedOfferVersion = 1097;
// The store's new layouts (home page, banners, sub-offers, coin updates).
constexpr uint16_t NewStoreVersion = 1291;
constexpr uint16_t ReasonIndexVersion = 1300;
// This gate lies above ReasonIndexVersion, so versions 1300 to 1309 read reason indexes while
// disableReasons stays empty.
constexpr uint16_t DisableReasonListVersion = 1310;
constexpr uint16_t CollectionVersion = 1311;
constexpr uint16_t CategoryTrailerVersion = 1332;

StoreCategory readCategory(const InputMessagePtr& msg)
{
    StoreCategory category;
    category.name = msg->getString();
    // The older layout has one more string between the name and the state; it is read and dropped
    // to reach what follows.
    if (ProtocolGame::clientVersion() < NewStoreVersion) msg->getString();
    if (g_game.getFeature(Qel::GameStoreCategoryState)) category.state = msg->getU8();
    category.icons = wire::readCountedValues<uint8_t, std::string>(*msg);
    category.parent = msg->getString();
    return category;
}

// Top-level categories in order, each with copies of its children, then those children again;
// deeper levels and orphans are not passed on.
std::vector<StoreCategory> buildCategoryTree(const std::vector<StoreCategory>& categories)
{
    // With A at the top, B under A and C under B, the result is A holding B, then B again. C is
    // left out, since its parent B is not a top-level category, and the second B has no
    // subcategories of its own.
    std::vector<StoreCategory> tree;
    for (const auto& top : categories) {
        if (!top.parent.empty()) continue;
        StoreCategory entry = top;
        // The whole list is searched for each top-level category, so a child may come before its
        // parent in the message. Children are matched by the parent's name, not by an id.
        for (const auto& child : categories)
            if (child.parent == top.name) entry.subCategories.push_back(child);
        // The copy must be made before entry is moved into the tree, because after the move its
        // list can no longer be relied on.
        const std::vector<StoreCategory> children = entry.subCategories;
        tree.push_back(std::move(entry));
        tree.insert(tree.end(), children.begin(), children.end());
    }
    return tree;
}

StoreHomeOffer readHomeOffer(const InputMessagePtr& msg)
{
    StoreHomeOffer offer;
    offer.name = msg->getString();
    offer.unknownByte = msg->getU8();
    offer.id = msg->getU32();
    offer.unknownU16 = msg->getU16();
    offer.price = msg->getU32();
    offer.coinType = msg->getU8();
    // Only a flag of 1 brings the extra fields: a byte that is passed over and one reason. The
    // home page is read from NewStoreVersion on, so the text form applies to versions 1291 to
    // 1299.
    if (msg->getU8() == 1) {
        msg->getU8();
        if (ProtocolGame::clientVersion() >= ReasonIndexVersion)
            offer.disabledReasonIndex = msg->getU16();
        else
            msg->getString();
    }
    offer.unknownByte2 = msg->getU8();
    offer.type = msg->getU8();
    // The type selects the fields that follow. An unlisted type reads nothing here, so a new type
    // that carries data needs its own case, or the fields after the switch would be misread.
    switch (offer.type) {
    case StoreOfferIcon:
        offer.icon = msg->getString();
        break;
    case StoreOfferMount:
        offer.mountClientId = msg->getU16();
        break;
    case StoreOfferItem:
        offer.itemType = msg->getU16();
        break;
    case StoreOfferOutfit:
        offer.sexId = msg->getU16();
        offer.lookHead = msg->getU8();
        offer.lookBody = msg->getU8();
        offer.lookLegs = msg->getU8();
        offer.lookFeet = msg->getU8();
        break;
    default:
        break;
    }
    offer.tryOnType = msg->getU8();
    offer.collection = msg->getU16();
    offer.popularityScore = msg->getU16();
    offer.stateNewUntil = msg->getU32();
    offer.userConfiguration = msg->getU8();
    offer.productsCapacity = msg->getU16();
    return offer;
}

StoreBanner readBanner(const InputMessagePtr& msg)
{
    StoreBanner banner;
    banner.image = msg->getString();
    banner.bannerType = msg->getU8();
    banner.offerId = msg->getU32();
    banner.unknownByte1 = msg->getU8();
    banner.unknownByte2 = msg->getU8();
    return banner;
}

StoreSubOffer readSubOffer(const InputMessagePtr& msg)
{
    StoreSubOffer subOffer;
    subOffer.id = msg->getU32();
    subOffer.count = msg->getU16();
    subOffer.price = msg->getU32();
    subOffer.coinType = msg->getU8();
    subOffer.disabled = msg->getU8() == 1;
    if (subOffer.disabled) {
        const uint8_t reasons = msg->getU8();
        // The loop has to take off every reason, but the record holds one index: 4, 7 and 9 leave
        // 9. With text reasons, reasonIdDisable keeps its default.
        for (int i = 0; i < reasons; ++i) {
            // The reasons are indexes into the message's list; older servers send texts.
            if (ProtocolGame::clientVersion() >= ReasonIndexVersion)
                subOffer.reasonIdDisable = msg->getU16();
            else
                msg->getString();
        }
    }
    subOffer.state = msg->getU8();
    // The end time and the base price are on the wire only for this state.
    if (subOffer.state == StoreStateTimed) {
        subOffer.validUntil = msg->getU32();
        subOffer.basePrice = msg->getU32();
    }
    return subOffer;
}

StoreOffer readOffer(const InputMessagePtr& msg)
{
    StoreOffer offer;
    offer.name = msg->getString();
    const uint8_t subOffers = msg->getU8();
    offer.subOffers = wire::readList(*msg, subOffers, 0, [&msg] { return readSubOffer(msg); });
    offer.type = msg->getU8();
    switch (offer.type) {
    case StoreOfferIcon:
        offer.icon = msg->getString();
        break;
    case StoreOfferMount:
        offer.mountId = msg->getU16();
        break;
    case StoreOfferItem:
        offer.itemId = msg->getU16();
        break;
    case StoreOfferOutfit:
        offer.outfitId = msg->getU16();
        break;
    case StoreOfferHireling:
        offer.sex = msg->getU8();
        offer.maleOutfitId = msg->getU16();
        offer.femaleOutfitId = msg->getU16();
        break;
    default:
        break;
    }
    // Both kinds close with the same four look bytes, after their differing ids, so these are read
    // once for the two.
    if (offer.type == StoreOfferOutfit || offer.type == StoreOfferHireling) {
        offer.outfitHead = msg->getU8();
        offer.outfitBody = msg->getU8();
        offer.outfitLegs = msg->getU8();
        offer.outfitFeet = msg->getU8();
    }
    offer.tryOnType = msg->getU8();
    // The collection changed from a string to a u16 at the same place in the message. For versions
    // 1291 to 1310 the string is dropped and the record's default stays.
    if (ProtocolGame::clientVersion() >= CollectionVersion)
        offer.collection = msg->getU16();
    else
        msg->getString();
    offer.popularityScore = msg->getU16();
    offer.stateNewUntil = msg->getU32();
    offer.configurable = msg->getU8() == 1;
    offer.productsCapacity = msg->getU16();
    // Here the number is also the count of entries that follow. Their values are unused, but
    // skipping the loop would make the next offer start in the middle of this one.
    for (int i = 0; i < offer.productsCapacity; ++i) {
        msg->getString();
        msg->getU8();
        msg->getU16();
    }
    return offer;
}

// Fills just the name, description, icons and parent; the id, count, price and state keep the
// record's defaults.
StoreSubOffer readLegacySubOffer(const InputMessagePtr& msg)
{
    StoreSubOffer subOffer;
    subOffer.name = msg->getString();
    subOffer.description = msg->getString();
    subOffer.icons = wire::readCountedValues<uint8_t, std::string>(*msg);
    subOffer.parent = msg->getString();
    return subOffer;
}

StoreOffer readLegacyOffer(const InputMessagePtr& msg)
{
    StoreOffer offer;
    offer.id = msg->getU32();
    offer.name = msg->getString();
    offer.description = msg->getString();
    offer.price = msg->getU32();
    offer.state = msg->getU8();
    const bool stateFeature = g_game.getFeature(Qel::GameStoreCategoryState);
    // Both values are absent unless the state, the feature and the version agree, so the three
    // tests must stay together.
    if (offer.state == StoreStateTimed && stateFeature && ProtocolGame::clientVersion() >= TimedOfferVersion) {
        offer.stateNewUntil = msg->getU32();
        offer.basePrice = msg->getU32();
    }
    offer.disabled = msg->getU8() == 1;
    // A disabled offer brings its reason as text here, and only with the feature; otherwise the
    // next byte is already the icon count.
    if (offer.disabled && stateFeature) offer.reasonIdDisable = msg->getString();
    const uint8_t icons = msg->getU8();
    // Each icon replaces the one before, so the last one stays. With a count of 0 the icon keeps
    // its default.
    for (int i = 0; i < icons; ++i) offer.icon = msg->getString();
    const uint16_t subOffers = msg->getU16();
    offer.subOffers = wire::readList(*msg, subOffers, 0, [&msg] { return readLegacySubOffer(msg); });
    return offer;
}

// Raises the same event as the newer product page, but with other fields filled: a legacy offer
// has its id and price on itself, a newer one has them on its sub-offers.
void parseLegacyStoreOffers(const InputMessagePtr& msg)
{
    StoreData data;
    data.categoryName = msg->getString();
    const uint16_t offers = msg->getU16();
    data.offers = wire::readList(*msg, offers, 0, [&msg] { return readLegacyOffer(msg); });
    g_lua.callGlobalField("g_game", "onParseStoreCreateProducts", data);
}

} // namespace

void ProtocolGame::parseStoreCategories(const InputMessagePtr& msg)
{
    // The balances are read from this same message, so the call must come before the category
    // count is taken.
    if (clientVersion() <= LastBalanceInTreeVersion) parseResourceBalance(msg);
    std::vector<StoreCategory> categories;
    const uint16_t count = msg->getU16();
    categories = wire::readList(*msg, count, 0, [&msg] { return readCategory(msg); });
    if (clientVersion() >= CategoryTrailerVersion) {
        msg->getU8();
        msg->getU8();
    }
    g_lua.callGlobalField("g_game", "onParseStoreGetCategories", buildCategoryTree(categories));
}

void ProtocolGame::parseStoreOffers(const InputMessagePtr& msg)
{
    // The choice has to be made before the first read, because both layouts begin with the
    // category name and each reader takes it itself.
    if (clientVersion() < NewStoreVersion) {
        parseLegacyStoreOffers(msg);
        return;
    }
    StoreData data;
    data.categoryName = msg->getString();
    data.redirectId = msg->getU32();
    msg->getU8();
    data.menuFilter = wire::readCountedValues<uint8_t, std::string>(*msg);
    // skipBytes checks the size against what is left before it moves.
    msg->skipBytes(msg->getU16());
    if (clientVersion() >= DisableReasonListVersion)
        data.disableReasons = wire::readCountedValues<uint16_t, std::string>(*msg);
    // The count precedes the offers of both page kinds, so it is read before the name decides how
    // to read them.
    const uint16_t offers = msg->getU16();

    // The category name, compared exactly, selects the layout. The home page has its own offer
    // form, then banners and their delay, and raises a different event.
    if (data.categoryName == "Home") {
        data.homeOffers = wire::readList(*msg, offers, 0, [&msg] { return readHomeOffer(msg); });
        const uint8_t banners = msg->getU8();
        data.banners = wire::readList(*msg, banners, 0, [&msg] { return readBanner(msg); });
        data.bannerDelay = msg->getU8();
        g_lua.callGlobalField("g_game", "onParseStoreCreateHome", data);
        return;
    }
    data.offers = wire::readList(*msg, offers, 0, [&msg] { return readOffer(msg); });
    // Only the search page ends in this byte; on other pages tooManyResults keeps its default.
    if (data.categoryName == "Search") data.tooManyResults = msg->getU8() == 1;
    g_lua.callGlobalField("g_game", "onParseStoreCreateProducts", data);
}

void ProtocolGame::parseStoreTransactionHistory(const InputMessagePtr& msg)
{
    // Older servers send no page numbers: the scripts get page 0 of 0.
    uint32_t currentPage = 0;
    uint32_t pageCount = 0;
    if (clientVersion() >= HistoryPagesVersion) {
        currentPage = msg->getU32();
        pageCount = msg->getU32();
    } else {
        msg->getU16();
        msg->getU8();
    }
    std::vector<StoreHistoryEntry> entries;
    const uint8_t count = msg->getU8();
    for (int i = 0; i < count; ++i) {
        if (clientVersion() >= NewStoreVersion) {
            msg->getU32();
            const uint32_t time = msg->getU32();
            const uint8_t valueA = msg->getU8();
            // The amount is signed but travels as a u32 in two's complement: 0xFFFFFFCE becomes
            // -50.
            const auto amount = static_cast<int32_t>(msg->getU32());
            const uint8_t valueB = msg->getU8();
            std::string description = msg->getString();
            msg->getU8();
            entries.emplace_back(time, valueA, amount, valueB, std::move(description));
        } else {
            const uint32_t time = msg->getU32();
            const uint8_t valueA = msg->getU8();
            const auto amount = static_cast<int32_t>(msg->getU32());
            // Older entries carry no second value, so 1 is filled in. The description can be read
            // inside the call because it is the only read there; a second one could run in either
            // order.
            entries.emplace_back(time, valueA, amount, uint8_t{1}, msg->getString());
        }
    }
    g_lua.callGlobalField("g_game", "onParseStoreGetHistory", currentPage, pageCount, entries);
}

void ProtocolGame::parseStorePurchase(const InputMessagePtr& msg)
{
    msg->getU8();
    const std::string message = msg->getString();
    // In the older layout the coin balances come with the purchase result, and the scripts get the
    // coins before the status. From NewStoreVersion on, parseStoreCoins supplies them through the
    // same event.
    if (clientVersion() < NewStoreVersion) {
        const uint32_t coins = msg->getU32();
        const uint32_t transferableCoins = msg->getU32();
        g_lua.callGlobalField("g_game", "onParseStoreGetCoin", coins, transferableCoins);
    }
    g_lua.callGlobalField("g_game", "onParseStoreGetPurchaseStatus", message);
}

void ProtocolGame::parseStoreOfferDescriptions(const InputMessagePtr& msg)
{
    const uint32_t offerId = msg->getU32();
    const std::string description = msg->getString();
    g_lua.callGlobalField("g_game", "onParseStoreOfferDescriptions", offerId, description);
}

void ProtocolGame::parseStoreCoins(const InputMessagePtr& msg)
{
    // The older form holds one byte and no balances, so no event is raised.
    if (clientVersion() < NewStoreVersion) {
        msg->getU8();
        return;
    }
    // A zero flag ends the message: there are no balances behind it, and the scripts are not
    // called.
    if (msg->getU8() == 0) return;
    msg->getU8();
    msg->getU8();
    const uint32_t coins = msg->getU32();
    const uint32_t transferableCoins = msg->getU32();
    msg->getU32();
    // One more u32 closes the message with this feature; it is consumed but not passed on.
    if (g_game.getFeature(Qel::GameExtraAccountFields)) msg->getU32();
    g_lua.callGlobalField("g_game", "onParseStoreGetCoin", coins, transferableCoins);
}

void ProtocolGame::parseStoreError(const InputMessagePtr& msg)
{
    const uint8_t errorType = msg->getU8();
    const std::string message = msg->getString();
    // The handler takes the text first and the type second, the reverse of the wire order.
    g_lua.callGlobalField("g_game", "onParseStoreError", message, errorType);
}
