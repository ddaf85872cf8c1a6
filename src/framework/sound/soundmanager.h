#pragma once

#include <cstdint>
#include <future>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include <AL/alc.h>

#include "framework/core/position.h"
#include "framework/sound/declarations.h"
#include "framework/stdext/point.h"

// The numeric sound type of a catalogue sound effect, numbered as the catalogue's own.
enum ClientSoundType : uint8_t
{
    CLIENT_SOUND_TYPE_UNKNOWN = 0,
    CLIENT_SOUND_TYPE_SPELL_ATTACK = 1,
    CLIENT_SOUND_TYPE_SPELL_HEALING = 2,
    CLIENT_SOUND_TYPE_SPELL_SUPPORT = 3,
    CLIENT_SOUND_TYPE_WEAPON_ATTACK = 4,
    CLIENT_SOUND_TYPE_CREATURE_NOISE = 5,
    CLIENT_SOUND_TYPE_CREATURE_DEATH = 6,
    CLIENT_SOUND_TYPE_CREATURE_ATTACK = 7,
    CLIENT_SOUND_TYPE_AMBIENCE_STREAM = 8,
    CLIENT_SOUND_TYPE_FOOD_AND_DRINK = 9,
    CLIENT_SOUND_TYPE_ITEM_MOVEMENT = 10,
    CLIENT_SOUND_TYPE_EVENT = 11,
    CLIENT_SOUND_TYPE_UI = 12,
    CLIENT_SOUND_TYPE_WHISPER_WITHOUT_OPEN_CHAT = 13,
    CLIENT_SOUND_TYPE_CHAT_MESSAGE = 14,
    CLIENT_SOUND_TYPE_PARTY = 15,
    CLIENT_SOUND_TYPE_VIP_LIST = 16,
    CLIENT_SOUND_TYPE_RAID_ANNOUNCEMENT = 17,
    CLIENT_SOUND_TYPE_SERVER_MESSAGE = 18,
    CLIENT_SOUND_TYPE_SPELL_GENERIC = 19,
};

struct NumericSoundEffectInfo
{
    uint32_t id{0};
    ClientSoundType type{CLIENT_SOUND_TYPE_UNKNOWN};
    uint32_t simpleSoundId{0};
    std::vector<uint32_t> randomSoundIds;
};

struct AmbienceObjectStreamInfo
{
    struct Step
    {
        uint32_t loopingSoundId{0};
        uint32_t count{0};
    };
    uint32_t id{0};
    std::vector<uint32_t> countedAppearanceTypes;
    uint32_t maxSoundDistance{0}; // tiles, never 0
    std::vector<Step> soundEffects;
};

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

    // The catalogue (soundcatalogue.cpp).
    static constexpr uint32_t DefaultStreamDistance = 8;
    bool loadClientFiles(const std::string& dir);
    bool loadSoundBank(const std::string& dir, const std::string& file);
    std::string getAudioFileNameById(uint32_t soundId) const;
    std::vector<uint32_t> getRandomSoundIds(uint32_t effectId) const;
    ClientSoundType getSoundEffectType(const uint32_t& effectId) const;
    std::optional<uint32_t> pickSoundId(uint16_t effectId);
    void updateSoundsDirectory();
    const std::string& getSoundsDirectory() const { return m_soundsDirectory; }
    static std::string getChannelTypeName(int channelId);
    void playUISound(int soundId);
    // The client layer tells the game's protocol version; 0 until it does.
    void setProtocolVersion(uint16_t version) { m_protocolVersion = version; }

    const std::map<uint32_t, AmbienceObjectStreamInfo>& getObjectStreams() const { return m_objectStreams; }
    const std::unordered_map<uint32_t, std::vector<uint32_t>>& getAppearanceStreams() const
    {
        return m_appearanceStreams;
    }
    uint32_t getMaxStreamDistance() const { return m_maxStreamDistance; }
    bool isItemAmbienceRebuildRequested() const { return m_ambienceRebuildRequested; }
    void requestItemAmbienceRebuild() { m_ambienceRebuildRequested = true; }
    // The map reports every tile whose items changed; the ambience scan reads the queue.
    void markItemAmbienceDirty(const Position& position);
    const std::vector<Position>& getDirtyItemAmbience() const { return m_dirtyAmbiencePositions; }
    void clearItemAmbience();

    void toggleDebugMode() { m_debugMode = !m_debugMode; }
    bool isDebugMode() const { return m_debugMode; }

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

    std::map<uint32_t, std::string> m_soundFiles;
    std::map<uint32_t, NumericSoundEffectInfo> m_numericEffects;
    std::map<uint32_t, AmbienceObjectStreamInfo> m_objectStreams;
    std::unordered_map<uint32_t, std::vector<uint32_t>> m_appearanceStreams;
    uint32_t m_maxStreamDistance{0};
    std::string m_soundsDirectory;
    // No protocol version has all bits set, so the first use computes the directory.
    uint32_t m_soundsDirectoryVersion{UINT32_MAX};
    uint16_t m_protocolVersion{0};
    std::mt19937 m_random;
    bool m_ambienceRebuildRequested{false};
    std::vector<Position> m_dirtyAmbiencePositions;
    bool m_debugMode{false};
};

extern SoundManager g_sounds;
