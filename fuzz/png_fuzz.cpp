// Feeds arbitrary bytes to the PNG/APNG reader: it must return 0 or -1, never crash or throw.
// Most inputs get their chunk checksums recomputed first, so that mutations inside chunks
// reach the decoder instead of its checksum check; every eighth input size stays as it is.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <zlib.h>

#include "framework/core/logger.h"
#include "framework/graphics/pngcodec.h"

namespace {

uint32_t readU32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Walks the chunks behind the signature and writes each one's CRC-32 over its tag and body.
void repairChunkCrcs(std::vector<uint8_t>& png)
{
    std::size_t pos = 8;
    while (pos < png.size() && png.size() - pos >= 12) {
        const uint32_t length = readU32(png.data() + pos);
        if (length > png.size() - pos - 12) return;
        const uint32_t crc = static_cast<uint32_t>(crc32(0L, png.data() + pos + 4, length + 4));
        uint8_t* out = png.data() + pos + 8 + length;
        out[0] = static_cast<uint8_t>(crc >> 24);
        out[1] = static_cast<uint8_t>(crc >> 16);
        out[2] = static_cast<uint8_t>(crc >> 8);
        out[3] = static_cast<uint8_t>(crc);
        pos += 12 + std::size_t(length);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Oversized animations are logged as warnings; the log would cost more than the decoding.
    g_logger.setLevel(Fw::LogFatal);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Huge canvases are legal and only slow the search down.
    if (size >= 24) {
        const uint64_t width = readU32(data + 16);
        const uint64_t height = readU32(data + 20);
        if (width * height > (1u << 22)) return 0;
    }
    std::vector<uint8_t> png(data, data + size);
    if (size % 8 != 0 && size > 8) repairChunkCrcs(png);
    PngImageData image;
    const int result = readPng(png.data(), png.size(), image);
    if (result == 0 && image.pixels.size() != size_t(image.width) * image.height * 4 * image.frameCount)
        __builtin_trap();
    if (result != 0 && !image.pixels.empty()) __builtin_trap();
    return 0;
}
