// Feeds arbitrary bytes to the PNG/APNG reader: it must return 0 or -1, never crash or throw.
#include <cstddef>
#include <cstdint>

#include "framework/graphics/pngcodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Huge canvases are legal and only slow the search down.
    if (size >= 24) {
        const uint64_t width = uint64_t(data[16]) << 24 | data[17] << 16 | data[18] << 8 | data[19];
        const uint64_t height = uint64_t(data[20]) << 24 | data[21] << 16 | data[22] << 8 | data[23];
        if (width * height > (1u << 22)) return 0;
    }
    PngImageData png;
    const int result = readPng(data, size, png);
    if (result == 0 && png.pixels.size() != size_t(png.width) * png.height * 4 * png.frameCount) __builtin_trap();
    if (result != 0 && !png.pixels.empty()) __builtin_trap();
    return 0;
}
