#include <gtest/gtest.h>

#include <vector>

#include <AL/al.h>

#include "framework/sound/soundbuffer.h"
#include "framework/sound/soundfile.h"
#include "framework/sound/soundfixture.h"
#include "framework/stdext/exception.h"
#include "support/logcapture.h"

namespace {

using namespace soundfixture;

class SoundFileTest : public ::testing::Test
{
protected:
    SoundFiles m_files;
};

TEST_F(SoundFileTest, FormatsFollowTheChannelCount)
{
    struct Case
    {
        const char* name;
        int channels;
        int format;
    };
    const Case cases[] = {
        {"mono", 1, AL_FORMAT_MONO16},
        {"stereo", 2, AL_FORMAT_STEREO16},
        {"three", 3, AL_UNDETERMINED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_files.tone(std::string(c.name) + ".ogg", {.channels = c.channels, .rate = 22050, .seconds = 0.25});
        const SoundFilePtr file = SoundFile::loadSoundFile(std::string("/") + c.name + ".ogg");
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->getChannels(), c.channels);
        EXPECT_EQ(file->getRate(), 22050);
        EXPECT_EQ(file->getBitsPerSample(), 16);
        EXPECT_EQ(file->getSampleFormat(), c.format);
        // 0.25 s at 22050 Hz, 2 bytes per sample and channel.
        EXPECT_EQ(file->getSize(), 2 * 5513 * c.channels);
        EXPECT_EQ(file->getName(), std::string("/") + c.name + ".ogg");
    }
}

TEST_F(SoundFileTest, RefusedFilesRaiseOrYieldNothing)
{
    m_files.write("short.ogg", "Ogg");
    m_files.write("wave.ogg", "RIFF....WAVEfmt ");
    m_files.write("garbage.ogg", "OggS" + std::string(200, '\x7f'));

    try {
        SoundFile::loadSoundFile("/short.ogg");
        ADD_FAILURE() << "a three-byte file raised nothing";
    } catch (const stdext::exception& e) {
        EXPECT_STREQ(e.what(), "unknown sound file format /short.ogg");
    }
    EXPECT_THROW(SoundFile::loadSoundFile("/wave.ogg"), stdext::exception);
    try {
        SoundFile::loadSoundFile("/missing.ogg");
        ADD_FAILURE() << "a missing file raised nothing";
    } catch (const stdext::exception& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("unable to open file '/missing.ogg'")) << e.what();
    }

    LogCapture log;
    EXPECT_EQ(SoundFile::loadSoundFile("/garbage.ogg"), nullptr);
    EXPECT_TRUE(log.contains("Ogg file not supported: /garbage.ogg")) << log.all();
}

TEST_F(SoundFileTest, ReadDecodesTheWholeFileAndResetRewinds)
{
    m_files.tone("tone.ogg", {.channels = 2, .rate = 8000, .seconds = 0.5});
    const SoundFilePtr file = SoundFile::loadSoundFile("/tone.ogg");
    ASSERT_NE(file, nullptr);

    char untouched = 'x';
    EXPECT_EQ(file->read(&untouched, 0), 0);
    EXPECT_EQ(untouched, 'x');

    std::vector<char> first(static_cast<size_t>(file->getSize()) + 1000);
    // Asking for more than the file holds ends at the end of the stream.
    EXPECT_EQ(file->read(first.data(), static_cast<int64_t>(first.size())), file->getSize());
    std::vector<char> more(64);
    EXPECT_EQ(file->read(more.data(), 64), 0);

    file->reset();
    std::vector<char> again(first.size());
    EXPECT_EQ(file->read(again.data(), static_cast<int64_t>(again.size())), file->getSize());
    EXPECT_EQ(first, again);
}

TEST_F(SoundFileTest, BufferFillsFromSupportedFilesOnly)
{
    m_files.tone("mono.ogg", {.channels = 1, .seconds = 0.1});
    m_files.tone("three.ogg", {.channels = 3, .seconds = 0.1});

    auto buffer = std::make_shared<SoundBuffer>();
    ASSERT_NE(buffer->getBufferId(), 0u);
    EXPECT_TRUE(buffer->fillBuffer(SoundFile::loadSoundFile("/mono.ogg")));
    ALint size = 0;
    alGetBufferi(buffer->getBufferId(), AL_SIZE, &size);
    EXPECT_EQ(size, 2 * 4410);

    LogCapture log;
    EXPECT_FALSE(buffer->fillBuffer(SoundFile::loadSoundFile("/three.ogg")));
    EXPECT_TRUE(log.contains("Unable to determine sample format for '/three.ogg'")) << log.all();
}

} // namespace
