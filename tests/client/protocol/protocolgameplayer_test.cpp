// The player's own state from the game server's messages, through the protocol's dispatcher:
// golden bodies typed from the message layouts, the local player's script fields recorded on
// the real object.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/game/game.h"
#include "client/protocol/protocolgame.h"
#include "client/world/creature.h"
#include "client/world/localplayer.h"
#include "framework/net/inputmessage.h"
#include "framework/net/outputmessage.h"
#include "support/gamesession.h"
#include "support/hexwire.h"
#include "support/gametestaccess.h"
#include "support/gamewire.h"
#include "support/logcapture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::string bytes(const std::string& hex)
{
    std::string out;
    std::istringstream in(hex);
    std::string pair;
    while (in >> pair) out += static_cast<char>(std::stoi(pair, nullptr, 16));
    return out;
}

// A wire double: precision, then the value times ten to the precision, offset by INT32_MAX.
std::string wireDouble(uint8_t precision, int32_t scaled)
{
    const uint32_t raw = static_cast<uint32_t>(scaled) + 0x7FFFFFFFu;
    char text[16];
    std::snprintf(text, sizeof text, "%02X %02X %02X %02X %02X", precision, raw & 0xFF, raw >> 8 & 0xFF,
                  raw >> 16 & 0xFF, raw >> 24);
    return text;
}

std::string zeros(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) text += " 00";
    return text;
}

// Ends each body: where it is read as a record of its own, the message before it was read exactly.
const std::string Sentinel = " A6 05 00 00 00";
const std::string SentinelEvent = "onMultiUseCooldown(5)";

InputMessagePtr message(const std::string& body)
{
    return incomingMessage(bytes(body));
}

// The session's protocol without a socket and with its game already started, so the tables
// can change versions between messages.
class StateProtocol : public ProtocolGame
{
public:
    void send(const OutputMessagePtr& msg, bool) override { msg->reset(); }
    void recv() override {}
    void hold(const LocalPlayerPtr& player)
    {
        m_localPlayer = player;
        m_gameInitialized = true;
    }
};

// A player caught in a step, which the death message must end.
class WalkingPlayer : public LocalPlayer
{
public:
    void startWalking() { m_walking = true; }
    void terminateWalk() override
    {
        ++terminated;
        m_walking = false;
    }
    int terminated = 0;
};

// The player's fields announce themselves into the recorded events under their own names.
const char* const PlayerFields[] = {
    "onHealthChange",
    "onFreeCapacityChange",
    "onTotalCapacityChange",
    "onBaseCapacityChange",
    "onExperienceChange",
    "onLevelChange",
    "onManaChange",
    "onManaShieldChange",
    "onMagicLevelChange",
    "onBaseMagicLevelChange",
    "onSoulChange",
    "onStaminaChange",
    "onBaseSpeedChange",
    "onRegenerationChange",
    "onOfflineTrainingChange",
    "onExperienceRateChange",
    "onSkillChange",
    "onBaseSkillChange",
    "onFlatDamageHealingChange",
    "onAttackInfoChange",
    "onConvertedDamageChange",
    "onImbuementsChange",
    "onDefenseInfoChange",
    "onCombatAbsorbValuesChange",
    "onForgeBonusesChange",
    "onPremiumChange",
    "onVocationChange",
    "onSpellsChange",
    "onBlessingsChange",
    "onStatesChange",
    "onHarmonyChange",
    "onSereneChange",
    "onWalkFinish",
};

void recordPlayerFields(const LocalPlayerPtr& player)
{
    g_lua.loadBuffer("local player, names = ...\n"
                     "for _, name in ipairs(names) do player[name] = function(self, ...) g_game[name](...) end end",
                     "@player");
    g_lua.pushObject(player);
    push_luavalue(std::vector<std::string>(std::begin(PlayerFields), std::end(PlayerFields)));
    g_lua.safeCall(2, 0);
}

class PlayerStateTest : public GameWireTest
{
protected:
    void SetUp() override
    {
        GameWireTest::SetUp();
        g_lua.registerClass<StateProtocol, ProtocolGame>();
        rawsetUpdateInventoryItems();
        player = std::make_shared<LocalPlayer>();
        protocol = std::make_shared<StateProtocol>();
        GameTestAccess::setSession(protocol, player);
        recordPlayerFields(player);
    }
    void TearDown() override
    {
        GameTestAccess::setSession(nullptr, nullptr);
        GameWireTest::TearDown();
    }

    // The inventory counts' event has no "on" name; it is recorded as one.
    static void rawsetUpdateInventoryItems()
    {
        runLua("rawset(g_game, 'updateInventoryItems', function() g_game.onUpdateInventoryItems() end)");
    }

    // A fresh player and protocol at the version with exactly these features.
    void version(uint16_t number, const std::vector<int>& features = {})
    {
        g_game.setClientVersion(0);
        g_game.setClientVersion(number);
        g_game.setProtocolVersion(number);
        for (const int feature : features) g_game.enableFeature(feature);
        player = std::make_shared<LocalPlayer>();
        recordPlayerFields(player);
        protocol = std::make_shared<StateProtocol>();
        protocol->hold(player);
        GameTestAccess::setSession(protocol, player);
    }

    // The events of the body, without the version changes.
    std::vector<std::string> receive(const std::string& body)
    {
        clearEvents();
        protocol->parseMessage(message(body));
        auto all = events();
        std::erase_if(all, [](const std::string& event) {
            return event.starts_with("onClientVersionChange") || event.starts_with("onProtocolVersionChange");
        });
        return all;
    }

    struct Case
    {
        uint16_t version;
        std::vector<int> features;
        std::string body;
        std::vector<std::string> events;
    };
    void check(const std::vector<Case>& cases)
    {
        for (const auto& c : cases) {
            version(c.version, c.features);
            log.restart();
            auto expected = c.events;
            expected.push_back(SentinelEvent);
            EXPECT_EQ(receive(c.body + Sentinel), expected) << c.version << ": " << c.body;
            EXPECT_TRUE(log.errors().empty()) << c.body << log.all();
        }
    }

    LocalPlayerPtr player;
    std::shared_ptr<StateProtocol> protocol;
    LogCapture log;
};

} // namespace

// Health 100/200, free capacity 12345, experience 10, level 5 at 50, mana 30/60, then the
// magic level 7 at 40 where the version has it.
const std::string Vitals = "64 00 C8 00 39 30 0A 00 00 00 05 32";
const std::string Mana = " 1E 00 3C 00";
const std::vector<std::string> VitalEvents = {"onHealthChange(100, 200, 0, 0)", "onFreeCapacityChange(123, 0)",
                                              "onExperienceChange(10, 0)", "onLevelChange(5, 50, 0, 0)",
                                              "onManaChange(30, 60, 0, 0)"};

std::vector<std::string> magicThen(std::vector<std::string> events, const std::string& base = "7")
{
    events.insert(events.begin(), {"onMagicLevelChange(7, 40, 0, 0)", "onBaseMagicLevelChange(" + base + ", 0)"});
    return events;
}

TEST_F(PlayerStateTest, StatsByFeatureAndVersion)
{
    auto at772 = magicThen(VitalEvents);
    at772[3] = "onFreeCapacityChange(12345, 0)";
    auto rates = magicThen(VitalEvents);
    rates.insert(rates.begin(), "onExperienceRateChange(0, 150)");
    auto capped = rates;
    capped[0] = "onExperienceRateChange(0, 65535)";
    auto wideRates = magicThen(VitalEvents);
    wideRates.insert(wideRates.begin(), {"onExperienceRateChange(0, 100)", "onExperienceRateChange(1, 101)",
                                         "onExperienceRateChange(2, 102)", "onExperienceRateChange(3, 103)",
                                         "onExperienceRateChange(4, 104)"});
    // Every optional field on: wide capacity, the total (12399 hundredths), wide experience and
    // level, base magic level 5, soul, stamina, base speed, regeneration and training times.
    auto full = magicThen(VitalEvents, "5");
    full.insert(full.begin() + 4, "onTotalCapacityChange(123, 0)");
    full.insert(full.end(), {"onStaminaChange(3600, 0)", "onSoulChange(9, 0)", "onBaseSpeedChange(220, 0)",
                             "onRegenerationChange(11, 0)", "onOfflineTrainingChange(12, 0)"});
    auto shield = VitalEvents;
    shield.push_back("onManaShieldChange(4, 8, 0, 0)");
    check({
        // u16 health and mana without feature 28, u32 with it; the boost time and a byte from 1097.
        {1100, {}, "A0 " + Vitals + Mana + " 07 28 00 00 00", magicThen(VitalEvents)},
        {1100,
         {28},
         "A0 64 00 00 00 C8 00 00 00 39 30 0A 00 00 00 05 32 1E 00 00 00 3C 00 00 00 07 28 00 00 00",
         magicThen(VitalEvents)},
        // The free capacity is in hundredths above 772 only.
        {772, {}, "A0 " + Vitals + Mana + " 07 28", at772},
        {773, {}, "A0 " + Vitals + Mana + " 07 28", magicThen(VitalEvents)},
        {1100,
         {6, 7, 8, 9, 10, 20, 43, 78, 79, 131},
         "A0 64 00 C8 00 39 30 00 00 6F 30 00 00 0A 00 00 00 00 00 00 00 05 00 32 00" + Mana +
             " 07 05 28 09 10 0E DC 00 0B 00 0C 00 0D 00 00",
         full},
        // Experience rates: one double up to 1096; u16 values from 1097, type 1 only below 1281.
        {1096, {66}, "A0 " + Vitals + " " + wireDouble(2, 150) + Mana + " 07 28", rates},
        // A factor beyond the percents a u16 holds stays at the largest; a negative one at 0.
        {1096, {66}, "A0 " + Vitals + " " + wireDouble(0, 1000) + Mana + " 07 28", capped},
        {1096, {66}, "A0 " + Vitals + " " + wireDouble(0, -1000) + Mana + " 07 28", magicThen(VitalEvents)},
        {1100, {66}, "A0 " + Vitals + " 64 00 65 00 66 00 67 00 68 00" + Mana + " 07 28 00 00 00", wideRates},
        {1281,
         {66},
         "A0 " + Vitals + " 64 00 66 00 67 00 68 00" + Mana + " 00 00 00 00 00 00 00",
         {"onExperienceRateChange(0, 100)", "onExperienceRateChange(2, 102)", "onExperienceRateChange(3, 103)",
          "onExperienceRateChange(4, 104)", VitalEvents[0], VitalEvents[1], VitalEvents[2], VitalEvents[3],
          VitalEvents[4]}},
        // From 1281 no magic level, and the mana shield at the end.
        {1281, {}, "A0 " + Vitals + Mana + " 00 00 00 04 00 08 00", shield},
    });
}

TEST_F(PlayerStateTest, StatsResetAndRepeat)
{
    // From 1281 the stats reset a total capacity that only the skills message brings.
    version(1281);
    player->setTotalCapacity(500);
    const std::string stats = "A0 " + Vitals + Mana + " 0D 00 00 00 00 00 00";
    EXPECT_THAT(receive(stats), testing::Contains("onTotalCapacityChange(0, 500)"));
    EXPECT_EQ(player->getStoreExpBoostTime(), 13);
    // Nothing changed: the setters are called and raise nothing.
    EXPECT_TRUE(receive(stats).empty());

    // Below 1281 the magic level is applied as it is read: a short message keeps it.
    version(1100);
    log.restart();
    EXPECT_EQ(receive("A0 " + Vitals + Mana + " 07 28"),
              (std::vector<std::string>{"onMagicLevelChange(7, 40, 0, 0)", "onBaseMagicLevelChange(7, 0)"}));
    EXPECT_THAT(log.all(), HasSubstr("InputMessage eof reached"));
    EXPECT_EQ(player->getHealth(), 0u);
}

TEST_F(PlayerStateTest, SkillsByFeatureAndVersion)
{
    const std::vector<std::string> skill0 = {"onSkillChange(0, 10, 11, 0, 0)", "onBaseSkillChange(0, 10, 0)"};
    const auto pair = [](int skill, int level, int base) {
        return std::vector<std::string>{
            "onSkillChange(" + std::to_string(skill) + ", " + std::to_string(level) + ", 0, 0, 0)",
            "onBaseSkillChange(" + std::to_string(skill) + ", " + std::to_string(base) + ", 0)"};
    };
    const auto join = [](std::vector<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    const std::string combat = "50 C3 00 00 40 9C 00 00 07 00 09 00 02 " + wireDouble(1, 15) + " 03 " +
                               wireDouble(0, 1) + " " + wireDouble(0, 2) + " " + wireDouble(0, 3) + " " +
                               wireDouble(0, 4) + " " + wireDouble(0, 5) + " 01 00 02 00 ";
    // Absorb key 1 twice: the later 2.5 wins over 0.5.
    const std::string combatEnd = wireDouble(1, 25) + " " + wireDouble(0, 0) + " 06 00 03 01 " + wireDouble(1, 5) +
                                  " 02 " + wireDouble(0, 1) + " 01 " + wireDouble(1, 25) + " " + wireDouble(0, 7) +
                                  " " + wireDouble(0, 8) + " " + wireDouble(0, 9);
    const auto combatEvents = [](const std::string& third) {
        return std::vector<std::string>{"onBaseCapacityChange(400)",
                                        "onTotalCapacityChange(500, 0)",
                                        "onFlatDamageHealingChange(7)",
                                        "onAttackInfoChange(9, 2)",
                                        "onConvertedDamageChange(1.5, 3)",
                                        "onImbuementsChange(1, 2, 3, 4, 5)",
                                        "onDefenseInfoChange(1, 2, " + third + ", 2.5, 0, 6)",
                                        "onCombatAbsorbValuesChange({2.5, 1})",
                                        "onForgeBonusesChange(7, 8, 9)"};
    };
    check({
        // Level and percent bytes; the base level equals the level without feature 9.
        {1100, {}, "A1 0A 0B" + zeros(12), skill0},
        {1100, {9}, "A1 0A 08 0B" + zeros(18), {skill0[0], "onBaseSkillChange(0, 8, 0)"}},
        {1100, {9, 29, 53}, "A1 0A 00 08 00 0B" + zeros(30), {skill0[0], "onBaseSkillChange(0, 8, 0)"}},
        // From 1281 the magic block first, and percents in hundredths behind a skipped u16.
        {1281,
         {},
         "A1 07 00 05 00 00 00 10 27 0A 00 00 B0 04" + zeros(30),
         {"onMagicLevelChange(7, 100, 0, 0)", "onBaseMagicLevelChange(5, 0)", "onSkillChange(0, 10, 12, 0, 0)",
          "onBaseSkillChange(0, 10, 0)"}},
        // Additional skills 7, 8, 9 and 11; 10 and 12 too with feature 109.
        {1100,
         {76},
         "A1" + zeros(14) + " 01 00 02 00" + zeros(8) + " 03 00 04 00",
         join({pair(7, 1, 2), pair(11, 3, 4)})},
        {1100,
         {76, 109},
         "A1" + zeros(14) + zeros(12) + " 05 00 06 00" + zeros(4) + " 07 00 08 00",
         join({pair(10, 5, 6), pair(12, 7, 8)})},
        {1100, {94}, "A1" + zeros(14) + " FF", {}},
        // Later skills 13 to 15 at 1331, 16 too from 1332, then the total capacity and a skipped u32.
        {1331,
         {126},
         "A1" + zeros(8) + zeros(35) + " 01 00 02 00" + zeros(8) + " F4 01 00 00 FF FF FF FF",
         join({pair(13, 1, 2), {"onTotalCapacityChange(500, 0)"}})},
        {1332,
         {126},
         "A1" + zeros(8) + zeros(35) + zeros(12) + " 03 00 04 00 F4 01 00 00 FF FF FF FF",
         join({pair(16, 3, 4), {"onTotalCapacityChange(500, 0)"}})},
        // The combat block; the third defence value only with feature 130.
        {1100, {127}, "A1" + zeros(14) + " " + combat + combatEnd, combatEvents("0")},
        {1100, {127, 130}, "A1" + zeros(14) + " " + combat + "03 00 " + combatEnd, combatEvents("3")},
    });

    // Values read by exact equality: the same combat block again raises nothing.
    version(1100, {127});
    const std::string body = "A1" + zeros(14) + " " + combat + combatEnd;
    receive(body);
    EXPECT_TRUE(receive(body).empty());
    EXPECT_EQ(player->getCombatAbsorbValues(), (std::map<uint8_t, double>{{1, 2.5}, {2, 1.0}}));
}

TEST_F(PlayerStateTest, SmallPlayerMessages)
{
    check({
        // Premium, vocation 3, spells 5 and 6; then the dropped fields of features 57, 82 and 1281.
        {1100,
         {},
         "9F 01 03 02 00 05 06",
         {"onPremiumChange(true)", "onVocationChange(3, 0)", "onSpellsChange({5, 6}, {})"}},
        {1281,
         {57, 82, 91},
         "9F 00 00 00 00 00 03 FF 01 00 05 01 00",
         {"onVocationChange(3, 0)", "onSpellsChange({261}, {})"}},
        // The player data list: one more byte below 1097.
        {1096, {}, "9E 02 AA BB CC", {}},
        {1097, {}, "9E 02 AA BB", {}},
        // Fight modes: PvP mode with feature 50; with feature 136 no fight mode on the wire.
        {1100,
         {},
         "A7 01 02 01",
         {"onFightModeChange(1)", "onChaseModeChange(2)", "onSafeFightChange(true)", "onPVPModeChange(0)"}},
        {1100,
         {50},
         "A7 01 02 00 03",
         {"onFightModeChange(1)", "onChaseModeChange(2)", "onSafeFightChange(false)", "onPVPModeChange(3)"}},
        // States: u8, u16 with feature 48; u32 from 1281 with a skipped byte by feature 108; u64 from 1405.
        {1100, {}, "A2 05", {"onStatesChange(5, 0)"}},
        {1100, {48}, "A2 05 01", {"onStatesChange(261, 0)"}},
        {1281, {}, "A2 05 00 00 01", {"onStatesChange(16777221, 0)"}},
        {1281, {108}, "A2 05 00 00 00 FF", {"onStatesChange(5, 0)"}},
        {1405, {}, "A2 05 00 00 00 01 00 00 00", {"onStatesChange(4294967301, 0)"}},
        // Cooldowns; spell ids are u16 with feature 91.
        {1100, {}, "A4 07 E8 03 00 00", {"onSpellCooldown(7, 1000)"}},
        {1100, {91}, "A4 07 01 E8 03 00 00", {"onSpellCooldown(263, 1000)"}},
        {1100, {}, "A5 02 F4 01 00 00", {"onSpellGroupCooldown(2, 500)"}},
        // Blessings and their state from 1200.
        {1100, {}, "9C 03 00", {"onBlessingsChange(3, 0, 0)"}},
        {1200, {}, "9C 03 00 01", {"onBlessingsChange(3, 0, 1)"}},
        {1100, {}, "A9 01 00 02 00 68 69", {"onRestingAreaState(1, 0, \"hi\")"}},
        // Virtue: harmony, serene, a dropped list, and a kind with nothing more.
        {1100, {}, "C1 00 04", {"onHarmonyChange(4, 0)"}},
        {1100, {}, "C1 01 01", {"onSereneChange(true, false)"}},
        {1100, {}, "C1 02 02 01 00 02 00", {}},
        {1100, {}, "C1 07", {}},
        // Resource balances: 0xDF with nothing present is one byte; 92 from 1281 and 93 with feature 92.
        {1100, {}, "DF 00", {}},
        {1100,
         {},
         "DF 01 0A 00 00 00 0B 00 00 00",
         {"onResourcesBalanceChange(10, 0, 90)", "onResourcesBalanceChange(11, 0, 91)"}},
        {1281,
         {92},
         "DF 01 0A 00 00 00 0B 00 00 00 0C 00 00 00 0D 00 00 00",
         {"onResourcesBalanceChange(10, 0, 90)", "onResourcesBalanceChange(11, 0, 91)",
          "onResourcesBalanceChange(12, 0, 92)", "onResourcesBalanceChange(13, 0, 93)"}},
        // 0xEE: four value bytes for type 86, eight for 88.
        {1100, {}, "EE 56 0A 00 00 00", {"onResourcesBalanceChange(10, 0, 86)"}},
        {1100, {}, "EE 58 0A 00 00 00 00 00 00 00", {"onResourcesBalanceChange(10, 0, 88)"}},
        // Death: kind by feature 70, value by feature 4 for kind 0 only, a byte from 1281.
        {1100, {}, "28", {"onDeath(0, 100)"}},
        {1100, {4}, "28 32", {"onDeath(0, 50)"}},
        {1100, {70, 4}, "28 01", {"onDeath(1, 100)"}},
        {1100, {70, 4}, "28 00 32", {"onDeath(0, 50)"}},
        {1281, {}, "28 FF", {"onDeath(0, 100)"}},
        // Kill records and PvP situations are taken only in a running session: here none.
        {1100, {68}, "B7 01 02 03 04 05 06 07", {}},
        {1100, {}, "B8 02", {}},
    });
    EXPECT_TRUE(g_game.isDead());

    // Death ends a walk in progress, and only one.
    version(1100);
    const auto walker = std::make_shared<WalkingPlayer>();
    protocol->hold(walker);
    receive("28");
    EXPECT_EQ(walker->terminated, 0);
    walker->startWalking();
    receive("28");
    EXPECT_EQ(walker->terminated, 1);

    // With feature 136 the fight mode passed on is the session's own.
    version(1100);
    receive("A7 03 00 00");
    g_game.enableFeature(136);
    EXPECT_THAT(receive("A7 01 01 03" + Sentinel),
                ElementsAre("onFightModeChange(3)", "onChaseModeChange(1)", "onSafeFightChange(true)",
                            "onPVPModeChange(3)", SentinelEvent));
}

TEST_F(PlayerStateTest, FieldsCompareAsAWhole)
{
    version(1100);
    receive("9F 01 03 02 00 05 06");
    // An equal list is silent; a list that differs in one id is announced with the old one.
    EXPECT_TRUE(receive("9F 01 03 02 00 05 06").empty());
    EXPECT_THAT(receive("9F 01 03 02 00 05 07"), ElementsAre("onSpellsChange({5, 7}, {5, 6})"));
    // Harmony and serene announce every value, changed or not.
    receive("C1 00 04");
    EXPECT_THAT(receive("C1 00 04 C1 01 00"), ElementsAre("onHarmonyChange(4, 4)", "onSereneChange(false, false)"));
    // Blessings: a new state alone announces the pair.
    version(1200);
    receive("9C 03 00 01");
    EXPECT_THAT(receive("9C 03 00 02"), ElementsAre("onBlessingsChange(3, 3, 2)"));
}

TEST_F(PlayerStateTest, BlessDialogRecord)
{
    version(1100);
    EXPECT_THAT(receive("9B 01 03 00 02 01 01 02 03 04 05 06 07 08 09 01 10 00 00 00 04 02 00 6F 6B"),
                ElementsAre("onUpdateBlessDialog({})"));
    runLua("local d = g_game.args.onUpdateBlessDialog[1]\n"
           "local b, l = d.blesses[1], d.logs[1]\n"
           "g_game.onDialog(d.totalBless, #d.blesses, b.blessBitwise, b.playerBlessCount, b.store, d.premium,\n"
           "  d.promotion, d.pvpMinXpLoss, d.pvpMaxXpLoss, d.pveExpLoss, d.equipPvpLoss, d.equipPveLoss, d.skull,\n"
           "  d.aol, #d.logs, l.timestamp, l.colorMessage, l.historyMessage)");
    EXPECT_EQ(events().back(), "onDialog(1, 1, 3, 2, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 16, 4, \"ok\")");
}

TEST_F(PlayerStateTest, WithoutALocalPlayerTheValuesAreDropped)
{
    version(1281, {66});
    protocol->hold(nullptr);
    player->setTotalCapacity(500);
    // Each message is read whole, so the next record follows; the session's player is untouched.
    for (const std::string& body :
         {"A0 " + Vitals + " 64 00 66 00 67 00 68 00" + Mana + " 00 00 00 00 00 00 00", "A1" + zeros(8) + zeros(35),
          std::string("9F 01 03 00 00 00"), std::string("A2 05 00 00 00"), std::string("9C 03 00 01"),
          std::string("C1 00 04"), std::string("DF 01 0A 00 00 00 0B 00 00 00 0C 00 00 00"),
          std::string("EE 56 0A 00 00 00")}) {
        log.restart();
        EXPECT_THAT(receive(body + Sentinel), ElementsAre(SentinelEvent)) << body;
        EXPECT_TRUE(log.errors().empty()) << body << log.all();
    }
    EXPECT_EQ(player->getTotalCapacity(), 500u);
    EXPECT_EQ(player->getResourceBalance(90), 0u);
    // Player goods from 1281 take the money from the player: without one it is 0.
    player->setResourceBalance(0, 30);
    EXPECT_THAT(receive("7B 00"), ElementsAre("onPlayerGoods(0, {})"));
    protocol->hold(player);
    player->setResourceBalance(1, 12);
    EXPECT_THAT(receive("7B 00"), ElementsAre("onPlayerGoods(42, {})"));
}

TEST_F(PlayerStateTest, PlayerGoodsAndInventoryCounts)
{
    // 100 unclassified, 101 with an upgrade classification.
    ASSERT_NO_FATAL_FAILURE(loadItems({{100, 0}, {101, 2}}));
    g_lua.bindClassMemberFunction<Item>("getId", &Item::getId);
    check({
        // Money u32, or u64 with feature 98; counts u8, or u16 with feature 39; entries u16 from 1334.
        {1100, {}, "7B 64 00 00 00 01 64 00 05", {"onPlayerGoods(100, {{object, 5}})"}},
        {1100, {98, 39}, "7B 64 00 00 00 00 00 00 00 01 64 00 05 00", {"onPlayerGoods(100, {{object, 5}})"}},
        {1334, {}, "7B 02 00 64 00 05 65 00 06", {"onPlayerGoods(0, {{object, 5}, {object, 6}})"}},
    });
    // An unknown id is an item of id 0.
    version(1100);
    receive("7B 00 00 00 00 02 64 00 01 99 09 02");
    runLua("local e = g_game.args.onPlayerGoods[2]; g_game.onIds(e[1][1]:getId(), e[2][1]:getId())");
    EXPECT_EQ(events().back(), "onIds(100, 0)");

    // Variable counts from protocol 1500: 63 and 258 add up under (100, 0); 66051 under (101, 0).
    version(1500);
    EXPECT_THAT(receive("F5 03 00 64 00 00 3F 64 00 00 41 02 65 00 00 80 01 02 03" + Sentinel),
                ElementsAre("onUpdateInventoryItems()", SentinelEvent));
    EXPECT_EQ(player->getInventoryCount(100, 0), 321u);
    EXPECT_EQ(player->getInventoryCount(101, 0), 66051u);
    // u16 counts before; the tier counts only for a classified type. The map is replaced whole.
    version(1499);
    receive("F5 02 00 64 00 03 05 00 65 00 03 06 00");
    EXPECT_EQ(player->getInventoryCount(100, 0), 5u);
    EXPECT_EQ(player->getInventoryCount(100, 3), 0u);
    EXPECT_EQ(player->getInventoryCount(101, 3), 6u);
    receive("F5 01 00 65 00 00 07 00");
    EXPECT_EQ(player->getInventoryCount(100, 0), 0u);
    EXPECT_EQ(player->getInventoryCount(101, 3), 0u);

    // More than 10000 entries: the warning, the old counts, and the rest of the message dropped.
    log.restart();
    // The entries would read as a record of their own.
    EXPECT_TRUE(receive("F5 11 27" + Sentinel).empty());
    EXPECT_THAT(
        log.all(),
        HasSubstr("[game_actionBar][parsePlayerInventory]: inventory size 10001 exceeds maximum allowed 10000"));
    EXPECT_EQ(player->getInventoryCount(101, 0), 7u);
    // A count the message cannot hold ends it before any map is made.
    log.restart();
    EXPECT_TRUE(receive("F5 10 27 64 00 00 05 00").empty());
    EXPECT_THAT(log.all(), HasSubstr("InputMessage eof reached"));

    // Sums stop at the largest u32: 257 times 0xFFFFFF.
    version(1500);
    std::string body = "F5 01 01";
    for (int i = 0; i < 257; ++i) body += " 64 00 00 80 FF FF FF";
    receive(body);
    EXPECT_EQ(player->getInventoryCount(100, 0), 0xFFFFFFFFu);

    // Without the session's player the counts are read and dropped.
    GameTestAccess::setSession(protocol, nullptr);
    EXPECT_THAT(receive("F5 01 00 64 00 00 05" + Sentinel), ElementsAre(SentinelEvent));
    EXPECT_EQ(player->getInventoryCount(100, 0), 0xFFFFFFFFu);
}

class PlayerStateSessionTest : public RunningSessionTest
{
protected:
    std::vector<std::string> receive(const std::string& body)
    {
        clearEvents();
        session->receiveRunning(bytes(body));
        return events();
    }
};

TEST_F(PlayerStateSessionTest, KillRecordsWhenTheyChange)
{
    // Without feature 68 the points are read and dropped.
    EXPECT_THAT(receive("B7 01 02 03 04 05 06 07 B8 02"), ElementsAre("onOpenPvpSituationsChange(2)"));
    g_game.enableFeature(68);
    EXPECT_THAT(receive("B7 01 02 03 04 05 06 07"), ElementsAre("onUnjustifiedPointsChange({})"));
    runLua("local p = g_game.args.onUnjustifiedPointsChange[1]\n"
           "g_game.onPoints(p.killsDay, p.killsDayRemaining, p.killsWeek, p.killsWeekRemaining, p.killsMonth,\n"
           "  p.killsMonthRemaining, p.skullTime)");
    EXPECT_EQ(events().back(), "onPoints(1, 2, 3, 4, 5, 6, 7)");
    EXPECT_EQ(g_game.getUnjustifiedPoints().skullTime, 7);
    // Equal records are silent.
    EXPECT_TRUE(receive("B7 01 02 03 04 05 06 07 B8 02").empty());
    // A dead player takes none.
    g_game.setDead(true);
    EXPECT_TRUE(receive("B7 01 02 03 04 05 06 08 B8 03").empty());
    EXPECT_EQ(g_game.getOpenPvpSituations(), 2);
}

TEST_F(PlayerStateSessionTest, CancelTargetBySequence)
{
    const auto creature = std::make_shared<Creature>();
    creature->setId(7);
    creature->onAppear();
    g_game.attack(creature);
    ASSERT_TRUE(g_game.isAttacking());
    // From the target-id version on, the sequence of a request is its target's id.
    EXPECT_EQ(m_protocol->lines(), std::vector<std::string>{"sendAttack(7, 7)"});

    // An answer to another request leaves the target; one to the last request or with none drops it.
    g_game.enableFeature(32);
    m_protocol->clearCalls();
    EXPECT_TRUE(receive("A3 02 00 00 00").empty());
    EXPECT_TRUE(g_game.isAttacking());
    EXPECT_TRUE(m_protocol->lines().empty());
    EXPECT_THAT(receive("A3 07 00 00 00"), ElementsAre("onAttackingCreatureChange(nil, object)"));
    EXPECT_FALSE(g_game.isAttacking());
    EXPECT_EQ(m_protocol->lines(), std::vector<std::string>{"sendAttack(0, 7)"});

    g_game.disableFeature(32);
    g_game.attack(creature);
    EXPECT_THAT(receive("A3"), ElementsAre("onAttackingCreatureChange(nil, object)"));
    // Nothing attacked: nothing to cancel.
    m_protocol->clearCalls();
    EXPECT_TRUE(receive("A3").empty());
    EXPECT_TRUE(m_protocol->lines().empty());
}
