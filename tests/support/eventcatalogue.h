/*
 * Builds a table of test cases, each pairing a server message or a Lua chunk with the arguments
 * one script event must then receive. Six functions assemble the groups of rows from small hex
 * builders, and catalogues() hands them out together. The Lua text defines the kinds as globals
 * plus Check, so a row's kinds must be evaluated in a Lua state that has run that text. Check
 * reads a global list named calls, whose entries carry field, n and args, and looks only at the
 * first entry of the wanted field. The list therefore has to start empty for each row, or a call
 * left from an earlier row of the same field would be judged instead.
 */
#pragma once

// The g_game events that server messages and two script calls raise, as the scripts receive
// them: one row per event with the field, a minimal message (client and protocol version, game
// features, the body as hex), and the arguments it must arrive with, in order, in the notation
// of KindsLua below. The messages follow the protocol's message tables; most are the ones the
// protocol tests already feed. Items 100 (plain) and 200 (classified) and creature outfit 5 are
// the fixture's thing types.
#include <cstdint>
#include <string>
#include <vector>

#include "client/cyclopediafixture.h"

namespace eventcatalogue {

using cyclopedia::InvisibleOutfit;
using cyclopedia::str;
using cyclopedia::tenths;
using cyclopedia::u16;
using cyclopedia::u32;
using cyclopedia::u64;
using cyclopedia::u8;

// Rows are written as positional brace lists, so the order of the members is part of every row
// below: a new member belongs at the end with a default value. A row with empty kinds expects a
// call without arguments. Pasting such an empty list behind a comma, as in Check('onPing', ), is
// no valid Lua, so the comma has to go with it.
struct Row
{
    // Not a unique key: onDeath, onSpellCooldown, onMarketEnter and onResourcesBalanceChange each
    // have two rows. The pointer is not owned, and the rows here give it string literals, which
    // outlive every copy of the row. A pointer into a temporary string would dangle.
    const char* field;
    // Decides which layout the body must have. The two onMarketEnter rows show it: at 1280 the
    // message carries a 64-bit balance of 513, which arrives as a U64, while the one at 1281 has
    // no balance and the event gets -1 in its place.
    uint16_t version;
    // Feature numbers can change the layout as much as the version does. With 91 an
    // onSpellCooldown message holds the spell in two bytes, without it in one, and both rows still
    // expect a U16. The body has to be changed together with this list.
    std::vector<int> features;
    // The message body (opcode first), or the Lua chunk that raises the event when script is set.
    std::string body;
    // The expected arguments as a Lua expression list of kinds.
    const char* kinds;
    // Set by two rows, onMarketLeave and the second onResourcesBalanceChange, whose body is Lua
    // source and must not be decoded as hex. Because the members are filled by position, a row
    // that only wants followed to be false has to write this one out first, as onDestinyWheel and
    // onTutorialHint do.
    bool script = false;
    // False when the message reads whatever follows it (nothing may be sent after it).
    bool followed = true;
};

// The kinds: U8, U16, U32, U64, I8, I16, I32 and I64 a whole number within that width's range
// (the range of the native value behind it); I an integer, N any number, B a boolean, S a string, O an object, NIL nil,
// P a position table, R a table with string keys (a record whose keys the records' own tests fix); A(k) an array whose
// every element is k; T(k1, ...) a tuple of exactly these; REC{key = k, ...} a table with exactly these keys; MAP(k, v)
// a table whose every key is k and value v; a plain number that value. Check(field, expected...) returns "" when the
// field's first recorded call matches, else what differs.
inline const char* const KindsLua = R"(
I, N, B, S, O, NIL, P, R = 'integer', 'number', 'boolean', 'string', 'object', 'nil', 'position', 'record'
local function width(name, lo, hi) return { kind = 'width', name = name, lo = lo, hi = hi } end
U8, U16, U32 = width('uint8', 0, 2^8 - 1), width('uint16', 0, 2^16 - 1), width('uint32', 0, 2^32 - 1)
I8, I16, I32 = width('int8', -2^7, 2^7 - 1), width('int16', -2^15, 2^15 - 1), width('int32', -2^31, 2^31 - 1)
-- A double holds the 64-bit ends only rounded: 2^64 - 1 arrives as 2^64.
U64, I64 = width('uint64', 0, 2^64), width('int64', -2^63, 2^63)
function A(k) return { kind = 'array', element = k } end
function T(...) return { kind = 'tuple', n = select('#', ...), ... } end
function REC(keys) return { kind = 'rec', keys = keys } end
function MAP(k, v) return { kind = 'map', key = k, value = v } end

local function isSequence(t)
    local n = 0
    for _ in pairs(t) do n = n + 1 end
    for i = 1, n do if t[i] == nil then return false end end
    return true, n
end

local match
match = function(k, v, at)
    if type(k) == 'number' then
        return (v == k) and '' or at .. ': ' .. tostring(v) .. ' is not ' .. k
    end
    local kind = type(v)
    local fail = function(why) return at .. ': ' .. why .. ' (' .. kind .. ')' end
    if type(k) == 'table' and k.kind == 'width' then
        if kind ~= 'number' or v ~= math.floor(v) then return fail('not an integer') end
        if v < k.lo or v > k.hi then return at .. ': ' .. string.format('%.0f', v) .. ' is not a ' .. k.name end
    elseif k == I then
        if kind ~= 'number' or v ~= math.floor(v) then return fail('not an integer') end
    elseif k == N then
        if kind ~= 'number' then return fail('not a number') end
    elseif k == B then
        if kind ~= 'boolean' then return fail('not a boolean') end
    elseif k == S then
        if kind ~= 'string' then return fail('not a string') end
    elseif k == O then
        if kind ~= 'userdata' then return fail('not an object') end
    elseif k == NIL then
        if v ~= nil then return fail('not nil') end
    elseif kind ~= 'table' then
        return fail('not a table')
    elseif k == P then
        local count = 0
        for key in pairs(v) do count = count + 1 end
        if count ~= 3 or type(v.x) ~= 'number' or type(v.y) ~= 'number' or type(v.z) ~= 'number' then
            return fail('not a position')
        end
    elseif k == R then
        for key in pairs(v) do
            if type(key) ~= 'string' then return fail('a key that is no string') end
        end
    elseif k.kind == 'array' or k.kind == 'tuple' then
        local sequence, n = isSequence(v)
        if not sequence then return fail('not an array') end
        if k.kind == 'tuple' and n ~= k.n then return fail(n .. ' members, not ' .. k.n) end
        for i = 1, n do
            local problem = match(k.kind == 'tuple' and k[i] or k.element, v[i], at .. '[' .. i .. ']')
            if problem ~= '' then return problem end
        end
    elseif k.kind == 'rec' then
        for key in pairs(v) do
            if k.keys[key] == nil then return fail('the key ' .. tostring(key) .. ' that it should not have') end
        end
        for key, expected in pairs(k.keys) do
            local problem = match(expected, v[key], at .. '.' .. key)
            if problem ~= '' then return problem end
        end
    elseif k.kind == 'map' then
        for key, value in pairs(v) do
            local problem = match(k.key, key, at .. ' key')
            if problem == '' then problem = match(k.value, value, at .. '[' .. tostring(key) .. ']') end
            if problem ~= '' then return problem end
        end
    end
    return ''
end

function Check(field, ...)
    local call
    for _, raised in ipairs(calls) do
        if raised.field == field then call = raised break end
    end
    if not call then return 'not raised' end
    local expected = select('#', ...)
    if call.n ~= expected then return call.n .. ' arguments, not ' .. expected end
    for i = 1, expected do
        local problem = match((select(i, ...)), call.args[i], 'argument ' .. i)
        if problem ~= '' then return problem end
    end
    return ''
end

-- The client records' table forms, written from their key tables (keys, kinds and widths).
Outfit = REC{type = U16, auxType = U16, head = U8, body = U8, legs = U8, feet = U8}
local KeyValue = REC{key = S, value = S}
local ElementValue = REC{element = U8, value = N}
local SkillValues = REC{skillId = U8, valueA = N, valueB = N}
local Duration = REC{id = U16, duration = I32}
local SpellAugment = REC{spellId = U16, type = U8, value = N}
local ItemSummary = REC{itemId = U16, tier = U8, amount = I32}
local BosstiarySlot = REC{bossRace = U8, killCount = I32, lootBonus = U16, killBonus = U8, bossRaceRepeat = U8,
    removePrice = I32, inactive = U8}
local ForgeItemInfo = REC{id = U16, tier = U8, count = U16}
local ForgeTierPrice = REC{tier = U8, price = U64}
local ForgeTransferData = REC{donors = A(ForgeItemInfo), receivers = A(ForgeItemInfo)}
local DailyRewardItems = REC{redeemMode = U8, itemsToSelect = U8,
    selectableItems = A(REC{itemId = U16, name = S, weight = I32}),
    bundleItems = A(REC{bundleType = U8, itemId = U16, name = S, count = U8})}
InspectionItem = REC{slot = U8, name = S, item = O, imbuements = A(U16), descriptions = A(KeyValue)}
CharacterInspection = REC{inspectionType = U8, creatureId = I32, inventoryItems = A(InspectionItem), playerName = S,
    outfit = Outfit, playerDescriptions = A(KeyValue)}
ItemInspection = REC{inspectionType = U8, creatureId = I32, name = S, item = O, imbuements = A(U16),
    descriptions = A(KeyValue)}
Imbuement = REC{id = I32, name = S, description = S, group = S, imageId = U16, duration = I32, premiumOnly = B,
    sources = A(REC{item = O, description = S}), cost = I32, successRate = U8, protectionCost = I32}
ImbuementTrackerItem = REC{slot = U8, totalSlots = U8, item = O,
    slots = MAP(I, REC{id = U8, name = S, iconId = U16, duration = I32, state = B})}
BlessDialogData = REC{totalBless = U8, blesses = A(REC{blessBitwise = U16, playerBlessCount = U8, store = U8}),
    premium = U8, promotion = U8, pvpMinXpLoss = U8, pvpMaxXpLoss = U8, pveExpLoss = U8, equipPvpLoss = U8,
    equipPveLoss = U8, skull = U8, aol = U8,
    logs = A(REC{timestamp = I32, colorMessage = U8, historyMessage = S})}
CyclopediaCharacterGeneralStats = REC{xperiencee = U64, level = U16, levelPercent = U16, baseExpGain = U16,
    lowLevelExpBonus = U16, XpBoostPercent = U16, staminaExpBonus = U16, XpBoostBonusRemainingTime = U16,
    canBuyXpBoost = U8, health = I32, maxHealth = I32, mana = I32, maxMana = I32, soul = U8, staminaMinutes = U16,
    regenerationCondition = U16, offlineTrainingTime = U16, speed = U16, baseSpeed = U16, capacity = I32,
    baseCapacity = I32, freeCapacity = I32, magicLevel = U16, baseMagicLevel = U16, loyaltyMagicLevel = U16,
    magicLevelPercent = U16}
CyclopediaCharacterItemSummary = REC{inventory = A(ItemSummary), store = A(ItemSummary), stash = A(ItemSummary),
    depot = A(ItemSummary), inbox = A(ItemSummary)}
CyclopediaCharacterOffenceStats = REC{critChanceTotal = N, critChanceEquipament = N, critChanceFlat = N,
    critChanceImbuement = N, critChanceWheel = N, critChanceConcoction = N, critDamageTotal = N,
    critDamageEquipament = N, critDamageFlat = N, critDamageImbuement = N, critDamageWheel = N,
    critDamageConcoction = N, lifeLeechTotal = N, lifeLeechEquipament = N, lifeLeechImbuement = N,
    lifeLeechWheel = N, lifeLeechEventBonus = N, manaLeechTotal = N, manaLeechEquipament = N,
    manaLeechImbuement = N, manaLeechWheel = N, manaLeechEventBonus = N, onslaught = N, onslaughtBase = N,
    onslaughtBonus = N, onslaughtEventBonus = N, cleavePercent = N, perfectShotDamage = A(U16), flatDamage = U16,
    flatDamageBase = U16, flatDamageWheel = U16, weaponAttack = U16, weaponFlatModifier = U16, weaponDamage = U16,
    weaponSkillType = U8, weaponSkillLevel = U16, weaponSkillModifier = U16, weaponElement = U8,
    weaponElementDamage = N, weaponElementType = U8, weaponAccuracy = A(REC{range = U8, chance = N}),
    damagePowerfulFoes = N, damageSpecificTargets = A(REC{name = S, value = N}), damageElements = A(ElementValue),
    offensiveRuneDamage = N, autoAttackDamage = N, critDamageElements = A(ElementValue),
    critDamageOffensiveRunes = N, critDamageAutoAttack = N, lifeGainHit = U16, manaGainHit = U16,
    lifeGainKill = U16, manaGainKill = U16, extraDamageSkills = A(SkillValues), extraDamageSpells = A(SkillValues),
    extraHealingSpells = A(SkillValues), damageHighHp = N, damageLowHp = N, armorPenetration = N,
    elementalPierce = A(ElementValue)}
CyclopediaCharacterDefenceStats = REC{dodgeTotal = N, dodgeBase = N, dodgeBonus = N, dodgeWheel = N,
    magicShieldCapacity = I32, magicShieldCapacityFlat = U16, magicShieldCapacityPercent = N, reflectPhysical = U16,
    armor = U16, defense = U16, defenseEquipment = U16, defenseSkillType = U8, shieldingSkill = U16,
    defenseWheel = U16, mitigation = N, mitigationBase = N, mitigationEquipment = N, mitigationShield = N,
    mitigationWheel = N, mitigationCombatTactics = N, resistances = A(ElementValue)}
CyclopediaCharacterMiscStats = REC{momentumTotal = N, momentumBase = N, momentumBonus = N, momentumWheel = N,
    dodgeTotal = N, dodgeBase = N, dodgeBonus = N, dodgeWheel = N, damageReflectionTotal = N,
    damageReflectionBase = N, damageReflectionBonus = N, haveBlesses = U8, totalBlesses = U8,
    concoctions = A(Duration), activeFoods = A(Duration), weaponProficiencyAugments = A(SpellAugment),
    wheelAugments = A(SpellAugment), equippedAugments = A(SpellAugment)}
-- Below level 2 a monster's entry has no combat figures.
BestiaryMonsterDataLevel1 = REC{id = U16, class = S, currentLevel = U8, AnimusMasteryPoints = U16,
    AnimusMasteryBonus = U16, killCounter = I32, thirdDifficulty = U16, secondUnlock = U16,
    lastProgressKillCount = U16, difficulty = U8, ocorrence = U8,
    loot = A(REC{itemId = U16, diffculty = U8, specialEvent = U8, name = S, amount = U8})}
Light = REC{color = U8, intensity = U8}
BestiaryCharmsData = REC{points = I32, resetAllCharmsCost = U64, availableCharmSlots = U8,
    charms = A(REC{id = U8, name = S, description = S, unlockPrice = U16, unlocked = B, asignedStatus = B,
        raceId = U16, removeRuneCost = I32, availableCharmSlots = U8, tier = U8}),
    finishedMonsters = A(U16)}
-- Every slot of the fixture's message holds a boss.
BosstiarySlotsData = REC{playerPoints = I32, totalPointsNextBonus = I32, currentBonus = U16, nextBonus = U16,
    isSlotOneUnlocked = B, bossIdSlotOne = I32, slotOneData = BosstiarySlot, isSlotTwoUnlocked = B,
    bossIdSlotTwo = I32, slotTwoData = BosstiarySlot, isTodaySlotUnlocked = B, boostedBossId = I32,
    todaySlotData = BosstiarySlot, bossesUnlocked = B, bossesUnlockedData = A(REC{bossId = I32, bossRace = U8})}
-- A top-level category: its sub-categories have a parent and no sub-categories of their own.
StoreCategory = REC{name = S, state = U8, icons = A(S),
    subCategories = A(REC{name = S, parent = S, state = U8, icons = A(S), subCategories = T()})}
-- Offers of the version below 1310, of type 0 (an icon), enabled, in no special state.
StoreOffer = REC{name = S, subOffers = A(REC{id = I32, count = U16, price = I32, coinType = U8, disabled = B,
        state = U8, name = S, description = S, icons = A(S), parent = S}),
    description = S, id = I32, price = I32, state = U8, stateNewUntil = I32, basePrice = I32, disabled = B,
    type = U8, icon = S, tryOnType = U8, collection = U16, popularityScore = U16, productsCapacity = U16}
StoreData = REC{categoryName = S, redirectId = I32, menuFilter = A(S), disableReasons = A(S), offers = A(StoreOffer)}
-- The home layout with one disabled offer of type 5, which has no keys of its own.
StoreHomeData = REC{categoryName = S, redirectId = I32, menuFilter = A(S), disableReasons = A(S),
    offers = A(REC{name = S, unknownByte = U8, id = I32, unknownU16 = U16, price = I32, coinType = U8,
        disabledReasonIndex = U16, unknownByte2 = U8, type = U8, tryOnType = U8, collection = U16,
        popularityScore = U16, stateNewUntil = I32, userConfiguration = U8, productsCapacity = U16}),
    banners = A(REC{image = S, bannerType = U8, offerId = I32, unknownByte1 = U8, unknownByte2 = U8}),
    bannerDelay = U8}
DailyRewardData = REC{days = U8, freeRewards = A(DailyRewardItems), premiumRewards = A(DailyRewardItems),
    bonuses = A(REC{name = S, id = U8}), maxUnlockableDragons = U8}
ForgeOpenData = REC{fusionItems = A(ForgeItemInfo), convergenceFusion = A(A(ForgeItemInfo)),
    transfers = A(ForgeTransferData), convergenceTransfers = A(ForgeTransferData), dustLevel = U16}
-- Without convergence: no convergenceDustFusion or convergenceDustTransfer.
ForgeConfigData = REC{classPrices = A(REC{classId = U8, tiers = A(ForgeTierPrice)}),
    fusionGrades = A(REC{tier = U8, exaltedCores = U8}), convergenceFusionPrices = A(ForgeTierPrice),
    convergenceTransferPrices = A(ForgeTierPrice), dustPercent = U8, dustToSliver = U8, sliverToCore = U8,
    dustPercentUpgrade = U8, maxDustLevel = U16, maxDustCap = U16, normalDustFusion = U8, normalDustTransfer = U8,
    fusionChanceBase = U8, fusionChanceImproved = U8, fusionReduceTierLoss = U8, hasConvergence = B}
)";

// Joins 16-bit values in the order given. The braces refuse a narrowing conversion of a value that
// is not constant, so a computed int needs a cast, as in uint16_t(10 + skill) further down, while
// plain constants such as 2520 pass as they are.
inline std::string words(std::initializer_list<uint16_t> values)
{
    // Starts empty, so an empty list adds nothing to the message.
    std::string hex;
    for (const uint16_t value : values) hex += u16(value);
    return hex;
}
// The count is one of values in the form that tenths writes, not one of bytes. It fills the
// figures of a long message that no check singles out, while keeping the later fields in their
// places.
inline std::string zeros(int count)
{
    // A count of zero or less leaves the text empty, and the message then goes straight on to its
    // next field.
    std::string hex;
    for (int i = 0; i < count; ++i) hex += tenths(0);
    return hex;
}
// Each text is just its length word of 0 with no characters behind it, so the reader still
// consumes one text per count. The onMarketDetail row uses 14 and then 5 of them between the texts
// "a" and "z", which makes 21 texts in all.
inline std::string emptyTexts(int count)
{
    // The loop writes a bare u16(0) per text. The number of texts has to equal what the reader
    // takes at the row's version, since one too few makes it read the following numbers as a
    // length.
    std::string hex;
    for (int i = 0; i < count; ++i) hex += u16(0);
    return hex;
}

// An imbuement offer as the reader from 1510 takes it, in the given group.
inline std::string imbuement(uint8_t group)
{
    // Eight values go on the wire, while the Imbuement record in the Lua text demands eleven keys,
    // among them successRate and protectionCost. A missing key fails the match, because nil is not
    // a number, so the client has to fill in the rest itself. The group is sent as a byte but
    // expected as a string. The id is 1, the name "n" and the description empty.
    return u32(1) + str("n") + str("") + u8(group) + u16(2) + u32(3) + u8(0) + u32(5);
}

// The mode bytes of 1100 on the wire: say (1), and a plain mode without channel or position (4).
constexpr const char* SayMode = " 01";

// Chat, channels, rule violations, VIPs, trade, editing, dialogs, quests, inspections,
// highscores, automap flags, the outfit window, search options and the NPC window.
inline std::vector<Row> communicationRows()
{
    // Holds two counted lists of one entry each: the button "ok" with id 1 and the choice "c" with
    // id 4. On the wire the text comes before the id, whereas the script's tuples are T(U8, S), id
    // first. The last three bytes arrive as the two U8 arguments and the final B, with the choices
    // placed between them, so the order of the kinds is not that of the message.
    const std::string modal = "FA" + u32(1) + str("t") + str("m") + u8(1) + str("ok") + u8(1) + u8(1) + str("c") +
                              u8(4) + u8(1) + u8(2) + u8(1);
    // The first two bytes, 0 and 9, have no argument of their own: the event begins with the two
    // texts "A" and "B" and the bytes 3 and 4, matching the leading S, S, U8, U8 of its kinds.
    const std::string highscoreHeader = u8(0) + u8(9) + str("A") + str("B") + u8(3) + u8(4);
    // One entry whose eight values match the tuple T(U32, S, S, U8, S, U16, U8, U64) one for one.
    // The 300 does not fit in a byte, so it really needs the two bytes that its U16 stands for.
    const std::string highscoreRow = u32(1) + str("n") + str("t") + u8(2) + str("w") + u16(300) + u8(1) + u64(12345);
    // Five bytes: x 100 and y 200 as words, the floor 7 as a byte. The kind P only asks for
    // exactly the three keys x, y and z with numbers in them, so a wrong coordinate would still
    // match. The onTextMessage row sends the position as well but expects just the mode and the
    // text.
    const std::string position = u16(100) + u16(200) + u8(7);
    // All-ones values show whether a number keeps its sign. A VIP id of 0xFFFFFFFF must arrive as
    // 4294967295, since U32 starts at 0 and rejects -1; the creatureId of an inspection is an I32
    // and must arrive as -1, since 4294967295 lies above its limit. Arguments may be ordered
    // unlike the message: onEditList sends the byte 3 before the id, but the script gets the id
    // first. At 1009 onEditText sends two texts and still expects three strings, because Check
    // also compares the number of arguments.
    return {
        {"onTalk", 1100, {45}, "AA" + u32(0) + str("bob") + SayMode + position + str("hi"), "S, U16, U8, S, U16, P"},
        {"onTextMessage", 1100, {}, "B4 19" + position + u32(0) + u8(180) + str("t"), "U8, S"},
        {"onChannelList", 1100, {}, "AB 01" + u16(1) + str("a"), "A(T(U16, S))"},
        {"onOpenChannel", 1100, {}, "AC" + u16(0xFFFF) + str("c"), "U16, S"},
        {"onOpenOwnPrivateChannel", 1100, {}, "B2" + u16(3) + str("c"), "U16, S"},
        {"onOpenPrivateChannel", 1100, {}, "AD" + str("aly"), "S"},
        {"onCloseChannel", 1100, {}, "B3" + u16(0xFFFF), "U16"},
        {"onChannelEvent", 1100, {}, "F3" + u16(2) + str("n") + u8(3), "U16, S, U8"},
        {"onRuleViolationChannel", 1100, {}, "AE" + u16(4), "U16"},
        {"onRuleViolationRemove", 1100, {}, "AF" + str("r"), "S"},
        {"onRuleViolationCancel", 1100, {}, "B0" + str("r"), "S"},
        {"onRuleViolationLock", 1100, {}, "B1", ""},
        {"onAddVip",
         1300,
         {52, 96},
         "D2" + u32(5) + str("ann") + str("d") + u32(3) + u8(1) + u8(2) + u8(1) + u8(4),
         "U32, S, U32, S, U32, B, A(U8)"},
        {"onVipStateChange", 1300, {35}, "D3" + u32(0xFFFFFFFF) + u8(2), "U32, U32, A(U8)"},
        {"onVipGroupChange", 1300, {96}, "D4" + u8(1) + u8(1) + str("g") + u8(1) + u8(3), "A(T(U8, S, B)), U8"},
        {"onOpenNpcTrade",
         1100,
         {},
         "7A" + u16(1) + u16(100) + u8(1) + str("") + u32(1) + u32(2) + u32(3),
         "A(T(O, S, U32, U32, U32))"},
        {"onPlayerGoods", 1100, {}, "7B" + u32(100) + u8(1) + u16(100) + u8(5), "U64, A(T(O, U16))"},
        {"onCloseNpcTrade", 1100, {}, "7C", ""},
        {"onOwnTrade", 1100, {}, "7D" + str("bob") + u8(1) + u16(100), "S, A(O)"},
        {"onCounterTrade", 1100, {}, "7E" + str("bob") + u8(1) + u16(100), "S, A(O)"},
        {"onCloseTrade", 1100, {}, "7F", ""},
        {"onEditText", 1009, {}, "96" + u32(1) + u16(100) + u16(50) + str("a") + str("b"), "U32, U32, U16, S, S, S"},
        {"onEditList", 1300, {}, "97" + u8(3) + u32(0xFFFFFFFF) + str("t"), "U32, U8, S"},
        {"onModalDialog", 970, {}, modal, "U32, S, S, A(T(U8, S)), U8, U8, A(T(U8, S)), B"},
        {"onQuestLog", 1300, {}, "F0" + u16(1) + u16(1) + str("q") + u8(1), "A(T(U16, S, B))"},
        {"onQuestLine", 1200, {}, "F1" + u16(5) + u8(1) + u16(9) + str("a") + str("b"), "U16, A(T(S, S, U16))"},
        {"onQuestTracker",
         1410,
         {},
         "D0 01" + u8(7) + u8(1) + u16(4) + u16(3) + str("a") + str("b") + str("c"),
         "U8, A(T(U16, U16, S, S, S))"},
        {"onUpdateQuestTracker",
         1410,
         {},
         "D0 00" + u16(3) + u16(4) + str("a") + str("b") + str("c"),
         "U16, U16, S, S, S"},
        {"onInspectionState", 1300, {}, "77" + u32(0xFFFFFFFF) + u8(1), "U32, U8"},
        {"onParseCharacterInspection",
         1300,
         {},
         "76" + u8(1) + u8(5) + u32(0xFFFFFFFF) + u8(0) + str("P") + InvisibleOutfit + u8(0),
         "CharacterInspection"},
        {"onParseItemDetail",
         1300,
         {},
         "76" + u8(0) + u8(4) + u32(7) + u8(9) + str("N") + u16(100) + u8(0) + u8(0),
         "ItemInspection"},
        {"onParseCyclopediaCharacterInspection",
         1300,
         {},
         "DA 09 00" + u8(0) + str("P") + InvisibleOutfit + u8(0),
         "CharacterInspection"},
        {"onItemInfo", 1100, {}, "F4 01" + u16(100) + u8(3) + str("d"), "A(T(O, S))"},
        {"onProcessHighscores",
         1310,
         {},
         "B1" + highscoreHeader + u8(2) + u32(8) + str("x") + u32(9) + str("y") + u32(0) + u8(1) + u8(2) + str("e") +
             u8(0) + u16(5) + u16(6) + u8(1) + highscoreRow + u8(0) + u8(0) + u8(0) + u32(77),
         "S, S, U8, U8, A(T(U32, S)), A(T(U8, S)), U16, U16, A(T(U32, S, S, U8, S, U16, U8, U64)), U32"},
        {"onAddAutomapFlag", 1100, {}, "DD" + position + u8(4) + str("d"), "P, U8, S"},
        {"onRemoveAutomapFlag", 1100, {38}, "DD" + position + u8(4) + str("d") + u8(1), "P, U8, S"},
        {"onOpenOutfitWindow",
         1100,
         {49, 12},
         "C8 00" + u16(100) + u16(0) + u8(1) + u16(128) + str("o") + u8(3) + u8(1) + u16(368) + str("m"),
         "O, A(T(U16, S, U8, U8)), O, A(T(U16, S, U8)), A(T(U16, S)), A(T(U16, S)), A(T(U16, S)), A(T(U16, S)), "
         "A(T(U16, S))"},
        {"onReceiveExivaOptions",
         1300,
         {},
         "CA 01 00 01 00 00 02" + u16(1) + str("a") + u16(0) + u16(0) + u16(2) + str("b") + str("c"),
         "B, B, B, B, B, B, A(S), A(S), A(S), A(S)"},
        {"onUnjustifiedPointsChange",
         1100,
         {68},
         "B7 01 02 03 04 05 06 07",
         "REC{killsDay = U8, killsDayRemaining = U8, killsWeek = U8, killsWeekRemaining = U8, killsMonth = U8, "
         "killsMonthRemaining = U8, skullTime = U8}"},
        {"onNpcChatWindow",
         1100,
         {},
         "1C 00 02" + u32(1) + u32(2) + u8(1) + u8(7) + str("ok"),
         "REC{npcIds = A(U32), buttons = A(REC{id = U16, text = S})}"},
        {"onNpcChatWindowClose", 1100, {}, "1C 01", ""},
    };
}

// The character sheet, bestiary, bosstiary, trackers, blessings and passive data.
inline std::vector<Row> cyclopediaRows()
{
    // The values follow the order of the keys in CyclopediaCharacterGeneralStats, from the
    // experience of 1000 to the magic level's percent of 55. The level is 0xFFFF, the largest U16.
    // The health is 0xFFFFFFFF and its kind is I32, so it must arrive as -1. Only kinds are
    // compared: two neighbouring words that changed places would go unnoticed, while a field of
    // the wrong width shifts all that follows it.
    std::string general = "DA 01 00" + u64(1000) + u16(0xFFFF) + u8(70) + u16(100) + words({1, 2, 3, 4}) + u8(1) + u32(0xFFFFFFFF) +
                          u32(11) + u32(12) + u32(13) + u8(100) + words({2520, 5, 6, 220, 210}) + u32(4000) + u32(3900) +
                          u32(100) + u8(0) + u8(0) + words({9, 8, 7, 55});
    // Seven skills with no count in front, so the number of rounds is part of the layout. Each is
    // a byte and four words, with the first word running from 10 to 16. The event's second
    // argument holds only three numbers per skill, so not all five values reach the script.
    for (uint16_t skill = 0; skill < 7; ++skill) general += u8(9) + words({uint16_t(10 + skill), 9, 0, 1234});
    // A list of one entry, 3 as a byte with 4 as a word, which becomes the event's last argument,
    // A(T(U8, U16)). An array kind also accepts an empty table, so the single entry is what puts
    // the element's own kinds to the test.
    general += u8(1) + u8(3) + u16(4);
    // The part of the combat page behind its fourteen leading words; the row below joins the two
    // and sets the features 76 and 126 that go with this layout. The event's first argument is
    // only checked as R, a table with string keys, so its figures are not compared one by one.
    const std::string combatRest = words({0, 0, 0, 1, 2, 3, 4, 5, 0}) + u8(1) + u8(0) + u16(90) + u8(2) +
                               u8(30) + u8(4) + u16(40) + u16(50) + tenths(25) + u8(1) + u8(6) + u16(7) + u8(1) +
                               u16(8) + u16(9);
    // Opens with 25 tenths values: the 11, then 1 + 5 + 3 + 15 = 24 zeros. The zeros are split by
    // the blocks they stand for, and their total has to stay right, since one more or less would
    // move every later field.
    std::string offence = "DA 0D 00" + tenths(11) + zeros(1) + zeros(5) + zeros(3) + zeros(15);
    // The five words 1 to 5 for perfectShotDamage. No count precedes them, so the reader must know
    // the five by itself, whereas the kind A(U16) would accept an array of any length.
    for (int i = 0; i < 5; ++i) offence += u16(i + 1);
    // Runs from flatDamage = 10 to weaponDamage = 15, then through the weapon's skill and element,
    // and ends with one weaponAccuracy entry of range 2. The message stops there, yet the expected
    // record goes on from damagePowerfulFoes to elementalPierce. Those keys must exist even though
    // nothing was sent for them: numbers where the kind is N, tables, which may be empty, where it
    // is an array.
    offence += words({10, 11, 12, 13, 14, 15}) + u8(1) + u16(16) + u16(17) + u8(2) + tenths(3) + u8(4) + u8(1) + u8(2) +
               tenths(2);
    // Five tenths values come first, although the record has only four dodge keys. Then
    // magicShieldCapacity gets 0xFFFFFFFF, which as an I32 must arrive as -1, and its flat part
    // 0xFFFF, which as a U16 must stay 65535. The words 3 to 6, the byte 7 and the words 8 and 9
    // fill reflectPhysical up to defenseWheel, and the word 0 before the six mitigation values has
    // no key between them.
    const std::string defence = "DA 0E 00" + tenths(1) + zeros(4) + u32(0xFFFFFFFF) + u16(0xFFFF) + tenths(2) + u16(3) + u16(4) +
                                u16(5) + u16(6) + u8(7) + u16(8) + u16(9) + u16(0) + zeros(6) + u8(3) + u8(3) + u8(4) +
                                u8(1) + tenths(5) + u8(0);
    // Twelve tenths values stand against eleven keys from momentumTotal to damageReflectionBonus.
    // After the blessings, 1 and 5, come five counted lists. The concoctions hold one entry with
    // id 0xFFFF and a duration that must arrive as -1, the foods none, the weapon proficiency
    // augments one (spell 3, type 2), and the last two none. The zero counts have to be sent too,
    // as each list is expected in the record.
    const std::string misc = "DA 0F 00" + tenths(1) + zeros(11) + u8(1) + u8(5) + u8(1) + u16(0xFFFF) + u8(0) + u8(0) +
                             u32(0xFFFFFFFF) + u8(0) + u8(1) + u16(3) + u8(2) + tenths(4) + u8(0) + u8(0);
    // Starts with the two 32-bit times and a list of one entry, "x" with 3. It ends with a list
    // whose count is a word, not a byte as at the start, and whose only entry, 11, "y" and 12,
    // matches T(I, S, I).
    const std::string storeSummary = "DA 08 00" + u32(1) + u32(2) + u8(1) + str("x") + u8(3) + u8(4) + u8(5) + u8(6) +
                                     u8(1) + u8(7) + u8(2) + u8(0) + u8(255) + u8(2) + u8(9) + u8(9) + u16(1) + u16(11) +
                                     str("y") + u8(12);
    // Three lists with word counts and one entry each: 128 "o", 368 "m" and 20 "f". Four single
    // bytes follow the first and the second list, 1 to 4 and 5 to 8, but none the third. The kinds
    // are R and A(R), so the row tests that the tables are there and have string keys, not which
    // keys they are.
    const std::string appearances = "DA 07 00" + u16(1) + u16(128) + str("o") + u8(3) + u8(1) + u32(1) + u8(1) + u8(2) +
                                    u8(3) + u8(4) + u16(1) + u16(368) + str("m") + u8(0) + u32(0) + u8(5) + u8(6) +
                                    u8(7) + u8(8) + u16(1) + u16(20) + str("f") + u8(2) + u32(1);
    // One inventory entry and four empty lists, for store, stash, depot and inbox. Item 100 is
    // plain, so no tier byte follows its id, but the record still demands a tier. The amount
    // 0xFFFFFFFF must arrive as -1, its kind being I32.
    const std::string itemSummary = "DA 06 00" + u16(1) + u16(100) + u32(0xFFFFFFFF) + u16(0) + u16(0) + u16(0) + u16(0);
    // Level 1 of monster 5 in class "C". The kill counter 0xFFFFFFFF must arrive as -1 and the
    // word after it as 65535. Of the two loot entries the first has item id 0 and ends after its
    // two bytes, while the second, item 100, goes on with the name "L" and the amount 3. Both are
    // held to the same record, so the nameless one still needs a name string and an amount. The
    // two AnimusMastery keys are required as well, though this message does not send them.
    const std::string monster = "D7" + u16(5) + str("C") + u8(1) + u32(0xFFFFFFFF) + u16(0xFFFF) + u16(2) + u16(3) + u8(4) + u8(5) +
                                u8(2) + u16(0) + u8(1) + u8(0) + u16(100) + u8(2) + u8(1) + str("L") + u8(3);
    // A charm's name, description, a zero byte and its unlock price of 16. The id is not included,
    // so the message has to put it in front.
    const std::string legacyCharm = str("N") + str("D") + u8(0) + u16(16);
    // The points 0xFFFFFFFF must arrive as -1. Then comes a count of one charm, its id 1, the
    // shared part above and two zero bytes. The closing bytes are 3 and a word count of one
    // finished monster, 10. Keys such as tier and resetAllCharmsCost are demanded by the record
    // without a value in this message.
    const std::string charms = "D8" + u32(0xFFFFFFFF) + u8(1) + u8(1) + legacyCharm + u8(0) + u8(0) + u8(3) + u16(1) + u16(10);
    // Fills the seven keys of BosstiarySlot in order: race 1, kill count 2, loot bonus 65535, kill
    // bonus 4, repeat 5, a remove price that must arrive as -1, and inactive 0.
    const std::string slot = u8(1) + u32(2) + u16(0xFFFF) + u8(4) + u8(5) + u32(0xFFFFFFFF) + u8(0);
    // The points 1 and 2 and the bonuses 3 and 4 come first, then three slots, each as a flag of
    // 1, a boss id (3, 9, 8) and the block above. All three blocks are needed, since the record
    // demands slotOneData, slotTwoData and todaySlotData. The final 0 says that no list of bosses
    // follows, but bossesUnlockedData must still be a table, here an empty one.
    const std::string slots = "62" + u32(1) + u32(2) + u16(3) + u16(4) + u8(1) + u32(3) + slot + u8(1) + u32(9) + slot +
                              u8(1) + u32(8) + slot + u8(0);
    // One member, id 7, with the four 64-bit sums 10, 20, 30 and 40 for loot, supply, damage and
    // healing. Behind it stand a byte 1 that does not reach the script as an argument, a count of
    // one, and the name "m" for the same id 7.
    const std::string analyzer = "2B" + u32(1) + u32(2) + u8(3) + u8(1) + u32(7) + u8(1) + u64(10) + u64(20) + u64(30) +
                                 u64(40) + u8(1) + u8(1) + u32(7) + str("m");
    // The rows with opcode DA differ in the byte behind it, which selects the page and so the
    // event: 01 the general stats, 02 the combat stats, 0D the offence stats. What the script does
    // not receive still has to be sent. The recent deaths, for example, have the words 1 and 2
    // before the count of entries, but the event gets only the array. Badge 70000 is too large for
    // a word, so it takes all four bytes of its U32.
    return {
        {"onParseCyclopediaCharacterGeneralStats", 1300, {}, general, "CyclopediaCharacterGeneralStats, A(T(U16, U16, U16)), A(T(U8, U16))"},
        {"onParseCyclopediaCharacterCombatStats",
         1300,
         {76, 126},
         "DA 02 00" + words({70, 0, 80, 0, 90, 0, 110, 0, 13, 0, 14, 0, 15, 0}) + combatRest,
         "R, N, A(T(I, I)), A(T(I, I)), A(I), A(T(I, I)), A(T(I, I))"},
        {"onCyclopediaCharacterRecentDeaths",
         1300,
         {},
         "DA 03 00" + u16(1) + u16(2) + u16(1) + u32(100) + str("fire"),
         "A(REC{timestamp = N, cause = S})"},
        {"onCyclopediaCharacterRecentKills",
         1300,
         {},
         "DA 04 00" + u16(1) + u16(2) + u16(1) + u32(100) + str("won") + u8(3),
         "A(REC{timestamp = N, description = S, status = I})"},
        {"onUpdateCyclopediaCharacterItemSummary", 1300, {}, itemSummary, "CyclopediaCharacterItemSummary"},
        {"onParseCyclopediaCharacterAppearances", 1300, {}, appearances, "R, A(R), A(R), A(R)"},
        {"onParseCyclopediaStoreSummary",
         1300,
         {},
         storeSummary,
         "U32, U32, A(T(S, I)), U8, U8, B, U8, B, U8, A(U16), A(T(I, S, I))"},
        {"onParseCyclopediaCharacterBadges",
         1300,
         {},
         "DA 0A 00" + u8(1) + u8(2) + u8(3) + str("t") + u8(1) + u32(70000) + str("b"),
         "U8, U8, U8, S, A(T(U32, S))"},
        {"onCyclopediaCharacterOffenceStats", 1509, {}, offence, "CyclopediaCharacterOffenceStats"},
        {"onCyclopediaCharacterDefenceStats", 1300, {}, defence, "CyclopediaCharacterDefenceStats"},
        {"onCyclopediaCharacterMiscStats", 1300, {}, misc, "CyclopediaCharacterMiscStats"},
        {"onParseBestiaryRaces",
         1300,
         {},
         "D5" + u16(1) + str("A") + u16(5) + u16(2),
         "A(REC{race = I, bestClass = S, count = I, unlockedCount = I})"},
        {"onParseBestiaryOverview",
         1340,
         {},
         "D6" + str("X") + u16(1) + u16(11) + u8(1) + u8(3) + u16(7) + u16(9),
         "S, A(REC{id = I, currentLevel = I, occurrence = I, creatureAnimusMasteryBonus = I}), U16"},
        {"onUpdateBestiaryMonsterData", 1300, {}, monster, "BestiaryMonsterDataLevel1"},
        {"onUpdateBestiaryCharmsData", 1409, {}, charms, "BestiaryCharmsData"},
        {"onParseSendBosstiary",
         1320,
         {},
         "73" + u16(1) + u32(1) + u8(2) + u32(3) + u8(9) + u8(1),
         "A(REC{raceId = I, category = I, kills = I, isTrackerActived = I})"},
        {"onParseBosstiarySlots", 1320, {}, slots, "BosstiarySlotsData"},
        {"onBossCooldown", 1320, {}, "BD" + u16(1) + u32(5) + u64(16), "A(REC{bossRaceId = I, cooldownTime = N})"},
        {"onKillTracker", 1300, {}, "D1" + str("k") + InvisibleOutfit + u8(2) + u16(100) + u16(200), "S, Outfit, A(O)"},
        {"onParseCyclopediaTracker",
         1320,
         {},
         "B9" + u8(1) + u8(1) + u16(1) + u32(2) + u16(3) + u16(4) + u16(5) + u8(6),
         "U8, A(T(I, N, I, I, I, I))"},
        {"onPartyAnalyzer",
         1300,
         {},
         analyzer,
         "U32, U32, U8, A(REC{memberID = N, highlight = I, loot = N, supply = N, damage = N, healing = N}), "
         "A(REC{memberID = N, memberName = S})"},
        {"onUpdateImbuementTracker",
         1300,
         {},
         "5D" + u8(1) + u8(2) + u16(100) + u8(3) + u8(0) + u8(1) + str("n") + u16(0xFFFF) + u32(0xFFFFFFFF) + u8(1) + u8(0),
         "A(ImbuementTrackerItem)"},
        {"onImpactTracker", 1300, {}, "CC 02" + u32(9) + u8(4) + str("x"), "U8, U32, U8, S"},
        {"onLootStats", 1300, {}, "CF" + u16(200) + str("x"), "O, S"},
        {"onSupplyTracker", 1300, {}, "CE" + u16(100), "U16"},
        {"onUpdateBlessDialog",
         1100,
         {},
         "9B 01 03 00 02 01 01 02 03 04 05 06 07 08 09 01 10 00 00 00 04 02 00 6F 6B",
         "BlessDialogData"},
        {"onRestingAreaState", 1100, {}, "A9 01 00" + str("hi"), "U8, U8, S"},
        {"onPassiveData", 1510, {}, "5E 00 00 01 00 00 00 02 00 00 00 00", "U32, U32, B"},
    };
}

// The store, market, forge, rewards, task board, soulseals, quick loot, stash and balances.
inline std::vector<Row> storeRows()
{
    // The common start of a store page, up to the count of its offers. The
    // onParseStoreCreateProducts row has the same opcode and the same field widths but the
    // category "C" and another redirect id, and it expects a different event and record.
    const std::string offerHeader = "FC" + str("Home") + u32(0) + u8(0) + u8(0) + u16(0);
    // Shared by two rows, because one browse answer raises onMarketReadOffer for the offer and
    // onMarketBrowse for the lists. The first list has one offer: time 16, counter 7, item 100,
    // amount 5, price 1000. The second is empty, the closing u32(0). There is no player name in
    // the message, yet onMarketReadOffer expects a string in that place.
    const std::string browse = "F9 02" + u32(1) + u32(16) + u16(7) + u16(100) + u16(5) + u64(1000) + u32(0);
    // A list of one entry with four values: 5 and the 64-bit 1, 2 and 3. The script expects six
    // numbers per entry, so the client adds two of its own. The onMarketDetail row follows it with
    // a single count of 0, which makes the second array empty.
    const std::string detailRow = u8(1) + u32(5) + u64(1) + u64(2) + u64(3);
    // The left item 100 with tier 2 and the right item 101 with tier 3. In this message the tier
    // byte always follows, even for the plain item 100, unlike in the market and summary messages.
    const std::string forgeItems = u16(100) + u8(2) + u16(101) + u8(3);
    // Four groups of five bytes, one for each upgrade. Here and in the bodies below the double
    // spaces only separate fields for the reader and stand for no bytes.
    const std::string upgrades = "1A 00 01 0A 00  A6 00 00 05 00  00 00 00 00 00  14 00 00 01 00";
    // Used by two rows, since this one message raises both onBountyTaskData and
    // onBountyPreferredData. The numbers are little-endian: 15 00 is race 21, E8 03 00 00 is 1000.
    // The byte 00 after the opcode 5B marks the bounty page; the weekly page has 01 there and the
    // shop 02.
    const std::string bounty = "5B 00 01  02 15 00 0A 00 E8 03 00 00 05 03 00 02 07  09 00 03 " + upgrades +
                               " 01  00 15 00 16 00";
    // The first list has one kill task: race 21 (15 00) at 5 of 5. Its record also demands a
    // state, for which the entry has no bytes left, so the client must derive it. The second list
    // has one delivery in slot 0 for item 100 (64 00), the fixture's plain item.
    const std::string weekly = "5B 01  00 00 00 00  01 15 00 05 00 05 00  01 00 64 00 09 09 0A 00 00 00 03 00 00 00 00"
                               " 02 E8 03 00 00 F4 01 00 00 01 02 00 01 00 00 00 00 01 01 00 00 00 02 00 00 00";
    // At 1281 the two onMarketEnter items differ in length: 200 is classified and sends its tier 3
    // before the amount 7, while 100 goes straight to its amount 9. Both must still arrive as
    // tuples of three. The shop row expects strings throughout, also for prices and counts that
    // are numbers on the wire. The last row needs a local player when its chunk runs, as it calls
    // a method on what getLocalPlayer returns.
    return {
        {"onStoreInit", 1100, {73}, "17 01 00 00 00 32 00 01 00 00" + str("s") + u16(7), "S, U16"},
        {"onParseStoreGetCategories", 1291, {}, "FB" + u16(1) + str("A") + u8(0) + u16(0), "A(StoreCategory)"},
        {"onParseStoreGetCoin", 1291, {}, "F2 01 00 00" + u32(0xFFFFFFFF) + u32(0x80000000) + u32(0), "U32, U32"},
        {"onParseStoreGetPurchaseStatus", 1291, {}, "FE 00" + str("ok"), "S"},
        {"onParseStoreGetHistory",
         1291,
         {},
         "FD" + u32(1) + u32(3) + u8(1) + u32(9) + u32(16) + u8(1) + u32(0xFFFFFFFB) + u8(2) + str("x") + u8(5),
         "U32, U32, A(T(N, I, I, I, S))"},
        {"onParseStoreCreateHome",
         1291,
         {},
         offerHeader + " 01 00  01 00 61 00 FF FF FF FF 00 00 00 00 00 00 00  01 00 01 00 72  00 05"
                       "  00 00 00 00 00 00 00 00 00 00 00 00  00 00",
         "StoreHomeData"},
        {"onParseStoreCreateProducts", 1291, {}, "FC" + str("C") + u32(0xFFFFFFFF) + u8(0) + u8(0) + u16(0) + u16(0), "StoreData"},
        {"onParseStoreError", 1291, {}, "E0 03" + str("e"), "S, U8"},
        {"onParseStoreOfferDescriptions", 1291, {}, "EA" + u32(0xFFFFFFFF) + str("d"), "U32, S"},
        {"onMarketEnter",
         1281,
         {},
         "F6 05" + u16(2) + u16(200) + u8(3) + u16(7) + u16(100) + u16(9),
         "A(T(U16, U16, U16)), U8, -1, -1"},
        {"onMarketEnter",
         1280,
         {},
         "F6" + u64(513) + u8(4) + u16(1) + u16(200) + u16(7),
         "A(T(U16, U16)), U8, U64, U8"},
        {"onMarketLeave", 1100, {}, "g_game.leaveMarket()", "", true},
        {"onMarketDetail",
         1281,
         {},
         "F8" + u16(200) + u8(4) + str("a") + emptyTexts(14) + emptyTexts(5) + str("z") + detailRow + u8(0),
         "U16, MAP(I32, S), A(T(U64, U64, U64, U64, U64, U64)), A(T(U64, U64, U64, U64, U64, U64)), U8"},
        {"onMarketReadOffer", 1281, {}, browse, "U8, U16, U16, U16, S, U64, U8, U32, U16, U8"},
        {"onMarketBrowse", 1281, {}, browse, "A(T(N, N, N, N, N, N, N, N, N)), A(S)"},
        {"forgeResultData",
         1281,
         {},
         "8A 00 00 01" + forgeItems + u8(5) + u16(200) + u8(4),
         "REC{actionType = I, convergence = B, success = B, leftItemId = I, leftTier = I, rightItemId = I, "
         "rightTier = I, bonus = I, coreCount = I}"},
        {"forgeData", 1281, {93}, "86 00  00  01 02 03 04 05 06 07 08 09 0A 0B", "ForgeConfigData"},
        {"onOpenForge",
         1281,
         {},
         "87 01 00 00 64 00 01 02 00  01 00 01 C8 00 02 03 00  01 01 00 64 00 01 01 00 01 00 C8 00 05 00  00  0A 00",
         "ForgeOpenData"},
        {"onCloseForgeCloseWindows", 1281, {}, "89", ""},
        {"onBrowseForgeHistory",
         1281,
         {},
         "88" + u16(1) + u16(3) + u8(1) + u32(5) + u8(2) + str("d") + u8(3),
         "U16, U16, U8, A(REC{createdAt = N, actionType = I, description = S, bonus = I})"},
        {"onOpenRewardWall",
         1320,
         {},
         "E2 01 02 00 00 00 03 01 01 00 74 01 05 00 06 00",
         "U8, U32, U8, U8, S, U16, U32, U16, U8"},
        {"onDailyReward", 1320, {}, "E4 00 01 01 00 62 04 02", "DailyRewardData"},
        {"onDailyRewardCollectionState", 1320, {}, "DE FF", "U8"},
        {"onRewardHistory", 1320, {}, "E5 01" + u32(1) + u8(1) + str("a") + u16(5), "A(T(N, B, S, I))"},
        {"onBountyTaskData",
         1320,
         {},
         bounty,
         "REC{rerollPoints = N, claimDaily = N, difficulty = N}, A(REC{taskIndex = N, raceId = N, currentKills = N, "
         "totalKills = N, rewardXp = N, rewardPoints = N, rewardReroll = N, rarity = N, isActive = N, "
         "isCompleted = N}), A(REC{currentValue = N, nextValue = N, upgradeCost = N, isActiveUpgrade = N})"},
        {"onBountyPreferredData",
         1320,
         {},
         bounty,
         "A(REC{slot = N, locked = N, preferred = N, unwanted = N, price = N}), 0, A(I)"},
        {"onWeeklyTaskData",
         1320,
         {},
         weekly,
         "REC{difficulty = N, currentPlayerLevel = N, remainingDays = N, totalTaskSlots = N, maxExperience = N, "
         "maxDeliveryExperience = N, completedKillTasks = N, completedDeliveryTasks = N, pointsEarned = N, "
         "soulsealsEarned = N, extraSlot = N, unlockedDifficulty = N, weeklyProgressFinished = N}, "
         "A(REC{raceId = N, current = N, total = N, state = N}), "
         "A(REC{slotIndex = N, itemId = N, current = N, total = N, claimed = N, state = N})"},
        {"onTaskHuntingShopData",
         1320,
         {},
         "5B 02 01  02 01 00 41 00 00 80 00 00 00 03 05 00 00 00 04",
         "A(REC{id = S, offerType = S, title = S, description = S, price = S, bought = S, lookType = S, "
         "lookAddons = S, itemId = S, maxPurchases = S, currentPurchases = S, nextCost = S})"},
        {"onSoulsealsData",
         1510,
         {134},
         "BA" + u16(1) + u16(21),
         "A(REC{name = S, raceId = I, soulsealPoints = I, category = I, done = B, outfit = Outfit})"},
        {"onQuickLootContainers", 1332, {}, "C0 01 01 02" + u16(5) + u16(6), "B, A(T(I, I, I))"},
        {"onSupplyStashEnter", 1410, {}, "29" + u16(1) + u16(100) + u32(7), "A(T(U32, U32))"},
        {"onResourcesBalanceChange", 1100, {}, "EE 00" + u64(5), "U64, U64, U8"},
        {"onResourcesBalanceChange",
         1100,
         {},
         "g_game.getLocalPlayer():setResourceBalance(1, 9)",
         "U64, U64, U8",
         true},
    };
}

// Prey, imbuement windows, the wheel, weapon proficiency and client events.
inline std::vector<Row> preyRows()
{
    // The name "a", the look type 5 in a single byte, then four colours from 1 to 4. The type is
    // the creature outfit the fixture provides. The expected Outfit also has an auxType, which is
    // not sent but has to be there.
    const std::string creature = str("a") + u8(5) + u8(1) + u8(2) + u8(3) + u8(4);
    // Collects the wheel's points per slice, which the onDestinyWheel row places between its
    // header and its lists.
    std::string invested;
    // Exactly 36 words with no count in front: the first is 1, the rest are 0. A different number
    // of rounds would shift the lists and gems behind them.
    for (int i = 0; i < 36; ++i) invested += u16(i == 0 ? 1 : 0);
    // Two gems, then two short lists of pairs. How many bonuses a gem sends depends on its type.
    // Gem 10 (0A 00) is locked, of domain 2 and type 0, and has one bonus, 0B; gem 12 (0C 00) is
    // of type 2 and has three, 0D, 0E and 0F. The record demands all three bonus keys of both, so
    // the client fills the ones that gem 10 lacks.
    const std::string gems = "02 00  0A 00 01 02 00 0B  0C 00 00 01 02 0D 0E 0F  02 01 05 01 06  01 02 07";
    // In the E8 rows the two bytes after the opcode rise together from 00 to 06, and each pair
    // expects an event of its own. A plain number among the kinds is compared by value: the 0
    // before the last argument of onPreyActive stands for something the message does not send. The
    // wheel's row sets both closing flags to false, the first only to reach the second.
    return {
        {"onPreyLocked", 1150, {}, "E8 00 00 05" + u32(0xFFFFFFFF) + u8(1), "U8, U8, U32, U8"},
        {"onPreyInactive", 1150, {}, "E8 01 01" + u32(0xFFFFFFFF) + u8(2), "U8, U32, U8"},
        {"onPreyActive",
         1150,
         {},
         "E8 02 02" + creature + u8(7) + u16(8) + u8(9) + u16(10) + u32(11) + u8(12),
         "U8, S, Outfit, U8, U16, U8, U16, U32, 0, U8"},
        {"onPreySelection", 1150, {}, "E8 03 03 01" + creature + u32(10) + u8(0), "U8, A(S), A(Outfit), U32, U8"},
        {"onPreySelectionChangeMonster",
         1150,
         {},
         "E8 04 04" + u8(7) + u16(8) + u8(9) + u8(1) + creature + u32(10) + u8(1),
         "U8, A(S), A(Outfit), U8, U16, U8, U32, U8"},
        {"onPreyListSelection",
         1150,
         {},
         "E8 05 05" + u16(2) + u16(22) + u16(21) + u32(10) + u8(0),
         "U8, A(I), U32, U8"},
        {"onPreyWildcardSelection",
         1150,
         {},
         "E8 06 06 01 02 00 03" + u16(1) + u16(7) + u32(10) + u8(0),
         "U8, A(I), U32, U8"},
        {"onPreyFreeRerolls", 1150, {}, "E6 01" + u16(770), "U8, U16"},
        {"onPreyTimeLeft", 1150, {}, "E7 02" + u16(0xFFFF), "U8, U16"},
        {"onPreyRerollPrice", 1230, {134}, "E9" + u32(100) + u8(1) + u8(2), "U32, U8, U8"},
        {"onOpenImbuementWindow", 1510, {}, "EB 00 09" + u16(0xFFFF) + u32(0xFFFFFFFF), "U16, U32"},
        {"onImbuementItem",
         1510,
         {},
         "EB 01 00" + u16(200) + u8(7) + u8(1) + u8(1) + imbuement(7) + u32(7) + u32(8) + u16(1) + imbuement(0) +
             u32(1) + u16(100) + u16(3),
         "U16, U8, U8, MAP(I, T(Imbuement, N, N)), A(Imbuement), A(O)"},
        {"onImbuementScroll",
         1510,
         {},
         "EB 02 00 00 00" + u16(1) + imbuement(0) + u32(1) + u16(200) + u16(2),
         "A(Imbuement), A(O)"},
        {"onCloseImbuementWindow", 1510, {}, "EC", ""},
        {"onDestinyWheel",
         1400,
         {},
         "5F 02 00 00 00 01 03 04 05 00 06 00 " + invested + " 01 00 09 00  01 02 00 " + gems,
         "U32, U8, U8, U8, U16, U16, A(I), A(I), A(I), A(REC{gemID = I, locked = I, gemDomain = I, gemType = I, "
         "lesserBonus = I, regularBonus = I, supremeBonus = I}), MAP(I, I), MAP(I, I), 0",
         false,
         false},
        {"onWeaponProficiencyExperience", 1510, {}, "5C" + u16(0xFFFF) + u32(0xFFFFFFFF) + u8(1), "U16, U32, B"},
        {"onWeaponProficiency",
         1510,
         {},
         "C4" + u16(300) + u32(10) + u8(2) + u8(1) + u8(2) + u8(3) + u8(4),
         "U16, U32, A(T(I, I)), U16"},
        {"onClientEvent", 1521, {}, "75 09" + u16(1) + str("t") + u8(2), "U8, U16, S, U8"},
    };
}

// The session events that one server message raises: login answers, the session's end, death,
// cooldowns, light, time, ranges and errors. The ping (feature 24 on) is answered at once.
inline std::vector<Row> sessionRows()
{
    // The opcode alone; the action bytes are appended below without a count.
    std::string gmActions = "0B";
    // Twenty bytes: 255 first, then 1 to 19. The kind U8 rejects a negative number, so a first
    // byte read as signed would arrive as -1 and fail. The array kind itself does not check that
    // there are twenty.
    for (int i = 0; i < 20; ++i) gmActions += u8(i == 0 ? 0xFF : i);
    // Optional fields show up in the paired rows. With the features 70 and 4 onDeath reads two
    // bytes; without them the message is only its opcode, and the script must get exactly 0 and
    // 100. The aware range is compared by value as well, 18 and 14. Most of the other rows send
    // 0xFF or 0xFFFFFFFF, the top of the unsigned range, where a signed reading would turn
    // negative and fail.
    return {
        {"onUpdateNeeded", 1100, {}, "11" + str("sig"), "S"},
        {"onLoginError", 1100, {}, "14" + str("bad"), "S"},
        {"onLoginAdvice", 1100, {}, "15" + str("tip"), "S"},
        {"onLoginWait", 1100, {}, "16" + str("wait") + u8(0xFF), "S, U8"},
        {"onSessionEnd", 1100, {}, "18" + u8(0xFF), "U8"},
        {"onPing", 1100, {24}, "1D", ""},
        {"onDeath", 1100, {70, 4}, "28" + u8(0) + u8(0xFF), "U8, U8"},
        {"onDeath", 1100, {}, "28", "0, 100"},
        {"onGMActions", 1100, {}, gmActions, "A(U8)"},
        {"onWorldLightChange", 1100, {}, "82" + u8(0xFF) + u8(0xD7), "Light, Light"},
        {"onSpellCooldown", 1100, {91}, "A4" + u16(0xFFFF) + u32(0xFFFFFFFF), "U16, U32"},
        {"onSpellCooldown", 1100, {}, "A4" + u8(0xFF) + u32(1), "U16, U32"},
        {"onSpellGroupCooldown", 1100, {}, "A5" + u8(0xFF) + u32(0xFFFFFFFF), "U8, U32"},
        {"onMultiUseCooldown", 1100, {}, "A6" + u32(0xFFFFFFFF), "U32"},
        {"onChangeWorldTime", 1100, {}, "EF" + u8(0xFF) + u8(0xFE), "U8, U8"},
        {"onMapChangeAwareRange", 1100, {}, "33" + u8(18) + u8(14), "18, 14"},
        {"onTutorialHint", 1100, {}, "DC" + u8(0xFF), "U8", false, false},
        {"onServerError", 1100, {}, "ED" + u8(0xFF) + str("oops"), "U8, S"},
        {"updateInventoryItems", 1100, {}, "F5" + u16(0), ""},
    };
}

// The game protocol object's own events: the hook offered each opcode before its parse (here a
// channel's close, 0xB3), and an extended opcode.
inline std::vector<Row> protocolRows()
{
    // The 179 is 0xB3 in decimal, compared by value. Since Check takes the first recorded call,
    // the channel's close has to be the first message the hook sees after recording starts. In the
    // extended opcode's message 32 is the opcode, 5 the extended one and "hi" its text.
    return {
        {"onOpcode", 1100, {}, "B3" + u16(4), "O, 179, O"},
        {"onExtendedOpcode", 1100, {}, "32" + u8(5) + str("hi"), "O, 5, S"},
    };
}

// Gives every call a freshly built set of rows, so a caller may change or keep its copy without
// touching another's.
inline std::vector<std::vector<Row>> catalogues()
{
    // A new group reaches the users of this function only when it is added to this list. The rows
    // carry no group name, so a group is known just by its place here.
    return {communicationRows(), cyclopediaRows(), storeRows(), preyRows(), sessionRows(), protocolRows()};
}

} // namespace eventcatalogue
