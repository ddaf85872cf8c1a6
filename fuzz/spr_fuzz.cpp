// Feeds arbitrary bytes to the sprite store as a .spr or a ZRP file and reads
// every sprite id: loads may fail, reads may give no image, nothing may crash.
// The first byte picks the format and the features; the rest is the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "client/appearance/spritemanager.h"
#include "client/const.h"
#include "client/game/game.h"
#include "client/game/gameconfig.h"
#include "framework/core/graphicalapplication.h"
#include "framework/core/logger.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/graphics/image.h"
#include "framework/luaengine/luainterface.h"
#include "fuzzworkdir.h"

namespace {

// Ids read per input: enough to walk every table entry a short file can hold.
constexpr int MaxIds = 4096;

FuzzFile g_spr;
FuzzFile g_zrp;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char*** argv)
{
    const std::filesystem::path dir = mountFuzzWorkDirectory("spr-fuzz", (*argv)[0]);
    g_spr = FuzzFile(dir, "fuzz.spr");
    g_zrp = FuzzFile(dir, "fuzz.zrp");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    const uint8_t flags = data[0];
    const bool zrp = flags & 4;
    g_game.setFeature(Qel::GameSpritesU32, flags & 1);
    g_game.setFeature(Qel::GameSpritesAlphaChannel, flags & 2);
    g_gameConfig.setSpriteSize(zrp ? 64 : 32);
    g_app.setLoadingAsyncTexture(flags & 8);

    g_spr.remove();
    g_zrp.remove();
    (zrp ? g_zrp : g_spr).write(data + 1, size - 1);

    if (g_sprites.loadSpr("/fuzz")) {
        const int count = std::min(g_sprites.getSpritesCount(), MaxIds);
        const int side = g_gameConfig.getSpriteSize();
        for (int id = -1; id <= count + 1; ++id) {
            bool isLoading = false;
            const ImagePtr image = g_sprites.getSpriteImage(id, isLoading);
            if (isLoading) __builtin_trap(); // one thread: the handle is never busy
            if (image && image->getSize() != Size(side, side)) __builtin_trap();
        }
    }
    g_sprites.unload();
    return 0;
}
