// What scripts see of the sound system: the debug mode's playback log, the recent server sound
// effects and a snapshot of everything that plays.
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "framework/core/logger.h"
#include "framework/sound/soundchannel.h"
#include "framework/sound/soundmanager.h"
#include "framework/sound/soundsource.h"
#include "framework/sound/soundworldview.h"

namespace {

constexpr std::size_t MaxSoundEvents = 32;
// Measured in units of m_pollClock, whose differences getDebugSnapshot hands out as milliseconds.
constexpr int64_t SoundEventLifetime = 2500;
// Covers ids 1 to 12, the same range that getChannelTypeName has names for.
constexpr int DebugChannels = 12;

// Looks at the channel id alone, so getDebugSnapshot overrides the result for sources that belong
// to item ambience. An id without a case of its own, such as 5, gives "channel".
std::string sourceKind(int channelId)
{
    switch (channelId) {
    case 0:
        return "direct";
    case 1:
        return "music";
    case 2:
        return "ambient";
    case 3:
        return "protocol-main";
    case 10:
        return "ui";
    case 12:
        return "protocol-secondary";
    default:
        return "channel";
    }
}

} // namespace

// Events are appended as they are recorded, so the oldest is in front and the loop can stop at the
// first one that may stay. An event aged exactly 2500 is kept, one aged 2501 goes.
void SoundManager::trimSoundEvents(int64_t now)
{
    while (!m_soundEvents.empty() &&
           (now - static_cast<int64_t>(m_soundEvents.front().timestamp) > SoundEventLifetime ||
            m_soundEvents.size() > MaxSoundEvents))
        m_soundEvents.pop_front();
}

void SoundManager::recordSoundEvent(uint8_t soundSource, uint16_t effectId, int soundId, const Position& position,
                                    int channelId, float gain, float distance, bool secondary)
{
    // An event without a map position is dropped before anything else happens, so it does not trim
    // the list either.
    if (!isMapPosition(position)) return;
    const int64_t now = m_pollClock();
    trimSoundEvents(now);
    // The file name is looked up now and stored with the event. After a push onto a full list
    // there are 33 entries, and the loop below drops the oldest to get back to 32.
    m_soundEvents.push_back({effectId, soundId, soundSource, channelId, std::max(gain, 0.0f), distance,
                             static_cast<uint64_t>(now), 0, secondary, position,
                             getAudioFileNameById(static_cast<uint32_t>(soundId))});
    while (m_soundEvents.size() > MaxSoundEvents) m_soundEvents.pop_front();
}

void SoundManager::logSoundPlayback(uint8_t soundSource, uint16_t effectId, int soundId, const Position& position,
                                    int channelId, float gain)
{
    if (!m_debugMode || !m_worldView) return;
    const auto player = m_worldView->getLocalPlayerPosition();
    if (!player) return;

    // The logged distance is measured in the plane, and z plays no part: offsets of 3 and 4 give 5
    // even across floors.
    const double dx = static_cast<double>(position.x) - player->x;
    const double dy = static_cast<double>(position.y) - player->y;
    g_logger.warning("============================");
    g_logger.warning("=== Debug Sound Playback ===");
    g_logger.warning("============================");
    g_logger.warning("soundSource={}, soundEffectId={}, audioFileId={}, channelId={}",
                     static_cast<unsigned>(soundSource), static_cast<unsigned>(effectId),
                     static_cast<unsigned>(soundId), channelId);
    g_logger.warning("soundPos=({}, {}, {}), playerPos=({}, {}, {})", position.x, position.y,
                     static_cast<unsigned>(position.z), player->x, player->y, static_cast<unsigned>(player->z));
    // fmt's default form is the shortest that reads back exactly.
    g_logger.warning("distance={}, gain={}", std::sqrt(dy * dy + dx * dx), gain);
}

// Fills the result step by step and returns early with what it has when the stream, the world view
// or the tile is not available, so the later fields may keep their defaults.
SoundItemDebugInfo SoundManager::buildItemDebugInfo(uint32_t streamId, const AmbienceStreamState& state) const
{
    SoundItemDebugInfo info;
    info.effectId = static_cast<int>(streamId);
    info.itemCount = state.total;
    // A default-constructed Position stands for no nearest item, in which case the distance is
    // reported as 0.
    const bool hasNearest = state.nearestPosition != Position();
    info.distance = hasNearest ? static_cast<float>(state.nearestDistance) : 0.0f;
    info.position = state.nearestPosition;

    const auto stream = m_objectStreams.find(streamId);
    if (stream == m_objectStreams.end()) return info;
    // The step depends on how many items are counted now, so the reported sound can change with
    // the total. Without a matching step the audio fields stay at their defaults.
    if (const auto* step = chooseAmbienceStep(stream->second, state.total)) {
        info.audioFileId = static_cast<int>(step->loopingSoundId);
        if (step->loopingSoundId != 0) info.fileName = getAudioFileNameById(step->loopingSoundId);
    }

    std::vector<uint32_t> itemIds;
    if (!m_worldView || !m_worldView->getTileItemIds(state.nearestPosition, itemIds)) return info;
    // The tile may hold several items; the first whose appearance is counted by this stream is the
    // one reported.
    for (const uint32_t appearanceId : itemIds) {
        const auto streams = m_appearanceStreams.find(appearanceId);
        if (streams != m_appearanceStreams.end() &&
            std::find(streams->second.begin(), streams->second.end(), streamId) != streams->second.end()) {
            info.itemId = static_cast<uint16_t>(appearanceId);
            break;
        }
    }
    return info;
}

// Not a pure read: expired events are removed from the stored list on the way. The sources and
// events in the result are copies of their data, so sorting and ageing them leaves the manager's
// own lists alone.
SoundDebugSnapshot SoundManager::getDebugSnapshot()
{
    SoundDebugSnapshot snapshot;
    snapshot.audioEnabled = isAudioEnabled();
    snapshot.debugMode = m_debugMode;
    snapshot.masterVolume = std::clamp(readIntSetting("soundMaster"), 0, 100);

    const int64_t now = m_pollClock();
    trimSoundEvents(now);

    // A channel that does not exist yet is listed too, with default gain and switch. Going through
    // the ids in order puts id n at index n - 1, which the source loop below relies on.
    for (int id = 1; id <= DebugChannels; ++id) {
        SoundChannelDebugInfo channel;
        channel.id = id;
        channel.name = getChannelTypeName(id);
        if (const auto found = m_channels.find(id); found != m_channels.end()) {
            channel.gain = found->second->getGain();
            channel.enabled = found->second->isEnabled();
        }
        snapshot.channels.push_back(std::move(channel));
    }

    // Gathered beforehand so that the source loop can recognise item ambience by pointer, as the
    // channel id alone does not tell it apart.
    std::unordered_set<const SoundSource*> ambienceSources;
    for (const auto& [streamId, entry] : m_itemAmbienceSources)
        if (entry.source && entry.source->isPlaying()) ambienceSources.insert(entry.source.get());

    float totalActivity = 0.0f;
    for (const auto& source : m_sources) {
        if (!source || !source->isPlaying()) continue;
        SoundSourceDebugInfo info;
        info.name = source->getName();
        info.channelId = source->getChannel();
        info.channelName = getChannelTypeName(info.channelId);
        info.kind = ambienceSources.contains(source.get()) ? "item-ambient" : sourceKind(info.channelId);
        info.gain = std::max(source->getGain(), 0.0f);
        info.position = source->getPosition();
        info.relative = source->isRelative();
        info.looping = source->isLooping();
        info.streaming = source->getKind() == SoundSource::StreamKind;
        info.combined = source->getKind() == SoundSource::CombinedKind;

        // Activity adds up gains limited to 0 to 1 and is capped at 1: two sources at 0.7 and 0.6
        // on one channel show 1, not 1.3. The reported gain itself may exceed 1.
        const float activity = std::clamp(info.gain, 0.0f, 1.0f);
        if (info.channelId >= 1 && info.channelId <= DebugChannels) {
            SoundChannelDebugInfo& channel = snapshot.channels[info.channelId - 1];
            ++channel.activeSources;
            channel.activity = std::min(channel.activity + activity, 1.0f);
        }
        // Sources outside channels 1 to 12, such as direct ones on 0, count here although no
        // channel entry shows them.
        totalActivity += activity;
        snapshot.sources.push_back(std::move(info));
    }
    // Loudest first; equal gains fall back to the lower channel id and then to the name.
    std::sort(snapshot.sources.begin(), snapshot.sources.end(), [](const auto& a, const auto& b) {
        if (a.gain != b.gain) return a.gain > b.gain;
        if (a.channelId != b.channelId) return a.channelId < b.channelId;
        return a.name < b.name;
    });
    snapshot.totalSources = static_cast<int>(snapshot.sources.size());
    snapshot.masterActivity = std::min(totalActivity, 1.0f);

    // Streams that count no items or have no nearest map position are left out.
    for (const auto& [streamId, state] : m_streamStates)
        if (state.total != 0 && isMapPosition(state.nearestPosition))
            snapshot.items.push_back(buildItemDebugInfo(streamId, state));
    // Nearest first, and at equal distance the larger item count leads.
    std::sort(snapshot.items.begin(), snapshot.items.end(), [](const auto& a, const auto& b) {
        if (a.distance != b.distance) return a.distance < b.distance;
        return a.itemCount > b.itemCount;
    });

    // Walks from the back so that the newest event comes first. The age is set on the copy, and an
    // event stamped at or after now gets 0 instead of a negative age.
    for (auto it = m_soundEvents.rbegin(); it != m_soundEvents.rend(); ++it) {
        SoundEventDebugInfo event = *it;
        const auto recorded = static_cast<int64_t>(event.timestamp);
        event.ageMs = recorded < now ? static_cast<int>(now - recorded) : 0;
        snapshot.events.push_back(std::move(event));
    }
    return snapshot;
}
