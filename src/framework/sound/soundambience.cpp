// The looping ambience of the items around the local player: per object stream the counted
// items within the stream's distance, and one source per audible stream on the ambient channel.
#include <algorithm>
#include <cmath>

#include "framework/sound/soundchannel.h"
#include "framework/sound/soundmanager.h"
#include "framework/sound/soundsource.h"
#include "framework/sound/soundworldview.h"

namespace {

constexpr int AmbientChannel = 2;
// A one-tile step, straight or diagonal (√2), is followed incrementally.
constexpr double MaxIncrementalStep = 1.5;

// Straight-line distance in tiles on the map plane: an offset of 3 and 4 gives 5. The floor is
// ignored, so callers have to compare z themselves before they trust the result.
double tileDistance(const Position& a, const Position& b)
{
    const double dx = static_cast<double>(b.x) - a.x;
    const double dy = static_cast<double>(b.y) - a.y;
    return std::sqrt(dx * dx + dy * dy);
}

} // namespace

// Rejects negative coordinates and the value 65535. The square scans below rely on this near the
// map edge, where subtracting the range can go below zero. Without a world view the floor limit
// falls back to Position::MAX_Z.
bool SoundManager::isMapPosition(const Position& position) const
{
    const uint8_t maxZ = m_worldView ? m_worldView->getMaxZ() : Position::MAX_Z;
    return position.x >= 0 && position.x < 65535 && position.y >= 0 && position.y < 65535 && position.z <= maxZ;
}

// The radius within which tiles are examined, never below DefaultStreamDistance. The scans and
// isInAmbienceRange both take it from here, so they agree on which tiles belong to the tables.
uint32_t SoundManager::getAmbienceRange() const
{
    return std::max(m_maxStreamDistance, DefaultStreamDistance);
}

bool SoundManager::isInAmbienceRange(const Position& listener, const Position& position) const
{
    return isMapPosition(listener) && isMapPosition(position) && listener.z == position.z &&
           tileDistance(listener, position) <= getAmbienceRange();
}

// Only queues the tile; the recount waits for pollItemAmbience. A pending rebuild reads every tile
// in range anyway, and without an active listener there is no point to measure from, so both cases
// drop the mark.
void SoundManager::markItemAmbienceDirty(const Position& position)
{
    if (m_ambienceRebuildRequested || !m_ambienceListenerActive || !isAudioEnabled()) return;
    if (!isMapPosition(position)) return;
    m_ambienceQueue.insert(position);
    m_ambiencePositionsQueued = true;
}

// Goes back to silence and drops pending work too. The listener is inactive afterwards, so
// markItemAmbienceDirty ignores tiles until a rebuild finds the player again.
void SoundManager::clearItemAmbience()
{
    stopItemAmbienceSources();
    resetItemAmbience();
    m_ambienceRebuildRequested = false;
    m_ambiencePositionsQueued = false;
    m_ambienceQueue.clear();
}

// Empties the tables but leaves the playing sources alone. rebuildItemAmbience depends on that: a
// loop still wanted after the rescan carries on instead of starting over.
void SoundManager::resetItemAmbience()
{
    m_positionAmbience.clear();
    m_streamPositions.clear();
    m_streamStates.clear();
    m_ambienceListenerActive = false;
    m_ambienceListener = Position();
}

void SoundManager::stopItemAmbienceSource(uint32_t streamId)
{
    const auto found = m_itemAmbienceSources.find(streamId);
    if (found == m_itemAmbienceSources.end()) return;
    if (found->second.source) found->second.source->stop();
    m_itemAmbienceSources.erase(found);
}

void SoundManager::stopItemAmbienceSources()
{
    for (auto& [id, entry] : m_itemAmbienceSources)
        if (entry.source) entry.source->stop();
    m_itemAmbienceSources.clear();
}

// A requested rebuild replaces the queued tiles, since its scan covers them. Otherwise each queued
// tile is recounted first and the sources are adjusted once, from the final totals.
void SoundManager::pollItemAmbience()
{
    if (m_ambienceRebuildRequested) {
        rebuildItemAmbience();
        m_ambienceRebuildRequested = false;
        m_ambiencePositionsQueued = false;
        m_ambienceQueue.clear();
        return;
    }
    if (!m_ambiencePositionsQueued) return;
    for (const Position& position : m_ambienceQueue) applyPositionAmbience(position, computePositionAmbience(position));
    m_ambienceQueue.clear();
    m_ambiencePositionsQueued = false;
    updateItemAmbienceSources();
}

// Counts one tile from the current listener. A tile out of range or unreadable gives an empty
// result, which applyPositionAmbience takes as removal. With a stream distance of 5 and a tile 7
// away, counts stays empty but hasItems is true and both distances are 5, so the tile remains
// tracked for when the player comes closer.
PositionAmbience SoundManager::computePositionAmbience(const Position& position)
{
    PositionAmbience ambience;
    if (!m_ambienceListenerActive || !isInAmbienceRange(m_ambienceListener, position)) return ambience;

    // This list is a member reused from tile to tile, so the ids of the previous tile are dropped
    // first.
    m_tileItemIds.clear();
    if (!m_worldView || !m_worldView->getTileItemIds(position, m_tileItemIds)) return ambience;

    const double distance = tileDistance(m_ambienceListener, position);
    for (const uint32_t appearanceId : m_tileItemIds) {
        const auto streams = m_appearanceStreams.find(appearanceId);
        if (streams == m_appearanceStreams.end()) continue;
        // Set before the streams are looked up: an item whose streams are all unknown still marks
        // the tile, with minDistance left at UINT32_MAX.
        ambience.hasItems = true;
        for (const uint32_t streamId : streams->second) {
            const auto stream = m_objectStreams.find(streamId);
            if (stream == m_objectStreams.end()) continue;
            const uint32_t reach = stream->second.maxSoundDistance;
            ambience.minDistance = std::min(ambience.minDistance, reach);
            ambience.maxDistance = std::max(ambience.maxDistance, reach);
            if (distance <= reach) ambience.counts.add(streamId);
        }
    }
    return ambience;
}

// Moves one stream's count on one tile from oldCount to newCount and keeps the total equal to the
// sum over its tiles: with a total of 5, a change from 2 to 3 gives 6. oldCount must be the count
// applied before, or the total drifts.
void SoundManager::applyStreamCount(uint32_t streamId, const Position& position, int oldCount, int newCount)
{
    if (oldCount == newCount) return;

    auto state = m_streamStates.find(streamId);
    if (state == m_streamStates.end() && newCount != 0)
        state = m_streamStates.emplace(streamId, AmbienceStreamState{}).first;

    // The tile leaves the position table before the nearest search below, which could otherwise
    // pick it again.
    if (oldCount != 0 && newCount == 0) {
        if (const auto positions = m_streamPositions.find(streamId); positions != m_streamPositions.end()) {
            positions->second.erase(position);
            if (positions->second.empty()) m_streamPositions.erase(positions);
        }
    }
    if (newCount != 0) m_streamPositions[streamId][position] = newCount;

    if (state == m_streamStates.end()) return;
    AmbienceStreamState& stream = state->second;
    stream.total += newCount - oldCount;
    // A stream without items keeps no state, so its nearest position goes as well and its source
    // is stopped by the next updateItemAmbienceSources.
    if (stream.total == 0) {
        m_streamStates.erase(state);
        return;
    }

    if (newCount != 0) {
        const double distance = tileDistance(m_ambienceListener, position);
        // A default Position means that no nearest tile is known yet.
        const bool hasNearest = stream.nearestPosition != Position();
        if (!hasNearest || stream.nearestDistance > distance || stream.nearestPosition == position) {
            stream.nearestPosition = position;
            stream.nearestDistance = distance;
        }
    } else if (stream.nearestPosition == position) {
        // The nearest tile lost its items, and only a search over the stream's remaining tiles can
        // tell which comes next.
        findNearestStreamPosition(streamId);
    }
}

// Scans all tiles of the stream, measuring from the current listener. The comparison is strict, so
// among equal distances the first one met stays. With no tiles left, the nearest position is the
// default one.
void SoundManager::findNearestStreamPosition(uint32_t streamId)
{
    const auto state = m_streamStates.find(streamId);
    if (state == m_streamStates.end()) return;
    AmbienceStreamState& stream = state->second;
    stream.nearestDistance = std::numeric_limits<double>::max();
    stream.nearestPosition = Position();

    const auto positions = m_streamPositions.find(streamId);
    if (positions == m_streamPositions.end()) return;
    for (const auto& [position, count] : positions->second) {
        if (count <= 0) continue;
        const double distance = tileDistance(m_ambienceListener, position);
        if (distance < stream.nearestDistance) {
            stream.nearestDistance = distance;
            stream.nearestPosition = position;
        }
    }
}

// Replaces a tile's stored counts by applying the differences. From {7: 2, 9: 1} to {7: 3, 4: 1},
// the first loop changes stream 7 from 2 to 3 and stream 9 from 1 to 0, and the second adds stream
// 4.
void SoundManager::applyPositionAmbience(const Position& position, PositionAmbience ambience)
{
    const auto old = m_positionAmbience.find(position);
    if (old != m_positionAmbience.end()) {
        for (const auto& [streamId, count] : old->second.counts)
            applyStreamCount(streamId, position, count, ambience.counts.get(streamId));
    }
    // Streams the tile already had were settled above; applying them again from 0 would count them
    // twice.
    for (const auto& [streamId, count] : ambience.counts)
        if (old == m_positionAmbience.end() || old->second.counts.get(streamId) == 0)
            applyStreamCount(streamId, position, 0, count);

    // Storage depends on hasItems rather than on counts, so a tile whose streams are all out of
    // reach stays known to onLocalPlayerPositionChange.
    if (ambience.hasItems) {
        if (old != m_positionAmbience.end())
            old->second = std::move(ambience);
        else
            m_positionAmbience.emplace(position, std::move(ambience));
    } else if (old != m_positionAmbience.end()) {
        m_positionAmbience.erase(old);
    }
}

// Recounts everything around the player's present position. Each early exit stops the sources,
// because the tables they were playing for are already empty.
void SoundManager::rebuildItemAmbience()
{
    resetItemAmbience();
    if (!isAudioEnabled() || m_objectStreams.empty() || m_appearanceStreams.empty()) {
        stopItemAmbienceSources();
        return;
    }
    const auto player = m_worldView ? m_worldView->getLocalPlayerPosition() : std::nullopt;
    if (!player || !isMapPosition(*player)) {
        stopItemAmbienceSources();
        return;
    }

    const Position listener = *player;
    // The listener has to be set before the scan: computePositionAmbience and applyStreamCount
    // both measure from it.
    m_ambienceListener = listener;
    m_ambienceListenerActive = true;

    const int range = static_cast<int>(getAmbienceRange());
    // Room for every tile in the square, so the scan does not grow the tables step by step.
    const auto square = static_cast<std::size_t>((2 * range + 1) * (2 * range + 1));
    m_positionAmbience.reserve(square);
    for (int x = listener.x - range; x <= listener.x + range; ++x) {
        for (int y = listener.y - range; y <= listener.y + range; ++y) {
            const Position position(x, y, listener.z);
            // Cuts the square down to a circle; its corners lie farther away than the range.
            if (isMapPosition(position) && tileDistance(listener, position) <= range)
                applyPositionAmbience(position, computePositionAmbience(position));
        }
    }
    updateItemAmbienceSources();
}

// Picks the step with the highest count that the total reaches, whatever order the steps are in.
// With steps at 1, 3 and 6, a total of 4 picks 3. Of equal counts the later one wins, and a total
// below every step gives null, which means no sound.
const AmbienceObjectStreamInfo::Step* SoundManager::chooseAmbienceStep(const AmbienceObjectStreamInfo& stream,
                                                                       int total) const
{
    const AmbienceObjectStreamInfo::Step* chosen = nullptr;
    for (const auto& step : stream.soundEffects) {
        if (static_cast<int64_t>(step.count) > total) continue;
        if (!chosen || step.count >= chosen->count) chosen = &step;
    }
    return chosen;
}

// Brings the playing sources in line with the stream states: starts, retunes or stops one source
// per stream. It can run after any change to the tables, as it compares against what is playing
// now.
void SoundManager::updateItemAmbienceSources()
{
    if (!isAudioEnabled() || !m_ambienceListenerActive || !m_worldView || !m_worldView->getLocalPlayerPosition() ||
        !isMapPosition(m_ambienceListener)) {
        stopItemAmbienceSources();
        return;
    }
    const SoundChannelPtr channel = getChannel(AmbientChannel);
    if (!channel->isEnabled()) {
        stopItemAmbienceSources();
        return;
    }
    const float channelGain = channel->getGain();

    // The flag is set again only for streams that end up with a source; the last loop stops the
    // rest.
    for (auto& [streamId, state] : m_streamStates) state.active = false;

    for (auto& [streamId, state] : m_streamStates) {
        if (state.total == 0) {
            stopItemAmbienceSource(streamId);
            continue;
        }
        const auto stream = m_objectStreams.find(streamId);
        const AmbienceObjectStreamInfo::Step* step =
            stream != m_objectStreams.end() ? chooseAmbienceStep(stream->second, state.total) : nullptr;
        const std::string file = step && step->loopingSoundId != 0 ? getAudioFileNameById(step->loopingSoundId) : "";
        // A file name is found only when both the stream and the step exist, so the code past this
        // check may use them freely.
        if (file.empty()) {
            stopItemAmbienceSource(streamId);
            continue;
        }

        const auto reach = static_cast<float>(stream->second.maxSoundDistance);
        // Fades linearly with the nearest item's distance, down to a tenth. With a reach of 8,
        // distance 6 gives 0.25 and distance 8 gives 0.1 instead of 0; a channel gain of 0.5 then
        // halves either.
        const float gain = std::max(1.0f - static_cast<float>(state.nearestDistance) / reach, 0.1f) * channelGain;
        // Only the east-west offset counts: 4 tiles towards higher x with a reach of 8 gives 0.5.
        const float pan =
            std::clamp(static_cast<float>(state.nearestPosition.x - m_ambienceListener.x) / reach, -1.0f, 1.0f);

        ItemAmbienceSource& entry = m_itemAmbienceSources[streamId];
        // A running loop is replaced only when the chosen step has another sound. While it stays
        // the same, gain and pan are adjusted in place, so walking does not restart it.
        if (!entry.source || !entry.source->isPlaying() || entry.soundId != step->loopingSoundId) {
            if (entry.source) entry.source->stop();
            updateSoundsDirectory();
            // The gain as computed: a silent ambient channel must not fall back to full volume.
            SoundSourcePtr source = playAtGain(m_soundsDirectory + file, 0.0f, gain, 1.0f);
            // Removes the empty entry that the lookup above created; the next update tries again.
            if (!source) {
                m_itemAmbienceSources.erase(streamId);
                continue;
            }
            source->setLooping(true);
            source->setRelative(true);
            source->setChannel(AmbientChannel);
            source->setPan(pan);
            entry = {step->loopingSoundId, std::move(source)};
        } else {
            entry.source->setChannel(AmbientChannel);
            entry.source->setGain(gain);
            entry.source->setPan(pan);
        }
        state.active = true;
    }

    // Also catches sources whose stream state was erased when its total fell to zero, which the
    // loop above never visits.
    for (auto it = m_itemAmbienceSources.begin(); it != m_itemAmbienceSources.end();) {
        const auto state = m_streamStates.find(it->first);
        if (state != m_streamStates.end() && state->second.active) {
            ++it;
            continue;
        }
        if (it->second.source) it->second.source->stop();
        it = m_itemAmbienceSources.erase(it);
    }
}

// Follows a one-tile step by recounting only the tiles it can affect. Longer moves and floor
// changes request a rebuild for the next poll, and leaving the map clears everything.
void SoundManager::onLocalPlayerPositionChange(const Position& newPos, const Position& oldPos)
{
    if (m_ambienceRebuildRequested || !isAudioEnabled() || m_objectStreams.empty() || m_appearanceStreams.empty())
        return;
    if (!isMapPosition(newPos)) {
        clearItemAmbience();
        return;
    }
    // The tables are valid only around the stored listener, so a step that starts elsewhere cannot
    // be applied to them.
    if (!m_ambienceListenerActive || !isMapPosition(m_ambienceListener) || oldPos != m_ambienceListener) {
        requestItemAmbienceRebuild();
        return;
    }
    if (newPos == oldPos) return;
    if (newPos.z != oldPos.z || tileDistance(oldPos, newPos) > MaxIncrementalStep) {
        requestItemAmbienceRebuild();
        return;
    }

    // Moved before any recount, since the helpers measure from this member; oldPos still supplies
    // the distances before the step.
    m_ambienceListener = newPos;

    // The positions are copied because applyPositionAmbience can erase entries from the map being
    // walked.
    std::vector<Position> tracked;
    tracked.reserve(m_positionAmbience.size());
    for (const auto& [position, ambience] : m_positionAmbience) tracked.push_back(position);
    for (const Position& position : tracked) {
        if (!isInAmbienceRange(newPos, position)) {
            applyPositionAmbience(position, {});
            continue;
        }
        const PositionAmbience& ambience = m_positionAmbience.at(position);
        // UINT32_MAX means none of the tile's items led to a known stream, so no distance can
        // change its counts.
        if (!ambience.hasItems || ambience.minDistance == UINT32_MAX) continue;
        // Counts change only where the step crosses one of the tile's stream distances.
        const double before = tileDistance(oldPos, position);
        const double after = tileDistance(newPos, position);
        // With distances from 3 to 8, a step from 2 to 3 keeps every stream within reach and one
        // from 9 to 10 keeps every stream out, so both are skipped. A step from 3 to 4 is
        // recounted.
        if ((before > ambience.minDistance || after > ambience.minDistance) &&
            (before <= ambience.maxDistance || after <= ambience.maxDistance))
            applyPositionAmbience(position, computePositionAmbience(position));
    }

    const int range = static_cast<int>(getAmbienceRange());
    // Adds the tiles that have just come into range. Those in range before the step were handled
    // above if they were tracked.
    for (int x = newPos.x - range; x <= newPos.x + range; ++x) {
        for (int y = newPos.y - range; y <= newPos.y + range; ++y) {
            const Position position(x, y, newPos.z);
            if (isInAmbienceRange(newPos, position) && !isInAmbienceRange(oldPos, position))
                applyPositionAmbience(position, computePositionAmbience(position));
        }
    }

    // The listener has moved: every nearest item is looked up afresh.
    for (const auto& [streamId, state] : m_streamStates) findNearestStreamPosition(streamId);

    // Needed even when no count changed, as gain and pan depend on where the listener stands.
    updateItemAmbienceSources();
}
