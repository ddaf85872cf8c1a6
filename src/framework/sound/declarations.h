/*
 * Lets other headers name the sound classes and hold shared handles to them without including
 * their definitions. Code that creates an object or calls through a handle still needs that
 * class's own header.
 */
#pragma once

#include <memory>

// Forward declarations of the sound classes and their shared-handle aliases.
class SoundManager;
class SoundSource;
class StreamSoundSource;
class CombinedSoundSource;
class SoundFile;
class OggSoundFile;
class SoundBuffer;
class SoundChannel;
class SoundEffect;

using SoundSourcePtr = std::shared_ptr<SoundSource>;
using StreamSoundSourcePtr = std::shared_ptr<StreamSoundSource>;
using CombinedSoundSourcePtr = std::shared_ptr<CombinedSoundSource>;
using SoundFilePtr = std::shared_ptr<SoundFile>;
using SoundBufferPtr = std::shared_ptr<SoundBuffer>;
using SoundChannelPtr = std::shared_ptr<SoundChannel>;
using SoundEffectPtr = std::shared_ptr<SoundEffect>;
