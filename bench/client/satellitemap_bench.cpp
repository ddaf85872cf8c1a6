// Satellite-map chunks: reading one 512 x 512 chunk against liblzma's decoder alone on the same
// stream, and one frame of chunks drawn into the UI pool against the same textured rectangles
// added from a ready list.
#include "../benchpools.h"

#include <benchmark/benchmark.h>

#include <lzma.h>
#include <physfs.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "client/map/satellitemap.h"
#include "framework/core/logger.h"
#include "framework/core/position.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/graphics/image.h"

#include "../../tests/support/satellitechunks.h"

namespace {

// A picture with the soft gradients and edges of a rendered map, so the stream is not trivial.
chunks::Picture mapLike()
{
    // Blocks of 16 x 16 pixels share a region from 0 to 6, with small ramps inside. Pixel (40, 20)
    // has region (2 + 3) % 7 = 5 and the colour 150 + 8 = 158, 120 + 20 = 140, 55. The largest
    // channel value is 195, so nothing wraps in the casts.
    return {512, 512, [](int x, int y) {
                const int region = (x / 16 + y / 16 * 3) % 7;
                return chunks::Rgba{uint8_t(region * 30 + x % 16), uint8_t(120 + (y & 31)), uint8_t(region * 11), 255};
            }};
}

// Compressed once on first use and shared, so callers that ask for it before their loop keep the
// compression out of the timing.
const std::string& chunkFile()
{
    static const std::string file = chunks::asString(chunks::chunkFile(chunks::bmp(mapLike())));
    return file;
}

void BM_SatelliteChunkDecode(benchmark::State& state)
{
    const std::string& file = chunkFile();
    for (auto _ : state) {
        const ImagePtr image = SatelliteMap::decodeBmp(SatelliteMap::decompressLzma(file));
        if (!image) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(image->getPixelData());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 512 * 512 * 4);
}
BENCHMARK(BM_SatelliteChunkDecode)->Unit(benchmark::kMillisecond);

// The same stream through lzma_alone_decoder into a buffer made once: no BMP, no picture.
void BM_LzmaAloneDecoderOnly(benchmark::State& state)
{
    // The first 32 bytes of a chunk file come before the LZMA stream, and the decoder must start
    // at the stream's own header.
    std::string input = chunkFile().substr(32);
    // Three bytes per pixel make 786,432, with 4,096 more for the rest of the BMP. The whole
    // output has to fit, because lzma_code is called only once per pass.
    std::vector<uint8_t> out(512 * 512 * 3 + 4096);
    for (auto _ : state) {
        lzma_stream stream = LZMA_STREAM_INIT;
        // UINT64_MAX turns the decoder's memory limit off.
        if (lzma_alone_decoder(&stream, UINT64_MAX) != LZMA_OK) state.SkipWithError("init failed");
        stream.next_in = reinterpret_cast<const uint8_t*>(input.data());
        stream.avail_in = input.size();
        stream.next_out = out.data();
        stream.avail_out = out.size();
        // All input is present and LZMA_FINISH says so; only LZMA_STREAM_END proves that the
        // stream was decoded to its end, while LZMA_OK would mean it stopped early.
        if (lzma_code(&stream, LZMA_FINISH) != LZMA_STREAM_END) state.SkipWithError("decode failed");
        // Frees the decoder's memory, which is allocated anew in each pass.
        lzma_end(&stream);
        benchmark::DoNotOptimize(out.data());
    }
    // Counts four bytes per pixel although the stream is smaller, so the rate can be compared
    // directly with the full chunk decode.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 512 * 512 * 4);
}
BENCHMARK(BM_LzmaAloneDecoderOnly)->Unit(benchmark::kMillisecond);

// Three floors of 5 x 5 lod-32 chunks around the camera, loaded by a first draw.
constexpr int ChunksAcross = 5;
const Rect FrameRect(0, 0, 256, 256);
// 1280 is 40 * 32, the middle of the chunk numbers 38 to 42 written below, so the grid lies evenly
// around the camera.
const Position Camera(1280, 1280, 5);

bool satelliteChunksReady()
{
    // The static runs the set-up once and remembers the outcome, so a missing GL context is
    // reported by both drawing benchmarks without another attempt.
    static const bool ready = [] {
        if (!benchPoolsReady()) return false;
        std::string pattern = (std::filesystem::temp_directory_path() / "lumora-satellite-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        g_logger.setLevel(Fw::LogError);
        if (!PHYSFS_isInit()) g_resources.init("lumora_bench");
        g_resources.addSearchPath(pattern, true);
        for (int z = 5; z <= 7; ++z)
            for (int y = 0; y < ChunksAcross; ++y)
                for (int x = 0; x < ChunksAcross; ++x) {
                    const std::string name = "satellite-32-" + std::to_string(38 + x) + "-" + std::to_string(38 + y) +
                                             "-" + std::to_string(z) + "-a.bmp.lzma";
                    // The unnamed stream closes the file at the end of the statement, so the 75
                    // files are complete before loadDirectory looks for them.
                    std::ofstream(std::filesystem::path(pattern) / name, std::ios::binary) << chunkFile();
                }
        g_satelliteMap.loadDirectory("/");
        // This draw brings in the chunk textures ahead of the timing. The list benchmark depends
        // on it too, as it takes its textures from the loaded chunks.
        g_drawPool.preDraw(DrawPoolType::ForegroundUI,
                           [] { g_satelliteMap.draw(FrameRect, Camera, 1, Color::white, 0.5f); });
        return true;
    }();
    return ready;
}

void BM_SatelliteMapDrawFrame(benchmark::State& state)
{
    if (!satelliteChunksReady()) {
        state.SkipWithError("no GL context");
        return;
    }
    for (auto _ : state) {
        g_drawPool.get(DrawPoolType::ForegroundUI)->repaint();
        g_drawPool.preDraw(DrawPoolType::ForegroundUI,
                           [] { g_satelliteMap.draw(FrameRect, Camera, 1, Color::white, 0.5f); });
    }
}
BENCHMARK(BM_SatelliteMapDrawFrame)->Unit(benchmark::kMicrosecond);

// The rectangles and textures the frame draws, added from a list made once.
void BM_TexturedRectsFromAList(benchmark::State& state)
{
    if (!satelliteChunksReady()) {
        state.SkipWithError("no GL context");
        return;
    }
    struct Quad
    {
        Rect dest;
        TexturePtr texture;
        bool below;
    };
    std::vector<Quad> quads;
    const int cx = (FrameRect.left() + FrameRect.right()) / 2, cy = (FrameRect.top() + FrameRect.bottom()) / 2;
    // Goes from floor 7 up to the camera's floor 5, so the camera's floor is drawn last and covers
    // the others. The index is keyed by floor * 100 + 32, so floor 7 is found under 732.
    for (int z = 7; z >= 5; --z)
        for (const SatelliteChunkKey& key : g_satelliteMap.getSatelliteIndex().at(uint32_t(z * 100 + 32))) {
            // Chunk 38 starts at 38 * 32 - 1280 = -64 from the frame's centre and chunk 42 at +64.
            // At 512 pixels wide they all reach into the 256-pixel frame, so 25 chunks per floor
            // pass the test below.
            const Rect dest(Point(32 * key.x - Camera.x + cx, 32 * key.y - Camera.y + cy), Size(512, 512));
            if (dest.intersects(FrameRect))
                quads.push_back({dest, g_satelliteMap.getSatelliteChunks().at(key).texture, z != Camera.z});
        }
    for (auto _ : state) {
        g_drawPool.get(DrawPoolType::ForegroundUI)->repaint();
        g_drawPool.preDraw(DrawPoolType::ForegroundUI, [&] {
            g_drawPool.setClipRect(FrameRect);
            g_drawPool.addFilledRect(FrameRect, Color::black);
            for (const Quad& quad : quads) {
                // Floors other than the camera's are drawn at half opacity, the 0.5 passed to draw
                // in the other benchmark. It is set back after each quad so that the next one
                // starts at full opacity.
                if (quad.below) g_drawPool.setOpacity(0.5f);
                g_drawPool.addTexturedRect(quad.dest, quad.texture, Rect(0, 0, 512, 512), Color::white);
                if (quad.below) g_drawPool.setOpacity(1);
            }
            // An empty rectangle lifts the clipping, so it does not carry over to what is drawn
            // into the pool next.
            g_drawPool.setClipRect(Rect());
        });
    }
    // Reported so that the list can be checked against the expected 3 * 25 = 75 rectangles.
    state.counters["quads"] = static_cast<double>(quads.size());
}
BENCHMARK(BM_TexturedRectsFromAList)->Unit(benchmark::kMicrosecond);

} // namespace
