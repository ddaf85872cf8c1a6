#pragma once

// The client's records as scripts see them.

#include "client/appearance/outfit.h"
#include "client/declarations.h"
#include "framework/luaengine/luavaluecasts.h"
#include "framework/sound/sounddebuginfo.h"

// The outfit table: "type", "auxType", "addons", the four colour indices, the
// mount, familiar, wings, effects and auras ids and the "shaders" name.
int push_luavalue(const Outfit& outfit);

// The light table: "color" and "intensity".
int push_luavalue(const Light& light);

struct UnjustifiedPoints;
// The kill counters as a table keyed by their field names ("killsDay" ... "skullTime").
int push_luavalue(const UnjustifiedPoints& points);

// The sound snapshot: "audioEnabled", "debugMode", "masterVolume", "masterActivity", "totalSources"
// and the arrays "channels", "sources", "items" and "events" of tables keyed by their field names.
int push_luavalue(const SoundDebugSnapshot& snapshot);
