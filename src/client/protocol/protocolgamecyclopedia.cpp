/*
 * Builds plain records from the wire and hands each finished one to a Lua callback on g_game,
 * while the inspection helpers return theirs to the caller. Versions add or drop fields, and
 * values read earlier in a message, such as a level, a flag or an id, decide whether later blocks
 * exist. The reads therefore depend on each other and must stay in order. Fields that a message
 * leaves out keep the defaults of their record, and the handlers keep nothing between messages.
 */
#include <string>
#include <vector>

#include "client/game/game.h"
#include "client/luafunctions/clientrecords.h" // events push their records to Lua
#include "client/protocol/cyclopediarecords.h"
#include "client/protocol/protocolgame.h"
#include "client/world/item.h"
#include "framework/luaengine/luavaluecasts.h"
#include "framework/net/inputmessage.h"
#include "framework/net/wirereaders.h"

// The bestiary, bosstiary, tracker and highscore messages, and the character inspection record
// that the inspection message and the cyclopedia's inspection page share. No list is reserved
// from a wire count: a count beyond the bytes left ends the message when the reads run out.

namespace {

// From this version an entry of the bosstiary list ends with a tracker byte, and the tracker
// message starts with an extra byte.
constexpr uint16_t TrackerFlagVersion = 1320;
// Gates the mastery numbers in both the bestiary overview and the monster page, so the two
// messages change layout together.
constexpr uint16_t AnimusMasteryVersion = 1340;
// From here charms carry tiers and the finished monsters are u32 race ids.
constexpr uint16_t CharmTierVersion = 1410;
// Below this version parseHighscoresByVersion treats the same message as a rule violation lock.
constexpr uint16_t HighscoreVersion = 1310;
constexpr uint8_t CharacterInspectionType = 3;

// Reads the details of one slot, which follow only if it is unlocked and has a boss. Otherwise it
// consumes nothing and returns nullopt, so the caller must pass the flag and id it has just read
// for this very slot.
std::optional<BosstiarySlot> readBosstiarySlot(const InputMessagePtr& msg, bool unlocked, uint32_t bossId)
{
    if (!unlocked || bossId == 0) return std::nullopt;
    BosstiarySlot slot;
    slot.bossRace = msg->getU8();
    slot.killCount = msg->getU32();
    slot.lootBonus = msg->getU16();
    slot.killBonus = msg->getU8();
    slot.bossRaceRepeat = msg->getU8();
    slot.removePrice = msg->getU32();
    slot.inactive = msg->getU8();
    return slot;
}

// The charm layout before tiers: texts and prices, and a race only for an assigned charm.
BestiaryCharm readLegacyCharm(const InputMessagePtr& msg)
{
    BestiaryCharm charm;
    charm.id = msg->getU8();
    charm.name = msg->getString();
    charm.description = msg->getString();
    msg->getU8();
    charm.unlockPrice = msg->getU16();
    charm.unlocked = msg->getU8() == 1;
    // This layout has no tier on the wire. An unlocked charm reports tier 1 and a locked one 0, so
    // Lua finds the field filled for both layouts.
    charm.tier = charm.unlocked ? 1 : 0;
    if (charm.unlocked) {
        // An unlocked charm has a byte telling whether it is assigned. The race and the removal
        // cost follow only if that byte is not 0.
        if (msg->getU8() != 0) {
            charm.asignedStatus = true;
            charm.raceId = msg->getU16();
            charm.removeRuneCost = msg->getU32();
        }
    } else {
        // A locked charm has one byte in this place as well, which must be consumed before the
        // next charm starts.
        msg->getU8();
    }
    return charm;
}

// In the tier layout the unlock byte alone decides whether race and cost follow. There is no
// separate assigned byte, so an unlocked charm is also marked as assigned.
BestiaryCharm readCharm(const InputMessagePtr& msg)
{
    BestiaryCharm charm;
    charm.id = msg->getU8();
    charm.tier = msg->getU8();
    charm.unlocked = msg->getU8() == 1;
    if (charm.unlocked) {
        charm.asignedStatus = true;
        charm.raceId = msg->getU16();
        charm.removeRuneCost = msg->getU32();
    }
    return charm;
}

} // namespace

// The caller reads the count, and each description is a key text followed by a value text. A count
// of 0 gives an empty list.
InspectionDescriptions ProtocolGame::getInspectionDescriptions(const InputMessagePtr& msg, uint8_t count)
{
    InspectionDescriptions descriptions;
    for (int i = 0; i < count; ++i) {
        InspectionDescription description;
        description.key = msg->getString();
        description.value = msg->getString();
        descriptions.push_back(std::move(description));
    }
    return descriptions;
}

// Reads the items, the player's name and outfit, and the player's descriptions into one record.
// The item count and creature id come from the caller, because the messages that share this record
// obtain them in their own way.
CharacterInspection ProtocolGame::getCharacterInspection(const InputMessagePtr& msg, uint8_t itemCount,
                                                         uint32_t creatureId)
{
    CharacterInspection inspection;
    inspection.inspectionType = CharacterInspectionType;
    inspection.creatureId = creatureId;
    for (int i = 0; i < itemCount; ++i) {
        InspectionItem item;
        item.slot = msg->getU8();
        item.name = msg->getString();
        item.item = getItem(msg);
        item.imbuements = wire::readCountedValues<uint8_t, uint16_t>(*msg);
        // The count byte is read while the argument is evaluated, before the function body starts,
        // so the cursor already stands at the first key.
        item.descriptions = getInspectionDescriptions(msg, msg->getU8());
        inspection.inventoryItems.push_back(std::move(item));
    }
    inspection.playerName = msg->getString();
    inspection.outfit = getOutfit(msg, false);
    // With this feature three numbers and a shader name follow the outfit. They are read here,
    // after getOutfit, and stored in the same outfit record.
    if (g_game.getFeature(Qel::GameOutfitExtension)) {
        inspection.outfit.wings = msg->getU16();
        inspection.outfit.auras = msg->getU16();
        inspection.outfit.effects = msg->getU16();
        inspection.outfit.shader = msg->getString();
    }
    inspection.playerDescriptions = getInspectionDescriptions(msg, msg->getU8());
    return inspection;
}

void ProtocolGame::parseBosstiaryInfo(const InputMessagePtr& msg)
{
    std::vector<BosstiaryData> entries;
    const uint16_t count = msg->getU16();
    for (int i = 0; i < count; ++i) {
        BosstiaryData data;
        data.raceId = msg->getU32();
        data.category = msg->getU8();
        data.kills = msg->getU32();
        // This byte is not kept, but it sits between the kills and the optional tracker byte. An
        // entry has 10 bytes before TrackerFlagVersion and 11 from then on.
        msg->getU8();
        if (clientVersion() >= TrackerFlagVersion) data.isTrackerActived = msg->getU8();
        entries.push_back(data);
    }
    g_lua.callGlobalField("g_game", "onParseSendBosstiary", entries);
}

void ProtocolGame::parseBestiaryRaces(const InputMessagePtr& msg)
{
    std::vector<BestiaryRaceEntry> entries;
    const uint16_t count = msg->getU16();
    for (int i = 0; i < count; ++i) {
        BestiaryRaceEntry entry;
        // The race number is not on the wire; it is the position in the list, starting at 0. The
        // order of the entries therefore carries meaning.
        entry.race = static_cast<uint8_t>(i);
        entry.bestClass = msg->getString();
        entry.count = msg->getU16();
        entry.unlockedCount = msg->getU16();
        entries.push_back(std::move(entry));
    }
    g_lua.callGlobalField("g_game", "onParseBestiaryRaces", entries);
}

void ProtocolGame::parseBestiaryOverview(const InputMessagePtr& msg)
{
    const bool mastery = clientVersion() >= AnimusMasteryVersion;
    const std::string raceName = msg->getString();
    std::vector<BestiaryOverviewMonster> entries;
    const uint16_t count = msg->getU16();
    for (int i = 0; i < count; ++i) {
        BestiaryOverviewMonster monster;
        monster.id = msg->getU16();
        monster.currentLevel = msg->getU8();
        // The occurrence is sent only for a level above 0. Without mastery an entry is 3 bytes at
        // level 0 and 4 otherwise; mastery adds 2.
        if (monster.currentLevel != 0) monster.occurrence = msg->getU8();
        if (mastery) monster.creatureAnimusMasteryBonus = msg->getU16();
        entries.push_back(monster);
    }
    // The points stand after the whole list, so they can only be read once the loop is done. Older
    // versions report 0.
    const uint16_t animusMasteryPoints = mastery ? msg->getU16() : 0;
    g_lua.callGlobalField("g_game", "onParseBestiaryOverview", raceName, entries, animusMasteryPoints);
}

// The page grows with the level. The basics and the loot are always sent, levels above 1 and 2
// each add a block, and before CharmTierVersion a level above 3 adds one more. Level 3, for
// example, reads the first two extra blocks and skips the last.
void ProtocolGame::parseBestiaryMonsterData(const InputMessagePtr& msg)
{
    BestiaryMonsterData data;
    data.id = msg->getU16();
    data.className = msg->getString();
    data.currentLevel = msg->getU8();
    if (clientVersion() >= AnimusMasteryVersion) {
        data.AnimusMasteryBonus = msg->getU16();
        data.AnimusMasteryPoints = msg->getU16();
    }
    data.killCounter = msg->getU32();
    data.thirdDifficulty = msg->getU16();
    data.secondUnlock = msg->getU16();
    data.lastProgressKillCount = msg->getU16();
    data.difficulty = msg->getU8();
    data.ocorrence = msg->getU8();

    const uint8_t lootCount = msg->getU8();
    for (int i = 0; i < lootCount; ++i) {
        BestiaryLootItem loot;
        loot.itemId = msg->getU16();
        loot.diffculty = msg->getU8();
        loot.specialEvent = msg->getU8();
        // An item id of 0 means that name and amount are missing, so the entry is only 4 bytes. It
        // is still added, and Lua sees it with an id of 0.
        if (loot.itemId != 0) {
            loot.name = msg->getString();
            loot.amount = msg->getU8();
        }
        data.loot.push_back(std::move(loot));
    }

    if (data.currentLevel > 1) {
        data.charmValue = msg->getU16();
        data.attackMode = msg->getU8();
        msg->getU8();
        data.maxHealth = msg->getU32();
        data.experience = msg->getU32();
        data.speed = msg->getU16();
        data.armor = msg->getU16();
        data.mitigation = msg->getDouble();
    }
    if (data.currentLevel > 2) {
        const uint8_t combatCount = msg->getU8();
        for (int i = 0; i < combatCount; ++i) {
            // The element is read into a local because in an assignment C++17 evaluates the right
            // side first. With both reads in one line the value would be taken from the element's
            // byte. A repeated element overwrites the earlier value.
            const uint8_t element = msg->getU8();
            data.combat[element] = msg->getU16();
        }
        // The number serves only as a gate: the location text follows if it is not 0, and the
        // number itself is dropped.
        if (msg->getU16() != 0) data.location = msg->getString();
    }
    // Nothing from this block is kept. The flag decides whether 4 more bytes follow its companion
    // byte, so it has to be looked at even though the data is discarded.
    if (clientVersion() < CharmTierVersion && data.currentLevel > 3) {
        const uint8_t flag = msg->getU8();
        msg->getU8();
        if (flag != 0) msg->getU32();
    }
    g_lua.callGlobalField("g_game", "onUpdateBestiaryMonsterData", data);
}

// Both layouts fill the same record. The leading number differs in width and meaning, so only one
// of resetAllCharmsCost and points is set, and tiers also selects the charm reader for the whole
// list.
void ProtocolGame::parseBestiaryCharmsData(const InputMessagePtr& msg)
{
    const bool tiers = clientVersion() >= CharmTierVersion;
    BestiaryCharmsData data;
    if (tiers)
        data.resetAllCharmsCost = msg->getU64();
    else
        data.points = msg->getU32();
    const uint8_t charmCount = msg->getU8();
    for (int i = 0; i < charmCount; ++i) data.charms.push_back(tiers ? readCharm(msg) : readLegacyCharm(msg));
    // Both layouts have a byte here, but it is kept only with tiers. In the older layout it is
    // read to reach the count of finished monsters.
    if (tiers)
        data.availableCharmSlots = msg->getU8();
    else
        msg->getU8();
    const uint16_t finishedCount = msg->getU16();
    // The ids are four bytes with tiers and two without; both are stored as 16-bit values.
    for (int i = 0; i < finishedCount; ++i)
        data.finishedMonsters.push_back(static_cast<uint16_t>(tiers ? msg->getU32() : msg->getU16()));
    g_lua.callGlobalField("g_game", "onUpdateBestiaryCharmsData", data);
}

void ProtocolGame::parseCyclopediaTracker(const InputMessagePtr& msg)
{
    const uint8_t leadByte = clientVersion() >= TrackerFlagVersion ? msg->getU8() : 0;
    std::vector<CyclopediaTrackerEntry> entries;
    const uint8_t count = msg->getU8();
    for (int i = 0; i < count; ++i) {
        // The reads go into locals because the evaluation order of function arguments is not
        // fixed. Only the last one may stay inside the emplace_back call, since by then no other
        // read is left.
        const uint16_t first = msg->getU16();
        const uint32_t second = msg->getU32();
        const uint16_t third = msg->getU16();
        const uint16_t fourth = msg->getU16();
        const uint16_t fifth = msg->getU16();
        entries.emplace_back(first, second, third, fourth, fifth, msg->getU8());
    }
    g_lua.callGlobalField("g_game", "onParseCyclopediaTracker", leadByte, entries);
}

void ProtocolGame::parseBosstiarySlots(const InputMessagePtr& msg)
{
    BosstiarySlotsData data;
    data.playerPoints = msg->getU32();
    data.totalPointsNextBonus = msg->getU32();
    data.currentBonus = msg->getU16();
    data.nextBonus = msg->getU16();
    // The three slots follow one pattern: an unlock byte, a boss id, then the details if
    // readBosstiarySlot finds both set. The id is on the wire even for a locked slot.
    data.isSlotOneUnlocked = msg->getU8() != 0;
    data.bossIdSlotOne = msg->getU32();
    data.slotOneData = readBosstiarySlot(msg, data.isSlotOneUnlocked, data.bossIdSlotOne);
    data.isSlotTwoUnlocked = msg->getU8() != 0;
    data.bossIdSlotTwo = msg->getU32();
    data.slotTwoData = readBosstiarySlot(msg, data.isSlotTwoUnlocked, data.bossIdSlotTwo);
    data.isTodaySlotUnlocked = msg->getU8() != 0;
    data.boostedBossId = msg->getU32();
    // The third slot has no id of its own; the boosted boss id takes that role.
    data.todaySlotData = readBosstiarySlot(msg, data.isTodaySlotUnlocked, data.boostedBossId);
    data.bossesUnlocked = msg->getU8() != 0;
    // The list and its count are present only if the flag is set. Otherwise the message ends here
    // and the list stays empty.
    if (data.bossesUnlocked) {
        const uint16_t count = msg->getU16();
        for (int i = 0; i < count; ++i) {
            BosstiaryUnlockedBoss boss;
            boss.bossId = msg->getU32();
            boss.bossRace = msg->getU8();
            data.bossesUnlockedData.push_back(boss);
        }
    }
    g_lua.callGlobalField("g_game", "onParseBosstiarySlots", data);
}

void ProtocolGame::parseBossCooldown(const InputMessagePtr& msg)
{
    std::vector<BossCooldownEntry> entries;
    const uint16_t count = msg->getU16();
    for (int i = 0; i < count; ++i) {
        BossCooldownEntry entry;
        entry.bossRaceId = msg->getU32();
        entry.cooldownTime = msg->getU64();
        entries.push_back(entry);
    }
    g_lua.callGlobalField("g_game", "onBossCooldown", entries);
}

void ProtocolGame::parseHighscoresByVersion(const InputMessagePtr& msg)
{
    clientVersion() >= HighscoreVersion ? parseHighscores(msg) : parseRuleViolationLock(msg);
}

void ProtocolGame::parseHighscores(const InputMessagePtr& msg)
{
    // A stop byte leaves the rest for the dispatcher.
    if (msg->getU8() != 0) return;
    msg->getU8();
    const std::string textA = msg->getString();
    const std::string textB = msg->getString();
    const uint8_t valueC = msg->getU8();
    const uint8_t valueD = msg->getU8();

    // The first pair is always on the wire and never passed on.
    const uint8_t pairCount = msg->getU8();
    msg->getU32();
    msg->getString();
    std::vector<HighscorePair> pairs;
    // Starts at 1 because the first pair has been consumed above. A pairCount of 3 passes on two
    // pairs, while 0 or 1 passes on none.
    for (int i = 1; i < pairCount; ++i) {
        const uint32_t id = msg->getU32();
        pairs.emplace_back(id, msg->getString());
    }
    // This number lies between the pairs and the entries and is not kept.
    msg->getU32();

    std::vector<HighscoreEntry> entries;
    const uint8_t entryCount = msg->getU8();
    for (int i = 0; i < entryCount; ++i) {
        // The id is read before the call so that it cannot trade places with the text, as with the
        // pairs above.
        const uint8_t id = msg->getU8();
        entries.emplace_back(id, msg->getString());
    }
    msg->getU8();
    const uint16_t valueE = msg->getU16();
    const uint16_t valueF = msg->getU16();

    std::vector<HighscoreRow> rows;
    const uint8_t rowCount = msg->getU8();
    for (int i = 0; i < rowCount; ++i) {
        // Each row is read field by field into locals to fix the order. The closing u64 is the
        // only read left in the emplace_back call, so it is certain to come last.
        const uint32_t rank = msg->getU32();
        std::string name = msg->getString();
        std::string title = msg->getString();
        const uint8_t vocation = msg->getU8();
        std::string world = msg->getString();
        const uint16_t level = msg->getU16();
        const uint8_t highlight = msg->getU8();
        rows.emplace_back(rank, std::move(name), std::move(title), vocation, std::move(world), level, highlight,
                          msg->getU64());
    }
    // Three unused bytes separate the rows from the last number.
    for (int i = 0; i < 3; ++i) msg->getU8();
    const uint32_t valueG = msg->getU32();
    g_lua.callGlobalField("g_game", "onProcessHighscores", textA, textB, valueC, valueD, pairs, entries, valueE, valueF,
                          rows, valueG);
}
