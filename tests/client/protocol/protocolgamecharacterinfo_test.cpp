/*
 * Feeds hex records that open with DA to the protocol and compares the resulting script events, as
 * text, with the expected ones. The byte after DA picks a page, and 00 behind it means that the
 * page body follows. Most tests build a page from small encoders, list variants by client version
 * and feature number in a table of cases, and hand the table to the fixture's check. The inputs
 * use different numbers for neighbouring fields where they can, so that two fields read in the
 * wrong order show up in the text. Cut-short records and counts larger than their data are
 * expected to yield no event.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/cyclopediafixture.h"
#include "client/game/game.h"

namespace {

using namespace cyclopedia;
using storemarket::MessageCase;
using CharacterInfoTest = CyclopediaTest;

// The argument of tenths is the value times ten: tenths(11) is expected back as 1.1 and tenths(0)
// as 0. The long runs of unused decimals in the later pages are built from this one.
const std::string Zero = tenths(0);

// Gives the encoded decimal 0 count times over, with no count in front. A count of 0 gives an
// empty string.
std::string zeros(int count)
{
    std::string hex;
    for (int i = 0; i < count; ++i) hex += Zero;
    return hex;
}

// Joins u16 values back to back. No length is written, so where the layout wants a list count the
// caller has to put it in front.
std::string words(std::initializer_list<uint16_t> values)
{
    std::string hex;
    for (const uint16_t value : values) hex += u16(value);
    return hex;
}

TEST_F(CharacterInfoTest, HeaderAndPagesWithoutEvents)
{
    // A refused page is two bytes; the next record sets the bug-report permission.
    version(1300);
    clearEvents();
    // Page 1 with 01 in place of 00 behind it, then the record 1A 01. A reader that ignored the
    // refusal would take 1A 01 for the start of the general stats body, and the permission checked
    // below would not be set.
    protocol->receive(storemarket::bytes("DA 01 01 1A 01"));
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(g_game.canReportBugs());
    EXPECT_TRUE(log.empty()) << log.all();

    // Each page ends where its layout does: the tutorial hint after it is read as its own record.
    const std::string hint = " DC 05";
    // Stops just before the place where feature 92 puts its extra byte. The cases add that byte if
    // needed and then the closing string "c", so both layouts share this part.
    const std::string basePage = str("a") + str("b") + u16(1) + InvisibleOutfit + u8(2);
    // Each case holds a label, the version, the enabled features, the record and the expected
    // events; a final true marks input that ends too early. The dropped pages give no event of
    // their own, so the hint's event is the only proof that their length was read correctly. In
    // the titles page the 2 before "a" counts the entries, each of two strings and two bytes.
    const std::vector<MessageCase> cases = {
        {"achievements carry nothing", 1300, {}, "DA 05 00" + hint, {"onTutorialHint(5)"}},
        {"the wheel page carries nothing", 1300, {}, "DA 0C 00" + hint, {"onTutorialHint(5)"}},
        {"the base page is dropped", 1300, {}, "DA 00 00" + basePage + str("c") + hint, {"onTutorialHint(5)"}},
        {"the base page with feature 92 has one byte more",
         1300,
         {92},
         "DA 00 00" + basePage + u8(3) + str("c") + hint,
         {"onTutorialHint(5)"}},
        {"the titles page is dropped",
         1300,
         {},
         "DA 0B 00" + u8(1) + u8(2) + str("a") + str("b") + u8(1) + u8(2) + str("c") + str("d") + u8(3) + u8(4) + hint,
         {"onTutorialHint(5)"}},
    };
    check(cases);
}

TEST_F(CharacterInfoTest, AnUnknownPageReadsNothingMoreAndLeavesTheRestToTheDispatcher)
{
    version(1300);
    clearEvents();
    log.restart();
    // Page 0x10 is one past 0F, the highest page used in these tests. No body is read for it, so
    // DC 05 is next in line as an opcode with its value.
    protocol->receive(storemarket::bytes("DA 10 00 DC 05"));
    EXPECT_EQ(events(), std::vector<std::string>{"onTutorialHint(5)"});
    EXPECT_TRUE(log.empty()) << log.all();
}

TEST_F(CharacterInfoTest, GeneralStats)
{
    // The two parameters are the parts that features change: percent is the level percentage as a
    // byte or a u16, and extra is the u32 that feature 92 inserts after the base experience gain.
    // The remaining bytes are the same in each case, so one expected text serves both layouts.
    const auto page = [](const std::string& percent, const std::string& extra) {
        std::string hex = "DA 01 00" + u64(1000) + u16(50) + percent + u16(100) + extra + words({1, 2, 3, 4}) + u8(1) +
                          u32(10) + u32(11) + u32(12) + u32(13) + u8(100) + words({2520, 5, 6, 220, 210}) + u32(4000) +
                          u32(3900) + u32(100) + u8(0) + u8(0) + words({9, 8, 7, 55});
        // Seven skill rows: a dropped byte, level, base, a dropped u16, the percentage times 100.
        for (uint16_t skill = 0; skill < 7; ++skill) hex += u8(9) + words({uint16_t(10 + skill), 9, 0, 1234});
        // The page closes with a list of one entry, a byte 3 and a u16 4, which becomes {{3, 4}}.
        return hex + u8(1) + u8(3) + u16(4);
    };
    // The keys stand in alphabetical order with capitals first, not in the order of the bytes.
    // They are compared as text, so their spelling has to match what the protocol hands to
    // scripts.
    const std::string stats =
        "{XpBoostBonusRemainingTime=4, XpBoostPercent=2, baseCapacity=3900, baseExpGain=100, baseMagicLevel=8, "
        "baseSpeed=210, canBuyXpBoost=1, capacity=4000, freeCapacity=100, health=10, level=50, levelPercent=70, "
        "lowLevelExpBonus=1, loyaltyMagicLevel=7, magicLevel=9, magicLevelPercent=55, mana=12, maxHealth=11, "
        "maxMana=13, offlineTrainingTime=6, regenerationCondition=5, soul=100, speed=220, staminaExpBonus=3, "
        "staminaMinutes=2520, xperiencee=1000}";
    // The sent skill percentage 1234 is divided by 100 and loses its fraction, hence 12 in each
    // row. The magic level percentage is not divided: 55 is sent and 55 is expected.
    const std::string rest =
        ", {{10, 9, 12}, {11, 9, 12}, {12, 9, 12}, {13, 9, 12}, {14, 9, 12}, {15, 9, 12}, {16, 9, 12}}, {{3, 4}})";
    // With feature 131 the 7050 becomes 70, the same value that the plain byte 70 gives without
    // it. The last case drops 20 bytes: 4 of the closing list, the 9 of the seventh skill row and
    // 7 of the sixth, so reading fails inside the sixth row.
    const std::vector<MessageCase> cases = {
        {"feature 131: a u16 percentage divided by 100",
         1300,
         {131},
         page(u16(7050), ""),
         {"onParseCyclopediaCharacterGeneralStats(" + stats + rest}},
        {"without 131 a byte; feature 92 adds a dropped u32",
         1300,
         {92},
         page(u8(70), u32(0)),
         {"onParseCyclopediaCharacterGeneralStats(" + stats + rest}},
        {"cut short in the skills", 1300, {}, withoutLast(page(u8(70), ""), 20), {}, true},
    };
    check(cases);
}

TEST_F(CharacterInfoTest, CombatStats)
{
    // Each row is its value and a dropped u16.
    const auto rows = [](std::initializer_list<uint16_t> values) {
        std::string hex;
        for (const uint16_t value : values) hex += u16(value) + u16(0);
        return hex;
    };
    // The part behind the skill rows. The five perfect shot values 1 to 5 lie between zeros that
    // reach no argument, and the event passes them only after the stats and the 2.5. The two lists
    // at the end differ in width: the first entry is a byte and a u16, the second two u16.
    const std::string rest = words({0, 0, 0, 1, 2, 3, 4, 5, 0}) + u8(1) + u8(0) + u16(90) + u8(2) + u8(30) + u8(4) +
                             u16(40) + u16(50) + tenths(25) + u8(1) + u8(6) + u16(7) + u8(1) + u16(8) + u16(9);
    const std::string stats = "{armor=40, defense=50, haveBlessings=1, weaponElement=2, weaponElementDamage=30, "
                              "weaponElementType=4, weaponMaxHitChance=90}, 2.5, ";
    const std::string lists = ", {1, 2, 3, 4, 5}, {{6, 7}}, {{8, 9}})";
    // The number of skill rows is not sent; it follows from features and version alone. Feature 76
    // gives four rows and 109 adds skills 10 and 12 between them, while 126 fills the second list
    // and gains skill 16 at version 1332. One row too many or too few would shift the rest of the
    // page by four bytes.
    const std::vector<MessageCase> cases = {
        {"no skill rows without features",
         1300,
         {},
         "DA 02 00" + rest,
         {"onParseCyclopediaCharacterCombatStats(" + stats + "{}, {}" + lists}},
        {"feature 76 without 109: skills 7, 8, 9 and 11",
         1300,
         {76},
         "DA 02 00" + rows({70, 80, 90, 110}) + rest,
         {"onParseCyclopediaCharacterCombatStats(" + stats + "{{7, 70}, {8, 80}, {9, 90}, {11, 110}}, {}" + lists}},
        {"features 76 and 109: skills 7 to 12",
         1300,
         {76, 109},
         "DA 02 00" + rows({70, 80, 90, 100, 110, 120}) + rest,
         {"onParseCyclopediaCharacterCombatStats(" + stats +
          "{{7, 70}, {8, 80}, {9, 90}, {10, 100}, {11, 110}, {12, 120}}, {}" + lists}},
        {"feature 126 at 1331: skills 13 to 15",
         1331,
         {126},
         "DA 02 00" + rows({13, 14, 15}) + rest,
         {"onParseCyclopediaCharacterCombatStats(" + stats + "{}, {{13, 13}, {14, 14}, {15, 15}}" + lists}},
        {"feature 126 at 1332: skills 13 to 16",
         1332,
         {126},
         "DA 02 00" + rows({13, 14, 15, 16}) + rest,
         {"onParseCyclopediaCharacterCombatStats(" + stats + "{}, {{13, 13}, {14, 14}, {15, 15}, {16, 16}}" + lists}},
    };
    check(cases);
}

TEST_F(CharacterInfoTest, DeathsKillsSummaryAppearancesBadges)
{
    // A list that consists of its u16 count 0 and nothing else.
    const std::string emptyList = u16(0);
    // In the deaths and kills pages the third u16 is the entry count; the two before it do not
    // reach the event. The item summary sends the inventory first, then the store, two empty lists
    // and the inbox. Item 200 has a tier byte while 100 and 5000 have none, so the tier has to be
    // decided per item before the amount is read. In the appearances page the four colours follow
    // the outfit list and the mount list, but not the third list.
    const std::vector<MessageCase> cases = {
        {"recent deaths",
         1300,
         {},
         "DA 03 00" + u16(1) + u16(2) + u16(1) + u32(100) + str("fire"),
         {"onCyclopediaCharacterRecentDeaths({{cause=\"fire\", timestamp=100}})"}},
        {"recent kills carry a status",
         1300,
         {},
         "DA 04 00" + u16(1) + u16(2) + u16(1) + u32(100) + str("won") + u8(3),
         {"onCyclopediaCharacterRecentKills({{description=\"won\", status=3, timestamp=100}})"}},
        {"recent deaths: a count beyond the entries", 1300, {}, "DA 03 00" + u16(1) + u16(2) + u16(300), {}, true},
        {"item summary: a tier only for classified items, none for an id without a type",
         1300,
         {},
         "DA 06 00" + u16(2) + u16(200) + u8(4) + u32(7) + u16(100) + u32(8) + u16(1) + u16(5000) + u32(9) + emptyList +
             emptyList + u16(1) + u16(100) + u32(1),
         {"onUpdateCyclopediaCharacterItemSummary({depot={}, inbox={{amount=1, itemId=100, tier=0}}, "
          "inventory={{amount=7, itemId=200, tier=4}, {amount=8, itemId=100, tier=0}}, stash={}, "
          "store={{amount=9, itemId=5000, tier=0}}})"}},
        {"item summary: a count beyond the items", 1300, {}, "DA 06 00" + u16(1000) + u16(100) + u32(8), {}, true},
        {"appearances: mounts under mountId, the third list under lookType",
         1300,
         {},
         "DA 07 00" + u16(1) + u16(128) + str("o") + u8(3) + u8(1) + u32(1) + u8(1) + u8(2) + u8(3) + u8(4) + u16(1) +
             u16(368) + str("m") + u8(0) + u32(0) + u8(5) + u8(6) + u8(7) + u8(8) + u16(1) + u16(20) + str("f") +
             u8(2) + u32(1),
         {"onParseCyclopediaCharacterAppearances({lookBody=2, lookFeet=4, lookHead=1, lookLegs=3, lookMountBody=6, "
          "lookMountFeet=8, lookMountHead=5, lookMountLegs=7}, {{addons=3, isCurrent=1, lookType=128, name=\"o\", "
          "type=1}}, {{isCurrent=0, mountId=368, name=\"m\", type=0}}, {{isCurrent=1, lookType=20, name=\"f\", "
          "type=2}})"}},
        {"badges",
         1300,
         {},
         "DA 0A 00" + u8(1) + u8(2) + u8(3) + str("t") + u8(1) + u32(70000) + str("b"),
         {"onParseCyclopediaCharacterBadges(1, 2, 3, \"t\", {{70000, \"b\"}})"}},
        {"inspection page: creature id 0 through the session",
         1300,
         {},
         "DA 09 00" + u8(0) + str("P") + InvisibleOutfit + u8(0),
         {"onParseCyclopediaCharacterInspection({creatureId=0, inspectionType=3, inventoryItems={}, outfit=" +
          InvisibleOutfitText + ", playerDescriptions={}, playerName=\"P\"})"}},
    };
    check(cases);
}

TEST_F(CharacterInfoTest, StoreSummary)
{
    const auto page = [](const std::string& flag) {
        // The flag is the only part that depends on a feature. Behind the 7 come a count of 2 with
        // the bytes 0 and 255, the ends of the byte range, which turn into 1000 and 1255. The next
        // count of 2 covers two bytes 9 that are read and appear in no argument.
        return "DA 08 00" + u32(1) + u32(2) + u8(1) + str("x") + u8(3) + u8(4) + u8(5) + flag + u8(6) + u8(1) + u8(7) +
               u8(2) + u8(0) + u8(255) + u8(2) + u8(9) + u8(9) + u16(1) + u16(11) + str("y") + u8(12);
    };
    const std::string values = "{1000, 1255}, {{11, \"y\", 12}})";
    // In the last case the 8 bytes taken off are the whole final list: its count, the id 11, the
    // string "y" with its length, and the 12. The new count 900 then has no entry behind it.
    const std::vector<MessageCase> cases = {
        {"without feature 134 no flag byte and false; the bytes of the list plus 1000",
         1300,
         {},
         page(""),
         {"onParseCyclopediaStoreSummary(1, 2, {{\"x\", 3}}, 4, 5, false, 6, true, 7, " + values}},
        {"with feature 134 the flag byte",
         1300,
         {134},
         page(u8(1)),
         {"onParseCyclopediaStoreSummary(1, 2, {{\"x\", 3}}, 4, 5, true, 6, true, 7, " + values}},
        {"a last count beyond the entries", 1300, {}, withoutLast(page(""), 8) + u16(900), {}, true},
    };
    check(cases);
}

TEST_F(CharacterInfoTest, OffenceByVersion)
{
    // Every decimal 0 but the critical chance flat bonus (0.5) and the high-health damage (0.7).
    const auto page = [](uint16_t version) {
        // Version 1510 switches several additions at once: two more decimals in the critical
        // chance and damage part, two more perfect shots, and the blocks behind the accuracy list.
        const bool blocks = version >= 1510;
        std::string hex = "DA 0D 00" + tenths(11) + Zero + (blocks ? tenths(5) : "") + zeros(5) + (blocks ? Zero : "") +
                          zeros(3) + zeros(15);
        // The perfect shots carry no count, so the reader has to know from the version whether
        // five or seven follow. The values 1 to 5 or 1 to 7 reveal a wrong number at once, since
        // the flat damage 10 comes next.
        for (int i = 0; i < (blocks ? 7 : 5); ++i) hex += u16(i + 1);
        // These bytes end the page below 1510. The last of them are a list of one accuracy entry:
        // range 2 and chance 0.2.
        hex += words({10, 11, 12, 13, 14, 15}) + u8(1) + u16(16) + u16(17) + u8(2) + tenths(3) + u8(4) + u8(1) + u8(2) +
               tenths(2);
        // Holds one specific target "t" at 0.3, an empty list, one critical element 5 at 0.1, the
        // four gain values, one skill 9 with 0.1 and 0.2, and two empty lists. The counts differ
        // in width: the target list has a u16, the others a byte.
        if (blocks)
            hex += Zero + u16(1) + str("t") + tenths(3) + u8(0) + zeros(2) + u8(1) + u8(5) + tenths(1) + zeros(2) +
                   words({1, 2, 3, 4}) + u8(1) + u8(9) + tenths(1) + tenths(2) + u8(0) + u8(0);
        // From 1521 the high-health damage 0.7, two zero decimals and a pierce list with element 6
        // at 0.4 follow at the very end.
        if (version >= 1521) hex += tenths(7) + zeros(2) + u8(1) + u8(6) + tenths(4);
        return hex;
    };
    // $name stands for what the version decides.
    const std::string statsText =
        "onCyclopediaCharacterOffenceStats({armorPenetration=0, autoAttackDamage=0, cleavePercent=0, "
        "critChanceConcoction=0, critChanceEquipament=0, critChanceFlat=$flat, critChanceImbuement=0, "
        "critChanceTotal=1.1, critChanceWheel=0, critDamageAutoAttack=0, critDamageConcoction=0, "
        "critDamageElements=$critElements, critDamageEquipament=0, critDamageFlat=0, critDamageImbuement=0, "
        "critDamageOffensiveRunes=0, critDamageTotal=0, critDamageWheel=0, damageElements={}, damageHighHp=$highHp, "
        "damageLowHp=0, damagePowerfulFoes=0, damageSpecificTargets=$targets, elementalPierce=$pierce, "
        "extraDamageSkills=$skills, extraDamageSpells={}, extraHealingSpells={}, flatDamage=10, flatDamageBase=11, "
        "flatDamageWheel=12, lifeGainHit=$hit, lifeGainKill=$kill, lifeLeechEquipament=0, lifeLeechEventBonus=0, "
        "lifeLeechImbuement=0, lifeLeechTotal=0, lifeLeechWheel=0, manaGainHit=$manaHit, manaGainKill=$manaKill, "
        "manaLeechEquipament=0, manaLeechEventBonus=0, manaLeechImbuement=0, manaLeechTotal=0, manaLeechWheel=0, "
        "offensiveRuneDamage=0, onslaught=0, onslaughtBase=0, onslaughtBonus=0, onslaughtEventBonus=0, "
        "perfectShotDamage=$shots, weaponAccuracy={{chance=0.2, range=2}}, weaponAttack=13, weaponDamage=15, "
        "weaponElement=2, weaponElementDamage=0.3, weaponElementType=4, weaponFlatModifier=14, weaponSkillLevel=16, "
        "weaponSkillModifier=17, weaponSkillType=1})";
    const auto stats = [&statsText](std::vector<std::pair<std::string, std::string>> values) {
        std::string text = statsText;
        // Replaces the first match only, so a placeholder has to occur in the template and must
        // not be the beginning of another one that stands before it. A name that is not found
        // makes replace throw std::out_of_range.
        for (const auto& [name, value] : values) text.replace(text.find(name), name.size(), value);
        return text;
    };
    // The values for versions below 1510. The later tables change entries by index, so a new or
    // moved placeholder here means that the indices below have to follow.
    const std::vector<std::pair<std::string, std::string>> before = {{"$flat", "0"},
                                                                     {"$critElements", "{}"},
                                                                     {"$highHp", "0"},
                                                                     {"$targets", "{}"},
                                                                     {"$pierce", "{}"},
                                                                     {"$skills", "{}"},
                                                                     {"$hit", "0"},
                                                                     {"$kill", "0"},
                                                                     {"$manaHit", "0"},
                                                                     {"$manaKill", "0"},
                                                                     {"$shots", "{1, 2, 3, 4, 5}"}};
    auto from1510 = before;
    from1510[0].second = "0.5";
    from1510[1].second = "{{element=5, value=0.1}}";
    from1510[3].second = "{{name=\"t\", value=0.3}}";
    from1510[5].second = "{{skillId=9, valueA=0.1, valueB=0.2}}";
    // Entries 6 to 9 are hit, kill, mana hit and mana kill, but the page sends 1, 2, 3, 4 as hit,
    // mana hit, kill, mana kill. That is why the values run 1, 3, 2, 4 here.
    from1510[6].second = "1";
    from1510[7].second = "3";
    from1510[8].second = "2";
    from1510[9].second = "4";
    from1510[10].second = "{1, 2, 3, 4, 5, 6, 7}";
    // Copied after the 1510 entries have been set, so 1521 keeps them and changes only the
    // high-health damage and the pierce list.
    auto from1521 = from1510;
    from1521[2].second = "0.7";
    from1521[4].second = "{{element=6, value=0.4}}";
    // 1509 and 1510 test both sides of the first layout change. In the last case one missing byte
    // in the final pierce value is enough to suppress the event, although the other stats were
    // already complete.
    const std::vector<MessageCase> cases = {
        {"below 1510: five perfect shots, ends after the accuracy list", 1509, {}, page(1509), {stats(before)}},
        {"1510: the flat bonuses, seven perfect shots and the further blocks", 1510, {}, page(1510), {stats(from1510)}},
        {"1521: the health, penetration and pierce values", 1521, {}, page(1521), {stats(from1521)}},
        {"1521 cut short in the pierce list", 1521, {}, withoutLast(page(1521), 1), {}, true},
    };
    check(cases);
}

TEST_F(CharacterInfoTest, DefenceAndMisc)
{
    const auto defence = [](const std::string& extra) {
        // The resistance list at the end counts three tags: 3 stands alone, 4 is followed by
        // element 1 and 0.5, and 0 stands alone. Reading an element and a value after 3 as well
        // would consume the tag 4 and leave the page too short. The extra part sits between the
        // armor 4 and the defense 5.
        return "DA 0E 00" + tenths(1) + zeros(4) + u32(500) + u16(50) + tenths(2) + u16(3) + u16(4) + extra + u16(5) +
               u16(6) + u8(7) + u16(8) + u16(9) + u16(0) + zeros(6) + u8(3) + u8(3) + u8(4) + u8(1) + tenths(5) + u8(0);
    };
    const std::string defenceText =
        "onCyclopediaCharacterDefenceStats({armor=4, defense=5, defenseEquipment=6, defenseSkillType=7, "
        "defenseWheel=9, dodgeBase=0, dodgeBonus=0, dodgeTotal=0.1, dodgeWheel=0, magicShieldCapacity=500, "
        "magicShieldCapacityFlat=50, magicShieldCapacityPercent=0.2, mitigation=0, mitigationBase=0, "
        "mitigationCombatTactics=0, mitigationEquipment=0, mitigationShield=0, mitigationWheel=0, reflectPhysical=3, "
        "resistances={{element=1, value=0.5}}, shieldingSkill=8})";
    // Both defence cases expect the same text, so the 99 must be skipped without moving the
    // defense value. In the misc page the concoction is id 7, two bytes that are not reported and
    // the duration 60. The single 0 after it is an empty list, and the 1 that follows counts the
    // one proficiency augment.
    const std::vector<MessageCase> cases = {
        {"defence: only tag 4 carries an element and a value", 1300, {}, defence(""), {defenceText}},
        {"defence with feature 130: a dropped u16 after the armor", 1300, {130}, defence(u16(99)), {defenceText}},
        {"misc",
         1300,
         {},
         "DA 0F 00" + tenths(1) + zeros(11) + u8(1) + u8(5) + u8(1) + u16(7) + u8(0) + u8(0) + u32(60) + u8(0) + u8(1) +
             u16(3) + u8(2) + tenths(4) + u8(0) + u8(0),
         {"onCyclopediaCharacterMiscStats({activeFoods={}, concoctions={{duration=60, id=7}}, "
          "damageReflectionBase=0, damageReflectionBonus=0, damageReflectionTotal=0, dodgeBase=0, dodgeBonus=0, "
          "dodgeTotal=0, dodgeWheel=0, equippedAugments={}, haveBlesses=1, momentumBase=0, momentumBonus=0, "
          "momentumTotal=0.1, momentumWheel=0, totalBlesses=5, weaponProficiencyAugments={{spellId=3, type=2, "
          "value=0.4}}, wheelAugments={}})"}},
    };
    check(cases);
}

} // namespace
