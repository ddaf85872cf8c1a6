/*
 * Feeds hex-written server messages to the client protocol and compares the events it raises, as
 * text, with the expected ones. Table rows hold a label, the client version, the features switched
 * on, the message bytes, the expected events and, where the read must fail, the expected error.
 * Numbers on the wire are little-endian, so 0A 00 is 10. Some rows append a DE message, whose
 * event shows that the message before it stopped at the right byte.
 */
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/progressionfixture.h"

namespace {

using progression::bytes;
using progression::Case;
using progression::Eof;
using progression::outfit;
using PreyMessagesTest = progression::ProgressionTest;

// The expiry bytes in WeeklyTasks are chosen against this moment, in seconds. 1000000 is 0F4240 in
// hex, so 40 42 0F 00 means now; changing the value breaks the expected day counts unless those
// bytes change too.
constexpr int64_t Now = 1000000;

int64_t fixedClock()
{
    return Now;
}

// Covers message 43, a u16 count followed by pairs of feature number and switch byte. The pairs
// take effect one at a time as they are read, so a bad pair ends the message but leaves the
// earlier ones applied.
TEST_F(PreyMessagesTest, FeatureSwitches)
{
    const testing_fs::TempDir dir;
    // The failed message is also written to packet.log, so the write directory must point at the
    // scratch folder before receive() runs.
    ASSERT_TRUE(g_resources.setWriteDir(dir.path().string()));
    version(1098, {6});
    clearEvents();
    log.restart();
    // Three pairs: 5 on, 6 off (it starts on), then 8C, which is 140 and lies outside the feature
    // bitset. The error comes after the first two have changed their features.
    protocol->receive(bytes("43 03 00 05 01 06 00 8C 01"));
    EXPECT_TRUE(g_game.getFeature(5));
    EXPECT_FALSE(g_game.getFeature(6));
    ASSERT_EQ(log.errors().size(), 1u) << log.all();
    EXPECT_THAT(log.errors()[0], ::testing::HasSubstr("last opcode: 0x43 (67)"));
    EXPECT_THAT(log.errors()[0], ::testing::HasSubstr("): invalid bitset position\n"));
    std::ifstream file(dir.path() / "packet.log");
    std::stringstream content;
    content << file.rdbuf();
    EXPECT_THAT(content.str(), ::testing::StartsWith("[EXCEPTION] "));
    EXPECT_THAT(content.str(), ::testing::HasSubstr("error: invalid bitset position\n"));

    // The session goes on with the next message.
    log.restart();
    protocol->receive(bytes("DE 07"));
    EXPECT_EQ(events(), std::vector<std::string>{"onDailyRewardCollectionState(7)"});
    EXPECT_TRUE(log.empty()) << log.all();
    EXPECT_TRUE(g_game.getFeature(5));

    // In the second row 02 03 is read as a u16, 0x0302 or 770, because feature 97 is already off
    // when E6 arrives. The last row promises two pairs and holds one.
    check({
        // Feature 97 set by the first record makes the second 0xE6 a single u32.
        {"a switch applies to the records after it",
         1098,
         {},
         "43 01 00 61 01  E6 01 02 03 04  DE 01",
         {"onDailyRewardCollectionState(1)"}},
        {"a switch of 0 clears, any other value sets",
         1098,
         {97},
         "43 01 00 61 00  E6 01 02 03",
         {"onPreyFreeRerolls(1, 770)"}},
        {"the pair count beyond the pairs present", 1098, {}, "43 02 00 05 01", {}, Eof},
    });
}

// A bounty message: no tasks, reroll points 0, claimed, the difficulty byte, four upgrades and
// no preferred slots.
std::string bounty(const std::string& difficultyByte, const std::string& upgrades)
{
    // The upgrades argument must be twenty bytes, four records of five. The claimed byte is
    // inverted in the event, so the 01 here is expected as claimDaily=0.
    return "5B 00  00  00 01 " + difficultyByte + " " + upgrades + " 00";
}

const std::string NoUpgrades = "00 00 00 00 00  00 00 00 00 00  00 00 00 00 00  00 00 00 00 00";
// What a level of 0 must give. nextValue is 0 too, although level 1 of the first table is worth
// 250, so it is not simply the value one level up.
const std::string Zero = "{currentValue=0, isActiveUpgrade=0, nextValue=0, upgradeCost=0}";
// The last argument of onBountyPreferredData is the same with and without slots in the message, so
// it does not come from the bytes.
const std::string RaceIds = "{7, 8, 21, 22}";

// Covers sub-type 0 of message 5B. One message raises two events, tasks first and preferred slots
// second, and a read that fails part way raises neither. Task states 1 and 2 give isActive=1,
// state 3 gives isCompleted=1, and a rarity byte of 7 comes out as 2.
TEST_F(PreyMessagesTest, BountyTasks)
{
    const std::string zeros = "{" + Zero + ", " + Zero + ", " + Zero + ", " + Zero + "}";
    // An upgrade's place in the message selects its value table. In the first row level 26 in
    // place 0 gives 1500 and next 1525, while 166 in place 1 is at the cap of 5000 and so has no
    // next value. A preferred slot's first byte is inverted: 00 gives locked=1. Slot numbers start
    // at 1.
    std::vector<Case> cases = {
        {"a task, the upgrades by their tables, two preferred slots",
         1320,
         {},
         // index 2, race 21, 10 kills, 1000 xp, 5 points, 3 killed, state 2, rarity 7
         "5B 00  01  02 15 00 0A 00 E8 03 00 00 05 03 00 02 07"
         // reroll points 9, not claimed, difficulty byte 3
         "  09 00 03"
         // levels 26, 166, 0 and 20: level, skipped, active, cost
         "  1A 00 01 0A 00  A6 00 00 05 00  00 00 00 00 00  14 00 00 01 00"
         // a locked slot and one that is not
         "  02  00 15 00 16 00  01 07 00 00 00",
         {"onBountyTaskData({claimDaily=1, difficulty=4, rerollPoints=9}, {{currentKills=3, isActive=1, "
          "isCompleted=0, raceId=21, rarity=2, rewardPoints=5, rewardReroll=1, rewardXp=1000, taskIndex=2, "
          "totalKills=10}}, {{currentValue=1500, isActiveUpgrade=1, nextValue=1525, upgradeCost=10}, "
          "{currentValue=5000, isActiveUpgrade=0, nextValue=0, upgradeCost=5}, " +
              Zero + ", {currentValue=2000, isActiveUpgrade=0, nextValue=2050, upgradeCost=1}})",
          "onBountyPreferredData({{locked=1, preferred=21, price=0, slot=1, unwanted=22}, {locked=0, preferred=7, "
          "price=0, slot=2, unwanted=0}}, 0, " +
              RaceIds + ")"}},
        {"completed and just-active tasks; the last upgrade at its cap, the first one below it",
         1320,
         {},
         "5B 00  02  00 01 00 00 00 00 00 00 00 00 00 00 03 01  01 02 00 00 00 00 00 00 00 00 00 00 01 00"
         "  00 01 00  A5 00 00 01 00  00 00 00 00 00  00 00 00 00 00  B4 00 00 01 00  00",
         {"onBountyTaskData({claimDaily=0, difficulty=1, rerollPoints=0}, {{currentKills=0, isActive=0, "
          "isCompleted=1, raceId=1, rarity=1, rewardPoints=0, rewardReroll=1, rewardXp=0, taskIndex=0, "
          "totalKills=0}, {currentKills=0, isActive=1, isCompleted=0, raceId=2, rarity=0, rewardPoints=0, "
          "rewardReroll=1, rewardXp=0, taskIndex=1, totalKills=0}}, {{currentValue=4975, isActiveUpgrade=0, "
          "nextValue=5000, upgradeCost=1}, " +
              Zero + ", " + Zero + ", {currentValue=10000, isActiveUpgrade=0, nextValue=0, upgradeCost=1}})",
          "onBountyPreferredData({}, 0, " + RaceIds + ")"}},
        {"a sub-type above 2", 1320, {}, "5B 03 DE 01", {}, "[ProtocolGame::parseTaskBoardData] Unknown subtype 3"},
        {"the upgrades cut short", 1320, {}, "5B 00 00 00 00 00 01 00", {}, Eof},
    };
    // The difficulty: the byte plus one, wrapping at 256, within 1 to 4.
    for (const auto& [byte, level] : std::vector<std::pair<std::string, std::string>>{
             {"00", "1"}, {"03", "4"}, {"04", "4"}, {"FF", "1"}, {"01", "2"}})
        cases.push_back(
            {"difficulty byte",
             1320,
             {},
             bounty(byte, NoUpgrades),
             {"onBountyTaskData({claimDaily=0, difficulty=" + level + ", rerollPoints=0}, {}, " + zeros + ")",
              "onBountyPreferredData({}, 0, " + RaceIds + ")"}});
    // Byte FF becomes 256, wraps to 0 and is raised to 1, whereas 04 becomes 5 and is lowered to
    // 4. The loop appends these rows, so check() has to follow it.
    check(cases);
}

// Checks the value tables without a message. Table 3 reaches 2000 at level 20, then gains 50 a
// level: 2000 + 160 * 50 is 10000 at level 180, and level 200 stays there. An index outside 0 to
// 3, here 4 and -1, must give 0.
TEST_F(PreyMessagesTest, UpgradeValues)
{
    struct Value
    {
        uint32_t level;
        int k;
        uint16_t value;
    };
    const std::vector<Value> values = {
        {0, 0, 0},     {0, 1, 0},       {0, 2, 0},       {0, 3, 0},   {1, 3, 100},   {20, 3, 2000},
        {21, 3, 2050}, {180, 3, 10000}, {200, 3, 10000}, {1, 0, 250}, {26, 0, 1500}, {27, 0, 1525},
        {26, 2, 1500}, {166, 1, 5000},  {255, 0, 5000},  {10, 4, 0},  {10, -1, 0},
    };
    for (const auto& v : values)
        EXPECT_EQ(ProtocolGame::taskUpgradeValue(v.level, v.k), v.value) << "V(" << v.level << ", " << v.k << ")";
}

// The fields after the deliveries: difficulty byte 2, 1000 and 500 experience, 1 and 2 completed,
// the finished byte, unlocked byte 1, the expiry, the extra slot byte, 1 point and 2 soulseals.
std::string weeklyTail(const std::string& finished, const std::string& expiry, const std::string& extraSlot)
{
    // Two bytes are sent one lower than they are reported: difficulty 02 is expected as 3 and
    // unlocked 01 as 2. The expiry must be four bytes and the other arguments one each, or the
    // fields behind them shift.
    return " 02 E8 03 00 00 F4 01 00 00 01 02 " + finished + " 01 " + expiry + " " + extraSlot +
           " 01 00 00 00 02 00 00 00";
}

// Repeats the fixed values of weeklyTail(), so a change in one must be made in the other. The
// extra slot is derived: 9 slots mean its byte was set.
std::string summary(int difficulty, int level, int days, int slots, int finished = 0)
{
    return "{completedDeliveryTasks=2, completedKillTasks=1, currentPlayerLevel=" + std::to_string(level) +
           ", difficulty=" + std::to_string(difficulty) + ", extraSlot=" + std::to_string(slots == 9 ? 1 : 0) +
           ", maxDeliveryExperience=500, maxExperience=1000, pointsEarned=1, remainingDays=" + std::to_string(days) +
           ", soulsealsEarned=2, totalTaskSlots=" + std::to_string(slots) +
           ", unlockedDifficulty=2, weeklyProgressFinished=" + std::to_string(finished) + "}";
}

// Covers sub-type 1 of message 5B: the total and current count for race 0, the kill tasks, the
// deliveries and the tail. With both counts 0, no tasks, no deliveries and no finished flag, the
// difficulty is reported as 0 although its byte is 02.
TEST_F(PreyMessagesTest, WeeklyTasks)
{
    ProtocolGame::setTaskBoardClock(&fixedClock);
    // The message does not carry the level; it is taken from the local player.
    player->setLevel(42, 0);
    // Days left are rounded up. One second ahead gives 1, and C0 93 10 00 is 1086400, exactly
    // 86400 ahead, which also gives 1; 40 C4 9A 01 is 26920000, 300 days ahead, and is held at
    // 255. A delivery has state 1 once current reaches total, as with 7 of 5, while 3 of 10 leaves
    // it at 0.
    check({
        {"no race-0 entry: the list starts with the first task; a delivery and no expiry",
         1320,
         {},
         "5B 01  00 00 00 00  01 15 00 05 00 05 00  01 00 64 00 09 09 0A 00 00 00 03 00 00 00 00" +
             weeklyTail("00", "00 00 00 00", "01"),
         {"onWeeklyTaskData(" + summary(3, 42, 0, 9) +
          ", {{current=5, raceId=21, state=1, total=5}}, {{claimed=0, current=3, itemId=100, slotIndex=0, state=0, "
          "total=10}})"}},
        {"total 0 with 5 current: a first entry of state 0; expiry one second ahead is a day",
         1320,
         {},
         "5B 01  00 00 05 00  00  02  01 64 00 00 00 00 00 00 00 00 00 00 00 01  02 C8 00 00 00 05 00 00 00 07 00 "
         "00 00 00" +
             weeklyTail("00", "41 42 0F 00", "00"),
         {"onWeeklyTaskData(" + summary(3, 42, 1, 6) +
          ", {{current=5, raceId=0, state=0, total=0}}, {{claimed=1, current=0, itemId=100, slotIndex=1, state=1, "
          "total=0}, {claimed=0, current=7, itemId=200, slotIndex=2, state=1, total=5}})"}},
        {"nothing set: difficulty 0; 300 days ahead caps at 255",
         1320,
         {},
         "5B 01  00 00 00 00  00  00" + weeklyTail("00", "40 C4 9A 01", "00"),
         {"onWeeklyTaskData(" + summary(0, 42, 255, 6) + ", {}, {})"}},
        {"only the finished flag: a difficulty; an expiry that is now has no days left",
         1320,
         {},
         "5B 01  00 00 00 00  00  00" + weeklyTail("01", "40 42 0F 00", "00"),
         {"onWeeklyTaskData(" + summary(3, 42, 0, 6, 1) + ", {}, {})"}},
        {"exactly a day ahead is one day",
         1320,
         {},
         "5B 01  00 00 00 00  00  00" + weeklyTail("00", "C0 93 10 00", "00"),
         {"onWeeklyTaskData(" + summary(0, 42, 1, 6) + ", {}, {})"}},
        {"an expiry in the past",
         1320,
         {},
         "5B 01  00 00 00 00  00  00" + weeklyTail("00", "01 00 00 00", "00"),
         {"onWeeklyTaskData(" + summary(0, 42, 0, 6) + ", {}, {})"}},
        {"cut short after the kill tasks", 1320, {}, "5B 01  00 00 00 00  01 15 00 05 00 05 00", {}, Eof},
    });

    // Without a local player the level is 0.
    version(1320);
    GameTestAccess::setSession(protocol, nullptr);
    clearEvents();
    protocol->receive(bytes("5B 01  00 00 00 00  00  00" + weeklyTail("00", "00 00 00 00", "00")));
    EXPECT_EQ(events(), std::vector<std::string>{"onWeeklyTaskData(" + summary(0, 0, 0, 6) + ", {}, {})"});
}

TEST_F(PreyMessagesTest, TaskHuntingShop)
{
    // The keys in sorted order, id and offerType set by offer().
    const auto keys = [](const char* bought, const char* purchases, const char* description, const char* itemId,
                         const char* addons, const char* lookType, const char* nextCost, const char* price,
                         const char* title, int id, int type) {
        // Numbers are expected as quoted text too. The id is the offer's place in the message,
        // counted from 0.
        return std::string("{bought=\"") + bought + "\", currentPurchases=\"" + purchases + "\", description=\"" +
               description + "\", id=\"" + std::to_string(id) + "\", itemId=\"" + itemId + "\", lookAddons=\"" +
               addons + "\", lookType=\"" + lookType + "\", maxPurchases=\"0\", nextCost=\"" + nextCost +
               "\", offerType=\"" + std::to_string(type) + "\", price=\"" + price + "\", title=\"" + title + "\"}";
    };
    // An offer's first byte is its type and decides which fields follow. For type 4 the purchases
    // are n less one, not below zero: n 3 gives 2 and n 0 gives 0. In the other types state 4
    // gives bought=1.
    check({
        {"every offer type",
         1320,
         {},
         "5B 02 06"
         // type 4: n 0, cost 10, state 0; n 3, cost 0
         "  04 00 00 0A 00 00 00 00  04 03 00 00 00 00 00 00"
         // type 2: title, description, look type 128, addons 3, price 5, state 4
         "  02 01 00 41 00 00 80 00 00 00 03 05 00 00 00 04"
         // type 1: look type 129, price 6
         "  01 00 00 01 00 64 81 00 00 00 06 00 00 00 00"
         // type 3: item 100, a skipped u32, price 7
         "  03 00 00 00 00 64 00 00 00 09 00 00 00 07 00 00 00 00"
         // type 9: item 200, price 8, state 4
         "  09 00 00 00 00 C8 00 00 00 08 00 00 00 04",
         {"onTaskHuntingShopData({" + keys("0", "0", "", "0", "0", "0", "10", "10", "", 0, 4) + ", " +
          keys("1", "2", "", "0", "0", "0", "0", "0", "", 1, 4) + ", " +
          keys("1", "0", "", "0", "3", "128", "0", "5", "A", 2, 2) + ", " +
          keys("0", "0", "d", "0", "0", "129", "0", "6", "", 3, 1) + ", " +
          keys("0", "0", "", "100", "0", "0", "0", "7", "", 4, 3) + ", " +
          keys("1", "0", "", "200", "0", "0", "0", "8", "", 5, 9) + "})"}},
        {"no offers", 1320, {}, "5B 02 00", {"onTaskHuntingShopData({})"}},
        {"an offer cut short", 1320, {}, "5B 02 01 02 00 00 00 00 80 00 00 00", {}, Eof},
    });
}

TEST_F(PreyMessagesTest, RewardMessages)
{
    // In the wall row without a text, 09 and the u32 0A are read before 5 and 6, yet become the
    // last and the seventh argument. Each day of E4 holds a free and then a premium bundle, and a
    // mode byte selects the layout. Bundle types 2 and 3 have no name on the wire, so the client
    // supplies "Prey Wildcards" and "XP Boost".
    check({
        {"collection state", 1320, {}, "DE 07", {"onDailyRewardCollectionState(7)"}},
        {"wall with a text and f",
         1320,
         {},
         "E2 01 02 00 00 00 03 01 01 00 74 01 05 00 06 00",
         {"onOpenRewardWall(1, 2, 3, 1, \"t\", 5, 0, 6, 0)"}},
        {"wall with a text, no f",
         1320,
         {},
         "E2 01 02 00 00 00 03 01 01 00 74 00 06 00",
         {"onOpenRewardWall(1, 2, 3, 1, \"t\", 0, 0, 6, 0)"}},
        {"wall without a text: g, h and f",
         1320,
         {},
         "E2 01 02 00 00 00 03 00 09 0A 00 00 00 05 00 06 00",
         {"onOpenRewardWall(1, 2, 3, 0, \"\", 5, 10, 6, 9)"}},
        {"daily reward of no days: the bonuses at once",
         1320,
         {},
         "E4 00 01 01 00 62 04 02",
         {"onDailyReward({bonuses={{id=4, name=\"b\"}}, days=0, freeRewards={}, maxUnlockableDragons=2, "
          "premiumRewards={}})"}},
        {"a day: selectable items free, every bundle type premium",
         1320,
         {},
         "E4 01  01 02 01 64 00 01 00 61 0A 00 00 00"
         "  02 04  01 64 00 01 00 62 03  02 05  03 07 00  09"
         "  00 01",
         {"onDailyReward({bonuses={}, days=1, freeRewards={{bundleItems={}, itemsToSelect=2, redeemMode=1, "
          "selectableItems={{itemId=100, name=\"a\", weight=10}}}}, maxUnlockableDragons=1, premiumRewards={"
          "{bundleItems={{bundleType=1, count=3, itemId=100, name=\"b\"}, {bundleType=2, count=5, itemId=0, "
          "name=\"Prey Wildcards\"}, {bundleType=3, count=0, itemId=7, name=\"XP Boost\"}, {bundleType=9, count=0, "
          "itemId=0, name=\"\"}}, itemsToSelect=0, redeemMode=2, selectableItems={}}}})"}},
        {"other redeem modes read nothing more",
         1320,
         {},
         "E4 01 03 00 00 05",
         {"onDailyReward({bonuses={}, days=1, freeRewards={{bundleItems={}, itemsToSelect=0, redeemMode=3, "
          "selectableItems={}}}, maxUnlockableDragons=5, premiumRewards={{bundleItems={}, itemsToSelect=0, "
          "redeemMode=0, selectableItems={}}}})"}},
        {"history rows in wire order",
         1320,
         {},
         "E5 02 01 00 00 00 01 01 00 61 05 00  02 00 00 00 00 00 00 06 00",
         {"onRewardHistory({{1, true, \"a\", 5}, {2, false, \"\", 6}})"}},
        {"a day cut short", 1320, {}, "E4 01 01 02 01 64 00", {}, Eof},
    });
}

TEST_F(PreyMessagesTest, PreyMessages)
{
    // On the wire this look is 05 01 02 03 04, a type and four colours. A type of 00 is followed
    // by a u16 item id instead, as 64 00 in the selection row gives item 100.
    const std::string monster = outfit(5, 1, 2, 3, 4);
    // In E8 the slot comes first, then the state, which picks both the layout and the event. From
    // 1150 the time at the end of a slot grows from u16 to u32 and one more byte follows: 0B 00
    // becomes 0B 00 00 00 0C, giving 11 and 12. The last row claims 65535 ids with one present.
    check({
        {"free rerolls", 1150, {}, "E6 01 02 03", {"onPreyFreeRerolls(1, 770)"}},
        {"free rerolls under feature 97: four bytes, no event",
         1150,
         {97},
         "E6 01 02 03 04 DE 01",
         {"onDailyRewardCollectionState(1)"}},
        {"time left", 1150, {}, "E7 02 0A 00", {"onPreyTimeLeft(2, 10)"}},
        {"reroll price below 1230", 1220, {}, "E9 64 00 00 00", {"onPreyRerollPrice(100, 0, 0)"}},
        {"reroll price from 1230 with the dropped block",
         1230,
         {},
         "E9 64 00 00 00 01 02  00 00 00 00 00 00 00 00 00 00",
         {"onPreyRerollPrice(100, 1, 2)"}},
        {"reroll price from 1230 under feature 134",
         1230,
         {134},
         "E9 64 00 00 00 01 02 DE 01",
         {"onPreyRerollPrice(100, 1, 2)", "onDailyRewardCollectionState(1)"}},
        {"locked", 1150, {}, "E8 00 00 05 0A 00 00 00 01", {"onPreyLocked(0, 5, 10, 1)"}},
        {"inactive from 1150: six bytes after the slot",
         1150,
         {},
         "E8 01 01 0A 00 00 00 02 DE 01",
         {"onPreyInactive(1, 10, 2)", "onDailyRewardCollectionState(1)"}},
        {"inactive below 1150: a u16 tail",
         1149,
         {},
         "E8 01 01 0A 00 DE 01",
         {"onPreyInactive(1, 10, 0)", "onDailyRewardCollectionState(1)"}},
        {"active below 1150: u16 t, y 0",
         1149,
         {},
         "E8 02 02 01 00 61 05 01 02 03 04 07 08 00 09 0A 00 0B 00",
         {"onPreyActive(2, \"a\", " + monster + ", 7, 8, 9, 10, 11, 0, 0)"}},
        {"active from 1150: the byte after t is the last argument",
         1150,
         {},
         "E8 02 02 01 00 61 05 01 02 03 04 07 08 00 09 0A 00 0B 00 00 00 0C",
         {"onPreyActive(2, \"a\", " + monster + ", 7, 8, 9, 10, 11, 0, 12)"}},
        {"selection: a creature and an item look",
         1150,
         {},
         "E8 03 03 02 01 00 61 05 01 02 03 04 01 00 62 00 64 00 0A 00 00 00 00",
         {"onPreySelection(3, {\"a\", \"b\"}, {" + monster + ", " + outfit(0, 0, 0, 0, 0, 100) + "}, 10, 0)"}},
        {"selection with change",
         1150,
         {},
         "E8 04 04 07 08 00 09 00 0A 00 00 00 01",
         {"onPreySelectionChangeMonster(4, {}, {}, 7, 8, 9, 10, 1)"}},
        {"list selection keeps the wire order",
         1150,
         {},
         "E8 05 05 02 00 16 00 15 00 0A 00 00 00 00",
         {"onPreyListSelection(5, {22, 21}, 10, 0)"}},
        {"wildcard selection drops three values",
         1150,
         {},
         "E8 06 06 01 02 00 03 01 00 07 00 0A 00 00 00 00",
         {"onPreyWildcardSelection(6, {7}, 10, 0)"}},
        {"a state above 6 reads nothing more of its record: the next one is read",
         1150,
         {},
         "E8 00 07 DE 01",
         {"onDailyRewardCollectionState(1)"}},
        {"an id list longer than the message", 1150, {}, "E8 05 05 FF FF 01 00", {}, Eof},
    });
}

} // namespace
