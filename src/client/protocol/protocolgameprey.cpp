/*
 * Reads the messages for prey slots, the task board, daily rewards and feature switches, and
 * reports them to Lua through g_game callbacks. Most handlers only move fields from the wire into
 * records, while the task board adds values worked out here: upgrade values, completion states,
 * days left and the list of selectable races. Each board message collects its data in maps and
 * calls Lua only after its last field. Two things outlast a message: the feature switches, which
 * change how later messages are read, and the task board clock.
 */
#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "client/appearance/outfit.h"
#include "client/appearance/thingtypemanager.h"
#include "client/game/game.h"
#include "client/luafunctions/clientrecords.h" // events push their records to Lua
#include "client/protocol/preyrecords.h"
#include "client/protocol/protocolgame.h"
#include "client/world/localplayer.h"
#include "framework/luaengine/luainterface.h"
#include "framework/luaengine/luavaluecasts.h"
#include "framework/net/inputmessage.h"
#include "framework/net/wirereaders.h"

// The prey slots, the task board, the daily reward wall and the server's feature switches. The
// task board is the one place where the client derives values of its own before handing them on.

namespace {

constexpr uint16_t PreyTailU32Version = 1150;
// Compared with the protocol version, whereas the prey tail's limit is compared with the client
// version.
constexpr uint16_t PreyRerollBytesVersion = 1230;

constexpr uint8_t LastPreyState = 6;
// Upgrades are numbered 0 to 3. The last one has its own value formula and level cap.
constexpr int LastUpgrade = 3;
constexpr uint8_t RarityCap = 2;
constexpr uint32_t MaxRemainingDays = 255;
constexpr uint8_t BoughtState = 4;
constexpr uint8_t PurchaseCountOffer = 4;

int64_t systemSeconds()
{
    return static_cast<int64_t>(std::time(nullptr));
}

// Shared by the whole process and never null, because the setter turns null into systemSeconds; it
// can be called without a test.
ProtocolGame::SecondsClock g_taskBoardClock = &systemSeconds;

uint32_t difficulty(uint8_t byte)
{
    // The sum is cut back to 8 bits before clamping: 0 gives 1, 3 gives 4, 200 gives 4, and 255
    // wraps to 0 and is raised to 1. Without the cast 255 would give 4.
    return std::clamp<uint32_t>(static_cast<uint8_t>(byte + 1), 1, 4);
}

// The level cap of an upgrade's value table.
uint8_t upgradeCap(int k)
{
    // These are the levels where taskUpgradeValue reaches its ceiling: 50 * 180 + 1000 = 10000 for
    // the last upgrade and 25 * 166 + 850 = 5000 for the others. Caps and formulas have to change
    // together.
    return k == LastUpgrade ? 180 : 166;
}

// A slot's tail: from 1150 a u32 and a byte, below it a u16 and no byte.
std::pair<uint32_t, uint8_t> readPreyTail(const InputMessagePtr& msg)
{
    // The byte that is absent here is returned as 0, so callers unpack the same pair for either
    // layout.
    if (ProtocolGame::clientVersion() < PreyTailU32Version) return {msg->getU16(), 0};
    const uint32_t t = msg->getU32();
    return {t, msg->getU8()};
}

// Appends one name and one outfit per monster, so equal indexes belong together as long as both
// lists start at the same length.
void readPreyMonsters(const InputMessagePtr& msg, std::vector<std::string>& names, std::vector<Outfit>& outfits)
{
    const uint8_t count = msg->getU8();
    for (int i = 0; i < count; ++i) {
        names.push_back(msg->getString());
        outfits.push_back(ProtocolGame::getOutfit(msg, false));
    }
}

// The mode decides the layout: 1 is a choice among items with the number to pick, 2 a list of
// bundles. For other modes nothing more is read, and both lists stay empty.
DailyRewardItems readRewardBlock(const InputMessagePtr& msg)
{
    DailyRewardItems items;
    items.redeemMode = msg->getU8();
    if (items.redeemMode == 1) {
        items.itemsToSelect = msg->getU8();
        const uint8_t count = msg->getU8();
        for (int i = 0; i < count; ++i) {
            DailyRewardSelectable item;
            item.itemId = msg->getU16();
            item.name = msg->getString();
            item.weight = msg->getU32();
            items.selectableItems.push_back(std::move(item));
        }
    } else if (items.redeemMode == 2) {
        const uint8_t count = msg->getU8();
        for (int i = 0; i < count; ++i) {
            DailyRewardBundle item;
            item.bundleType = msg->getU8();
            // The type sets how many bytes the entry has. Types 2 and 3 carry no name on the wire,
            // so it is filled in here; for an unknown type only the type byte is consumed, yet the
            // entry is still added.
            switch (item.bundleType) {
            case 1:
                item.itemId = msg->getU16();
                item.name = msg->getString();
                item.count = msg->getU8();
                break;
            case 2:
                item.count = msg->getU8();
                item.name = "Prey Wildcards";
                break;
            case 3:
                item.itemId = msg->getU16();
                item.name = "XP Boost";
                break;
            default:
                break;
            }
            items.bundleItems.push_back(std::move(item));
        }
    }
    return items;
}

} // namespace

// Each curve rises steeply, then at half the rate, and the two pieces meet at the switch. For the
// last upgrade level 20 gives 2000 by either formula and level 21 gives 2050; for the others level
// 26 gives 1500 and level 27 gives 1525. Level 0 and a k outside 0 to 3 give 0.
uint16_t ProtocolGame::taskUpgradeValue(uint32_t level, int k)
{
    if (level == 0) return 0;
    if (k == LastUpgrade)
        return static_cast<uint16_t>(std::min<uint32_t>(level <= 20 ? 100 * level : 50 * level + 1000, 10000));
    if (k >= 0 && k < LastUpgrade)
        return static_cast<uint16_t>(std::min<uint32_t>(level <= 26 ? 50 * level + 200 : 25 * level + 850, 5000));
    return 0;
}

void ProtocolGame::setTaskBoardClock(SecondsClock clock)
{
    // Null restores the system clock. The choice stays in force for later weekly messages until it
    // is set again.
    g_taskBoardClock = clock ? clock : &systemSeconds;
}

void ProtocolGame::parseFeatureSwitches(const InputMessagePtr& msg)
{
    // Each pair takes effect at once: a bad number stops the message with the earlier ones set.
    const uint16_t count = msg->getU16();
    for (int i = 0; i < count; ++i) {
        const uint8_t feature = msg->getU8();
        const bool enabled = msg->getU8() != 0;
        // If a feature is repeated, the last pair wins. Handlers ask getFeature while reading, so
        // a switch made here changes the layout they expect from the next message on.
        g_game.setFeature(feature, enabled);
    }
}

void ProtocolGame::parseTaskBoardData(const InputMessagePtr& msg)
{
    const uint8_t subType = msg->getU8();
    switch (subType) {
    case 0:
        parseBountyTaskData(msg);
        break;
    case 1:
        parseWeeklyTaskData(msg);
        break;
    case 2:
        parseTaskHuntingShopData(msg);
        break;
    default:
        // The length of an unknown subtype cannot be known, so the rest could not be skipped
        // correctly; the exception ends the parsing instead.
        throw stdext::exception(fmt::format("[ProtocolGame::parseTaskBoardData] Unknown subtype {}", subType));
    }
}

void ProtocolGame::parseBountyTaskData(const InputMessagePtr& msg)
{
    std::vector<TaskBoardMap> tasks;
    const uint8_t taskCount = msg->getU8();
    for (int i = 0; i < taskCount; ++i) {
        TaskBoardMap task;
        task["taskIndex"] = msg->getU8();
        task["raceId"] = msg->getU16();
        task["totalKills"] = msg->getU16();
        task["rewardXp"] = msg->getU32();
        task["rewardPoints"] = msg->getU8();
        task["currentKills"] = msg->getU16();
        const uint8_t state = msg->getU8();
        // States 1 and 2 both count as active and 3 as completed; any other value leaves both
        // flags false.
        task["isActive"] = state == 1 || state == 2;
        task["isCompleted"] = state == 3;
        // Values above the cap are lowered to it: a byte of 7 is reported as 2.
        task["rarity"] = std::min(msg->getU8(), RarityCap);
        task["rewardReroll"] = 1;
        tasks.push_back(std::move(task));
    }

    TaskBoardMap general;
    general["rerollPoints"] = msg->getU8();
    // The byte is inverted: 0 on the wire makes claimDaily true.
    general["claimDaily"] = msg->getU8() == 0;
    general["difficulty"] = difficulty(msg->getU8());

    std::vector<TaskBoardMap> upgrades;
    // The number of upgrades is not sent; exactly four records follow, and k picks the formula for
    // each.
    for (int k = 0; k <= LastUpgrade; ++k) {
        const uint8_t level = msg->getU8();
        msg->getU8();
        TaskBoardMap upgrade;
        upgrade["isActiveUpgrade"] = msg->getU8();
        const uint16_t cost = msg->getU16();
        upgrade["upgradeCost"] = cost;
        upgrade["currentValue"] = taskUpgradeValue(level, k);
        // A next value of 0 means there is no further step, either at the cap or when the server
        // sends no cost. For upgrade 0 with a cost, level 165 shows 4975 now and 5000 next, while
        // level 166 shows 5000 and 0.
        upgrade["nextValue"] = level < upgradeCap(k) && cost != 0 ? taskUpgradeValue(level + 1, k) : 0;
        upgrades.push_back(std::move(upgrade));
    }

    std::vector<TaskBoardMap> slots;
    const uint8_t preferredCount = msg->getU8();
    for (int i = 0; i < preferredCount; ++i) {
        TaskBoardMap slot;
        // The slot number is the position counted from 1, not a field of the message. The price is
        // not sent either and is set to 0.
        slot["slot"] = i + 1;
        slot["locked"] = msg->getU8() == 0;
        slot["preferred"] = msg->getU16();
        slot["unwanted"] = msg->getU16();
        slot["price"] = 0;
        slots.push_back(std::move(slot));
    }

    // This list comes from the client's own race data, not the message. Bosses are left out, and
    // ids must lie in 1 to 65535 so that the narrowing cast cannot change them.
    std::vector<uint16_t> raceIds;
    for (const RaceType& race : g_things.getRaces())
        if (!race.boss && race.raceId >= 1 && race.raceId <= 0xFFFF)
            raceIds.push_back(static_cast<uint16_t>(race.raceId));
    // std::unique removes only neighbouring duplicates, so the sort has to come first: 5, 3, 5
    // becomes 3, 5, 5 and then 3, 5.
    std::sort(raceIds.begin(), raceIds.end());
    raceIds.erase(std::unique(raceIds.begin(), raceIds.end()), raceIds.end());

    g_lua.callGlobalField("g_game", "onBountyTaskData", general, tasks, upgrades);
    g_lua.callGlobalField("g_game", "onBountyPreferredData", slots, 0, raceIds);
}

void ProtocolGame::parseWeeklyTaskData(const InputMessagePtr& msg)
{
    const uint16_t anyTotal = msg->getU16();
    const uint16_t anyCurrent = msg->getU16();
    // A total of 0 never counts as done, so 0 of 0 gives 0, while 5 of 5 and 6 of 5 give 1.
    const auto state = [](uint32_t current, uint32_t total) -> uint32_t { return total != 0 && current >= total; };

    // The total for any creature goes in first, under race id 0, and is left out when both of its
    // numbers are 0. The kill tasks for single races follow it.
    std::vector<TaskBoardMap> kills;
    if (anyTotal != 0 || anyCurrent != 0)
        kills.push_back(
            {{"raceId", 0}, {"total", anyTotal}, {"current", anyCurrent}, {"state", state(anyCurrent, anyTotal)}});
    const uint8_t killTaskCount = msg->getU8();
    for (int i = 0; i < killTaskCount; ++i) {
        TaskBoardMap kill;
        kill["raceId"] = msg->getU16();
        const uint16_t total = msg->getU16();
        const uint16_t current = msg->getU16();
        kill["total"] = total;
        kill["current"] = current;
        kill["state"] = state(current, total);
        kills.push_back(std::move(kill));
    }

    std::vector<TaskBoardMap> deliveries;
    const uint8_t deliveryCount = msg->getU8();
    for (int i = 0; i < deliveryCount; ++i) {
        TaskBoardMap delivery;
        delivery["slotIndex"] = msg->getU8();
        delivery["itemId"] = msg->getU16();
        // These two bytes are not used but have to be consumed to reach the totals.
        msg->getU8();
        msg->getU8();
        const uint32_t total = msg->getU32();
        const uint32_t current = msg->getU32();
        const uint8_t claimed = msg->getU8();
        delivery["total"] = total;
        delivery["current"] = current;
        delivery["claimed"] = claimed;
        // A claimed delivery counts as done whatever its numbers say: claimed with 2 of 5 is still
        // true.
        delivery["state"] = claimed != 0 || state(current, total);
        deliveries.push_back(std::move(delivery));
    }

    // Held back until the whole message is read, because whether it is shown depends on the other
    // fields.
    const uint8_t difficultyByte = msg->getU8();
    TaskBoardMap summary;
    summary["maxExperience"] = msg->getU32();
    summary["maxDeliveryExperience"] = msg->getU32();
    summary["completedKillTasks"] = msg->getU8();
    summary["completedDeliveryTasks"] = msg->getU8();
    const uint8_t finished = msg->getU8();
    summary["weeklyProgressFinished"] = finished;
    summary["unlockedDifficulty"] = difficulty(msg->getU8());
    const uint32_t expiry = msg->getU32();
    const bool extraSlot = msg->getU8() != 0;
    summary["pointsEarned"] = msg->getU32();
    summary["soulsealsEarned"] = msg->getU32();

    const bool anything = anyTotal != 0 || anyCurrent != 0 || killTaskCount != 0 || deliveryCount != 0 || finished != 0;
    // An empty week reports 0. This needs its own case, since difficulty() returns at least 1 and
    // would turn a zero byte into 1.
    summary["difficulty"] = anything ? difficulty(difficultyByte) : 0;
    const auto& player = g_game.getLocalPlayer();
    summary["currentPlayerLevel"] = player ? player->getLevel() : 0;
    // Read once, so the test and the subtraction below use the same moment.
    const int64_t now = g_taskBoardClock();
    uint32_t days = 0;
    // Days are rounded up: with 86400 seconds to a day, 1 second left gives 1 day and 86401 give
    // 2. An expiry of 0 or one already past gives 0, and the cap applies before the narrowing
    // cast. The arithmetic is 64 bit and signed, because now is an int64_t.
    if (expiry != 0 && expiry > now)
        days = static_cast<uint32_t>(
            std::min<int64_t>((expiry - now + SecondsPerDay - 1) / SecondsPerDay, MaxRemainingDays));
    summary["remainingDays"] = days;
    summary["totalTaskSlots"] = extraSlot ? 9 : 6;
    summary["extraSlot"] = extraSlot;

    g_lua.callGlobalField("g_game", "onWeeklyTaskData", summary, kills, deliveries);
}

void ProtocolGame::parseTaskHuntingShopData(const InputMessagePtr& msg)
{
    std::vector<TaskBoardTextMap> offers;
    const uint8_t offerCount = msg->getU8();
    for (int i = 0; i < offerCount; ++i) {
        // Every key gets a text default first, so Lua finds the same keys whatever the offer type
        // reads. The id is the offer's position, starting at 0.
        TaskBoardTextMap offer{{"id", std::to_string(i)}, {"title", ""},
                               {"description", ""},       {"price", "0"},
                               {"bought", "0"},           {"lookType", "0"},
                               {"lookAddons", "0"},       {"itemId", "0"},
                               {"maxPurchases", "0"},     {"currentPurchases", "0"},
                               {"nextCost", "0"}};
        const uint8_t offerType = msg->getU8();
        offer["offerType"] = std::to_string(offerType);
        // This type has a short layout of its own without title or description.
        if (offerType == PurchaseCountOffer) {
            const uint16_t purchases = msg->getU16();
            const uint32_t cost = msg->getU32();
            const uint8_t state = msg->getU8();
            // The reported number is one below the one sent, so 3 becomes 2. Zero is kept apart so
            // that it does not become -1.
            offer["currentPurchases"] = std::to_string(purchases == 0 ? 0 : purchases - 1);
            offer["nextCost"] = offer["price"] = std::to_string(cost);
            // Both comparisons belong to the condition, so a cost of 0 marks the offer as bought
            // whatever its state.
            offer["bought"] = state == BoughtState || cost == 0 ? "1" : "0";
        } else {
            offer["title"] = msg->getString();
            offer["description"] = msg->getString();
            // Read before its key is known: it ends up under lookType for types 1 and 2 and under
            // itemId for the rest. The extra field of types 2 and 3 lies between it and the price.
            const std::string value = std::to_string(msg->getU32());
            if (offerType == 2) offer["lookAddons"] = std::to_string(msg->getU8());
            if (offerType == 3) msg->getU32();
            offer[offerType == 1 || offerType == 2 ? "lookType" : "itemId"] = value;
            offer["price"] = std::to_string(msg->getU32());
            offer["bought"] = msg->getU8() == BoughtState ? "1" : "0";
        }
        offers.push_back(std::move(offer));
    }
    g_lua.callGlobalField("g_game", "onTaskHuntingShopData", offers);
}

void ProtocolGame::parseDailyRewardCollectionState(const InputMessagePtr& msg)
{
    g_lua.callGlobalField("g_game", "onDailyRewardCollectionState", msg->getU8());
}

void ProtocolGame::parseRewardWall(const InputMessagePtr& msg)
{
    const uint8_t a = msg->getU8();
    const uint32_t b = msg->getU32();
    const uint8_t c = msg->getU8();
    const uint8_t hasText = msg->getU8();
    std::string text;
    uint16_t f = 0;
    uint32_t h = 0;
    uint8_t g = 0;
    // There are two layouts. With text, f is present only if a further byte says so, and g and h
    // stay 0; without text, g, h and f all follow. Both end with i.
    if (hasText != 0) {
        text = msg->getString();
        if (msg->getU8() != 0) f = msg->getU16();
    } else {
        g = msg->getU8();
        h = msg->getU32();
        f = msg->getU16();
    }
    const uint16_t i = msg->getU16();
    // The callback's argument order differs from the reading order: h and i come before g.
    g_lua.callGlobalField("g_game", "onOpenRewardWall", a, b, c, hasText, text, f, h, i, g);
}

void ProtocolGame::parseDailyReward(const InputMessagePtr& msg)
{
    DailyRewardData data;
    data.days = msg->getU8();
    // Each day has two blocks, free and then premium, so the same index in both lists means the
    // same day.
    for (int day = 0; day < data.days; ++day) {
        data.freeRewards.push_back(readRewardBlock(msg));
        data.premiumRewards.push_back(readRewardBlock(msg));
    }
    const uint8_t bonusCount = msg->getU8();
    for (int i = 0; i < bonusCount; ++i) {
        DailyRewardBonus bonus;
        bonus.name = msg->getString();
        bonus.id = msg->getU8();
        data.bonuses.push_back(std::move(bonus));
    }
    data.maxUnlockableDragons = msg->getU8();
    g_lua.callGlobalField("g_game", "onDailyReward", data);
}

void ProtocolGame::parseRewardHistory(const InputMessagePtr& msg)
{
    std::vector<RewardHistoryEntry> entries;
    const uint8_t count = msg->getU8();
    for (int i = 0; i < count; ++i) {
        const uint32_t time = msg->getU32();
        const bool flag = msg->getU8() != 0;
        std::string description = msg->getString();
        // The description was read beforehand, so moving it in the same call as the last read does
        // not depend on argument order.
        entries.emplace_back(time, flag, std::move(description), msg->getU16());
    }
    g_lua.callGlobalField("g_game", "onRewardHistory", entries);
}

void ProtocolGame::parsePreyFreeRerolls(const InputMessagePtr& msg)
{
    // With this feature the message is a single u32, with no slot; it is consumed and no event is
    // raised.
    if (g_game.getFeature(Qel::GamePreyRerollsU32)) {
        msg->getU32();
        return;
    }
    const uint8_t slot = msg->getU8();
    g_lua.callGlobalField("g_game", "onPreyFreeRerolls", slot, msg->getU16());
}

void ProtocolGame::parsePreyTimeLeft(const InputMessagePtr& msg)
{
    const uint8_t slot = msg->getU8();
    g_lua.callGlobalField("g_game", "onPreyTimeLeft", slot, msg->getU16());
}

void ProtocolGame::parsePreyRerollPrice(const InputMessagePtr& msg)
{
    const uint32_t price = msg->getU32();
    uint8_t a = 0;
    uint8_t b = 0;
    if (g_game.getProtocolVersion() >= PreyRerollBytesVersion) {
        a = msg->getU8();
        b = msg->getU8();
        // Without the feature ten more bytes follow, two u32 and two single bytes. They are
        // dropped, but have to be read to reach the end of the message.
        if (!g_game.getFeature(Qel::GameSoulseals)) {
            msg->getU32();
            msg->getU32();
            msg->getU8();
            msg->getU8();
        }
    }
    g_lua.callGlobalField("g_game", "onPreyRerollPrice", price, a, b);
}

void ProtocolGame::parsePreyData(const InputMessagePtr& msg)
{
    const uint8_t slot = msg->getU8();
    const uint8_t state = msg->getU8();
    // Nothing more of a record in an unknown state is read: what follows is the dispatcher's.
    if (state > LastPreyState) return;
    // Declared outside the switch for states 3 and 4, which both fill them through
    // readPreyMonsters.
    std::vector<std::string> names;
    std::vector<Outfit> outfits;
    switch (state) {
    case 0: {
        const uint8_t a = msg->getU8();
        // The tail comes last in each state's layout, so it is read only after the state's own
        // fields.
        const auto [t, x] = readPreyTail(msg);
        g_lua.callGlobalField("g_game", "onPreyLocked", slot, a, t, x);
        break;
    }
    case 1: {
        const auto [t, x] = readPreyTail(msg);
        g_lua.callGlobalField("g_game", "onPreyInactive", slot, t, x);
        break;
    }
    case 2: {
        const std::string name = msg->getString();
        const Outfit outfit = getOutfit(msg, false);
        const uint8_t p = msg->getU8();
        const uint16_t q = msg->getU16();
        const uint8_t r = msg->getU8();
        const uint16_t s = msg->getU16();
        const auto [t, y] = readPreyTail(msg);
        // The 0 before y is a fixed argument, not a value from the message.
        g_lua.callGlobalField("g_game", "onPreyActive", slot, name, outfit, p, q, r, s, t, 0, y);
        break;
    }
    case 3: {
        readPreyMonsters(msg, names, outfits);
        const auto [t, x] = readPreyTail(msg);
        g_lua.callGlobalField("g_game", "onPreySelection", slot, names, outfits, t, x);
        break;
    }
    // Like state 3, but with three more fields ahead of the monsters, which are handed on after
    // the lists.
    case 4: {
        const uint8_t p = msg->getU8();
        const uint16_t q = msg->getU16();
        const uint8_t r = msg->getU8();
        readPreyMonsters(msg, names, outfits);
        const auto [t, x] = readPreyTail(msg);
        g_lua.callGlobalField("g_game", "onPreySelectionChangeMonster", slot, names, outfits, p, q, r, t, x);
        break;
    }
    case 5: {
        const std::vector<uint16_t> ids = wire::readCheckedValues<uint16_t>(*msg, msg->getU16());
        const auto [t, x] = readPreyTail(msg);
        g_lua.callGlobalField("g_game", "onPreyListSelection", slot, ids, t, x);
        break;
    }
    // Only state 6 gets here, since higher ones have already returned. Its layout is that of state
    // 5 behind four bytes that are read but not passed on.
    default: {
        msg->getU8();
        msg->getU16();
        msg->getU8();
        const std::vector<uint16_t> ids = wire::readCheckedValues<uint16_t>(*msg, msg->getU16());
        const auto [t, x] = readPreyTail(msg);
        g_lua.callGlobalField("g_game", "onPreyWildcardSelection", slot, ids, t, x);
        break;
    }
    }
}
