// The sound effects that the game server announces, and the player's battle-sound settings
// that decide whether and how loud they play.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "framework/core/config.h"
#include "framework/core/configmanager.h"
#include "framework/sound/soundmanager.h"
#include "framework/sound/soundsource.h"
#include "framework/sound/soundworldview.h"

namespace {

// Both channel ids must stay below 256, because SoundSource::setChannel keeps only the low eight
// bits.
constexpr int EffectChannel = 3;
constexpr int SecondaryChannel = 12;
// Counted in ticks of m_pollClock. RecentPlayLifetime must not be shorter than this window, or the
// purge would drop entries that still have to block a repeat.
constexpr int64_t RepeatWindow = 1000;
constexpr int64_t RecentPlayLifetime = 10000;
constexpr float MaxEffectDistance = 8.0f;
// One eighth is the inverse of MaxEffectDistance, so the gain falls in a straight line and reaches
// zero exactly at the limit: 1 - 8 * 0.125 = 0. Change the two together, or sounds break off while
// still audible or go faint before the limit.
constexpr float FalloffPerTile = 0.125f;
constexpr int DefaultVolume = 100;

enum SoundSourceKind : uint8_t
{
    OwnBattleSource = 1,
    OtherPlayersSource = 2,
    CreatureSource = 3,
};

// Gives empty text when there is no settings object, which the two readers below turn into their
// defaults.
std::string settingText(const std::string& key)
{
    const ConfigPtr settings = g_configs.getSettings();
    return settings ? settings->getValue(key) : std::string();
}

// The result points into the caller's characters, so they must outlive it. Text made only of
// blanks gives an empty view.
std::string_view trimmed(std::string_view text)
{
    // The cast is needed because std::isspace is undefined for negative values, which a plain char
    // can hold for bytes above 127.
    const auto isBlank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

} // namespace

int SoundManager::readIntSetting(const std::string& key)
{
    // The named string keeps the characters alive for the view below; a view of the returned
    // temporary would dangle after its own line.
    const std::string setting = settingText(key);
    std::string_view text = trimmed(setting);
    // from_chars takes a minus sign but not a plus.
    if (text.starts_with('+') && text.size() > 1 && text[1] != '-') text.remove_prefix(1);
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Only the leading number counts: "80%" gives 80 and "12.5" gives 12. Empty text, a word,
    // "+-5" or a number too large for int gives 100. There is no range check, so -5 and 300 are
    // returned as they are.
    return error == std::errc() ? value : DefaultVolume;
}

bool SoundManager::readBoolSetting(const std::string& key, bool fallback)
{
    // The copy is taken while the temporary setting text still exists, and it gives the
    // lower-casing below characters it may change. " True " thus reads as true, while "yes", "2"
    // and empty text give the fallback.
    std::string text(trimmed(settingText(key)));
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    if (text == "true" || text == "1") return true;
    if (text == "false" || text == "0") return false;
    return fallback;
}

// Copies the settings into m_protocolSettings, from which the volume and switch checks below take
// their values. A changed setting does not reach them until this runs again. A setting that reads
// as empty becomes volume 100 or a switch that is on, apart from the console switch.
void SoundManager::refreshProtocolSoundSettings()
{
    ProtocolSoundSettings& s = m_protocolSettings;
    s.ownBattle = readIntSetting("battleSoundOwnBattle");
    s.otherPlayers = readIntSetting("battleSoundOtherPlayers");
    s.creature = readIntSetting("battleSoundCreature");
    s.items = readIntSetting("soundItems");
    s.eventVolume = readIntSetting("soundEventVolume");
    s.ui = readIntSetting("soundUI");
    s.ambience = readIntSetting("soundAmbience");
    s.ownAttack = readBoolSetting("battleSoundOwnBattleSubChannelsAttack", true);
    s.ownHealing = readBoolSetting("battleSoundOwnBattleSoundSubChannelsHealing", true);
    s.ownSupport = readBoolSetting("battleSoundOwnBattleSoundSubChannelsSupport", true);
    s.ownWeapons = readBoolSetting("battleSoundOwnBattleSoundSubChannelsWeapons", true);
    s.otherAttack = readBoolSetting("battleSoundOtherPlayersSubChannelsAttack", true);
    s.otherHealing = readBoolSetting("battleSoundOtherPlayersSubChannelsHealing", true);
    s.otherSupport = readBoolSetting("battleSoundOtherPlayersSubChannelsSupport", true);
    s.otherWeapons = readBoolSetting("battleSoundOtherPlayersSubChannelsWeapons", true);
    s.creatureNoises = readBoolSetting("battleSoundCreatureSubChannelsNoises", true);
    s.creatureDeath = readBoolSetting("battleSoundCreatureSubChannelsNoisesDeath", true);
    s.creatureAttacksAndSpells = readBoolSetting("battleSoundCreatureSubChannelsAttacksAndSpells", true);
    s.foodAndBeverages = readBoolSetting("soundFoodAndBeverages", true);
    s.moveItem = readBoolSetting("soundMoveItem", true);
    s.uiInteractions = readBoolSetting("soundUIsubChannelsInteractions", true);
    s.vipLoginLogout = readBoolSetting("soundUIsubChannelsVipLoginLogout", true);
    // Serves only as the fallback for the console switch: with this one "false" and the console
    // setting empty, console messages are off, but an explicit console "true" wins.
    const bool notificationInteractions = readBoolSetting("soundNotificationUIInteractions", true);
    s.consoleMessages = readBoolSetting("soundNotificationConsoleMessages", notificationInteractions);
    s.privateMessages = readBoolSetting("soundNotificationsubChannelsPrivateMessages", true);
    s.localChat = readBoolSetting("soundNotificationsubChannelsLocalChat", true);
    s.party = readBoolSetting("soundNotificationsubChannelsParty", true);
    s.raidAnnouncements = readBoolSetting("soundNotificationsubChannelsRaidAnnouncements", true);
    s.systemAnnouncements = readBoolSetting("soundNotificationsubChannelsSystemAnnouncements", true);
}

// The type is looked at before the source, so an item movement follows the item volume whoever
// caused it. The value is returned as configured, and playAnnouncedSound limits it.
int SoundManager::getProtocolVolume(uint8_t soundSource, ClientSoundType type) const
{
    const ProtocolSoundSettings& s = m_protocolSettings;
    switch (type) {
    case CLIENT_SOUND_TYPE_AMBIENCE_STREAM:
        return s.ambience;
    case CLIENT_SOUND_TYPE_FOOD_AND_DRINK:
    case CLIENT_SOUND_TYPE_ITEM_MOVEMENT:
        return s.items;
    case CLIENT_SOUND_TYPE_EVENT:
        return s.eventVolume;
    default:
        break;
    }
    // This relies on the numeric order of the enum: a type added between these two takes the UI
    // volume without being named here.
    if (type >= CLIENT_SOUND_TYPE_UI && type <= CLIENT_SOUND_TYPE_SERVER_MESSAGE) return s.ui;
    switch (soundSource) {
    case 0:
    case OwnBattleSource:
        return s.ownBattle;
    case OtherPlayersSource:
        return s.otherPlayers;
    case CreatureSource:
        return s.creature;
    default:
        return DefaultVolume;
    }
}

bool SoundManager::isProtocolSoundEnabled(uint8_t soundSource, uint16_t effectId) const
{
    if (!isAudioEnabled()) return false;
    const ClientSoundType type = getSoundEffectType(effectId);
    // A volume of 1 is as silent as 0 or a negative one. The lowest that plays is 2, a gain of
    // 0.02 before distance is applied.
    if (getProtocolVolume(soundSource, type) <= 1) return false;

    const ProtocolSoundSettings& s = m_protocolSettings;
    switch (type) {
    case CLIENT_SOUND_TYPE_FOOD_AND_DRINK:
        return s.foodAndBeverages;
    case CLIENT_SOUND_TYPE_ITEM_MOVEMENT:
        return s.moveItem;
    case CLIENT_SOUND_TYPE_UI:
        return s.uiInteractions;
    case CLIENT_SOUND_TYPE_VIP_LIST:
        return s.vipLoginLogout;
    // From here to the server messages two switches must both be on, so turning off the console
    // messages silences all five types.
    case CLIENT_SOUND_TYPE_WHISPER_WITHOUT_OPEN_CHAT:
        return s.privateMessages && s.consoleMessages;
    case CLIENT_SOUND_TYPE_CHAT_MESSAGE:
        return s.localChat && s.consoleMessages;
    case CLIENT_SOUND_TYPE_PARTY:
        return s.party && s.consoleMessages;
    case CLIENT_SOUND_TYPE_RAID_ANNOUNCEMENT:
        return s.raidAnnouncements && s.consoleMessages;
    case CLIENT_SOUND_TYPE_SERVER_MESSAGE:
        return s.systemAnnouncements && s.consoleMessages;
    // These seven types go on to the switch by source below. A battle type left out of this list
    // would reach the default and ignore the player's sub-channel switches.
    case CLIENT_SOUND_TYPE_SPELL_ATTACK:
    case CLIENT_SOUND_TYPE_SPELL_HEALING:
    case CLIENT_SOUND_TYPE_SPELL_SUPPORT:
    case CLIENT_SOUND_TYPE_WEAPON_ATTACK:
    case CLIENT_SOUND_TYPE_CREATURE_NOISE:
    case CLIENT_SOUND_TYPE_CREATURE_DEATH:
    case CLIENT_SOUND_TYPE_CREATURE_ATTACK:
        break;
    default:
        return true;
    }

    switch (soundSource) {
    case OwnBattleSource:
        switch (type) {
        case CLIENT_SOUND_TYPE_SPELL_ATTACK:
            return s.ownAttack;
        case CLIENT_SOUND_TYPE_SPELL_HEALING:
            return s.ownHealing;
        case CLIENT_SOUND_TYPE_SPELL_SUPPORT:
            return s.ownSupport;
        case CLIENT_SOUND_TYPE_WEAPON_ATTACK:
        case CLIENT_SOUND_TYPE_CREATURE_ATTACK:
            return s.ownWeapons;
        // Creature noises and deaths announced with the own source have no switch and depend on
        // the volume alone.
        default:
            return true;
        }
    case OtherPlayersSource:
        switch (type) {
        case CLIENT_SOUND_TYPE_SPELL_ATTACK:
            return s.otherAttack;
        case CLIENT_SOUND_TYPE_SPELL_HEALING:
            return s.otherHealing;
        case CLIENT_SOUND_TYPE_SPELL_SUPPORT:
            return s.otherSupport;
        case CLIENT_SOUND_TYPE_CREATURE_NOISE:
            return s.creatureNoises;
        case CLIENT_SOUND_TYPE_CREATURE_DEATH:
            return s.creatureDeath;
        // Only weapon and creature attacks are left at this point, and both follow the weapon
        // switch.
        default:
            return s.otherWeapons;
        }
    case CreatureSource:
        switch (type) {
        case CLIENT_SOUND_TYPE_CREATURE_NOISE:
            return s.creatureNoises;
        case CLIENT_SOUND_TYPE_CREATURE_DEATH:
            return s.creatureDeath;
        default:
            return s.creatureAttacksAndSpells;
        }
    default:
        return true;
    }
}

// Only looks up and purges; playPositionalSound writes the entries. The key is the effect id
// alone, so the same effect from another source, place or channel is held back too.
bool SoundManager::wasRecentlyPlayed(uint16_t effectId)
{
    const int64_t now = m_pollClock();
    // Limits the sweep of the whole map to one in more than 10000 ticks. It only bounds the map's
    // size, as entries that old no longer block anything.
    if (now - m_lastRecentPurge > RecentPlayLifetime) {
        std::erase_if(m_recentPlays, [now](const auto& entry) { return now - entry.second > RecentPlayLifetime; });
        m_lastRecentPurge = now;
    }
    const auto found = m_recentPlays.find(effectId);
    // An effect played at 5000 is refused at 5999 and allowed again at 6000.
    return found != m_recentPlays.end() && now - found->second < RepeatWindow;
}

void SoundManager::playProtocolSoundEffect(uint8_t soundSource, uint16_t effectId, const Position& position)
{
    playAnnouncedSound(soundSource, effectId, position, EffectChannel, false);
}

// Shares the repeat window with the primary effect: if the same id has just played there, this one
// is dropped.
void SoundManager::playProtocolSecondarySoundEffect(uint8_t soundSource, uint16_t effectId, const Position& position)
{
    playAnnouncedSound(soundSource, effectId, position, SecondaryChannel, true);
}

void SoundManager::playAnnouncedSound(uint8_t soundSource, uint16_t effectId, const Position& position, int channelId,
                                      bool secondary)
{
    if (!isProtocolSoundEnabled(soundSource, effectId) || wasRecentlyPlayed(effectId)) return;
    const auto soundId = pickSoundId(effectId);
    if (!soundId) return;

    const int volume = getProtocolVolume(soundSource, getSoundEffectType(effectId));
    const float gain = std::clamp(static_cast<float>(volume) * 0.01f, 0.0f, 1.0f);
    // A sound that could not be started ends here, so it is neither recorded nor logged.
    if (!playPositionalSound(effectId, *soundId, position, channelId, gain)) return;

    const auto player = m_worldView ? m_worldView->getLocalPlayerPosition() : std::nullopt;
    if (!player || !isMapPosition(*player) || !isMapPosition(position)) return;
    const double dx = static_cast<double>(position.x) - player->x;
    const double dy = static_cast<double>(position.y) - player->y;
    const auto distance = static_cast<float>(std::sqrt(dx * dx + dy * dy));
    // Repeats the distance and gain formula of playPositionalSound so that the record matches what
    // was played; change both together. At volume 50, three tiles across and four down, the
    // distance is 5 and the gain (1 - 0.625) * 0.5 = 0.1875.
    const float recordedGain = std::max((1.0f - distance * FalloffPerTile) * gain, 0.001f);
    const int sound = static_cast<int>(*soundId);
    recordSoundEvent(soundSource, effectId, sound, position, channelId, recordedGain, distance, secondary);
    if (m_debugMode) logSoundPlayback(soundSource, effectId, sound, position, channelId, recordedGain);
}

bool SoundManager::playPositionalSound(uint16_t effectId, uint32_t soundId, const Position& position, int channelId,
                                       float gain)
{
    // Without a world view or a local player there is no listener to measure from, so nothing
    // plays.
    const auto player = m_worldView ? m_worldView->getLocalPlayerPosition() : std::nullopt;
    if (!player || !isMapPosition(position) || !isMapPosition(*player)) return false;

    const std::string file = getAudioFileNameById(soundId);
    if (file.empty()) return false;

    // The floors are not compared: an effect above or below is heard as if on the same floor.
    const double dx = static_cast<double>(position.x) - player->x;
    const double dy = static_cast<double>(position.y) - player->y;
    const auto distance = static_cast<float>(std::sqrt(dx * dx + dy * dy));
    // Exactly eight tiles still passes. The distance is a straight line, so six tiles across and
    // six down, about 8.49, is already too far.
    if (distance > MaxEffectDistance) return false;

    const float pan = std::clamp(static_cast<float>(dx) * FalloffPerTile, -1.0f, 1.0f);
    // The floor keeps the gain above zero at the very edge, where the falloff alone would give 0.
    const float distanceGain = std::max((1.0f - distance * FalloffPerTile) * gain, 0.001f);

    updateSoundsDirectory();
    const SoundSourcePtr source = playOnChannel(channelId, m_soundsDirectory + file, distanceGain);
    if (!source) return false;
    // Off the centre only for an effect the whole eight tiles to a side.
    source->setPan(pan);
    // Marked only once a source exists, so an effect that was out of range or failed to start does
    // not block the next announcement.
    m_recentPlays[effectId] = m_pollClock();
    return true;
}
