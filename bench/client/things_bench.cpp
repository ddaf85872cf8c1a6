/*
 * Times loading 52,000 thing types from a .dat file and from a protobuf catalogue, each beside a
 * baseline that reads the same data without building types. ThingFiles writes both forms from the
 * same loops, once, and remembers their sizes for the counters. Client version and features are
 * global state that decides how a .dat is read, so each loading benchmark sets them before its
 * loop. Subtracting a baseline from its benchmark gives roughly the cost of building the types.
 */
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include <physfs.h>

#include "client/appearance/protobuf/appearances.pb.h"
#include "client/appearance/thingtypemanager.h"
#include "client/game/game.h"
#include "client/game/gameconfig.h"
#include "framework/core/resources/filestream.h"
#include "framework/core/logger.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/luaengine/luainterface.h"

#include "../../tests/support/thingassets.h"
#include "../benchfiles.h"

namespace pb = lumora::protobuf::appearances;

namespace {

constexpr int Items = 50000;
constexpr int Outfits = 2000;
// Every benchmark here reports its items in types, the baselines included, so that times per type
// can be compared.
constexpr int Types = Items + Outfits;

// A .dat and an asset directory of the same things, in a temporary directory at the virtual root.
class ThingFiles
{
public:
    static ThingFiles& instance()
    {
        static ThingFiles files;
        return files;
    }

    // Size of the .dat in bytes; it is also the exact number of bytes the stream baseline reads.
    std::size_t datBytes = 0;
    // Serialized size of the appearances message alone, without the sheet entry in the asset
    // directory.
    std::size_t catalogueBytes = 0;

private:
    ThingFiles()
    {
        const std::filesystem::path dir = makeBenchDirectory("lumora-things-bench");
        mountBenchDirectory(dir);
        g_lua.init();
        g_things.init();

        // Items with a few attributes and one to four sprites; outfits with an idle
        // group and an animated moving group, four directions and an addon layer.
        std::array<std::vector<assets::DatThing>, 4> things;
        pb::Appearances appearances;
        for (int i = 0; i < Items; ++i) {
            assets::DatThing item;
            item.attributes = assets::concat({assets::attrU16(0, uint16_t(100 + i % 50)), assets::attr(5),
                                              assets::attrU16s(22, {uint16_t(i % 8), 215})});
            item.groups[0].patternX = uint8_t(1 + i % 4);
            // The number of sprites has to equal the number of patterns. Item 6 has patternX 3 and
            // three entries, all with sprite id 7.
            item.groups[0].sprites.assign(std::size_t(1 + i % 4), uint32_t(i + 1));
            things[0].push_back(item);

            auto& object = *appearances.add_object();
            // The assignment replaces the whole message, so the flags can only be set after it.
            // Ids are explicit here and run from 100 to 50099.
            object = assets::appearance(uint32_t(100 + i), 1 + i % 4, 1, 1, 1,
                                        std::vector<uint32_t>(std::size_t(1 + i % 4), uint32_t(i + 1)));
            object.mutable_flags()->mutable_bank()->set_waypoints(100);
            object.mutable_flags()->set_cumulative(true);
            // The same i % 8 is the first value of attribute 22 in the .dat item, so both forms
            // carry equal values.
            object.mutable_flags()->mutable_light()->set_brightness(uint32_t(i % 8));
        }
        for (int i = 0; i < Outfits; ++i) {
            assets::DatThing outfit;
            assets::DatGroup idle{.type = 0, .layers = 2, .patternX = 4};
            // Two layers times four patterns need 8 sprites; the moving group multiplies that by 8
            // phases, which gives 64.
            idle.sprites.assign(8, uint32_t(i + 1));
            assets::DatGroup moving{.type = 1, .layers = 2, .patternX = 4, .phases = 8, .animation = {}, .sprites = {}};
            moving.sprites.assign(64, uint32_t(i + 2));
            outfit.groups = {idle, moving};
            things[1].push_back(outfit);

            auto& look = *appearances.add_outfit();
            look = assets::appearance(uint32_t(1 + i), 4, 1, 1, 2, std::vector<uint32_t>(8, uint32_t(i + 1)));
            // The outfit just assigned has one frame group at index 0, which becomes the idle one.
            // The moving group is built as a separate appearance whose only group is then copied
            // over.
            look.mutable_frame_group(0)->set_fixed_frame_group(pb::FIXED_FRAME_GROUP_OUTFIT_IDLE);
            auto* walk = look.add_frame_group();
            *walk = assets::appearance(1, 4, 1, 1, 2, std::vector<uint32_t>(64, uint32_t(i + 2)), 8).frame_group(0);
            // Set after the copy, since the copy would overwrite it.
            walk->set_fixed_frame_group(pb::FIXED_FRAME_GROUP_OUTFIT_MOVING);
        }
        // These settings describe how the file is encoded. They have to agree with the version and
        // the three features in useDatLayout; if only one side changes, the loader reads fields at
        // the wrong width or place.
        const assets::DatLayout layout{
            .clientVersion = 1100, .spritesU32 = true, .animations = true, .frameGroups = true};
        const assets::Bytes dat = assets::datFile(1, things, layout);
        datBytes = dat.size();
        assets::writeBytes(dir / "bench.dat", assets::asString(dat));

        assets::AssetFiles files;
        files.appearances = appearances;
        // A single sheet entry covering sprite ids 1 to 144.
        files.sheets = {{"sprite", "sheet.bmp.lzma", 1, 144, 0}};
        assets::writeAssetDirectory(dir / "assets", files);
        catalogueBytes = appearances.ByteSizeLong();
    }
};

// Order matters: the supported limit is raised before the version is set, and the features come
// last because a version change starts without them.
void useDatLayout()
{
    g_gameConfig.setLastSupportedVersion(1100);
    g_game.setClientVersion(1100);
    g_game.enableFeature(Qel::GameSpritesU32);
    g_game.enableFeature(Qel::GameAnimationPhases);
    g_game.enableFeature(Qel::GameFrameGroups);
}

void BM_LoadDat(benchmark::State& state)
{
    const auto& files = ThingFiles::instance();
    useDatLayout();
    for (auto _ : state)
        if (!g_things.loadDat("/bench")) state.SkipWithError("load failed");
    state.SetItemsProcessed(state.iterations() * Types);
    state.counters["bytes/type"] = double(files.datBytes) / Types;
}
BENCHMARK(BM_LoadDat)->Unit(benchmark::kMillisecond);

// The same bytes read one by one through the file stream, with no types built.
void BM_DatFileStreamBaseline(benchmark::State& state)
{
    const auto& files = ThingFiles::instance();
    for (auto _ : state) {
        // Opening and caching the file are timed too, as part of getting at the bytes. The client
        // version isn't set here, since nothing interprets the data.
        const FileStreamPtr stream = g_resources.openFile("/bench.dat");
        stream->cache();
        uint32_t sum = 0;
        // The bound is the size recorded when the file was written, so no read goes past the end.
        // The sum may wrap, which is well defined for uint32_t, and serves only to keep the reads
        // from being optimised away.
        for (std::size_t i = 0; i < files.datBytes; ++i) sum += stream->getU8();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * Types);
}
BENCHMARK(BM_DatFileStreamBaseline)->Unit(benchmark::kMillisecond);

void BM_LoadAppearances(benchmark::State& state)
{
    const auto& files = ThingFiles::instance();
    // A new client version starts without the .dat features.
    g_game.setClientVersion(0);
    for (auto _ : state)
        if (!g_things.loadAppearances("/assets/")) state.SkipWithError("load failed");
    state.SetItemsProcessed(state.iterations() * Types);
    // Serialized bytes divided by 52,000, to be set against the same counter of the .dat
    // benchmark.
    state.counters["bytes/type"] = double(files.catalogueBytes) / Types;
}
BENCHMARK(BM_LoadAppearances)->Unit(benchmark::kMillisecond);

// Reading and parsing the appearance file alone, with no types built.
void BM_AppearancesParseBaseline(benchmark::State& state)
{
    ThingFiles::instance();
    for (auto _ : state) {
        // Stream and message are new in each iteration: parsing consumes the stream, and a reused
        // message would keep memory from the previous round.
        std::stringstream in;
        g_resources.readFileStream("/assets/appearances.dat", in);
        pb::Appearances appearances;
        if (!appearances.ParseFromIstream(&in)) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(appearances.object_size());
    }
    state.SetItemsProcessed(state.iterations() * Types);
}
BENCHMARK(BM_AppearancesParseBaseline)->Unit(benchmark::kMillisecond);

} // namespace
