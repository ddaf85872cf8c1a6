/*
 * Exercises the satellite map from file names to textures, one stage per test: parsing names and
 * indexing chunks by floor, decompressing LZMA data, decoding BMP bytes and building a chunk
 * texture. Directory and texture tests write files into a temporary directory mounted in the
 * global resource manager, then read them back through paths that start with a slash. Decoder and
 * decompressor tests call static functions on byte buffers instead and need no files. Since the
 * satellite map and the resource manager are globals, the fixture sets both up before a test and
 * resets them after it. Failures are judged by the null or empty result together with the captured
 * log, which has to be restarted between cases so that messages do not carry over.
 */
#include <gmock/gmock.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/map/satellitemap.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/graphics/image.h"
#include "framework/graphics/texture.h"
#include "framework/platform/tempdir.h"
#include "support/logcapture.h"
#include "support/satellitechunks.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// A temporary directory at the root of the search path; chunk files go below it.
class SatelliteMapTest : public testing::Test
{
protected:
    void SetUp() override
    {
        g_resources.init("test_client");
        // A fatal failure here makes gtest skip the test body, so no test runs without its
        // directory; TearDown still runs.
        ASSERT_TRUE(g_resources.addSearchPath(m_dir.path().string(), true));
        // The map is a global that keeps its chunks and its scanned directory between tests.
        // Without this, a chunk left over would count as already loaded and lower the totals
        // expected below.
        g_satelliteMap.clear();
    }
    void TearDown() override
    {
        g_satelliteMap.clear();
        g_resources.terminate();
    }

    // The path is relative to the temporary directory. The same file is reached through the
    // resource manager with a leading slash: "d/good.bmp.lzma" here is "/d/good.bmp.lzma" there.
    // Tests rely on missing subdirectories being created by the write, as nothing else makes them.
    void write(const std::string& path, const chunks::Bytes& bytes)
    {
        testing_fs::writeText(m_dir / path, chunks::asString(bytes));
    }

    // Filters by the warning level alone, so an empty list does not rule out errors; those are
    // checked through errors() or empty().
    static std::vector<std::string> warnings(const LogCapture& log) { return log.messages(Fw::LogWarning); }

    // A picture whose every pixel differs, with an odd width so that rows carry padding.
    static chunks::Picture gradient(int width, int height)
    {
        return {width, height, [](int x, int y) {
                    return chunks::Rgba{uint8_t(x * 40 + y), uint8_t(y * 50 + 3), uint8_t(x * 7 + y * 11),
                                        uint8_t(200 + x)};
                }};
    }
    // Lists the expected bytes in the order of a decoded image: rows from the top, pixels from the
    // left, four bytes each. Layouts that carry no alpha must decode to 255, whatever alpha the
    // picture gave.
    static std::vector<uint8_t> pixelsOf(const chunks::Picture& picture, bool withAlpha)
    {
        std::vector<uint8_t> out;
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x) {
                const chunks::Rgba c = picture.pixel(x, y);
                out.insert(out.end(), {c[0], c[1], c[2], withAlpha ? c[3] : uint8_t(255)});
            }
        return out;
    }
    static ImagePtr decode(const chunks::Bytes& bmp) { return SatelliteMap::decodeBmp(chunks::asString(bmp)); }

    // gtest builds a new fixture for each test, so files of one test are not seen by another. As a
    // member it outlives TearDown, which ends the resource manager while the directory object
    // still exists.
    testing_fs::TempDir m_dir;
    // Constructed before SetUp runs, so a test that expects an empty log without a restart also
    // requires that SetUp logged nothing.
    LogCapture m_log;
};

TEST_F(SatelliteMapTest, NamesAreReadForKindLevelPositionAndFloor)
{
    // Zero-length files are enough: scanning takes what it needs from the name and does not decode
    // the content.
    const chunks::Bytes empty;
    // The first three names are valid, the third showing that the part after the floor may be
    // absent. The others each break one rule: level 48, floor 16, a capital letter, the extension,
    // the prefix, a missing floor, an x outside 32 bits and floor -1. That x is 2^32 + 8, so a
    // parser that let it wrap would read 8 and produce a valid key.
    for (const char* name :
         {"satellite-16-8-8-7-a.bmp.lzma", "minimap-32--3-4-15-x.bmp.lzma", "satellite-64-1-2-0.bmp.lzma",
          "satellite-48-8-8-7-a.bmp.lzma", "minimap-16-8-8-16-a.bmp.lzma", "Satellite-16-8-8-7-a.bmp.lzma",
          "satellite-16-8-8-7-a.png", "other-16-8-8-7-a.bmp.lzma", "satellite-16-8-8.bmp.lzma",
          "satellite-16-4294967304-8-7-a.bmp.lzma", "satellite-16-8-8--1-a.bmp.lzma"})
        write(std::string("chunks/") + name, empty);

    EXPECT_EQ(g_satelliteMap.loadDirectory("/chunks"), 3);
    struct Entry
    {
        // ElementsAre compares with ==. A defaulted operator leaves the struct an aggregate, so
        // the brace lists below still work, and their values must follow the order of the fields.
        bool operator==(const Entry&) const = default;
        int lod, x, y, z;
        std::string path;
        bool satellite;
    };
    std::vector<Entry> entries;
    for (const SatelliteFileEntry& e : g_satelliteMap.getFileEntries())
        entries.push_back({e.lod, e.x, e.y, e.z, e.path, e.isSatellite});
    // The listing is sorted by name.
    EXPECT_THAT(entries, ElementsAre(Entry{32, -3, 4, 15, "/chunks/minimap-32--3-4-15-x.bmp.lzma", false},
                                     Entry{16, 8, 8, 7, "/chunks/satellite-16-8-8-7-a.bmp.lzma", true},
                                     Entry{64, 1, 2, 0, "/chunks/satellite-64-1-2-0.bmp.lzma", true}));

    const auto& satellite = g_satelliteMap.getSatelliteChunks();
    ASSERT_EQ(satellite.size(), 2u);
    EXPECT_EQ(satellite.at({16, 8, 8, 7}).path, "/chunks/satellite-16-8-8-7-a.bmp.lzma");
    // The index key is floor * 100 + level: floor 7 at level 16 gives 716, floor 0 at level 64
    // gives 64, and floor 15 at level 32 gives 1532. Levels stay below 100, so two pairs cannot
    // share a key.
    EXPECT_THAT(g_satelliteMap.getSatelliteIndex().at(716), ElementsAre(SatelliteChunkKey{16, 8, 8, 7}));
    EXPECT_THAT(g_satelliteMap.getSatelliteIndex().at(64), ElementsAre(SatelliteChunkKey{64, 1, 2, 0}));
    EXPECT_THAT(g_satelliteMap.getMinimapIndex().at(1532), ElementsAre(SatelliteChunkKey{32, -3, 4, 15}));
    EXPECT_EQ(g_satelliteMap.getMinimapChunks().size(), 1u);
}

TEST_F(SatelliteMapTest, KeysHashTheirFieldsInOrderSignExtended)
{
    // Worked by hand: seed = lod, then seed ^= v + 0x9e3779b9 + (seed << 6) + (seed >> 2) for x, y, z.
    EXPECT_EQ(SatelliteChunkKeyHash{}(SatelliteChunkKey{16, 8, 8, 7}), 0xa16fb1afccbu);
    // The x of -3 has to be widened with its sign. The first step is then 32 ^ (-3 + 0x9e3779b9 +
    // 0x800 + 8) = 0x9e37819e; widened as unsigned, it would carry into bit 32 and change the
    // result.
    EXPECT_EQ(SatelliteChunkKeyHash{}(SatelliteChunkKey{32, -3, 4, 15}), 0xa16fbbe586cu);
}

TEST_F(SatelliteMapTest, LoadingCountsOnlyNewChunksAndAnotherDirectoryStartsOver)
{
    const chunks::Bytes empty;
    for (const char* name :
         {"a/satellite-16-0-0-5-a.bmp.lzma", "a/satellite-16-0-0-6-a.bmp.lzma", "a/satellite-32-0-0-6-a.bmp.lzma",
          "a/minimap-16-0-0-9-a.bmp.lzma", "b/satellite-64-1-1-7-a.bmp.lzma"})
        write(name, empty);

    // Both ends of the floor range count: two satellite chunks on floor 6 and the minimap chunk on
    // floor 9 make 3.
    EXPECT_EQ(g_satelliteMap.loadFloors("/a", 6, 9), 3);
    EXPECT_EQ(g_satelliteMap.loadFloors("/a", 6, 9), 0);
    EXPECT_EQ(g_satelliteMap.loadFloors("/a", 0, 15), 1) << "floor 5 was left out";
    EXPECT_EQ(g_satelliteMap.getSatelliteChunks().size(), 3u);
    // Floor 6 at level 16 was covered by three calls, yet its key is listed once: a repeated load
    // must not append to the index again.
    EXPECT_THAT(g_satelliteMap.getSatelliteIndex().at(616), ElementsAre(SatelliteChunkKey{16, 0, 0, 6}));

    EXPECT_EQ(g_satelliteMap.loadFloors("/b", 0, 15), 1);
    EXPECT_EQ(g_satelliteMap.getSatelliteChunks().size(), 1u);
    EXPECT_TRUE(g_satelliteMap.getMinimapChunks().empty());
    // Floor 6 had two chunks from /a, so this shows that the index was emptied along with the
    // chunk table.
    EXPECT_FALSE(g_satelliteMap.hasChunksForFloor(6));

    // A new file in a scanned directory is seen by loadDirectory, which forgets the scan.
    write("b/satellite-64-2-1-7-a.bmp.lzma", empty);
    // The directory is not listed again while it stays the current one, so the file just written
    // goes unnoticed.
    EXPECT_EQ(g_satelliteMap.loadFloors("/b", 0, 15), 0);
    // Both files count as new, including the one loaded before, because the chunks are dropped
    // together with the scan.
    EXPECT_EQ(g_satelliteMap.loadDirectory("/b"), 2);

    g_satelliteMap.clear();
    EXPECT_TRUE(g_satelliteMap.getSatelliteChunks().empty());
    EXPECT_TRUE(g_satelliteMap.getFileEntries().empty());
    // Floor 7 held both chunks of /b until the clear, so the answer has really changed.
    EXPECT_FALSE(g_satelliteMap.hasChunksForFloor(7));
}

TEST_F(SatelliteMapTest, FloorQueriesLookAtTheIndexes)
{
    const chunks::Bytes empty;
    for (const char* name :
         {"satellite-64-0-0-8-a.bmp.lzma", "satellite-32-0-0-6-a.bmp.lzma", "minimap-16-0-0-3-a.bmp.lzma"})
        write(std::string("c/") + name, empty);
    g_satelliteMap.loadDirectory("/c");

    struct Case
    {
        int z;
        bool floor, view, minimap;
    };
    // The view column fits a search of satellite chunks from floor z through floor 7. Floors 2, 3
    // and 6 find the chunk on floor 6; floor 7 finds nothing, and floor 8 has a chunk of its own
    // but no view. A floor far below zero must still answer, and minimap chunks count only in the
    // last column.
    for (const Case& c : {Case{8, true, false, false}, Case{7, false, false, false}, Case{6, true, true, false},
                          Case{2, false, true, false}, Case{3, false, true, true}, Case{-1000000, false, true, false},
                          Case{15, false, false, false}}) {
        EXPECT_EQ(g_satelliteMap.hasChunksForFloor(c.z), c.floor) << c.z;
        EXPECT_EQ(g_satelliteMap.hasChunksForView(c.z), c.view) << c.z;
        EXPECT_EQ(g_satelliteMap.hasMinimapChunksForFloor(c.z), c.minimap) << c.z;
    }
}

TEST_F(SatelliteMapTest, EveryBmpLayoutDecodesToThePicture)
{
    // At 24 bits, five pixels take 15 bytes and the row is padded to 16, so a decoder that ignores
    // padding shifts the second row. Rows that differ also expose a mix-up of bottom-up and
    // top-down order.
    const chunks::Picture picture = gradient(5, 3);
    struct Case
    {
        const char* name;
        chunks::BmpOptions options;
        bool alpha;
    };
    for (const Case& c : {Case{"24 bottom-up", {chunks::Layout::Rgb24, false}, false},
                          Case{"24 top-down", {chunks::Layout::Rgb24, true}, false},
                          Case{"32 bottom-up", {chunks::Layout::Rgba32, false}, true},
                          Case{"32 top-down", {chunks::Layout::Rgba32, true}, true},
                          Case{"bit fields bottom-up", {chunks::Layout::BitFields32, false}, true},
                          Case{"bit fields top-down", {chunks::Layout::BitFields32, true}, true}}) {
        const ImagePtr image = decode(chunks::bmp(picture, c.options));
        ASSERT_NE(image, nullptr) << c.name;
        EXPECT_EQ(image->getSize(), Size(5, 3)) << c.name;
        EXPECT_EQ(image->getPixels(), pixelsOf(picture, c.alpha)) << c.name;
    }
    EXPECT_TRUE(m_log.empty()) << m_log.all();
}

TEST_F(SatelliteMapTest, AlphaComesFromTheFourthByteOrTheUnusedBits)
{
    // A writer that left the fourth byte 0 made the pixel transparent.
    const ImagePtr plain = decode(chunks::bmp(chunks::solid({10, 20, 30, 0}, 2, 2), {chunks::Layout::Rgba32}));
    ASSERT_NE(plain, nullptr);
    EXPECT_THAT(std::vector<uint8_t>(plain->getPixels().begin(), plain->getPixels().begin() + 4),
                ElementsAre(10, 20, 30, 0));

    struct Case
    {
        const char* name;
        uint32_t red, green, blue;
        chunks::Rgba written;
        chunks::Rgba read;
    };
    // The narrow masks show that a channel is shifted down but not stretched: a red of 0x0c in
    // four bits is expected back as 0x0c, not 0xcc. Alpha there comes from the upper 16 bits,
    // which no mask claims.
    for (const Case& c : {
             // Masks over every bit leave no alpha: opaque.
             Case{"no alpha bits", 0xffff0000, 0x0000ff00, 0x000000ff, {0x7f, 0x22, 0x33, 0}, {0x7f, 0x22, 0x33, 255}},
             // A channel without bits reads 0, not the pixel's low byte.
             Case{"no green bits", 0x00ff0000, 0, 0x000000ff, {0x44, 0x99, 0x55, 0x66}, {0x44, 0, 0x55, 0x66}},
             Case{"narrow masks",
                  0x0000f000,
                  0x00000f00,
                  0x000000ff,
                  {0x0c, 0x05, 0x88, 0x12},
                  {0x0c, 0x05, 0x88, 0x12}},
         }) {
        chunks::BmpOptions options{chunks::Layout::BitFields32, false, c.red, c.green, c.blue};
        const ImagePtr image = decode(chunks::bmp(chunks::solid(c.written, 1, 1), options));
        ASSERT_NE(image, nullptr) << c.name;
        EXPECT_THAT(image->getPixels(), ElementsAre(c.read[0], c.read[1], c.read[2], c.read[3])) << c.name;
    }
}

TEST_F(SatelliteMapTest, MalformedBmpsAreRefused)
{
    const chunks::Bytes good = chunks::bmp(chunks::solid({1, 2, 3, 4}, 4, 4), {chunks::Layout::Rgba32});
    // Most cases below are this file with one change, so it has to decode first; otherwise they
    // could be refused for some other reason.
    ASSERT_NE(decode(good), nullptr);
    // Takes the bytes by value, so each case changes its own copy and the base file stays intact.
    // The offsets used are those of the BMP header: 10 pixel offset, 18 width, 22 height, 28 bits
    // per pixel, 30 compression.
    const auto putU32 = [](chunks::Bytes bytes, std::size_t at, uint32_t v) {
        chunks::putU32(bytes, at, v);
        return bytes;
    };
    struct Case
    {
        const char* name;
        chunks::Bytes bytes;
        std::vector<std::string> warnings;
    };
    const chunks::Bytes fields = chunks::bmp(chunks::solid({1, 2, 3, 4}, 4, 4), {chunks::Layout::BitFields32});
    chunks::Bytes badSignature = good;
    badSignature[1] = 'A';
    // Keeps the bit-field compression and changes only the depth, so the refusal comes from that
    // combination.
    chunks::Bytes bitFields24 = fields;
    chunks::putU16(bitFields24, 28, 24);
    // One pixel at offset 54 fits a 58-byte file, but the masks would lie past its end.
    chunks::Bytes shortFields = chunks::bmp(chunks::solid({1, 2, 3, 4}, 1, 1), {chunks::Layout::BitFields32});
    chunks::putU32(shortFields, 10, 54);
    shortFields.resize(58);
    chunks::Bytes bits16 = good;
    chunks::putU16(bits16, 28, 16);
    const std::vector<Case> cases{
        {"53 bytes", chunks::Bytes(good.begin(), good.begin() + 53), {}},
        {"signature", badSignature, {}},
        {"width 0", putU32(good, 18, 0), {}},
        {"width 4097", putU32(good, 18, 4097), {}},
        {"height 0", putU32(good, 22, 0), {}},
        {"height -4097", putU32(good, 22, uint32_t(-4097)), {}},
        {"height of no absolute value", putU32(good, 22, 0x80000000u), {}},
        {"compression 1", putU32(good, 30, 1), {"SatelliteMap: unsupported BMP compression 1"}},
        {"bit fields at 24 bits", bitFields24, {"SatelliteMap: BI_BITFIELDS only supported for 32-bpp"}},
        {"16 bits", bits16, {}},
        {"bit fields without masks", shortFields, {}},
        {"pixel offset at the end", putU32(good, 10, uint32_t(good.size())), {}},
        {"rows past the end", putU32(good, 22, 5), {}},
        {"offset pushes the last row out", putU32(good, 10, 55), {}},
    };
    for (const Case& c : cases) {
        // Only the two cases on compression expect a warning; the others must be refused silently,
        // which a message left from an earlier case would spoil.
        m_log.restart();
        EXPECT_EQ(decode(c.bytes), nullptr) << c.name;
        EXPECT_EQ(warnings(m_log), c.warnings) << c.name;
    }
}

TEST_F(SatelliteMapTest, DecompressionReadsTheStreamToItsEndMarker)
{
    const chunks::Bytes bmp = chunks::bmp(chunks::solid({9, 8, 7, 6}, 3, 2));
    chunks::Bytes file = chunks::chunkFile(bmp);
    EXPECT_EQ(SatelliteMap::decompressLzma(chunks::asString(file)), chunks::asString(bmp));

    // A wrong size in the header is not believed.
    for (std::size_t i = 0; i < 8; ++i) file[chunks::SizeFieldOffset + i] = i == 0 ? 5 : 0;
    // The header now claims 5 bytes, yet the whole picture must come back: the output ends where
    // the stream's end marker says, not at the declared size.
    EXPECT_EQ(SatelliteMap::decompressLzma(chunks::asString(file)), chunks::asString(bmp));
    EXPECT_TRUE(m_log.empty()) << m_log.all();
}

TEST_F(SatelliteMapTest, DecompressionFailuresLogTheirCause)
{
    const chunks::Bytes file = chunks::chunkFile(chunks::bmp(chunks::quadrants()));
    chunks::Bytes corrupted = file;
    // XOR with a non-zero value changes each of these 30 bytes for certain, while the length of
    // the file stays the same.
    for (std::size_t i = 60; i < 90; ++i) corrupted[i] ^= 0x5a;
    chunks::Bytes truncated(file.begin(), file.end() - 40);
    chunks::Bytes hugeDictionary = file;
    chunks::putU32(hugeDictionary, chunks::DictionaryOffset, 0x40000000);

    struct Case
    {
        const char* name;
        chunks::Bytes bytes;
        std::vector<std::string> warnings;
    };
    const std::vector<Case> cases{
        {"45 bytes", chunks::Bytes(file.begin(), file.begin() + 45), {}},
        {"corrupted", corrupted, {"SatelliteMap: LZMA decompression error (9)"}},
        // Without further input the decoder can make no progress.
        {"truncated", truncated, {"SatelliteMap: LZMA decompression error (10)"}},
        {"dictionary past the memory limit", hugeDictionary, {"SatelliteMap: LZMA decompression error (6)"}},
    };
    for (const Case& c : cases) {
        m_log.restart();
        // Every failure gives an empty string, so only the number in the log tells the causes
        // apart. Input of 45 bytes is turned away without a message.
        EXPECT_EQ(SatelliteMap::decompressLzma(chunks::asString(c.bytes)), "") << c.name;
        EXPECT_EQ(warnings(m_log), c.warnings) << c.name;
    }
}

TEST_F(SatelliteMapTest, DecompressedOutputIsCappedAtTheLimit)
{
    // 64 MiB plus 2048 bytes. Exactly this much must pass and one byte more must fail, which pins
    // the comparison at the boundary.
    constexpr std::size_t Limit = 0x4000800;
    chunks::Bytes zeros(Limit, 0);
    EXPECT_EQ(SatelliteMap::decompressLzma(chunks::asString(chunks::chunkFile(zeros))).size(), Limit);
    EXPECT_TRUE(m_log.empty()) << m_log.all();

    zeros.push_back(0);
    EXPECT_EQ(SatelliteMap::decompressLzma(chunks::asString(chunks::chunkFile(zeros))), "");
    // The call gives no name for the data, so the message falls back to 'chunk'.
    EXPECT_THAT(warnings(m_log), ElementsAre("SatelliteMap: decompressed size exceeds limit, aborting 'chunk'"));
}

TEST_F(SatelliteMapTest, ChunkTexturesAreWholePicturesOfTheChunkSize)
{
    write("d/good.bmp.lzma", chunks::chunkFile(chunks::bmp(chunks::quadrants(), {chunks::Layout::Rgb24, true})));
    write("d/short.bmp.lzma", chunks::chunkFile(chunks::bmp(chunks::solid({1, 1, 1, 255}, 512, 511))));

    const TexturePtr texture = SatelliteMap::loadChunkTexture({"/d/good.bmp.lzma", nullptr, false});
    ASSERT_NE(texture, nullptr) << m_log.all();
    EXPECT_EQ(texture->getSize(), Size(512, 512));
    EXPECT_FALSE(texture->isSmooth());
    EXPECT_FALSE(texture->hasFlag(Texture::Flag::buildMipmaps));
    const std::vector<uint8_t>& pixels = texture->getImage()->getPixels();
    EXPECT_THAT(std::vector<uint8_t>(pixels.begin(), pixels.begin() + 4), ElementsAre(255, 0, 0, 255));
    // Byte offset of the bottom right pixel: 262143 * 4 = 1048572. Taking the range from there to
    // the end also proves that the buffer stops after that pixel. Opposite corners of different
    // colours reveal a flipped picture.
    const std::size_t lastPixel = (512 * 512 - 1) * 4;
    EXPECT_THAT(std::vector<uint8_t>(pixels.begin() + lastPixel, pixels.end()), ElementsAre(255, 255, 255, 255));
    EXPECT_TRUE(m_log.empty()) << m_log.all();

    EXPECT_EQ(SatelliteMap::loadChunkTexture({"/d/short.bmp.lzma", nullptr, false}), nullptr);
    // A picture of the wrong size is logged as an error, while the unreadable file below is only a
    // warning; both return null.
    EXPECT_THAT(m_log.errors(),
                ElementsAre("SatelliteMap: chunk '/d/short.bmp.lzma' has unexpected size 512x511 (expected 512x512), "
                            "skipping"));

    m_log.restart();
    EXPECT_EQ(SatelliteMap::loadChunkTexture({"/d/missing.bmp.lzma", nullptr, false}), nullptr);
    const std::vector<std::string> logged = warnings(m_log);
    ASSERT_EQ(logged.size(), 1u);
    // Only the start is compared, leaving the rest of the message free to vary.
    EXPECT_THAT(logged[0], testing::StartsWith("SatelliteMap: cannot read '/d/missing.bmp.lzma': unable to open file"));
}

} // namespace
