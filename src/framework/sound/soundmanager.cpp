/*
 * Runs the program's sound output on one OpenAL device and context. Playing a file resolves its
 * name, takes a cached buffer or else starts a background decode for a streaming source, and adds
 * the source to the played list. poll hands finished decodes to their sources, updates the sources
 * and drops those that no longer play. The on/off flag is separate from the open device, and sound
 * needs both. Sources and buffers live on the device, so they are released before it closes.
 */
#include "framework/sound/soundmanager.h"

#include <cmath>
#include <exception>

#include <AL/al.h>

#include "framework/core/clock.h"
#include "framework/core/globals.h"
#include "framework/core/logger.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/core/stats.h"
#include "framework/luaengine/luainterface.h"
#include "framework/sound/soundbuffer.h"
#include "framework/sound/soundchannel.h"
#include "framework/sound/soundeffect.h"
#include "framework/sound/soundfile.h"
#include "framework/sound/soundsource.h"
#include "framework/sound/streamsoundsource.h"
#include "framework/stdext/time.h"

SoundManager g_sounds;

namespace {

int64_t loopClockMillis()
{
    return g_clock.millis();
}

// Not declared by every library version; fetched at run time when the device offers it.
using ReopenDeviceProc = ALCboolean(ALC_APIENTRY*)(ALCdevice*, const ALCchar*, const ALCint*);

// Runs on the worker pool: the file and its stream belong to this task until it returns.
SoundFilePtr decodeInBackground(const std::string& path)
{
    try {
        return SoundFile::loadSoundFile(path);
    } catch (const std::exception& e) {
        g_logger.error(e.what());
        return nullptr;
    }
}

// A value that is not a number counts as 0, and 0 means the default of 1.0.
float orOne(float value)
{
    return value == 0.0f || std::isnan(value) ? 1.0f : value;
}

} // namespace

SoundManager::SoundManager()
    : m_pollClock(loopClockMillis), m_fadeClock(stdext::millis), m_random(std::random_device{}())
{
}

SoundManager::~SoundManager()
{
    // At exit without terminate the library may already be gone: drop the
    // objects without calling it.
    m_audioEnabled = false;
    m_streamFiles.clear();
    m_sources.clear();
    m_channels.clear();
    m_buffers.clear();
}

void SoundManager::setTimeSources(TimeSource pollClock, TimeSource fadeClock)
{
    m_pollClock = pollClock ? pollClock : loopClockMillis;
    m_fadeClock = fadeClock ? fadeClock : stdext::millis;
}

void SoundManager::makeCurrent()
{
    if (m_context) alcMakeContextCurrent(m_context);
}

// Opens the named device, or the default for an empty name, and makes a context on it current.
// When the named one can't be opened, the stored name is cleared as well, so getAudioDevice
// reports the default. On failure both handles are null and audio is off; the parameter just
// selects the log text.
bool SoundManager::openDevice(bool fallback)
{
    const char* const noDevice = fallback ? "Unable to open fallback audio device" : "Unable to open audio device";

    m_device = alcOpenDevice(m_deviceName.empty() ? nullptr : m_deviceName.c_str());
    if (!m_device && !m_deviceName.empty()) {
        g_logger.warning("Unable to open audio device '{}', falling back to default", m_deviceName);
        m_deviceName.clear();
        m_device = alcOpenDevice(nullptr);
    }
    if (!m_device) {
        g_logger.error(noDevice);
        m_audioEnabled = false;
        return false;
    }

    m_context = alcCreateContext(m_device, nullptr);
    if (!m_context) {
        g_logger.error("unable to create audio context: {}", alcGetString(m_device, alcGetError(m_device)));
        alcCloseDevice(m_device);
        m_device = nullptr;
        m_audioEnabled = false;
        return false;
    }

    if (alcMakeContextCurrent(m_context) == ALC_FALSE)
        g_logger.error("unable to make context current: {}", alcGetString(m_device, alcGetError(m_device)));
    return true;
}

// The order matters: a context shouldn't be destroyed while it is current, and a device can't be
// closed while it still has a context.
void SoundManager::closeDevice()
{
    alcMakeContextCurrent(nullptr);
    if (m_context) alcDestroyContext(m_context);
    if (m_device) alcCloseDevice(m_device);
    m_context = nullptr;
    m_device = nullptr;
}

void SoundManager::init()
{
    // A successful open leaves the enabled flag as it was: after a failed
    // start, audio stays off until a script enables it.
    if (!openDevice(false)) return;
    refreshProtocolSoundSettings();
    m_ambienceRebuildRequested = true;
}

// Releases the objects while the context exists and the audio flag is on, since sources reach the
// library only then. Sources go before buffers, because OpenAL refuses to delete a buffer that a
// source still uses.
void SoundManager::terminate()
{
    makeCurrent();
    clearItemAmbience();
    waitForPendingLoads();
    m_streamFiles.clear();
    m_sources.clear();
    m_buffers.clear();
    m_channels.clear();
    m_objectStreams.clear();
    m_appearanceStreams.clear();
    m_recentPlays.clear();
    m_soundEvents.clear();
    m_soundsDirectory.clear();
    m_soundsDirectoryVersion = UINT32_MAX;
    m_audioEnabled = false;
    closeDevice();
}

// Does a round of upkeep when PollInterval has passed: after a round at 1000 ms, a call at 1099
// returns and one at 1100 runs. Loads are handled before the sources, so a freshly decoded file is
// in place when its source is updated.
void SoundManager::poll()
{
    if (!isAudioEnabled()) return;

    AutoStat stat(Stats::MainLoop, "PollSounds");

    const int64_t now = m_pollClock();
    if (now - m_lastPoll < PollInterval) return;
    m_lastPoll = now;

    makeCurrent();
    pollItemAmbience();
    updatePendingLoads();
    updatePlayedSources();
    for (auto& [id, channel] : m_channels) channel->update();
    alcProcessContext(m_context);

    // Scripts may hold references to dropped sources until Lua collects garbage, so a collection
    // is forced once the count reaches 26.
    if (m_droppedSources > DropsBeforeCollect) {
        m_droppedSources = 0;
        g_lua.collectGarbage();
    }
}

void SoundManager::updatePendingLoads()
{
    for (auto it = m_streamFiles.begin(); it != m_streamFiles.end();) {
        auto& [source, future] = *it;
        // A zero wait just asks whether the task is done, so a slow decode doesn't hold up the
        // loop.
        if (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            ++it;
            continue;
        }
        SoundFilePtr file;
        try {
            file = future.get();
        } catch (const std::exception& e) {
            // The pool refused the task: a failed decode like any other.
            g_logger.error("Failed to load sound source: '{}'", e.what());
        }
        if (file)
            source->setSoundFile(file);
        else
            source->stop();
        it = m_streamFiles.erase(it);
    }
}

// Compacts the list in place: with A, B, C and B finished, C moves into B's place and the tail is
// erased. The counter stops at 255 so that it can't wrap to a small number and hide the drops from
// poll.
void SoundManager::updatePlayedSources()
{
    auto kept = m_sources.begin();
    for (auto& source : m_sources) {
        source->update();
        if (source->isPlaying()) {
            *kept++ = std::move(source);
        } else if (m_droppedSources < UINT8_MAX) {
            ++m_droppedSources;
        }
    }
    m_sources.erase(kept, m_sources.end());
}

// Blocks until the decodes are done but leaves their results alone, so their tasks have ended when
// the caller drops the futures.
void SoundManager::waitForPendingLoads()
{
    for (auto& [source, future] : m_streamFiles)
        if (future.valid()) future.wait();
}

void SoundManager::enableAudio()
{
    if (m_audioEnabled) return;
    m_audioEnabled = true;
    m_ambienceRebuildRequested = true;
}

void SoundManager::disableAudio()
{
    if (!m_audioEnabled) return;
    makeCurrent();
    // The sources reach the library only while audio is on, so they stop before the flag clears.
    for (const auto& source : m_sources) source->stop();
    m_audioEnabled = false;
    clearGameSoundState();
}

void SoundManager::setAudioEnabled(bool enable)
{
    if (enable)
        enableAudio();
    else
        disableAudio();
}

// The queries pass a null device, so they don't need an open one. For the list A, NUL, BC, NUL,
// NUL the pointer moves by 2, then by 3, and stops at the empty name.
std::vector<std::string> SoundManager::getAudioDevices() const
{
    const ALCchar* list = nullptr;
    if (alcIsExtensionPresent(nullptr, "ALC_ENUMERATE_ALL_EXT") == ALC_TRUE)
        list = alcGetString(nullptr, ALC_ALL_DEVICES_SPECIFIER);
    else if (alcIsExtensionPresent(nullptr, "ALC_ENUMERATION_EXT") == ALC_TRUE)
        list = alcGetString(nullptr, ALC_DEVICE_SPECIFIER);

    std::vector<std::string> devices;
    // NUL-terminated names, ended by an empty one.
    for (; list && *list; list += devices.back().size() + 1) devices.emplace_back(list);
    return devices;
}

// The default device is stored as an empty name. True means that a device and a context are open;
// after a fallback that is the default device and not the one asked for.
bool SoundManager::setAudioDevice(const std::string& name)
{
    std::string wanted = name;
    if (wanted == "(auto-select)" || wanted == "auto") wanted.clear();

    if (wanted == m_deviceName) {
        if (!m_device) return false;
        if (m_context) return true;
    }

    if (m_device) {
        if (alcIsExtensionPresent(m_device, "ALC_SOFT_reopen_device") == ALC_TRUE) {
            if (auto reopen = reinterpret_cast<ReopenDeviceProc>(alcGetProcAddress(m_device, "alcReopenDeviceSOFT"))) {
                // A successful switch keeps the context with its sources and buffers; otherwise
                // the full reopen below drops them.
                if (reopen(m_device, wanted.empty() ? nullptr : wanted.c_str(), nullptr) == ALC_TRUE) {
                    m_deviceName = wanted;
                    return true;
                }
                g_logger.warning("alcReopenDeviceSOFT failed for device '{}'", name);
            }
        }
        reopenDevice(wanted);
    } else {
        m_deviceName = wanted;
        init();
    }
    return hasAudioDevice();
}

// Drops what lives on the old device before closing it. The channel objects are kept, unlike in
// terminate.
void SoundManager::reopenDevice(const std::string& name)
{
    m_deviceName = name;
    stopAll();
    clearItemAmbience();
    waitForPendingLoads();
    m_streamFiles.clear();
    m_sources.clear();
    m_buffers.clear();
    closeDevice();

    if (!openDevice(true)) return;
    refreshProtocolSoundSettings();
}

// Decodes on the calling thread and caches the buffer for createSoundSource. Larger files are left
// to streaming: 16-bit mono at 44100 Hz takes 88200 bytes a second, so the limit of 100000 is
// about 1.1 seconds.
void SoundManager::preload(std::string file)
{
    if (!isAudioEnabled()) return;

    const std::string path = resolveSoundFile(file);
    if (m_buffers.contains(path)) return;

    makeCurrent();
    // The loader's exceptions reach the caller.
    const SoundFilePtr soundFile = SoundFile::loadSoundFile(path);
    if (!soundFile || soundFile->getSize() > MaxCachedSize) return;

    auto buffer = std::make_shared<SoundBuffer>();
    if (buffer->fillBuffer(soundFile)) m_buffers.emplace(path, std::move(buffer));
}

SoundSourcePtr SoundManager::play(const std::string& file, float fadeTime, float gain, float pitch)
{
    if (!isAudioEnabled()) return nullptr;
    return playAtGain(file, fadeTime, orOne(gain), pitch);
}

SoundSourcePtr SoundManager::playAtGain(const std::string& file, float fadeTime, float gain, float pitch)
{
    if (!isAudioEnabled()) return nullptr;
    makeCurrent();

    const std::string path = resolveSoundFile(file);
    SoundSourcePtr source = createSoundSource(path);
    if (!source) {
        g_logger.error("Unable to play '{}'", path);
        return nullptr;
    }

    source->setName(path);
    source->setRelative(true);
    source->setGain(gain);
    source->setPitch(orOne(pitch));
    if (fadeTime > 0.0f) source->setFading(SoundSource::FadingOn, fadeTime);
    source->play();

    // From here on poll updates the source; one made by createSoundSource alone isn't in this
    // list.
    m_sources.push_back(source);
    return source;
}

// A cached file gives a source with its buffer set. Otherwise a stream is returned at once, and
// its file is delivered by a later poll.
SoundSourcePtr SoundManager::createSoundSource(const std::string& file)
{
    if (!isAudioEnabled()) return nullptr;

    try {
        const std::string path = resolveSoundFile(file);
        if (const auto cached = m_buffers.find(path); cached != m_buffers.end()) {
            auto source = std::make_shared<SoundSource>();
            source->setBuffer(cached->second);
            return source;
        }

        auto stream = std::make_shared<StreamSoundSource>();
        // The path is captured by value because the task can outlive this call.
        m_streamFiles.emplace(stream, submitToThreadPool([path] { return decodeInBackground(path); }));
        return stream;
    } catch (const std::exception& e) {
        g_logger.error("Failed to load sound source: '{}'", e.what());
        return nullptr;
    }
}

SoundChannelPtr SoundManager::getChannel(int id)
{
    makeCurrent();
    auto& channel = m_channels[id];
    if (!channel) channel = std::make_shared<SoundChannel>(id);
    return channel;
}

// With a channel gain of 0.5, a caller's gain of 0 becomes 1.0 and plays at 0.5; with a channel
// gain of 0 the product is 0, which playAtGain keeps.
SoundSourcePtr SoundManager::playOnChannel(int channelId, const std::string& path, float gain)
{
    if (!isAudioEnabled()) return nullptr;

    const SoundChannelPtr channel = getChannel(channelId);
    if (!channel->isEnabled()) return nullptr;

    // The default applies to the caller's gain alone: a silent channel stays silent.
    SoundSourcePtr source = playAtGain(path, 0.0f, orOne(gain) * channel->getGain(), channel->getPitch());
    if (source) source->setChannel(channelId);
    return source;
}

// The exception is compared by address, and null spares no source. Stopped sources stay in the
// list until a poll removes them.
void SoundManager::stopChannelSources(int channelId, const SoundSource* except)
{
    makeCurrent();
    for (const auto& source : m_sources)
        if (source.get() != except && source->getChannel() == channelId) source->stop();
}

void SoundManager::stopAll()
{
    makeCurrent();
    clearGameSoundState();
    for (const auto& source : m_sources) source->stop();
    for (auto& [id, channel] : m_channels) channel->stop(0.0f);
}

void SoundManager::clearGameSoundState()
{
    clearItemAmbience();
    m_recentPlays.clear();
    m_soundEvents.clear();
}

void SoundManager::setPosition(const Point& position)
{
    alListener3f(AL_POSITION, static_cast<float>(position.x), static_cast<float>(position.y), 0.0f);
}

// The result is the key of the buffer cache, so preload and createSoundSource both look up names
// through it, and isCached expects it.
std::string SoundManager::resolveSoundFile(const std::string& name)
{
    return g_resources.resolvePath(g_resources.guessFilePath(name, "ogg"));
}

// The result isn't null when the effects extension is missing; its slot id is then 0.
SoundEffectPtr SoundManager::createSoundEffect()
{
    if (!isAudioEnabled()) return nullptr;
    return std::make_shared<SoundEffect>(m_device);
}

bool SoundManager::isEaxEnabled()
{
    return alGetEnumValue("AL_EFFECT_EAXREVERB") != 0;
}
