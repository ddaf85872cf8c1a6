// Feeds arbitrary bytes to the satellite-map chunk reader: the LZMA step with its memory and
// output limits, then the BMP decoder on what came out, and the BMP decoder on the bytes
// themselves, so that both readers are reached without a valid stream.
#include <cstddef>
#include <cstdint>
#include <string>

#include "client/map/satellitemap.h"
#include "framework/core/logger.h"
#include "framework/graphics/image.h"

namespace {

// Every picture the decoder accepts holds exactly its declared pixels.
void checkImage(const ImagePtr& image)
{
    if (!image) return;
    const std::size_t pixels = std::size_t(image->getWidth()) * std::size_t(image->getHeight());
    if (image->getWidth() < 1 || image->getWidth() > 4096 || image->getHeight() < 1 || image->getHeight() > 4096 ||
        image->getPixels().size() != pixels * 4)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_logger.setLevel(Fw::LogFatal);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string decompressed = SatelliteMap::decompressLzma(bytes);
    if (decompressed.size() > 0x4000800) __builtin_trap();
    if (!decompressed.empty()) checkImage(SatelliteMap::decodeBmp(decompressed));
    checkImage(SatelliteMap::decodeBmp(bytes));
    return 0;
}
