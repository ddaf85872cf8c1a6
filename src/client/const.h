#pragma once

#include <cstdint>

namespace Qel {

// Protocol and data capabilities, named by number; game modules enable them per client version.
enum GameFeature : uint8_t
{
    GameSpritesU32 = 18,
    GameSpritesAlphaChannel = 56,
    GameLoadSprInsteadProtobuf = 100,
    LastGameFeature = 138
};

} // namespace Qel
