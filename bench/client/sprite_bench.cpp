/*
 * Times how fast sprite images are produced from a .spr file and from compressed sheets, each next
 * to a baseline doing only the raw copying or decoding. The files are generated once, on the first
 * call to SpriteFiles::instance(), so a benchmark that loads them has to make that call first. The
 * global sprite stores are shared state: each benchmark that fills one unloads it when done. Items
 * are counted in sprites throughout, which puts a benchmark and its baseline on the same scale.
 */
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <lzma.h>

#include "client/appearance/spriteappearances.h"
#include "client/appearance/spritemanager.h"
#include "client/game/game.h"
#include "client/game/gameconfig.h"
#include "framework/core/logger.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/graphics/image.h"
#include "framework/luaengine/luainterface.h"

#include "../../tests/support/spriteassets.h"

namespace {

constexpr int SprSprites = 50000;
constexpr int Sheets = 100;
// 32 x 32 pixels of four bytes come to 4096 bytes per sprite.
constexpr int SpriteBytes = 32 * 32 * 4;

// The generated files live in a temporary directory mounted at the virtual root.
class SpriteFiles
{
public:
    // The function-local static is built on the first call and reused afterwards, so repeated runs
    // of a benchmark function don't write the files again.
    static SpriteFiles& instance()
    {
        static SpriteFiles files;
        return files;
    }

    // Raw LZMA data of each sheet with the file header cut off, kept in memory so the liblzma
    // baseline reads no files.
    std::vector<assets::Bytes> sheetStreams;

private:
    SpriteFiles()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "lumora-sprite-bench-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so the path is stored in m_dir only after
        // the call. A constructor has no return value to report failure with, and no benchmark
        // could run without the directory, hence the abort.
        if (!mkdtemp(pattern.data())) std::abort();
        m_dir = pattern;
        g_logger.setLevel(Fw::LogError);
        g_resources.init("lumora_bench");
        g_resources.addSearchPath(m_dir.string(), true);
        g_lua.init();

        // Sprites of 1 to 200 pixels in runs, as items and outfits have them.
        std::vector<assets::Bytes> records;
        records.reserve(SprSprites);
        for (int i = 0; i < SprSprites; ++i) {
            std::vector<assets::SprRun> runs;
            // Sprite i gets 1 + i % 8 runs, and run r holds 1 + (i + r) % 25 pixels. Sprite 10 has
            // three runs of 11, 12 and 13 pixels, 36 in all. Eight runs of at most 25 stay well
            // below the 1024 pixels of a sprite.
            for (int r = 0; r < 1 + i % 8; ++r)
                runs.push_back(assets::run(
                    static_cast<uint16_t>(r * 11 % 60),
                    std::vector<assets::Rgba>(std::size_t(1 + (i + r) % 25), {uint8_t(i), uint8_t(r), 7, 255})));
            records.push_back(assets::sprRecord(runs, false));
        }
        write("bench.spr", assets::sprFile(1, records, false));

        std::vector<assets::Rgba> pixels(assets::SheetPixels);
        // The colour varies with the position so that the sheet isn't one flat colour. Pixel 300
        // becomes 44, 1, 0: 300 wraps to 44 in a byte, 300 >> 8 is 1, and 300 isn't a multiple of
        // 7.
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = {uint8_t(i), uint8_t(i >> 8), uint8_t(i % 7 ? 0 : 255), 255};
        // One encoded sheet is written under all 100 names, so decoding costs the same work for
        // each of them.
        const assets::Bytes sheet = assets::sheetFile(assets::bmp(pixels));
        for (int s = 0; s < Sheets; ++s) write("sheets/" + std::to_string(s), sheet);
        // Header: 5 marker bytes, the size in 7-bit groups, props, dictionary, 8 size bytes.
        std::size_t header = 5;
        while (sheet[header] & 0x80) ++header;
        // A size byte with its high bit set is followed by another, so the loop stops on the last
        // one. With three size bytes header is 7 at that point, and adding 14 puts the start of
        // the stream at byte 21.
        header += 1 + 1 + 4 + 8;
        sheetStreams.assign(Sheets, assets::Bytes(sheet.begin() + static_cast<long>(header), sheet.end()));
    }
    void write(const std::string& name, const assets::Bytes& bytes)
    {
        // Names such as sheets/0 contain a subdirectory, which must exist before the stream can
        // create the file.
        std::filesystem::create_directories((m_dir / name).parent_path());
        std::ofstream(m_dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    std::filesystem::path m_dir;
};

void fillSheetStore()
{
    // Dropping the earlier sheets first means that none decoded by a previous iteration or
    // benchmark is left to be reused.
    g_spriteAppearances.unload();
    g_spriteAppearances.setPath("/sheets/");
    // Sheet s covers 144 consecutive ids without gaps or overlap: sheet 0 has 1 to 144, sheet 99
    // has 14257 to 14400. Its file name is the plain number that SpriteFiles wrote.
    for (int s = 0; s < Sheets; ++s)
        g_spriteAppearances.addSpriteSheet(
            std::make_shared<SpriteSheet>(1 + s * 144, 144 + s * 144, 0, std::to_string(s)));
}

// Every sprite of the 50,000-sprite file, read from memory.
void BM_SprSpriteImages(benchmark::State& state)
{
    SpriteFiles::instance();
    g_game.setProtocolVersion(0);
    // An error set ahead of the loop makes the range-for run no iterations.
    if (!g_sprites.loadSpr("/bench")) state.SkipWithError("no sprite file");
    for (auto _ : state)
        for (int id = 1; id <= SprSprites; ++id) {
            bool isLoading = false;
            benchmark::DoNotOptimize(g_sprites.getSpriteImage(id, isLoading));
        }
    state.SetItemsProcessed(state.iterations() * SprSprites);
    g_sprites.unload();
}
BENCHMARK(BM_SprSpriteImages)->Unit(benchmark::kMillisecond);

// Baseline: copying the same pixels into a new buffer per sprite.
void BM_SprSpriteMemcpyBaseline(benchmark::State& state)
{
    const std::vector<uint8_t> source(SpriteBytes, 0x5A);
    for (auto _ : state)
        for (int id = 1; id <= SprSprites; ++id) {
            // The allocation and the zero fill of the new buffer are timed together with the copy.
            std::vector<uint8_t> pixels(SpriteBytes);
            std::memcpy(pixels.data(), source.data(), SpriteBytes);
            benchmark::DoNotOptimize(pixels.data());
        }
    state.SetItemsProcessed(state.iterations() * SprSprites);
}
BENCHMARK(BM_SprSpriteMemcpyBaseline)->Unit(benchmark::kMillisecond);

// Every sprite of 100 sheets, each sheet decoded on first use.
void BM_SheetSpriteImagesCold(benchmark::State& state)
{
    SpriteFiles::instance();
    for (auto _ : state) {
        // Emptying and refilling the store stays outside the measured time; the decoding happens
        // later, inside the timed id loop.
        state.PauseTiming();
        fillSheetStore();
        state.ResumeTiming();
        for (int id = 1; id <= Sheets * 144; ++id) {
            bool isLoading = false;
            benchmark::DoNotOptimize(g_spriteAppearances.getSpriteImage(id, isLoading));
        }
    }
    state.SetItemsProcessed(state.iterations() * Sheets * 144);
    g_spriteAppearances.unload();
}
BENCHMARK(BM_SheetSpriteImagesCold)->Unit(benchmark::kMillisecond);

// Baseline: liblzma decoding the same 100 streams, nothing else.
void BM_SheetLzmaDecodeBaseline(benchmark::State& state)
{
    const auto& streams = SpriteFiles::instance().sheetStreams;
    // One output buffer serves all streams, so its allocation isn't part of the loop.
    std::vector<uint8_t> output(589946);
    lzma_options_lzma options{};
    lzma_lzma_preset(&options, 0);
    // A raw decoder reads no header and must be told the filter and its options, which have to
    // suit the way the sheets were encoded. The LZMA_VLI_UNKNOWN entry ends the list.
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    for (auto _ : state)
        for (const auto& input : streams) {
            lzma_stream stream = LZMA_STREAM_INIT;
            if (lzma_raw_decoder(&stream, filters) != LZMA_OK) state.SkipWithError("decoder");
            stream.next_in = input.data();
            stream.avail_in = input.size();
            stream.next_out = output.data();
            stream.avail_out = output.size();
            // All input and output space is handed over at once, so a single call has to reach the
            // end of the stream; any other result is reported as an error.
            if (lzma_code(&stream, LZMA_FINISH) != LZMA_STREAM_END) state.SkipWithError("decode");
            // Each stream gets a decoder of its own, and lzma_end releases that decoder's memory.
            lzma_end(&stream);
            benchmark::DoNotOptimize(output.data());
        }
    state.SetItemsProcessed(state.iterations() * Sheets * 144);
}
BENCHMARK(BM_SheetLzmaDecodeBaseline)->Unit(benchmark::kMillisecond);

// Sprites cut from sheets already decoded.
void BM_SheetSpriteImagesWarm(benchmark::State& state)
{
    SpriteFiles::instance();
    fillSheetStore();
    // Steps of 144 ask for the first sprite of each sheet (1, 145, up to 14257), so 100 calls have
    // every sheet decoded before timing starts.
    for (int id = 1; id <= Sheets * 144; id += 144) {
        bool isLoading = false;
        g_spriteAppearances.getSpriteImage(id, isLoading);
    }
    for (auto _ : state)
        for (int id = 1; id <= Sheets * 144; ++id) {
            bool isLoading = false;
            benchmark::DoNotOptimize(g_spriteAppearances.getSpriteImage(id, isLoading));
        }
    state.SetItemsProcessed(state.iterations() * Sheets * 144);
    g_spriteAppearances.unload();
}
BENCHMARK(BM_SheetSpriteImagesWarm)->Unit(benchmark::kMillisecond);

// Baseline: copying 32 rows of 128 bytes per sprite out of 100 sheet-sized buffers.
void BM_SheetSpriteMemcpyBaseline(benchmark::State& state)
{
    const std::vector<std::vector<uint8_t>> sheets(Sheets, std::vector<uint8_t>(SpriteSheet::PixelBytes, 0x5A));
    for (auto _ : state)
        for (int i = 0; i < Sheets * 144; ++i) {
            std::vector<uint8_t> pixels(SpriteBytes);
            const uint8_t* sheet = sheets[std::size_t(i / 144)].data();
            // A sheet row is 384 pixels, or 12 sprites, wide. Offset 13 is row 1, column 1, so its
            // first copy starts at (32 * 384 + 32) * 4 = byte 49280. The last row of offset 143
            // ends at byte 589824, which the buffer has to hold.
            const int offset = i % 144;
            for (int y = 0; y < 32; ++y)
                std::memcpy(pixels.data() + y * 128, sheet + ((offset / 12 * 32 + y) * 384 + offset % 12 * 32) * 4,
                            128);
            benchmark::DoNotOptimize(pixels.data());
        }
    state.SetItemsProcessed(state.iterations() * Sheets * 144);
}
BENCHMARK(BM_SheetSpriteMemcpyBaseline)->Unit(benchmark::kMillisecond);

} // namespace
