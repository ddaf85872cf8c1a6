#pragma once

// The record pushes of clientrecords.h together with the outfit, light and sound types they
// take, for the game and protocol units that raise events with records.

#include "client/appearance/outfit.h"
#include "client/declarations.h"
#include "client/luafunctions/clientrecords.h"
#include "framework/sound/sounddebuginfo.h"
