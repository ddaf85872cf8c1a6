// Feeds arbitrary bytes to the thing-type manager as a .dat file and reads every
// type it built: loads may fail, nothing may crash, and every built type keeps its
// sprite and phase limits, holds every sprite its textures would read, and steps its
// animators as drawing does. The first byte picks the client version and the features.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "client/appearance/thingtypemanager.h"
#include "client/const.h"
#include "client/game/game.h"
#include "client/game/gameconfig.h"
#include "framework/core/logger.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/luaengine/luainterface.h"
#include "fuzzworkdir.h"
#include "thingtypefuzz.h"

namespace {

constexpr uint16_t Versions[] = {740, 760, 800, 1100};
FuzzFile g_file;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char*** argv)
{
    g_file = FuzzFile(mountFuzzWorkDirectory("dat-fuzz", (*argv)[0]), "fuzz.dat");
    g_things.init();
    g_gameConfig.setLastSupportedVersion(Versions[3]);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    thingfuzz::seedRandom();
    const uint8_t flags = data[0];
    g_game.setClientVersion(Versions[flags & 3]);
    g_game.setFeature(Qel::GameSpritesU32, flags & 4);
    g_game.setFeature(Qel::GameAnimationPhases, flags & 8);
    g_game.setFeature(Qel::GameFrameGroups, flags & 16);
    g_game.setFeature(Qel::GameSignedDisplacement, flags & 32);

    g_file.write(data + 1, size - 1);

    if (g_things.loadDat("/fuzz")) thingfuzz::checkLoadedTypes(false);
    // A fresh manager per input: a successful load must not carry into the next.
    g_things.terminate();
    g_things.init();
    return 0;
}
