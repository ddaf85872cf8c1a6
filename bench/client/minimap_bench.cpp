// The minimap's KLMM files and per-tile record updates against zlib and memcpy doing the
// same work on the bare record bytes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <physfs.h>
#include <zlib.h>

#include "client/map/minimap.h"
#include "client/map/tile.h"
#include "framework/core/logger.h"
#include "framework/core/resources/resourcemanager.h"

#include "../../tests/support/minimapassets.h"

namespace {

// Blocks form an 8 by 8 square on the map, so one pass over them covers 512 by 512 tiles.
constexpr int BlockCount = 64;
// Three bytes for each of 64 x 64 tiles, 12,288 in all; the output buffers below are sized from
// this.
constexpr std::size_t BlockBytes = 64 * 64 * 3;

// Record bytes with the runs of equal colours a seen map has.
std::vector<assets::Bytes> recordBlocks()
{
    std::vector<assets::Bytes> blocks;
    for (int b = 0; b < BlockCount; ++b) {
        assets::Bytes raw;
        for (int i = 0; i < 64 * 64; ++i) {
            // Numbers the 8 by 8 squares of 8 x 8 tiles within the block, so the three bytes stay
            // equal across a square. Tile 1000 is row 15, column 40: region 1 * 8 + 5 = 13, which
            // gives the bytes 1, 49 and 10 in block 0.
            const int region = (i / 64 / 8) * 8 + (i % 64) / 8;
            raw.push_back(region % 5 == 0 ? 5 : 1);
            // Adding b shifts the second byte, so no two blocks hold the same data: b stays below
            // the modulus of 216.
            raw.push_back(uint8_t((region * 37 + b) % 216));
            raw.push_back(region % 3 == 0 ? 15 : 10);
        }
        blocks.push_back(std::move(raw));
    }
    return blocks;
}

// A work and write directory holding "bench.klmm" with the blocks; the minimap sized.
const std::vector<assets::Bytes>& minimapFiles()
{
    // The initialiser runs on the first call only, whichever benchmark makes it. Later calls just
    // return the blocks, so the file is written and the minimap initialised once per process.
    static const std::vector<assets::Bytes> blocks = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "lumora-minimap-bench-XXXXXX").string();
        // mkdtemp creates the directory and replaces the X's in pattern itself, so each later use
        // of pattern names the real directory.
        if (!mkdtemp(pattern.data())) std::abort();
        g_logger.setLevel(Fw::LogError);
        if (!PHYSFS_isInit()) g_resources.init("lumora_bench");
        g_resources.addSearchPath(pattern, true);
        g_resources.setWriteDir(pattern);
        g_minimap.init();

        auto made = recordBlocks();
        assets::Bytes file = assets::klmmHeader();
        for (int b = 0; b < BlockCount; ++b) {
            // The block's corner in tiles: b = 10 lands at x = 128, y = 64, on floor 7.
            const auto block = assets::klmmBlockRaw(uint16_t((b % 8) * 64), uint16_t((b / 8) * 64), 7,
                                                    assets::zlibCompress(made[std::size_t(b)]));
            file.insert(file.end(), block.begin(), block.end());
        }
        const auto end = assets::klmmEnd();
        file.insert(file.end(), end.begin(), end.end());
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before a benchmark loads it.
        std::ofstream(std::filesystem::path(pattern) / "bench.klmm", std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        // The uncompressed blocks go back to the callers, so the zlib baselines work on the same
        // bytes as the file holds.
        return made;
    }();
    return blocks;
}

void setRecordBytes(benchmark::State& state)
{
    // Counts uncompressed bytes, 64 * 12,288 = 786,432 per iteration, for the KLMM and the zlib
    // runs alike. Their rates can therefore be compared directly, whatever the compressed size.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * BlockCount * int64_t(BlockBytes));
}

void BM_MinimapLoadKlmm(benchmark::State& state)
{
    // Called ahead of the loop so that building the file is not timed.
    minimapFiles();
    for (auto _ : state) {
        if (!g_minimap.loadKlmm("/bench.klmm")) state.SkipWithError("load failed");
    }
    setRecordBytes(state);
    // The minimap is a global shared by these benchmarks; clearing it keeps the loaded blocks out
    // of the next one.
    g_minimap.clean();
}
BENCHMARK(BM_MinimapLoadKlmm)->Unit(benchmark::kMillisecond);

void BM_ZlibUncompressBlocks(benchmark::State& state)
{
    std::vector<assets::Bytes> compressed;
    // Compressed before the loop, so only decompression is timed.
    for (const auto& block : minimapFiles()) compressed.push_back(assets::zlibCompress(block));
    std::vector<uint8_t> out(BlockBytes);
    for (auto _ : state) {
        for (const auto& block : compressed) {
            // zlib reads the buffer's capacity from length and overwrites it with the size
            // produced, so it is set afresh for each block.
            uLongf length = out.size();
            uncompress(out.data(), &length, block.data(), block.size());
            benchmark::DoNotOptimize(out.data());
        }
    }
    setRecordBytes(state);
}
BENCHMARK(BM_ZlibUncompressBlocks)->Unit(benchmark::kMillisecond);

void BM_MinimapSaveKlmm(benchmark::State& state)
{
    minimapFiles();
    // Loaded once, untimed, to give the save its 64 blocks.
    g_minimap.loadKlmm("/bench.klmm");
    for (auto _ : state) g_minimap.saveKlmm("/saved.klmm");
    setRecordBytes(state);
    g_minimap.clean();
}
BENCHMARK(BM_MinimapSaveKlmm)->Unit(benchmark::kMillisecond);

void BM_ZlibCompressBlocks(benchmark::State& state)
{
    const auto& blocks = minimapFiles();
    // compressBound gives the largest size zlib can need for a block, so one buffer serves every
    // block.
    std::vector<uint8_t> out(compressBound(BlockBytes));
    for (auto _ : state) {
        for (const auto& block : blocks) {
            uLongf length = out.size();
            compress2(out.data(), &length, block.data(), block.size(), 3);
            benchmark::DoNotOptimize(out.data());
        }
    }
    setRecordBytes(state);
}
BENCHMARK(BM_ZlibCompressBlocks)->Unit(benchmark::kMillisecond);

// Every tile of one block updated from a tile, as the map does when items come and go.
void BM_MinimapUpdateTile(benchmark::State& state)
{
    minimapFiles();
    std::vector<TilePtr> tiles;
    // 1024 is a multiple of 64, so these 4096 tiles fill exactly one aligned block, clear of the
    // file's 0 to 511 range. Building them here keeps their allocation out of the timing.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) tiles.push_back(std::make_shared<Tile>(Position(1024 + x, 1024 + y, 7)));
    for (auto _ : state) {
        for (const TilePtr& tile : tiles) g_minimap.updateTile(tile->getPosition(), tile);
    }
    // Items are tiles, 4096 per iteration, the same count as the memcpy baseline below reports.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 64 * 64);
    g_minimap.clean();
}
BENCHMARK(BM_MinimapUpdateTile)->Unit(benchmark::kMicrosecond);

// The same 4096 records written into a block by memcpy, one record at a time.
void BM_RecordCopyPerTile(benchmark::State& state)
{
    std::vector<uint8_t> block(BlockBytes);
    const uint8_t record[3] = {7, 255, 10};
    for (auto _ : state) {
        for (std::size_t i = 0; i < 64 * 64; ++i) {
            // Records are packed without gaps: the last, i = 4095, fills bytes 12,285 to 12,287,
            // the end of the block.
            std::memcpy(block.data() + i * 3, record, 3);
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 64 * 64);
}
BENCHMARK(BM_RecordCopyPerTile)->Unit(benchmark::kMicrosecond);

} // namespace
