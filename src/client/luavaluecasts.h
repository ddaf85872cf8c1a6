#pragma once

// The client's records as scripts see them.

#include "client/outfit.h"
#include "framework/luaengine/luavaluecasts.h"

// The outfit table: "type", "auxType", "addons", the four colour indices, the
// mount, familiar, wings, effects and auras ids and the "shaders" name.
int push_luavalue(const Outfit& outfit);
