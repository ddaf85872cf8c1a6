/*
 * Feeds hand-typed hex bodies of the market messages 0xF6, 0xF8 and 0xF9 to the game protocol and
 * compares the script events they raise with expected text. Each table row gives a client version,
 * extra features, the body and its events, so neighbouring rows show where the layout changes
 * between versions. The closing true stands on the rows whose body runs out before it is read
 * whole. The tests share the fixture's player, protocol, event record and log, so the player has
 * to be set before the rows that depend on it are checked.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "client/storemarketfixture.h"

namespace {

using storemarket::MessageCase;
using MarketMessagesTest = storemarket::StoreMarketTest;

// n empty description texts.
std::string emptyTexts(int n)
{
    // An empty text is just its u16 length of 0, so emptyTexts(2) gives " 00 00 00 00". The
    // leading space lets the result follow another byte pair directly.
    std::string hex;
    for (int i = 0; i < n; ++i) hex += " 00 00";
    return hex;
}

// A browse offer of type 2 at 1281: timestamp 16, counter 7, item 100, amount 5, price 1000 (u64).
const std::string OwnHistoryOffer = " 10 00 00 00  07 00  64 00  05 00  E8 03 00 00 00 00 00 00";

TEST_F(MarketMessagesTest, Enter)
{
    // 6 differs from the 3 in the 949 body, so the events tell a vocation taken from the player
    // from one read off the wire.
    player->setVocation(6);
    // In the first body 05 is the lead byte and 02 00 the item count. Item 200 (C8 00) is
    // classified, so tier 3 precedes its amount 7; item 100 goes straight to its amount 9 and is
    // reported with tier 0. The older lead value 01 02 reads low byte first as 1 + 2 * 256 = 513.
    const std::vector<MessageCase> cases = {
        {"1281: byte a, then items with a tier for classified ones",
         1281,
         {},
         "F6 05 02 00  C8 00 03 07 00  64 00 09 00",
         {"onMarketEnter({{200, 3, 7}, {100, 0, 9}}, 5, -1, -1)"}},
        {"1280: u64 lead value, the player's vocation, no tiers",
         1280,
         {},
         "F6 01 02 00 00 00 00 00 00  04  01 00  C8 00 07 00",
         {"onMarketEnter({{200, 7}}, 4, 513, 6)"}},
        {"980: u32 lead value",
         980,
         {},
         "F6 01 02 00 00  04  01 00  C8 00 07 00",
         {"onMarketEnter({{200, 7}}, 4, 513, 6)"}},
        {"949: the vocation byte", 949, {}, "F6 01 02 00 00  03  04  00 00", {"onMarketEnter({}, 4, 513, 3)"}},
        {"an item count beyond the items", 1281, {}, "F6 05 03 00  64 00 09 00", {}, true},
    };
    check(cases);

    // Without a local player the vocation is 0.
    player = nullptr;
    check({{"1280 without a player",
            1280,
            {},
            "F6 01 02 00 00 00 00 00 00  04  00 00",
            {"onMarketEnter({}, 4, 513, 0)"}}});
}

TEST_F(MarketMessagesTest, DetailDescriptionsAndStatistics)
{
    const std::string wideRow =
        "01  05 00 00 00  01 00 00 00 00 00 00 00  02 00 00 00 00 00 00 00  03 00 00 00 00 00 00 00";
    // Only non-empty texts reach the event, so a marked last text proves how many were read. At
    // 1281 "a" is number 1, 14 empty texts are 2 to 15, 16 is skipped, five more are 17 to 21, and
    // "z" lands on 22. In the short 1510 body the two closing zero bytes serve as the 26th text's
    // length, which leaves nothing for the row counts.
    const std::vector<MessageCase> cases = {
        {"1281: 22 numbers without 16, a tier, u64 values",
         1281,
         {},
         "F8 C8 00 04  01 00 61" + emptyTexts(14) + emptyTexts(5) + " 01 00 7A  " + wideRow + "  00",
         {"onMarketDetail(200, {1=\"a\", 22=\"z\"}, {{T, 0, 5, 1, 2, 3}}, {}, 4)"}},
        {"1282: 23 numbers",
         1282,
         {},
         "F8 64 00  01 00 61" + emptyTexts(14) + emptyTexts(6) + " 01 00 77  00 00",
         {"onMarketDetail(100, {1=\"a\", 23=\"w\"}, {}, {}, 0)"}},
        {"1282 with feature 110: number 16 is on the wire",
         1282,
         {110},
         "F8 64 00  01 00 61" + emptyTexts(14) + " 01 00 73" + emptyTexts(6) + " 01 00 77  00 00",
         {"onMarketDetail(100, {1=\"a\", 16=\"s\", 23=\"w\"}, {}, {}, 0)"}},
        {"1100: 17 numbers, u32 values in the second list, no tier",
         1100,
         {},
         "F8 C8 00" + emptyTexts(15) + " 01 00 71  00  01 02 00 00 00 07 00 00 00 08 00 00 00 09 00 00 00",
         {"onMarketDetail(200, {17=\"q\"}, {}, {{T, 1, 2, 7, 8, 9}}, 0)"}},
        {"1099: 15 numbers", 1099, {}, "F8 64 00" + emptyTexts(15) + " 00 00", {"onMarketDetail(100, {}, {}, {}, 0)"}},
        {"1270: 22 numbers", 1270, {}, "F8 64 00" + emptyTexts(21) + " 00 00", {"onMarketDetail(100, {}, {}, {}, 0)"}},
        {"1500: 25 numbers", 1500, {}, "F8 64 00" + emptyTexts(24) + " 00 00", {"onMarketDetail(100, {}, {}, {}, 0)"}},
        {"1510: 26 numbers", 1510, {}, "F8 64 00" + emptyTexts(25) + " 00 00", {"onMarketDetail(100, {}, {}, {}, 0)"}},
        {"1510 short of one number", 1510, {}, "F8 64 00" + emptyTexts(24) + " 00 00", {}, true},
    };
    // The day time is now, one day back, in seconds since 1970; the rows show it as T.
    const auto before = static_cast<uint32_t>(std::time(nullptr)) - 86400;
    check(cases, [before](const MessageCase& c, std::vector<std::string>& raised) {
        // Cases without a row carry no day time, and the script below would index a first row that
        // is not there.
        if (raised.empty() || c.events.empty() || c.events[0].find("{T,") == std::string::npos) return;
        // Arguments 3 and 4 are the two row lists; the first one that has rows supplies the day
        // time.
        runLua("local args = g_game.args.onMarketDetail\n"
               "local rows = #args[3] > 0 and args[3] or args[4]\n"
               "g_game.dayTime = rows[1][1]");
        g_lua.loadBuffer("return g_game.dayTime", "@market");
        g_lua.safeCall(0, 1);
        const auto dayTime = static_cast<uint32_t>(g_lua.popValue<double>());
        // Taken after the parse, so before and after bracket the moment the handler read the
        // clock, even if a second passes in between.
        const auto after = static_cast<uint32_t>(std::time(nullptr)) - 86400;
        EXPECT_GE(dayTime, before) << c.name;
        EXPECT_LE(dayTime, after) << c.name;
        const std::string shown = "{" + std::to_string(dayTime) + ",";
        // The replacement no longer contains the number, so each pass removes one match and the
        // loop ends.
        for (std::size_t at = raised[0].find(shown); at != std::string::npos; at = raised[0].find(shown))
            raised[0].replace(at, shown.size(), "{T,");
    });
}

TEST_F(MarketMessagesTest, Browse)
{
    // Each offer raises its own event as it is read, and onMarketBrowse follows only once both
    // lists are complete. That is why the 0xFFFFFFFF count still yields two offer events but no
    // browse event. The leading 0 or 1 of an offer tells which list it came from.
    const std::vector<MessageCase> cases = {
        {"1281, type 2, one offer",
         1281,
         {},
         "F9 02 01 00 00 00 10 00 00 00 07 00 64 00 05 00 E8 03 00 00 00 00 00 00 00 00 00 00",
         {"onMarketReadOffer(0, 5, 7, 100, \"\", 1000, 0, 16, 2, 0)",
          "onMarketBrowse({{0, 5, 7, 100, 1000, 0, 16, 2, 0}}, {\"\"})"}},
        {"1281, type 1: item, tier of a classified item and state, in the second list",
         1281,
         {},
         "F9 01  00 00 00 00  01 00 00 00  10 00 00 00  07 00  C8 00 02  05 00  E8 03 00 00 00 00 00 00  03",
         {"onMarketReadOffer(1, 5, 7, 200, \"\", 1000, 3, 16, 1, 2)",
          "onMarketBrowse({{1, 5, 7, 200, 1000, 3, 16, 1, 2}}, {\"\"})"}},
        {"1281, type 3 and item 100: names, no item ids",
         1281,
         {},
         "F9 03 64 00  01 00 00 00  10 00 00 00  07 00  05 00  E8 03 00 00 00 00 00 00  03 00 42 6F 62  00 00 00 00",
         {"onMarketReadOffer(0, 5, 7, 100, \"Bob\", 1000, 0, 16, 100, 0)",
          "onMarketBrowse({{0, 5, 7, 100, 1000, 0, 16, 100, 0}}, {\"Bob\"})"}},
        {"1281, type 3 and a classified item: its tier byte is dropped",
         1281,
         {},
         "F9 03 C8 00 04  00 00 00 00  00 00 00 00",
         {"onMarketBrowse({}, {})"}},
        {"1280, 65535 behaves as type 1: u32 price, no tier",
         1280,
         {},
         "F9 FF FF  01 00 00 00  10 00 00 00  07 00  C8 00  05 00  E8 03 00 00  03  00 00 00 00",
         {"onMarketReadOffer(0, 5, 7, 200, \"\", 1000, 3, 16, 65535, 0)",
          "onMarketBrowse({{0, 5, 7, 200, 1000, 3, 16, 65535, 0}}, {\"\"})"}},
        {"1280, 65534 behaves as type 2",
         1280,
         {},
         "F9 FE FF  00 00 00 00  01 00 00 00  10 00 00 00  07 00  C8 00  05 00  E8 03 00 00",
         {"onMarketReadOffer(1, 5, 7, 200, \"\", 1000, 0, 16, 65534, 0)",
          "onMarketBrowse({{1, 5, 7, 200, 1000, 0, 16, 65534, 0}}, {\"\"})"}},
        {"both counts 0", 1281, {}, "F9 02 00 00 00 00 00 00 00 00", {"onMarketBrowse({}, {})"}},
        {"a first count of 0xFFFFFFFF with two offers present",
         1281,
         {},
         "F9 02 FF FF FF FF" + OwnHistoryOffer + OwnHistoryOffer,
         {"onMarketReadOffer(0, 5, 7, 100, \"\", 1000, 0, 16, 2, 0)",
          "onMarketReadOffer(0, 5, 7, 100, \"\", 1000, 0, 16, 2, 0)"},
         true},
    };
    check(cases);

    // 0xF7 is no market message.
    version(1281);
    clearEvents();
    // Starting the log afresh ties the warning found below to this one message.
    log.restart();
    protocol->receive(storemarket::bytes("F7 01"));
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(log.contains("Unhandled opcode 0xF7")) << log.all();
}

} // namespace
