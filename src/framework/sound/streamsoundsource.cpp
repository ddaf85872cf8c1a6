#include "framework/sound/streamsoundsource.h"

#include <memory>

#include <AL/al.h>

#include "framework/core/logger.h"
#include "framework/sound/soundbuffer.h"
#include "framework/sound/soundfile.h"
#include "framework/sound/soundmanager.h"

namespace {

// Every stream decodes into this one area, made on first use: sources live on
// the scripts' thread alone, and a refill then allocates nothing.
char* streamScratch()
{
    static const std::unique_ptr<char[]> scratch(new char[StreamSoundSource::StreamBufferSize]);
    return scratch.get();
}

} // namespace

StreamSoundSource::StreamSoundSource()
{
    for (auto& buffer : m_buffers) buffer = std::make_shared<SoundBuffer>();
    m_kind = StreamKind;
}

StreamSoundSource::~StreamSoundSource()
{
    StreamSoundSource::stop();
}

void StreamSoundSource::play()
{
    if (!g_sounds.isAudioEnabled() || m_sourceId == 0) {
        m_playing = false;
        return;
    }

    m_playing = true;
    if (!m_file) {
        // The manager's poll hands the file over and this runs again then.
        m_waitingFile = true;
        return;
    }

    if (m_eof) {
        m_file->reset();
        m_eof = false;
    }

    ALint queued = 0;
    alGetSourcei(m_sourceId, AL_BUFFERS_QUEUED, &queued);
    for (int i = 0; i < BufferCount - queued; ++i)
        if (!fillBuffer(m_buffers[i]->getBufferId())) break;

    alSourcePlay(m_sourceId);
}

void StreamSoundSource::stop()
{
    m_playing = false;
    if (!m_file) return;

    SoundSource::stop();
    if (m_sourceId == 0 || !g_sounds.isAudioEnabled()) return;

    ALint queued = 0;
    alGetSourcei(m_sourceId, AL_BUFFERS_QUEUED, &queued);
    for (ALint i = 0; i < queued; ++i) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(m_sourceId, 1, &buffer);
    }
}

void StreamSoundSource::setLooping(bool looping)
{
    // The stream loops by rewinding its file; the library source never loops.
    m_streamLooping = looping;
    if (m_sourceId != 0 && g_sounds.isAudioEnabled()) alSourcei(m_sourceId, AL_LOOPING, AL_FALSE);
    m_looping = looping;
}

void StreamSoundSource::setSoundFile(const SoundFilePtr& file)
{
    m_file = file;
    if (m_waitingFile) {
        m_waitingFile = false;
        if (m_playing) play();
    }
}

bool StreamSoundSource::fillBuffer(uint32_t buffer)
{
    if (!m_file || m_sourceId == 0 || !g_sounds.isAudioEnabled()) return false;

    char* const scratch = streamScratch();
    int64_t filled = 0;
    bool rewound = false;
    while (filled < StreamBufferSize) {
        const int64_t got = m_file->read(scratch + filled, StreamBufferSize - filled);
        filled += got;
        if (filled >= StreamBufferSize) break;
        if (!m_streamLooping) {
            m_eof = true;
            break;
        }
        // A rewound file that still yields nothing would turn here for ever.
        if (got == 0 && rewound) break;
        m_file->reset();
        rewound = true;
    }

    if (filled > 0) {
        alGetError();
        alBufferData(buffer, m_file->getSampleFormat(), scratch, static_cast<ALsizei>(filled), m_file->getRate());
        if (const ALenum error = alGetError(); error != AL_NO_ERROR)
            g_logger.error("Unable to refill audio buffer for '{}': {}", m_file->getName(), alGetString(error));

        const ALuint id = buffer;
        alSourceQueueBuffers(m_sourceId, 1, &id);
        if (const ALenum error = alGetError(); error != AL_NO_ERROR)
            g_logger.error("Unable to queue audio buffer for '{}': {}", m_file->getName(), alGetString(error));
    }

    return filled >= StreamBufferSize && !m_eof;
}

void StreamSoundSource::update()
{
    if (!m_file) return;
    if (m_sourceId == 0 || !g_sounds.isAudioEnabled()) {
        stop();
        return;
    }

    updateFade();

    ALint processed = 0;
    alGetSourcei(m_sourceId, AL_BUFFERS_PROCESSED, &processed);
    for (ALint i = 0; i < processed; ++i) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(m_sourceId, 1, &buffer);
        if (!fillBuffer(buffer)) break;
    }

    ALint state = AL_STOPPED;
    alGetSourcei(m_sourceId, AL_SOURCE_STATE, &state);
    if (state != AL_STOPPED || !m_playing) return;

    // The library source ran dry while the stream still plays. A stopped
    // source reports its whole queue as processed, the buffers just refilled
    // included, so waiting for a poll without processed buffers would leave a
    // starved stream stopped for good: it restarts now.
    if (m_streamLooping && processed > 0) {
        play();
    } else if (m_eof) {
        stop();
    } else {
        g_logger.traceError("audio buffer underrun");
        play();
    }
}
