// A library without the EAX reverb: the configuration excludes it, and since this
// library version still names the enumeration, the program answers 0 for it in
// the library's place.
#include <gtest/gtest.h>

#include <cstring>

#include <dlfcn.h>

#include "framework/core/eventdispatcher.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/sound/reverbcheck.h"
#include "framework/sound/soundeffect.h"
#include "framework/sound/soundfixture.h"

namespace {

using EnumValueProc = ALenum (*)(const ALchar*);

// RTLD_NEXT finds the definition that comes after this program's own. Calling alGetEnumValue by
// name from the override would only lead back into the override.
EnumValueProc libraryEnumValue()
{
    static const auto real = reinterpret_cast<EnumValueProc>(dlsym(RTLD_NEXT, "alGetEnumValue"));
    return real;
}

} // namespace

// Needs C linkage and a place outside the unnamed namespace, so that its symbol has the library's
// name and calls from the program reach it first. 0 is what OpenAL answers for a name it does not
// know.
extern "C" ALenum alGetEnumValue(const ALchar* name)
{
    if (std::strcmp(name, "AL_EFFECT_EAXREVERB") == 0) return 0;
    return libraryEnumValue()(name);
}

namespace {

using namespace soundfixture;

class StandardReverbTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Static, so that the directory outlives this function: out.wav is in use until the sound
        // system is terminated.
        static testing_fs::TempDir dir;
        // The configuration has to be in place before g_sounds.init opens the library.
        configureWaveWriter(dir / "out.wav", "excludefx = eaxreverb");
        g_resources.init(nullptr);
        g_dispatcher.init(2);
        becomeLogicThread();
        g_sounds.init();
    }
    static void TearDownTestSuite()
    {
        g_sounds.terminate();
        g_dispatcher.shutdown();
        g_resources.terminate();
    }
};

TEST_F(StandardReverbTest, PresetSetsTheStandardReverbSubset)
{
    ASSERT_NE(libraryEnumValue(), nullptr);
    ASSERT_NE(libraryEnumValue()("AL_EFFECT_REVERB"), 0) << "the library is reached behind the override";
    EXPECT_FALSE(g_sounds.isEaxEnabled());

    const SoundEffectPtr effect = g_sounds.createSoundEffect();
    ASSERT_NE(effect, nullptr);
    effect->setPreset("generic");

    const EffectReader reader;
    EXPECT_EQ(reader.readInt(effect->getEffectId(), AL_EFFECT_TYPE), AL_EFFECT_REVERB);
    const EFXEAXREVERBPROPERTIES generic = EFX_REVERB_PRESET_GENERIC;
    for (const auto& parameter : standardReverbParameters(generic))
        EXPECT_EQ(reader.read(effect->getEffectId(), parameter), parameter.expected) << parameter.name;
    // The decay limit is an integer parameter, so it is read apart from the ones in the loop.
    EXPECT_EQ(reader.readInt(effect->getEffectId(), AL_REVERB_DECAY_HFLIMIT), generic.iDecayHFLimit);
}

} // namespace
