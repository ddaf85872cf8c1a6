#include "framework/sound/soundchannel.h"

#include <algorithm>
#include <random>

#include "framework/sound/soundmanager.h"
#include "framework/sound/soundsource.h"

// Released without being stopped: the manager still holds a played source.
SoundChannel::~SoundChannel() = default;

SoundSourcePtr SoundChannel::play(const std::string& file, float fadeTime, float gain, float pitch)
{
    if (!g_sounds.isAudioEnabled() || !m_enabled) return nullptr;

    if (m_currentSource) m_currentSource->stop();

    // The 1.0 default belongs to the entry's own gain, never to its product
    // with the channel gain: a channel at gain 0 stays silent.
    const float ownGain = gain == 0.0f ? 1.0f : gain;
    m_currentSource = g_sounds.playAtGain(file, fadeTime, ownGain * m_gain, pitch);
    if (m_currentSource) m_currentSource->setChannel(m_id);
    return m_currentSource;
}

void SoundChannel::stop(float fadeTime)
{
    m_queue.clear();

    if (m_currentSource && fadeTime > 0.0f) {
        // The current sound stays current until its fade has stopped it.
        m_currentSource->setFading(SoundSource::FadingOff, fadeTime);
        g_sounds.stopChannelSources(m_id, m_currentSource.get());
        return;
    }

    if (m_currentSource) {
        m_currentSource->stop();
        m_currentSource.reset();
    }
    g_sounds.stopChannelSources(m_id, nullptr);
}

void SoundChannel::enqueue(const std::string& file, float fadeTime, float gain, float pitch)
{
    m_queue.push_back({g_sounds.resolveSoundFile(file), fadeTime, gain == 0.0f ? 1.0f : gain, pitch});
    std::mt19937 generator(std::random_device{}());
    std::shuffle(m_queue.begin(), m_queue.end(), generator);
}

void SoundChannel::update()
{
    if (m_currentSource && !m_currentSource->isPlaying()) m_currentSource.reset();

    if (m_currentSource || m_queue.empty() || !g_sounds.isAudioEnabled() || !m_enabled) return;

    // The played entry goes to the back, so the queue never runs out.
    QueueEntry entry = m_queue.front();
    m_queue.pop_front();
    m_queue.push_back(entry);
    play(entry.file, entry.fadeTime, entry.gain, entry.pitch);
}

void SoundChannel::setEnabled(bool enable)
{
    if (enable == m_enabled) return;

    if (enable) {
        m_enabled = true;
        update();
        return;
    }

    m_enabled = false;
    if (m_currentSource) {
        m_currentSource->stop();
        m_currentSource.reset();
    }
    g_sounds.stopChannelSources(m_id, nullptr);
}

void SoundChannel::setGain(float gain)
{
    if (m_currentSource) m_currentSource->setGain(gain);
    m_gain = gain;
}
