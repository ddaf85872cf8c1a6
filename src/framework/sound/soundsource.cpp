/*
 * Wraps one OpenAL source and keeps its gain, pitch, position and fade state beside it, so the
 * getters never ask the library. A source id of 0 means that no library source was obtained. A
 * fade is only set up by setFading; the gain moves when update is called, so the owner must keep
 * polling. A finished fade-out ends in stop, which also lets go of the buffer, so a plain source
 * needs setBuffer again before it can sound.
 */
#include "framework/sound/soundsource.h"

#include <cmath>

#include <AL/al.h>
#include <AL/efx.h>

#include "framework/core/logger.h"
#include "framework/sound/soundbuffer.h"
#include "framework/sound/soundeffect.h"
#include "framework/sound/soundmanager.h"

namespace {

// Rounding removes the float error: 0.3f is slightly more than 0.3, yet gives exactly 300. Times
// under half a millisecond become 0.
double fadeLengthMillis(float seconds)
{
    return std::round(static_cast<double>(seconds) * 1000.0);
}

} // namespace

SoundSource::SoundSource()
{
    if (!g_sounds.isAudioEnabled()) return;
    // Clears any older error, so that the check below reports on alGenSources alone.
    alGetError();
    ALuint id = 0;
    alGenSources(1, &id);
    if (alGetError() != AL_NO_ERROR) return;
    m_sourceId = id;
    alSourcef(m_sourceId, AL_REFERENCE_DISTANCE, ReferenceDistance);
}

SoundSource::~SoundSource()
{
    // The order matters: the effect send and the buffer are released while the source id is still
    // valid, and the id is deleted last.
    if (m_effectSlot != 0) SoundSource::removeEffect();
    if (m_sourceId != 0) {
        SoundSource::stop();
        if (g_sounds.isAudioEnabled()) alDeleteSources(1, &m_sourceId);
        m_sourceId = 0;
    }
}

void SoundSource::play()
{
    if (m_sourceId != 0 && g_sounds.isAudioEnabled()) alSourcePlay(m_sourceId);
}

void SoundSource::stop()
{
    if (m_sourceId != 0 && g_sounds.isAudioEnabled()) {
        alSourceStop(m_sourceId);
        // OpenAL refuses a buffer change on a playing source, so the stop comes first. A stream
        // normally has no m_buffer, so its queue is left for StreamSoundSource::stop to empty.
        if (m_buffer) alSourcei(m_sourceId, AL_BUFFER, 0);
    }
    // Detached for good: a later play of this source plays nothing.
    m_buffer.reset();
}

bool SoundSource::isBuffering()
{
    if (m_sourceId == 0 || !g_sounds.isAudioEnabled()) return false;
    // Starting from stopped makes a failed query count as not playing.
    ALint state = AL_STOPPED;
    alGetSourcei(m_sourceId, AL_SOURCE_STATE, &state);
    // A source that was never started counts as buffering.
    return state != AL_STOPPED;
}

bool SoundSource::isPlaying()
{
    return isBuffering();
}

void SoundSource::setLooping(bool looping)
{
    if (m_sourceId != 0 && g_sounds.isAudioEnabled()) alSourcei(m_sourceId, AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
    m_looping = looping;
}

void SoundSource::setRelative(bool relative)
{
    alSourcei(m_sourceId, AL_SOURCE_RELATIVE, relative ? AL_TRUE : AL_FALSE);
    m_relative = relative;
}

void SoundSource::setReferenceDistance(float distance)
{
    alSourcef(m_sourceId, AL_REFERENCE_DISTANCE, distance);
}

// During a fade the next updateFade overwrites a gain set here, because it works from m_fadeGain.
void SoundSource::setGain(float gain)
{
    alSourcef(m_sourceId, AL_GAIN, gain);
    m_gain = gain;
}

void SoundSource::setPitch(float pitch)
{
    alSourcef(m_sourceId, AL_PITCH, pitch);
    m_pitch = pitch;
}

void SoundSource::setPosition(const Point& position)
{
    alSource3f(m_sourceId, AL_POSITION, static_cast<float>(position.x), static_cast<float>(position.y), 0.0f);
    m_position = position;
}

void SoundSource::setVelocity(const Point& velocity)
{
    alSource3f(m_sourceId, AL_VELOCITY, static_cast<float>(velocity.x), static_cast<float>(velocity.y), 0.0f);
    m_velocity = velocity;
}

void SoundSource::setRolloff(float rolloff)
{
    alSourcef(m_sourceId, AL_ROLLOFF_FACTOR, rolloff);
}

void SoundSource::setFading(FadeState state, float fadeTime)
{
    // Fade times are kept in whole clock milliseconds, so that a fade ends exactly
    // when its time is up; a float of seconds would lose the last millisecond.
    double now = static_cast<double>(g_sounds.fadeMillis());

    if (m_fadeState != NoFading) {
        // A stored length of 0 is a fade that has already run out (its share would be infinite).
        const double length = fadeLengthMillis(m_fadeTime);
        const double progress = length > 0.0 ? (now - m_fadeStart) / length : 1.0;
        now -= (m_fadeState == FadingOn ? 1.0 - progress : progress) * fadeLengthMillis(fadeTime);
    }

    m_fadeStart = now;
    m_fadeGain = m_gain;
    m_fadeTime = fadeTime;
    m_fadeState = state;

    // Must follow the saving of m_fadeGain, or the fade would have silence as its target. The
    // source stays silent until the first update.
    if (state == FadingOn) setGain(0.0f);
}

// The gain is worked out from the elapsed time at each call, so uneven polling does not distort
// the fade. With a target of 0.8 and 500 of 2000 ms gone, fading on gives 0.2 and fading off 0.6.
// A length of 0 goes straight to the end without dividing.
void SoundSource::updateFade()
{
    const double elapsed = static_cast<double>(g_sounds.fadeMillis()) - m_fadeStart;
    const double length = fadeLengthMillis(m_fadeTime);

    if (m_fadeState == FadingOn) {
        if (elapsed < length) {
            setGain(static_cast<float>(elapsed / length * m_fadeGain));
        } else {
            setGain(m_fadeGain);
            m_fadeState = NoFading;
        }
    } else if (m_fadeState == FadingOff) {
        if (elapsed < length) {
            setGain(static_cast<float>((length - elapsed) / length * m_fadeGain));
        } else {
            // Puts the full gain back, so that the source is not left nearly silent after the
            // fade.
            setGain(m_fadeGain);
            m_fadeState = NoFading;
            // Through the virtual slot, so that a stream stops as a stream.
            stop();
        }
    }
}

void SoundSource::update()
{
    updateFade();
}

void SoundSource::setEffect(const SoundEffectPtr& effect)
{
    // A null effect is ignored and does not clear the current one; removeEffect does that.
    if (!effect || m_sourceId == 0) return;
    m_effectSlot = effect->getSlotId();
    alGetError();
    alSource3i(m_sourceId, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(m_effectSlot), 0, AL_FILTER_NULL);
    if (const ALenum error = alGetError(); error != AL_NO_ERROR)
        g_logger.error("Failed to set effect on source: {}", alGetString(error));
}

void SoundSource::removeEffect()
{
    if (m_effectSlot == 0) return;
    m_effectSlot = 0;
    if (m_sourceId == 0) return;
    alGetError();
    alSource3i(m_sourceId, AL_AUXILIARY_SEND_FILTER, 0, 0, AL_FILTER_NULL);
    if (const ALenum error = alGetError(); error != AL_NO_ERROR)
        g_logger.error("Failed to remove effect on source: {}", alGetString(error));
}

void SoundSource::setBuffer(const SoundBufferPtr& buffer)
{
    // The shared pointer keeps the buffer alive while the source uses it. Call this on a source
    // that is not playing, since OpenAL rejects the change otherwise.
    m_buffer = buffer;
    if (m_sourceId != 0 && g_sounds.isAudioEnabled())
        alSourcei(m_sourceId, AL_BUFFER, buffer ? static_cast<ALint>(buffer->getBufferId()) : 0);
}
