/*
 * Writes protocol records as Lua tables for the game modules. Records with a fixed set of keys are
 * declared through LUMORA_RECORD, which names each member and whether it goes out plain or signed.
 * The hand-written push_luavalue overloads cover what that form does not fit: keys that depend on
 * a level or an optional slot, a key name chosen at run time, and nested record types. Those
 * overloads create their table first and then add keys to it, so nothing else may be left on the
 * Lua stack in between. The key names are the contract with the scripts.
 */
#include "client/game/game.h" // the unjustified points
#include "client/luafunctions/records/recordfields.h"
#include "client/protocol/cyclopediarecords.h"
#include "client/world/item.h"

// The bestiary, bosstiary, cyclopedia, kill counter, inspection and tracker records as the game modules read
// them. A few keys are only there when the record's level or slot carries them.

namespace {

using luarecords::field;
using luarecords::idMapField;
using luarecords::listField;
using luarecords::signedField;

// Monster data shows its stats from level 2 on and its combat and location from level 3 on.
constexpr uint8_t StatsLevel = 1;
// Both constants are compared with >, so each is the last level that still lacks its keys: level 2
// fails 2 > 2 and gets no combat or location.
constexpr uint8_t CombatLevel = 2;

} // namespace

// Race ids are signed for the scripts, as everywhere; the kill count stays a wire count.
LUMORA_RECORD(BosstiaryData, LUMORA_SIGNED(raceId), LUMORA_KEY(category), LUMORA_KEY(kills),
              LUMORA_KEY(isTrackerActived))

LUMORA_RECORD(BestiaryRaceEntry, LUMORA_KEY(race), LUMORA_KEY(bestClass), LUMORA_KEY(count), LUMORA_KEY(unlockedCount))

LUMORA_RECORD(BestiaryOverviewMonster, LUMORA_KEY(id), LUMORA_KEY(currentLevel), LUMORA_KEY(occurrence),
              LUMORA_KEY(creatureAnimusMasteryBonus))

LUMORA_RECORD(BestiaryLootItem, LUMORA_KEY(itemId), LUMORA_KEY(diffculty), LUMORA_KEY(specialEvent), LUMORA_KEY(name),
              LUMORA_KEY(amount))

int push_luavalue(const BestiaryMonsterData& data)
{
    // Room for the fullest case: 12 unconditional keys, 7 more above StatsLevel and 2 more above
    // CombatLevel. A monster at level 1 ends with 12 keys, at level 2 with 19, at level 3 with 21.
    g_lua.createTable(0, 21);
    field("id", data.id);
    // The key differs from the member here, since class is a reserved word in C++ and cannot name
    // a member.
    field("class", data.className);
    field("currentLevel", data.currentLevel);
    field("AnimusMasteryPoints", data.AnimusMasteryPoints);
    field("AnimusMasteryBonus", data.AnimusMasteryBonus);
    // The player's own counter goes out signed, while the kill thresholds after it go out plain.
    signedField("killCounter", data.killCounter);
    field("thirdDifficulty", data.thirdDifficulty);
    field("secondUnlock", data.secondUnlock);
    field("lastProgressKillCount", data.lastProgressKillCount);
    field("difficulty", data.difficulty);
    // This key is spelled ocorrence, while BestiaryOverviewMonster has occurrence; scripts have to
    // read each record with its own spelling.
    field("ocorrence", data.ocorrence);
    field("loot", data.loot);
    // Below this level the keys are missing altogether, so scripts must check currentLevel or test
    // for nil before they calculate with them.
    if (data.currentLevel > StatsLevel) {
        field("charmValue", data.charmValue);
        field("attackMode", data.attackMode);
        signedField("maxHealth", data.maxHealth);
        signedField("experience", data.experience);
        field("speed", data.speed);
        field("armor", data.armor);
        field("mitigation", data.mitigation);
    }
    // This test stands beside the one above, not inside it, but level 3 passes both because
    // CombatLevel is the higher bound; combat data therefore comes together with the stats.
    if (data.currentLevel > CombatLevel) {
        // Goes through idMapField, as the slots of ImbuementTrackerItem do, where the other
        // members use field or signedField.
        idMapField("combat", data.combat);
        field("location", data.location);
    }
    return 1;
}

// Of these members only removeRuneCost is signed; unlockPrice goes out plain. The status key is
// asignedStatus, with a single s after the a, and Lua finds it only under that spelling.
LUMORA_RECORD(BestiaryCharm, LUMORA_KEY(id), LUMORA_KEY(name), LUMORA_KEY(description), LUMORA_KEY(unlockPrice),
              LUMORA_KEY(unlocked), LUMORA_KEY(asignedStatus), LUMORA_KEY(raceId), LUMORA_SIGNED(removeRuneCost),
              LUMORA_KEY(availableCharmSlots), LUMORA_KEY(tier))

LUMORA_RECORD(BestiaryCharmsData, LUMORA_SIGNED(points), LUMORA_KEY(resetAllCharmsCost),
              LUMORA_KEY(availableCharmSlots), LUMORA_KEY(charms), LUMORA_KEY(finishedMonsters))

LUMORA_RECORD(BosstiarySlot, LUMORA_KEY(bossRace), LUMORA_SIGNED(killCount), LUMORA_KEY(lootBonus),
              LUMORA_KEY(killBonus), LUMORA_KEY(bossRaceRepeat), LUMORA_SIGNED(removePrice), LUMORA_KEY(inactive))

LUMORA_RECORD(BosstiaryUnlockedBoss, LUMORA_SIGNED(bossId), LUMORA_KEY(bossRace))

int push_luavalue(const BosstiarySlotsData& data)
{
    // Writes a boss slot only when the optional holds one. It adds to whatever table is on top of
    // the stack, so it may only be called after the createTable below.
    const auto slot = [](std::string_view key, const std::optional<BosstiarySlot>& value) {
        if (value) field(key, *value);
    };
    // Twelve keys are unconditional and the three slot records are optional, so the table ends
    // with 12 to 15 keys.
    g_lua.createTable(0, 15);
    signedField("playerPoints", data.playerPoints);
    signedField("totalPointsNextBonus", data.totalPointsNextBonus);
    field("currentBonus", data.currentBonus);
    field("nextBonus", data.nextBonus);
    field("isSlotOneUnlocked", data.isSlotOneUnlocked);
    signedField("bossIdSlotOne", data.bossIdSlotOne);
    // The unlocked flag and the boss id are written even when this record is missing. A script
    // must therefore test slotOneData itself for nil and not conclude from isSlotOneUnlocked that
    // it exists.
    slot("slotOneData", data.slotOneData);
    field("isSlotTwoUnlocked", data.isSlotTwoUnlocked);
    signedField("bossIdSlotTwo", data.bossIdSlotTwo);
    slot("slotTwoData", data.slotTwoData);
    field("isTodaySlotUnlocked", data.isTodaySlotUnlocked);
    signedField("boostedBossId", data.boostedBossId);
    // Follows the same rule as the two numbered slots: boostedBossId is there in any case, the
    // slot's details only when the optional is set.
    slot("todaySlotData", data.todaySlotData);
    field("bossesUnlocked", data.bossesUnlocked);
    // The flag before this does not gate the list: bossesUnlockedData is written whatever
    // bossesUnlocked says.
    field("bossesUnlockedData", data.bossesUnlockedData);
    return 1;
}

// The race id is signed, in line with the other boss records here, and the cooldown time is plain.
LUMORA_RECORD(BossCooldownEntry, LUMORA_SIGNED(bossRaceId), LUMORA_KEY(cooldownTime))

LUMORA_RECORD(UnjustifiedPoints, LUMORA_KEY(killsDay), LUMORA_KEY(killsDayRemaining), LUMORA_KEY(killsWeek),
              LUMORA_KEY(killsWeekRemaining), LUMORA_KEY(killsMonth), LUMORA_KEY(killsMonthRemaining),
              LUMORA_KEY(skullTime))

LUMORA_RECORD(RecentDeathEntry, LUMORA_KEY(timestamp), LUMORA_KEY(cause))

LUMORA_RECORD(RecentPvpKillEntry, LUMORA_KEY(timestamp), LUMORA_KEY(description), LUMORA_KEY(status))

LUMORA_RECORD(InspectionDescription, LUMORA_KEY(key), LUMORA_KEY(value))

LUMORA_RECORD(InspectionItem, LUMORA_KEY(slot), LUMORA_KEY(name), LUMORA_KEY(item), LUMORA_KEY(imbuements),
              LUMORA_KEY(descriptions))

LUMORA_RECORD(CharacterInspection, LUMORA_KEY(inspectionType), LUMORA_SIGNED(creatureId), LUMORA_KEY(inventoryItems),
              LUMORA_KEY(playerName), LUMORA_KEY(outfit), LUMORA_KEY(playerDescriptions))

LUMORA_RECORD(ItemInspection, LUMORA_KEY(inspectionType), LUMORA_SIGNED(creatureId), LUMORA_KEY(name), LUMORA_KEY(item),
              LUMORA_KEY(imbuements), LUMORA_KEY(descriptions))

LUMORA_RECORD(CyclopediaCharacterGeneralStats, LUMORA_KEY(xperiencee), LUMORA_KEY(level), LUMORA_KEY(levelPercent),
              LUMORA_KEY(baseExpGain), LUMORA_KEY(lowLevelExpBonus), LUMORA_KEY(XpBoostPercent),
              LUMORA_KEY(staminaExpBonus), LUMORA_KEY(XpBoostBonusRemainingTime), LUMORA_KEY(canBuyXpBoost),
              LUMORA_SIGNED(health), LUMORA_SIGNED(maxHealth), LUMORA_SIGNED(mana), LUMORA_SIGNED(maxMana),
              LUMORA_KEY(soul), LUMORA_KEY(staminaMinutes), LUMORA_KEY(regenerationCondition),
              LUMORA_KEY(offlineTrainingTime), LUMORA_KEY(speed), LUMORA_KEY(baseSpeed), LUMORA_SIGNED(capacity),
              LUMORA_SIGNED(baseCapacity), LUMORA_SIGNED(freeCapacity), LUMORA_KEY(magicLevel),
              LUMORA_KEY(baseMagicLevel), LUMORA_KEY(loyaltyMagicLevel), LUMORA_KEY(magicLevelPercent))

LUMORA_RECORD(CyclopediaCharacterCombatStats, LUMORA_KEY(weaponElement), LUMORA_KEY(weaponMaxHitChance),
              LUMORA_KEY(weaponElementDamage), LUMORA_KEY(weaponElementType), LUMORA_KEY(defense), LUMORA_KEY(armor),
              LUMORA_KEY(haveBlessings))

LUMORA_RECORD(ItemSummary, LUMORA_KEY(itemId), LUMORA_KEY(tier), LUMORA_SIGNED(amount))

LUMORA_RECORD(CyclopediaCharacterItemSummary, LUMORA_KEY(inventory), LUMORA_KEY(store), LUMORA_KEY(stash),
              LUMORA_KEY(depot), LUMORA_KEY(inbox))

LUMORA_RECORD(CyclopediaCharacterAppearanceColors, LUMORA_KEY(lookHead), LUMORA_KEY(lookBody), LUMORA_KEY(lookLegs),
              LUMORA_KEY(lookFeet), LUMORA_KEY(lookMountHead), LUMORA_KEY(lookMountBody), LUMORA_KEY(lookMountLegs),
              LUMORA_KEY(lookMountFeet))

LUMORA_RECORD(CyclopediaCharacterOutfit, LUMORA_KEY(lookType), LUMORA_KEY(name), LUMORA_KEY(addons), LUMORA_KEY(type),
              LUMORA_SIGNED(isCurrent))

int push_luavalue(const CyclopediaCharacterMountList& mounts)
{
    // The name of the id key belongs to the list, not to the single mount, so the entries are
    // pushed through a lambda that captures the list instead of through a record declaration of
    // their own.
    return luarecords::pushList(mounts.entries, [&mounts](const CyclopediaCharacterMount& mount) {
        using Record = CyclopediaCharacterMount;
        // The first key is built by hand from mounts.idKey and the id member: if idKey were
        // "mountId", each entry would carry its id under mountId. The other three keys have fixed
        // names.
        luarecords::pushRecord(mount, luarecords::key(mounts.idKey, &Record::id), LUMORA_KEY(name), LUMORA_KEY(type),
                               LUMORA_SIGNED(isCurrent));
    });
}

LUMORA_RECORD(CyclopediaElementValue, LUMORA_KEY(element), LUMORA_KEY(value))

LUMORA_RECORD(CyclopediaAccuracy, LUMORA_KEY(range), LUMORA_KEY(chance))

LUMORA_RECORD(CyclopediaTargetValue, LUMORA_KEY(name), LUMORA_KEY(value))

LUMORA_RECORD(CyclopediaSkillValues, LUMORA_KEY(skillId), LUMORA_KEY(valueA), LUMORA_KEY(valueB))

LUMORA_RECORD(CyclopediaCharacterOffenceStats, LUMORA_KEY(critChanceTotal), LUMORA_KEY(critChanceEquipament),
              LUMORA_KEY(critChanceFlat), LUMORA_KEY(critChanceImbuement), LUMORA_KEY(critChanceWheel),
              LUMORA_KEY(critChanceConcoction), LUMORA_KEY(critDamageTotal), LUMORA_KEY(critDamageEquipament),
              LUMORA_KEY(critDamageFlat), LUMORA_KEY(critDamageImbuement), LUMORA_KEY(critDamageWheel),
              LUMORA_KEY(critDamageConcoction), LUMORA_KEY(lifeLeechTotal), LUMORA_KEY(lifeLeechEquipament),
              LUMORA_KEY(lifeLeechImbuement), LUMORA_KEY(lifeLeechWheel), LUMORA_KEY(lifeLeechEventBonus),
              LUMORA_KEY(manaLeechTotal), LUMORA_KEY(manaLeechEquipament), LUMORA_KEY(manaLeechImbuement),
              LUMORA_KEY(manaLeechWheel), LUMORA_KEY(manaLeechEventBonus), LUMORA_KEY(onslaught),
              LUMORA_KEY(onslaughtBase), LUMORA_KEY(onslaughtBonus), LUMORA_KEY(onslaughtEventBonus),
              LUMORA_KEY(cleavePercent), LUMORA_KEY(perfectShotDamage), LUMORA_KEY(flatDamage),
              LUMORA_KEY(flatDamageBase), LUMORA_KEY(flatDamageWheel), LUMORA_KEY(weaponAttack),
              LUMORA_KEY(weaponFlatModifier), LUMORA_KEY(weaponDamage), LUMORA_KEY(weaponSkillType),
              LUMORA_KEY(weaponSkillLevel), LUMORA_KEY(weaponSkillModifier), LUMORA_KEY(weaponElement),
              LUMORA_KEY(weaponElementDamage), LUMORA_KEY(weaponElementType), LUMORA_KEY(weaponAccuracy),
              LUMORA_KEY(damagePowerfulFoes), LUMORA_KEY(damageSpecificTargets), LUMORA_KEY(damageElements),
              LUMORA_KEY(offensiveRuneDamage), LUMORA_KEY(autoAttackDamage), LUMORA_KEY(critDamageElements),
              LUMORA_KEY(critDamageOffensiveRunes), LUMORA_KEY(critDamageAutoAttack), LUMORA_KEY(lifeGainHit),
              LUMORA_KEY(manaGainHit), LUMORA_KEY(lifeGainKill), LUMORA_KEY(manaGainKill),
              LUMORA_KEY(extraDamageSkills), LUMORA_KEY(extraDamageSpells), LUMORA_KEY(extraHealingSpells),
              LUMORA_KEY(damageHighHp), LUMORA_KEY(damageLowHp), LUMORA_KEY(armorPenetration),
              LUMORA_KEY(elementalPierce))

LUMORA_RECORD(CyclopediaCharacterDefenceStats, LUMORA_KEY(dodgeTotal), LUMORA_KEY(dodgeBase), LUMORA_KEY(dodgeBonus),
              LUMORA_KEY(dodgeWheel), LUMORA_SIGNED(magicShieldCapacity), LUMORA_KEY(magicShieldCapacityFlat),
              LUMORA_KEY(magicShieldCapacityPercent), LUMORA_KEY(reflectPhysical), LUMORA_KEY(armor),
              LUMORA_KEY(defense), LUMORA_KEY(defenseEquipment), LUMORA_KEY(defenseSkillType),
              LUMORA_KEY(shieldingSkill), LUMORA_KEY(defenseWheel), LUMORA_KEY(mitigation), LUMORA_KEY(mitigationBase),
              LUMORA_KEY(mitigationEquipment), LUMORA_KEY(mitigationShield), LUMORA_KEY(mitigationWheel),
              LUMORA_KEY(mitigationCombatTactics), LUMORA_KEY(resistances))

LUMORA_RECORD(CyclopediaTimedBonus, LUMORA_KEY(id), LUMORA_SIGNED(duration))

LUMORA_RECORD(SpellAugment, LUMORA_KEY(spellId), LUMORA_KEY(type), LUMORA_KEY(value))

int push_luavalue(const std::vector<SpellAugment>& list)
{
    // The list is a plain array with no keys of its own; each entry has the keys of the
    // SpellAugment record above.
    return luaengine::pushArray(list);
}

// The four dodge keys have the same names as those in CyclopediaCharacterDefenceStats but are
// filled from this record's own members, so a change to one record does not reach the other.
LUMORA_RECORD(CyclopediaCharacterMiscStats, LUMORA_KEY(momentumTotal), LUMORA_KEY(momentumBase),
              LUMORA_KEY(momentumBonus), LUMORA_KEY(momentumWheel), LUMORA_KEY(dodgeTotal), LUMORA_KEY(dodgeBase),
              LUMORA_KEY(dodgeBonus), LUMORA_KEY(dodgeWheel), LUMORA_KEY(damageReflectionTotal),
              LUMORA_KEY(damageReflectionBase), LUMORA_KEY(damageReflectionBonus), LUMORA_KEY(haveBlesses),
              LUMORA_KEY(totalBlesses), LUMORA_KEY(concoctions), LUMORA_KEY(activeFoods),
              LUMORA_KEY(weaponProficiencyAugments), LUMORA_KEY(wheelAugments), LUMORA_KEY(equippedAugments))

LUMORA_RECORD(PartyMemberData, LUMORA_SIGNED(memberID), LUMORA_KEY(highlight), LUMORA_KEY(loot), LUMORA_KEY(supply),
              LUMORA_KEY(damage), LUMORA_KEY(healing))

LUMORA_RECORD(PartyMemberName, LUMORA_SIGNED(memberID), LUMORA_KEY(memberName))

int push_luavalue(const BlessDialogData& data)
{
    // Bless and Log are types nested in BlessDialogData, and their keys are listed in local
    // lambdas. The Record alias in each lambda names the type whose members the key macros refer
    // to, so it must match the lambda's parameter.
    const auto bless = [](const BlessDialogData::Bless& entry) {
        using Record = BlessDialogData::Bless;
        luarecords::pushRecord(entry, LUMORA_KEY(blessBitwise), LUMORA_KEY(playerBlessCount), LUMORA_KEY(store));
    };
    // Only the timestamp of a log entry is signed; the colour flag and the message text go out
    // plain.
    const auto log = [](const BlessDialogData::Log& entry) {
        using Record = BlessDialogData::Log;
        luarecords::pushRecord(entry, LUMORA_SIGNED(timestamp), LUMORA_KEY(colorMessage), LUMORA_KEY(historyMessage));
    };
    // Ten plain values and two lists make the 12 keys, none of them conditional.
    g_lua.createTable(0, 12);
    field("totalBless", data.totalBless);
    // The lambda is handed over with the list and describes one entry, so the nested entries need
    // no push_luavalue of their own.
    listField("blesses", data.blesses, bless);
    field("premium", data.premium);
    field("promotion", data.promotion);
    field("pvpMinXpLoss", data.pvpMinXpLoss);
    field("pvpMaxXpLoss", data.pvpMaxXpLoss);
    field("pveExpLoss", data.pveExpLoss);
    field("equipPvpLoss", data.equipPvpLoss);
    field("equipPveLoss", data.equipPveLoss);
    field("skull", data.skull);
    field("aol", data.aol);
    // Scripts find this list under logs, with the log lambda above shaping each entry.
    listField("logs", data.logs, log);
    return 1;
}

// The duration is signed here, as in the Imbuement and CyclopediaTimedBonus records, while the ids
// stay plain.
LUMORA_RECORD(ImbuementTrackerSlot, LUMORA_KEY(id), LUMORA_KEY(name), LUMORA_KEY(iconId), LUMORA_SIGNED(duration),
              LUMORA_KEY(state))

int push_luavalue(const ImbuementTrackerItem& item)
{
    // All four keys are unconditional. totalSlots is written separately from the slots map, so
    // scripts need not derive the number from the map's entries.
    g_lua.createTable(0, 4);
    field("slot", item.slot);
    field("totalSlots", item.totalSlots);
    field("item", item.item);
    // The map goes through idMapField, so scripts should look slots up by id and not count on a
    // gapless array starting at 1.
    idMapField("slots", item.slots);
    return 1;
}
