// Feeds arbitrary bytes to the sound manager as a downloaded soundbank and reads back what
// it built: a bank loads whole or not at all, every kept file name is a plain relative
// name, the first effect of an id wins, and the ambience tables only point at streams the
// bank holds. No device is open, so no request to play a loaded id may start a source.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "framework/sound/soundmanager.h"
#include "framework/sound/sounds.pb.h"
#include "fuzzworkdir.h"

namespace {

namespace proto = lumora::protobuf::sounds;

FuzzFile g_file;

bool isPlainRelativeName(const std::string& name)
{
    return !name.starts_with('/') && name.find("..") == std::string::npos && name.find('\0') == std::string::npos;
}

// Later sounds of an id replace earlier ones; a sound whose name is not plain is skipped.
void checkSounds(const SoundManager& sounds, const proto::Sounds& bank)
{
    std::map<uint32_t, std::string> expected;
    for (const auto& sound : bank.sound()) {
        auto& file = expected[sound.id()];
        if (isPlainRelativeName(sound.filename())) file = sound.filename();
    }
    for (const auto& [id, file] : expected)
        if (sounds.getAudioFileNameById(id) != file) __builtin_trap();
}

void checkEffects(SoundManager& sounds, const proto::Sounds& bank)
{
    std::set<uint32_t> seen;
    for (const auto& effect : bank.numeric_sound_effect()) {
        if (!seen.insert(effect.id()).second) continue;
        if (sounds.getSoundEffectType(effect.id()) != static_cast<ClientSoundType>(effect.numeric_sound_type()))
            __builtin_trap();
        std::vector<uint32_t> expected(effect.random_sound_effect().random_sound_id().begin(),
                                       effect.random_sound_effect().random_sound_id().end());
        if (expected.empty() && effect.simple_sound_effect().sound_id() != 0)
            expected.push_back(effect.simple_sound_effect().sound_id());
        if (sounds.getRandomSoundIds(effect.id()) != expected) __builtin_trap();
        sounds.playUISound(static_cast<int>(effect.id()));
    }
    for (const auto& sound : bank.sound()) sounds.playUISound(static_cast<int>(sound.id()));
    if (!sounds.getPlayedSources().empty()) __builtin_trap();
}

void checkStreams(const SoundManager& sounds)
{
    for (const auto& [id, stream] : sounds.getObjectStreams()) {
        if (stream.id != id || stream.maxSoundDistance == 0 || stream.maxSoundDistance > sounds.getMaxStreamDistance())
            __builtin_trap();
        for (const uint32_t appearance : stream.countedAppearanceTypes)
            if (!sounds.getAppearanceStreams().contains(appearance)) __builtin_trap();
    }
    for (const auto& [appearance, streams] : sounds.getAppearanceStreams())
        for (const uint32_t stream : streams)
            if (!sounds.getObjectStreams().contains(stream)) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char*** argv)
{
    const std::filesystem::path dir = mountFuzzWorkDirectory("soundcatalogue-fuzz", (*argv)[0]) / "data";
    std::filesystem::create_directories(dir);
    g_file = FuzzFile(dir, "bank.dat");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    g_file.write(bytes.data(), size);

    // A fresh manager per input: the sound files of earlier banks stay by design.
    const auto sounds = std::make_unique<SoundManager>();
    const bool loaded = sounds->loadSoundBank("/data/", "bank.dat");
    proto::Sounds bank;
    if (loaded != bank.ParseFromString(bytes)) __builtin_trap();
    if (!loaded) {
        if (!sounds->getObjectStreams().empty() || sounds->getMaxStreamDistance() != 0) __builtin_trap();
        return 0;
    }
    checkSounds(*sounds, bank);
    checkEffects(*sounds, bank);
    checkStreams(*sounds);
    return 0;
}
