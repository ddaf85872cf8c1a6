// The sound manager's catalogue: the sound files, numeric sound effects and
// ambience object streams of the game's soundbanks, and the sounds directory.
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "framework/core/logger.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/net/netsettings.h"
#include "framework/sound/soundmanager.h"
#include "framework/sound/sounds.pb.h"

namespace {

namespace proto = lumora::protobuf::sounds;

// Versions from which a missing catalogue is worth a warning.
constexpr uint16_t CatalogueVersion = 1300;
// Channel 10 is the one getChannelTypeName calls "UI".
constexpr int UIChannel = 10;

// Catalogue names come from downloaded game data: plain relative names only.
bool isPlainRelativeName(const std::string& name)
{
    // Two dots are refused wherever they stand, so "a..b.ogg" fails as well as "../b.ogg". An
    // empty name passes.
    return !name.starts_with('/') && name.find("..") == std::string::npos && name.find('\0') == std::string::npos;
}

} // namespace

// Returns true once the whole catalogue has been walked, even if a bank in it failed, since
// loadSoundBank logs its own errors and its result is not used here. An exception ends the walk,
// but banks loaded before it stay in the tables.
bool SoundManager::loadClientFiles(const std::string& dir)
{
    try {
        const std::string index = g_resources.resolvePath(g_resources.guessFilePath(dir + "catalog-sound", "json"));
        const nlohmann::json catalog = nlohmann::json::parse(g_resources.readFileContents(index));
        for (const auto& element : catalog) {
            if (!element.is_object()) throw std::runtime_error("catalog element is not an object");
            // An element without a type names nothing to load.
            const auto type = element.find("type");
            if (type == element.end() || *type != "sounds") continue;
            // at() throws when "file" is missing and get() when it is not a string, so such an
            // element stops the elements after it from loading too.
            loadSoundBank(dir, element.at("file").get<std::string>());
        }
        return true;
    } catch (const std::exception& e) {
        if (NetSettings::getClientVersion() >= CatalogueVersion)
            g_logger.warning("Failed to load '{}' (Sounds): {}", dir, e.what());
        return false;
    }
}

// Parsing comes first and the tables are touched only afterwards, so a bank that cannot be read or
// parsed leaves the earlier data as it was.
bool SoundManager::loadSoundBank(const std::string& dir, const std::string& file)
{
    proto::Sounds sounds;
    try {
        if (!isPlainRelativeName(file)) throw std::runtime_error("not a plain relative file name");
        // Parsed from the bytes in memory, as a whole: it succeeds or fails in one piece.
        if (!sounds.ParseFromString(g_resources.readFileContents(g_resources.resolvePath(dir + file))))
            throw std::runtime_error("not a sound catalogue");
    } catch (const std::exception& e) {
        g_logger.error("Failed to load soundbank '{}': {}", file, e.what());
        return false;
    }

    // Effects and streams are replaced by each parsed bank, while m_soundFiles is only added to: a
    // sound id that comes again takes the newer file name.
    m_numericEffects.clear();

    for (const auto& sound : sounds.sound()) {
        if (!isPlainRelativeName(sound.filename())) {
            g_logger.warning("Soundbank '{}': skipped sound {} with file name '{}'", file, sound.id(),
                             sound.filename());
            continue;
        }
        m_soundFiles[sound.id()] = sound.filename();
    }

    for (const auto& effect : sounds.numeric_sound_effect()) {
        // The first effect with an id wins, unlike the sound files above, where the last one does.
        if (m_numericEffects.contains(effect.id())) continue;
        NumericSoundEffectInfo info;
        info.id = effect.id();
        info.type = static_cast<ClientSoundType>(effect.numeric_sound_type());
        if (effect.has_simple_sound_effect()) info.simpleSoundId = effect.simple_sound_effect().sound_id();
        if (effect.has_random_sound_effect()) {
            const auto& ids = effect.random_sound_effect().random_sound_id();
            info.randomSoundIds.assign(ids.begin(), ids.end());
        }
        m_numericEffects.emplace(info.id, std::move(info));
    }

    clearItemAmbience();
    // These tables belong together and are rebuilt together: m_appearanceStreams holds keys of
    // m_objectStreams, and m_maxStreamDistance is the largest distance among the streams.
    m_objectStreams.clear();
    m_appearanceStreams.clear();
    m_maxStreamDistance = 0;

    for (const auto& stream : sounds.ambience_object_stream()) {
        if (m_objectStreams.contains(stream.id())) continue;
        AmbienceObjectStreamInfo info;
        info.id = stream.id();
        info.countedAppearanceTypes.assign(stream.counted_appearance_types().begin(),
                                           stream.counted_appearance_types().end());
        // A distance of 0 gives way to the default before it enters the maximum below.
        info.maxSoundDistance = stream.max_sound_distance() != 0 ? stream.max_sound_distance() : DefaultStreamDistance;
        for (const auto& step : stream.sound_effects())
            info.soundEffects.push_back({step.looping_sound_id(), step.count()});

        m_maxStreamDistance = std::max(m_maxStreamDistance, info.maxSoundDistance);
        // Reverse index from an appearance to the streams that count it. It has to be filled
        // before info is moved from below.
        for (const uint32_t appearance : info.countedAppearanceTypes)
            m_appearanceStreams[appearance].push_back(info.id);
        m_objectStreams.emplace(info.id, std::move(info));
    }

    m_ambienceRebuildRequested = true;
    return true;
}

std::string SoundManager::getAudioFileNameById(uint32_t soundId) const
{
    const auto found = m_soundFiles.find(soundId);
    return found != m_soundFiles.end() ? found->second : std::string();
}

// A random list takes precedence over the simple sound, and a simple id of 0 means there is none.
// An unknown effect gives an empty list.
std::vector<uint32_t> SoundManager::getRandomSoundIds(uint32_t effectId) const
{
    const auto found = m_numericEffects.find(effectId);
    if (found == m_numericEffects.end()) return {};
    if (!found->second.randomSoundIds.empty()) return found->second.randomSoundIds;
    if (found->second.simpleSoundId != 0) return {found->second.simpleSoundId};
    return {};
}

ClientSoundType SoundManager::getSoundEffectType(const uint32_t& effectId) const
{
    const auto found = m_numericEffects.find(effectId);
    return found != m_numericEffects.end() ? found->second.type : CLIENT_SOUND_TYPE_UNKNOWN;
}

// Follows the same precedence as getRandomSoundIds but settles on one id. With three ids the index
// is drawn from 0 to 2, both ends included.
std::optional<uint32_t> SoundManager::pickSoundId(uint16_t effectId)
{
    const auto found = m_numericEffects.find(effectId);
    if (found == m_numericEffects.end()) return std::nullopt;
    const auto& effect = found->second;
    if (effect.randomSoundIds.empty())
        return effect.simpleSoundId != 0 ? std::optional<uint32_t>(effect.simpleSoundId) : std::nullopt;
    // A single id is returned without a draw, so the state of m_random does not advance.
    if (effect.randomSoundIds.size() == 1) return effect.randomSoundIds.front();
    std::uniform_int_distribution<std::size_t> index(0, effect.randomSoundIds.size() - 1);
    return effect.randomSoundIds[index(m_random)];
}

void SoundManager::updateSoundsDirectory()
{
    // The path is formatted again only after the protocol version has changed. Version 1300 gives
    // "/sounds/1300/", and 0 gives an empty string.
    if (m_protocolVersion == m_soundsDirectoryVersion) return;
    m_soundsDirectoryVersion = m_protocolVersion;
    m_soundsDirectory = m_protocolVersion != 0 ? fmt::format("/sounds/{}/", m_protocolVersion) : std::string();
}

std::string SoundManager::getChannelTypeName(int channelId)
{
    static constexpr const char* Names[] = {"Music", "Ambient", "Effect",   "Spells", "Item", "Event",
                                            "Own",   "Others",  "Creature", "UI",     "Bot",  "Secondary"};
    // Ids count from 1 and the array from 0, so id 10 reads Names[9]. Ids outside 1 to 12, 0
    // included, are "Direct".
    return channelId >= 1 && channelId <= 12 ? Names[channelId - 1] : "Direct";
}

void SoundManager::playUISound(int soundId)
{
    // A positive id is tried as a sound file first and then as a numeric effect, whose first
    // listed sound is taken without a random draw. If neither lookup gives a file name, nothing
    // plays.
    if (soundId <= 0) return;

    std::string file = getAudioFileNameById(static_cast<uint32_t>(soundId));
    if (file.empty()) {
        const auto ids = getRandomSoundIds(static_cast<uint32_t>(soundId));
        if (!ids.empty()) file = getAudioFileNameById(ids.front());
    }
    if (file.empty()) return;

    // Has to run before m_soundsDirectory is read, which could otherwise still hold the path of an
    // earlier protocol version.
    updateSoundsDirectory();
    playOnChannel(UIChannel, m_soundsDirectory + file, 1.0f);
}
