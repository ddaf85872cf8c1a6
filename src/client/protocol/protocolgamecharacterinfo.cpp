/*
 * Decodes the cyclopedia character message field by field. parseCyclopediaCharacterInfo reads a
 * page byte and a status byte, then picks the handler; a parse handler fills records and passes
 * them to a Lua callback on g_game, a skip handler just moves the read position, and the
 * inspection page goes to the game object itself. Nothing in the stream marks where a field
 * starts, so reads must follow the wire order exactly, and a value without use is still read.
 * Client version and feature flags decide which optional fields are present. The helpers at the
 * top read lists that occur more than once.
 */
#include <string>
#include <vector>

#include "client/game/game.h"
#include "client/luafunctions/clientrecords.h" // events push their records to Lua
#include "client/protocol/cyclopediarecords.h"
#include "client/protocol/protocolgame.h"
#include "client/world/item.h"
#include "framework/core/logger.h"
#include "framework/luaengine/luavaluecasts.h"
#include "framework/net/inputmessage.h"
#include "framework/net/wirereaders.h"

// The pages of a character's cyclopedia window, one server message per page.

namespace {

// From this version on the combat page carries skill numbers 13 to 16; below it the range ends at
// 15.
constexpr uint16_t FourthSpecialSkillVersion = 1332;
// Gates the flat critical values, the two extra perfect shot values and the long block after the
// accuracy list on the offence page.
constexpr uint16_t OffenceBlocksVersion = 1510;
// Gates the last four fields of the offence page. It lies above OffenceBlocksVersion, so a client
// that reads these has also read the blocks before them.
constexpr uint16_t OffencePierceVersion = 1521;

// The numbers are the page byte as it arrives, so they must not be reordered or renumbered. The
// enum is unscoped, which lets the raw byte be switched on without a cast.
enum CharacterInfoPage : uint8_t
{
    PageBaseInformation = 0,
    PageGeneralStats = 1,
    PageCombatStats = 2,
    PageRecentDeaths = 3,
    PageRecentPvpKills = 4,
    PageAchievements = 5,
    PageItemSummary = 6,
    PageAppearances = 7,
    PageStoreSummary = 8,
    PageInspection = 9,
    PageBadges = 10,
    PageTitles = 11,
    PageWheel = 12,
    PageOffenceStats = 13,
    PageDefenceStats = 14,
    PageMiscStats = 15,
};
// Of the resistance entries only this tag carries an element and its value.
constexpr uint8_t ResistanceValueTag = 4;
// Added to each value byte of the store summary: a byte of 5 becomes 1005, and the largest byte
// gives 1255, well inside a uint16_t.
constexpr uint16_t StoreSummaryValueBase = 1000;
// The general page sends no count for its skill rows, so this number alone decides how many are
// read. A wrong number would shift the list that follows.
constexpr int GeneralSkillRows = 7;

// The count byte is read first, then an element byte and a double per entry. A count of zero
// consumes just that byte.
std::vector<CyclopediaElementValue> readElementValues(const InputMessagePtr& msg)
{
    return wire::readList(*msg, msg->getU8(), 0, [&msg] {
        CyclopediaElementValue entry;
        entry.element = msg->getU8();
        entry.value = msg->getDouble();
        return entry;
    });
}

// Like readElementValues, but with two doubles after the id byte; both belong to the entry and
// must be read even if one is not needed.
std::vector<CyclopediaSkillValues> readSkillValues(const InputMessagePtr& msg)
{
    return wire::readList(*msg, msg->getU8(), 0, [&msg] {
        CyclopediaSkillValues entry;
        entry.skillId = msg->getU8();
        entry.valueA = msg->getDouble();
        entry.valueB = msg->getDouble();
        return entry;
    });
}

// A byte count leads the list. Two bytes between id and duration are dropped, and leaving them out
// would make the duration start two bytes early.
std::vector<CyclopediaTimedBonus> readTimedBonuses(const InputMessagePtr& msg)
{
    return wire::readList(*msg, msg->getU8(), 0, [&msg] {
        CyclopediaTimedBonus bonus;
        bonus.id = msg->getU16();
        msg->getU8();
        msg->getU8();
        bonus.duration = msg->getU32();
        return bonus;
    });
}

// The misc page calls this three times in a row for three separate lists, each with its own count
// byte.
std::vector<SpellAugment> readSpellAugments(const InputMessagePtr& msg)
{
    return wire::readList(*msg, msg->getU8(), 0, [&msg] {
        SpellAugment augment;
        augment.spellId = msg->getU16();
        augment.type = msg->getU8();
        augment.value = msg->getDouble();
        return augment;
    });
}

// Shared by the general and the combat page. The combat page also has a list whose first member is
// a u16; that one cannot be read with this helper.
std::vector<CyclopediaBytePair> readBytePairs(const InputMessagePtr& msg)
{
    return wire::readList(*msg, msg->getU8(), 0, [&msg] {
        // The byte stands before the u16 on the wire, so it is taken into a local first and the
        // order stays visible.
        const uint8_t first = msg->getU8();
        return CyclopediaBytePair{first, msg->getU16()};
    });
}

// [j, value] for each skill number j the page carries, the u16 after each value dropped.
void readSkillValueRows(const InputMessagePtr& msg, std::vector<CyclopediaSkillValue>& rows, int first, int last,
                        bool (*carried)(int))
{
    // Both ends are included. A skill number that is not carried takes up no bytes at all, so
    // skipping it must not read anything. With first 7, last 12 and a test that rejects 10 and 12,
    // four rows are read: 7, 8, 9 and 11.
    for (int skill = first; skill <= last; ++skill) {
        if (!carried(skill)) continue;
        const uint16_t value = msg->getU16();
        msg->getU16();
        // The row keeps its skill number because gaps in the range make the index in the vector
        // useless for finding it.
        rows.emplace_back(static_cast<uint16_t>(skill), value);
    }
}

// The entry length varies: the tier byte is present just for items with a classification above
// zero. That comes from the client's own item data, so the data must match the server's, or this
// entry and those after it are read from the wrong place.
std::vector<ItemSummary> readItemSummaryList(const InputMessagePtr& msg)
{
    return wire::readList(*msg, msg->getU16(), 0, [&msg] {
        ItemSummary summary;
        summary.itemId = msg->getU16();
        // An id without a thing type counts as unclassified.
        if (Item::create(summary.itemId)->getClassification() > 0) summary.tier = msg->getU8();
        // When no tier byte was read, the amount follows the item id directly and the tier keeps
        // the value the record started with.
        summary.amount = msg->getU32();
        return summary;
    });
}

// Reads one u16-counted list. The appearances page uses it twice, since its third list has the
// same entry layout as the mounts.
std::vector<CyclopediaCharacterMount> readMounts(const InputMessagePtr& msg)
{
    return wire::readList(*msg, msg->getU16(), 0, [&msg] {
        CyclopediaCharacterMount mount;
        mount.id = msg->getU16();
        mount.name = msg->getString();
        mount.type = msg->getU8();
        // Sent as a full u32, not as a byte, so four bytes have to be consumed here.
        mount.isCurrent = msg->getU32();
        return mount;
    });
}

} // namespace

// Entry point for the message. The two leading bytes are consumed here, so the handlers start at
// the first field of their page.
void ProtocolGame::parseCyclopediaCharacterInfo(const InputMessagePtr& msg)
{
    const uint8_t page = msg->getU8();
    // A page the server refused carries nothing more; what follows is the next record.
    if (msg->getU8() != 0) return;
    switch (page) {
    case PageBaseInformation:
        skipCyclopediaBaseInformation(msg);
        break;
    case PageGeneralStats:
        parseCyclopediaCharacterGeneralStats(msg);
        break;
    case PageCombatStats:
        parseCyclopediaCharacterCombatStats(msg);
        break;
    case PageRecentDeaths:
    case PageRecentPvpKills:
        // Deaths and kills share a header, so one handler serves both and the flag picks the entry
        // layout and the callback.
        parseCyclopediaCharacterRecentEntries(msg, page == PageRecentPvpKills);
        break;
    case PageItemSummary:
        parseCyclopediaCharacterItemSummary(msg);
        break;
    case PageAppearances:
        parseCyclopediaCharacterAppearances(msg);
        break;
    case PageStoreSummary:
        parseCyclopediaCharacterStoreSummary(msg);
        break;
    case PageInspection: {
        // The item count is consumed here and handed over, so getCharacterInspection must not
        // expect it in the message.
        const uint8_t itemCount = msg->getU8();
        g_game.processCyclopediaCharacterInspection(getCharacterInspection(msg, itemCount, 0));
        break;
    }
    case PageBadges:
        parseCyclopediaCharacterBadges(msg);
        break;
    case PageTitles:
        skipCyclopediaTitles(msg);
        break;
    case PageOffenceStats:
        parseCyclopediaCharacterOffenceStats(msg);
        break;
    case PageDefenceStats:
        parseCyclopediaCharacterDefenceStats(msg);
        break;
    case PageMiscStats:
        parseCyclopediaCharacterMiscStats(msg);
        break;
    // Known pages for which nothing is read past the two leading bytes and no callback is made.
    case PageAchievements:
    case PageWheel:
        break;
    default:
        // Nothing more of an unknown page is read: what follows is the dispatcher's.
        break;
    }
}

// Reads the page and throws the values away. The fields still have to match the wire, because the
// next record begins right behind them.
void ProtocolGame::skipCyclopediaBaseInformation(const InputMessagePtr& msg)
{
    msg->getString();
    msg->getString();
    msg->getU16();
    getOutfit(msg, false);
    msg->getU8();
    // This byte exists just with the feature on; reading it regardless would eat the first byte of
    // the string behind it.
    if (g_game.getFeature(Qel::GameExtraAccountFields)) msg->getU8();
    msg->getString();
}

// Fills one record in wire order and collects the skill rows and the trailing byte pairs
// separately. The three go to Lua as separate arguments.
void ProtocolGame::parseCyclopediaCharacterGeneralStats(const InputMessagePtr& msg)
{
    CyclopediaCharacterGeneralStats stats;
    stats.xperiencee = msg->getU64();
    stats.level = msg->getU16();
    // The wide form is a u16 in hundredths of a percent: 4550 becomes 45, the fraction being cut
    // off. The narrow form is one byte and is taken as it is. The two differ in size, so the flag
    // must agree with the server.
    stats.levelPercent = g_game.getFeature(Qel::GameWideLevelPercent) ? msg->getU16() / 100 : msg->getU8();
    stats.baseExpGain = msg->getU16();
    // Dropped, but present on the wire when the feature is on.
    if (g_game.getFeature(Qel::GameExtraAccountFields)) msg->getU32();
    stats.lowLevelExpBonus = msg->getU16();
    stats.XpBoostPercent = msg->getU16();
    stats.staminaExpBonus = msg->getU16();
    stats.XpBoostBonusRemainingTime = msg->getU16();
    stats.canBuyXpBoost = msg->getU8();
    stats.health = msg->getU32();
    stats.maxHealth = msg->getU32();
    stats.mana = msg->getU32();
    stats.maxMana = msg->getU32();
    stats.soul = msg->getU8();
    stats.staminaMinutes = msg->getU16();
    stats.regenerationCondition = msg->getU16();
    stats.offlineTrainingTime = msg->getU16();
    stats.speed = msg->getU16();
    stats.baseSpeed = msg->getU16();
    stats.capacity = msg->getU32();
    stats.baseCapacity = msg->getU32();
    stats.freeCapacity = msg->getU32();
    // Two bytes between the capacities and the magic level have no place in the record.
    msg->getU8();
    msg->getU8();
    stats.magicLevel = msg->getU16();
    stats.baseMagicLevel = msg->getU16();
    stats.loyaltyMagicLevel = msg->getU16();
    stats.magicLevelPercent = msg->getU16();

    std::vector<CyclopediaSkillRow> skills;
    for (int i = 0; i < GeneralSkillRows; ++i) {
        // Each row is a byte, then four u16 values. The byte and the third u16 are dropped; level,
        // base and percent are kept.
        msg->getU8();
        const uint16_t level = msg->getU16();
        const uint16_t base = msg->getU16();
        msg->getU16();
        // The percent comes in hundredths, so 7350 is stored as 73.
        skills.emplace_back(level, base, static_cast<uint16_t>(msg->getU16() / 100));
    }
    const auto extras = readBytePairs(msg);
    g_lua.callGlobalField("g_game", "onParseCyclopediaCharacterGeneralStats", stats, skills, extras);
}

// Skill rows come first, in up to two ranges that depend on features, then a run of fixed fields,
// then two counted lists. With both features off the row vectors stay empty and are still passed,
// so the callback's argument positions do not move.
void ProtocolGame::parseCyclopediaCharacterCombatStats(const InputMessagePtr& msg)
{
    std::vector<CyclopediaSkillValue> skillRows;
    std::vector<CyclopediaSkillValue> specialRows;
    if (g_game.getFeature(Qel::GameAdditionalSkills)) {
        // Skills 10 and 12 need the second feature. With it the range 7 to 12 gives six rows,
        // without it four. The lambda captures nothing, as it has to convert to the plain function
        // pointer that readSkillValueRows takes.
        const auto carried = [](int skill) {
            return (skill != 10 && skill != 12) || g_game.getFeature(Qel::GameMoreAdditionalSkills);
        };
        readSkillValueRows(msg, skillRows, 7, 12, carried);
    }
    if (g_game.getFeature(Qel::GameLaterSkills)) {
        const int last = clientVersion() >= FourthSpecialSkillVersion ? 16 : 15;
        // This range has no gaps, so the test accepts each number: three rows up to 15, four up to
        // 16.
        readSkillValueRows(msg, specialRows, 13, last, [](int) { return true; });
    }
    // Nine u16 values stand here in a row: three are dropped, five are kept for Lua and the last
    // is dropped.
    for (int i = 0; i < 3; ++i) msg->getU16();
    const std::vector<uint16_t> values = wire::readValues<uint16_t>(*msg, 5);
    msg->getU16();

    CyclopediaCharacterCombatStats stats;
    stats.haveBlessings = msg->getU8();
    msg->getU8();
    stats.weaponMaxHitChance = msg->getU16();
    stats.weaponElement = msg->getU8();
    stats.weaponElementDamage = msg->getU8();
    stats.weaponElementType = msg->getU8();
    stats.armor = msg->getU16();
    stats.defense = msg->getU16();
    // Kept outside the record and passed as an argument of its own.
    const double mitigation = msg->getDouble();
    const auto pairsA = readBytePairs(msg);
    // Same shape as the list before it, but the first member is a u16, so each entry is one byte
    // longer.
    const auto pairsB = wire::readList(*msg, msg->getU8(), 0, [&msg] {
        const uint16_t first = msg->getU16();
        return CyclopediaWordPair{first, msg->getU16()};
    });
    g_lua.callGlobalField("g_game", "onParseCyclopediaCharacterCombatStats", stats, mitigation, skillRows, specialRows,
                          values, pairsA, pairsB);
}

// Reads the shared header, then one of two entry layouts. A kill has a status byte after its text
// and a death has none, so the wrong flag would misread the list from the second entry on.
void ProtocolGame::parseCyclopediaCharacterRecentEntries(const InputMessagePtr& msg, bool pvpKills)
{
    // Two u16 values stand before the entry count and are dropped; the count is the third.
    msg->getU16();
    msg->getU16();
    const uint16_t count = msg->getU16();
    if (pvpKills) {
        const auto entries = wire::readList(*msg, count, 0, [&msg] {
            RecentPvpKillEntry entry;
            entry.timestamp = msg->getU32();
            entry.description = msg->getString();
            entry.status = msg->getU8();
            return entry;
        });
        g_lua.callGlobalField("g_game", "onCyclopediaCharacterRecentKills", entries);
    } else {
        const auto entries = wire::readList(*msg, count, 0, [&msg] {
            RecentDeathEntry entry;
            entry.timestamp = msg->getU32();
            entry.cause = msg->getString();
            return entry;
        });
        g_lua.callGlobalField("g_game", "onCyclopediaCharacterRecentDeaths", entries);
    }
}

// Five lists with the same layout follow each other without a tag, so the order of the calls alone
// decides which list is which. An empty list still has its u16 count.
void ProtocolGame::parseCyclopediaCharacterItemSummary(const InputMessagePtr& msg)
{
    CyclopediaCharacterItemSummary summary;
    summary.inventory = readItemSummaryList(msg);
    summary.store = readItemSummaryList(msg);
    summary.stash = readItemSummaryList(msg);
    summary.depot = readItemSummaryList(msg);
    summary.inbox = readItemSummaryList(msg);
    g_lua.callGlobalField("g_game", "onUpdateCyclopediaCharacterItemSummary", summary);
}

// The colors arrive in two parts, split by the mount list. The record is therefore filled in two
// steps and cannot be read in one go.
void ProtocolGame::parseCyclopediaCharacterAppearances(const InputMessagePtr& msg)
{
    const auto outfits = wire::readList(*msg, msg->getU16(), 0, [&msg] {
        CyclopediaCharacterOutfit outfit;
        outfit.lookType = msg->getU16();
        outfit.name = msg->getString();
        outfit.addons = msg->getU8();
        outfit.type = msg->getU8();
        outfit.isCurrent = msg->getU32();
        return outfit;
    });
    CyclopediaCharacterAppearanceColors colors;
    colors.lookHead = msg->getU8();
    colors.lookBody = msg->getU8();
    colors.lookLegs = msg->getU8();
    colors.lookFeet = msg->getU8();
    // The string travels with the list and tells it apart from the third list, which has the same
    // entries but carries "lookType".
    const CyclopediaCharacterMountList mounts{"mountId", readMounts(msg)};
    colors.lookMountHead = msg->getU8();
    colors.lookMountBody = msg->getU8();
    colors.lookMountLegs = msg->getU8();
    colors.lookMountFeet = msg->getU8();
    const CyclopediaCharacterMountList thirdList{"lookType", readMounts(msg)};
    g_lua.callGlobalField("g_game", "onParseCyclopediaCharacterAppearances", colors, outfits, mounts, thirdList);
}

// Mixes single values with four counted lists, one of which is dropped. The callback takes its
// arguments in wire order.
void ProtocolGame::parseCyclopediaCharacterStoreSummary(const InputMessagePtr& msg)
{
    const uint32_t a = msg->getU32();
    const uint32_t b = msg->getU32();
    const auto pairs = wire::readList(*msg, msg->getU8(), 0, [&msg] {
        // The text precedes its byte on the wire. It is read into a local and then moved into the
        // pair, which saves a copy.
        std::string text = msg->getString();
        return StoreSummaryPair{std::move(text), msg->getU8()};
    });
    const uint8_t c = msg->getU8();
    const uint8_t d = msg->getU8();
    // The && keeps the read from happening when the feature is off: the value is then false and no
    // byte is consumed. Swapping the two operands would read a byte that was not sent.
    const bool e = g_game.getFeature(Qel::GameSoulseals) && msg->getU8() != 0;
    const uint8_t f = msg->getU8();
    const bool g = msg->getU8() != 0;
    const uint8_t h = msg->getU8();
    const auto values = wire::readList(*msg, msg->getU8(), 0,
                                       [&msg] { return static_cast<uint16_t>(msg->getU8() + StoreSummaryValueBase); });
    // A counted list of single bytes that is not passed on. With a count of 3, four bytes are
    // consumed in all.
    const uint8_t dropped = msg->getU8();
    for (int i = 0; i < dropped; ++i) msg->getU8();
    // This list has a u16 count, while the ones before it on this page have a byte.
    const auto entries = wire::readList(*msg, msg->getU16(), 0, [&msg] {
        const uint16_t id = msg->getU16();
        std::string text = msg->getString();
        return StoreSummaryEntry{id, std::move(text), msg->getU8()};
    });
    g_lua.callGlobalField("g_game", "onParseCyclopediaStoreSummary", a, b, pairs, c, d, e, f, g, h, values, entries);
}

// The three bytes and the text stand before the badge list and are read whatever their values are.
void ProtocolGame::parseCyclopediaCharacterBadges(const InputMessagePtr& msg)
{
    const uint8_t a = msg->getU8();
    const uint8_t b = msg->getU8();
    const uint8_t c = msg->getU8();
    const std::string text = msg->getString();
    const auto badges = wire::readList(*msg, msg->getU8(), 0, [&msg] {
        const uint32_t id = msg->getU32();
        return CyclopediaBadge{id, msg->getString()};
    });
    g_lua.callGlobalField("g_game", "onParseCyclopediaCharacterBadges", a, b, c, text, badges);
}

// Consumes the page without a callback. The first byte is dropped, the second is the number of
// entries, and an entry is two strings followed by two bytes.
void ProtocolGame::skipCyclopediaTitles(const InputMessagePtr& msg)
{
    msg->getU8();
    const uint8_t count = msg->getU8();
    for (int i = 0; i < count; ++i) {
        msg->getString();
        msg->getString();
        msg->getU8();
        msg->getU8();
    }
}

// The layout grows with the client version: some fields are inserted in the middle and others
// added at the end. Fields that a version does not send keep the value the record was created
// with, and Lua gets the same record type in each case.
void ProtocolGame::parseCyclopediaCharacterOffenceStats(const InputMessagePtr& msg)
{
    const bool blocks = clientVersion() >= OffenceBlocksVersion;
    CyclopediaCharacterOffenceStats stats;
    stats.critChanceTotal = msg->getDouble();
    stats.critChanceEquipament = msg->getDouble();
    // Sits between the equipment and the imbuement value, so it has to be read at this point and
    // not with the later block.
    if (blocks) stats.critChanceFlat = msg->getDouble();
    stats.critChanceImbuement = msg->getDouble();
    stats.critChanceWheel = msg->getDouble();
    stats.critChanceConcoction = msg->getDouble();
    stats.critDamageTotal = msg->getDouble();
    stats.critDamageEquipament = msg->getDouble();
    if (blocks) stats.critDamageFlat = msg->getDouble();
    stats.critDamageImbuement = msg->getDouble();
    stats.critDamageWheel = msg->getDouble();
    stats.critDamageConcoction = msg->getDouble();
    // The order of the pointers is the wire order. Moving an entry compiles without complaint but
    // swaps the values of two fields.
    for (double* value :
         {&stats.lifeLeechTotal, &stats.lifeLeechEquipament, &stats.lifeLeechImbuement, &stats.lifeLeechWheel,
          &stats.lifeLeechEventBonus, &stats.manaLeechTotal, &stats.manaLeechEquipament, &stats.manaLeechImbuement,
          &stats.manaLeechWheel, &stats.manaLeechEventBonus, &stats.onslaught, &stats.onslaughtBase,
          &stats.onslaughtBonus, &stats.onslaughtEventBonus, &stats.cleavePercent})
        *value = msg->getDouble();
    // No count is sent for these u16 values, so the version alone fixes how many there are.
    const int perfectShots = blocks ? 7 : 5;
    stats.perfectShotDamage = wire::readValues<uint16_t>(*msg, perfectShots);
    for (uint16_t* value : {&stats.flatDamage, &stats.flatDamageBase, &stats.flatDamageWheel, &stats.weaponAttack,
                            &stats.weaponFlatModifier, &stats.weaponDamage})
        *value = msg->getU16();
    stats.weaponSkillType = msg->getU8();
    stats.weaponSkillLevel = msg->getU16();
    stats.weaponSkillModifier = msg->getU16();
    stats.weaponElement = msg->getU8();
    stats.weaponElementDamage = msg->getDouble();
    stats.weaponElementType = msg->getU8();
    stats.weaponAccuracy = wire::readList(*msg, msg->getU8(), 0, [&msg] {
        CyclopediaAccuracy entry;
        entry.range = msg->getU8();
        entry.chance = msg->getDouble();
        return entry;
    });
    // The block stands as a whole behind the accuracy list. Its element and skill lists have byte
    // counts, but the named targets have a u16 count.
    if (blocks) {
        stats.damagePowerfulFoes = msg->getDouble();
        stats.damageSpecificTargets = wire::readList(*msg, msg->getU16(), 0, [&msg] {
            CyclopediaTargetValue entry;
            entry.name = msg->getString();
            entry.value = msg->getDouble();
            return entry;
        });
        stats.damageElements = readElementValues(msg);
        stats.offensiveRuneDamage = msg->getDouble();
        stats.autoAttackDamage = msg->getDouble();
        stats.critDamageElements = readElementValues(msg);
        stats.critDamageOffensiveRunes = msg->getDouble();
        stats.critDamageAutoAttack = msg->getDouble();
        stats.lifeGainHit = msg->getU16();
        stats.manaGainHit = msg->getU16();
        stats.lifeGainKill = msg->getU16();
        stats.manaGainKill = msg->getU16();
        stats.extraDamageSkills = readSkillValues(msg);
        stats.extraDamageSpells = readSkillValues(msg);
        stats.extraHealingSpells = readSkillValues(msg);
    }
    if (clientVersion() >= OffencePierceVersion) {
        stats.damageHighHp = msg->getDouble();
        stats.damageLowHp = msg->getDouble();
        stats.armorPenetration = msg->getDouble();
        stats.elementalPierce = readElementValues(msg);
    }
    g_lua.callGlobalField("g_game", "onCyclopediaCharacterOffenceStats", stats);
}

// Fixed fields come first, with a few dropped on the way, then the resistance entries, whose
// length depends on their tag.
void ProtocolGame::parseCyclopediaCharacterDefenceStats(const InputMessagePtr& msg)
{
    CyclopediaCharacterDefenceStats stats;
    stats.dodgeTotal = msg->getDouble();
    stats.dodgeBase = msg->getDouble();
    stats.dodgeBonus = msg->getDouble();
    // An extra double between the bonus and the wheel value that the record does not hold.
    msg->getDouble();
    stats.dodgeWheel = msg->getDouble();
    stats.magicShieldCapacity = msg->getU32();
    stats.magicShieldCapacityFlat = msg->getU16();
    stats.magicShieldCapacityPercent = msg->getDouble();
    stats.reflectPhysical = msg->getU16();
    stats.armor = msg->getU16();
    // Sent with this feature alone and dropped; without the check the defense would be read from
    // the wrong u16 on one kind of client.
    if (g_game.getFeature(Qel::GameMonk)) msg->getU16();
    stats.defense = msg->getU16();
    stats.defenseEquipment = msg->getU16();
    stats.defenseSkillType = msg->getU8();
    stats.shieldingSkill = msg->getU16();
    stats.defenseWheel = msg->getU16();
    msg->getU16();
    for (double* value : {&stats.mitigation, &stats.mitigationBase, &stats.mitigationEquipment, &stats.mitigationShield,
                          &stats.mitigationWheel, &stats.mitigationCombatTactics})
        *value = msg->getDouble();
    const uint8_t count = msg->getU8();
    for (int i = 0; i < count; ++i) {
        // Another tag stands alone, so just that byte is consumed and the loop goes on. Tags 4, 1,
        // 4 with a count of 3 give two resistances, and the vector can be shorter than the count.
        if (msg->getU8() != ResistanceValueTag) continue;
        CyclopediaElementValue entry;
        entry.element = msg->getU8();
        entry.value = msg->getDouble();
        stats.resistances.push_back(entry);
    }
    g_lua.callGlobalField("g_game", "onCyclopediaCharacterDefenceStats", stats);
}

// Reads the fixed values, then five counted lists. They carry no tags, so the calls must stay in
// this order.
void ProtocolGame::parseCyclopediaCharacterMiscStats(const InputMessagePtr& msg)
{
    CyclopediaCharacterMiscStats stats;
    stats.momentumTotal = msg->getDouble();
    stats.momentumBase = msg->getDouble();
    stats.momentumBonus = msg->getDouble();
    stats.momentumWheel = msg->getDouble();
    // A fifth double follows the momentum values and is dropped before the dodge values start.
    msg->getDouble();
    for (double* value : {&stats.dodgeTotal, &stats.dodgeBase, &stats.dodgeBonus, &stats.dodgeWheel,
                          &stats.damageReflectionTotal, &stats.damageReflectionBase, &stats.damageReflectionBonus})
        *value = msg->getDouble();
    stats.haveBlesses = msg->getU8();
    stats.totalBlesses = msg->getU8();
    stats.concoctions = readTimedBonuses(msg);
    stats.activeFoods = readTimedBonuses(msg);
    stats.weaponProficiencyAugments = readSpellAugments(msg);
    stats.wheelAugments = readSpellAugments(msg);
    stats.equippedAugments = readSpellAugments(msg);
    g_lua.callGlobalField("g_game", "onCyclopediaCharacterMiscStats", stats);
}
