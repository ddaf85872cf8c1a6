/*
 * Carries decoded message contents as plain structs and tuples, without methods. Larger records
 * nest smaller ones in lists, maps and optionals, so one object holds a whole message. Totals,
 * flags and counts are stored beside the details they belong to and are not computed from them, so
 * the code that fills a record keeps them in step. The tuple rows at the end have no field names:
 * their order is their meaning, and aliases with equal element types are the same type to the
 * compiler.
 */
#pragma once

// The records of the bestiary, bosstiary, cyclopedia, inspection, dialog and tracker messages,
// fields in wire order. A record starts with every number 0, every flag false and every string
// and list empty; a message fills only what it carries.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "client/appearance/outfit.h"
#include "client/declarations.h"
#include "client/luafunctions/clientrecords.h"

// The race id has 32 bits here but 16 in the bestiary records; copying 65537 into one of those
// would leave 1.
struct BosstiaryData
{
    uint32_t raceId{0};
    uint8_t category{0};
    uint32_t kills{0};
    // Held as a byte, so a value such as 2 stays readable, where a bool would turn it into 1.
    uint8_t isTrackerActived{0};
};

// The two counts are independent numbers, and count starts at 0, so check it before dividing for a
// progress ratio.
struct BestiaryRaceEntry
{
    uint8_t race{0};
    std::string bestClass;
    uint16_t count{0};
    uint16_t unlockedCount{0};
};

struct BestiaryOverviewMonster
{
    uint16_t id{0};
    uint8_t currentLevel{0};
    uint8_t occurrence{0};
    uint16_t creatureAnimusMasteryBonus{0};
};

struct BestiaryLootItem
{
    uint16_t itemId{0};
    uint8_t diffculty{0};
    uint8_t specialEvent{0};
    std::string name;
    uint8_t amount{0};
};

// A zero or an empty list can be a real value or one the message did not carry; the record itself
// does not tell the two apart.
struct BestiaryMonsterData
{
    uint16_t id{0};
    std::string className;
    uint8_t currentLevel{0};
    uint16_t AnimusMasteryBonus{0};
    uint16_t AnimusMasteryPoints{0};
    uint32_t killCounter{0};
    uint16_t thirdDifficulty{0};
    uint16_t secondUnlock{0};
    uint16_t lastProgressKillCount{0};
    uint8_t difficulty{0};
    uint8_t ocorrence{0};
    std::vector<BestiaryLootItem> loot;
    uint16_t charmValue{0};
    uint8_t attackMode{0};
    uint32_t maxHealth{0};
    uint32_t experience{0};
    uint16_t speed{0};
    uint16_t armor{0};
    // A double keeps decimals that the integer fields around it would drop.
    double mitigation{0};
    // Holds one value per key and iterates in ascending key order, whatever order the pairs
    // arrived in. Assigning a key twice through operator[] keeps the later value.
    std::map<uint8_t, uint16_t> combat;
    std::string location;
};

struct BestiaryCharm
{
    uint8_t id{0};
    std::string name;
    std::string description;
    uint16_t unlockPrice{0};
    bool unlocked{false};
    bool asignedStatus{false};
    uint16_t raceId{0};
    uint32_t removeRuneCost{0};
    uint8_t availableCharmSlots{0};
    uint8_t tier{0};
};

// The slot count here is separate from the field of the same name in each charm; setting one
// leaves the other unchanged.
struct BestiaryCharmsData
{
    uint64_t resetAllCharmsCost{0};
    uint8_t availableCharmSlots{0};
    uint32_t points{0};
    std::vector<BestiaryCharm> charms;
    std::vector<uint16_t> finishedMonsters;
};

// Holds no boss id. The id sits beside the optional in BosstiarySlotsData, so pass both on when a
// slot is handled alone.
struct BosstiarySlot
{
    uint8_t bossRace{0};
    uint32_t killCount{0};
    uint16_t lootBonus{0};
    uint8_t killBonus{0};
    uint8_t bossRaceRepeat{0};
    uint32_t removePrice{0};
    uint8_t inactive{0};
};

struct BosstiaryUnlockedBoss
{
    uint32_t bossId{0};
    uint8_t bossRace{0};
};

// Each of the three slots is a flag, an id and optional details. The three are set separately, so
// a true flag does not prove that details exist: test the optional before reading it. An empty
// optional also differs from a present slot whose numbers are all 0.
struct BosstiarySlotsData
{
    uint32_t playerPoints{0};
    uint32_t totalPointsNextBonus{0};
    uint16_t currentBonus{0};
    uint16_t nextBonus{0};
    bool isSlotOneUnlocked{false};
    uint32_t bossIdSlotOne{0};
    std::optional<BosstiarySlot> slotOneData;
    bool isSlotTwoUnlocked{false};
    uint32_t bossIdSlotTwo{0};
    std::optional<BosstiarySlot> slotTwoData;
    bool isTodaySlotUnlocked{false};
    uint32_t boostedBossId{0};
    std::optional<BosstiarySlot> todaySlotData;
    // Kept apart from the list, so true with no rows can be told from false.
    bool bossesUnlocked{false};
    std::vector<BosstiaryUnlockedBoss> bossesUnlockedData;
};

struct BossCooldownEntry
{
    uint32_t bossRaceId{0};
    uint64_t cooldownTime{0};
};

struct RecentDeathEntry
{
    uint32_t timestamp{0};
    std::string cause;
};

struct RecentPvpKillEntry
{
    uint32_t timestamp{0};
    std::string description;
    uint8_t status{0};
};

// A (key, value) text of an inspection.
struct InspectionDescription
{
    std::string key;
    std::string value;
};
using InspectionDescriptions = std::vector<InspectionDescription>;

// One row of a character's inventory. ItemInspection repeats these fields without the slot, so a
// field added to one may be needed in the other.
struct InspectionItem
{
    uint8_t slot{0};
    std::string name;
    ItemPtr item;
    std::vector<uint16_t> imbuements;
    InspectionDescriptions descriptions;
};

struct CharacterInspection
{
    uint8_t inspectionType{0};
    uint32_t creatureId{0};
    std::vector<InspectionItem> inventoryItems;
    std::string playerName;
    Outfit outfit;
    InspectionDescriptions playerDescriptions;
};

struct ItemInspection
{
    uint8_t inspectionType{0};
    uint32_t creatureId{0};
    std::string name;
    ItemPtr item;
    std::vector<uint16_t> imbuements;
    InspectionDescriptions descriptions;
};

struct CyclopediaCharacterGeneralStats
{
    uint64_t xperiencee{0};
    uint16_t level{0};
    uint16_t levelPercent{0};
    uint16_t baseExpGain{0};
    uint16_t lowLevelExpBonus{0};
    uint16_t XpBoostPercent{0};
    uint16_t staminaExpBonus{0};
    uint16_t XpBoostBonusRemainingTime{0};
    uint8_t canBuyXpBoost{0};
    uint32_t health{0};
    uint32_t maxHealth{0};
    uint32_t mana{0};
    uint32_t maxMana{0};
    uint8_t soul{0};
    uint16_t staminaMinutes{0};
    uint16_t regenerationCondition{0};
    uint16_t offlineTrainingTime{0};
    uint16_t speed{0};
    uint16_t baseSpeed{0};
    uint32_t capacity{0};
    uint32_t baseCapacity{0};
    uint32_t freeCapacity{0};
    uint16_t magicLevel{0};
    uint16_t baseMagicLevel{0};
    uint16_t loyaltyMagicLevel{0};
    uint16_t magicLevelPercent{0};
};

// weaponElementDamage is a whole byte here but a double in the offence record; moving 12.5 from
// there to here would leave 12.
struct CyclopediaCharacterCombatStats
{
    uint8_t haveBlessings{0};
    uint16_t weaponMaxHitChance{0};
    uint8_t weaponElement{0};
    uint8_t weaponElementDamage{0};
    uint8_t weaponElementType{0};
    uint16_t armor{0};
    uint16_t defense{0};
};

struct ItemSummary
{
    uint16_t itemId{0};
    uint8_t tier{0};
    uint32_t amount{0};
};

// The lists are not merged, so one item id may occur in several of them, and with different tiers.
// A full count adds them up: 3 in inventory and 5 in depot make 8.
struct CyclopediaCharacterItemSummary
{
    std::vector<ItemSummary> inventory;
    std::vector<ItemSummary> store;
    std::vector<ItemSummary> stash;
    std::vector<ItemSummary> depot;
    std::vector<ItemSummary> inbox;
};

struct CyclopediaCharacterAppearanceColors
{
    uint8_t lookHead{0};
    uint8_t lookBody{0};
    uint8_t lookLegs{0};
    uint8_t lookFeet{0};
    uint8_t lookMountHead{0};
    uint8_t lookMountBody{0};
    uint8_t lookMountLegs{0};
    uint8_t lookMountFeet{0};
};

struct CyclopediaCharacterOutfit
{
    uint16_t lookType{0};
    std::string name;
    uint8_t addons{0};
    uint8_t type{0};
    // Wider than a flag: narrowing 256 to a byte would give 0, while a test against 0 still sees
    // it as set.
    uint32_t isCurrent{0};
};

struct CyclopediaCharacterMount
{
    uint16_t id{0};
    std::string name;
    uint8_t type{0};
    uint32_t isCurrent{0};
};

// The appearance page's mounts show their id as "mountId", its third list as "lookType".
struct CyclopediaCharacterMountList
{
    // Not owned: the text must outlive the record, as a literal such as "mountId" does. It has no
    // default value, so set it when the list is created.
    const char* idKey;
    std::vector<CyclopediaCharacterMount> entries;
};

// An element, range or name with its value, and a skill with two values.
struct CyclopediaElementValue
{
    uint8_t element{0};
    double value{0};
};
struct CyclopediaAccuracy
{
    uint8_t range{0};
    double chance{0};
};
struct CyclopediaTargetValue
{
    std::string name;
    double value{0};
};
struct CyclopediaSkillValues
{
    uint8_t skillId{0};
    double valueA{0};
    double valueB{0};
};

// Each total is stored next to its parts. Changing a part, such as critChanceWheel, does not
// change critChanceTotal.
struct CyclopediaCharacterOffenceStats
{
    double critChanceTotal{0};
    double critChanceEquipament{0};
    double critChanceFlat{0};
    double critChanceImbuement{0};
    double critChanceWheel{0};
    double critChanceConcoction{0};
    double critDamageTotal{0};
    double critDamageEquipament{0};
    double critDamageFlat{0};
    double critDamageImbuement{0};
    double critDamageWheel{0};
    double critDamageConcoction{0};
    double lifeLeechTotal{0};
    double lifeLeechEquipament{0};
    double lifeLeechImbuement{0};
    double lifeLeechWheel{0};
    double lifeLeechEventBonus{0};
    double manaLeechTotal{0};
    double manaLeechEquipament{0};
    double manaLeechImbuement{0};
    double manaLeechWheel{0};
    double manaLeechEventBonus{0};
    double onslaught{0};
    double onslaughtBase{0};
    double onslaughtBonus{0};
    double onslaughtEventBonus{0};
    double cleavePercent{0};
    // Entries carry no key, so the index alone tells them apart. Skipping zeros would move values:
    // dropping the first entry of {0, 5, 0} puts the 5 at index 0 instead of 1.
    std::vector<uint16_t> perfectShotDamage;
    uint16_t flatDamage{0};
    uint16_t flatDamageBase{0};
    uint16_t flatDamageWheel{0};
    uint16_t weaponAttack{0};
    uint16_t weaponFlatModifier{0};
    uint16_t weaponDamage{0};
    uint8_t weaponSkillType{0};
    uint16_t weaponSkillLevel{0};
    // Unsigned: a modifier of -1 stored here would read as 65535.
    uint16_t weaponSkillModifier{0};
    uint8_t weaponElement{0};
    double weaponElementDamage{0};
    uint8_t weaponElementType{0};
    // Unlike perfectShotDamage, each entry names its own range, so its index carries no meaning.
    std::vector<CyclopediaAccuracy> weaponAccuracy;
    double damagePowerfulFoes{0};
    std::vector<CyclopediaTargetValue> damageSpecificTargets;
    std::vector<CyclopediaElementValue> damageElements;
    double offensiveRuneDamage{0};
    double autoAttackDamage{0};
    std::vector<CyclopediaElementValue> critDamageElements;
    double critDamageOffensiveRunes{0};
    double critDamageAutoAttack{0};
    uint16_t lifeGainHit{0};
    uint16_t manaGainHit{0};
    uint16_t lifeGainKill{0};
    uint16_t manaGainKill{0};
    // The three lists share one row type, so the list a row sits in tells what its values apply
    // to. Their skillId has 8 bits while SpellAugment::spellId has 16; copying 300 across would
    // store 44.
    std::vector<CyclopediaSkillValues> extraDamageSkills;
    std::vector<CyclopediaSkillValues> extraDamageSpells;
    std::vector<CyclopediaSkillValues> extraHealingSpells;
    double damageHighHp{0};
    double damageLowHp{0};
    double armorPenetration{0};
    std::vector<CyclopediaElementValue> elementalPierce;
};

// Armor and defense also appear in the combat record, and the dodge values in the misc record.
// These are separate copies, so updating one record does not refresh the others.
struct CyclopediaCharacterDefenceStats
{
    double dodgeTotal{0};
    double dodgeBase{0};
    double dodgeBonus{0};
    double dodgeWheel{0};
    uint32_t magicShieldCapacity{0};
    uint16_t magicShieldCapacityFlat{0};
    double magicShieldCapacityPercent{0};
    uint16_t reflectPhysical{0};
    uint16_t armor{0};
    uint16_t defense{0};
    uint16_t defenseEquipment{0};
    uint8_t defenseSkillType{0};
    uint16_t shieldingSkill{0};
    uint16_t defenseWheel{0};
    double mitigation{0};
    double mitigationBase{0};
    double mitigationEquipment{0};
    double mitigationShield{0};
    double mitigationWheel{0};
    double mitigationCombatTactics{0};
    // The values are signed doubles, so an entry below zero can be stored.
    std::vector<CyclopediaElementValue> resistances;
};

struct CyclopediaTimedBonus
{
    uint16_t id{0};
    uint32_t duration{0};
};

struct SpellAugment
{
    uint16_t spellId{0};
    uint8_t type{0};
    double value{0};
};

struct CyclopediaCharacterMiscStats
{
    double momentumTotal{0};
    double momentumBase{0};
    double momentumBonus{0};
    double momentumWheel{0};
    double dodgeTotal{0};
    double dodgeBase{0};
    double dodgeBonus{0};
    double dodgeWheel{0};
    double damageReflectionTotal{0};
    double damageReflectionBase{0};
    double damageReflectionBonus{0};
    uint8_t haveBlesses{0};
    uint8_t totalBlesses{0};
    std::vector<CyclopediaTimedBonus> concoctions;
    std::vector<CyclopediaTimedBonus> activeFoods;
    // The augments are split by source, so the same spell id may occur in more than one list and
    // must be gathered from all three for a full picture.
    std::vector<SpellAugment> weaponProficiencyAugments;
    std::vector<SpellAugment> wheelAugments;
    std::vector<SpellAugment> equippedAugments;
};

// Carries the id but no name; match it to PartyMemberName by memberID rather than by list index.
// The amounts are unsigned, so convert before subtracting: loot 100 minus supply 150 would wrap to
// 18446744073709551566.
struct PartyMemberData
{
    uint32_t memberID{0};
    uint8_t highlight{0};
    uint64_t loot{0};
    uint64_t supply{0};
    uint64_t damage{0};
    uint64_t healing{0};
};

struct PartyMemberName
{
    uint32_t memberID{0};
    std::string memberName;
};

struct ImbuementTrackerSlot
{
    uint8_t id{0};
    std::string name;
    uint16_t iconId{0};
    uint32_t duration{0};
    bool state{false};
};

struct ImbuementTrackerItem
{
    uint8_t slot{0};
    uint8_t totalSlots{0};
    ItemPtr item;
    // Keyed by a byte, so gaps are possible: totalSlots can be 3 while only key 1 is present. Look
    // slots up with find, since operator[] would insert a blank slot for a missing key.
    std::map<uint8_t, ImbuementTrackerSlot> slots;
};

// Plain rows the events pass as arrays, values in wire order.
// The cyclopedia tracker's six values.
using CyclopediaTrackerEntry = std::tuple<uint16_t, uint32_t, uint16_t, uint16_t, uint16_t, uint8_t>;
using HighscorePair = std::tuple<uint32_t, std::string>;
using HighscoreEntry = std::tuple<uint8_t, std::string>;
using HighscoreRow = std::tuple<uint32_t, std::string, std::string, uint8_t, std::string, uint16_t, uint8_t, uint64_t>;
// [level, base, percent] of a skill on the general page.
using CyclopediaSkillRow = std::tuple<uint16_t, uint16_t, uint16_t>;
using CyclopediaSkillValue = std::tuple<uint16_t, uint16_t>;
using CyclopediaBytePair = std::tuple<uint8_t, uint16_t>;
using CyclopediaWordPair = std::tuple<uint16_t, uint16_t>;
using StoreSummaryPair = std::tuple<std::string, uint8_t>;
using StoreSummaryEntry = std::tuple<uint16_t, std::string, uint8_t>;
using CyclopediaBadge = std::tuple<uint32_t, std::string>;
// (quest id, name, flag), (first text, second text, id) and the tracker's five values.
using QuestLogEntry = std::tuple<uint16_t, std::string, bool>;
using QuestLineEntry = std::tuple<std::string, std::string, uint16_t>;
using QuestTrackerEntry = std::tuple<uint16_t, uint16_t, std::string, std::string, std::string>;
using VipGroupEntry = std::tuple<uint8_t, std::string, bool>;
using ModalDialogChoice = std::tuple<uint8_t, std::string>;
