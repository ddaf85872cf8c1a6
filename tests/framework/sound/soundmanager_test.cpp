/*
 * Tests the shared sound manager g_sounds: switching devices, resolving and playing names,
 * caching, the poll interval and the clean-up of stopped sources. The manager outlives each test,
 * so the first fixture writes its sound files and installs the driven clocks beforehand, and
 * afterwards stops the sources and turns audio back on. Stopped sources stay on the played list
 * until a working poll, which is why tests move the clock by hand before checking it. The second
 * fixture measures real output: it reopens the device, plays, closes the device and has sox read
 * the wave file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <AL/al.h>

#include "framework/core/stats.h"
#include "framework/luaengine/luainterface.h"
#include "framework/sound/soundbuffer.h"
#include "framework/sound/soundchannel.h"
#include "framework/sound/soundfixture.h"
#include "framework/sound/soundsource.h"
#include "framework/sound/streamsoundsource.h"
#include "framework/sound/waveenvironment.h"
#include "framework/stdext/exception.h"
#include "support/logcapture.h"

namespace {

using namespace soundfixture;
using namespace std::chrono_literals;

class SoundManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The clock values are static and carry on from the previous test, so time never runs
        // backwards for the manager.
        Clocks::drive();
        m_files.tone("a.ogg", {.seconds = 0.3});
        m_files.tone("long.ogg", {.seconds = 1.5});
    }
    void TearDown() override
    {
        // stopAll only stops the sources; with audio on, the poll after it takes them off the
        // played list before the next test.
        g_sounds.stopAll();
        pollOnce();
        g_sounds.setAudioEnabled(true);
        if (!g_sounds.hasAudioDevice()) g_sounds.init();
    }

    // Outlives TearDown, so the files stay mounted until the last sources have been stopped.
    SoundFiles m_files;
};

TEST_F(SoundManagerTest, DevicesAndSwitching)
{
    const auto devices = g_sounds.getAudioDevices();
    EXPECT_NE(std::find(devices.begin(), devices.end(), "Wave File Writer"), devices.end());

    ALCdevice* const before = g_sounds.getDevice();
    EXPECT_TRUE(g_sounds.setAudioDevice(g_sounds.getAudioDevice()));
    EXPECT_EQ(g_sounds.getDevice(), before) << "the current name changes nothing";

    LogCapture log;
    // An unknown name still returns true, because the manager opens the default device instead and
    // logs a line.
    EXPECT_TRUE(g_sounds.setAudioDevice("nope"));
    EXPECT_TRUE(log.contains("Unable to open audio device 'nope', falling back to default")) << log.all();
    EXPECT_EQ(g_sounds.getAudioDevice(), "");

    for (const char* automatic : {"auto", "(auto-select)"}) {
        EXPECT_TRUE(g_sounds.setAudioDevice(automatic));
        EXPECT_EQ(g_sounds.getAudioDevice(), "");
    }
    EXPECT_TRUE(g_sounds.isAudioEnabled());
}

TEST_F(SoundManagerTest, PlayResolvesTheNameAndAppliesDefaults)
{
    // Zero for fade time, gain and pitch asks for the defaults, so gain and pitch come out as 1.
    // The bare name "a" gains the root slash and the extension.
    const auto source = g_sounds.play("a", 0.0f, 0.0f, 0.0f);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->getName(), "/a.ogg");
    EXPECT_FLOAT_EQ(source->getGain(), 1.0f);
    EXPECT_FLOAT_EQ(source->getPitch(), 1.0f);
    EXPECT_TRUE(source->isRelative());
    EXPECT_TRUE(isPlayed(source));

    const auto faded = g_sounds.play("a", 1.0f, 0.6f);
    EXPECT_FLOAT_EQ(faded->getGain(), 0.0f) << "a fade-in starts silent";
    EXPECT_EQ(faded->getFadeState(), SoundSource::FadingOn);

    LogCapture log;
    // Nothing is cached for this name, so play hands back a stream at once. The format error
    // reaches the log only when polling collects the decode.
    m_files.write("empty.ogg", "");
    EXPECT_NE(g_sounds.play("empty"), nullptr) << "a stream whose file fails later";
    ASSERT_TRUE(pollUntilDecoded());
    EXPECT_TRUE(log.contains("unknown sound file format /empty.ogg")) << log.all();
}

TEST_F(SoundManagerTest, PreloadCachesShortFilesOnly)
{
    g_sounds.preload("a");
    EXPECT_TRUE(g_sounds.isCached("/a.ogg"));
    g_sounds.preload("long");
    EXPECT_FALSE(g_sounds.isCached("/long.ogg")) << "over 100000 decoded bytes";
    {
        // A file without samples is not skipped quietly: filling its buffer fails and says so.
        m_files.tone("silence.ogg", {.seconds = 0});
        LogCapture log;
        g_sounds.preload("silence");
        EXPECT_FALSE(g_sounds.isCached("/silence.ogg"));
        EXPECT_TRUE(log.contains("Unable to fill audio buffer data for '/silence.ogg'")) << log.all();
    }

    const auto first = g_sounds.play("a");
    const auto second = g_sounds.play("a");
    // Sources made from the cache are plain ones sharing one buffer, while the uncached long file
    // has to be streamed.
    EXPECT_EQ(first->getKind(), SoundSource::PlainKind);
    EXPECT_NE(sourceInt(first, AL_BUFFER), 0);
    EXPECT_EQ(sourceInt(first, AL_BUFFER), sourceInt(second, AL_BUFFER)) << "one library buffer for every source";

    EXPECT_NE(std::dynamic_pointer_cast<StreamSoundSource>(g_sounds.play("long")), nullptr);
    // No poll has run since the stream started, so its decode still counts as pending.
    EXPECT_EQ(g_sounds.getPendingLoadCount(), 1u);

    try {
        // Unlike the file without samples, which is only logged, a missing file makes preload
        // throw.
        g_sounds.preload("missing");
        ADD_FAILURE() << "a missing file raised nothing";
    } catch (const stdext::exception& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("unable to open file '/missing.ogg'")) << e.what();
    }
}

TEST_F(SoundManagerTest, PollWorksEveryHundredMilliseconds)
{
    // This working poll fixes the time the interval is counted from. The poll at 99 ms is ignored
    // and must not restart the count, or the one at 100 ms would be ignored too.
    pollOnce();
    const auto source = g_sounds.play("a");
    source->stop();

    Clocks::poll += 99;
    g_sounds.poll();
    EXPECT_TRUE(isPlayed(source)) << "99 ms after the last working poll";
    Clocks::poll += 1;
    g_sounds.poll();
    EXPECT_FALSE(isPlayed(source));
    EXPECT_NE(g_stats.get(Stats::MainLoop, 0, false).find("PollSounds"), std::string::npos);
}

TEST_F(SoundManagerTest, MoreThanTwentyFiveDropsCollectScriptGarbage)
{
    g_lua.init();
    // With automatic collection stopped, the unreachable proxy's __gc runs only on an explicit
    // collection, so the flag shows whether the manager asked for one.
    g_lua.loadBuffer("collectgarbage('stop') collected = false "
                     "local p = newproxy(true) getmetatable(p).__gc = function() collected = true end p = nil",
                     "gc probe");
    g_lua.safeCall(0, 0);
    auto collected = [] {
        g_lua.getGlobal("collected");
        return g_lua.popBoolean();
    };
    g_sounds.preload("a");
    auto dropSources = [](int count) {
        for (int i = 0; i < count; ++i) g_sounds.play("a")->stop();
        pollOnce();
    };

    // The count lives in the shared manager and may not start at zero. Drop one source, then read
    // it: at 5, for instance, 20 more make 25.
    dropSources(1);
    const int toTwentyFive = 25 - g_sounds.getDroppedSinceCollect();
    ASSERT_GE(toTwentyFive, 0);
    dropSources(toTwentyFive);
    EXPECT_EQ(g_sounds.getDroppedSinceCollect(), 25);
    EXPECT_FALSE(collected());

    dropSources(1);
    EXPECT_TRUE(collected()) << "the 26th drop collects";
    EXPECT_EQ(g_sounds.getDroppedSinceCollect(), 0);
    g_lua.terminate();
}

TEST_F(SoundManagerTest, StopAllLeavesStoppedSourcesForThePoll)
{
    const auto source = g_sounds.play("a");
    source->setLooping(true);
    const auto channel = g_sounds.getChannel(7);
    channel->enqueue("a");
    g_sounds.stopAll();
    EXPECT_TRUE(isPlayed(source));
    EXPECT_FALSE(source->isPlaying());
    EXPECT_TRUE(channel->getQueue().empty());
    pollOnce();
    EXPECT_FALSE(isPlayed(source));
}

TEST_F(SoundManagerTest, DisabledAudioPlaysNothingUntilEnabled)
{
    const auto source = g_sounds.play("a");
    source->setLooping(true);
    g_sounds.disableAudio();
    EXPECT_FALSE(g_sounds.isAudioEnabled());
    EXPECT_TRUE(g_sounds.hasAudioDevice());
    EXPECT_EQ(g_sounds.play("a"), nullptr);
    // Reads the state from the library itself, so the source is known to be silent and not just
    // marked as stopped.
    EXPECT_EQ(sourceInt(source, AL_SOURCE_STATE), AL_STOPPED) << "switching audio off silences what plays";

    pollOnce();
    EXPECT_TRUE(isPlayed(source)) << "the poll does nothing while audio is off";
    g_sounds.enableAudio();
    // The clock moved during the disabled poll as well, but the stopped source is dropped only now
    // that audio is on.
    pollOnce();
    EXPECT_FALSE(isPlayed(source));
}

TEST_F(SoundManagerTest, ReopenWaitsForPendingDecodesAndDropsEverything)
{
    g_sounds.preload("a");
    const auto stream = g_sounds.play("long");
    // Makes sure a decode is in flight, so that reopening has something to wait for.
    ASSERT_EQ(g_sounds.getPendingLoadCount(), 1u);
    g_sounds.reopenDevice("");
    EXPECT_TRUE(g_sounds.hasAudioDevice());
    EXPECT_EQ(g_sounds.getPendingLoadCount(), 0u);
    EXPECT_TRUE(g_sounds.getPlayedSources().empty());
    EXPECT_FALSE(g_sounds.isCached("/a.ogg"));
}

// The wave file is complete once the device closes, so these tests reopen it.
class WaveOutputTest : public SoundManagerTest
{
protected:
    std::optional<SoxStat> record(const std::function<void()>& play)
    {
        // Reopening drops all played sources, so the recording holds only what play starts.
        // Terminating closes the device and completes the file before sox reads it, and init then
        // opens it again. The 1200 ms of real time cover the one-second tone.
        g_sounds.reopenDevice("");
        play();
        pollFor(1200ms);
        g_sounds.terminate();
        const auto stat = soxStat(waveOutput());
        g_sounds.setAudioEnabled(true);
        g_sounds.init();
        return stat;
    }
};

TEST_F(WaveOutputTest, ToneIsHeardAndASilentChannelStaysSilent)
{
    m_files.tone("tone.ogg", {.channels = 1, .seconds = 1.0, .frequency = 440.0, .amplitude = 0.5});

    // A failed ASSERT inside the lambda leaves only the lambda, so record still closes and reopens
    // the device.
    const auto heard = record([] { ASSERT_NE(g_sounds.play("tone"), nullptr); });
    ASSERT_TRUE(heard.has_value());
    EXPECT_GT(heard->rms, 0.05);
    EXPECT_GT(heard->maximum, 0.2);

    const auto silent = record([] {
        const auto channel = g_sounds.getChannel(1);
        channel->setGain(0.0f);
        ASSERT_NE(channel->play("tone"), nullptr);
        ASSERT_NE(g_sounds.playOnChannel(1, "tone", 1.0f), nullptr);
    });
    ASSERT_TRUE(silent.has_value());
    // soxStat gives -1 for a figure it cannot find, so exactly 0 means that sox measured silence.
    EXPECT_EQ(silent->maximum, 0.0);
    // TearDown does not touch channel gains, so the channel is restored here for later tests.
    g_sounds.getChannel(1)->setGain(1.0f);
}

} // namespace
