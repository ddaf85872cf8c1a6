// PNG decode of a 1024 x 1024 RGBA file through the image loader against
// libpng's own simplified reader on the same bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <png.h>

#include "framework/graphics/image.h"
#include "framework/graphics/pngcodec.h"

namespace {

constexpr uint32_t Side = 1024;

const std::string& pngBytes()
{
    static const std::string bytes = [] {
        std::vector<uint8_t> rgba(std::size_t(Side) * Side * 4);
        uint32_t noise = 12345;
        for (std::size_t i = 0; i < rgba.size(); i += 4) {
            noise = noise * 1664525u + 1013904223u;
            const auto x = uint32_t(i / 4 % Side), y = uint32_t(i / 4 / Side);
            rgba[i] = uint8_t(x);
            rgba[i + 1] = uint8_t(y);
            rgba[i + 2] = uint8_t((x ^ y) + (noise >> 29));
            rgba[i + 3] = uint8_t(255 - (noise >> 30));
        }
        std::ostringstream out;
        writePng(out, Side, Side, rgba.data());
        return out.str();
    }();
    return bytes;
}

void BM_PngDecodeImage(benchmark::State& state)
{
    const std::string& bytes = pngBytes();
    for (auto _ : state) {
        auto image = Image::decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        benchmark::DoNotOptimize(image);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * Side * Side * 4);
}
BENCHMARK(BM_PngDecodeImage)->Unit(benchmark::kMillisecond);

void BM_PngDecodeLibpngDirect(benchmark::State& state)
{
    const std::string& bytes = pngBytes();
    for (auto _ : state) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        png_image_begin_read_from_memory(&image, bytes.data(), bytes.size());
        image.format = PNG_FORMAT_RGBA;
        std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
        png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
        benchmark::DoNotOptimize(pixels);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * Side * Side * 4);
}
BENCHMARK(BM_PngDecodeLibpngDirect)->Unit(benchmark::kMillisecond);

} // namespace
