#pragma once

#include <cstdint>
#include <future>
#include <string>
#include <unordered_map>
#include <vector>

#include <AL/alc.h>

#include "framework/sound/declarations.h"
#include "framework/stdext/point.h"

// The sound singleton: the output device and context, the played sources,
// the cache of short decoded sounds, the numbered channels and the streamed
// files still decoding on the worker pool. Used on the scripts' thread only,
// so nothing here is locked; the decoding tasks hand their files over through futures.
class SoundManager
{
public:
    // Milliseconds. The poll reads the cached loop clock and the fades a live
    // clock by default; tests hand in their own.
    using TimeSource = int64_t (*)();

    static constexpr int64_t PollInterval = 100;
    static constexpr int64_t MaxCachedSize = 100000;
    static constexpr int DropsBeforeCollect = 25;

    SoundManager();
    ~SoundManager();
    SoundManager(const SoundManager&) = delete;
    SoundManager& operator=(const SoundManager&) = delete;

    void init();
    void terminate();
    void poll();

    bool isAudioEnabled() const { return m_device && m_context && m_audioEnabled; }
    bool hasAudioDevice() const { return m_device && m_context; }
    void enableAudio();
    void disableAudio();
    void setAudioEnabled(bool enable);

    std::vector<std::string> getAudioDevices() const;
    std::string getAudioDevice() const { return m_deviceName; }
    bool setAudioDevice(const std::string& name);
    void reopenDevice(const std::string& name);

    void preload(std::string file);
    SoundSourcePtr play(const std::string& file, float fadeTime = 0.0f, float gain = 1.0f, float pitch = 1.0f);
    SoundSourcePtr createSoundSource(const std::string& file);
    SoundChannelPtr getChannel(int id);
    SoundSourcePtr playOnChannel(int channelId, const std::string& path, float gain);
    void stopChannelSources(int channelId, const SoundSource* except);
    void stopAll();
    void setPosition(const Point& position);
    SoundEffectPtr createSoundEffect();
    bool isEaxEnabled();
    std::string resolveSoundFile(const std::string& name);

    // Plays with the gain as given (a gain of 0 stays silent); pitch 0 still means 1.0.
    // For callers that have already applied the default to their own gain.
    SoundSourcePtr playAtGain(const std::string& file, float fadeTime, float gain, float pitch);

    void setTimeSources(TimeSource pollClock, TimeSource fadeClock);
    int64_t fadeMillis() const { return m_fadeClock(); }

    const std::vector<SoundSourcePtr>& getPlayedSources() const { return m_sources; }
    std::size_t getPendingLoadCount() const { return m_streamFiles.size(); }
    bool isCached(const std::string& resolvedPath) const { return m_buffers.contains(resolvedPath); }
    uint8_t getDroppedSinceCollect() const { return m_droppedSources; }
    ALCdevice* getDevice() const { return m_device; }
    ALCcontext* getContext() const { return m_context; }

private:
    bool openDevice(bool fallback);
    void closeDevice();
    void makeCurrent();
    void waitForPendingLoads();
    void updatePendingLoads();
    void updatePlayedSources();

    ALCdevice* m_device{nullptr};
    ALCcontext* m_context{nullptr};
    std::string m_deviceName;
    bool m_audioEnabled{true};

    TimeSource m_pollClock;
    TimeSource m_fadeClock;
    int64_t m_lastPoll{0};
    uint8_t m_droppedSources{0};

    std::vector<SoundSourcePtr> m_sources;
    std::unordered_map<std::string, SoundBufferPtr> m_buffers;
    std::unordered_map<int, SoundChannelPtr> m_channels;
    // Keyed by the source's pointer.
    std::unordered_map<StreamSoundSourcePtr, std::future<SoundFilePtr>> m_streamFiles;
};

extern SoundManager g_sounds;
