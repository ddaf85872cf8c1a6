/*
 * Tests how the sound manager answers announced sound effects: whether one plays, on which
 * channel, how loud, where in the stereo field, and what it records. The fixture loads a small
 * catalogue whose effects differ in sound type but share one short file, and places a listener in
 * a fake world. Settings go into g_configs and take effect through a refresh; an announcement then
 * either adds a source to the played list or does nothing. The driven clock matters throughout,
 * since the same effect is refused within a second of its last play. The last fixture measures
 * both stereo channels of a real recording with sox.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <vector>

#include "framework/core/configmanager.h"
#include "framework/sound/soundchannel.h"
#include "framework/sound/soundsource.h"
#include "framework/sound/soundworld.h"
#include "framework/sound/waveenvironment.h"

namespace {

using namespace soundfixture;
using namespace std::chrono_literals;

constexpr Position Listener{200, 200, 7};
constexpr uint16_t TypedEffects = 100; // effect 100 + t has sound type t
// The catalogue gets no entry with this id.
constexpr uint16_t UnknownEffect = 99;
// Channel ids: ordinary announcements play on the first, secondary ones on the second.
constexpr int Main = 3;
constexpr int Secondary = 12;

// The switch test turns all of these on or off together, so a switch left out here would keep its
// default and escape the check. The uneven spellings, such as SubChannels beside SoundSubChannels,
// are lookup keys and must stay exactly as the manager reads them.
const std::vector<std::string> SwitchKeys = {
    "battleSoundOwnBattleSubChannelsAttack",
    "battleSoundOwnBattleSoundSubChannelsHealing",
    "battleSoundOwnBattleSoundSubChannelsSupport",
    "battleSoundOwnBattleSoundSubChannelsWeapons",
    "battleSoundOtherPlayersSubChannelsAttack",
    "battleSoundOtherPlayersSubChannelsHealing",
    "battleSoundOtherPlayersSubChannelsSupport",
    "battleSoundOtherPlayersSubChannelsWeapons",
    "battleSoundCreatureSubChannelsNoises",
    "battleSoundCreatureSubChannelsNoisesDeath",
    "battleSoundCreatureSubChannelsAttacksAndSpells",
    "soundFoodAndBeverages",
    "soundMoveItem",
    "soundUIsubChannelsInteractions",
    "soundUIsubChannelsVipLoginLogout",
    "soundNotificationConsoleMessages",
    "soundNotificationsubChannelsPrivateMessages",
    "soundNotificationsubChannelsLocalChat",
    "soundNotificationsubChannelsParty",
    "soundNotificationsubChannelsRaidAnnouncements",
    "soundNotificationsubChannelsSystemAnnouncements",
};

// Sets up protocol version, catalogue, world and settings in the shared manager before each test,
// and takes them out again afterwards. Tests may change channels, settings and the player freely,
// as long as TearDown restores what they touched.
class SoundProtocolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Clocks::drive();
        g_configs.init();
        // The version matches the directory of the sound files: catalogue names such as hit.ogg
        // resolve to /sounds/1310/hit.ogg.
        g_sounds.setProtocolVersion(1310);
        m_files.tone("sounds/1310/hit.ogg", {.seconds = 0.1});
        // Cached up front, so announcements play from the buffer and leave no decode pending.
        g_sounds.preload("/sounds/1310/hit.ogg");
        m_catalogue.sound(950, "hit.ogg");
        // Effects 100 to 119 carry types 0 to 19 and all play sound 950, so differences between
        // them come from the type alone.
        for (int type = 0; type <= 19; ++type) m_catalogue.effect(TypedEffects + type, type, 950);
        m_catalogue.effect(98, 1, 0); // no sound to pick
        ASSERT_TRUE(m_catalogue.load(m_files));
        m_world.player = Listener;
        // The manager is given a pointer to a fixture member, so TearDown has to clear it before
        // the fixture is destroyed.
        g_sounds.setWorldView(&m_world);
        g_sounds.refreshProtocolSoundSettings();
        // Each test starts well clear of the plays of the last one.
        Clocks::poll += 20000;
    }
    void TearDown() override
    {
        // Channels belong to the shared manager, so a gain or a disabled state set by one test
        // would otherwise reach the next.
        for (const int id : {Main, Secondary}) {
            g_sounds.getChannel(id)->setEnabled(true);
            g_sounds.getChannel(id)->setGain(1.0f);
        }
        g_configs.init();
        g_sounds.refreshProtocolSoundSettings();
        g_sounds.setWorldView(nullptr);
        // Loads an empty catalogue in place of this test's effects, while the fixture's files are
        // still mounted.
        Catalogue().load(m_files);
        g_sounds.setProtocolVersion(0);
        g_sounds.stopAll();
        pollOnce();
    }

    static void settings(const std::map<std::string, std::string>& values)
    {
        // Each call has to start from the defaults. In the switch-word test, for example, one case
        // turns console messages off and the next expects them on without setting them.
        g_configs.init();
        for (const auto& [key, value] : values) g_configs.getSettings()->setValue(key, value);
        g_sounds.refreshProtocolSoundSettings();
    }
    // The source the announcement started, or none.
    static SoundSourcePtr announce(uint8_t source, uint16_t effect, const Position& at, bool secondary = false)
    {
        // A started source is appended to the played list, so a longer list means its last entry
        // is the new one. Nothing polls between the two looks, as a poll could drop entries and
        // hide the growth.
        const std::size_t before = g_sounds.getPlayedSources().size();
        if (secondary)
            g_sounds.playProtocolSecondarySoundEffect(source, effect, at);
        else
            g_sounds.playProtocolSoundEffect(source, effect, at);
        const auto& played = g_sounds.getPlayedSources();
        return played.size() > before ? played.back() : nullptr;
    }
    // Offsets are in tiles and floors from the listener: at(0, 0, -1) is the same tile on floor 6.
    static Position at(int dx, int dy, int dz = 0)
    {
        return Position(Listener.x + dx, Listener.y + dy, static_cast<uint8_t>(Listener.z + dz));
    }

    SoundFiles m_files;
    FakeWorld m_world;
    Catalogue m_catalogue;
};

TEST_F(SoundProtocolTest, IntSettingsReadTheLeadingNumberElse100)
{
    struct Case
    {
        const char* text;
        int value;
    };
    // Leading blanks and a sign are accepted, and reading stops at the first character that is no
    // digit, so " 50abc" gives 50. Text without digits falls back to 100, and so does a number too
    // large for an int: 2147483648 is one over the limit and is not clamped.
    for (const Case c : {Case{"", 100}, Case{"abc", 100}, Case{"99999999999", 100}, Case{" 50abc", 50}, Case{"-3", -3},
                         Case{"+7", 7}, Case{"2147483647", 2147483647}, Case{"2147483648", 100}, Case{"-", 100}}) {
        SCOPED_TRACE(c.text);
        settings({{"battleSoundCreature", c.text}});
        EXPECT_EQ(g_sounds.getProtocolSoundSettings().creature, c.value);
    }
}

TEST_F(SoundProtocolTest, BoolSettingsKnowFourWordsAndTheConsoleDefaultFollowsItsKey)
{
    struct Case
    {
        const char* name;
        std::map<std::string, std::string> values;
        bool attack;
        bool console;
    };
    // The two flags are the expected own-attack and console values. A word the parser does not
    // know keeps the default, and the console default is itself the
    // soundNotificationUIInteractions value. In the fifth case "yes" is unknown, so the console
    // switch falls back to that key's "0" and is off.
    const Case cases[] = {
        {"upper case between blanks", {{"battleSoundOwnBattleSubChannelsAttack", " TRUE "}}, true, true},
        {"0 and false",
         {{"battleSoundOwnBattleSubChannelsAttack", "0"}, {"soundNotificationConsoleMessages", "False"}},
         false,
         false},
        {"another word keeps the default", {{"battleSoundOwnBattleSubChannelsAttack", "yes"}}, true, true},
        {"console default off", {{"soundNotificationUIInteractions", "false"}}, true, false},
        {"console default off, unknown word",
         {{"soundNotificationUIInteractions", "0"}, {"soundNotificationConsoleMessages", "yes"}},
         true,
         false},
        {"console set despite its default",
         {{"soundNotificationUIInteractions", "false"}, {"soundNotificationConsoleMessages", "1"}},
         true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings(c.values);
        EXPECT_EQ(g_sounds.getProtocolSoundSettings().ownAttack, c.attack);
        EXPECT_EQ(g_sounds.getProtocolSoundSettings().consoleMessages, c.console);
    }
}

TEST_F(SoundProtocolTest, AVolumeOfOneOrLessSilencesAndOthersScaleTheGain)
{
    struct Case
    {
        const char* volume;
        float gain; // 0: nothing plays
    };
    // Volumes are percentages: 2 plays at 0.02, while 1 is silent instead of playing at 0.01.
    // Above 100 the gain stays at 1, as 250 shows.
    for (const Case c : {Case{"0", 0}, Case{"1", 0}, Case{"2", 0.02f}, Case{"100", 1.0f}, Case{"250", 1.0f}}) {
        SCOPED_TRACE(c.volume);
        settings({{"battleSoundOwnBattle", c.volume}});
        // Each case announces the same effect, which would be refused within a second of the
        // previous play.
        Clocks::poll += 1000;
        const SoundSourcePtr played = announce(1, TypedEffects + 1, Listener);
        ASSERT_EQ(played != nullptr, c.gain > 0);
        if (played) {
            EXPECT_FLOAT_EQ(sourceGain(played), c.gain);
        }
    }
}

// Which switches each source and sound type answers to; empty: it always plays.
std::vector<std::string> switchesOf(int source, int type)
{
    const std::string console = "soundNotificationConsoleMessages";
    // These types answer to the same switches whatever the source is. Where two are listed, both
    // must be on, so turning off console messages alone silences all five notification types.
    switch (type) {
    case 9:
        return {"soundFoodAndBeverages"};
    case 10:
        return {"soundMoveItem"};
    case 12:
        return {"soundUIsubChannelsInteractions"};
    case 16:
        return {"soundUIsubChannelsVipLoginLogout"};
    case 13:
        return {"soundNotificationsubChannelsPrivateMessages", console};
    case 14:
        return {"soundNotificationsubChannelsLocalChat", console};
    case 15:
        return {"soundNotificationsubChannelsParty", console};
    case 17:
        return {"soundNotificationsubChannelsRaidAnnouncements", console};
    case 18:
        return {"soundNotificationsubChannelsSystemAnnouncements", console};
    default:
        break;
    }
    // Types 0, 8, 11 and 19 have no switch at all.
    if (type < 1 || type > 7) return {};
    // Rows: sources 1 to 3; columns: types 1 to 7.
    static const std::array<std::array<const char*, 7>, 3> battle = {{
        {"battleSoundOwnBattleSubChannelsAttack", "battleSoundOwnBattleSoundSubChannelsHealing",
         "battleSoundOwnBattleSoundSubChannelsSupport", "battleSoundOwnBattleSoundSubChannelsWeapons", "", "",
         "battleSoundOwnBattleSoundSubChannelsWeapons"},
        {"battleSoundOtherPlayersSubChannelsAttack", "battleSoundOtherPlayersSubChannelsHealing",
         "battleSoundOtherPlayersSubChannelsSupport", "battleSoundOtherPlayersSubChannelsWeapons",
         "battleSoundCreatureSubChannelsNoises", "battleSoundCreatureSubChannelsNoisesDeath",
         "battleSoundOtherPlayersSubChannelsWeapons"},
        {"battleSoundCreatureSubChannelsAttacksAndSpells", "battleSoundCreatureSubChannelsAttacksAndSpells",
         "battleSoundCreatureSubChannelsAttacksAndSpells", "battleSoundCreatureSubChannelsAttacksAndSpells",
         "battleSoundCreatureSubChannelsNoises", "battleSoundCreatureSubChannelsNoisesDeath",
         "battleSoundCreatureSubChannelsAttacksAndSpells"},
    }};
    // Sources 0 and 4 lie outside the table, so their battle types have no switch.
    if (source < 1 || source > 3) return {};
    // Sources and types count from 1 and the table from 0: source 2 with type 5 reads
    // battle[1][4], the creature noises switch. A blank entry becomes an empty list, meaning that
    // no switch applies.
    const char* key = battle[source - 1][type - 1];
    return *key ? std::vector<std::string>{key} : std::vector<std::string>{};
}

TEST_F(SoundProtocolTest, EachSourceAndTypeAnswersToItsOwnSwitches)
{
    // Both ranges run past the known values on each side, so sources and types without a switch
    // are checked as well.
    for (int source = 0; source <= 4; ++source) {
        for (int type = 0; type <= 19; ++type) {
            SCOPED_TRACE(testing::Message() << "source " << source << ", type " << type);
            const auto mine = switchesOf(source, type);
            const uint16_t effect = TypedEffects + type;

            // With every other switch off the sound must still be enabled, which shows that it
            // depends on nothing beyond its own switches.
            std::map<std::string, std::string> onlyMine;
            for (const auto& key : SwitchKeys) onlyMine[key] = "false";
            for (const auto& key : mine) onlyMine[key] = "true";
            settings(onlyMine);
            EXPECT_TRUE(g_sounds.isProtocolSoundEnabled(source, effect)) << "every other switch off";

            // The reverse check: with everything on except one of its own switches the sound must
            // be off, so each switch is needed by itself. Combinations that always play skip this
            // loop.
            for (const auto& key : mine) {
                std::map<std::string, std::string> allButOne;
                for (const auto& other : SwitchKeys) allButOne[other] = "true";
                allButOne[key] = "false";
                settings(allButOne);
                EXPECT_FALSE(g_sounds.isProtocolSoundEnabled(source, effect)) << key << " off";
            }
        }
    }
}

TEST_F(SoundProtocolTest, AnEffectRepeatsOnlyAfterASecondAndARefusedOneIsNotRemembered)
{
    // The times below are absolute offsets from the first play. The refusal at 999 ms must not
    // restart the second, or the announcement at 1000 ms would be refused too.
    const int64_t start = Clocks::poll;
    EXPECT_NE(announce(1, TypedEffects + 1, Listener), nullptr);
    Clocks::poll = start + 999;
    EXPECT_EQ(announce(1, TypedEffects + 1, Listener), nullptr);
    Clocks::poll = start + 1000;
    EXPECT_NE(announce(1, TypedEffects + 1, Listener), nullptr);

    // Effect 102 is refused because its channel is off. It then plays with the clock unmoved once
    // the channel is on, so the refused attempt left no time behind.
    g_sounds.getChannel(Main)->disable();
    Clocks::poll += 5000;
    EXPECT_EQ(announce(1, TypedEffects + 2, Listener), nullptr);
    g_sounds.getChannel(Main)->enable();
    EXPECT_NE(announce(1, TypedEffects + 2, Listener), nullptr);
    EXPECT_FALSE(g_sounds.wasRecentlyPlayed(TypedEffects + 3));
}

TEST_F(SoundProtocolTest, GainFallsWithDistanceUpToEightTilesOnAnyFloor)
{
    // A channel gain other than 1 shows that it multiplies the distance gain: four tiles away
    // gives 0.5 × 0.5 = 0.25.
    g_sounds.getChannel(Main)->setGain(0.5f);
    // x: the source's position, the pan (x offset × 0.125) truncated toward zero.
    struct Case
    {
        const char* name;
        Position position;
        float gain; // before the channel's; 0: nothing plays
        int x;
    };
    // The gain is 1 - distance / 8, so four tiles give 0.5, and exactly eight give 0, raised to
    // the floor of 0.001. One tile further to the side the distance is the root of 65, about 8.06,
    // and nothing plays. The floor number does not count towards the distance.
    const Case cases[] = {
        {"on the listener's tile", at(0, 0), 1.0f, 0}, {"four tiles east", at(4, 0), 0.5f, 0},
        {"eight tiles north", at(0, -8), 0.001f, 0},   {"eight tiles west", at(-8, 0), 0.001f, -1},
        {"eight tiles east", at(8, 0), 0.001f, 1},     {"8.06 tiles away", at(8, 1), 0.0f, 0},
        {"another floor", at(0, 0, -1), 1.0f, 0},      {"not a map position", Position(), 0.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clocks::poll += 1000;
        const SoundSourcePtr played = announce(1, TypedEffects + 1, c.position);
        ASSERT_EQ(played != nullptr, c.gain > 0);
        if (!played) continue;
        EXPECT_FLOAT_EQ(sourceGain(played), c.gain * 0.5f);
        // Only the east-west offset moves the source: four tiles east is 4 × 0.125 = 0.5, cut to
        // 0, and eight tiles north also stays at 0.
        EXPECT_EQ(sourcePosition(played), (std::vector<float>{static_cast<float>(c.x), 0.0f, 0.0f}));
        EXPECT_EQ(played->getChannel(), Main);
        EXPECT_EQ(played->getName(), "/sounds/1310/hit.ogg");
    }
}

TEST_F(SoundProtocolTest, SilentAnnouncementsPlayAndRecordNothing)
{
    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        uint16_t effect;
        bool secondary;
    };
    // Each case has a single reason to stay silent. The first leaves the party switch on, so only
    // the console switch can refuse it, and the fifth is a secondary announcement because only
    // those use channel 12.
    const Case cases[] = {
        {"party without console messages",
         [] {
             settings({{"soundNotificationsubChannelsParty", "true"}, {"soundNotificationConsoleMessages", "false"}});
         },
         TypedEffects + 15, false},
        {"unknown effect id", [] {}, UnknownEffect, false},
        {"an effect without a sound", [] {}, 98, false},
        {"channel 3 disabled", [] { g_sounds.getChannel(Main)->disable(); }, TypedEffects + 1, false},
        {"channel 12 disabled", [] { g_sounds.getChannel(Secondary)->disable(); }, TypedEffects + 1, true},
        {"no local player", [this] { m_world.player.reset(); }, TypedEffects + 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_sounds.stopAll();
        c.arrange();
        Clocks::poll += 1000;
        EXPECT_EQ(announce(1, c.effect, Listener, c.secondary), nullptr);
        EXPECT_TRUE(g_sounds.getSoundEvents().empty());
        // Undoes what the case arranged, such as a disabled channel or the removed player. SetUp
        // follows even after the last case, because gtest runs TearDown once more when the test
        // ends.
        TearDown();
        SetUp();
    }
}

TEST_F(SoundProtocolTest, PlayedAnnouncementsAreRecorded)
{
    // The two announcements use different effects, so the second needs no clock step to get past
    // the one-second limit.
    ASSERT_NE(announce(2, TypedEffects + 1, at(4, 0)), nullptr);
    ASSERT_NE(announce(3, TypedEffects + 5, at(0, 2), true), nullptr);
    const auto& events = g_sounds.getSoundEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].soundEffectId, TypedEffects + 1);
    EXPECT_EQ(events[0].soundSource, 2);
    EXPECT_EQ(events[0].channelId, Main);
    EXPECT_FALSE(events[0].secondary);
    EXPECT_FLOAT_EQ(events[0].gain, 0.5f);
    EXPECT_FLOAT_EQ(events[0].distance, 4.0f);
    EXPECT_EQ(events[1].audioFileId, 950);
    EXPECT_EQ(events[1].channelId, Secondary);
    EXPECT_TRUE(events[1].secondary);
    // Two tiles away: 1 - 2 / 8 = 0.75.
    EXPECT_FLOAT_EQ(events[1].gain, 0.75f);
    EXPECT_EQ(events[1].position, at(0, 2));
    EXPECT_EQ(events[1].fileName, "hit.ogg");
}

// The wave file is complete once the device closes, so this reopens it.
class AnnouncementOutputTest : public SoundProtocolTest
{
protected:
    // The left and right channels' RMS while the announcement plays.
    std::pair<double, double> record(const Position& position)
    {
        // Reopening empties the played list and starts the recording without sources from before.
        g_sounds.reopenDevice("");
        // The fixture's 0.1 s file is too short to measure well, so a one-second tone is used. It
        // is mono because OpenAL pans mono sounds by position, while stereo ones normally keep
        // their own channels.
        m_files.tone("sounds/1310/long.ogg", {.channels = 1, .seconds = 1.0, .amplitude = 0.5});
        m_catalogue.sound(951, "long.ogg");
        // Added to the fixture's entries and loaded with them. Type 1 from source 1 answers to the
        // own-attack switch, which is on by default.
        m_catalogue.effect(97, 1, 951);
        EXPECT_TRUE(m_catalogue.load(m_files));
        EXPECT_TRUE(g_sounds.isProtocolSoundEnabled(1, 97));
        g_sounds.playProtocolSoundEffect(1, 97, position);
        pollFor(1200ms);
        // Closes the device so that the wave file is complete; sox then reads the same file once
        // per channel.
        g_sounds.terminate();
        const auto left = soxStat(waveOutput(), 1);
        const auto right = soxStat(waveOutput(), 2);
        g_sounds.setAudioEnabled(true);
        g_sounds.init();
        // The test records twice with the same effect, and this step keeps the second announcement
        // clear of the one-second limit.
        Clocks::poll += 2000;
        // Negative values fail the caller's first ASSERT, so a failed sox run cannot pass for
        // silence.
        if (!left || !right) return {-1, -1};
        return {left->rms, right->rms};
    }
};

// The pan is truncated toward zero: an effect four tiles east is heard in the middle, one
// the whole eight tiles east on the right (and quiet: its gain is the 0.001 floor).
TEST_F(AnnouncementOutputTest, OnlyAnEffectEightTilesToTheSideIsPanned)
{
    const auto [nearLeft, nearRight] = record(at(4, 0));
    // Rules out silence first, since two silent channels would also count as equal in the next
    // check.
    ASSERT_GT(nearLeft, 0.02);
    EXPECT_NEAR(nearLeft, nearRight, nearLeft * 0.02);

    // At the 0.001 floor a tone of amplitude 0.5 shrinks to about 0.0005, so the test compares the
    // two sides by ratio and not against a fixed level.
    const auto [farLeft, farRight] = record(at(8, 0));
    ASSERT_GT(farRight, 0.0);
    EXPECT_GT(farRight, farLeft * 1.3) << "left " << farLeft << ", right " << farRight;
}

} // namespace
