#include <gtest/gtest.h>

#include "framework/sound/reverbcheck.h"
#include "framework/sound/soundeffect.h"
#include "framework/sound/soundfixture.h"
#include "support/logcapture.h"

namespace {

using namespace soundfixture;

TEST(SoundEffectTest, GenericPresetProgramsTheEaxReverb)
{
    ASSERT_TRUE(g_sounds.isEaxEnabled());
    const SoundEffectPtr effect = g_sounds.createSoundEffect();
    ASSERT_NE(effect, nullptr);
    ASSERT_NE(effect->getEffectId(), 0u);
    ASSERT_NE(effect->getSlotId(), 0u);

    alGetError();
    effect->setPreset("generic");
    // The library cannot read a slot's effect back; binding a bad effect would raise an error.
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    const EffectReader reader;
    EXPECT_EQ(reader.readInt(effect->getEffectId(), AL_EFFECT_TYPE), AL_EFFECT_EAXREVERB);
    const EFXEAXREVERBPROPERTIES generic = EFX_REVERB_PRESET_GENERIC;
    for (const auto& parameter : eaxReverbParameters(generic))
        EXPECT_EQ(reader.read(effect->getEffectId(), parameter), parameter.expected) << parameter.name;
    EXPECT_EQ(reader.readInt(effect->getEffectId(), AL_EAXREVERB_DECAY_HFLIMIT), generic.iDecayHFLimit);

    // Another preset reprograms the same effect.
    effect->setPreset("paddedCell");
    const EFXEAXREVERBPROPERTIES padded = EFX_REVERB_PRESET_PADDEDCELL;
    EXPECT_FLOAT_EQ(reader.read(effect->getEffectId(), eaxReverbParameters(padded)[0])[0], padded.flDensity);
}

// Three rows typed from the published collection, not taken from its header: a name that
// reached the wrong row, or a value in the wrong place, shows here.
TEST(SoundEffectTest, PresetsCarryThePublishedValues)
{
    const struct
    {
        const char* name;
        EFXEAXREVERBPROPERTIES values;
    } rows[] = {
        {"generic",
         {1.0f, 1.0f, 0.3162f, 0.8913f, 1.0f, 1.49f, 0.83f, 1.0f, 0.05f, 0.007f, {0.0f, 0.0f, 0.0f}, 1.2589f, 0.011f,
          {0.0f, 0.0f, 0.0f}, 0.25f, 0.0f, 0.25f, 0.0f, 0.9943f, 5000.0f, 250.0f, 0.0f, 1}},
        {"paddedCell",
         {0.1715f, 1.0f, 0.3162f, 0.001f, 1.0f, 0.17f, 0.1f, 1.0f, 0.25f, 0.001f, {0.0f, 0.0f, 0.0f}, 1.2691f, 0.002f,
          {0.0f, 0.0f, 0.0f}, 0.25f, 0.0f, 0.25f, 0.0f, 0.9943f, 5000.0f, 250.0f, 0.0f, 1}},
        {"room",
         {0.4287f, 1.0f, 0.3162f, 0.5929f, 1.0f, 0.4f, 0.83f, 1.0f, 0.1503f, 0.002f, {0.0f, 0.0f, 0.0f}, 1.0629f, 0.003f,
          {0.0f, 0.0f, 0.0f}, 0.25f, 0.0f, 0.25f, 0.0f, 0.9943f, 5000.0f, 250.0f, 0.0f, 1}},
    };
    ASSERT_TRUE(g_sounds.isEaxEnabled());
    const SoundEffectPtr effect = g_sounds.createSoundEffect();
    ASSERT_NE(effect, nullptr);
    const EffectReader reader;
    for (const auto& [name, values] : rows) {
        SCOPED_TRACE(name);
        effect->setPreset(name);
        for (const auto& parameter : eaxReverbParameters(values))
            EXPECT_EQ(reader.read(effect->getEffectId(), parameter), parameter.expected) << parameter.name;
        EXPECT_EQ(reader.readInt(effect->getEffectId(), AL_EAXREVERB_DECAY_HFLIMIT), values.iDecayHFLimit);
    }
}

TEST(SoundEffectTest, EveryPresetNameResolvesAndNamesMatchExactly)
{
    const SoundEffectPtr effect = g_sounds.createSoundEffect();
    ASSERT_NE(effect, nullptr);
    ASSERT_EQ(SoundEffect::presetNames().size(), 95u);

    LogCapture log;
    for (const auto& name : SoundEffect::presetNames()) effect->setPreset(name);
    EXPECT_TRUE(log.errors().empty()) << log.all();

    effect->setPreset("Generic");
    EXPECT_TRUE(log.contains("Failed to find preset: Generic")) << log.all();
}

TEST(SoundEffectTest, SourcesSendThroughTheSlotUntilRemoved)
{
    const SoundEffectPtr effect = g_sounds.createSoundEffect();
    const auto source = std::make_shared<SoundSource>();
    LogCapture log;
    source->setEffect(effect);
    EXPECT_EQ(source->getEffectSlot(), effect->getSlotId());
    source->setEffect(nullptr);
    EXPECT_EQ(source->getEffectSlot(), effect->getSlotId()) << "no effect changes nothing";
    source->removeEffect();
    EXPECT_EQ(source->getEffectSlot(), 0u);
    EXPECT_TRUE(log.errors().empty()) << log.all();
}

} // namespace
