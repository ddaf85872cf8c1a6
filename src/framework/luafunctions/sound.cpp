/*
 * Puts audio under script control through the g_sounds singleton and the source, effect and
 * channel classes. registerSounds ties its functions to the one global manager, while the class
 * registrars leave the object open, so a call acts on whatever object the script holds.
 * SoundSource carries the playback functions, and the combined and stream registrars add only a
 * class with SoundSource as its base. For that reason Application::registerLuaFunctions runs
 * registerSoundSource before those two.
 */
#include "framework/luaengine/luabinder.h"
#include "framework/luaengine/luainterface.h"
#include "framework/luafunctions/luafunctions.h"
#include "framework/sound/combinedsoundsource.h"
#include "framework/sound/soundchannel.h"
#include "framework/sound/soundeffect.h"
#include "framework/sound/soundmanager.h"
#include "framework/sound/soundsource.h"
#include "framework/sound/streamsoundsource.h"

namespace luafunctions {

void registerSounds()
{
    g_lua.registerSingletonClass("g_sounds");
    g_lua.bindSingletonFunction("g_sounds", "preload", &SoundManager::preload, &g_sounds);
    // The name play is bound three times, to different members: here on the manager, on
    // SoundSource and on SoundChannel. Which one runs depends on the object the script calls it
    // on.
    g_lua.bindSingletonFunction("g_sounds", "play", &SoundManager::play, &g_sounds);
    g_lua.bindSingletonFunction("g_sounds", "getChannel", &SoundManager::getChannel, &g_sounds);
    g_lua.bindSingletonFunction("g_sounds", "stopAll", &SoundManager::stopAll, &g_sounds);
    g_lua.bindSingletonFunction("g_sounds", "enableAudio", &SoundManager::enableAudio, &g_sounds);
    g_lua.bindSingletonFunction("g_sounds", "disableAudio", &SoundManager::disableAudio, &g_sounds);
    // A separate manager member beside enableAudio and disableAudio; the binding does not build it
    // from those two.
    g_lua.bindSingletonFunction("g_sounds", "setAudioEnabled", &SoundManager::setAudioEnabled, &g_sounds);
    g_lua.bindSingletonFunction("g_sounds", "isAudioEnabled", &SoundManager::isAudioEnabled, &g_sounds);
    g_lua.bindSingletonFunction("g_sounds", "hasAudioDevice", &SoundManager::hasAudioDevice, &g_sounds);
    g_lua.bindSingletonFunction("g_sounds", "getAudioDevices", &SoundManager::getAudioDevices, &g_sounds);
    g_lua.bindSingletonFunction("g_sounds", "getAudioDevice", &SoundManager::getAudioDevice, &g_sounds);
    g_lua.bindSingletonFunction("g_sounds", "setAudioDevice", &SoundManager::setAudioDevice, &g_sounds);
    // Acts on the manager, whereas the setPosition bound on SoundSource acts on that one source.
    g_lua.bindSingletonFunction("g_sounds", "setPosition", &SoundManager::setPosition, &g_sounds);
    g_lua.bindSingletonFunction("g_sounds", "createSoundEffect", &SoundManager::createSoundEffect, &g_sounds);
    g_lua.bindSingletonFunction("g_sounds", "isEaxEnabled", &SoundManager::isEaxEnabled, &g_sounds);
    g_lua.bindSingletonFunction("g_sounds", "loadClientFiles", &SoundManager::loadClientFiles, &g_sounds);
    g_lua.bindSingletonFunction("g_sounds", "getAudioFileNameById", &SoundManager::getAudioFileNameById, &g_sounds);
    g_lua.bindSingletonFunction("g_sounds", "getRandomSoundIds", &SoundManager::getRandomSoundIds, &g_sounds);
    g_lua.bindSingletonFunction("g_sounds", "getSoundEffectType", &SoundManager::getSoundEffectType, &g_sounds);
    g_lua.bindSingletonFunction("g_sounds", "refreshProtocolSoundSettings", &SoundManager::refreshProtocolSoundSettings,
                                &g_sounds);
    g_lua.bindSingletonFunction("g_sounds", "toggleDebugMode", &SoundManager::toggleDebugMode, &g_sounds);
    g_lua.bindSingletonFunction("g_sounds", "isDebugMode", &SoundManager::isDebugMode, &g_sounds);
}

void registerSoundSource()
{
    g_lua.registerClass<SoundSource>();
    // Written for the registration: whatever the script passes, a plain source outside the played list.
    g_lua.bindClassStaticFunction<SoundSource>("create", [] { return std::make_shared<SoundSource>(); });
    // The create function passes nothing to the constructor, so a script sets up its new source
    // through the setters bound from here on.
    g_lua.bindClassMemberFunction<SoundSource>("setName", &SoundSource::setName);
    g_lua.bindClassMemberFunction<SoundSource>("play", &SoundSource::play);
    g_lua.bindClassMemberFunction<SoundSource>("stop", &SoundSource::stop);
    g_lua.bindClassMemberFunction<SoundSource>("isPlaying", &SoundSource::isPlaying);
    g_lua.bindClassMemberFunction<SoundSource>("setGain", &SoundSource::setGain);
    g_lua.bindClassMemberFunction<SoundSource>("setPosition", &SoundSource::setPosition);
    g_lua.bindClassMemberFunction<SoundSource>("setVelocity", &SoundSource::setVelocity);
    g_lua.bindClassMemberFunction<SoundSource>("setFading", &SoundSource::setFading);
    g_lua.bindClassMemberFunction<SoundSource>("setLooping", &SoundSource::setLooping);
    g_lua.bindClassMemberFunction<SoundSource>("setRelative", &SoundSource::setRelative);
    g_lua.bindClassMemberFunction<SoundSource>("setReferenceDistance", &SoundSource::setReferenceDistance);
    g_lua.bindClassMemberFunction<SoundSource>("setEffect", &SoundSource::setEffect);
    g_lua.bindClassMemberFunction<SoundSource>("removeEffect", &SoundSource::removeEffect);
}

void registerCombinedSoundSource()
{
    // The second template argument names the base. Nothing else is bound, so this registrar gives
    // scripts no way to build a combined source; the create function on SoundSource makes a plain
    // SoundSource.
    g_lua.registerClass<CombinedSoundSource, SoundSource>();
}

void registerStreamSoundSource()
{
    // Derives directly from SoundSource, as a sibling of CombinedSoundSource and not a kind of it.
    g_lua.registerClass<StreamSoundSource, SoundSource>();
}

void registerSoundEffect()
{
    g_lua.registerClass<SoundEffect>();
    // The only function bound on the class. There is no create here; the entry named
    // createSoundEffect is on g_sounds.
    g_lua.bindClassMemberFunction<SoundEffect>("setPreset", &SoundEffect::setPreset);
}

// A channel is registered without a base, so it is not a SoundSource to scripts, even though play,
// stop and setGain have the same names on both. Changes to the SoundSource bindings do not carry
// over to it.
void registerSoundChannel()
{
    g_lua.registerClass<SoundChannel>();
    g_lua.bindClassMemberFunction<SoundChannel>("play", &SoundChannel::play);
    g_lua.bindClassMemberFunction<SoundChannel>("stop", &SoundChannel::stop);
    g_lua.bindClassMemberFunction<SoundChannel>("enqueue", &SoundChannel::enqueue);
    g_lua.bindClassMemberFunction<SoundChannel>("enable", &SoundChannel::enable);
    g_lua.bindClassMemberFunction<SoundChannel>("disable", &SoundChannel::disable);
    g_lua.bindClassMemberFunction<SoundChannel>("setGain", &SoundChannel::setGain);
    // Lets scripts read the gain back, which the SoundSource bindings do not offer.
    g_lua.bindClassMemberFunction<SoundChannel>("getGain", &SoundChannel::getGain);
    g_lua.bindClassMemberFunction<SoundChannel>("setEnabled", &SoundChannel::setEnabled);
    g_lua.bindClassMemberFunction<SoundChannel>("isEnabled", &SoundChannel::isEnabled);
    g_lua.bindClassMemberFunction<SoundChannel>("getId", &SoundChannel::getId);
}

} // namespace luafunctions
