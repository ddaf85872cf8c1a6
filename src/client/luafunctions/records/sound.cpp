#include "client/luafunctions/records/recordfields.h"
#include "framework/sound/sounddebuginfo.h"

// The sound snapshot of g_sounds.getDebugSnapshot; a 64-bit timestamp arrives as a number.

LUMORA_RECORD(SoundChannelDebugInfo, LUMORA_KEY(id), LUMORA_KEY(name), LUMORA_KEY(gain), LUMORA_KEY(enabled),
              LUMORA_KEY(activeSources), LUMORA_KEY(activity))

LUMORA_RECORD(SoundSourceDebugInfo, LUMORA_KEY(name), LUMORA_KEY(channelName), LUMORA_KEY(kind), LUMORA_KEY(channelId),
              LUMORA_KEY(gain), LUMORA_KEY(position), LUMORA_KEY(relative), LUMORA_KEY(looping), LUMORA_KEY(streaming),
              LUMORA_KEY(combined))

LUMORA_RECORD(SoundItemDebugInfo, LUMORA_KEY(itemId), LUMORA_KEY(effectId), LUMORA_KEY(audioFileId),
              LUMORA_KEY(itemCount), LUMORA_KEY(distance), LUMORA_KEY(position), LUMORA_KEY(fileName))

LUMORA_RECORD(SoundEventDebugInfo, LUMORA_KEY(soundEffectId), LUMORA_KEY(audioFileId), LUMORA_KEY(soundSource),
              LUMORA_KEY(channelId), LUMORA_KEY(gain), LUMORA_KEY(distance), LUMORA_KEY(timestamp), LUMORA_KEY(ageMs),
              LUMORA_KEY(secondary), LUMORA_KEY(position), LUMORA_KEY(fileName))

LUMORA_RECORD(SoundDebugSnapshot, LUMORA_KEY(audioEnabled), LUMORA_KEY(debugMode), LUMORA_KEY(masterVolume),
              LUMORA_KEY(masterActivity), LUMORA_KEY(totalSources), LUMORA_KEY(channels), LUMORA_KEY(sources),
              LUMORA_KEY(items), LUMORA_KEY(events))
