#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "allocationlimit.h"
#include "client/appearance/spriteappearances.h"
#include "client/spritefixture.h"
#include "framework/graphics/image.h"

using assets::Bytes;
using assets::Rgba;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// While it lives, the process may map only this many bytes more than it has mapped now.
class AddressSpaceAllowance
{
public:
    explicit AddressSpaceAllowance(std::size_t bytes)
    {
        ::getrlimit(RLIMIT_AS, &m_saved);
        std::size_t pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        rlimit limit = m_saved;
        limit.rlim_cur = pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) + bytes;
        ::setrlimit(RLIMIT_AS, &limit);
    }
    ~AddressSpaceAllowance() { ::setrlimit(RLIMIT_AS, &m_saved); }
    AddressSpaceAllowance(const AddressSpaceAllowance&) = delete;
    AddressSpaceAllowance& operator=(const AddressSpaceAllowance&) = delete;

private:
    rlimit m_saved{};
};

// A colour per sheet pixel that never is the magenta key.
Rgba patternAt(int x, int y, uint8_t seed = 0)
{
    return {uint8_t(x), uint8_t(y), uint8_t(x * 7 + y * 3 + seed), uint8_t(255 - (x + y) % 2)};
}

std::vector<Rgba> patternSheet(uint8_t seed = 0)
{
    std::vector<Rgba> pixels(assets::SheetPixels);
    for (int y = 0; y < assets::SheetSide; ++y)
        for (int x = 0; x < assets::SheetSide; ++x)
            pixels[std::size_t(y) * assets::SheetSide + std::size_t(x)] = patternAt(x, y, seed);
    return pixels;
}

class SpriteAppearancesTest : public SpriteFilesTest
{
protected:
    void SetUp() override
    {
        SpriteFilesTest::SetUp();
        g_game.setProtocolVersion(1281);
        g_spriteAppearances.unload();
        g_spriteAppearances.setPath("/sheets/");
    }
    void TearDown() override
    {
        g_spriteAppearances.unload();
        SpriteFilesTest::TearDown();
    }

    SpriteSheetPtr addSheet(const std::string& file, int first, int last, int type)
    {
        auto sheet = std::make_shared<SpriteSheet>(first, last, type, file);
        g_spriteAppearances.addSpriteSheet(sheet);
        return sheet;
    }
    void writeSheet(const std::string& file, const std::vector<Rgba>& pixels, const assets::BmpFields& bmp = {},
                    const assets::SheetFields& sheet = {})
    {
        write("sheets/" + file, assets::sheetFile(assets::bmp(pixels, bmp), sheet));
    }

    static ImagePtr sprite(int id, bool* loading = nullptr)
    {
        bool isLoading = false;
        ImagePtr image = g_spriteAppearances.getSpriteImage(id, isLoading);
        if (loading)
            *loading = isLoading;
        else
            EXPECT_FALSE(isLoading);
        return image;
    }

    // The sheet's pixels at (x, y) match the image's at (0, 0) and beyond.
    static void expectCut(const ImagePtr& image, int x0, int y0, const std::vector<Rgba>& sheet)
    {
        ASSERT_TRUE(image);
        int wrong = 0;
        for (int y = 0; y < image->getHeight(); ++y)
            for (int x = 0; x < image->getWidth(); ++x) {
                const uint8_t* p = image->getPixelData() + (std::size_t(y) * image->getWidth() + x) * 4;
                const Rgba want = sheet[std::size_t(y0 + y) * assets::SheetSide + std::size_t(x0 + x)];
                if (Rgba{p[0], p[1], p[2], p[3]} != want) ++wrong;
            }
        EXPECT_EQ(wrong, 0) << "sprite at " << x0 << "," << y0;
    }
};

TEST_F(SpriteAppearancesTest, LayoutsGiveSizesAndCapacities)
{
    const int capacities[SpriteSheet::LayoutCount] = {144, 72, 72, 36, 48, 36, 24, 12, 24, 18, 12, 6,
                                                      48,  24, 16, 12, 8,  4,  36, 18, 12, 9,  6,  3,
                                                      24,  12, 8,  6,  4,  2,  12, 6,  4,  3,  2,  1};
    for (int type = 0; type < SpriteSheet::LayoutCount; ++type)
        EXPECT_EQ(SpriteSheet(1, 1, type, "").getSpritesPerSheet(), capacities[type]) << "layout " << type;
    EXPECT_EQ(SpriteSheet::getSpriteSize(13), Size(96, 64));
    EXPECT_EQ(SpriteSheet::getSpriteSize(27), Size(192, 128));
    for (int type : {-1, 36, 1000}) {
        EXPECT_EQ(SpriteSheet(1, 1, type, "").getSpritesPerSheet(), 144) << "layout " << type;
        EXPECT_EQ(SpriteSheet::getSpriteSize(type), Size(32, 32));
    }
}

TEST_F(SpriteAppearancesTest, PaddedAndUnpaddedSheetsDecode)
{
    const auto pixels = patternSheet();
    writeSheet("plain.bmp.lzma", pixels);
    writeSheet("padded.bmp.lzma", patternSheet(9), {}, {.padding = 3});
    addSheet("plain.bmp.lzma", 1, 144, 0);
    addSheet("padded.bmp.lzma", 200, 299, 3);

    expectCut(sprite(1), 0, 0, pixels);
    expectCut(sprite(14), 32, 32, pixels);
    expectCut(sprite(144), 352, 352, pixels);
    expectCut(sprite(200 + 7), 64, 64, patternSheet(9));
    EXPECT_FALSE(sprite(1)->isTransparent());
    EXPECT_TRUE(m_log.errors().empty()) << m_log.all();
}

TEST_F(SpriteAppearancesTest, BadSheetsAreRefusedWithTheirReason)
{
    const auto pixels = patternSheet();
    const struct
    {
        const char* name;
        assets::BmpFields bmp;
        assets::SheetFields sheet;
        std::string error;
    } cases[] = {
        {"offset 123", {.pixelOffset = 123}, {}, "sprite sheet image offset out of bounds"},
        {"offset far out", {.pixelOffset = 0xFFFFFFF0u}, {}, "sprite sheet image offset out of bounds"},
        {"unterminated stream", {}, {.cutStream = 20}, "LZMA decompression failed"},
        {"longer than a sheet", {.trailingBytes = 1}, {}, "LZMA decompression failed"},
        // pb 5 is past liblzma's limit of 4; its answer is a programming error code.
        {"properties 225",
         {},
         {.properties = 225},
         "failed to initialize lzma raw decoder result: " + std::to_string(int(LZMA_PROG_ERROR))},
        {"not 384 wide", {.width = 383}, {}, "sprite sheet image is 383x384 at 32 bits"},
        {"top-down rows", {.height = -384}, {}, "sprite sheet image is 384x-384 at 32 bits"},
        {"24 bits", {.bitsPerPixel = 24}, {}, "sprite sheet image is 384x384 at 24 bits"},
    };
    int first = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_log.restart();
        const std::string file = std::string(c.name) + ".lzma";
        writeSheet(file, pixels, c.bmp, c.sheet);
        const SpriteSheetPtr sheet = addSheet(file, first, first + 143, 0);
        EXPECT_FALSE(sprite(first));
        EXPECT_EQ(sheet->loadingState.load(), SpriteSheet::NotLoaded);
        EXPECT_FALSE(sheet->getPixels());
        ASSERT_EQ(m_log.errors().size(), 1u) << m_log.all();
        EXPECT_THAT(m_log.errors()[0], HasSubstr("Failed to load single sprite sheet '" + file + "': " + c.error));
        first += 144;
    }

    m_log.restart();
    write("sheets/empty.lzma", {0, 0, 0});
    addSheet("empty.lzma", first, first, 0);
    EXPECT_FALSE(sprite(first));
    EXPECT_THAT(m_log.all(), HasSubstr("Failed to load single sprite sheet 'empty.lzma': read failed"));
}

// A sheet whose load runs out of memory is no longer loading: once memory is back it loads.
TEST_F(SpriteAppearancesTest, ASheetThatRanOutOfMemoryLoadsLater)
{
    const auto pixels = patternSheet();
    // A megabyte of leading zeros: reading the file is the allocation that fails.
    writeSheet("huge.lzma", pixels, {}, {.padding = 1 << 20});
    const SpriteSheetPtr sheet = addSheet("huge.lzma", 1, 144, 0);

    bool loading = true;
    failAllocationsFrom(1 << 20);
    const ImagePtr failed = sprite(1, &loading);
    failAllocationsFrom(SIZE_MAX);
    EXPECT_FALSE(failed);
    EXPECT_FALSE(loading);
    EXPECT_EQ(sheet->loadingState.load(), SpriteSheet::NotLoaded);
    EXPECT_THAT(m_log.errors(), ElementsAre("Failed to load single sprite sheet 'huge.lzma': std::bad_alloc"));

    expectCut(sprite(1), 0, 0, pixels);
    EXPECT_EQ(sheet->loadingState.load(), SpriteSheet::Loaded);
}

// The dictionary size is the file's word: 0xFFFFFFFF would reserve 4 GB for every decode. The
// decoder gets no more than the decoded sheet needs.
TEST_F(SpriteAppearancesTest, TheDictionaryIsNoLargerThanTheDecodedSheet)
{
    const auto pixels = patternSheet();
    writeSheet("greedy.lzma", pixels, {}, {.dictionarySize = 0xFFFFFFFF});
    addSheet("greedy.lzma", 1, 144, 0);
    ImagePtr image;
    {
        const AddressSpaceAllowance allowance(256u << 20);
        image = sprite(1);
    }
    expectCut(image, 0, 0, pixels);
    EXPECT_TRUE(m_log.errors().empty()) << m_log.all();
}

TEST_F(SpriteAppearancesTest, TruncatedSheetsFailCleanly)
{
    const Bytes whole = assets::sheetFile(assets::bmp(patternSheet()), {.padding = 2});
    std::vector<std::size_t> lengths;
    for (std::size_t length = 0; length < 40; ++length) lengths.push_back(length);
    for (std::size_t length = 40; length < whole.size(); length += whole.size() / 23) lengths.push_back(length);
    lengths.push_back(whole.size() - 1);

    int id = 1;
    for (std::size_t length : lengths) {
        const std::string file = "cut" + std::to_string(length);
        write("sheets/" + file, Bytes(whole.begin(), whole.begin() + static_cast<long>(length)));
        const SpriteSheetPtr sheet = addSheet(file, id, id + 143, 0);
        m_log.restart();
        EXPECT_FALSE(sprite(id)) << length;
        EXPECT_EQ(m_log.errors().size(), 1u) << length;
        EXPECT_EQ(sheet->loadingState.load(), SpriteSheet::NotLoaded);
        id += 144;
    }
}

TEST_F(SpriteAppearancesTest, MagentaTurnsTransparentAndOtherColoursKeepTheirAlpha)
{
    auto pixels = patternSheet();
    pixels[0] = {255, 0, 255, 255};
    pixels[1] = {255, 0, 255, 3};
    pixels[2] = {1, 2, 3, 77};
    pixels[3] = {255, 1, 255, 255};
    writeSheet("magenta.lzma", pixels);
    addSheet("magenta.lzma", 1, 144, 0);
    const ImagePtr image = sprite(1);
    ASSERT_TRUE(image);
    const uint8_t* p = image->getPixelData();
    EXPECT_EQ((Rgba{p[0], p[1], p[2], p[3]}), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ((Rgba{p[4], p[5], p[6], p[7]}), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ((Rgba{p[8], p[9], p[10], p[11]}), (Rgba{1, 2, 3, 77}));
    EXPECT_EQ((Rgba{p[12], p[13], p[14], p[15]}), (Rgba{255, 1, 255, 255}));
    EXPECT_FALSE(image->isTransparent()) << "two transparent pixels";

    // Four fully transparent pixels are not flagged, five are.
    for (int transparent : {4, 5}) {
        auto keyed = patternSheet();
        for (int i = 0; i < transparent; ++i) keyed[std::size_t(i) * assets::SheetSide] = {255, 0, 255, 255};
        const std::string file = "keyed" + std::to_string(transparent);
        writeSheet(file, keyed);
        const int id = 1000 + transparent * 200;
        addSheet(file, id, id + 143, 0);
        ASSERT_TRUE(sprite(id));
        EXPECT_EQ(sprite(id)->isTransparent(), transparent == 5) << transparent;
    }
}

TEST_F(SpriteAppearancesTest, SpritesAreCutFromTheirLayoutCell)
{
    const auto pixels = patternSheet();
    writeSheet("tall.lzma", pixels);
    writeSheet("wide.lzma", pixels);
    addSheet("tall.lzma", 100, 171, 1);    // 32 x 64, 12 per row
    addSheet("wide.lzma", 1000, 1011, 25); // 192 x 64, 2 per row

    const ImagePtr tall = sprite(100 + 13);
    ASSERT_TRUE(tall);
    EXPECT_EQ(tall->getSize(), Size(32, 64));
    expectCut(tall, 32, 64, pixels);
    expectCut(sprite(1000 + 5), 192, 128, pixels);
    EXPECT_EQ(sprite(1000 + 5)->getSize(), Size(192, 64));
}

TEST_F(SpriteAppearancesTest, IdsPastTheCapacityAndUnknownIdsGiveNoImage)
{
    writeSheet("small.lzma", patternSheet());
    addSheet("small.lzma", 10, 50, 3); // capacity 36
    addSheet("small.lzma", 40, 80, 0); // overlaps the first: the first serves 40..50
    EXPECT_TRUE(sprite(45));

    EXPECT_FALSE(sprite(46));
    ASSERT_EQ(m_log.errors().size(), 1u) << m_log.all();
    EXPECT_EQ(m_log.errors()[0], "Sprite id 46 is out of bounds for sheet small.lzma (offset 36, max 36)");

    m_log.restart();
    EXPECT_FALSE(sprite(0));
    EXPECT_FALSE(sprite(9));
    EXPECT_EQ(sprite(45)->getSize(), Size(64, 64)) << "the earlier sheet's layout";
    expectCut(sprite(51), 32 * 11, 0, patternSheet());
    EXPECT_TRUE(m_log.empty()) << m_log.all();
}

TEST_F(SpriteAppearancesTest, MissingAndBusySheetsAreAskedForAgain)
{
    const SpriteSheetPtr sheet = addSheet("later.lzma", 1, 144, 0);
    bool loading = true;
    EXPECT_FALSE(sprite(1, &loading));
    EXPECT_FALSE(loading);
    EXPECT_EQ(sheet->loadingState.load(), SpriteSheet::NotLoaded);
    EXPECT_TRUE(m_log.empty()) << "a missing sheet is no error";

    writeSheet("later.lzma", patternSheet());
    sheet->loadingState.store(SpriteSheet::Loading);
    EXPECT_FALSE(sprite(1, &loading));
    EXPECT_TRUE(loading) << "another thread is loading it";

    sheet->loadingState.store(SpriteSheet::NotLoaded);
    EXPECT_TRUE(sprite(1, &loading));
    EXPECT_FALSE(loading);
    EXPECT_EQ(sheet->loadingState.load(), SpriteSheet::Loaded);
}

TEST_F(SpriteAppearancesTest, SavesSpritesAndSheetsAsPng)
{
    const auto pixels = patternSheet();
    writeSheet("save.lzma", pixels);
    addSheet("save.lzma", 1, 144, 0);

    g_spriteAppearances.saveSpriteToFile(14, "/sprite14.png");
    g_spriteAppearances.saveSheetToFileBySprite(14, "/sheet.png");
    g_spriteAppearances.saveSpriteToFile(500, "/nothing.png");
    g_spriteAppearances.saveSheetToFileBySprite(0, "/nothing.png");
    EXPECT_FALSE(std::filesystem::exists(m_dir / "nothing.png"));

    expectCut(Image::load("/sprite14.png"), 32, 32, pixels);
    const ImagePtr sheet = Image::load("/sheet.png");
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->getSize(), Size(384, 384));
    expectCut(sheet, 0, 0, pixels);
}

TEST_F(SpriteAppearancesTest, ThreadsCutTheSameSpritesAsOneThread)
{
    constexpr int Sheets = 6;
    for (int s = 0; s < Sheets; ++s) {
        const std::string file = "sheet" + std::to_string(s);
        writeSheet(file, patternSheet(uint8_t(s * 40)));
        addSheet(file, 1 + s * 36, 36 + s * 36, 3);
    }
    const int count = Sheets * 36;

    std::atomic<int> wrong{0};
    std::atomic<int> busy{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < count; ++i) {
                const int id = 1 + (i + t * 29) % count;
                ImagePtr image;
                for (int attempt = 0; attempt < 1000000 && !image; ++attempt) {
                    bool isLoading = false;
                    image = g_spriteAppearances.getSpriteImage(id, isLoading);
                    if (!image && !isLoading) break;
                    if (!image) {
                        busy.fetch_add(1);
                        std::this_thread::yield();
                    }
                }
                if (!image || image->getSize() != Size(64, 64)) {
                    wrong.fetch_add(1);
                    continue;
                }
                const int offset = (id - 1) % 36;
                const Rgba want = patternAt(offset % 6 * 64, offset / 6 * 64, uint8_t((id - 1) / 36 * 40));
                const uint8_t* p = image->getPixelData();
                if ((Rgba{p[0], p[1], p[2], p[3]}) != want) wrong.fetch_add(1);
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_TRUE(m_log.errors().empty()) << m_log.all();
}

} // namespace
