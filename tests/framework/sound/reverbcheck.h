/*
 * Supports tests that check whether a reverb preset reached an OpenAL effect. One of two functions
 * turns a preset into a table of parameters with their expected values, and the reader then
 * fetches the same parameters from the effect for comparison. Which table applies depends on
 * whether the effect is an EAX reverb or a standard one, since the two types use different
 * parameter constants.
 */
#pragma once

// Reads an effect's reverb parameters back from the library, to compare them with a preset.

#include <string>
#include <vector>

#include <AL/al.h>
#include <AL/efx-presets.h>
#include <AL/efx.h>

namespace soundfixture {

// One row of the comparison: a label for failure messages, the constant to query and the expected
// value. The length of the expected vector also tells the reader how many floats to fetch.
struct ReverbParameter
{
    const char* name;
    ALenum param;
    std::vector<float> expected;
};

// Lists 22 float parameters, two of which are three-component pan vectors. The integer decay HF
// limit is not among them and has to be read with readInt().
inline std::vector<ReverbParameter> eaxReverbParameters(const EFXEAXREVERBPROPERTIES& p)
{
    // Copies the three components out of the preset's plain array, giving these rows a length of 3
    // where the others have 1.
    const auto pan = [](const float* v) { return std::vector<float>{v[0], v[1], v[2]}; };
    return {
        {"density", AL_EAXREVERB_DENSITY, {p.flDensity}},
        {"diffusion", AL_EAXREVERB_DIFFUSION, {p.flDiffusion}},
        {"gain", AL_EAXREVERB_GAIN, {p.flGain}},
        {"gain HF", AL_EAXREVERB_GAINHF, {p.flGainHF}},
        {"gain LF", AL_EAXREVERB_GAINLF, {p.flGainLF}},
        {"decay time", AL_EAXREVERB_DECAY_TIME, {p.flDecayTime}},
        {"decay HF ratio", AL_EAXREVERB_DECAY_HFRATIO, {p.flDecayHFRatio}},
        {"decay LF ratio", AL_EAXREVERB_DECAY_LFRATIO, {p.flDecayLFRatio}},
        {"reflections gain", AL_EAXREVERB_REFLECTIONS_GAIN, {p.flReflectionsGain}},
        {"reflections delay", AL_EAXREVERB_REFLECTIONS_DELAY, {p.flReflectionsDelay}},
        {"reflections pan", AL_EAXREVERB_REFLECTIONS_PAN, pan(p.flReflectionsPan)},
        {"late reverb gain", AL_EAXREVERB_LATE_REVERB_GAIN, {p.flLateReverbGain}},
        {"late reverb delay", AL_EAXREVERB_LATE_REVERB_DELAY, {p.flLateReverbDelay}},
        {"late reverb pan", AL_EAXREVERB_LATE_REVERB_PAN, pan(p.flLateReverbPan)},
        {"echo time", AL_EAXREVERB_ECHO_TIME, {p.flEchoTime}},
        {"echo depth", AL_EAXREVERB_ECHO_DEPTH, {p.flEchoDepth}},
        {"modulation time", AL_EAXREVERB_MODULATION_TIME, {p.flModulationTime}},
        {"modulation depth", AL_EAXREVERB_MODULATION_DEPTH, {p.flModulationDepth}},
        {"air absorption", AL_EAXREVERB_AIR_ABSORPTION_GAINHF, {p.flAirAbsorptionGainHF}},
        {"HF reference", AL_EAXREVERB_HFREFERENCE, {p.flHFReference}},
        {"LF reference", AL_EAXREVERB_LFREFERENCE, {p.flLFReference}},
        {"room rolloff", AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, {p.flRoomRolloffFactor}},
    };
}

// The standard reverb knows only 12 of these values: it has no low-frequency settings, pans, echo,
// modulation or reference frequencies. Its rows must use the AL_REVERB constants, even where the
// preset field is the same as for EAX.
inline std::vector<ReverbParameter> standardReverbParameters(const EFXEAXREVERBPROPERTIES& p)
{
    return {
        {"density", AL_REVERB_DENSITY, {p.flDensity}},
        {"diffusion", AL_REVERB_DIFFUSION, {p.flDiffusion}},
        {"gain", AL_REVERB_GAIN, {p.flGain}},
        {"gain HF", AL_REVERB_GAINHF, {p.flGainHF}},
        {"decay time", AL_REVERB_DECAY_TIME, {p.flDecayTime}},
        {"decay HF ratio", AL_REVERB_DECAY_HFRATIO, {p.flDecayHFRatio}},
        {"reflections gain", AL_REVERB_REFLECTIONS_GAIN, {p.flReflectionsGain}},
        {"reflections delay", AL_REVERB_REFLECTIONS_DELAY, {p.flReflectionsDelay}},
        {"late reverb gain", AL_REVERB_LATE_REVERB_GAIN, {p.flLateReverbGain}},
        {"late reverb delay", AL_REVERB_LATE_REVERB_DELAY, {p.flLateReverbDelay}},
        {"air absorption", AL_REVERB_AIR_ABSORPTION_GAINHF, {p.flAirAbsorptionGainHF}},
        {"room rolloff", AL_REVERB_ROOM_ROLLOFF_FACTOR, {p.flRoomRolloffFactor}},
    };
}

// The library's read-back procedures.
struct EffectReader
{
    // Effect functions belong to an OpenAL extension and are looked up by name at run time. The
    // lookup happens when a reader is constructed, so the sound library should be up by then.
    LPALGETEFFECTI geti = reinterpret_cast<LPALGETEFFECTI>(alGetProcAddress("alGetEffecti"));
    LPALGETEFFECTF getf = reinterpret_cast<LPALGETEFFECTF>(alGetProcAddress("alGetEffectf"));
    LPALGETEFFECTFV getfv = reinterpret_cast<LPALGETEFFECTFV>(alGetProcAddress("alGetEffectfv"));

    // Picks the call by the number of expected values: the gain row has one and goes through getf,
    // while a pan row has three and goes through getfv. The result has the same length as the
    // expected vector, so the two can be compared element by element.
    std::vector<float> read(ALuint effect, const ReverbParameter& parameter) const
    {
        // Sized beforehand, because the library writes straight into the vector's storage.
        std::vector<float> values(parameter.expected.size());
        if (values.size() == 1)
            getf(effect, parameter.param, values.data());
        else
            getfv(effect, parameter.param, values.data());
        return values;
    }
    int readInt(ALuint effect, ALenum param) const
    {
        // The value starts at -1, so a query that writes nothing does not look like a valid 0.
        ALint value = -1;
        geti(effect, param, &value);
        return value;
    }
};

} // namespace soundfixture
