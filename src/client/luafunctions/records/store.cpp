/*
 * Turns the store's records into Lua tables. Each push_luavalue overload creates one table, fills
 * it key by key while it stays on top of the stack, and returns 1 for that single value. StoreData
 * is the outermost record: its field calls push the lists of offers and banners, and an offer
 * pushes its sub-offers in the same way. A key that does not apply is left out, so scripts read
 * nil there and can test for it.
 */
#include "client/game/game.h"
#include "client/luafunctions/records/recordfields.h"
#include "client/protocol/storerecords.h"
#include "framework/luaengine/luavaluecasts.h"

// Which keys a store record shows depends on the client version and on its own values, the way
// the store modules of each version expect them.

namespace {

// The new store layout: offers carry "configurable", their sub-offers numbers only.
constexpr uint16_t ConfigurableOffersVersion = 1310;
// Below it the parser reads a category named "Home" as plain offers.
constexpr uint16_t HomeLayoutVersion = 1291;

using luarecords::field;
using luarecords::signedField;

// Asks g_game at each push, so a table follows the version set at that moment. The bound itself
// belongs to the new layout: 1310 gives true, 1309 false.
bool configurableOffers()
{
    return g_game.getClientVersion() >= ConfigurableOffersVersion;
}

} // namespace

// The empty parent string marks a top category, and it decides two keys: a top category has no
// "parent", a sub-category has no children to show.
int push_luavalue(const StoreCategory& category)
{
    // Room for the five keys a sub-category shows; the number is a size hint and not a limit.
    g_lua.createTable(0, 5);
    field("name", category.name);
    if (!category.parent.empty()) field("parent", category.parent);
    field("state", category.state);
    field("icons", category.icons);
    // Only a top category lists its children; a sub-category shows an empty list.
    if (category.parent.empty()) {
        field("subCategories", category.subCategories);
    } else {
        // The empty table lands above the category's, which is then at -2; setField pops it again.
        // The key is there in both cases, so scripts can loop over it without a nil check.
        g_lua.newTable();
        g_lua.setField(-2, "subCategories");
    }
    return 1;
}

// Common keys come first, then those of the offer's type, then common ones again. The id, price
// and stateNewUntil go through signedField, so a value from 0x80000000 up reaches scripts as
// negative.
int push_luavalue(const StoreHomeOffer& offer)
{
    g_lua.createTable(0, 20);
    field("name", offer.name);
    field("unknownByte", offer.unknownByte);
    signedField("id", offer.id);
    field("unknownU16", offer.unknownU16);
    signedField("price", offer.price);
    field("coinType", offer.coinType);
    field("disabledReasonIndex", offer.disabledReasonIndex);
    field("unknownByte2", offer.unknownByte2);
    field("type", offer.type);
    // The type decides which members are shown; the others are left out instead of being pushed
    // with values that mean nothing for this offer.
    switch (offer.type) {
    case StoreOfferIcon:
        field("icon", offer.icon);
        break;
    case StoreOfferMount:
        field("mountClientId", offer.mountClientId);
        break;
    case StoreOfferOutfit:
        field("sexId", offer.sexId);
        // From here the new table is on top, so the four look fields go into it. The setField for
        // "outfit" pops it, and later field calls write to the offer again; a key moved across
        // that line would change tables.
        g_lua.createTable(0, 4);
        field("lookHead", offer.lookHead);
        field("lookBody", offer.lookBody);
        field("lookLegs", offer.lookLegs);
        field("lookFeet", offer.lookFeet);
        g_lua.setField(-2, "outfit");
        break;
    case StoreOfferItem:
        field("itemType", offer.itemType);
        break;
    // A type without its own case still gives a usable table, with the common keys alone.
    default:
        break;
    }
    field("tryOnType", offer.tryOnType);
    field("collection", offer.collection);
    field("popularityScore", offer.popularityScore);
    signedField("stateNewUntil", offer.stateNewUntil);
    field("userConfiguration", offer.userConfiguration);
    field("productsCapacity", offer.productsCapacity);
    return 1;
}

// No key of a banner depends on the version or on its values, so a plain key list is enough.
LUMORA_RECORD(StoreBanner, LUMORA_KEY(image), LUMORA_KEY(bannerType), LUMORA_SIGNED(offerId), LUMORA_KEY(unknownByte1),
              LUMORA_KEY(unknownByte2))

int push_luavalue(const StoreSubOffer& subOffer)
{
    // Fourteen is the full set: a disabled, timed sub-offer below version 1310 shows them all.
    g_lua.createTable(0, 14);
    signedField("id", subOffer.id);
    field("count", subOffer.count);
    signedField("price", subOffer.price);
    field("coinType", subOffer.coinType);
    field("disabled", subOffer.disabled);
    if (subOffer.disabled) {
        field("disabledReason", subOffer.disabledReason);
        field("reasonIdDisable", subOffer.reasonIdDisable);
    }
    field("state", subOffer.state);
    // An end time and a former price are shown for the timed state alone; in other states both
    // keys are nil.
    if (subOffer.state == StoreStateTimed) {
        signedField("validUntil", subOffer.validUntil);
        signedField("basePrice", subOffer.basePrice);
    }
    if (!configurableOffers()) {
        field("name", subOffer.name);
        field("description", subOffer.description);
        field("icons", subOffer.icons);
        field("parent", subOffer.parent);
    }
    return 1;
}

// From version 1310 the offer leaves id, price and state to its sub-offers, which show them in
// both layouts. Below it the offer shows its own as well.
int push_luavalue(const StoreOffer& offer)
{
    g_lua.createTable(0, 24);
    field("name", offer.name);
    field("subOffers", offer.subOffers);
    if (configurableOffers()) {
        field("configurable", offer.configurable);
    } else {
        field("description", offer.description);
        signedField("id", offer.id);
        signedField("price", offer.price);
        field("state", offer.state);
        signedField("basePrice", offer.basePrice);
        field("disabled", offer.disabled);
        if (offer.disabled) field("reasonIdDisable", offer.reasonIdDisable);
    }
    field("type", offer.type);
    switch (offer.type) {
    case StoreOfferIcon:
        field("icon", offer.icon);
        break;
    case StoreOfferMount:
        field("mountId", offer.mountId);
        break;
    case StoreOfferItem:
        field("itemId", offer.itemId);
        break;
    case StoreOfferOutfit:
        field("outfitId", offer.outfitId);
        break;
    case StoreOfferHireling:
        field("sex", offer.sex);
        field("maleOutfitId", offer.maleOutfitId);
        field("femaleOutfitId", offer.femaleOutfitId);
        break;
    default:
        break;
    }
    // Outfits and hirelings share the four colour keys, so a hireling shows seven keys of its own:
    // sex, two outfit ids and these.
    if (offer.type == StoreOfferOutfit || offer.type == StoreOfferHireling) {
        field("outfitHead", offer.outfitHead);
        field("outfitBody", offer.outfitBody);
        field("outfitLegs", offer.outfitLegs);
        field("outfitFeet", offer.outfitFeet);
    }
    field("tryOnType", offer.tryOnType);
    field("collection", offer.collection);
    field("popularityScore", offer.popularityScore);
    signedField("stateNewUntil", offer.stateNewUntil);
    field("productsCapacity", offer.productsCapacity);
    return 1;
}

int push_luavalue(const StoreData& data)
{
    g_lua.createTable(0, 8);
    field("categoryName", data.categoryName);
    signedField("redirectId", data.redirectId);
    field("menuFilter", data.menuFilter);
    field("disableReasons", data.disableReasons);
    // Both conditions must hold: "Home" at 1290 takes the other branch, as the parser filled
    // data.offers then. Scripts find either list under "offers", but the entries differ in their
    // keys, and banners come with the home layout alone.
    if (data.categoryName == "Home" && g_game.getClientVersion() >= HomeLayoutVersion) {
        field("offers", data.homeOffers);
        field("banners", data.banners);
        field("bannerDelay", data.bannerDelay);
    } else {
        field("offers", data.offers);
    }
    // Compared by exact name; for other categories the key is nil, which a script's test reads as
    // false.
    if (data.categoryName == "Search") field("tooManyResults", data.tooManyResults);
    return 1;
}
