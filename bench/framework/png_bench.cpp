// PNG decode of a 1024 x 1024 RGBA file through the image loader against libpng's own
// simplified reader on the same bytes into one buffer. Each side checks its pixels against the
// picture that was encoded, so a benchmark that computes another result fails.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <png.h>

#include "framework/graphics/image.h"
#include "framework/graphics/pngcodec.h"

namespace {

constexpr uint32_t Side = 1024;

const std::vector<uint8_t>& sourcePixels()
{
    // Made once, on first use. The generator starts from a fixed number and wraps at 32 bits, so
    // each run encodes the same picture.
    static const std::vector<uint8_t> rgba = [] {
        std::vector<uint8_t> pixels(std::size_t(Side) * Side * 4);
        uint32_t noise = 12345;
        for (std::size_t i = 0; i < pixels.size(); i += 4) {
            noise = noise * 1664525u + 1013904223u;
            const auto x = uint32_t(i / 4 % Side), y = uint32_t(i / 4 / Side);
            pixels[i] = uint8_t(x);
            pixels[i + 1] = uint8_t(y);
            // Adds 0 to 7 of noise from the top three bits, and alpha below loses 0 to 3 from the
            // top two. The pixel at x = 5, y = 3 gets red 5, green 3, blue between 6 and 13 and
            // alpha between 252 and 255.
            pixels[i + 2] = uint8_t((x ^ y) + (noise >> 29));
            pixels[i + 3] = uint8_t(255 - (noise >> 30));
        }
        return pixels;
    }();
    return rgba;
}

const std::string& pngBytes()
{
    static const std::string bytes = [] {
        std::ostringstream out;
        // No length is passed, so the buffer has to hold exactly Side * Side * 4 bytes.
        writePng(out, Side, Side, sourcePixels().data());
        return out.str();
    }();
    return bytes;
}

ImagePtr decodeOurs()
{
    const std::string& bytes = pngBytes();
    return Image::decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::vector<uint8_t> decodeLibpng()
{
    const std::string& bytes = pngBytes();
    png_image image{};
    // libpng checks the version in the begin call, so it must be set before that.
    image.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&image, bytes.data(), bytes.size());
    // Begin fills in the width and height from the header. The format has to be chosen after that
    // and before PNG_IMAGE_SIZE, which works out the buffer from all three: 1024 * 1024 * 4 =
    // 4194304 bytes.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows, which lets the result be compared directly with
    // the source. RGBA output needs no colour map, hence the last null.
    png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
    return pixels;
}

bool oursMatches()
{
    const ImagePtr image = decodeOurs();
    // The null test comes first because the size and pixel tests dereference the image.
    return image && image->getSize() == Size(int(Side), int(Side)) && image->getPixels() == sourcePixels();
}

bool libpngMatches()
{
    return decodeLibpng() == sourcePixels();
}

void BM_PngDecodeImage(benchmark::State& state)
{
    // Besides checking the result, this first decode builds the cached source and PNG bytes, so
    // their cost stays out of the timed loop.
    if (!oursMatches()) {
        state.SkipWithError("the image loader decoded other pixels than were encoded");
        return;
    }
    for (auto _ : state) {
        auto image = decodeOurs();
        benchmark::DoNotOptimize(image);
    }
    // Counts decoded bytes, not the size of the compressed file.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * Side * Side * 4);
}
BENCHMARK(BM_PngDecodeImage)->Unit(benchmark::kMillisecond);

void BM_PngDecodeLibpngDirect(benchmark::State& state)
{
    if (!libpngMatches()) {
        state.SkipWithError("libpng decoded other pixels than were encoded");
        return;
    }
    for (auto _ : state) {
        auto pixels = decodeLibpng();
        benchmark::DoNotOptimize(pixels);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * Side * Side * 4);
}
BENCHMARK(BM_PngDecodeLibpngDirect)->Unit(benchmark::kMillisecond);

// The two in turns in one loop, so that the machine's load falls on both alike: the ratio of
// the image loader's time to the plain read's.
void BM_PngDecodeAgainstLibpng(benchmark::State& state)
{
    if (!oursMatches() || !libpngMatches()) {
        state.SkipWithError("the two decoders computed other pixels than were encoded");
        return;
    }
    using Clock = std::chrono::steady_clock;
    Clock::duration ours{}, plain{};
    for (auto _ : state) {
        const auto start = Clock::now();
        auto image = decodeOurs();
        benchmark::DoNotOptimize(image);
        // Drops the image before the clock is read, so letting go of it counts towards the
        // loader's time.
        image.reset();
        const auto middle = Clock::now();
        auto pixels = decodeLibpng();
        benchmark::DoNotOptimize(pixels);
        pixels = {};
        const auto end = Clock::now();
        ours += middle - start;
        plain += end - middle;
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = std::chrono::duration<double, std::milli>(ours).count() / iterations;
    state.counters["libpng_ms"] = std::chrono::duration<double, std::milli>(plain).count() / iterations;
    // Both totals are in the same clock ticks, so the unit cancels: 30 ms against 20 ms gives 1.5,
    // and above 1 the loader is the slower. The guard avoids dividing by zero.
    state.counters["ratio"] = plain.count() > 0 ? static_cast<double>(ours.count()) / plain.count() : 0.0;
}
BENCHMARK(BM_PngDecodeAgainstLibpng)->Unit(benchmark::kMillisecond);

} // namespace
