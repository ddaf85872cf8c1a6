/*
 * Checks how store messages become script events at different client versions. Each table row
 * gives a version, the features switched on, the bytes in hex and the expected events in order; a
 * trailing true means the read must fail. Versions add, drop or resize fields, so nearby versions
 * are tried with similar bytes. Small helpers build the repeated parts of the messages and of the
 * expected text, whose keys are in alphabetical order. The last test works without a table because
 * it also looks at the player's stored balances.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/storemarketfixture.h"

namespace {

using storemarket::MessageCase;
using StoreMessagesTest = storemarket::StoreMarketTest;

// The category records as the scripts see them.
std::string category(const std::string& name, const std::string& parent, const std::string& subCategories = "{}",
                     int state = 0, const std::string& icons = "{}")
{
    // A top category has no parent key.
    const std::string parentKey = parent.empty() ? "" : ", parent=\"" + parent + "\"";
    // The optional parent goes between name and state to keep the keys sorted. Icons and
    // sub-categories are passed as finished lists in braces.
    return "{icons=" + icons + ", name=\"" + name + "\"" + parentKey + ", state=" + std::to_string(state) +
           ", subCategories=" + subCategories + "}";
}

// Covers message FB. The list is flat on the wire, with each entry naming its parent, and the
// resulting tree is two levels deep. D names B, itself a child of A, so it is left out of both the
// list and B's children.
TEST_F(StoreMessagesTest, CategoryTree)
{
    const std::string b = category("B", "A");
    const std::string c = category("C", "A");
    // B and C are expected twice: nested in A's subCategories and again as entries of their own in
    // the outer list.
    const std::string tree =
        "onParseStoreGetCategories({" + category("A", "", "{" + b + ", " + c + "}") + ", " + b + ", " + c + "})";
    // At 1100 one byte stands before the count: 01 announces two u32 balances, 00 none. At 1101
    // that byte is gone and the count comes first. The 1332 row puts an E0 message right behind 07
    // 08, and its error event shows that exactly those two bytes were passed over.
    const std::vector<MessageCase> cases = {
        {"A, then B and C under A",
         1291,
         {},
         // count 3; each: name, icon count, parent
         "FB 03 00  01 00 41 00 00 00  01 00 42 00 01 00 41  01 00 43 00 01 00 41",
         {tree}},
        {"D under B and E under an unknown parent are dropped; B keeps no children",
         1291,
         {},
         "FB 05 00  01 00 41 00 00 00  01 00 42 00 01 00 41  01 00 44 00 01 00 42  01 00 45 00 01 00 5A"
         "  01 00 43 00 01 00 41",
         {tree}},
        {"feature 74: the state before the icons",
         1291,
         {74},
         "FB 01 00  01 00 41  05  02 01 00 78 01 00 79  00 00",
         {"onParseStoreGetCategories({" + category("A", "", "{}", 5, "{\"x\", \"y\"}") + "})"}},
        {"below 1291 an unused string follows the name",
         1101,
         {},
         "FB 01 00  01 00 41  01 00 7A  00  00 00",
         {"onParseStoreGetCategories({" + category("A", "") + "})"}},
        {"1100: the resource balances come first",
         1100,
         {},
         // present, 16 for type 90, 32 for type 91; then no categories
         "FB 01 10 00 00 00 20 00 00 00  00 00",
         {"onResourcesBalanceChange(16, 0, 90)", "onResourcesBalanceChange(32, 0, 91)",
          "onParseStoreGetCategories({})"}},
        {"1100: no balances, one category with the unused string",
         1100,
         {},
         "FB 00  01 00  01 00 41 00 00 00 00 00",
         {"onParseStoreGetCategories({" + category("A", "") + "})"}},
        {"1101: the same bytes start with the count (256) and end short",
         1101,
         {},
         "FB 00  01 00  01 00 41 00 00 00 00 00",
         {},
         true},
        {"1332: two bytes after the categories",
         1332,
         {},
         "FB 00 00 07 08  E0 01 01 00 65",
         {"onParseStoreGetCategories({})", "onParseStoreError(\"e\", 1)"}},
        {"a count beyond the categories present", 1291, {}, "FB FF FF  01 00 41 00 00 00", {}, true},
    };
    check(cases);
}

// The header of an offers message from 1291: name, redirect id, unused byte, no menu filters,
// an empty skipped block; the disable reasons from 1310 are appended by the caller.
std::string offersHeader(const std::string& name)
{
    // The name must be hex text with its u16 length in front. What the caller adds starts with the
    // u16 offer count below 1310, and with the u16 reason count from 1310 on.
    return "FC " + name + " 00 00 00 00  00  00  00 00 ";
}

const std::string Category = "01 00 43";
// Left open inside the offers list, so each user has to close it with "}, redirectId=0})". It
// fixes disableReasons as empty, which is why the 1310 row, with a reason to show, spells out its
// whole text.
const std::string ProductsC = "{categoryName=\"C\", disableReasons={}, menuFilter={}, offers={";

// Covers the home page form of message FC. From 1291 the exact name Home selects its own offer
// layout, a banner list and the event onParseStoreCreateHome. The names home and Search, and Home
// at 1100, lead to onParseStoreCreateProducts.
TEST_F(StoreMessagesTest, HomePage)
{
    // The skipped block starts with its length, so 02 00 passes over AA BB; in the last row it
    // claims 255 bytes with two present. The unused byte and the reason follow just when the
    // disabled flag is 01, and the second offer goes straight on without them. At 1300 the reason
    // is a u16 index, 07 00; at 1291 it is the string "r", whose text does not reach the event and
    // leaves the index at 0.
    const std::vector<MessageCase> cases = {
        {"Home at 1300: a disabled offer, then one that is not",
         1300,
         {},
         "FC  04 00 48 6F 6D 65  2A 00 00 00  00  01 01 00 66  02 00 AA BB  02 00"
         // name, unknown byte, id, unknown u16, price, coin type
         "  01 00 61  09  05 00 00 00  06 00  64 00 00 00  01"
         // disabled, unused byte, reason 7; unknown byte 2; type 0 and its icon
         "  01  00  07 00  02  00 01 00 69"
         // try-on, collection, popularity, new until, user configuration, products capacity
         "  00  03 00  04 00  08 00 00 00  01  02 00"
         "  01 00 62  00  06 00 00 00  00 00  0A 00 00 00  00"
         // not disabled; type 2: sex 128, four colours
         "  00  00  02 80 00 01 02 03 04"
         "  01  00 00  00 00  00 00 00 00  00  00 00"
         // one banner: image, type, offer id, two bytes; the delay
         "  01  01 00 70  02  05 00 00 00  03  04  0A",
         {"onParseStoreCreateHome({bannerDelay=10, banners={{bannerType=2, image=\"p\", offerId=5, unknownByte1=3, "
          "unknownByte2=4}}, categoryName=\"Home\", disableReasons={}, menuFilter={\"f\"}, offers={"
          "{coinType=1, collection=3, disabledReasonIndex=7, icon=\"i\", id=5, name=\"a\", popularityScore=4, "
          "price=100, productsCapacity=2, stateNewUntil=8, tryOnType=0, type=0, unknownByte=9, unknownByte2=2, "
          "unknownU16=6, userConfiguration=1}, "
          "{coinType=0, collection=0, disabledReasonIndex=0, id=6, name=\"b\", outfit={lookBody=2, lookFeet=4, "
          "lookHead=1, lookLegs=3}, popularityScore=0, price=10, productsCapacity=0, sexId=128, stateNewUntil=0, "
          "tryOnType=1, type=2, unknownByte=0, unknownByte2=0, unknownU16=0, userConfiguration=0}}, "
          "redirectId=42})"}},
        {"Home at 1291: the reason is a string; type 5 reads nothing of its own",
         1291,
         {},
         offersHeader("04 00 48 6F 6D 65") + "01 00" +
             "  01 00 61 00 01 00 00 00 00 00 00 00 00 00 00  01 00 01 00 72  00 05"
             "  00 00 00 00 00 00 00 00 00 00 00 00  00 00",
         {"onParseStoreCreateHome({bannerDelay=0, banners={}, categoryName=\"Home\", disableReasons={}, "
          "menuFilter={}, offers={{coinType=0, collection=0, disabledReasonIndex=0, id=1, name=\"a\", "
          "popularityScore=0, price=0, productsCapacity=0, stateNewUntil=0, tryOnType=0, type=5, unknownByte=0, "
          "unknownByte2=0, unknownU16=0, userConfiguration=0}}, redirectId=0})"}},
        {"home in lower case is an ordinary category",
         1291,
         {},
         offersHeader("04 00 68 6F 6D 65") + "00 00",
         {"onParseStoreCreateProducts({categoryName=\"home\", disableReasons={}, menuFilter={}, offers={}, "
          "redirectId=0})"}},
        {"Search reads the too-many-results flag",
         1291,
         {},
         offersHeader("06 00 53 65 61 72 63 68") + "00 00  01",
         {"onParseStoreCreateProducts({categoryName=\"Search\", disableReasons={}, menuFilter={}, offers={}, "
          "redirectId=0, tooManyResults=true})"}},
        {"Home below 1291 is the old layout",
         1100,
         {},
         "FC 04 00 48 6F 6D 65 00 00",
         {"onParseStoreCreateProducts({categoryName=\"Home\", disableReasons={}, menuFilter={}, offers={}, "
          "redirectId=0})"}},
        {"a skipped block longer than the message", 1291, {}, "FC 01 00 43 00 00 00 00 00 00 FF 00 01 02", {}, true},
    };
    check(cases);
}

// Covers the ordinary category form of message FC from 1305 to 1311. In the rows below 1310 the
// offer also reports fields such as price, state and description that this layout does not send
// per offer, at 0 or empty. From 1310 those keys are gone, and sub-offers keep numbers and flags
// only.
TEST_F(StoreMessagesTest, OffersAndSubOffers)
{
    // Offer "o" with no sub-offers, type 0 and its icon "i", try-on 0.
    const std::string iconOffer = "01 00 6F  00  00 01 00 69  00";
    // Popularity 0, new until 0, not configurable, no products.
    const std::string tail = "00 00  00 00 00 00  00  00 00";
    // At 1305 the sub-offer's state 2 brings two more u32 values, valid until 16 and base price
    // 32; state 0 in the 1310 row brings neither. productsCapacity is the number of products
    // listed, 1 for the single "x". The configurable byte is read at 1305 too but is reported from
    // 1310. An empty unused string is 00 00, as long as the u16 collection that replaces it at
    // 1311, so the 1310 row sends "s" to tell the two layouts apart.
    const std::vector<MessageCase> cases = {
        {"1305: three reasons keep the third; the unused string; products read and dropped",
         1305,
         {},
         offersHeader(Category) +
             "01 00  01 00 6F  01"
             // sub-offer: id, count, price, coin type, disabled, three reasons, state 2, valid until, base price
             "  01 00 00 00  02 00  03 00 00 00  01  01  03 0A 00 0B 00 0C 00  02  10 00 00 00  20 00 00 00"
             // type 3, item 300, try-on, unused string, popularity 5, new until, configurable, one product
             "  03 2C 01  00  00 00  05 00  00 00 00 00  01  01 00  01 00 78 02 03 00",
         {"onParseStoreCreateProducts(" + ProductsC +
          "{basePrice=0, collection=0, description=\"\", disabled=false, id=0, itemId=300, name=\"o\", "
          "popularityScore=5, price=0, productsCapacity=1, state=0, stateNewUntil=0, subOffers={{basePrice=32, "
          "coinType=1, count=2, description=\"\", disabled=true, disabledReason=0, icons={}, id=1, name=\"\", "
          "parent=\"\", price=3, reasonIdDisable=12, state=2, validUntil=16}}, tryOnType=0, type=3}}, "
          "redirectId=0})"}},
        {"1309: the offer carries its description and prices",
         1309,
         {},
         offersHeader(Category) + "01 00 " + iconOffer + " 00 00 " + tail,
         {"onParseStoreCreateProducts(" + ProductsC +
          "{basePrice=0, collection=0, description=\"\", disabled=false, icon=\"i\", id=0, name=\"o\", "
          "popularityScore=0, price=0, productsCapacity=0, state=0, stateNewUntil=0, subOffers={}, tryOnType=0, "
          "type=0}}, redirectId=0})"}},
        {"1310: disable reasons, configurable, sub-offers with numbers only; type 4",
         1310,
         {},
         offersHeader(Category) + "01 00 02 00 6E 6F  01 00  01 00 6F  01"
                                  "  01 00 00 00  02 00  03 00 00 00  00  00  00"
                                  // type 4: sex, male and female outfits, colours; try-on 1, unused string "s"
                                  "  04 01 10 00 11 00 01 02 03 04  01  01 00 73  05 00  09 00 00 00  01  00 00",
         {"onParseStoreCreateProducts({categoryName=\"C\", disableReasons={\"no\"}, menuFilter={}, offers={"
          "{collection=0, configurable=true, femaleOutfitId=17, maleOutfitId=16, name=\"o\", outfitBody=2, "
          "outfitFeet=4, outfitHead=1, outfitLegs=3, popularityScore=5, productsCapacity=0, sex=1, stateNewUntil=9, "
          "subOffers={{coinType=0, count=2, disabled=false, id=1, price=3, state=0}}, tryOnType=1, type=4}}, "
          "redirectId=0})"}},
        {"1311: the collection instead of the string; type 2",
         1311,
         {},
         offersHeader(Category) + "00 00  01 00  01 00 6F  00  02 20 00 01 02 03 04  00  07 00 " + tail,
         {"onParseStoreCreateProducts(" + ProductsC +
          "{collection=7, configurable=false, name=\"o\", outfitBody=2, outfitFeet=4, outfitHead=1, outfitId=32, "
          "outfitLegs=3, popularityScore=0, productsCapacity=0, stateNewUntil=0, subOffers={}, tryOnType=0, type=2}}, "
          "redirectId=0})"}},
        {"an offer count beyond the offers present",
         1309,
         {},
         offersHeader(Category) + "FF FF " + iconOffer + " 00 00 " + tail,
         {},
         true},
    };
    // The last row claims 65535 offers and holds one whole offer. Not even that one is reported,
    // because the products event is raised after the full list has been read.
    check(cases);
}

// Covers the older layout of message FC, in which each offer carries its own id, texts and price.
TEST_F(StoreMessagesTest, OldOfferLayout)
{
    // Two conditions are told apart here. The disabled reason needs feature 74 alone, while the
    // time limit and base price are absent at 1096 even with it. All three rows send state 2, so
    // the state cannot explain the difference. Without the feature the disabled flag 01 is
    // followed directly by 00, the icon count. An offer with the icons a and b reports just b, but
    // a sub-offer keeps its icons as a list.
    const std::vector<MessageCase> cases = {
        {"feature 74: time limit, base price and the disabled reason",
         1100,
         {74},
         // name; one offer: id, name, description, price, state 2, new until, base price
         "FC 01 00 43  01 00  05 00 00 00  01 00 6E  01 00 64  64 00 00 00  02  09 00 00 00  78 00 00 00"
         // disabled and its reason, two icons (the last is kept), one sub-offer
         "  01  01 00 72  02 01 00 61 01 00 62  01 00  01 00 73  00 00  01 01 00 69  01 00 70",
         {"onParseStoreCreateProducts(" + ProductsC +
          "{basePrice=120, collection=0, description=\"d\", disabled=true, icon=\"b\", id=5, name=\"n\", "
          "popularityScore=0, price=100, productsCapacity=0, reasonIdDisable=\"r\", state=2, stateNewUntil=9, "
          "subOffers={{coinType=0, count=0, description=\"\", disabled=false, icons={\"i\"}, id=0, name=\"s\", "
          "parent=\"p\", price=0, state=0}}, tryOnType=0, type=0}}, redirectId=0})"}},
        {"1096 with feature 74: the reason, but no time fields",
         1096,
         {74},
         "FC 01 00 43  01 00  05 00 00 00  01 00 6E  00 00  00 00 00 00  02  01  01 00 72  00  00 00",
         {"onParseStoreCreateProducts(" + ProductsC +
          "{basePrice=0, collection=0, description=\"\", disabled=true, icon=\"\", id=5, name=\"n\", "
          "popularityScore=0, price=0, productsCapacity=0, reasonIdDisable=\"r\", state=2, stateNewUntil=0, "
          "subOffers={}, tryOnType=0, type=0}}, redirectId=0})"}},
        {"without feature 74 neither the time fields nor the reason",
         1100,
         {},
         "FC 01 00 43  01 00  05 00 00 00  01 00 6E  00 00  00 00 00 00  02  01  00  00 00",
         {"onParseStoreCreateProducts(" + ProductsC +
          "{basePrice=0, collection=0, description=\"\", disabled=true, icon=\"\", id=5, name=\"n\", "
          "popularityScore=0, price=0, productsCapacity=0, reasonIdDisable=\"\", state=2, stateNewUntil=0, "
          "subOffers={}, tryOnType=0, type=0}}, redirectId=0})"}},
    };
    check(cases);
}

TEST_F(StoreMessagesTest, HistoryPurchaseCoinsAndErrors)
{
    // Amounts are signed: FB FF FF FF is -5 and F6 FF FF FF is -10. The rows below 1291 send no
    // value B and report 1. At 1096 the bytes 07 00 08 are passed over and both page numbers are
    // 0. In the 1290 purchase the coins 10 and 5 stand behind the text, yet their event comes
    // first. The EA message behind F2 00 shows that a message without an update ends after one
    // byte.
    const std::vector<MessageCase> cases = {
        {"history at 1291",
         1291,
         {},
         // page 1 of 3; one entry: unused u32, time 16, value A, amount -5, value B, description, unused byte
         "FD 01 00 00 00 03 00 00 00 01  09 00 00 00  10 00 00 00  01  FB FF FF FF  02  01 00 78  05",
         {"onParseStoreGetHistory(1, 3, {{16, 1, -5, 2, \"x\"}})"}},
        {"history at 1100: value B is 1",
         1100,
         {},
         "FD 02 00 00 00 04 00 00 00 01  10 00 00 00  00  0A 00 00 00  01 00 79",
         {"onParseStoreGetHistory(2, 4, {{16, 0, 10, 1, \"y\"}})"}},
        {"history below 1097: no pages",
         1096,
         {},
         "FD 07 00 08 01  10 00 00 00  00  F6 FF FF FF  00 00",
         {"onParseStoreGetHistory(0, 0, {{16, 0, -10, 1, \"\"}})"}},
        {"purchase at 1291", 1291, {}, "FE 00 02 00 6F 6B", {"onParseStoreGetPurchaseStatus(\"ok\")"}},
        {"purchase at 1290: the coins first",
         1290,
         {},
         "FE 00 02 00 6F 6B 0A 00 00 00 05 00 00 00",
         {"onParseStoreGetCoin(10, 5)", "onParseStoreGetPurchaseStatus(\"ok\")"}},
        {"offer description", 1291, {}, "EA 07 00 00 00 01 00 64", {"onParseStoreOfferDescriptions(7, \"d\")"}},
        {"coins not updating: one byte",
         1291,
         {},
         "F2 00  EA 07 00 00 00 00 00",
         {"onParseStoreOfferDescriptions(7, \"\")"}},
        {"coins", 1291, {}, "F2 01 00 00 0A 00 00 00 05 00 00 00 00 00 00 00", {"onParseStoreGetCoin(10, 5)"}},
        {"coins with feature 92: one more u32",
         1291,
         {92},
         "F2 01 00 00 0A 00 00 00 05 00 00 00 00 00 00 00 00 00 00 00",
         {"onParseStoreGetCoin(10, 5)"}},
        {"coins below 1291: one byte", 1290, {}, "F2 05", {}},
        {"store error: type, then message", 1291, {}, "E0 03 01 00 65", {"onParseStoreError(\"e\", 3)"}},
    };
    check(cases);
}

TEST_F(StoreMessagesTest, ResourceBalancesInFrontOfTheTree)
{
    // Only a balance that changes is raised; both are stored.
    version(1100);
    // Type 91 already holds 32, the amount the message will send, so its update must stay silent.
    // clearEvents() then drops whatever this preparation raised.
    player->setResourceBalance(91, 32);
    clearEvents();
    // After the flag 01 come 16 for type 90 and 32 for type 91, then an empty category list.
    protocol->receive(storemarket::bytes("FB 01 10 00 00 00 20 00 00 00 00 00"));
    EXPECT_EQ(events(),
              (std::vector<std::string>{"onResourcesBalanceChange(16, 0, 90)", "onParseStoreGetCategories({})"}));
    EXPECT_EQ(player->getResourceBalance(90), 16u);
    EXPECT_EQ(player->getResourceBalance(91), 32u);
    // Types 0 and 1 make up the total: 5 + 7 is 12. The 16 and 32 still stored under 90 and 91
    // must not be counted in.
    player->setResourceBalance(0, 5);
    player->setResourceBalance(1, 7);
    EXPECT_EQ(player->getTotalMoney(), 12u);
}

} // namespace
