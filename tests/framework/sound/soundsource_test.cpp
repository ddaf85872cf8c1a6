/*
 * Drives single sound sources through g_sounds and checks both what the object reports and what
 * OpenAL holds for it. Sources from play join the played list, which pollOnce updates; sources
 * from createSoundSource stay outside it and change only when a test calls them. Fades follow
 * Clocks::fade, which a test advances by hand before polling, while stream ends and underruns need
 * real playback and so use sleeps with a deadline. Stream files arrive later than the call that
 * asks for them, so pollUntilDecoded comes before any check of the queue.
 */
#include <gtest/gtest.h>

#include <chrono>

#include <AL/al.h>

#include "framework/sound/soundbuffer.h"
#include "framework/sound/soundfixture.h"
#include "framework/sound/soundsource.h"
#include "framework/sound/streamsoundsource.h"
#include "support/logcapture.h"

namespace {

using namespace soundfixture;
using namespace std::chrono_literals;

class SoundSourceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Clocks::drive();
        m_files.tone("blip.ogg", {.seconds = 0.2});
        // With the tone cached first, a source made from it has its buffer at once and needs no
        // wait for a decode.
        g_sounds.preload("blip");
    }
    void TearDown() override
    {
        // g_sounds outlives the single test. The poll after stopAll lets the played list drop the
        // stopped sources, so the next test does not inherit them.
        g_sounds.stopAll();
        pollOnce();
    }

    // A cached sound that loops, so that it plays for as long as a test needs.
    SoundSourcePtr playLooping(float gain)
    {
        SoundSourcePtr source = g_sounds.play("blip", 0.0f, gain);
        // ASSERT_NE returns without a value and cannot be used in a function that returns one,
        // hence the soft check and the null test after it.
        EXPECT_NE(source, nullptr);
        if (source) source->setLooping(true);
        return source;
    }

    // GoogleTest builds a new fixture for each test, so a test must write every tone it names
    // other than blip.
    SoundFiles m_files;
};

TEST_F(SoundSourceTest, NewSourceSetsReferenceDistanceAndCountsAsPlaying)
{
    // Built directly and not by g_sounds, so the reference distance read below comes from the
    // source's own construction.
    const auto source = std::make_shared<SoundSource>();
    ASSERT_NE(source->getSourceId(), 0u);
    ALfloat distance = 0;
    alGetSourcef(source->getSourceId(), AL_REFERENCE_DISTANCE, &distance);
    EXPECT_FLOAT_EQ(distance, 128.0f);
    EXPECT_TRUE(source->isPlaying()) << "a never-started source plays";
    source->play();
    source->stop();
    EXPECT_FALSE(source->isPlaying());
}

TEST_F(SoundSourceTest, StopDetachesTheBufferForGood)
{
    const auto source = g_sounds.createSoundSource("blip");
    ASSERT_NE(source->getBuffer(), nullptr);
    source->play();
    source->stop();
    // Both sides have to let go: the object's pointer and the library's AL_BUFFER, where 0 means
    // that no buffer is attached.
    EXPECT_EQ(source->getBuffer(), nullptr);
    EXPECT_EQ(sourceInt(source, AL_BUFFER), 0);
    source->play();
    EXPECT_EQ(sourceInt(source, AL_SOURCE_STATE), AL_STOPPED) << "a stopped plain source has nothing left to play";
}

TEST_F(SoundSourceTest, FadeInRisesWithTheClock)
{
    const auto source = playLooping(0.8f);
    // The gain held at this moment, 0.8, becomes the target, and the source falls silent at once,
    // before any poll.
    source->setFading(SoundSource::FadingOn, 2.0f);
    EXPECT_FLOAT_EQ(source->getGain(), 0.0f);

    // 1000 of 2000 ms is half of the fade: 0.5 * 0.8 = 0.4.
    Clocks::fade += 1000;
    pollOnce();
    EXPECT_NEAR(source->getGain(), 0.4f, 1e-4);

    // At 1999 ms the gain is about 0.7996, still short of the target; the last millisecond
    // completes the fade and clears its state.
    Clocks::fade += 999;
    pollOnce();
    EXPECT_LT(source->getGain(), 0.8f);
    Clocks::fade += 1;
    pollOnce();
    EXPECT_FLOAT_EQ(source->getGain(), 0.8f);
    EXPECT_EQ(source->getFadeState(), SoundSource::NoFading);
    // Read back from OpenAL, since getGain alone would not show that the faded value reached the
    // library.
    ALfloat libraryGain = 0;
    alGetSourcef(source->getSourceId(), AL_GAIN, &libraryGain);
    EXPECT_FLOAT_EQ(libraryGain, 0.8f);
}

TEST_F(SoundSourceTest, FadeOutEndsStoppedAtItsGainAndIsDropped)
{
    const auto source = playLooping(0.8f);
    source->setFading(SoundSource::FadingOff, 1.0f);

    Clocks::fade += 500;
    pollOnce();
    EXPECT_NEAR(source->getGain(), 0.4f, 1e-4);
    EXPECT_TRUE(isPlayed(source));

    // The poll that completes a fade-out does three things: it stops the source, puts back the
    // gain the fade started from, and drops the source from the played list.
    Clocks::fade += 500;
    pollOnce();
    EXPECT_FLOAT_EQ(source->getGain(), 0.8f);
    EXPECT_FALSE(source->isPlaying());
    EXPECT_FALSE(isPlayed(source));
}

// A fade started during another moves its start back by the share of the new fade
// time that the running one had left (a fade-in) or had done (a fade-out), and takes
// the gain faded so far as its fade gain.
TEST_F(SoundSourceTest, InterruptedFadeTakesTheFadedGain)
{
    struct Case
    {
        const char* name;
        SoundSource::FadeState first;
        int64_t elapsed; // ms into the first 2 s fade
        SoundSource::FadeState second;
        float fadedGain;   // the gain when the second fade starts
        float gainAtStart; // at the first poll: the second fade's start lies this far back
        // What the moved start leaves of the 2000 ms: 2000 - 1000 = 1000 in the first case, 2000 -
        // 500 = 1500 in the second.
        int64_t restOfFade;
        bool playsAfter;
    };
    const Case cases[] = {
        // Half-way through a fade-in: back by half of the fade-out, from 0.4.
        {"fade-out half-way through a fade-in", SoundSource::FadingOn, 1000, SoundSource::FadingOff, 0.4f, 0.5f * 0.4f,
         1000, false},
        // A quarter into a fade-out: back by a quarter of the fade-in, from 0.6.
        {"fade-in a quarter into a fade-out", SoundSource::FadingOff, 500, SoundSource::FadingOn, 0.6f, 0.25f * 0.6f,
         1500, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto source = playLooping(0.8f);
        source->setFading(c.first, 2.0f);
        Clocks::fade += c.elapsed;
        pollOnce();
        ASSERT_NEAR(source->getGain(), c.fadedGain, 1e-4);

        // The clock stands still between this call and the poll, so the gain read next shows the
        // moved start alone: 0.4 * (1 - 1000/2000) = 0.2 for the fade-out, 0.6 * 500/2000 = 0.15
        // for the fade-in.
        source->setFading(c.second, 2.0f);
        pollOnce();
        EXPECT_NEAR(source->getGain(), c.gainAtStart, 1e-4);
        Clocks::fade += c.restOfFade;
        pollOnce();
        EXPECT_FLOAT_EQ(source->getGain(), c.fadedGain) << "ends at the gain the second fade started from";
        EXPECT_EQ(source->getFadeState(), SoundSource::NoFading);
        EXPECT_EQ(source->isPlaying(), c.playsAfter);
        // The fade-in case ends with a looping source that would otherwise play on beside the next
        // case.
        source->stop();
    }

    // Fades of no length are over at once; the fade-in left the gain at 0, the fade-out's gain.
    const auto other = playLooping(0.5f);
    other->setFading(SoundSource::FadingOn, 0.0f);
    other->setFading(SoundSource::FadingOff, 0.0f);
    pollOnce();
    EXPECT_FLOAT_EQ(other->getGain(), 0.0f);
    EXPECT_FALSE(other->isPlaying());
}

TEST_F(SoundSourceTest, SourceOutsideThePlayedListNeverFades)
{
    const auto source = g_sounds.createSoundSource("blip");
    source->setGain(0.8f);
    source->setFading(SoundSource::FadingOn, 0.05f);
    // 1000 ms is far past the 50 ms fade. A source in the played list would be back at 0.8 after
    // this poll; this one keeps the 0 that setFading gave it.
    Clocks::fade += 1000;
    pollOnce();
    EXPECT_FLOAT_EQ(source->getGain(), 0.0f);
}

TEST_F(SoundSourceTest, StreamStartsWhenItsFileArrives)
{
    m_files.tone("long.ogg", {.channels = 1, .seconds = 6.0});
    // The cast gives null for a cached sound, so the assertion below also checks that a stream was
    // chosen.
    const auto source = std::dynamic_pointer_cast<StreamSoundSource>(g_sounds.play("long"));
    ASSERT_NE(source, nullptr) << "a file over the cache limit streams";
    EXPECT_EQ(source->getKind(), SoundSource::StreamKind);
    EXPECT_TRUE(source->isPlaying()) << "waiting for its file counts as playing";
    EXPECT_TRUE(source->isWaitingForFile());

    ASSERT_TRUE(pollUntilDecoded());
    EXPECT_FALSE(source->isWaitingForFile());
    EXPECT_EQ(sourceInt(source, AL_BUFFERS_QUEUED), StreamSoundSource::BufferCount);
    EXPECT_EQ(sourceInt(source, AL_SOURCE_STATE), AL_PLAYING);

    source->setLooping(true);
    // With AL_LOOPING set, the library would go round the queued buffers and never report one as
    // processed, so no refill could happen. The wish to loop is kept in the object alone.
    EXPECT_EQ(sourceInt(source, AL_LOOPING), AL_FALSE) << "a stream loops by rewinding its file";
    EXPECT_TRUE(source->isLooping());

    source->stop();
    EXPECT_EQ(sourceInt(source, AL_BUFFERS_QUEUED), 0);
    EXPECT_FALSE(source->isPlaying());
}

TEST_F(SoundSourceTest, StreamStoppedWhileWaitingNeverStarts)
{
    m_files.tone("long.ogg", {.channels = 1, .seconds = 6.0});
    const auto source = g_sounds.play("long");
    // Stopped before the file is there: its later arrival must neither fill the queue nor bring
    // the source back.
    source->stop();
    ASSERT_TRUE(pollUntilDecoded());
    EXPECT_EQ(sourceInt(source, AL_BUFFERS_QUEUED), 0);
    EXPECT_FALSE(isPlayed(source));
}

TEST_F(SoundSourceTest, LoopingStreamRewindsAndNeverEnds)
{
    // Shorter than one stream buffer: every fill joins the end to the start.
    m_files.tone("loop.ogg", {.channels = 2, .rate = 48000, .seconds = 0.2});
    const auto source = std::dynamic_pointer_cast<StreamSoundSource>(g_sounds.createSoundSource("loop"));
    // The file has to be there before play, so that play itself can fill the whole queue, which is
    // checked without another poll.
    ASSERT_TRUE(pollUntilDecoded());
    source->setLooping(true);
    // At pitch 8 a 102400-byte buffer lasts about 0.07 s, so the 20 ms steps below refill in time,
    // and 1.5 s covers more than five lengths of the whole queue.
    source->setPitch(8.0f);
    source->play();
    ASSERT_EQ(sourceInt(source, AL_BUFFERS_QUEUED), StreamSoundSource::BufferCount);

    // Not in the played list: update it by hand while the library plays it through.
    const auto end = std::chrono::steady_clock::now() + 1500ms;
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(20ms);
        source->update();
        ASSERT_FALSE(source->isEndOfFile());
        ASSERT_TRUE(source->isPlaying());
    }
}

TEST_F(SoundSourceTest, NonLoopingStreamEndsAfterItsLastBuffer)
{
    // 0.3 s of 16-bit stereo at 48000 Hz is 57600 bytes, less than one 102400-byte buffer, so the
    // first fill already reaches the end.
    m_files.tone("end.ogg", {.channels = 2, .rate = 48000, .seconds = 0.3});
    const auto source = std::dynamic_pointer_cast<StreamSoundSource>(g_sounds.play("end", 0.0f, 1.0f, 8.0f));
    ASSERT_TRUE(pollUntilDecoded());
    EXPECT_TRUE(source->isEndOfFile()) << "the whole file fits in the first buffer";

    // The end is noticed by polling while the library plays in real time. The deadline keeps a
    // failing run from hanging.
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (isPlayed(source) && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(5ms);
        pollOnce();
    }
    EXPECT_FALSE(isPlayed(source));
    EXPECT_FALSE(source->isPlaying());
}

TEST_F(SoundSourceTest, StarvedStreamLogsOneUnderrunAndPlaysOn)
{
    // Four buffers of 102400 bytes last about 0.27 s at pitch 8; the file holds far more.
    m_files.tone("starve.ogg", {.channels = 2, .rate = 48000, .seconds = 6.0});
    const auto source = std::dynamic_pointer_cast<StreamSoundSource>(g_sounds.play("starve", 0.0f, 1.0f, 8.0f));
    ASSERT_TRUE(pollUntilDecoded());
    ASSERT_EQ(sourceInt(source, AL_SOURCE_STATE), AL_PLAYING);

    // No poll in this loop: a poll would refill the queue, and the underrun would not come about.
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (sourceInt(source, AL_SOURCE_STATE) != AL_STOPPED && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(sourceInt(source, AL_SOURCE_STATE), AL_STOPPED) << "the library ran the queue dry";

    LogCapture log;
    // The poll that finds the dry queue logs the underrun and starts the source again; the others
    // must find it running and add no second message.
    for (int i = 0; i < 4; ++i) pollOnce();
    int underruns = 0;
    for (const auto& line : log.errors()) underruns += line.find("audio buffer underrun") != std::string::npos;
    EXPECT_EQ(underruns, 1) << log.all();
    EXPECT_EQ(sourceInt(source, AL_SOURCE_STATE), AL_PLAYING);
    EXPECT_TRUE(source->isPlaying());
    // 6 s is 1152000 bytes, so even eight buffers, 819200 bytes, leave part of the file unread.
    EXPECT_FALSE(source->isEndOfFile());
}

TEST_F(SoundSourceTest, UndecodableStreamIsDroppedWithItsError)
{
    // "OggS" opens every Ogg page, so this file is taken for Ogg and fails in decoding. The
    // two-byte file is too short for that mark and fails earlier, as an unknown format, hence the
    // two different messages below.
    m_files.write("garbage.ogg", "OggS" + std::string(300, '\x11'));
    m_files.write("tiny.ogg", "Og");
    LogCapture log;
    const auto garbage = g_sounds.play("garbage");
    const auto tiny = g_sounds.play("tiny");
    // play cannot report a bad file by returning null, as the contents are looked at only when the
    // file arrives.
    ASSERT_NE(garbage, nullptr);
    ASSERT_NE(tiny, nullptr);
    ASSERT_TRUE(pollUntilDecoded());
    pollOnce();
    EXPECT_FALSE(isPlayed(garbage));
    EXPECT_FALSE(isPlayed(tiny));
    EXPECT_TRUE(log.contains("Ogg file not supported: /garbage.ogg")) << log.all();
    EXPECT_TRUE(log.contains("unknown sound file format /tiny.ogg")) << log.all();
}

} // namespace
