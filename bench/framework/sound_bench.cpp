/*
 * Sets two parts of the sound code against leaner baselines: decoding an Ogg clip through
 * SoundFile against vorbisfile reading from memory, and loading a sound catalogue against only
 * parsing its bytes. The inputs are made once and kept for the whole run. The first call to
 * input() also sets up the resource manager and its search path, so it has to come before anything
 * is loaded by virtual path. The catalogue is written into that same temporary directory.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include "framework/core/resources/resourcemanager.h"
#include "framework/sound/soundfile.h"
#include "framework/sound/soundmanager.h"
#include "framework/sound/sounds.pb.h"
#include "framework/sound/streamsoundsource.h"

#include "../tests/framework/platform/tempdir.h"
#include "../tests/framework/sound/oggfixture.h"

namespace {

constexpr int Chunk = StreamSoundSource::StreamBufferSize;

// Two seconds of stereo at 44100 Hz, on disk at the virtual root and in memory.
struct OggInput
{
    OggInput() : bytes(soundfixture::encodeOgg({.channels = 2, .rate = 44100, .seconds = 2.0}))
    {
        g_resources.init(nullptr);
        testing_fs::writeText(dir / "bench.ogg", bytes);
        g_resources.addSearchPath(dir.path().string(), true);
    }
    // Declared before bytes and owned by the shared input, so the directory exists when the
    // constructor body writes to it and lasts as long as the input does.
    testing_fs::TempDir dir;
    std::string bytes;
};

const OggInput& input()
{
    static const OggInput shared;
    return shared;
}

// The file decoded in stream-sized pieces, through the file stream's callbacks.
void BM_OggSoundFileRead(benchmark::State& state)
{
    // Called for its side effect: the file and search path must exist before the load below.
    input();
    const SoundFilePtr file = SoundFile::loadSoundFile("/bench.ogg");
    std::vector<char> out(Chunk);
    int64_t total = 0;
    for (auto _ : state) {
        file->reset();
        while (const int64_t got = file->read(out.data(), Chunk)) total += got;
    }
    benchmark::DoNotOptimize(total);
    state.SetBytesProcessed(total);
}
BENCHMARK(BM_OggSoundFileRead);

// Baseline: the same decode straight from memory with the simplest callbacks.
struct Memory
{
    const std::string* bytes;
    size_t pos;
};

size_t memoryRead(void* ptr, size_t size, size_t count, void* source)
{
    auto* memory = static_cast<Memory*>(source);
    // Hands over whole items only, as fread does: with 10 bytes left and a size of 4 it returns 2
    // items. At the end it returns 0, which vorbisfile takes as end of file.
    const size_t items = std::min(count, (memory->bytes->size() - memory->pos) / size);
    std::memcpy(ptr, memory->bytes->data() + memory->pos, items * size);
    memory->pos += items * size;
    return items;
}

int memorySeek(void* source, ogg_int64_t offset, int whence)
{
    auto* memory = static_cast<Memory*>(source);
    // An offset of -100 from the end of 5000 bytes lands at 4900.
    const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? memory->pos : memory->bytes->size();
    memory->pos = static_cast<size_t>(base + offset);
    return 0;
}

long memoryTell(void* source)
{
    return static_cast<long>(static_cast<Memory*>(source)->pos);
}

void BM_OvReadMemoryBaseline(benchmark::State& state)
{
    Memory memory{&input().bytes, 0};
    OggVorbis_File vorbis{};
    // The decoder keeps the pointer to memory, which must therefore outlive it. The close callback
    // is null because the bytes belong to the shared input.
    ov_open_callbacks(&memory, &vorbis, nullptr, 0, {memoryRead, memorySeek, nullptr, memoryTell});
    std::vector<char> out(Chunk);
    int64_t total = 0;
    int bitstream = 0;
    for (auto _ : state) {
        // Without going back to the start, every iteration after the first would find the stream
        // at its end.
        ov_pcm_seek(&vorbis, 0);
        for (;;) {
            int filled = 0;
            // ov_read may return far less than asked for, so it is called until the chunk is full.
            // The arguments 0, 2, 1 ask for little-endian, 16-bit, signed samples.
            while (filled < Chunk) {
                const long got = ov_read(&vorbis, out.data() + filled, Chunk - filled, 0, 2, 1, &bitstream);
                if (got <= 0) break;
                filled += static_cast<int>(got);
            }
            // A last, partly filled chunk is still counted; the round after it reads nothing and
            // ends the pass.
            if (filled == 0) break;
            total += filled;
        }
    }
    ov_clear(&vorbis);
    benchmark::DoNotOptimize(total);
    state.SetBytesProcessed(total);
}
BENCHMARK(BM_OvReadMemoryBaseline);

// A catalogue of 20,000 sounds with a numeric effect for each.
const std::string& catalogueBytes()
{
    static const std::string bytes = [] {
        lumora::protobuf::sounds::Sounds sounds;
        for (uint32_t id = 1; id <= 20000; ++id) {
            auto* sound = sounds.add_sound();
            sound->set_id(id);
            sound->set_filename("sound-" + std::to_string(id) + ".ogg");
            auto* effect = sounds.add_numeric_sound_effect();
            effect->set_id(id);
            effect->set_numeric_sound_type(lumora::protobuf::sounds::NUMERIC_SOUND_TYPE_SPELL_ATTACK);
            // Effect n refers to sound n, so each reference has a matching entry.
            effect->mutable_random_sound_effect()->add_random_sound_id(id);
        }
        std::string out = sounds.SerializeAsString();
        // Calling input() here makes sure the directory exists before the catalogue is written to
        // it.
        testing_fs::writeText(input().dir / "catalogue.dat", out);
        return out;
    }();
    return bytes;
}

void BM_LoadSoundBank(benchmark::State& state)
{
    // Builds and writes the catalogue before timing starts.
    catalogueBytes();
    for (auto _ : state) benchmark::DoNotOptimize(g_sounds.loadSoundBank("/", "catalogue.dat"));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * catalogueBytes().size()));
}
BENCHMARK(BM_LoadSoundBank)->Unit(benchmark::kMillisecond);

// Baseline: parsing the same bytes, already in memory, and nothing else.
void BM_ParseCatalogueBaseline(benchmark::State& state)
{
    const std::string& bytes = catalogueBytes();
    for (auto _ : state) {
        // A fresh message per iteration, so its allocation and release are part of the measured
        // time.
        lumora::protobuf::sounds::Sounds sounds;
        benchmark::DoNotOptimize(sounds.ParseFromString(bytes));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ParseCatalogueBaseline)->Unit(benchmark::kMillisecond);

} // namespace
