/*
 * Feeds hand-built byte messages to the client's protocol parser and compares the callbacks it
 * raises, rendered as text, with the expected strings. Each test builds a table of cases, giving a
 * title, a protocol version, enabled features, the message bytes and the expected events, and
 * passes it to the fixture's check. Rows that end in true hold a message cut short and expect no
 * event. Many rows come in pairs on either side of a version boundary, so a layout change has to
 * be made in the right one. Table keys in the expected text are sorted by character code, capitals
 * first, so their order differs from the byte order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/cyclopediafixture.h"

namespace {

using namespace cyclopedia;
using storemarket::MessageCase;
using BestiaryMessagesTest = CyclopediaTest;

// Covers the list messages with leading opcodes D5, D6, 73 and BD. Each of them carries a u16
// entry count, and each has a row whose count promises more entries than the bytes hold; such a
// message must raise no event, not even one with the entries already read.
TEST_F(BestiaryMessagesTest, RacesOverviewAndBosstiary)
{
    // The race number isn't sent: the three D5 entries get 0, 1 and 2 from their position. In the
    // overview an occurrence byte follows the level when the level isn't 0, so monster 10 at level
    // 0 goes straight from its level to its bonus of 6 at 1340, while monster 11 at level 1 reads
    // 3 and then 7. The bosstiary byte 9 is consumed but not reported. The cooldown of 1 << 40
    // needs more than 32 bits, so a narrowing read would show up here.
    const std::vector<MessageCase> cases = {
        {"races: the position is the race",
         1300,
         {},
         "D5 03 00 01 00 41 05 00 02 00 01 00 42 06 00 03 00 01 00 43 07 00 04 00",
         {"onParseBestiaryRaces({{bestClass=\"A\", count=5, race=0, unlockedCount=2}, "
          "{bestClass=\"B\", count=6, race=1, unlockedCount=3}, {bestClass=\"C\", count=7, race=2, "
          "unlockedCount=4}})"}},
        {"races: a count beyond the entries", 1300, {}, "D5 02 00 01 00 41 05 00 02 00", {}, true},
        {"overview at 1339: no occurrence at level 0, no mastery values",
         1339,
         {},
         "D6" + str("X") + u16(2) + u16(10) + u8(0) + u16(11) + u8(2) + u8(5),
         {"onParseBestiaryOverview(\"X\", {{creatureAnimusMasteryBonus=0, currentLevel=0, id=10, occurrence=0}, "
          "{creatureAnimusMasteryBonus=0, currentLevel=2, id=11, occurrence=5}}, 0)"}},
        {"overview at 1340: the bonus per monster and the points after the list",
         1340,
         {},
         "D6" + str("X") + u16(2) + u16(10) + u8(0) + u16(6) + u16(11) + u8(1) + u8(3) + u16(7) + u16(9),
         {"onParseBestiaryOverview(\"X\", {{creatureAnimusMasteryBonus=6, currentLevel=0, id=10, occurrence=0}, "
          "{creatureAnimusMasteryBonus=7, currentLevel=1, id=11, occurrence=3}}, 9)"}},
        {"overview: a monster count beyond the monsters", 1340, {}, "D6" + str("X") + u16(40000), {}, true},
        {"bosstiary at 1319: no tracker flag",
         1319,
         {},
         "73" + u16(1) + u32(1) + u8(2) + u32(3) + u8(9),
         {"onParseSendBosstiary({{category=2, isTrackerActived=0, kills=3, raceId=1}})"}},
        {"bosstiary at 1320: the tracker flag",
         1320,
         {},
         "73" + u16(1) + u32(1) + u8(2) + u32(3) + u8(9) + u8(1),
         {"onParseSendBosstiary({{category=2, isTrackerActived=1, kills=3, raceId=1}})"}},
        {"bosstiary: a count beyond the entries", 1320, {}, "73" + u16(65535) + u32(1), {}, true},
        {"boss cooldowns",
         1320,
         {},
         "BD" + u16(2) + u32(5) + u64(16) + u32(6) + u64(1ull << 40),
         {"onBossCooldown({{bossRaceId=5, cooldownTime=16}, {bossRaceId=6, cooldownTime=1099511627776}})"}},
        {"boss cooldowns: a count beyond the entries", 1320, {}, "BD" + u16(3) + u32(5) + u64(16), {}, true},
    };
    check(cases);
}

// The message grows with the level byte: level 1 stops after the loot, level 2 appends the stats,
// and level 4 appends the elements and the location. Fields that a level doesn't send are left out
// of the expected table instead of being zero, except the two mastery values, which are reported
// as 0 below 1340.
TEST_F(BestiaryMessagesTest, MonsterDataByLevel)
{
    // id 5, class "C", kill counter 7, difficulties 1, 2, 3, difficulty 4, occurrence 5.
    const auto head = [](uint8_t level, bool mastery) {
        // The mastery flag must match the version of the case: the two extra u16 values belong to
        // 1340 and later, and a wrong choice would shift the fields after them. The three
        // difficulties come out in reverse: the first value, 1, becomes thirdDifficulty, 2 becomes
        // secondUnlock and 3 becomes lastProgressKillCount.
        return "D7" + u16(5) + str("C") + u8(level) + (mastery ? u16(8) + u16(9) : "") + u32(7) + u16(1) + u16(2) +
               u16(3) + u8(4) + u8(5);
    };
    // charm value 10, attack mode 1, a dropped byte, health 100, experience 50, speed 20, armor 3, mitigation 1.5.
    const std::string stats = u16(10) + u8(1) + u8(0) + u32(100) + u32(50) + u16(20) + u16(3) + tenths(15);
    // The two %s marks stand for the parts that differ between the level 4 cases, first the combat
    // table and then the location.
    const std::string level4 =
        "onUpdateBestiaryMonsterData({AnimusMasteryBonus=8, AnimusMasteryPoints=9, armor=3, attackMode=1, "
        "charmValue=10, class=\"C\", combat=%s, currentLevel=4, difficulty=4, experience=50, id=5, killCounter=7, "
        "lastProgressKillCount=3, location=%s, loot={}, maxHealth=100, mitigation=1.5, ocorrence=5, secondUnlock=2, "
        "speed=20, thirdDifficulty=1})";
    // Works on a copy, so level4 can be reused. Each find returns the first mark still present,
    // which is why combat has to be replaced before location; a combat text that itself contained
    // %s would break the second step.
    const auto withCombat = [&level4](const std::string& combat, const std::string& location) {
        std::string text = level4;
        text.replace(text.find("%s"), 2, combat);
        text.replace(text.find("%s"), 2, location);
        return text;
    };
    // Loot with item id 0 ends after its difficulty and event bytes, so the next slot starts right
    // there, while item 100 goes on with a name and an amount. Elements are stored at their number
    // plus one: element 1 is sent with 10 and then 20 and ends as {2=20}, and element 0 prints as
    // {7} because index 1 needs no key. Below 1410 two more bytes follow the location, and a u32
    // as well when the first of them is 1.
    const std::vector<MessageCase> cases = {
        {"level 1 ends after the loot; an empty loot slot has no name or amount",
         1339,
         {},
         head(1, false) + u8(2) + u16(0) + u8(1) + u8(0) + u16(100) + u8(2) + u8(1) + str("L") + u8(3),
         {"onUpdateBestiaryMonsterData({AnimusMasteryBonus=0, AnimusMasteryPoints=0, class=\"C\", currentLevel=1, "
          "difficulty=4, id=5, killCounter=7, lastProgressKillCount=3, loot={{amount=0, diffculty=1, itemId=0, "
          "name=\"\", specialEvent=0}, {amount=3, diffculty=2, itemId=100, name=\"L\", specialEvent=1}}, "
          "ocorrence=5, secondUnlock=2, thirdDifficulty=1})"}},
        {"level 2 adds the stats",
         1340,
         {},
         head(2, true) + u8(0) + stats,
         {"onUpdateBestiaryMonsterData({AnimusMasteryBonus=8, AnimusMasteryPoints=9, armor=3, attackMode=1, "
          "charmValue=10, class=\"C\", currentLevel=2, difficulty=4, experience=50, id=5, killCounter=7, "
          "lastProgressKillCount=3, loot={}, maxHealth=100, mitigation=1.5, ocorrence=5, secondUnlock=2, speed=20, "
          "thirdDifficulty=1})"}},
        {"level 4 below 1410: a repeated element keeps its last value, a location, the trailing block",
         1409,
         {},
         head(4, true) + u8(0) + stats + u8(2) + u8(1) + u16(10) + u8(1) + u16(20) + u16(1) + str("Here") + u8(1) +
             u8(0) + u32(0),
         {withCombat("{2=20}", "\"Here\"")}},
        {"level 4 below 1410 with a trailing flag of 0: no u32",
         1409,
         {},
         head(4, true) + u8(0) + stats + u8(0) + u16(0) + u8(0) + u8(0),
         {withCombat("{}", "\"\"")}},
        {"level 4 from 1410: no trailing block; no location without its flag; element 0 at index 1",
         1410,
         {},
         head(4, true) + u8(0) + stats + u8(1) + u8(0) + u16(7) + u16(0),
         {withCombat("{7}", "\"\"")}},
        {"level 2 cut short in the stats", 1340, {}, head(2, true) + u8(0) + u16(10), {}, true},
    };
    check(cases);
}

// The two layouts fill the same table from different data. Below 1410 the message carries points,
// names, descriptions and prices; from 1410 it carries the reset cost, tiers and the slot count.
// Whatever a layout doesn't send is expected as 0 or an empty string.
TEST_F(BestiaryMessagesTest, CharmsInBothLayouts)
{
    // Name, description, a byte and the unlock price. That byte is 0 in the unlocked charms as
    // well, yet they are expected with tier 1, so the reported tier follows the unlocked flag
    // here.
    const std::string legacyCharm = str("N") + str("D") + u8(0) + u16(16);
    // A race id and a removal cost follow a charm when its assigned flag is 1, as for charm 2 with
    // 7 and 9 below 1410. The u8(3) after the legacy charms is consumed without being reported.
    // From 1410 the tier also decides unlocked: tier 2 gives true, tier 0 gives false. The
    // finished id 0x10005 is read as four bytes and keeps its low 16 bits, giving 5.
    const std::vector<MessageCase> cases = {
        {"below 1410: unassigned, assigned and locked charms, u16 finished ids",
         1409,
         {},
         "D8" + u32(5) + u8(3) + u8(1) + legacyCharm + u8(1) + u8(0) + u8(2) + legacyCharm + u8(1) + u8(1) + u16(7) +
             u32(9) + u8(3) + legacyCharm + u8(0) + u8(0) + u8(3) + u16(2) + u16(10) + u16(11),
         {"onUpdateBestiaryCharmsData({availableCharmSlots=0, charms={"
          "{asignedStatus=false, availableCharmSlots=0, description=\"D\", id=1, name=\"N\", raceId=0, "
          "removeRuneCost=0, tier=1, unlockPrice=16, unlocked=true}, "
          "{asignedStatus=true, availableCharmSlots=0, description=\"D\", id=2, name=\"N\", raceId=7, "
          "removeRuneCost=9, tier=1, unlockPrice=16, unlocked=true}, "
          "{asignedStatus=false, availableCharmSlots=0, description=\"D\", id=3, name=\"N\", raceId=0, "
          "removeRuneCost=0, tier=0, unlockPrice=16, unlocked=false}}, "
          "finishedMonsters={10, 11}, points=5, resetAllCharmsCost=0})"}},
        {"from 1410: tiers, the reset cost, slots and u32 finished ids kept as 16 bits",
         1410,
         {},
         "D8" + u64(1000) + u8(2) + u8(1) + u8(2) + u8(1) + u16(7) + u32(9) + u8(2) + u8(0) + u8(0) + u8(4) + u16(1) +
             u32(0x10005),
         {"onUpdateBestiaryCharmsData({availableCharmSlots=4, charms={"
          "{asignedStatus=true, availableCharmSlots=0, description=\"\", id=1, name=\"\", raceId=7, "
          "removeRuneCost=9, tier=2, unlockPrice=0, unlocked=true}, "
          "{asignedStatus=false, availableCharmSlots=0, description=\"\", id=2, name=\"\", raceId=0, "
          "removeRuneCost=0, tier=0, unlockPrice=0, unlocked=false}}, finishedMonsters={5}, points=0, "
          "resetAllCharmsCost=1000})"}},
        {"from 1410: a finished count beyond the ids",
         1410,
         {},
         "D8" + u64(0) + u8(0) + u8(0) + u16(2) + u32(1),
         {},
         true},
    };
    check(cases);
}

TEST_F(BestiaryMessagesTest, TrackerAndBossSlots)
{
    // Byte order is race, kill count, loot bonus, kill bonus, repeat, remove price, inactive. The
    // distinct values 1 to 6 make a swapped pair of fields visible in slotText.
    const std::string slot = u8(1) + u32(2) + u16(3) + u8(4) + u8(5) + u32(6) + u8(0);
    const std::string slotText =
        "{bossRace=1, bossRaceRepeat=5, inactive=0, killBonus=4, killCount=2, lootBonus=3, removePrice=6}";
    // In order: playerPoints, totalPointsNextBonus, currentBonus and nextBonus.
    const std::string points = u32(1) + u32(2) + u16(3) + u16(4);
    // A slot block follows when the slot's flag is 1 and its boss id isn't 0. In the first slots
    // case, slot one is open with boss 0 and today's slot is locked with boss 8, so only slot two
    // has a block, and the other two keys are absent from the table. The id of today's slot is
    // reported as boostedBossId. In the tracker, 1319 starts with the count and reports 0 as the
    // lead value; 1320 puts the lead byte before the count.
    const std::vector<MessageCase> cases = {
        {"tracker below 1320: the count first, lead byte 0",
         1319,
         {},
         "B9" + u8(1) + u16(1) + u32(2) + u16(3) + u16(4) + u16(5) + u8(6),
         {"onParseCyclopediaTracker(0, {{1, 2, 3, 4, 5, 6}})"}},
        {"tracker from 1320: the lead byte", 1320, {}, "B9" + u8(1) + u8(0), {"onParseCyclopediaTracker(1, {})"}},
        {"slots: unlocked with boss 0 and locked with a boss carry no data",
         1320,
         {},
         "62" + points + u8(1) + u32(0) + u8(1) + u32(9) + slot + u8(0) + u32(8) + u8(1) + u16(1) + u32(7) + u8(2),
         {"onParseBosstiarySlots({boostedBossId=8, bossIdSlotOne=0, bossIdSlotTwo=9, bossesUnlocked=true, "
          "bossesUnlockedData={{bossId=7, bossRace=2}}, currentBonus=3, isSlotOneUnlocked=true, "
          "isSlotTwoUnlocked=true, isTodaySlotUnlocked=false, nextBonus=4, playerPoints=1, slotTwoData=" +
          slotText + ", totalPointsNextBonus=2})"}},
        {"slots: every slot read, no unlocked bosses",
         1320,
         {},
         "62" + points + u8(1) + u32(3) + slot + u8(1) + u32(9) + slot + u8(1) + u32(8) + slot + u8(0),
         {"onParseBosstiarySlots({boostedBossId=8, bossIdSlotOne=3, bossIdSlotTwo=9, bossesUnlocked=false, "
          "bossesUnlockedData={}, currentBonus=3, isSlotOneUnlocked=true, isSlotTwoUnlocked=true, "
          "isTodaySlotUnlocked=true, nextBonus=4, playerPoints=1, slotOneData=" +
          slotText + ", slotTwoData=" + slotText + ", todaySlotData=" + slotText + ", totalPointsNextBonus=2})"}},
        {"slots: an unlocked-boss count beyond the entries",
         1320,
         {},
         "62" + points + u8(0) + u32(0) + u8(0) + u32(0) + u8(0) + u32(0) + u8(1) + u16(500),
         {},
         true},
    };
    check(cases);
}

TEST_F(BestiaryMessagesTest, CharacterInspectionRecord)
{
    // inspectionType is expected as 3 in both cases although the two bytes after the opcode
    // differ, 1 and 5 against 1 and 0. Both cases run at 1300, so the wings, auras, effects and
    // shader fields depend on feature 118 and not on the version.
    const std::vector<MessageCase> cases = {
        {"no items and no outfit extension: the name, the outfit, the descriptions",
         1300,
         {},
         "76" + u8(1) + u8(5) + u32(7) + u8(0) + str("P") + InvisibleOutfit + u8(0),
         {"onParseCharacterInspection({creatureId=7, inspectionType=3, inventoryItems={}, outfit=" +
          InvisibleOutfitText + ", playerDescriptions={}, playerName=\"P\"})"}},
        {"an item with imbuements and descriptions, the extension of feature 118 in the outfit",
         1300,
         {118},
         "76" + u8(1) + u8(0) + u32(7) + u8(1) + u8(2) + str("S") + u16(100) + u8(2) + u16(5) + u16(6) + u8(1) +
             str("k") + str("v") + str("P") + InvisibleOutfit + u16(1) + u16(2) + u16(3) + str("sh") + u8(2) +
             str("a") + str("b") + str("c") + str("d"),
         {"onParseCharacterInspection({creatureId=7, inspectionType=3, inventoryItems={{descriptions={{key=\"k\", "
          "value=\"v\"}}, imbuements={5, 6}, item=item 100, name=\"S\", slot=2}}, outfit={auras=2, "
          "auxType=13, body=0, effects=3, feet=0, head=0, legs=0, shaders=\"sh\", type=0, "
          "wings=1}, playerDescriptions={{key=\"a\", value=\"b\"}, {key=\"c\", value=\"d\"}}, playerName=\"P\"})"}},
    };
    check(cases);

    // An item id that makes no item ends the message in the item reader.
    version(1300);
    // The assertions below expect an empty event list and exactly one error, so leftovers from the
    // table above would spoil them.
    clearEvents();
    log.restart();
    protocol->receive(storemarket::bytes("76" + u8(1) + u8(0) + u32(7) + u8(1) + u8(2) + str("S") + u16(0)));
    EXPECT_TRUE(events().empty());
    // ASSERT stops the test when the count isn't 1, because the next line indexes the first error.
    ASSERT_EQ(log.errors().size(), 1u) << log.all();
    EXPECT_NE(log.errors()[0].find("unable to create item with invalid id 0"), std::string::npos) << log.all();
}

TEST_F(BestiaryMessagesTest, Highscores)
{
    // The leading 0 lets parsing go on. With 1 there, as in the first case, the parser returns at
    // once and the remaining bytes DC 05 are handled as a message of their own. The 9 is consumed
    // but not reported.
    const std::string header = u8(0) + u8(9) + str("A") + str("B") + u8(3) + u8(4);
    const std::string tail = u8(0) + u16(5) + u16(6);
    const std::string end = u8(0) + u8(0) + u8(0) + u32(77);
    // One row in wire order, which is also the order of its values in the event; 12345 is sent as
    // a u64.
    const std::string row = u32(1) + str("n") + str("t") + u8(2) + str("w") + u16(300) + u8(1) + u64(12345);
    // The first pair is read whatever the count says, and it is never passed on. Count 0 and count
    // 1 therefore both consume one pair and report an empty list, while count 3 consumes 8, 9 and
    // 10 and reports 9 and 10. Skipping that read for count 0 would misalign the fields behind it.
    // The second list has its own count byte and keeps its first entry, as {2, "e"} shows.
    const std::vector<MessageCase> cases = {
        {"a stop byte leaves the rest to the dispatcher", 1310, {}, "B1 01 DC 05", {"onTutorialHint(5)"}},
        {"pair count 0: the dropped pair is read all the same",
         1310,
         {},
         "B1" + header + u8(0) + u32(8) + str("x") + u32(0) + u8(0) + tail + u8(0) + end,
         {"onProcessHighscores(\"A\", \"B\", 3, 4, {}, {}, 5, 6, {}, 77)"}},
        {"pair count 1: one dropped pair, an empty list",
         1310,
         {},
         "B1" + header + u8(1) + u32(8) + str("x") + u32(0) + u8(1) + u8(2) + str("e") + tail + u8(1) + row + end,
         {"onProcessHighscores(\"A\", \"B\", 3, 4, {}, {{2, \"e\"}}, 5, 6, "
          "{{1, \"n\", \"t\", 2, \"w\", 300, 1, 12345}}, 77)"}},
        {"pair count 3: the first pair dropped, two passed on",
         1310,
         {},
         "B1" + header + u8(3) + u32(8) + str("x") + u32(9) + str("y") + u32(10) + str("z") + u32(0) + u8(0) + tail +
             u8(0) + end,
         {"onProcessHighscores(\"A\", \"B\", 3, 4, {{9, \"y\"}, {10, \"z\"}}, {}, 5, 6, {}, 77)"}},
        {"a row count beyond the rows",
         1310,
         {},
         "B1" + header + u8(0) + u32(8) + str("x") + u32(0) + u8(0) + tail + u8(2) + row,
         {},
         true},
        {"below 1310 the opcode is the rule-violation lock", 1309, {}, "B1", {"onRuleViolationLock()"}},
    };
    check(cases);
}

} // namespace
