/*
 * Measures how the sound manager keeps the ambient sounds of nearby items up to date, by a full
 * rebuild and by single steps, with a plain scan of the same tiles as baseline. The manager reads
 * a prefilled world through its world view, and a shared setup gives it a null audio device, a
 * short sound and a bank whose farthest stream reaches the tested range. World and setup live on
 * between runs, so the two benchmarks that use the manager first load their range and put the
 * player back at the centre.
 */
#include <benchmark/benchmark.h>
#include <physfs.h>

#include <cmath>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "framework/core/resources/resourcemanager.h"
#include "framework/sound/soundmanager.h"
#include "framework/sound/sounds.pb.h"
#include "framework/sound/soundworldview.h"

#include "../tests/framework/platform/tempdir.h"
#include "../tests/framework/sound/oggfixture.h"

namespace {

constexpr Position Centre{1000, 1000, 7};
constexpr int MaxRange = 24;

// Every tile within reach holds a ground, a counted item and another one, looked up by position
// as the map does.
class BenchWorld : public SoundWorldView
{
public:
    BenchWorld()
    {
        // Two tiles beyond the largest range, so a scan from one step east of the centre still
        // finds filled tiles. That makes 53 x 53 tiles; the middle item cycles through 500 to 502,
        // and the centre holds 502, as 2000 % 3 is 2.
        const int reach = MaxRange + 2;
        for (int x = Centre.x - reach; x <= Centre.x + reach; ++x)
            for (int y = Centre.y - reach; y <= Centre.y + reach; ++y)
                tiles[Position(x, y, Centre.z)] = {100, 500 + static_cast<uint32_t>((x + y) % 3), 200};
    }
    std::optional<Position> getLocalPlayerPosition() const override { return player; }
    uint8_t getMaxZ() const override { return 15; }
    bool getTileItemIds(const Position& position, std::vector<uint32_t>& ids) const override
    {
        const auto found = tiles.find(position);
        if (found == tiles.end()) return false;
        // Appends without clearing, so a caller that reuses its vector has to empty it first.
        ids.insert(ids.end(), found->second.begin(), found->second.end());
        return true;
    }

    Position player = Centre;
    std::unordered_map<Position, std::vector<uint32_t>> tiles;
};

BenchWorld& world()
{
    // The sound manager is given this object's address, so it has to outlive the single run.
    static BenchWorld shared;
    return shared;
}

// A device that mixes into nothing, and a catalogue whose farthest stream reaches the range.
struct AmbienceSetup
{
    AmbienceSetup()
    {
        testing_fs::writeText(dir / "alsoft.conf", "[general]\ndrivers = null\n");
        // Set before g_sounds.init, because OpenAL Soft takes its configuration from this variable
        // when it starts.
        setenv("ALSOFT_CONF", (dir / "alsoft.conf").c_str(), 1);
        if (!PHYSFS_isInit()) g_resources.init("lumora_bench");
        g_resources.addSearchPath(dir.path().string(), true);
        testing_fs::writeText(dir / "hum.ogg", soundfixture::encodeOgg({.seconds = 0.1}));
        // Every poll does its work: the clock moves on by more than the poll interval per call.
        g_sounds.setTimeSources(
            [] {
                static int64_t now = 0;
                return now += 1000;
            },
            nullptr);
        g_sounds.init();
        g_sounds.preload("/hum.ogg");
        g_sounds.setWorldView(&world());
    }
    void useRange(int range)
    {
        // Repeated runs of one range keep the loaded bank. The initial 0 matches no tested range,
        // so the first call loads.
        if (range == loadedRange) return;
        lumora::protobuf::sounds::Sounds bank;
        auto* sound = bank.add_sound();
        sound->set_id(1);
        sound->set_filename("hum.ogg");
        for (uint32_t id = 0; id < 3; ++id) {
            auto* stream = bank.add_ambience_object_stream();
            stream->set_id(70 + id);
            // Streams 70, 71 and 72 reach 3, 5 and the full range, and count the items 500, 501
            // and 502 respectively.
            stream->set_max_sound_distance(id == 2 ? range : 3 + 2 * id);
            stream->add_counted_appearance_types(500 + id);
            auto* step = stream->add_sound_effects();
            step->set_count(1);
            step->set_looping_sound_id(1);
        }
        testing_fs::writeText(dir / "bank.dat", bank.SerializeAsString());
        g_sounds.loadSoundBank("/", "bank.dat");
        loadedRange = range;
    }
    testing_fs::TempDir dir;
    int loadedRange{0};
};

AmbienceSetup& setup()
{
    static AmbienceSetup shared;
    return shared;
}

void BM_ItemAmbienceRebuild(benchmark::State& state)
{
    setup().useRange(static_cast<int>(state.range(0)));
    world().player = Centre;
    // The poll's rebuild: the reset, the scan of every position in range and the source update.
    for (auto _ : state) {
        // The player stands still here, so without the request the poll would have no rebuild to
        // do.
        g_sounds.requestItemAmbienceRebuild();
        g_sounds.poll();
    }
    benchmark::DoNotOptimize(g_sounds.getStreamStates().size());
}

// Baseline: the same tiles' item ids read at the same positions, counted with a plain distance test.
void BM_ItemAmbienceScanBaseline(benchmark::State& state)
{
    const int range = static_cast<int>(state.range(0));
    std::vector<uint32_t> ids;
    for (auto _ : state) {
        int counted = 0;
        for (int x = Centre.x - range; x <= Centre.x + range; ++x) {
            for (int y = Centre.y - range; y <= Centre.y + range; ++y) {
                const double dx = x - Centre.x;
                const double dy = y - Centre.y;
                // Cuts the square down to a circle: at range 8 the offset (5, 6) is 7.8 away and
                // counts, while (6, 6) is 8.5 away and does not.
                if (std::sqrt(dx * dx + dy * dy) > range) continue;
                ids.clear();
                world().getTileItemIds(Position(x, y, Centre.z), ids);
                // The comparison adds 0 or 1. A tile adds exactly 1, since its other items, 100
                // and 200, fall outside.
                for (const uint32_t id : ids) counted += id >= 500 && id <= 502;
            }
        }
        benchmark::DoNotOptimize(counted);
    }
}

// One-tile steps east and back, each applied incrementally.
void BM_ItemAmbienceStep(benchmark::State& state)
{
    setup().useRange(static_cast<int>(state.range(0)));
    world().player = Centre;
    // Rebuilt before timing, so that the steps start from complete counts.
    g_sounds.requestItemAmbienceRebuild();
    g_sounds.poll();
    const Position east(Centre.x + 1, Centre.y, Centre.z);
    bool there = false;
    for (auto _ : state) {
        const Position from = there ? east : Centre;
        const Position to = there ? Centre : east;
        // The world must show the new position before the manager is told; the call takes the new
        // position first, then the old.
        world().player = to;
        g_sounds.onLocalPlayerPositionChange(to, from);
        there = !there;
    }
    // A pending request means that a step was not handled incrementally, so the timing is reported
    // as an error.
    if (g_sounds.isItemAmbienceRebuildRequested()) state.SkipWithError("a step requested a rebuild");
    benchmark::DoNotOptimize(g_sounds.getStreamStates().size());
}

// 24 is MaxRange, for which the world is sized; a larger argument needs a larger MaxRange.
BENCHMARK(BM_ItemAmbienceRebuild)->Arg(8)->Arg(24)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ItemAmbienceScanBaseline)->Arg(8)->Arg(24)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ItemAmbienceStep)->Arg(8)->Arg(24)->Unit(benchmark::kMicrosecond);

} // namespace
