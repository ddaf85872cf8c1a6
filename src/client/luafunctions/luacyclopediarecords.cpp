/*
 * Turns the structs decoded for the bestiary, bosstiary, cyclopedia, inspection, party, blessing
 * and imbuement windows into Lua tables. Each push opens a table, fills it through the field
 * helpers, which leave that table on top of the stack, and answers 1 for the single value left. A
 * member that is itself a record or a list is pushed by its own overload while the outer table
 * waits below. Key strings are the contract with the scripts: a renamed key simply reads as nil
 * there. The second argument of createTable is a size hint, so it limits nothing.
 */
#include "client/luafunctions/clientrecords.h"
#include "client/luafunctions/luavaluecasts.h"
#include "client/protocol/cyclopediarecords.h"
#include "client/world/item.h"
#include "framework/luaengine/luavaluecasts.h"

// The bestiary, bosstiary, cyclopedia, inspection and tracker records as the game modules read
// them. A few keys are only there when the record's level or slot carries them.

namespace {

using luarecords::field;
using luarecords::idMapField;
using luarecords::signedField;

// Monster data shows its stats from level 2 on and its combat and location from level 3 on.
constexpr uint8_t StatsLevel = 1;
// Both thresholds are tested with a strict greater-than, so each holds the last level that doesn't
// qualify: level 2 passes StatsLevel but fails this one, and level 3 passes both.
constexpr uint8_t CombatLevel = 2;

} // namespace

// The raceId is written signed and kills is not, so the two numbers must not be handled alike when
// a helper is swapped.
int push_luavalue(const BosstiaryData& data)
{
    g_lua.createTable(0, 4);
    // Race ids are signed for the scripts, as everywhere; the kill count stays a wire count.
    signedField("raceId", data.raceId);
    field("category", data.category);
    field("kills", data.kills);
    field("isTrackerActived", data.isTrackerActived);
    return 1;
}

// One row of the class list: the total in count stands beside how many of them are unlocked.
int push_luavalue(const BestiaryRaceEntry& entry)
{
    g_lua.createTable(0, 4);
    field("race", entry.race);
    field("bestClass", entry.bestClass);
    field("count", entry.count);
    field("unlockedCount", entry.unlockedCount);
    return 1;
}

// The same currentLevel key appears in the full monster record, where it decides which keys exist;
// here all four keys are written whatever the level.
int push_luavalue(const BestiaryOverviewMonster& monster)
{
    g_lua.createTable(0, 4);
    field("id", monster.id);
    field("currentLevel", monster.currentLevel);
    field("occurrence", monster.occurrence);
    field("creatureAnimusMasteryBonus", monster.creatureAnimusMasteryBonus);
    return 1;
}

// The second key is read by scripts exactly as spelled here, matching the struct member.
int push_luavalue(const BestiaryLootItem& loot)
{
    g_lua.createTable(0, 5);
    field("itemId", loot.itemId);
    field("diffculty", loot.diffculty);
    field("specialEvent", loot.specialEvent);
    field("name", loot.name);
    field("amount", loot.amount);
    return 1;
}

// Builds the detail page of one monster in steps. Twelve keys are always there, seven more follow
// from level 2 and two more from level 3. A script must therefore test the level, or test for nil,
// before using a stat.
int push_luavalue(const BestiaryMonsterData& data)
{
    // Room for the fullest case, 12 + 7 + 2 = 21 keys; at level 1 only 12 of them are filled.
    g_lua.createTable(0, 21);
    field("id", data.id);
    // The member can't share the key's name because class is a reserved word in C++.
    field("class", data.className);
    field("currentLevel", data.currentLevel);
    field("AnimusMasteryPoints", data.AnimusMasteryPoints);
    field("AnimusMasteryBonus", data.AnimusMasteryBonus);
    signedField("killCounter", data.killCounter);
    field("thirdDifficulty", data.thirdDifficulty);
    field("secondUnlock", data.secondUnlock);
    field("lastProgressKillCount", data.lastProgressKillCount);
    field("difficulty", data.difficulty);
    field("ocorrence", data.ocorrence);
    // Written at every level, unlike the stats below, so scripts can read the loot list without a
    // level test.
    field("loot", data.loot);
    // At level 1 these keys are left out rather than set to 0, so a script can tell an unknown
    // stat from one that is really zero.
    if (data.currentLevel > StatsLevel) {
        field("charmValue", data.charmValue);
        field("attackMode", data.attackMode);
        signedField("maxHealth", data.maxHealth);
        signedField("experience", data.experience);
        field("speed", data.speed);
        field("armor", data.armor);
        field("mitigation", data.mitigation);
    }
    // Not nested in the block above, but level 3 passes both tests, so combat never comes without
    // the stats.
    if (data.currentLevel > CombatLevel) {
        idMapField("combat", data.combat);
        field("location", data.location);
    }
    return 1;
}

// Written in full for locked and unlocked charms alike; the unlocked key tells them apart, not a
// missing key.
int push_luavalue(const BestiaryCharm& charm)
{
    g_lua.createTable(0, 10);
    field("id", charm.id);
    field("name", charm.name);
    field("description", charm.description);
    field("unlockPrice", charm.unlockPrice);
    field("unlocked", charm.unlocked);
    field("asignedStatus", charm.asignedStatus);
    field("raceId", charm.raceId);
    // The cost goes through signedField, unlike unlockPrice above, so the two prices don't follow
    // the same conversion.
    signedField("removeRuneCost", charm.removeRuneCost);
    field("availableCharmSlots", charm.availableCharmSlots);
    field("tier", charm.tier);
    return 1;
}

// The charm page as one table: the player's points and costs at the top, then the list of charms,
// whose elements are built by the push above.
int push_luavalue(const BestiaryCharmsData& data)
{
    g_lua.createTable(0, 5);
    signedField("points", data.points);
    field("resetAllCharmsCost", data.resetAllCharmsCost);
    field("availableCharmSlots", data.availableCharmSlots);
    field("charms", data.charms);
    field("finishedMonsters", data.finishedMonsters);
    return 1;
}

// Describes the boss placed in one slot. It doesn't hold the boss id: that sits in the parent
// table, as bossIdSlotOne for the first slot.
int push_luavalue(const BosstiarySlot& slot)
{
    g_lua.createTable(0, 7);
    field("bossRace", slot.bossRace);
    signedField("killCount", slot.killCount);
    field("lootBonus", slot.lootBonus);
    field("killBonus", slot.killBonus);
    field("bossRaceRepeat", slot.bossRaceRepeat);
    signedField("removePrice", slot.removePrice);
    field("inactive", slot.inactive);
    return 1;
}

// The id is written signed, like the slot ids in the record below, so scripts can compare the two
// directly.
int push_luavalue(const BosstiaryUnlockedBoss& boss)
{
    g_lua.createTable(0, 2);
    signedField("bossId", boss.bossId);
    field("bossRace", boss.bossRace);
    return 1;
}

// The three slots follow one pattern: an unlocked flag, a boss id and an optional data table. The
// flag and id are always written; the data only when the slot carries it, so the table has between
// 12 and 15 keys.
int push_luavalue(const BosstiarySlotsData& data)
{
    // An empty optional writes no key, and the script reads nil. Testing value first matters,
    // since dereferencing an empty optional is undefined behaviour.
    const auto slot = [](std::string_view key, const std::optional<BosstiarySlot>& value) {
        if (value) field(key, *value);
    };
    g_lua.createTable(0, 15);
    signedField("playerPoints", data.playerPoints);
    signedField("totalPointsNextBonus", data.totalPointsNextBonus);
    field("currentBonus", data.currentBonus);
    field("nextBonus", data.nextBonus);
    field("isSlotOneUnlocked", data.isSlotOneUnlocked);
    // Written even when no slot data follows, so an id alone doesn't tell that slotOneData exists.
    signedField("bossIdSlotOne", data.bossIdSlotOne);
    slot("slotOneData", data.slotOneData);
    field("isSlotTwoUnlocked", data.isSlotTwoUnlocked);
    signedField("bossIdSlotTwo", data.bossIdSlotTwo);
    slot("slotTwoData", data.slotTwoData);
    field("isTodaySlotUnlocked", data.isTodaySlotUnlocked);
    signedField("boostedBossId", data.boostedBossId);
    slot("todaySlotData", data.todaySlotData);
    field("bossesUnlocked", data.bossesUnlocked);
    // The flag before it and the list are both written in every case, so scripts can read either
    // without a nil test.
    field("bossesUnlockedData", data.bossesUnlockedData);
    return 1;
}

// Pairs a boss with its cooldown; the id is signed so that it compares equal to the ids in the
// slot and unlocked-boss tables.
int push_luavalue(const BossCooldownEntry& entry)
{
    g_lua.createTable(0, 2);
    signedField("bossRaceId", entry.bossRaceId);
    field("cooldownTime", entry.cooldownTime);
    return 1;
}

int push_luavalue(const RecentDeathEntry& entry)
{
    g_lua.createTable(0, 2);
    field("timestamp", entry.timestamp);
    field("cause", entry.cause);
    return 1;
}

// Differs from the death entry above in the text key, description in place of cause, and in the
// added status.
int push_luavalue(const RecentPvpKillEntry& entry)
{
    g_lua.createTable(0, 3);
    field("timestamp", entry.timestamp);
    field("description", entry.description);
    field("status", entry.status);
    return 1;
}

// One line of an inspection text. The label is stored as a value under "key", not used as a table
// key, so a list of these keeps its order and may repeat a label.
int push_luavalue(const InspectionDescription& description)
{
    g_lua.createTable(0, 2);
    field("key", description.key);
    field("value", description.value);
    return 1;
}

// One worn item of an inspected character. Its name, imbuements and descriptions sit beside the
// item object and not inside it.
int push_luavalue(const InspectionItem& item)
{
    g_lua.createTable(0, 5);
    field("slot", item.slot);
    field("name", item.name);
    // Pushes the game object itself, which is why item.h is included; the other members are plain
    // values or lists.
    field("item", item.item);
    field("imbuements", item.imbuements);
    field("descriptions", item.descriptions);
    return 1;
}

// Nests two levels deep: the character's table holds inventoryItems, and each of those holds its
// own descriptions. The character's own lines go under playerDescriptions, which keeps the two
// apart.
int push_luavalue(const CharacterInspection& inspection)
{
    g_lua.createTable(0, 6);
    field("inspectionType", inspection.inspectionType);
    signedField("creatureId", inspection.creatureId);
    field("inventoryItems", inspection.inventoryItems);
    field("playerName", inspection.playerName);
    // Uses the outfit push declared in clientrecords.h, so its keys are decided there and not in
    // this file.
    field("outfit", inspection.outfit);
    field("playerDescriptions", inspection.playerDescriptions);
    return 1;
}

// Shares inspectionType and creatureId with the character inspection, but describes one item at
// the top level, with no list around it.
int push_luavalue(const ItemInspection& inspection)
{
    g_lua.createTable(0, 6);
    field("inspectionType", inspection.inspectionType);
    signedField("creatureId", inspection.creatureId);
    field("name", inspection.name);
    field("item", inspection.item);
    field("imbuements", inspection.imbuements);
    field("descriptions", inspection.descriptions);
    return 1;
}

// Holds the summary page in one flat table. Health, mana and capacity values go through
// signedField, the rest through field, so a new value has to pick the helper that fits its type.
int push_luavalue(const CyclopediaCharacterGeneralStats& stats)
{
    g_lua.createTable(0, 26);
    // The key follows the struct member letter for letter, and scripts have to use it in this
    // form.
    field("xperiencee", stats.xperiencee);
    field("level", stats.level);
    field("levelPercent", stats.levelPercent);
    field("baseExpGain", stats.baseExpGain);
    field("lowLevelExpBonus", stats.lowLevelExpBonus);
    field("XpBoostPercent", stats.XpBoostPercent);
    field("staminaExpBonus", stats.staminaExpBonus);
    field("XpBoostBonusRemainingTime", stats.XpBoostBonusRemainingTime);
    field("canBuyXpBoost", stats.canBuyXpBoost);
    signedField("health", stats.health);
    signedField("maxHealth", stats.maxHealth);
    signedField("mana", stats.mana);
    signedField("maxMana", stats.maxMana);
    field("soul", stats.soul);
    field("staminaMinutes", stats.staminaMinutes);
    field("regenerationCondition", stats.regenerationCondition);
    field("offlineTrainingTime", stats.offlineTrainingTime);
    field("speed", stats.speed);
    field("baseSpeed", stats.baseSpeed);
    // The three capacities are kept apart so scripts can show the current, base and free amounts
    // without deriving one from another.
    signedField("capacity", stats.capacity);
    signedField("baseCapacity", stats.baseCapacity);
    signedField("freeCapacity", stats.freeCapacity);
    field("magicLevel", stats.magicLevel);
    field("baseMagicLevel", stats.baseMagicLevel);
    field("loyaltyMagicLevel", stats.loyaltyMagicLevel);
    field("magicLevelPercent", stats.magicLevelPercent);
    return 1;
}

// The weapon element appears as three keys, which recur under the same names in the offence
// record.
int push_luavalue(const CyclopediaCharacterCombatStats& stats)
{
    g_lua.createTable(0, 7);
    field("weaponElement", stats.weaponElement);
    field("weaponMaxHitChance", stats.weaponMaxHitChance);
    field("weaponElementDamage", stats.weaponElementDamage);
    field("weaponElementType", stats.weaponElementType);
    field("defense", stats.defense);
    field("armor", stats.armor);
    field("haveBlessings", stats.haveBlessings);
    return 1;
}

// The tier is part of the entry, so the same itemId can appear more than once in a list, once for
// each tier.
int push_luavalue(const ItemSummary& summary)
{
    g_lua.createTable(0, 3);
    field("itemId", summary.itemId);
    field("tier", summary.tier);
    signedField("amount", summary.amount);
    return 1;
}

// Keeps one list for each place an item can be, so a total for an item has to be summed over the
// five lists.
int push_luavalue(const CyclopediaCharacterItemSummary& summary)
{
    g_lua.createTable(0, 5);
    field("inventory", summary.inventory);
    field("store", summary.store);
    field("stash", summary.stash);
    field("depot", summary.depot);
    field("inbox", summary.inbox);
    return 1;
}

// Colours of the character and of its mount are separate sets of four, with Mount in the key of
// the second set.
int push_luavalue(const CyclopediaCharacterAppearanceColors& colors)
{
    g_lua.createTable(0, 8);
    field("lookHead", colors.lookHead);
    field("lookBody", colors.lookBody);
    field("lookLegs", colors.lookLegs);
    field("lookFeet", colors.lookFeet);
    field("lookMountHead", colors.lookMountHead);
    field("lookMountBody", colors.lookMountBody);
    field("lookMountLegs", colors.lookMountLegs);
    field("lookMountFeet", colors.lookMountFeet);
    return 1;
}

int push_luavalue(const CyclopediaCharacterOutfit& outfit)
{
    g_lua.createTable(0, 5);
    field("lookType", outfit.lookType);
    field("name", outfit.name);
    field("addons", outfit.addons);
    field("type", outfit.type);
    // A number and not a boolean: in Lua 0 counts as true, so scripts have to compare the value
    // and not just test it.
    signedField("isCurrent", outfit.isCurrent);
    return 1;
}

// The list is pushed as a plain array of tables, with no wrapper holding idKey, so the key choice
// shows only inside each entry. An empty list gives an empty table, not nil.
int push_luavalue(const CyclopediaCharacterMountList& mounts)
{
    // Here the first argument carries the size, because the result is filled by position and not
    // by name.
    g_lua.createTable(static_cast<int>(mounts.entries.size()), 0);
    int index = 0;
    for (const auto& mount : mounts.entries) {
        g_lua.createTable(0, 4);
        // Chosen once for each list, so all entries of one table use the same key; a script
        // reading the other key would find nil.
        field(mounts.idKey, mount.id);
        field("name", mount.name);
        field("type", mount.type);
        signedField("isCurrent", mount.isCurrent);
        // Stores the finished entry and takes it off the stack, which leaves the list on top for
        // the next round. The increment comes first, so the first mount goes to index 1, where
        // Lua's ipairs starts.
        g_lua.rawSeti(-2, ++index);
    }
    return 1;
}

// Carries the element as a value beside its number, so the pair can sit in an ordered list.
int push_luavalue(const CyclopediaElementValue& entry)
{
    g_lua.createTable(0, 2);
    field("element", entry.element);
    field("value", entry.value);
    return 1;
}

// A hit chance at one range; the range is a value here and not the index of the list.
int push_luavalue(const CyclopediaAccuracy& entry)
{
    g_lua.createTable(0, 2);
    field("range", entry.range);
    field("chance", entry.chance);
    return 1;
}

// Keyed by name where the element pair above uses element, so the two tables aren't
// interchangeable.
int push_luavalue(const CyclopediaTargetValue& entry)
{
    g_lua.createTable(0, 2);
    field("name", entry.name);
    field("value", entry.value);
    return 1;
}

// Both numbers keep neutral keys, and scripts need skillId to know which skill they belong to.
int push_luavalue(const CyclopediaSkillValues& entry)
{
    g_lua.createTable(0, 3);
    field("skillId", entry.skillId);
    field("valueA", entry.valueA);
    field("valueB", entry.valueB);
    return 1;
}

// A flat table in which most totals come with their sources as separate keys, such as
// critChanceTotal beside critChanceWheel. The totals are copied from the record and not summed
// here, so a changed source doesn't alter them.
int push_luavalue(const CyclopediaCharacterOffenceStats& stats)
{
    g_lua.createTable(0, 62);
    field("critChanceTotal", stats.critChanceTotal);
    field("critChanceEquipament", stats.critChanceEquipament);
    field("critChanceFlat", stats.critChanceFlat);
    field("critChanceImbuement", stats.critChanceImbuement);
    field("critChanceWheel", stats.critChanceWheel);
    field("critChanceConcoction", stats.critChanceConcoction);
    field("critDamageTotal", stats.critDamageTotal);
    field("critDamageEquipament", stats.critDamageEquipament);
    field("critDamageFlat", stats.critDamageFlat);
    field("critDamageImbuement", stats.critDamageImbuement);
    field("critDamageWheel", stats.critDamageWheel);
    field("critDamageConcoction", stats.critDamageConcoction);
    field("lifeLeechTotal", stats.lifeLeechTotal);
    field("lifeLeechEquipament", stats.lifeLeechEquipament);
    field("lifeLeechImbuement", stats.lifeLeechImbuement);
    field("lifeLeechWheel", stats.lifeLeechWheel);
    // The event bonus is written for both leeches and for onslaught, but the critical hit groups
    // have no such key.
    field("lifeLeechEventBonus", stats.lifeLeechEventBonus);
    field("manaLeechTotal", stats.manaLeechTotal);
    field("manaLeechEquipament", stats.manaLeechEquipament);
    field("manaLeechImbuement", stats.manaLeechImbuement);
    field("manaLeechWheel", stats.manaLeechWheel);
    field("manaLeechEventBonus", stats.manaLeechEventBonus);
    field("onslaught", stats.onslaught);
    field("onslaughtBase", stats.onslaughtBase);
    field("onslaughtBonus", stats.onslaughtBonus);
    field("onslaughtEventBonus", stats.onslaughtEventBonus);
    field("cleavePercent", stats.cleavePercent);
    field("perfectShotDamage", stats.perfectShotDamage);
    field("flatDamage", stats.flatDamage);
    field("flatDamageBase", stats.flatDamageBase);
    field("flatDamageWheel", stats.flatDamageWheel);
    field("weaponAttack", stats.weaponAttack);
    field("weaponFlatModifier", stats.weaponFlatModifier);
    field("weaponDamage", stats.weaponDamage);
    field("weaponSkillType", stats.weaponSkillType);
    field("weaponSkillLevel", stats.weaponSkillLevel);
    field("weaponSkillModifier", stats.weaponSkillModifier);
    field("weaponElement", stats.weaponElement);
    field("weaponElementDamage", stats.weaponElementDamage);
    field("weaponElementType", stats.weaponElementType);
    field("weaponAccuracy", stats.weaponAccuracy);
    field("damagePowerfulFoes", stats.damagePowerfulFoes);
    // From here some members are collections or pairs rather than single numbers, and are pushed
    // by the overload for their type.
    field("damageSpecificTargets", stats.damageSpecificTargets);
    field("damageElements", stats.damageElements);
    field("offensiveRuneDamage", stats.offensiveRuneDamage);
    field("autoAttackDamage", stats.autoAttackDamage);
    field("critDamageElements", stats.critDamageElements);
    field("critDamageOffensiveRunes", stats.critDamageOffensiveRunes);
    field("critDamageAutoAttack", stats.critDamageAutoAttack);
    field("lifeGainHit", stats.lifeGainHit);
    field("manaGainHit", stats.manaGainHit);
    field("lifeGainKill", stats.lifeGainKill);
    field("manaGainKill", stats.manaGainKill);
    field("extraDamageSkills", stats.extraDamageSkills);
    field("extraDamageSpells", stats.extraDamageSpells);
    field("extraHealingSpells", stats.extraHealingSpells);
    field("damageHighHp", stats.damageHighHp);
    field("damageLowHp", stats.damageLowHp);
    field("armorPenetration", stats.armorPenetration);
    field("elementalPierce", stats.elementalPierce);
    return 1;
}

// Follows the offence record's layout, with each total and its parts as keys of their own. Armor
// and defense use the same names as in the combat record, so those reads work on either table.
int push_luavalue(const CyclopediaCharacterDefenceStats& stats)
{
    g_lua.createTable(0, 21);
    field("dodgeTotal", stats.dodgeTotal);
    field("dodgeBase", stats.dodgeBase);
    field("dodgeBonus", stats.dodgeBonus);
    field("dodgeWheel", stats.dodgeWheel);
    // The capacity is signed, while its flat and percent parts below go through field.
    signedField("magicShieldCapacity", stats.magicShieldCapacity);
    field("magicShieldCapacityFlat", stats.magicShieldCapacityFlat);
    field("magicShieldCapacityPercent", stats.magicShieldCapacityPercent);
    field("reflectPhysical", stats.reflectPhysical);
    field("armor", stats.armor);
    field("defense", stats.defense);
    field("defenseEquipment", stats.defenseEquipment);
    field("defenseSkillType", stats.defenseSkillType);
    field("shieldingSkill", stats.shieldingSkill);
    field("defenseWheel", stats.defenseWheel);
    field("mitigation", stats.mitigation);
    field("mitigationBase", stats.mitigationBase);
    field("mitigationEquipment", stats.mitigationEquipment);
    field("mitigationShield", stats.mitigationShield);
    field("mitigationWheel", stats.mitigationWheel);
    field("mitigationCombatTactics", stats.mitigationCombatTactics);
    field("resistances", stats.resistances);
    return 1;
}

// Serves as an id with a remaining time; the duration is signed, so it follows the same conversion
// as the tracker slot's duration.
int push_luavalue(const CyclopediaTimedBonus& bonus)
{
    g_lua.createTable(0, 2);
    field("id", bonus.id);
    signedField("duration", bonus.duration);
    return 1;
}

// Names the spell by id only, so scripts look up the spell's name themselves.
int push_luavalue(const SpellAugment& augment)
{
    g_lua.createTable(0, 3);
    field("spellId", augment.spellId);
    field("type", augment.type);
    field("value", augment.value);
    return 1;
}

// Returns what pushArray answers, so the rule of one value and an answer of 1 rests on that call
// here.
int push_luavalue(const std::vector<SpellAugment>& list)
{
    return luaengine::pushArray(list);
}

// Repeats the four dodge keys of the defence record. They are read from this record's own members,
// so a change to one push doesn't reach the other.
int push_luavalue(const CyclopediaCharacterMiscStats& stats)
{
    g_lua.createTable(0, 18);
    field("momentumTotal", stats.momentumTotal);
    field("momentumBase", stats.momentumBase);
    field("momentumBonus", stats.momentumBonus);
    field("momentumWheel", stats.momentumWheel);
    field("dodgeTotal", stats.dodgeTotal);
    field("dodgeBase", stats.dodgeBase);
    field("dodgeBonus", stats.dodgeBonus);
    field("dodgeWheel", stats.dodgeWheel);
    field("damageReflectionTotal", stats.damageReflectionTotal);
    field("damageReflectionBase", stats.damageReflectionBase);
    field("damageReflectionBonus", stats.damageReflectionBonus);
    field("haveBlesses", stats.haveBlesses);
    field("totalBlesses", stats.totalBlesses);
    field("concoctions", stats.concoctions);
    field("activeFoods", stats.activeFoods);
    // The augments stay in three lists by source, so a script can show where each comes from.
    field("weaponProficiencyAugments", stats.weaponProficiencyAugments);
    field("wheelAugments", stats.wheelAugments);
    field("equippedAugments", stats.equippedAugments);
    return 1;
}

// Refers to the member by id and carries no name; scripts join it with PartyMemberName through
// memberID.
int push_luavalue(const PartyMemberData& member)
{
    g_lua.createTable(0, 6);
    signedField("memberID", member.memberID);
    field("highlight", member.highlight);
    field("loot", member.loot);
    field("supply", member.supply);
    field("damage", member.damage);
    field("healing", member.healing);
    return 1;
}

int push_luavalue(const PartyMemberName& name)
{
    g_lua.createTable(0, 2);
    // Signed exactly as in the member data above; if only one of the two changed, ids could stop
    // matching.
    signedField("memberID", name.memberID);
    field("memberName", name.memberName);
    return 1;
}

// Builds its two inner lists by hand, element by element, because blesses and logs have no push of
// their own declared. While a list is open the outer table lies below it, and it has to be on top
// again before the next field call.
int push_luavalue(const BlessDialogData& data)
{
    g_lua.createTable(0, 12);
    field("totalBless", data.totalBless);
    // Created even when there are no blessings, so scripts get an empty table and can loop over it
    // without a nil test.
    g_lua.createTable(static_cast<int>(data.blesses.size()), 0);
    for (std::size_t i = 0; i < data.blesses.size(); ++i) {
        g_lua.createTable(0, 3);
        field("blessBitwise", data.blesses[i].blessBitwise);
        field("playerBlessCount", data.blesses[i].playerBlessCount);
        field("store", data.blesses[i].store);
        // Shifts from C++ to Lua counting: i = 0 is stored at index 1. The entry is on top and the
        // list just below it, hence -2.
        g_lua.rawSeti(-2, static_cast<int>(i) + 1);
    }
    // Attaches the finished list to the outer table and pops it. Without this step the fields
    // below would be written into the list.
    g_lua.setField(-2, "blesses");
    field("premium", data.premium);
    field("promotion", data.promotion);
    field("pvpMinXpLoss", data.pvpMinXpLoss);
    field("pvpMaxXpLoss", data.pvpMaxXpLoss);
    field("pveExpLoss", data.pveExpLoss);
    field("equipPvpLoss", data.equipPvpLoss);
    field("equipPveLoss", data.equipPveLoss);
    field("skull", data.skull);
    field("aol", data.aol);
    // Repeats the pattern of the blessings list: open, fill from index 1, attach.
    g_lua.createTable(static_cast<int>(data.logs.size()), 0);
    for (std::size_t i = 0; i < data.logs.size(); ++i) {
        g_lua.createTable(0, 3);
        // Signed here, whereas the death and kill entries write their timestamp through field.
        signedField("timestamp", data.logs[i].timestamp);
        field("colorMessage", data.logs[i].colorMessage);
        field("historyMessage", data.logs[i].historyMessage);
        g_lua.rawSeti(-2, static_cast<int>(i) + 1);
    }
    // Must run before returning, so that the outer table and not the log list is the one value
    // handed back.
    g_lua.setField(-2, "logs");
    return 1;
}

// One imbuement as the tracker shows it. It doesn't contain its slot number; that comes from the
// map in the item record below.
int push_luavalue(const ImbuementTrackerSlot& slot)
{
    g_lua.createTable(0, 5);
    field("id", slot.id);
    field("name", slot.name);
    field("iconId", slot.iconId);
    signedField("duration", slot.duration);
    field("state", slot.state);
    return 1;
}

// Combines an item with its tracked imbuements. As totalSlots is given apart from the slots map,
// scripts needn't count the entries to learn how many slots the item has.
int push_luavalue(const ImbuementTrackerItem& item)
{
    g_lua.createTable(0, 4);
    field("slot", item.slot);
    field("totalSlots", item.totalSlots);
    field("item", item.item);
    // Goes through idMapField, as combat does in the monster record, because the member is a map
    // and not a list.
    idMapField("slots", item.slots);
    return 1;
}
