#include <gtest/gtest.h>

#include "framework/core/configmanager.h"
#include "framework/sound/soundchannel.h"
#include "framework/sound/soundsource.h"
#include "framework/sound/soundworld.h"
#include "support/logcapture.h"

namespace {

using namespace soundfixture;

constexpr Position Listener{300, 300, 7};

class SoundDebugTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Clocks::drive();
        Clocks::poll += 20000;
        g_configs.init();
        g_sounds.setProtocolVersion(1310);
        m_files.tone("sounds/1310/hum.ogg", {.seconds = 0.1});
        g_sounds.preload("/sounds/1310/hum.ogg");
        m_files.tone("buzz.ogg", {.seconds = 0.1});
        g_sounds.preload("buzz");
        m_catalogue.sound(960, "hum.ogg");
        m_catalogue.effect(40, 1, 960);
        m_world.player = Listener;
        g_sounds.setWorldView(&m_world);
    }
    void TearDown() override
    {
        if (g_sounds.isDebugMode()) g_sounds.toggleDebugMode();
        g_configs.init();
        g_sounds.setWorldView(nullptr);
        Catalogue().load(m_files);
        g_sounds.setProtocolVersion(0);
        g_sounds.stopAll();
        pollOnce();
    }
    static Position at(int dx, int dy) { return Position(Listener.x + dx, Listener.y + dy, Listener.z); }
    static void record(uint16_t effect) { g_sounds.recordSoundEvent(1, effect, 960, Listener, 3, 0.5f, 0.0f, false); }

    SoundFiles m_files;
    FakeWorld m_world;
    Catalogue m_catalogue;
};

TEST_F(SoundDebugTest, MasterVolumeIsClampedToPercent)
{
    struct Case
    {
        const char* text;
        int volume;
    };
    for (const Case c : {Case{"150", 100}, Case{"-3", 0}, Case{"", 100}, Case{"40", 40}, Case{"loud", 100}}) {
        SCOPED_TRACE(c.text);
        g_configs.init();
        g_configs.getSettings()->setValue("soundMaster", c.text);
        EXPECT_EQ(g_sounds.getDebugSnapshot().masterVolume, c.volume);
    }
}

TEST_F(SoundDebugTest, SourcesAddUpTheirActivityPerChannelAndInAll)
{
    for (int i = 0; i < 5; ++i) ASSERT_NE(g_sounds.playOnChannel(5, "buzz", 0.5f), nullptr);
    ASSERT_NE(g_sounds.playOnChannel(7, "buzz", 0.25f), nullptr);
    ASSERT_NE(g_sounds.play("buzz", 0.0f, 0.75f), nullptr);

    const SoundDebugSnapshot snapshot = g_sounds.getDebugSnapshot();
    EXPECT_TRUE(snapshot.audioEnabled);
    EXPECT_FLOAT_EQ(snapshot.masterActivity, 1.0f);
    EXPECT_EQ(snapshot.totalSources, 7);
    ASSERT_EQ(snapshot.channels.size(), 12u);
    EXPECT_EQ(snapshot.channels[4].name, "Item");
    EXPECT_EQ(snapshot.channels[4].activeSources, 5);
    EXPECT_FLOAT_EQ(snapshot.channels[4].activity, 1.0f);
    EXPECT_EQ(snapshot.channels[6].activeSources, 1);
    EXPECT_FLOAT_EQ(snapshot.channels[6].activity, 0.25f);

    ASSERT_EQ(snapshot.sources.size(), 7u);
    EXPECT_EQ(snapshot.sources[0].kind, "direct") << "the loudest first";
    EXPECT_EQ(snapshot.sources[0].channelName, "Direct");
    EXPECT_FLOAT_EQ(snapshot.sources[0].gain, 0.75f);
    EXPECT_EQ(snapshot.sources[1].channelId, 5);
    EXPECT_EQ(snapshot.sources[1].kind, "channel");
    const SoundSourceDebugInfo& own = snapshot.sources.back();
    EXPECT_EQ(own.channelId, 7);
    EXPECT_EQ(own.kind, "channel");
    EXPECT_EQ(own.channelName, "Own");
    EXPECT_EQ(own.name, "/buzz.ogg");
    EXPECT_TRUE(own.relative);
    EXPECT_FALSE(own.streaming);
}

TEST_F(SoundDebugTest, AmbienceSourcesAndStreamsAreListed)
{
    m_catalogue.stream(80, 6, {600}, {{1, 960}});
    m_world.tiles[at(3, 0)] = {599, 600};
    m_world.tiles[at(0, 5)] = {600};
    ASSERT_TRUE(m_catalogue.load(m_files));
    pollOnce();
    ASSERT_NE(g_sounds.playOnChannel(2, "buzz", 1.0f), nullptr);

    SoundDebugSnapshot snapshot = g_sounds.getDebugSnapshot();
    ASSERT_EQ(snapshot.sources.size(), 2u);
    EXPECT_EQ(snapshot.sources[0].kind, "ambient") << "louder than the ambience";
    EXPECT_EQ(snapshot.sources[1].kind, "item-ambient");
    EXPECT_EQ(snapshot.sources[1].channelId, 2);
    EXPECT_TRUE(snapshot.sources[1].looping);

    ASSERT_EQ(snapshot.items.size(), 1u);
    const SoundItemDebugInfo& item = snapshot.items[0];
    EXPECT_EQ(item.itemId, 600) << "the first item of the tile that counts for the stream";
    EXPECT_EQ(item.effectId, 80);
    EXPECT_EQ(item.audioFileId, 960);
    EXPECT_EQ(item.itemCount, 2);
    EXPECT_FLOAT_EQ(item.distance, 3.0f);
    EXPECT_EQ(item.position, at(3, 0));
    EXPECT_EQ(item.fileName, "hum.ogg");

    m_world.tiles[at(3, 0)] = {599}; // not yet reported by the map
    snapshot = g_sounds.getDebugSnapshot();
    ASSERT_EQ(snapshot.items.size(), 1u);
    EXPECT_EQ(snapshot.items[0].itemId, 0);
}

TEST_F(SoundDebugTest, TheEventLogKeepsThe32NewestForTwoAndAHalfSeconds)
{
    for (uint16_t effect = 1; effect <= 33; ++effect) record(effect);
    SoundDebugSnapshot snapshot = g_sounds.getDebugSnapshot();
    ASSERT_EQ(snapshot.events.size(), 32u);
    EXPECT_EQ(snapshot.events.front().soundEffectId, 33) << "newest first";
    EXPECT_EQ(snapshot.events.back().soundEffectId, 2);
    EXPECT_EQ(snapshot.events.front().ageMs, 0);
    EXPECT_EQ(snapshot.events.front().fileName, "hum.ogg");

    g_sounds.stopAll();
    record(1);
    Clocks::poll += 1000;
    record(2);
    Clocks::poll += 1500;
    snapshot = g_sounds.getDebugSnapshot();
    ASSERT_EQ(snapshot.events.size(), 2u) << "2500 ms old is still kept";
    EXPECT_EQ(snapshot.events[0].ageMs, 1500);
    EXPECT_EQ(snapshot.events[1].ageMs, 2500);
    Clocks::poll += 1;
    snapshot = g_sounds.getDebugSnapshot();
    ASSERT_EQ(snapshot.events.size(), 1u);
    EXPECT_EQ(snapshot.events[0].soundEffectId, 2);

    g_sounds.recordSoundEvent(1, 3, 960, Position(), 3, -1.0f, 0.0f, false);
    EXPECT_EQ(g_sounds.getSoundEvents().size(), 1u) << "only map positions are recorded";
    g_sounds.recordSoundEvent(1, 4, 960, Listener, 3, -1.0f, 0.0f, false);
    EXPECT_EQ(g_sounds.getSoundEvents().back().gain, 0.0f);
}

TEST_F(SoundDebugTest, TheDebugModeLogsEachPlaybackInSixLines)
{
    g_sounds.toggleDebugMode();
    LogCapture log;
    g_sounds.logSoundPlayback(2, 40, 960, at(1, 1), 3, 0.5f);
    const std::vector<std::string> expected = {
        "============================",
        "=== Debug Sound Playback ===",
        "============================",
        "soundSource=2, soundEffectId=40, audioFileId=960, channelId=3",
        "soundPos=(301, 301, 7), playerPos=(300, 300, 7)",
        "distance=1.4142135623730951, gain=0.5",
    };
    EXPECT_EQ(log.messages(Fw::LogWarning), expected);

    log.restart();
    ASSERT_TRUE(m_catalogue.load(m_files));
    g_sounds.playProtocolSoundEffect(1, 40, at(0, 4));
    EXPECT_TRUE(log.contains("distance=4, gain=0.5")) << log.all();

    g_sounds.toggleDebugMode();
    log.restart();
    g_sounds.logSoundPlayback(2, 40, 960, at(1, 1), 3, 0.5f);
    EXPECT_EQ(log.all(), "");
}

} // namespace
