/*
 * Turns a named reverb preset into an OpenAL effect attached to an auxiliary effect slot. The
 * constructor looks up the extension's procedures, which the instances share as file-level
 * pointers, then generates one effect and one slot. setPreset finds the name in a hash table built
 * from the ordered preset rows and passes the values to loadPreset, which writes them into the
 * effect and attaches it to the slot. When setup fails, both ids stay 0 and loadPreset returns
 * without calling the library.
 */
#include "framework/sound/soundeffect.h"

#include <unordered_map>
#include <utility>
#include <vector>

#include <AL/al.h>
#include <AL/efx-presets.h>
#include <AL/efx.h>

#include "framework/core/logger.h"

namespace {

// The library's own preset values, by the program's names: the camel-case name's
// first word is the macro's group (castleSmallRoom is CASTLE_SMALLROOM, sports...
// is SPORT_..., domedSaintPauls is DOME_SAINTPAULS); names without a group are
// the macro's name in one word (livingRoom is LIVINGROOM).
#define PRESET(name, macro) std::pair<const char*, EFXEAXREVERBPROPERTIES>(#name, EFX_REVERB_PRESET_##macro)
// Each row pairs the name as text with the values of the pasted macro: castleSmallRoom gets
// EFX_REVERB_PRESET_CASTLE_SMALLROOM. That macro is a braced list without a type of its own, so
// PRESET spells out the pair's types. The row order is the order presetNames returns.
const std::vector<std::pair<const char*, EFXEAXREVERBPROPERTIES>> PresetRows = {
    PRESET(generic, GENERIC),
    PRESET(paddedCell, PADDEDCELL),
    PRESET(room, ROOM),
    PRESET(bathroom, BATHROOM),
    PRESET(livingRoom, LIVINGROOM),
    PRESET(stoneRoom, STONEROOM),
    PRESET(auditorium, AUDITORIUM),
    PRESET(concertHall, CONCERTHALL),
    PRESET(cave, CAVE),
    PRESET(arena, ARENA),
    PRESET(hangar, HANGAR),
    PRESET(carpetedHallway, CARPETEDHALLWAY),
    PRESET(hallway, HALLWAY),
    PRESET(stoneCorridor, STONECORRIDOR),
    PRESET(alley, ALLEY),
    PRESET(forest, FOREST),
    PRESET(city, CITY),
    PRESET(mountains, MOUNTAINS),
    PRESET(quarry, QUARRY),
    PRESET(plain, PLAIN),
    PRESET(parkingLot, PARKINGLOT),
    PRESET(sewerPipe, SEWERPIPE),
    PRESET(underWater, UNDERWATER),
    PRESET(drugged, DRUGGED),
    PRESET(dizzy, DIZZY),
    PRESET(psychotic, PSYCHOTIC),
    PRESET(castleSmallRoom, CASTLE_SMALLROOM),
    PRESET(castleMediumRoom, CASTLE_MEDIUMROOM),
    PRESET(castleLargeRoom, CASTLE_LARGEROOM),
    PRESET(castleHall, CASTLE_HALL),
    PRESET(castleCupboard, CASTLE_CUPBOARD),
    PRESET(castleCourtyard, CASTLE_COURTYARD),
    PRESET(castleAlcove, CASTLE_ALCOVE),
    PRESET(factoryHall, FACTORY_HALL),
    PRESET(factoryShortPassage, FACTORY_SHORTPASSAGE),
    PRESET(factoryLongPassage, FACTORY_LONGPASSAGE),
    PRESET(factorySmallRoom, FACTORY_SMALLROOM),
    PRESET(factoryMediumRoom, FACTORY_MEDIUMROOM),
    PRESET(factoryLargeRoom, FACTORY_LARGEROOM),
    PRESET(icePalaceAlcove, ICEPALACE_ALCOVE),
    PRESET(icePalaceHall, ICEPALACE_HALL),
    PRESET(icePalaceLargeRoom, ICEPALACE_LARGEROOM),
    PRESET(icePalaceMediumRoom, ICEPALACE_MEDIUMROOM),
    PRESET(icePalaceSmallRoom, ICEPALACE_SMALLROOM),
    PRESET(spaceStationSmallRoom, SPACESTATION_SMALLROOM),
    PRESET(spaceStationMediumRoom, SPACESTATION_MEDIUMROOM),
    PRESET(spaceStationLargeRoom, SPACESTATION_LARGEROOM),
    PRESET(spaceStationHall, SPACESTATION_HALL),
    PRESET(spaceStationCupboard, SPACESTATION_CUPBOARD),
    PRESET(spaceStationAlcove, SPACESTATION_ALCOVE),
    PRESET(woodenAlcove, WOODEN_ALCOVE),
    PRESET(woodenHall, WOODEN_HALL),
    PRESET(woodenCupboard, WOODEN_CUPBOARD),
    PRESET(woodenSmallRoom, WOODEN_SMALLROOM),
    PRESET(woodenMediumRoom, WOODEN_MEDIUMROOM),
    PRESET(woodenLargeRoom, WOODEN_LARGEROOM),
    PRESET(sportsEmptyStadium, SPORT_EMPTYSTADIUM),
    PRESET(sportsSquashCourt, SPORT_SQUASHCOURT),
    PRESET(sportsSmallSwimmingPool, SPORT_SMALLSWIMMINGPOOL),
    PRESET(sportsLargeSwimmingPool, SPORT_LARGESWIMMINGPOOL),
    PRESET(sportsGymnasium, SPORT_GYMNASIUM),
    PRESET(sportsFullStadium, SPORT_FULLSTADIUM),
    PRESET(sportsStadiumTannoy, SPORT_STADIUMTANNOY),
    PRESET(prefabWorkshop, PREFAB_WORKSHOP),
    PRESET(prefabSchoolroom, PREFAB_SCHOOLROOM),
    PRESET(prefabOutHouse, PREFAB_OUTHOUSE),
    PRESET(prefabCaravan, PREFAB_CARAVAN),
    PRESET(prefabPractiseRoom, PREFAB_PRACTISEROOM),
    PRESET(domeTomb, DOME_TOMB),
    PRESET(pipeSmall, PIPE_SMALL),
    PRESET(domedSaintPauls, DOME_SAINTPAULS),
    PRESET(pipeLongThin, PIPE_LONGTHIN),
    PRESET(pipeLarge, PIPE_LARGE),
    PRESET(pipeResonant, PIPE_RESONANT),
    PRESET(outdoorsBackyard, OUTDOORS_BACKYARD),
    PRESET(outdoorsRollingPlains, OUTDOORS_ROLLINGPLAINS),
    PRESET(outdoorsDeepCanyon, OUTDOORS_DEEPCANYON),
    PRESET(outdoorsCreek, OUTDOORS_CREEK),
    PRESET(outdoorsValley, OUTDOORS_VALLEY),
    PRESET(moodHeaven, MOOD_HEAVEN),
    PRESET(moodHell, MOOD_HELL),
    PRESET(moodMemory, MOOD_MEMORY),
    PRESET(drivingCommentator, DRIVING_COMMENTATOR),
    PRESET(drivingPitGarage, DRIVING_PITGARAGE),
    PRESET(drivingFullGrandstand, DRIVING_FULLGRANDSTAND),
    PRESET(drivingEmptyGrandstand, DRIVING_EMPTYGRANDSTAND),
    PRESET(drivingTunnel, DRIVING_TUNNEL),
    PRESET(cityStreets, CITY_STREETS),
    PRESET(citySubway, CITY_SUBWAY),
    PRESET(cityMuseum, CITY_MUSEUM),
    PRESET(cityLibrary, CITY_LIBRARY),
    PRESET(cityUnderpass, CITY_UNDERPASS),
    PRESET(dustyRoom, DUSTYROOM),
    PRESET(chapel, CHAPEL),
    PRESET(smallWaterRoom, SMALLWATERROOM),
};
#undef PRESET

// Lookup table for setPreset, keyed by std::string so that a search compares text and not literal
// addresses. Objects in one source file are initialized from top to bottom, so PresetRows has to
// stay above it.
const std::unordered_map<std::string, EFXEAXREVERBPROPERTIES> Presets = [] {
    std::unordered_map<std::string, EFXEAXREVERBPROPERTIES> table;
    for (const auto& [name, preset] : PresetRows) table.emplace(name, preset);
    return table;
}();

// Fetched again by every new effect; the library gives the same addresses each time.
LPALGENEFFECTS genEffects = nullptr;
LPALDELETEEFFECTS deleteEffects = nullptr;
// This setter and the next two write an integer, a float and an array of floats; loadPreset needs
// them together with slotEffecti.
LPALEFFECTI effecti = nullptr;
LPALEFFECTF effectf = nullptr;
LPALEFFECTFV effectfv = nullptr;
LPALGENAUXILIARYEFFECTSLOTS genSlots = nullptr;
LPALDELETEAUXILIARYEFFECTSLOTS deleteSlots = nullptr;
LPALAUXILIARYEFFECTSLOTI slotEffecti = nullptr;

// Asks the library for an entry point by name, as extension procedures are found at run time and
// not by linking. A failure is logged and the null is passed on, so the pointer has to be tested
// before it is called.
void* fetchProcedure(const char* name)
{
    void* address = alGetProcAddress(name);
    if (!address) g_logger.error("Failed to Load Proc Address during SoundEffect ctor for preset : {}", name);
    return address;
}

} // namespace

// Runs at the start of each construction and overwrites the shared pointers. The casts have to
// match the procedure's real type, since the compiler can't check a name against it. Where the
// result isn't stored, as for alIsEffect, the lookup just logs a missing procedure.
void SoundEffect::loadProcedures()
{
    genEffects = reinterpret_cast<LPALGENEFFECTS>(fetchProcedure("alGenEffects"));
    deleteEffects = reinterpret_cast<LPALDELETEEFFECTS>(fetchProcedure("alDeleteEffects"));
    fetchProcedure("alIsEffect");
    effecti = reinterpret_cast<LPALEFFECTI>(fetchProcedure("alEffecti"));
    fetchProcedure("alEffectiv");
    effectf = reinterpret_cast<LPALEFFECTF>(fetchProcedure("alEffectf"));
    effectfv = reinterpret_cast<LPALEFFECTFV>(fetchProcedure("alEffectfv"));
    fetchProcedure("alGetEffecti");
    fetchProcedure("alGetEffectiv");
    fetchProcedure("alGetEffectf");
    fetchProcedure("alGetEffectfv");
    genSlots = reinterpret_cast<LPALGENAUXILIARYEFFECTSLOTS>(fetchProcedure("alGenAuxiliaryEffectSlots"));
    deleteSlots = reinterpret_cast<LPALDELETEAUXILIARYEFFECTSLOTS>(fetchProcedure("alDeleteAuxiliaryEffectSlots"));
    fetchProcedure("alIsAuxiliaryEffectSlot");
    slotEffecti = reinterpret_cast<LPALAUXILIARYEFFECTSLOTI>(fetchProcedure("alAuxiliaryEffectSloti"));
    fetchProcedure("alAuxiliaryEffectSlotiv");
    fetchProcedure("alAuxiliaryEffectSlotf");
    fetchProcedure("alAuxiliaryEffectSlotfv");
    fetchProcedure("alGetAuxiliaryEffectSloti");
    fetchProcedure("alGetAuxiliaryEffectSlotiv");
    fetchProcedure("alGetAuxiliaryEffectSlotf");
    fetchProcedure("alGetAuxiliaryEffectSlotfv");
}

// Built from the rows because a hash table has no defined order: the list runs from generic to
// smallWaterRoom. It is filled on the first call and lives until the program ends, so callers may
// keep the reference.
const std::vector<std::string>& SoundEffect::presetNames()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        for (const auto& row : PresetRows) list.emplace_back(row.first);
        return list;
    }();
    return names;
}

// After an early return the object still exists, but its ids keep their initial 0, so callers can
// tell from getSlotId that there is no slot.
SoundEffect::SoundEffect(ALCdevice* device) : m_device(device)
{
    loadProcedures();

    if (alcIsExtensionPresent(m_device, "ALC_EXT_EFX") != ALC_TRUE) {
        g_logger.error("Unable to locate OpenAl EFX extension");
        return;
    }
    if (!genEffects) {
        g_logger.error("Unable to load OpenAl EFX extension");
        return;
    }

    // Discards an error left by earlier calls; otherwise the check below could blame the generate
    // calls for it.
    alGetError();
    ALuint effect = 0;
    ALuint slot = 0;
    genEffects(1, &effect);
    if (genSlots) genSlots(1, &slot);
    if (alGetError() != AL_NO_ERROR || !genSlots) {
        g_logger.error("Failed to generate effects or slots");
        return;
    }
    // The ids are stored together and after the check, so the members are either both 0 or both
    // generated.
    m_effectId = effect;
    m_effectSlot = slot;
}

// Deletes each object if its id and its procedure exist. The effect can go first although it was
// attached, because the slot works on its own copy of the parameters. The library refuses to
// delete a slot that a source still sends to, and that error is logged.
SoundEffect::~SoundEffect()
{
    if (m_effectId != 0 && deleteEffects) {
        alGetError();
        deleteEffects(1, &m_effectId);
        if (const ALenum error = alGetError(); error != AL_NO_ERROR)
            g_logger.error("Error while deleting sound effect: {}", alGetString(error));
    }
    if (m_effectSlot != 0 && deleteSlots) {
        alGetError();
        deleteSlots(1, &m_effectSlot);
        if (const ALenum error = alGetError(); error != AL_NO_ERROR)
            g_logger.error("Error while deleting sound aux effect slot: {}", alGetString(error));
    }
}

// The name has to match exactly, case included: livingRoom is found, LivingRoom is not. After an
// unknown name the preset loaded before stays in force.
void SoundEffect::setPreset(const std::string& name)
{
    const auto found = Presets.find(name);
    if (found == Presets.end()) {
        g_logger.error("Failed to find preset: {}", name);
        return;
    }
    loadPreset(found->second);
}

// Writes the preset into the effect field by field and then hands the effect to the slot. Calling
// it again replaces the earlier preset on the same two objects.
void SoundEffect::loadPreset(const EFXEAXREVERBPROPERTIES& preset)
{
    // Without its objects, or the procedures that program them, there is nothing to load.
    if (m_effectId == 0 || m_effectSlot == 0 || !effecti || !effectf || !effectfv || !slotEffecti) return;

    // alGetEnumValue returns 0 for a name the library doesn't know, so the reverb type is chosen
    // at run time.
    if (alGetEnumValue("AL_EFFECT_EAXREVERB") != 0) {
        g_logger.debug("Using EAX Reverb");
        // The type goes first: it decides which parameter names the effect accepts and resets them
        // to their defaults, so values written earlier would be lost.
        effecti(m_effectId, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
        effectf(m_effectId, AL_EAXREVERB_DENSITY, preset.flDensity);
        effectf(m_effectId, AL_EAXREVERB_DIFFUSION, preset.flDiffusion);
        effectf(m_effectId, AL_EAXREVERB_GAIN, preset.flGain);
        effectf(m_effectId, AL_EAXREVERB_GAINHF, preset.flGainHF);
        effectf(m_effectId, AL_EAXREVERB_GAINLF, preset.flGainLF);
        effectf(m_effectId, AL_EAXREVERB_DECAY_TIME, preset.flDecayTime);
        effectf(m_effectId, AL_EAXREVERB_DECAY_HFRATIO, preset.flDecayHFRatio);
        effectf(m_effectId, AL_EAXREVERB_DECAY_LFRATIO, preset.flDecayLFRatio);
        effectf(m_effectId, AL_EAXREVERB_REFLECTIONS_GAIN, preset.flReflectionsGain);
        effectf(m_effectId, AL_EAXREVERB_REFLECTIONS_DELAY, preset.flReflectionsDelay);
        effectfv(m_effectId, AL_EAXREVERB_REFLECTIONS_PAN, preset.flReflectionsPan);
        effectf(m_effectId, AL_EAXREVERB_LATE_REVERB_GAIN, preset.flLateReverbGain);
        effectf(m_effectId, AL_EAXREVERB_LATE_REVERB_DELAY, preset.flLateReverbDelay);
        effectfv(m_effectId, AL_EAXREVERB_LATE_REVERB_PAN, preset.flLateReverbPan);
        effectf(m_effectId, AL_EAXREVERB_ECHO_TIME, preset.flEchoTime);
        effectf(m_effectId, AL_EAXREVERB_ECHO_DEPTH, preset.flEchoDepth);
        effectf(m_effectId, AL_EAXREVERB_MODULATION_TIME, preset.flModulationTime);
        effectf(m_effectId, AL_EAXREVERB_MODULATION_DEPTH, preset.flModulationDepth);
        effectf(m_effectId, AL_EAXREVERB_AIR_ABSORPTION_GAINHF, preset.flAirAbsorptionGainHF);
        effectf(m_effectId, AL_EAXREVERB_HFREFERENCE, preset.flHFReference);
        effectf(m_effectId, AL_EAXREVERB_LFREFERENCE, preset.flLFReference);
        effectf(m_effectId, AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, preset.flRoomRolloffFactor);
        effecti(m_effectId, AL_EAXREVERB_DECAY_HFLIMIT, preset.iDecayHFLimit);
    } else {
        g_logger.debug("Using Standard Reverb");
        // The standard reverb has fewer parameters, so ten preset fields are left out:
        // low-frequency gain and decay ratio, both pans, echo time and depth, modulation time and
        // depth, and both reference frequencies. The other thirteen are written as above under
        // their AL_REVERB names.
        effecti(m_effectId, AL_EFFECT_TYPE, AL_EFFECT_REVERB);
        effectf(m_effectId, AL_REVERB_DENSITY, preset.flDensity);
        effectf(m_effectId, AL_REVERB_DIFFUSION, preset.flDiffusion);
        effectf(m_effectId, AL_REVERB_GAIN, preset.flGain);
        effectf(m_effectId, AL_REVERB_GAINHF, preset.flGainHF);
        effectf(m_effectId, AL_REVERB_DECAY_TIME, preset.flDecayTime);
        effectf(m_effectId, AL_REVERB_DECAY_HFRATIO, preset.flDecayHFRatio);
        effectf(m_effectId, AL_REVERB_REFLECTIONS_GAIN, preset.flReflectionsGain);
        effectf(m_effectId, AL_REVERB_REFLECTIONS_DELAY, preset.flReflectionsDelay);
        effectf(m_effectId, AL_REVERB_LATE_REVERB_GAIN, preset.flLateReverbGain);
        effectf(m_effectId, AL_REVERB_LATE_REVERB_DELAY, preset.flLateReverbDelay);
        effectf(m_effectId, AL_REVERB_AIR_ABSORPTION_GAINHF, preset.flAirAbsorptionGainHF);
        effectf(m_effectId, AL_REVERB_ROOM_ROLLOFF_FACTOR, preset.flRoomRolloffFactor);
        effecti(m_effectId, AL_REVERB_DECAY_HFLIMIT, preset.iDecayHFLimit);
    }
    // Has to come last: the slot copies the parameters when the effect is attached, and later
    // writes to the effect don't reach it until the effect is attached again.
    slotEffecti(m_effectSlot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(m_effectId));
}
