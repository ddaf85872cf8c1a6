/*
 * Opens a sound file, accepts it by its first four bytes and gives the stream to the Ogg decoder,
 * and maps a file's channel count and sample width to an OpenAL format.
 */
#include "framework/sound/soundfile.h"

#include <AL/al.h>

#include "framework/core/resources/filestream.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/sound/oggsoundfile.h"
#include "framework/stdext/exception.h"

SoundFilePtr SoundFile::loadSoundFile(const std::string& file)
{
    const FileStreamPtr stream = g_resources.openFile(file);
    if (!stream) throw stdext::exception("unable to open {}", file);

    stream->cache();

    // A file shorter than the magic reads as zeros and so fails the check below.
    char magic[4] = {};
    if (stream->size() >= sizeof(magic)) stream->read(magic, sizeof(magic));
    // The check has moved the read position, and the decoder has to start at the first byte.
    stream->seek(0);

    if (std::string_view(magic, sizeof(magic)) != "OggS") throw stdext::exception("unknown sound file format {}", file);

    auto ogg = std::make_shared<OggSoundFile>(stream);
    if (!ogg->prepareOgg()) return nullptr;
    return ogg;
}

SoundFile::SoundFile(FileStreamPtr file) : m_file(std::move(file)) {}

SoundFile::~SoundFile() = default;

// Two channels at 16 bits give AL_FORMAT_STEREO16; six channels, or 24 bits, match no case and
// fall through to the last line.
int SoundFile::getSampleFormat() const
{
    if (m_channels == 1) {
        if (m_bitsPerSample == 8) return AL_FORMAT_MONO8;
        if (m_bitsPerSample == 16) return AL_FORMAT_MONO16;
    } else if (m_channels == 2) {
        if (m_bitsPerSample == 8) return AL_FORMAT_STEREO8;
        if (m_bitsPerSample == 16) return AL_FORMAT_STEREO16;
    }
    return AL_UNDETERMINED;
}

std::string SoundFile::getName() const
{
    return m_file ? m_file->name() : std::string();
}
