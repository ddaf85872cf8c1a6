// Feeds arbitrary bytes to the sprite store as a sprite sheet and cuts every sprite of it: loads
// may fail, nothing may crash, and a sheet that loaded gives every sprite of its layout at the
// layout's size. The first byte picks the layout; the rest is the sheet file.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "client/appearance/spriteappearances.h"
#include "framework/graphics/image.h"
#include "fuzzworkdir.h"

namespace {

FuzzFile g_file;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char*** argv)
{
    g_file = FuzzFile(mountFuzzWorkDirectory("spritesheet-fuzz", (*argv)[0]), "fuzz.bmp.lzma");
    g_spriteAppearances.setPath("/");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    // Past the 36 layouts too: those read as layout 0.
    const int layout = data[0] % 40;
    g_file.write(data + 1, size - 1);

    const auto sheet = std::make_shared<SpriteSheet>(1, 144, layout, "fuzz.bmp.lzma");
    g_spriteAppearances.addSpriteSheet(sheet);
    const bool loaded = g_spriteAppearances.loadSpriteSheet(sheet);
    if (sheet->loadingState.load() != (loaded ? SpriteSheet::Loaded : SpriteSheet::NotLoaded)) __builtin_trap();
    if (loaded != (sheet->getPixels() != nullptr)) __builtin_trap();

    // A sheet that failed is loaded again on every request, so one request shows it.
    const int capacity = sheet->getSpritesPerSheet();
    const Size spriteSize = sheet->getSpriteSize();
    for (int id = 0; id <= (loaded ? 145 : 1); ++id) {
        bool isLoading = false;
        const ImagePtr image = g_spriteAppearances.getSpriteImage(id, isLoading);
        if (isLoading) __builtin_trap(); // one thread: never busy
        const bool expected = loaded && id >= 1 && id <= capacity;
        if ((image != nullptr) != expected) __builtin_trap();
        if (image && image->getSize() != spriteSize) __builtin_trap();
    }
    g_spriteAppearances.unload();
    return 0;
}
