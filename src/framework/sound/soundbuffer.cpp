/*
 * Wraps one OpenAL buffer name: the constructor generates it, fillBuffer decodes a sound file into
 * memory and uploads the samples, and the destructor deletes it. The id stays 0 when audio is off
 * or generation failed, and the upload and the delete are both skipped while it is 0.
 */
#include "framework/sound/soundbuffer.h"

#include <climits>
#include <vector>

#include <AL/al.h>

#include "framework/core/logger.h"
#include "framework/sound/soundfile.h"
#include "framework/sound/soundmanager.h"

SoundBuffer::SoundBuffer()
{
    if (!g_sounds.isAudioEnabled()) return;
    // alGetError returns and clears the stored error, so calling it first keeps an older failure
    // from being blamed on this call.
    alGetError();
    ALuint id = 0;
    alGenBuffers(1, &id);
    if (alGetError() == AL_NO_ERROR) m_bufferId = id;
}

SoundBuffer::~SoundBuffer()
{
    if (m_bufferId != 0 && g_sounds.isAudioEnabled()) alDeleteBuffers(1, &m_bufferId);
    m_bufferId = 0;
}

bool SoundBuffer::fillBuffer(const SoundFilePtr& file)
{
    if (!file || !g_sounds.isAudioEnabled() || m_bufferId == 0) return false;

    const int format = file->getSampleFormat();
    if (format == AL_UNDETERMINED) {
        g_logger.error("Unable to determine sample format for '{}'", file->getName());
        return false;
    }

    // A size the decoder could not tell, or one the library cannot take, is never allocated.
    const int64_t size = file->getSize();
    if (size <= 0 || size > INT_MAX) {
        g_logger.error("Unable to fill audio buffer data for '{}'", file->getName());
        return false;
    }

    // Zero-filled: a decoder that delivers less than it announced leaves the tail silent.
    std::vector<char> samples(static_cast<std::size_t>(size));
    // Only a read of 0 counts as failure; a shorter read than announced is still uploaded at the
    // full size.
    if (file->read(samples.data(), size) == 0) {
        g_logger.error("Unable to fill audio buffer data for '{}'", file->getName());
        return false;
    }

    if (!g_sounds.isAudioEnabled() || m_bufferId == 0) return false;
    alGetError();
    alBufferData(m_bufferId, format, samples.data(), static_cast<ALsizei>(size), file->getRate());
    if (const ALenum error = alGetError(); error != AL_NO_ERROR) {
        g_logger.error("Unable to fill audio buffer data: {}", alGetString(error));
        return false;
    }
    return true;
}
