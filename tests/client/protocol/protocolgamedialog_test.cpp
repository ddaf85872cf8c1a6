/*
 * Feeds hand-built server records for windows, dialogs, lists and trackers to the protocol parser
 * and compares the script events that come out with expected text. A case holds a title, a client
 * version, the enabled feature numbers, the record's bytes and the expected events in order, and
 * check runs it through the shared fixture. Record layouts depend on version and features, so
 * neighbouring cases often differ in little else. Where bytes are dropped or a record raises no
 * event, a hint record behind it proves that reading stopped at the right byte. Two tests also
 * drive the protocol object directly, because they depend on the log or the clock.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/cyclopediafixture.h"
#include "client/game/game.h"
#include "framework/core/clock.h"

namespace {

using namespace cyclopedia;
using storemarket::MessageCase;
using DialogMessagesTest = CyclopediaTest;

// A record after the one under test: it is read as its own record only when the first ended
// where its layout does.
const std::string Hint = " DC 05";
const std::string HintEvent = "onTutorialHint(5)";

TEST_F(DialogMessagesTest, InspectionAndEditing)
{
    // In both inspection records the first byte (0, then 2) and the 9 before the name appear
    // nowhere in the event. With feature 117 on in both plain edit-text cases, only 1010 has "tip"
    // between item id 100 and the 50. A reader that stopped after the bare id there would take the
    // tooltip's length prefix for the 50 and never reach the hint. The edit list sends 3 and then
    // 9, and the event swaps them.
    const std::vector<MessageCase> cases = {
        {"an item inspection without imbuements or descriptions",
         1300,
         {},
         "76" + u8(0) + u8(4) + u32(7) + u8(9) + str("N") + u16(100) + u8(0) + u8(0),
         {"onParseItemDetail({creatureId=7, descriptions={}, imbuements={}, inspectionType=4, item=item 100, "
          "name=\"N\"})"}},
        {"an item inspection with imbuements and descriptions",
         1300,
         {},
         "76" + u8(2) + u8(4) + u32(7) + u8(9) + str("N") + u16(200) + u8(2) + u16(5) + u16(6) + u8(1) + str("k") +
             str("v"),
         {"onParseItemDetail({creatureId=7, descriptions={{key=\"k\", value=\"v\"}}, imbuements={5, 6}, "
          "inspectionType=4, item=item 200, name=\"N\"})"}},
        {"inspection state", 1300, {}, "77" + u32(5) + u8(1), {"onInspectionState(5, 1)"}},
        // The tooltip of feature 117 shows whether a whole item was read.
        {"edit text at 1009: a plain item id",
         1009,
         {117},
         "96" + u32(1) + u16(100) + u16(50) + str("a") + str("b") + Hint,
         {"onEditText(1, 100, 50, \"a\", \"b\", \"\")", HintEvent}},
        {"edit text at 1010: a whole item",
         1010,
         {117},
         "96" + u32(1) + u16(100) + str("tip") + u16(50) + str("a") + str("b") + Hint,
         {"onEditText(1, 100, 50, \"a\", \"b\", \"\")", HintEvent}},
        {"edit text at 1281 with feature 51: a dropped byte and the third text",
         1281,
         {51},
         "96" + u32(1) + u16(100) + u16(50) + str("a") + str("b") + u8(0) + str("c"),
         {"onEditText(1, 100, 50, \"a\", \"b\", \"c\")"}},
        {"edit list: the id first in the event",
         1300,
         {},
         "97" + u8(3) + u32(9) + str("t"),
         {"onEditList(9, 3, \"t\")"}},
    };
    check(cases);
}

// Follows the record as it grows: a first-to-last range, then counted lists, then mode bytes and
// skipped bytes from 1281. The mounted preview runs by hand after the table, because its logged
// errors have to be looked at one by one.
TEST_F(DialogMessagesTest, OutfitWindow)
{
    // An item look: the preview creature needs a thing type.
    const std::string ItemOutfit = " 00" + u16(100);
    // Ends the event with five empty lists: the familiars and the four lists that feature 118
    // adds. Cases with neither feature 123 nor 118 share it.
    const std::string none = "{}, {}, {}, {}, {})";
    // The mode byte that follows an entry from 1281 is left out, so the same entry serves both
    // layouts and the newer cases append the mode themselves.
    const std::string outfitEntry = u16(128) + str("o") + u8(3);
    const std::string mountEntry = u16(368) + str("m");
    // A range includes both ends, so 128 to 130 gives three entries, while 128 to 127 gives none.
    // Feature 42 widens the look type, hence the extra 00 in front of ItemOutfit. In the 1281
    // layout a mode of 1 brings a u32 with it and a mode of 0 does not: familiar 7 has five bytes
    // after its name, familiar 8 only one. Three single bytes then precede the lists of feature
    // 118. The last case promises nine outfits and sends none, so it expects the read to fail
    // without an event.
    const std::vector<MessageCase> cases = {
        {"without feature 49: the range 128 to 130",
         1100,
         {},
         "C8" + ItemOutfit + u8(128) + u8(130),
         {"onOpenOutfitWindow(object, {{128, \"\", 0, 0}, {129, \"\", 0, 0}, {130, \"\", 0, 0}}, nil, {}, " + none}},
        {"without feature 49: 128 to 127 is empty",
         1100,
         {},
         "C8" + ItemOutfit + u8(128) + u8(127),
         {"onOpenOutfitWindow(object, {}, nil, {}, " + none}},
        {"feature 42: u16 look types",
         1100,
         {42},
         "C8 00" + ItemOutfit + u16(300) + u16(301),
         {"onOpenOutfitWindow(object, {{300, \"\", 0, 0}, {301, \"\", 0, 0}}, nil, {}, " + none}},
        {"below 1281 with features 49 and 12: u8 counts, no modes",
         1100,
         {49, 12},
         "C8" + ItemOutfit + u16(0) + u8(1) + outfitEntry + u8(1) + mountEntry,
         {"onOpenOutfitWindow(object, {{128, \"o\", 3, 0}}, object, {{368, \"m\", 0}}, " + none}},
        {"1281 without a mount: six bytes skipped; modes, one with its u32",
         1281,
         {49, 12},
         "C8" + ItemOutfit + u16(0) + u32(0) + u16(0) + u16(1) + outfitEntry + u8(1) + u32(0) + u16(1) + mountEntry +
             u8(0) + u8(0) + u8(0) + u8(0) + Hint,
         {"onOpenOutfitWindow(object, {{128, \"o\", 3, 1}}, object, {{368, \"m\", 0}}, " + none, HintEvent}},
        {"familiars drop their mode; feature 118 adds four lists",
         1281,
         {49, 123, 118},
         "C8" + ItemOutfit + u16(1) + u16(2) + u16(3) + str("") + u32(0) + u16(0) + u16(0) + u16(2) + u16(7) +
             str("f") + u8(1) + u32(0) + u16(8) + str("g") + u8(0) + u8(0) + u8(0) + u8(0) + u8(1) + u16(1) + str("w") +
             u8(0) + u8(1) + u16(2) + str("e") + u8(1) + u16(3) + str("s"),
         {"onOpenOutfitWindow(object, {}, nil, {}, {{7, \"f\"}, {8, \"g\"}}, {{1, \"w\"}}, {}, {{2, \"e\"}}, "
          "{{3, \"s\"}})"}},
        {"an outfit count beyond the outfits", 1281, {49}, "C8" + ItemOutfit + u32(0) + u16(0) + u16(9), {}, true},
    };
    check(cases);

    // The mount's preview has no creature type to show here, which the session logs.
    version(1281, {49, 12});
    // The table above has already produced events and log lines; both are dropped so that the
    // checks below see this one record only.
    clearEvents();
    log.restart();
    // Mount 368 is not zero, so the u32 after it belongs to the outfit and just one u16 is skipped
    // before the outfit count. Without a mount the same six bytes are skipped as a whole, so the
    // sizes agree and the meaning differs.
    protocol->receive(storemarket::bytes("C8" + ItemOutfit + u16(368) + u32(0) + u16(0) + u16(0) + u16(0) + u8(0) +
                                         u8(0) + u8(0) + Hint));
    EXPECT_EQ(events(), (std::vector<std::string>{"onOpenOutfitWindow(object, {}, object, {}, " + none, HintEvent}))
        << "1281 with a mount: only the u16 after the outfit's own four bytes";
    // Accepts no error or several, as long as each one is the missing thing type; any other
    // message fails the test and is printed.
    for (const auto& error : log.errors()) EXPECT_NE(error.find("Invalid thing type"), std::string::npos) << error;
}

TEST_F(DialogMessagesTest, SearchQuestsAndVips)
{
    // The sixth search flag is 02 and still reads as true. Quest tracker ids need care from 1410:
    // the update sends 3 and then 4, the list sends 4 and then 3, and both events show 3 first.
    // Below 1410 the absent id is reported as 0, and the update also lacks its first text, which
    // becomes an empty string. Opcode D4 has two meanings: feature 96 makes it the group list,
    // otherwise it is a logout with state 0. In the same way, D3 without feature 35 has no status
    // byte and implies state 1.
    const std::vector<MessageCase> cases = {
        {"search options: six flags and four lists",
         1300,
         {},
         "CA 01 00 01 00 00 02" + u16(1) + str("a") + u16(0) + u16(0) + u16(2) + str("b") + str("c"),
         {"onReceiveExivaOptions(true, false, true, false, false, true, {\"a\"}, {}, {}, {\"b\", \"c\"})"}},
        {"quest log",
         1300,
         {},
         "F0" + u16(2) + u16(1) + str("q") + u8(1) + u16(2) + str("r") + u8(0),
         {"onQuestLog({{1, \"q\", true}, {2, \"r\", false}})"}},
        {"quest line below 1200: no ids",
         1199,
         {},
         "F1" + u16(5) + u8(1) + str("a") + str("b"),
         {"onQuestLine(5, {{\"a\", \"b\", 0}})"}},
        {"quest line from 1200: ids first on the wire, last in the entry",
         1200,
         {},
         "F1" + u16(5) + u8(1) + u16(9) + str("a") + str("b"),
         {"onQuestLine(5, {{\"a\", \"b\", 9}})"}},
        {"quest tracker of kind 2 is one byte", 1410, {}, "D0 02" + Hint, {HintEvent}},
        {"quest tracker update below 1410",
         1409,
         {},
         "D0 00" + u16(4) + str("b") + str("c"),
         {"onUpdateQuestTracker(0, 4, \"\", \"b\", \"c\")"}},
        {"quest tracker update from 1410",
         1410,
         {},
         "D0 00" + u16(3) + u16(4) + str("a") + str("b") + str("c"),
         {"onUpdateQuestTracker(3, 4, \"a\", \"b\", \"c\")"}},
        {"quest tracker list below 1410: the missing id first",
         1409,
         {},
         "D0 01" + u8(7) + u8(1) + u16(4) + str("a") + str("b") + str("c"),
         {"onQuestTracker(7, {{0, 4, \"a\", \"b\", \"c\"}})"}},
        {"quest tracker list from 1410: the second id first",
         1410,
         {},
         "D0 01" + u8(7) + u8(1) + u16(4) + u16(3) + str("a") + str("b") + str("c"),
         {"onQuestTracker(7, {{3, 4, \"a\", \"b\", \"c\"}})"}},
        {"VIP add without features",
         1300,
         {},
         "D2" + u32(5) + str("ann lee") + u8(1),
         {"onAddVip(5, \"ann lee\", 1, \"\", 0, false, {})"}},
        {"VIP add with details, groups and the name formatted",
         1300,
         {22, 52, 96},
         "D2" + u32(5) + str("ann lee") + str("d") + u32(3) + u8(1) + u8(2) + u8(2) + u8(1) + u8(4),
         {"onAddVip(5, \"Ann Lee\", 2, \"d\", 3, true, {1, 4})"}},
        {"VIP state without feature 35: online",
         1300,
         {},
         "D3" + u32(6) + Hint,
         {"onVipStateChange(6, 1, {})", HintEvent}},
        {"VIP state with feature 35: the status byte",
         1300,
         {35},
         "D3" + u32(6) + u8(2),
         {"onVipStateChange(6, 2, {})"}},
        {"VIP groups with feature 96",
         1300,
         {96},
         "D4" + u8(1) + u8(1) + str("g") + u8(1) + u8(3),
         {"onVipGroupChange({{1, \"g\", true}}, 3)"}},
        {"without feature 96 the message is a VIP logout", 1300, {}, "D4" + u32(6), {"onVipStateChange(6, 0, {})"}},
    };
    check(cases);
}

TEST_F(DialogMessagesTest, ModalDialogHintAndTrainingDialog)
{
    // Shared by both versions, up to but not including the final flag byte. Buttons and choices
    // are sent as text and then id, and the event turns them round, so "ok", 1 becomes {1, "ok"}.
    // The last two bytes, 1 and 2, are the button ids whose order depends on the version.
    const std::string dialog =
        "FA" + u32(1) + str("t") + str("m") + u8(1) + str("ok") + u8(1) + u8(1) + str("c") + u8(4) + u8(1) + u8(2);
    // The event keeps buttonA in front of buttonB. The same bytes 1, 2 therefore come out as 1, 2
    // at 970 and as 2, 1 at 971.
    const std::vector<MessageCase> cases = {
        {"modal dialog at 970: buttonA then buttonB",
         970,
         {},
         dialog + u8(1),
         {"onModalDialog(1, \"t\", \"m\", {{1, \"ok\"}}, 1, 2, {{4, \"c\"}}, true)"}},
        {"modal dialog at 971: buttonB then buttonA",
         971,
         {},
         dialog + u8(0),
         {"onModalDialog(1, \"t\", \"m\", {{1, \"ok\"}}, 2, 1, {{4, \"c\"}}, false)"}},
        {"tutorial hint", 1300, {}, "DC 09", {"onTutorialHint(9)"}},
    };
    check(cases);

    // The training dialog goes to the local player's own field.
    g_lua.loadBuffer("local player = ...\nplayer.onMultiOfflineTrainingDialog = function(self, ...) "
                     "g_game.onTrainingDialog(select('#', ...)) end",
                     "@dialog");
    // The loaded chunk is called with the player as its one argument and installs the handler on
    // that object. It has to run before the record arrives, or there would be no handler to
    // forward the call to g_game. The handler reports how many arguments followed self, so the 0
    // expected below means that the dialog passes none.
    g_lua.pushObject(player);
    g_lua.safeCall(1, 0);
    check({{"offline training dialog", 1300, {}, "1B" + Hint, {"onTrainingDialog(0)", HintEvent}}});
}

TEST_F(DialogMessagesTest, Trackers)
{
    // Imbuement slots count from 0 on the wire and from 1 as table index: of the three presence
    // flags 0, 1, 0 only the middle one has data, giving id 1 at index 2. Impact kinds add to a
    // common kind and u32: kind 3 nothing, kind 1 a byte, kind 2 a byte and a text, with 0 and ""
    // filling the gaps. Item counts raise no event, so the hint is their only proof; from 1281
    // item 200 has a tier byte before its count, while 100 and 5000 have none.
    const std::vector<MessageCase> cases = {
        {"kill tracker",
         1300,
         {},
         "D1" + str("k") + InvisibleOutfit + u8(2) + u16(100) + u16(200),
         {"onKillTracker(\"k\", " + InvisibleOutfitText + ", {item 100, item 200})"}},
        {"imbuement tracker: only slot 1 of 3, at index 2",
         1300,
         {},
         "5D" + u8(1) + u8(2) + u16(100) + u8(3) + u8(0) + u8(1) + str("n") + u16(4) + u32(60) + u8(1) + u8(0),
         {"onUpdateImbuementTracker({{item=item 100, slot=2, slots={2={duration=60, iconId=4, id=1, name=\"n\", "
          "state=true}}, totalSlots=3}})"}},
        {"impact tracker of kind 3 reads five bytes",
         1300,
         {},
         "CC 03" + u32(9) + Hint,
         {"onImpactTracker(3, 9, 0, \"\")", HintEvent}},
        {"impact tracker of kind 1: a value", 1300, {}, "CC 01" + u32(9) + u8(4), {"onImpactTracker(1, 9, 4, \"\")"}},
        {"impact tracker of kind 2: a value and a text",
         1300,
         {},
         "CC 02" + u32(9) + u8(4) + str("x"),
         {"onImpactTracker(2, 9, 4, \"x\")"}},
        {"item counts below 1281: u32 counts",
         1280,
         {},
         "CD" + u16(2) + u16(200) + u32(5) + u16(100) + u32(6) + Hint,
         {HintEvent}},
        {"item counts from 1281: a tier for classified items, u64 counts",
         1281,
         {},
         "CD" + u16(3) + u16(200) + u8(1) + u64(5) + u16(100) + u64(6) + u16(5000) + u64(7) + Hint,
         {HintEvent}},
        {"item counts: a count beyond the entries", 1281, {}, "CD" + u16(4000) + u16(100) + u64(6), {}, true},
        {"supply tracker", 1300, {}, "CE" + u16(100), {"onSupplyTracker(100)"}},
        {"loot statistics", 1300, {}, "CF" + u16(200) + str("x"), {"onLootStats(item 200, \"x\")"}},
    };
    check(cases);
}

TEST_F(DialogMessagesTest, PartyAnalyzerAtMostOncePerSecond)
{
    // One member and one name. The u64 values arrive as loot, supply, damage, healing, and healing
    // is 2 to the power of 40, which a 32-bit read would lose. The byte before the name count
    // tells whether names follow at all.
    const std::string analyzer = "2B" + u32(1) + u32(2) + u8(3) + u8(1) + u32(7) + u8(1) + u64(10) + u64(20) + u64(30) +
                                 u64(1ull << 40) + u8(1) + u8(1) + u32(7) + str("m");
    const std::string event = "onPartyAnalyzer(1, 2, 3, {{damage=30, healing=1099511627776, highlight=1, loot=10, "
                              "memberID=7, supply=20}}, {{memberID=7, memberName=\"m\"}})";
    version(1300);
    // Moves the clock first, since the limit is judged at the time of receipt, and clears old
    // events so that the result belongs to this one call. The clock takes microseconds, hence the
    // factor of 1000.
    const auto receiveAt = [this](int64_t millis, const std::string& hex) {
        g_clock.set(millis * 1000);
        clearEvents();
        protocol->receive(storemarket::bytes(hex));
        return events();
    };
    EXPECT_EQ(receiveAt(5000, analyzer), std::vector<std::string>{event});
    // Read in full and silent: the hint after it is its own record.
    EXPECT_EQ(receiveAt(5500, analyzer + Hint), std::vector<std::string>{HintEvent});
    // One millisecond short of a second after the event at 5000, so still silent.
    EXPECT_EQ(receiveAt(5999, analyzer), std::vector<std::string>{});
    // Exactly 1000 ms after the last event is enough. It also shows that the silent records at
    // 5500 and 5999 did not restart the wait.
    EXPECT_EQ(receiveAt(6000, analyzer), std::vector<std::string>{event});
    // Without names the list is empty.
    EXPECT_EQ(receiveAt(7000, "2B" + u32(1) + u32(2) + u8(3) + u8(0) + u8(0)),
              std::vector<std::string>{"onPartyAnalyzer(1, 2, 3, {}, {})"});
    EXPECT_TRUE(log.empty()) << log.all();
    // The clock is global, so the time set here would otherwise carry over into later tests.
    g_clock.set(0);
}

} // namespace
