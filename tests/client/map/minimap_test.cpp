/*
 * Checks the global g_minimap, which keeps a record of flags, colour and speed for map tiles in
 * blocks of 64 x 64, and how those records travel to and from KLMM files, PNG images and the map.
 * The MinimapTest cases drive g_minimap directly: they build files from bytes, load them, and
 * compare records, saved bytes and log text. The MinimapRecordTest cases mostly go through g_map,
 * where adding or removing an item rewrites the tile's record. Blocks and log lines pile up
 * between steps, so clean() comes before a load that must stand alone and m_log.restart() before
 * errors are counted.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "client/groundtype.h"
#include "client/minimapfixture.h"
#include "framework/core/color.h"
#include "framework/graphics/image.h"
#include "framework/stdext/exception.h"

using assets::Bytes;
using testing::HasSubstr;

namespace {

using MinimapTest = MinimapFilesTest;

// The header followed at once by the end marker: the exact output of a save that finds no block
// worth writing.
const Bytes EmptyFile = [] {
    Bytes out = assets::klmmHeader();
    const Bytes end = assets::klmmEnd();
    out.insert(out.end(), end.begin(), end.end());
    return out;
}();

TEST_F(MinimapTest, LookupsCreateDefaultBlocksThatAreNotSaved)
{
    // 100 / 64 is 1 and 200 / 64 is 3, so this tile lies in the block from (64, 192) to (127,
    // 255); the checks below use both of those corners.
    const Position position(100, 200, 7);
    EXPECT_FALSE(g_minimap.hasBlock(position));
    EXPECT_EQ(g_minimap.getTile(position), (MinimapTile{0, 255, 10}));
    // getTile alone never creates a block.
    EXPECT_FALSE(g_minimap.hasBlock(position));

    g_minimap.getBlock(position);
    EXPECT_TRUE(g_minimap.hasBlock(position));
    EXPECT_TRUE(g_minimap.hasBlock(Position(64, 192, 7))) << "the block spans 64 x 64 tiles";
    EXPECT_FALSE(g_minimap.hasBlock(Position(100, 200, 6)));
    EXPECT_EQ(g_minimap.getTile(Position(127, 255, 7)), (MinimapTile{0, 255, 10}));
    // Floor 16 is off the map, yet reading it gives the default record instead of failing.
    EXPECT_EQ(g_minimap.getTile(Position(100, 200, 16)), (MinimapTile{0, 255, 10}));

    // The block exists by now but holds defaults, so the save has to leave it out.
    g_minimap.saveKlmm("/looked.klmm");
    EXPECT_EQ(read("looked.klmm"), assets::asString(EmptyFile)) << m_log.all();
}

TEST_F(MinimapTest, ARemovedTileIsStoredAsBlockedAndSeen)
{
    const Position position(70, 5, 7);
    g_minimap.updateTile(position, nullptr);
    // Flags 6 are 4 (not walkable) plus 2 (not pathable). With no tile to ask, colour stays 255
    // (none) and speed stays at the default 10.
    EXPECT_EQ(g_minimap.getTile(position), (MinimapTile{6, 255, 10}));
    EXPECT_EQ(g_minimap.getTile(Position(71, 5, 7)), (MinimapTile{0, 255, 10}));

    auto records = assets::defaultMinimapRecords();
    // Records run row by row: x 70 is column 6 of the block starting at 64, and y 5 is row 5,
    // giving index 5 * 64 + 6 = 326.
    records[5 * 64 + 6] = {6, 255, 10};
    g_minimap.saveKlmm("/removed.klmm");
    EXPECT_EQ(read("removed.klmm"), assets::asString(concat({assets::klmmHeader(), assets::klmmBlock(64, 0, 7, records),
                                                             assets::klmmEnd()})));
}

TEST_F(MinimapTest, SavedFilesHaveTheLayoutAndReadBack)
{
    const auto first = patternRecords(1);
    const auto second = patternRecords(2);
    const auto third = patternRecords(3);
    // Written out of floor order: the save goes floor by floor, each in the order blocks came.
    const Bytes source =
        concat({assets::klmmHeader(), assets::klmmBlock(640, 1280, 7, first), assets::klmmBlock(0, 64, 3, second),
                assets::klmmBlock(64, 0, 7, third), assets::klmmEnd()});
    write("source.klmm", source);
    ASSERT_TRUE(g_minimap.loadKlmm("/source.klmm")) << m_log.all();
    // Column 650 - 640 = 10 and row 1300 - 1280 = 20 of the first block.
    EXPECT_EQ(g_minimap.getTile(Position(650, 1300, 7)), recordAt(first, 650, 1300));
    EXPECT_EQ(g_minimap.getTile(Position(63, 127, 3)), recordAt(second, 63, 127));

    g_minimap.saveKlmm("/saved.klmm");
    const std::string saved = read("saved.klmm");
    // Written out as literal bytes, so the layout is pinned even if klmmHeader and the saver were
    // changed together.
    const Bytes prefix = {0x4B, 0x4C, 0x4D, 0x4D, 0x16, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,
                          0x00, 0x08, 0x00, 'K',  'L',  'M',  'M',  ' ',  '1',  '.',  '0'};
    // Must stop the test here on a short file: with fewer than 5 bytes, size() - 5 would wrap
    // round and substr would throw.
    ASSERT_GE(saved.size(), prefix.size() + 5);
    EXPECT_EQ(saved.substr(0, prefix.size()), assets::asString(prefix));
    EXPECT_EQ(saved.substr(saved.size() - 5), std::string(5, '\xFF'));
    // Floor 3 moves to the front. On floor 7 the block at (640, 1280) stays ahead of (64, 0)
    // because it was loaded first, so the order is not by coordinates.
    EXPECT_EQ(saved, assets::asString(concat({assets::klmmHeader(), assets::klmmBlock(0, 64, 3, second),
                                              assets::klmmBlock(640, 1280, 7, first),
                                              assets::klmmBlock(64, 0, 7, third), assets::klmmEnd()})));
    // A finished save leaves no temporary file beside the real one.
    EXPECT_FALSE(std::filesystem::exists(m_dir / "saved.klmm.tmp"));

    // Without this the reads below could be answered by blocks still held from source.klmm.
    g_minimap.clean();
    EXPECT_FALSE(g_minimap.hasBlock(Position(650, 1300, 7)));
    ASSERT_TRUE(g_minimap.loadKlmm("/saved.klmm")) << m_log.all();
    // The first tile, the last tile and one inside the block, to catch swapped axes or an offset
    // that is off by one.
    for (const Position& p : {Position(640, 1280, 7), Position(703, 1343, 7), Position(666, 1301, 7)})
        EXPECT_EQ(g_minimap.getTile(p), recordAt(first, p.x, p.y)) << p.toString();
    EXPECT_EQ(g_minimap.getTile(Position(100, 10, 7)), recordAt(third, 100, 10));
}

TEST_F(MinimapTest, LoadingAddsToTheBlocksHeld)
{
    // Held on another floor and far from the loaded block, so it survives only if loading does not
    // clear first.
    g_minimap.updateTile(Position(5000, 5000, 9), nullptr);
    write("one.klmm", concat({assets::klmmHeader(), assets::klmmBlock(0, 0, 7, patternRecords(4)), assets::klmmEnd()}));
    ASSERT_TRUE(g_minimap.loadKlmm("one.klmm")) << m_log.all();
    EXPECT_EQ(g_minimap.getTile(Position(5000, 5000, 9)), (MinimapTile{6, 255, 10}));
    EXPECT_EQ(g_minimap.getTile(Position(3, 4, 7)), recordAt(patternRecords(4), 3, 4));
}

TEST_F(MinimapTest, BadFilesFailWithTheirReason)
{
    const Bytes version2 = assets::klmmHeader(2);
    const Bytes header = assets::klmmHeader();
    Bytes badSignature = EmptyFile;
    badSignature[0] = 'X';
    // A block that claims more bytes than the file holds.
    Bytes overlong = concat({assets::klmmHeader(), assets::klmmBlockRaw(0, 0, 7, Bytes(40, 0x78))});
    overlong.resize(overlong.size() - 20);

    // The error texts are matched with their case: a file cut inside the description reports "Read
    // failed", one cut later "read failed". Cutting the header to 17 of its 22 bytes leaves the
    // description 5 characters short.
    const struct
    {
        const char* name;
        Bytes bytes;
        const char* error;
    } cases[] = {
        {"version 2", concat({version2, assets::klmmEnd()}), "KLMM version not supported"},
        {"bad signature", badSignature, "invalid KLMM file"},
        {"ends after the header", assets::klmmHeader(), "read failed"},
        {"ends inside the description", Bytes(header.begin(), header.begin() + 17), "Read failed"},
        {"start past the end", concat({assets::klmmHeader(1, 400), assets::klmmEnd()}), "seek failed"},
        {"block longer than the file", overlong, "read failed"},
    };
    for (const auto& c : cases) {
        write("bad.klmm", c.bytes);
        // Drops the lines of the case before, so that the count of exactly one error belongs to
        // this load.
        m_log.restart();
        EXPECT_FALSE(g_minimap.loadKlmm("/bad.klmm")) << c.name;
        // An ASSERT, because errors()[0] below needs an entry to exist.
        ASSERT_EQ(m_log.errors().size(), 1u) << c.name << "\n" << m_log.all();
        EXPECT_THAT(m_log.errors()[0], HasSubstr("Failed to load KLMM minimap: ")) << c.name;
        EXPECT_THAT(m_log.errors()[0], HasSubstr(c.error)) << c.name;
    }

    m_log.restart();
    EXPECT_FALSE(g_minimap.loadKlmm("/missing.klmm"));
    EXPECT_THAT(m_log.all(), HasSubstr("Failed to load KLMM minimap: unable to open file"));
}

// A block on floor 16 counts as the end of the data, not as damage: the load succeeds and logs no
// error, but the good block behind it is not read.
TEST_F(MinimapTest, AFloorAboveTheTopEndsLoading)
{
    write("high.klmm", concat({assets::klmmHeader(), assets::klmmBlock(0, 0, 16, patternRecords(1)),
                               assets::klmmBlock(64, 64, 7, patternRecords(2)), assets::klmmEnd()}));
    EXPECT_TRUE(g_minimap.loadKlmm("/high.klmm")) << m_log.all();
    EXPECT_FALSE(g_minimap.hasBlock(Position(64, 64, 7)));
    EXPECT_TRUE(m_log.errors().empty()) << m_log.all();
}

TEST_F(MinimapTest, ADamagedBlockFailsAndKeepsTheBlocksBefore)
{
    Bytes raw;
    for (const auto& record : patternRecords(5)) raw.insert(raw.end(), record.begin(), record.end());
    Bytes flipped = assets::zlibCompress(raw);
    // Changes bits in the middle of the compressed stream. Even where the stream still unpacks,
    // zlib's checksum no longer fits the data.
    flipped[flipped.size() / 2] ^= 0x55;
    // This block and the long one are valid zlib streams, so what gives them away is their
    // unpacked size: three bytes (one record) too few here, one byte too many below.
    const Bytes shortBlock = assets::zlibCompress(Bytes(raw.begin(), raw.end() - 3));
    const Bytes longBlock = [&] {
        Bytes longer = raw;
        longer.push_back(0);
        return assets::zlibCompress(longer);
    }();

    // The empty Bytes stands for a block with no compressed data at all.
    for (const Bytes& damaged : {flipped, shortBlock, longBlock, Bytes{}}) {
        // Each round must start empty, or the block kept from the round before would satisfy the
        // check on tile (10, 10).
        g_minimap.clean();
        write("damaged.klmm", concat({assets::klmmHeader(), assets::klmmBlock(0, 0, 7, patternRecords(6)),
                                      assets::klmmBlockRaw(64, 0, 7, damaged),
                                      assets::klmmBlock(128, 0, 7, patternRecords(7)), assets::klmmEnd()}));
        m_log.restart();
        EXPECT_FALSE(g_minimap.loadKlmm("/damaged.klmm"));
        EXPECT_THAT(m_log.all(), HasSubstr("Failed to load KLMM minimap: damaged block at 64,0,7"));
        // Blocks are taken over one at a time: the one before the damage stays, the damaged one
        // leaves default records, and the one after it is not reached.
        EXPECT_EQ(g_minimap.getTile(Position(10, 10, 7)), recordAt(patternRecords(6), 10, 10));
        EXPECT_EQ(g_minimap.getTile(Position(70, 10, 7)), (MinimapTile{0, 255, 10}));
        EXPECT_FALSE(g_minimap.hasBlock(Position(130, 0, 7)));
    }
}

TEST_F(MinimapTest, AFailedSaveLeavesTheOldFile)
{
    g_minimap.updateTile(Position(1, 1, 7), nullptr);
    g_minimap.saveKlmm("/keep.klmm");
    const std::string old = read("keep.klmm");
    ASSERT_FALSE(old.empty());

    // Changes a second block, so a save that did go through would give different bytes and the
    // comparison with old would notice.
    g_minimap.updateTile(Position(1000, 1000, 7), nullptr);
    // The temporary name is taken by a directory, so the new file cannot be written.
    std::filesystem::create_directories(m_dir / "keep.klmm.tmp" / "inside");
    m_log.restart();
    g_minimap.saveKlmm("/keep.klmm");
    EXPECT_THAT(m_log.all(), HasSubstr("Failed to save KLMM minimap: "));
    EXPECT_EQ(read("keep.klmm"), old);
    // The failed save must not clear away what stood in its place.
    EXPECT_TRUE(std::filesystem::exists(m_dir / "keep.klmm.tmp" / "inside"));

    // Names stay below the write directory.
    g_minimap.saveKlmm("../../escaped.klmm");
    EXPECT_TRUE(std::filesystem::exists(m_dir / "escaped.klmm")) << m_log.all();
}

// A picture written through the image code's PNG writer, into the write directory.
void writePng(const std::string& file, int width, int height, const std::vector<Color>& pixels)
{
    // Pixels are given row by row from the top. The list must not hold more than width * height
    // colours, since the copy below has no bound of its own.
    Image image(Size(width, height));
    uint8_t* p = image.getPixelData();
    for (const Color& c : pixels) {
        *p++ = c.r();
        *p++ = c.g();
        *p++ = c.b();
        *p++ = c.a();
    }
    image.savePNG(file);
}

TEST_F(MinimapTest, AnImageColoursOnlyUnseenTiles)
{
    const Color water("#3300cc");
    const Color red(255, 0, 0, 255);
    const Color grey(150, 150, 150, 255);
    const Color clear(255, 255, 255, 0);
    // Top row: red, water, clear. Bottom row: grey, red, red.
    writePng("/seed.png", 3, 2, {red, water, clear, grey, red, red});

    auto records = assets::defaultMinimapRecords();
    // Tile (501, 301) is column 53, row 45 of the block at (448, 256). Flag 1 marks it as seen,
    // which is what shields it from the red pixel that lands there.
    records[(301 % 64) * 64 + 501 % 64] = {1, 7, 12};
    write("seen.klmm", concat({assets::klmmHeader(), assets::klmmBlock(448, 256, 7, records), assets::klmmEnd()}));
    ASSERT_TRUE(g_minimap.loadKlmm("/seen.klmm"));
    // A factor of 0 leaves the colours as they are; it does not turn them black.
    ASSERT_TRUE(g_minimap.loadImage("/seed.png", Position(500, 300, 7), 0)) << m_log.all();

    // Colour indices are 36 * red + 6 * green + blue with steps from 0 to 5 per channel. 255 is
    // step 5, so red is 180; 150 is step 2, so grey is 72 + 12 + 2 = 86.
    const int redIndex = 5 * 36;
    const int greyIndex = 2 * 36 + 2 * 6 + 2;
    EXPECT_EQ(g_minimap.getTile(Position(500, 300, 7)), (MinimapTile{0, uint8_t(redIndex), 10}));
    EXPECT_EQ(g_minimap.getTile(Position(501, 300, 7)), (MinimapTile{0, 255, 10})) << "water is skipped";
    EXPECT_EQ(g_minimap.getTile(Position(502, 300, 7)), (MinimapTile{0, 255, 10})) << "transparent is skipped";
    EXPECT_EQ(g_minimap.getTile(Position(500, 301, 7)), (MinimapTile{0, uint8_t(greyIndex), 10}));
    EXPECT_EQ(g_minimap.getTile(Position(501, 301, 7)), (MinimapTile{1, 7, 12})) << "seen tiles keep their record";

    // Halved, grey 150 becomes 75 (step 1) and red 255 becomes 127 (step 2).
    g_minimap.clean();
    ASSERT_TRUE(g_minimap.loadImage("/seed.png", Position(500, 300, 7), 0.5f));
    EXPECT_EQ(g_minimap.getTile(Position(500, 300, 7)).color, 2 * 36);
    EXPECT_EQ(g_minimap.getTile(Position(500, 301, 7)).color, 1 * 36 + 1 * 6 + 1);

    // Only the image touched these blocks: nothing to save.
    g_minimap.saveKlmm("/image.klmm");
    EXPECT_EQ(read("image.klmm"), assets::asString(EmptyFile));
}

TEST_F(MinimapTest, ImagePixelsOffTheMapAreSkipped)
{
    const Color red(255, 0, 0, 255);
    writePng("/edge.png", 3, 1, {red, red, red});
    // The three pixels fall on x 65534, 65535 and 65536; the last is one past the map's edge.
    // Skipping it does not make the load fail.
    ASSERT_TRUE(g_minimap.loadImage("/edge.png", Position(65534, 0, 7), 1));
    EXPECT_EQ(g_minimap.getTile(Position(65534, 0, 7)).color, 180);
    // x 65536 would fall into the block of (0, 64).
    EXPECT_FALSE(g_minimap.hasBlock(Position(0, 64, 7)));
    // The whole picture lies on a floor off the map: still a success, with no block created.
    EXPECT_TRUE(g_minimap.loadImage("/edge.png", Position(0, 0, 16), 1));
    EXPECT_FALSE(g_minimap.hasBlock(Position(0, 0, 16)));

    write("text.png", assets::Bytes{'n', 'o', 't'});
    // A missing file and one that is not a PNG both fail with a single error, under the same
    // prefix as a KLMM load.
    for (const char* name : {"/nothing.png", "/text.png"}) {
        m_log.restart();
        EXPECT_FALSE(g_minimap.loadImage(name, Position(0, 0, 7), 1)) << name;
        ASSERT_EQ(m_log.errors().size(), 1u) << m_log.all();
        EXPECT_THAT(m_log.errors()[0], HasSubstr("Failed to load KLMM minimap: ")) << name;
    }
}

// Records written by the map as items come and go.
class MinimapRecordTest : public MapTest
{
protected:
    // g_minimap is shared by all tests in the process, so blocks left by another test are dropped
    // before the first item is placed.
    void SetUp() override
    {
        MapTest::SetUp();
        g_minimap.init();
        g_minimap.clean();
    }
    // The minimap is emptied first and the base fixture goes last, the reverse of SetUp.
    void TearDown() override
    {
        g_minimap.clean();
        MapTest::TearDown();
    }
};

TEST_F(MinimapRecordTest, ItemsWriteTheTileRecord)
{
    auto wall = makeType();
    wall->flag(ThingFlagAttrNotWalkable);
    auto notPathable = makeType();
    notPathable->flag(ThingFlagAttrNotPathable);

    // Flags add up: 1 seen, 2 not pathable, 4 not walkable, so both items give 1 + 2 + 4 = 7.
    // Speed is stored in tens, rounded up and held to one byte: 155 becomes 16, and 3000 would be
    // 300 but stops at 255.
    const struct
    {
        const char* name;
        uint16_t speed;
        std::vector<TestThingTypePtr> items;
        MinimapTile record;
    } cases[] = {
        {"speed 150", 150, {}, {1, 30, 15}},
        {"speed 155 rounds up", 155, {}, {1, 30, 16}},
        {"speed 3000 is capped", 3000, {}, {1, 30, 255}},
        {"not pathable", 100, {notPathable}, {3, 30, 10}},
        {"not walkable", 100, {wall}, {5, 30, 10}},
        {"both", 100, {wall, notPathable}, {7, 30, 10}},
    };
    int x = 100;
    for (const auto& c : cases) {
        // Each case gets a tile of its own, x 100 to 105, so items of one do not add to the flags
        // of the next.
        const Position position(x++, 200, 7);
        g_map.addThing(makeItem(std::make_shared<GroundType>(c.speed, 30)), position);
        for (const auto& type : c.items) g_map.addThing(makeItem(type, 101), position);
        EXPECT_EQ(g_minimap.getTile(position), c.record) << c.name;
    }

    // An empty tile: no ground is not walkable, and speed 100 is assumed.
    const Position bare(90, 200, 7);
    g_minimap.updateTile(bare, std::make_shared<Tile>(bare));
    // Flags 5 are seen (1) plus not walkable (4). Unlike the null tile, which gives 6, an empty
    // tile does count as seen.
    EXPECT_EQ(g_minimap.getTile(bare), (MinimapTile{5, 255, 10}));

    // Removing the item writes the record again.
    const Position position(80, 200, 7);
    g_map.addThing(makeItem(std::make_shared<GroundType>(100)), position);
    const auto item = makeItem(wall, 101);
    g_map.addThing(item, position);
    ASSERT_TRUE(g_map.removeThing(item));
    // Back to flags 1: had the removal not rewritten the record, the wall's 4 would still be in
    // it. This ground was made without a colour, hence 255.
    EXPECT_EQ(g_minimap.getTile(position), (MinimapTile{1, 255, 10}));
}

TEST_F(MinimapRecordTest, TheMapFallsBackToTheRecordColour)
{
    const Position position(100, 200, 7);
    g_map.addThing(makeItem(std::make_shared<GroundType>(100, 30)), position);
    EXPECT_EQ(g_map.getMinimapColor(position), 30);
    // Takes the tile off the map but leaves its minimap record, which getMinimapColor then turns
    // to.
    g_map.cleanTile(position);
    EXPECT_EQ(g_map.getTile(position), nullptr);
    // The remembered colour stays with the record.
    EXPECT_EQ(g_map.getMinimapColor(position), 30);
    EXPECT_EQ(g_map.getMinimapColor(Position(5000, 5000, 7)), 255);
}

// West and north of the map a position shares its block key with block 0 and has a remainder
// below 0; east of it, the key of a block further on. None of them reads or writes a record.
TEST_F(MinimapRecordTest, PositionsOffTheMinimapHaveTheDefaultRecordOnly)
{
    // Division truncates towards zero, so -5 / 64 is 0 and the remainder is -5: (-5, 10) gives
    // index 10 * 64 - 5 = 635, the record of (59, 9). (10, -5) gives -310, before the array. 65541
    // / 64 is 1024, the key of the block at (0, 64), and the remainder 5 leads to (5, 74).
    const struct
    {
        const char* name;
        Position off;
        Position sharingKey; // a tile of the block the position's key names
    } cases[] = {
        {"west: the record of (59, 9)", {-5, 10, 7}, {59, 9, 7}},
        {"north: before block 0's records", {10, -5, 7}, {0, 0, 7}},
        {"north-west: before block 0's records", {-1, -1, 7}, {0, 0, 7}},
        {"east: the record of (5, 74)", {65541, 10, 7}, {5, 74, 7}},
    };
    const MinimapTile remembered{MinimapTileWasSeen, 30, 10};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fills the block that shares the key first, so that a lookup missing its range check
        // would find a real block and colour 30 instead of the default.
        g_map.addThing(makeItem(std::make_shared<GroundType>(100, 30)), c.sharingKey);

        EXPECT_EQ(g_minimap.getTile(c.off), MinimapTile{});
        EXPECT_FALSE(g_minimap.hasBlock(c.off));
        EXPECT_EQ(g_map.getMinimapColor(c.off), 255);
        // getBlock hands out a block, not a copy of a default record, so off the map it has to
        // throw where getTile can still answer.
        EXPECT_THROW(g_minimap.getBlock(c.off), stdext::exception);
        // Ignored without an exception. In the west and east cases a write that slipped through
        // would replace the remembered record with that of a removed tile.
        g_minimap.updateTile(c.off, nullptr);
        EXPECT_EQ(g_minimap.getTile(c.sharingKey), remembered);
    }
}

} // namespace
