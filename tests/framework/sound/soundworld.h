#pragma once

// A hand-made game world for the game-driven sound: a local player and tiles holding item
// appearance ids, and a sound catalogue written with the generated protobuf classes.

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <AL/al.h>

#include "framework/sound/soundfixture.h"
#include "framework/sound/sounds.pb.h"
#include "framework/sound/soundworldview.h"

namespace soundfixture {

class FakeWorld : public SoundWorldView
{
public:
    std::optional<Position> getLocalPlayerPosition() const override { return player; }
    uint8_t getMaxZ() const override { return 15; }
    bool getTileItemIds(const Position& position, std::vector<uint32_t>& ids) const override
    {
        const auto found = tiles.find(position);
        if (found == tiles.end()) return false;
        ids.insert(ids.end(), found->second.begin(), found->second.end());
        return true;
    }

    // As the map does: the change is reported after the tile holds it.
    void addItem(const Position& position, uint32_t appearanceId)
    {
        tiles[position].push_back(appearanceId);
        g_sounds.markItemAmbienceDirty(position);
    }
    void removeItem(const Position& position, uint32_t appearanceId)
    {
        auto& items = tiles[position];
        const auto found = std::find(items.begin(), items.end(), appearanceId);
        if (found != items.end()) items.erase(found);
        g_sounds.markItemAmbienceDirty(position);
    }
    // As the local player does, before its script event.
    void moveTo(const Position& position)
    {
        const Position old = player.value_or(Position());
        player = position;
        g_sounds.onLocalPlayerPositionChange(position, old);
    }

    std::optional<Position> player;
    std::unordered_map<Position, std::vector<uint32_t>> tiles;
};

// The catalogue the tests load, built up stream by stream.
class Catalogue
{
public:
    // (count, looping sound id) in catalogue order.
    using Steps = std::vector<std::pair<uint32_t, uint32_t>>;

    void sound(uint32_t id, const std::string& file)
    {
        auto* sound = m_bank.add_sound();
        sound->set_id(id);
        sound->set_filename(file);
    }
    void stream(uint32_t id, uint32_t distance, const std::vector<uint32_t>& appearances, const Steps& steps)
    {
        auto* stream = m_bank.add_ambience_object_stream();
        stream->set_id(id);
        stream->set_max_sound_distance(distance);
        for (const uint32_t appearance : appearances) stream->add_counted_appearance_types(appearance);
        for (const auto& [count, soundId] : steps) {
            auto* step = stream->add_sound_effects();
            step->set_count(count);
            step->set_looping_sound_id(soundId);
        }
    }
    void effect(uint32_t id, int type, uint32_t soundId)
    {
        auto* effect = m_bank.add_numeric_sound_effect();
        effect->set_id(id);
        effect->set_numeric_sound_type(static_cast<lumora::protobuf::sounds::ENumericSoundType>(type));
        if (soundId != 0) effect->mutable_simple_sound_effect()->set_sound_id(soundId);
    }
    // Written below the files' root and loaded as the game's soundbank.
    bool load(SoundFiles& files) const
    {
        files.write("data/bank.dat", m_bank.SerializeAsString());
        return g_sounds.loadSoundBank("/data/", "bank.dat");
    }

private:
    lumora::protobuf::sounds::Sounds m_bank;
};

// The gain the library holds for the source.
inline float sourceGain(const SoundSourcePtr& source)
{
    ALfloat gain = -1;
    alGetSourcef(source->getSourceId(), AL_GAIN, &gain);
    return gain;
}

inline std::vector<float> sourcePosition(const SoundSourcePtr& source)
{
    ALfloat x = 0, y = 0, z = 0;
    alGetSource3f(source->getSourceId(), AL_POSITION, &x, &y, &z);
    return {x, y, z};
}

} // namespace soundfixture
