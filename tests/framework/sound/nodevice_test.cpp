/*
 * Covers the sound manager when no audio device can be opened. The output is a wave file in a
 * folder that does not exist yet, so opening fails until a test creates that folder. The first
 * test reads the default channel snapshot; the second shows that calls do nothing without a
 * device, then creates the folder and brings the sound up. Their order matters, because both use
 * the same global manager.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "framework/core/eventdispatcher.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/core/stats.h"
#include "framework/sound/soundchannel.h"
#include "framework/sound/soundfixture.h"
#include "support/logcapture.h"

namespace {

using namespace soundfixture;

// The wave writer cannot create its file while the folder is missing: no device opens.
class NoDeviceTest : public ::testing::Test
{
protected:
    // The writer is pointed at its file before any test calls init(), so the first attempt to open
    // a device already meets the missing folder.
    static void SetUpTestSuite()
    {
        configureWaveWriter(folder() / "out.wav");
        g_resources.init(nullptr);
        g_dispatcher.init(2);
        becomeLogicThread();
    }
    static void TearDownTestSuite()
    {
        g_sounds.terminate();
        g_dispatcher.shutdown();
        g_resources.terminate();
    }
    static std::filesystem::path folder()
    {
        // The static directory is made once and shared by the suite. Only the path of the
        // subfolder is returned; nothing is created here.
        static testing_fs::TempDir root;
        return root / "later";
    }

    SoundFiles m_files;
};

// Before any channel exists: the next test makes one.
TEST_F(NoDeviceTest, SnapshotWithoutDeviceListsTheTwelveChannelsAtTheirDefaults)
{
    g_sounds.init();
    ASSERT_FALSE(g_sounds.hasAudioDevice());
    const SoundDebugSnapshot snapshot = g_sounds.getDebugSnapshot();
    EXPECT_FALSE(snapshot.audioEnabled);
    EXPECT_EQ(snapshot.totalSources, 0);
    ASSERT_EQ(snapshot.channels.size(), 12u);
    for (int id = 1; id <= 12; ++id) {
        // Channel ids start at 1 and the list at 0, so id 12 is found at index 11.
        const SoundChannelDebugInfo& channel = snapshot.channels[id - 1];
        EXPECT_EQ(channel.id, id);
        EXPECT_EQ(channel.name, SoundManager::getChannelTypeName(id));
        EXPECT_FLOAT_EQ(channel.gain, 1.0f);
        EXPECT_TRUE(channel.enabled);
        EXPECT_EQ(channel.activeSources, 0);
    }
    EXPECT_EQ(snapshot.channels[11].name, "Secondary");
}

TEST_F(NoDeviceTest, WithoutDeviceNothingPlaysUntilADeviceOpensAndAudioIsEnabled)
{
    Clocks::drive();
    m_files.tone("a.ogg", {.seconds = 0.1});

    LogCapture log;
    g_sounds.init();
    EXPECT_TRUE(log.contains("Unable to open audio device")) << log.all();
    EXPECT_FALSE(g_sounds.hasAudioDevice());
    EXPECT_FALSE(g_sounds.isAudioEnabled());

    EXPECT_EQ(g_sounds.play("a"), nullptr);
    EXPECT_EQ(g_sounds.createSoundSource("a"), nullptr);
    EXPECT_EQ(g_sounds.createSoundEffect(), nullptr);
    // Without a device even the missing file must pass quietly: an exception here would fail the
    // test.
    g_sounds.preload("a");
    g_sounds.preload("missing");
    EXPECT_FALSE(g_sounds.isCached("/a.ogg"));

    // Clears the statistics first, so that a PollSounds entry could only come from the poll that
    // follows.
    g_stats.clearAll();
    pollOnce();
    EXPECT_EQ(g_stats.get(Stats::MainLoop, 0, false).find("PollSounds"), std::string::npos);

    // The channel object is available without a device, but it plays nothing, and its queue is
    // empty after stopAll().
    const auto channel = g_sounds.getChannel(5);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->play("a"), nullptr);
    channel->enqueue("a");
    g_sounds.stopAll();
    EXPECT_TRUE(channel->getQueue().empty());

    // From here on the wave writer can create its file. That alone opens nothing: both "" and
    // "auto" count as the name already in use and return false.
    std::filesystem::create_directories(folder());
    for (const char* current : {"", "auto"}) {
        EXPECT_FALSE(g_sounds.setAudioDevice(current)) << "the current name with no device open: '" << current << "'";
        EXPECT_FALSE(g_sounds.hasAudioDevice()) << "nothing opened for '" << current << "'";
    }
    EXPECT_TRUE(g_sounds.setAudioDevice("nope")) << "another name opens, falling back to the default";
    EXPECT_TRUE(g_sounds.hasAudioDevice());
    EXPECT_EQ(g_sounds.getAudioDevice(), "");
    EXPECT_FALSE(g_sounds.isAudioEnabled()) << "a failed start leaves audio off";
    EXPECT_EQ(g_sounds.play("a"), nullptr);

    // Opening the device late does not switch audio on. This separate call does, and only then
    // does the same play() return a source.
    g_sounds.enableAudio();
    EXPECT_TRUE(g_sounds.isAudioEnabled());
    EXPECT_NE(g_sounds.play("a"), nullptr);
}

} // namespace
