#pragma once

// The client's records as scripts see them: the outfit, light, kill counter, sound snapshot,
// market, NPC sale and race tables.

#include "client/appearance/outfit.h"
#include "client/declarations.h"
#include "client/luafunctions/clientrecords.h"
#include "framework/sound/sounddebuginfo.h"
