/*
 * Checks how forge, imbuement, destiny wheel, proficiency and soulseal records are turned into
 * script events. The cases are raw hex, and small helpers build the long expected texts so that a
 * case spells out only what varies. Much depends on layouts that change with client version and
 * feature numbers, so a daily reward record (DE 01) often follows the bytes under test and raises
 * its event only if they were consumed exactly. Cases ending in Eof declare more entries than they
 * carry and expect no event, while a text in that last place is the log output expected.
 */
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/progressionfixture.h"

namespace {

using progression::Case;
using progression::Eof;
using progression::outfit;
using ForgeMessagesTest = progression::ProgressionTest;

// Builds the expected event for records without grades, where the numeric settings stay 0 because
// their bytes are skipped. Keys appear in alphabetical order, as in the recorded text, so the
// convergence dust keys must come before the values passed in.
std::string forgeConfig(const std::string& prices, const std::string& values, bool convergence)
{
    // The convergence dust keys are there only with convergence.
    const std::string convergenceDust = convergence ? "convergenceDustFusion=0, convergenceDustTransfer=0, " : "";
    return "forgeData({classPrices=" + prices + ", " + convergenceDust + values +
           ", hasConvergence=" + (convergence ? "true" : "false") +
           ", " + "maxDustCap=0, maxDustLevel=0, normalDustFusion=0, normalDustTransfer=0, sliverToCore=0})";
}

// The middle part of that event, from convergenceFusionPrices to fusionReduceTierLoss; it has to
// stay in alphabetical order to fit between the pieces that forgeConfig adds.
const std::string NoGrades = "convergenceFusionPrices={}, "
                             "convergenceTransferPrices={}, dustPercent=0, dustPercentUpgrade=0, dustToSliver=0, "
                             "fusionChanceBase=0, fusionChanceImproved=0, fusionGrades={}, fusionReduceTierLoss=0";

TEST_F(ForgeMessagesTest, ForgeData)
{
    // With grades, the closing bytes run 01 to 0B in wire order, which is not the order of the
    // keys: 01, 02, 03, 04 are dustPercent, dustToSliver, sliverToCore and dustPercentUpgrade. At
    // 1316 the dust limits are u16, so 2C 01 and 90 01 give 300 and 400; at 1281 they are the
    // single bytes 05 and 06. That explains the skipped sizes without grades: 11 bytes at 1281,
    // two more for the wider limits, and two more with convergence, 15 in total. The cut-short
    // case announces two tiers and holds one.
    check({
        {"1316 with grades and convergence",
         1316,
         {93, 119},
         "86 01 02 01 01 0A 00 00 00 00 00 00 00  01 03 05  01 02 14 00 00 00 00 00 00 00  00"
         "  01 02 03 04 2C 01 90 01 05 06 07 08 09 0A 0B",
         {"forgeData({classPrices={{classId=2, tiers={{price=10, tier=1}}}}, convergenceDustFusion=6, "
          "convergenceDustTransfer=8, convergenceFusionPrices={{price=20, tier=2}}, convergenceTransferPrices={}, "
          "dustPercent=1, dustPercentUpgrade=4, dustToSliver=2, fusionChanceBase=9, fusionChanceImproved=10, "
          "fusionGrades={{exaltedCores=5, tier=3}}, fusionReduceTierLoss=11, hasConvergence=true, maxDustCap=400, "
          "maxDustLevel=300, normalDustFusion=5, normalDustTransfer=7, sliverToCore=3})"}},
        {"1281 with grades only: byte-wide dust limits, no convergence fields",
         1281,
         {93},
         "86 00  00  01 02 03 04 05 06 07 08 09 0A 0B",
         {"forgeData({classPrices={}, "
          "convergenceFusionPrices={}, convergenceTransferPrices={}, dustPercent=1, dustPercentUpgrade=4, "
          "dustToSliver=2, fusionChanceBase=9, fusionChanceImproved=10, fusionGrades={}, fusionReduceTierLoss=11, "
          "hasConvergence=false, maxDustCap=6, maxDustLevel=5, normalDustFusion=7, normalDustTransfer=8, "
          "sliverToCore=3})"}},
        {"no grades at 1281: 11 bytes skipped",
         1281,
         {},
         "86 00  01 02 03 04 05 06 07 08 09 0A 0B  DE 01",
         {forgeConfig("{}", NoGrades, false), "onDailyRewardCollectionState(1)"}},
        {"no grades at 1316 with convergence: 13 and 2 more",
         1316,
         {119},
         "86 00  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  DE 01",
         {forgeConfig("{}", NoGrades, true), "onDailyRewardCollectionState(1)"}},
        {"a tier list cut short", 1281, {}, "86 01 02 02 01 0A 00 00 00 00 00 00 00", {}, Eof},
    });
}

TEST_F(ForgeMessagesTest, OpenForgeHistoryAndClose)
{
    // The fusion entry has a byte before its item id that is missing from the event. Convergence
    // fusion is a list of lists, so it has an outer u16 count and an inner byte count. In a
    // transfer the donor carries a tier byte but the receiver does not: C8 00 05 00 is item 200
    // with count 5, and its tier is reported as 0. The final 0A 00 is the dust level.
    check({
        {"open forge",
         1281,
         {},
         "87 01 00 00 64 00 01 02 00  01 00 01 C8 00 02 03 00  01 01 00 64 00 01 01 00 01 00 C8 00 05 00  00  0A 00",
         {"onOpenForge({convergenceFusion={{{count=3, id=200, tier=2}}}, convergenceTransfers={}, dustLevel=10, "
          "fusionItems={{count=2, id=100, tier=1}}, transfers={{donors={{count=1, id=100, tier=1}}, "
          "receivers={{count=5, id=200, tier=0}}}}})"}},
        {"a fusion count beyond the message", 1281, {}, "87 FF FF 00 64 00 01 02 00", {}, Eof},
        {"history",
         1281,
         {},
         "88 01 00 03 00 01 05 00 00 00 02 01 00 64 03",
         {"onBrowseForgeHistory(1, 3, 1, {{actionType=2, bonus=3, createdAt=5, description=\"d\"}})"}},
        {"close", 1281, {}, "89", {"onCloseForgeCloseWindows()"}},
    });
}

// Expected result event. The right item is fixed at 101 with tier 3, matching the item bytes
// shared by the cases; only the left item can be changed by a bonus.
std::string result(int action, bool convergence, bool success, int left, int leftTier, int bonus, int cores)
{
    return "forgeResultData({actionType=" + std::to_string(action) + ", bonus=" + std::to_string(bonus) +
           ", convergence=" + (convergence ? "true" : "false") + ", coreCount=" + std::to_string(cores) +
           ", leftItemId=" + std::to_string(left) + ", leftTier=" + std::to_string(leftTier) +
           ", rightItemId=101, rightTier=3, success=" + (success ? "true" : "false") + "})";
}

TEST_F(ForgeMessagesTest, ForgeResult)
{
    const std::string items = " 64 00 02 65 00 03 ";
    // After the action, convergence and success bytes and the two items comes a bonus byte that
    // decides what follows. For 5 and 8 it is a new left item, so C8 00 04 turns item 100 tier 2
    // into item 200 tier 4. For 2 it is a core count, and for 3 and 9 nothing. With action 1 that
    // byte is read but reported as bonus 0. A convergence byte of 02 counts as false. Below 1281
    // the opcode stands alone, so DE 01 directly after it is a new record.
    check({
        {"bonus 5 replaces the left item",
         1281,
         {},
         "8A 00 00 01" + items + "05 C8 00 04",
         {result(0, false, true, 200, 4, 5, 0)}},
        {"bonus 8 too", 1281, {}, "8A 00 00 01" + items + "08 C8 00 04", {result(0, false, true, 200, 4, 8, 0)}},
        {"action 1: one byte, no bonus",
         1281,
         {},
         "8A 01 01 00" + items + "09 DE 01",
         {result(1, true, false, 100, 2, 0, 0), "onDailyRewardCollectionState(1)"}},
        {"bonus 2: the core count", 1281, {}, "8A 00 00 00" + items + "02 06", {result(0, false, false, 100, 2, 2, 6)}},
        {"bonus 3 and 9: nothing more",
         1281,
         {},
         "8A 00 02 00" + items + "03 8A 00 00 00" + items + "09",
         {result(0, false, false, 100, 2, 3, 0), result(0, false, false, 100, 2, 9, 0)}},
        {"below 1281 the opcode has no body", 1280, {}, "8A DE 01", {"onDailyRewardCollectionState(1)"}},
    });
}

// An imbuement of the old layout (id 1, "n", group "g", image 2, duration 3, premium, one source of
// the given item id with count 4, cost 5, success 50, protection 6) and the new one (group index).
std::string oldImbuement(const std::string& sourceId)
{
    // The two zero bytes after "n" are an empty description. The source id is inserted as raw hex,
    // so a case can name a known item (64 00, item 100) or one past the table (E7 03, item 999).
    return " 01 00 00 00 01 00 6E 00 00 01 00 67 02 00 03 00 00 00 01 01 " + sourceId +
           " 01 00 73 04 00 05 00 00 00 32 06 00 00 00 ";
}
std::string newImbuement(const std::string& group)
{
    // Here the group is one byte instead of a text, the source list is empty, and there are no
    // premium, success or protection fields.
    return " 01 00 00 00 01 00 6E 00 00 " + group + " 02 00 03 00 00 00 00 05 00 00 00 ";
}
// Expected text for either layout. The fields that the new layout lacks show fixed values there:
// not premium, protection cost 0 and success rate 100.
std::string imbuementRecord(const std::string& group, const std::string& sources, bool old)
{
    return std::string("{cost=5, description=\"\", duration=3, group=\"") + group +
           "\", id=1, imageId=2, name=\"n\", " + "premiumOnly=" + (old ? "true" : "false") +
           ", protectionCost=" + (old ? "6" : "0") + ", sources=" + sources + ", successRate=" + (old ? "50" : "100") +
           "}";
}

// What the thing-type look-up logs for an item id past the table.
constexpr const char* NoItemType = "Invalid thing type client id 999 in category 0";

TEST_F(ForgeMessagesTest, ImbuementWindow)
{
    const std::string oldRecord = imbuementRecord("g", "{{description=\"s\", item=\"item(100, 4)\"}}", true);
    // Slots are keyed from 0, and a slot flag of 0 leaves no entry: two slots with flags 1 and 0
    // give just {0=...}. The 7 and 8 after the imbuement are two u32 values of the slot. From 1510
    // a window type comes first, and only a classified item has a tier byte. The records for items
    // 300, 999 and 150 are exactly as long as a window without a tier, so reading one would run
    // past the end. Group indexes 0, 1 and 2 become Basic, Intricate and Powerful, and 7 becomes
    // Unknown.
    check({
        {"below 1510: an item window without a type byte; an unknown source item becomes 0",
         1500,
         {},
         "EB 64 00  02  01" + oldImbuement("64 00") + "07 00 00 00 08 00 00 00  00  01 00" + oldImbuement("E7 03") +
             "01 00 00 00 64 00 03 00",
         {"onImbuementItem(100, 0, 2, {0={" + oldRecord + ", 7, 8}}, {" +
          imbuementRecord("g", "{{description=\"s\", item=\"item(0, 4)\"}}", true) + "}, {\"item(100, 3)\"})"}},
        {"below 1510 an unknown item type is read on",
         1500,
         {},
         "EB E7 03 00 00 00 00 00 00 00",
         {"onImbuementItem(999, 0, 0, {}, {}, {})"},
         NoItemType},
        {"from 1510: a classified item's tier, the group index",
         1510,
         {},
         "EB 01 00 C8 00 07  01  01" + newImbuement("07") + "07 00 00 00 08 00 00 00  00 00  00 00 00 00",
         {"onImbuementItem(200, 7, 1, {0={" + imbuementRecord("Unknown", "{}", false) + ", 7, 8}}, {}, {})"}},
        {"an unclassified item has no tier byte",
         1510,
         {},
         "EB 01 00 2C 01 00 00 00 00 00 00 00",
         {"onImbuementItem(300, 0, 0, {}, {}, {})"}},
        // The look-up gives the null type for an id past the table: no tier byte, and the window opens.
        {"from 1510 an item id beyond the item types",
         1510,
         {},
         "EB 01 00 E7 03 00 00 00 00 00 00 00",
         {"onImbuementItem(999, 0, 0, {}, {}, {})"},
         NoItemType},
        {"from 1510 an id inside the table without a type of its own",
         1510,
         {},
         "EB 01 00 96 00 00 00 00 00 00 00 00",
         {"onImbuementItem(150, 0, 0, {}, {}, {})"}},
        {"the choice window", 1510, {}, "EB 00 09 05 00 06 00 00 00", {"onOpenImbuementWindow(5, 6)"}},
        {"the scroll window and the group names",
         1510,
         {},
         "EB 02 00 00 00 03 00" + newImbuement("00") + newImbuement("01") + newImbuement("02") +
             "01 00 00 00 C8 00 02 00",
         {"onImbuementScroll({" + imbuementRecord("Basic", "{}", false) + ", " +
          imbuementRecord("Intricate", "{}", false) + ", " + imbuementRecord("Powerful", "{}", false) +
          "}, {\"item(200, 2)\"})"}},
        {"an unknown window type reads nothing more: the next record is read",
         1510,
         {},
         "EB 03 DE 01",
         {"onDailyRewardCollectionState(1)"},
         "ProtocolGame::parseImbuementWindow: unexpected windowType 3"},
        {"a needed-item count beyond the message", 1500, {}, "EB 64 00 00 00 00 FF FF FF FF 64 00 01 00", {}, Eof},
        {"close", 1510, {}, "EC", {"onCloseImbuementWindow()"}},
    });
}

// The 36 invested points: the first slot 1, the rest 0.
const std::string Invested = "01 00" + [] {
    std::string rest;
    // Starts at 1 because the first slot is already written, which makes 35 zero values and 36 in
    // total.
    for (int i = 1; i < 36; ++i) rest += " 00 00";
    return rest;
}();
// The same 36 values as the event prints them; its loop must have the same bounds as the one
// above.
const std::string InvestedList = "{1" + [] {
    std::string rest;
    for (int i = 1; i < 36; ++i) rest += ", 0";
    return rest;
}() + "}";

// Revealed gems of types 0 and 2, basic upgrades with position 1 twice, one supreme upgrade.
const std::string Gems = "02 00  0A 00 01 02 00 0B  0C 00 00 01 02 0D 0E 0F  02 01 05 01 06  01 02 07";
// Gem type decides how many bonuses are read: type 0 ends after the lesser one (0B), while type 2
// goes on to the regular and supreme ones (0D 0E 0F). Bonuses not sent are 0. Position 1 occurs
// twice among the basic upgrades, with 5 and then 6, and the later value wins, leaving {6}. The
// supreme upgrade at position 2 has nothing at position 1 before it, so it prints with its key,
// 2=7.
const std::string GemList = "{{gemDomain=2, gemID=10, gemType=0, lesserBonus=11, locked=1, regularBonus=0, "
                            "supremeBonus=0}, {gemDomain=1, gemID=12, gemType=2, lesserBonus=13, locked=0, "
                            "regularBonus=14, supremeBonus=15}}, {6}, {2=7}";

TEST_F(ForgeMessagesTest, DestinyWheel)
{
    // With canView 0 the record ends at that byte, so DE 01 is the next record. In the full 1400
    // layout the same bytes behind the gems are swallowed as leftovers instead and only logged.
    // With features 130 and 134 at 1510, the two scrolls 9 and 10 each have a point byte (01, 02)
    // that the event leaves out, as it does the quest flag, the u16 and the closing 03.
    check({
        {"canView 0 reads nothing more",
         1400,
         {},
         "5F 01 00 00 00 00 DE 01",
         {"onDestinyWheel(1, 0, 0, 0, 0, 0, {}, {}, {}, {}, {}, {}, 0)", "onDailyRewardCollectionState(1)"}},
        {"the full layout; what follows is consumed and shown: its count, then its bytes",
         1400,
         {},
         "5F 02 00 00 00 01 03 04 05 00 06 00 " + Invested + " 01 00 09 00  01 02 00 " + Gems + " DE 01 AB",
         {"onDestinyWheel(2, 1, 3, 4, 5, 6, " + InvestedList + ", {9}, {2}, " + GemList + ", 0)"},
         "ProtocolGame::parseOpenWheelWindow: 3 unread bytes after the wheel data\n"
         "ProtocolGame::parseOpenWheelWindow: unread bytes: de 01 ab "},
        {"1510 with features 130 and 134: scroll points, the quest flag, the skipped u16, achievements",
         1510,
         {130, 134},
         "5F 02 00 00 00 01 03 04 05 00 06 00 " + Invested + " 02 00 09 00 01 0A 00 02  01  00 00  01 02 00 " + Gems +
             " 03",
         {"onDestinyWheel(2, 1, 3, 4, 5, 6, " + InvestedList + ", {9, 10}, {2}, " + GemList + ", 0)"}},
        {"1510 without the optional trailing byte",
         1510,
         {},
         "5F 02 00 00 00 01 03 04 05 00 06 00 " + Invested + " 00 00  00  00 00 00 00",
         {"onDestinyWheel(2, 1, 3, 4, 5, 6, " + InvestedList + ", {}, {}, {}, {}, {}, 0)"}},
        {"a revealed gem count beyond the message",
         1400,
         {},
         "5F 02 00 00 00 01 03 04 05 00 06 00 " + Invested + " 00 00  00  FF FF",
         {},
         Eof},
    });
}

// Expected text of one soulseal entry, with its keys in alphabetical order like the other event
// tables.
std::string soulseal(int category, bool done, const std::string& name, const std::string& look, int race, int points)
{
    return "{category=" + std::to_string(category) + ", done=" + (done ? "true" : "false") + ", name=\"" + name +
           "\", outfit=" + look + ", raceId=" + std::to_string(race) + ", soulsealPoints=" + std::to_string(points) +
           "}";
}

TEST_F(ForgeMessagesTest, ProficiencyPassiveAndSoulseals)
{
    // The last proficiency value is 17 only for item 300, whose market entry has a name; no name,
    // no market data and an unknown id all give 32. The six soulseal ids are 22, 30, 99, 22, 0 and
    // 21. Id 21 marks its race as done within the race list; 22, 30 and 99 are appended once each
    // in order of arrival, 0 is left out, and 99 has no known name, so its number is used.
    // Expected points are 30, 40 and 610 for categories 2, 3 and 60, but 0 for category 0 and
    // 65535 for 255.
    check({
        {"proficiency of an item with a named market entry",
         1510,
         {},
         "C4 2C 01 0A 00 00 00 02 01 02 03 04",
         {"onWeaponProficiency(300, 10, {{1, 2}, {3, 4}}, 17)"}},
        {"market data without a name", 1510, {}, "C4 2D 01 0A 00 00 00 00", {"onWeaponProficiency(301, 10, {}, 32)"}},
        {"no market data", 1510, {}, "C4 64 00 0A 00 00 00 00", {"onWeaponProficiency(100, 10, {}, 32)"}},
        {"an item id beyond the types", 1510, {}, "C4 E7 03 0A 00 00 00 00", {"onWeaponProficiency(999, 10, {}, 32)"}},
        {"proficiency experience", 1510, {}, "5C 05 00 0A 00 00 00 01", {"onWeaponProficiencyExperience(5, 10, true)"}},
        {"passive data kind 0", 1510, {}, "5E 00 00 01 00 00 00 02 00 00 00 00", {"onPassiveData(1, 2, false)"}},
        {"passive data kinds 1 and 5",
         1510,
         {},
         "5E 00 01 09 09  5E 00 05  DE 01",
         {"onDailyRewardCollectionState(1)"}},
        {"soulseals: the races in order, then the unmatched ids once each",
         1510,
         {134},
         "BA 06 00 16 00 1E 00 63 00 16 00 00 00 15 00",
         {"onSoulsealsData({" + soulseal(3, true, "Rat", outfit(5, 1), 21, 40) + ", " +
          soulseal(60, false, "Bug", outfit(), 7, 610) + ", " + soulseal(255, false, "Giant", outfit(), 8, 65535) +
          ", " + soulseal(0, true, "Mimic", outfit(), 22, 0) + ", " + soulseal(2, true, "King", outfit(), 30, 30) +
          ", " + soulseal(0, true, "99", outfit(), 99, 0) + "})"}},
        {"soulseals without feature 134 are read and dropped",
         1510,
         {},
         "BA 01 00 15 00 01 01 01 02 03 04 05 06 07 08 09 0A DE 01",
         {"onDailyRewardCollectionState(1)"}},
        {"a soulseal count beyond the message", 1510, {134}, "BA FF FF 01 00", {}, Eof},
        {"sub-type data 0, 2, 4, 5 and 9",
         1285,
         {},
         "BB 00 00 01 02 00 00 00  BB 00 02 01 00 01 00 02 03 00 00 00  BB 00 04 01 02 03 04 05 06 07 08 09 0A 0B 0C"
         "  BB 00 05 01 02 03 04 05 06 07 08 09 0A 0B 0C  BB 00 09 01 02 03 04  DE 01",
         {"onDailyRewardCollectionState(1)"}},
        {"sub-type 5 below 1285 has one byte less",
         1284,
         {},
         "BB 00 05 01 02 03 04 05 06 07 08 09 0A 0B  DE 01",
         {"onDailyRewardCollectionState(1)"}},
        {"the 36-byte block",
         1510,
         {},
         "61 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
         "00  DE 01",
         {"onDailyRewardCollectionState(1)"}},
    });
}

} // namespace
