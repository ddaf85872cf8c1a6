#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "client/appearance/spritemanager.h"
#include "client/const.h"
#include "client/spritefixture.h"
#include "framework/graphics/image.h"

using assets::Bytes;
using assets::Rgba;
using testing::HasSubstr;

namespace {

class SpriteManagerTest : public SpriteFilesTest
{
protected:
    void TearDown() override
    {
        g_sprites.unload();
        SpriteFilesTest::TearDown();
    }

    static ImagePtr sprite(int id)
    {
        bool isLoading = false;
        ImagePtr image = g_sprites.getSpriteImage(id, isLoading);
        EXPECT_FALSE(isLoading) << "id " << id;
        return image;
    }

    static Rgba pixelOf(const ImagePtr& image, int index)
    {
        const uint8_t* p = image->getPixelData() + index * 4;
        return {p[0], p[1], p[2], p[3]};
    }

    static int colouredPixels(const ImagePtr& image)
    {
        int count = 0;
        for (std::size_t i = 0; i < image->getPixelCount(); ++i)
            if (image->getPixelData()[i * 4 + 3] != 0) ++count;
        return count;
    }
};

const Rgba Red{200, 10, 20, 255};
const Rgba Blue{1, 2, 250, 255};

std::vector<Rgba> solid(std::size_t count, Rgba colour = Red)
{
    return std::vector<Rgba>(count, colour);
}

TEST_F(SpriteManagerTest, ReadsTheGoldenSprFile)
{
    // signature, 16-bit count 1, table at 6 holding 10, the record at 10:
    // key FF 00 FF, size 7, run T=2 C=1, pixel 10 20 30.
    write("golden.spr", {0x78, 0x56, 0x34, 0x12, 0x01, 0x00, 0x0A, 0x00, 0x00, 0x00, 0xFF,
                         0x00, 0xFF, 0x07, 0x00, 0x02, 0x00, 0x01, 0x00, 0x10, 0x20, 0x30});
    ASSERT_TRUE(g_sprites.loadSpr("/golden"));
    EXPECT_TRUE(g_sprites.isLoaded());
    EXPECT_EQ(g_sprites.getSprSignature(), 0x12345678u);
    EXPECT_EQ(g_sprites.getSpritesCount(), 1);
    EXPECT_EQ(events(), "spr /golden.spr");

    const ImagePtr image = sprite(1);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->getSize(), Size(32, 32));
    EXPECT_EQ(pixelOf(image, 2), (Rgba{0x10, 0x20, 0x30, 0xFF}));
    EXPECT_EQ(colouredPixels(image), 1);
    EXPECT_TRUE(image->isTransparent());

    // With the 32-bit count: count 01 00 00 00 and the table at 8 holding 12.
    g_game.enableFeature(Qel::GameSpritesU32);
    write("golden32.spr", {0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00,
                           0xFF, 0x00, 0xFF, 0x07, 0x00, 0x02, 0x00, 0x01, 0x00, 0x10, 0x20, 0x30});
    ASSERT_TRUE(g_sprites.loadSpr("/golden32.spr"));
    EXPECT_EQ(g_sprites.getSpritesCount(), 1);
    ASSERT_TRUE(sprite(1));
    EXPECT_EQ(pixelOf(sprite(1), 2), (Rgba{0x10, 0x20, 0x30, 0xFF}));
    EXPECT_TRUE(m_log.errors().empty()) << m_log.all();
}

TEST_F(SpriteManagerTest, RunsFillTheSpriteByTheirRules)
{
    const int full = 32 * 32;
    const struct
    {
        const char* name;
        Bytes record;
        bool alphaFeature;
        int spriteSize;
        int coloured;
        bool transparent;
        std::function<void(const ImagePtr&)> check;
    } cases[] = {
        {"size below 4", assets::sprRawRecord({1, 2, 3}), false, 32, 0, true, nullptr},
        {"4 transparent pixels", assets::sprRecord({assets::run(4, solid(full - 4))}, false), false, 32, full - 4,
         false, nullptr},
        {"5 transparent pixels", assets::sprRecord({assets::run(5, solid(full - 5))}, false), false, 32, full - 5, true,
         nullptr},
        {"rgb pixels are opaque", assets::sprRecord({assets::run(0, solid(full, {9, 9, 9, 254}))}, false), false, 32,
         full, false,
         [](const ImagePtr& image) {
             EXPECT_EQ(pixelOf(image, 7), (Rgba{9, 9, 9, 255}));
         }},
        {"alpha 254 flags with the alpha channel",
         assets::sprRecord({assets::run(0, solid(full - 1)), assets::run(0, {{1, 2, 3, 254}})}, true), true, 32, full,
         true,
         [](const ImagePtr& image) {
             EXPECT_EQ(pixelOf(image, full - 1), (Rgba{1, 2, 3, 254}));
         }},
        {"opaque alpha channel", assets::sprRecord({assets::run(0, solid(full))}, true), true, 32, full, false,
         nullptr},
        {"coloured count capped at 4096", assets::sprRecord({{0, 5000, solid(4096)}, assets::run(0, {Blue})}, false),
         false, 128, 4097, true,
         [](const ImagePtr& image) {
             EXPECT_EQ(pixelOf(image, 4095), Red);
             EXPECT_EQ(pixelOf(image, 4096), Blue) << "the next run starts 4096 pixels on";
         }},
        {"run cut at the last pixel", assets::sprRecord({assets::run(full - 4, solid(10))}, false), false, 32, 4, true,
         [](const ImagePtr& image) { EXPECT_EQ(pixelOf(image, full - 1), Red); }},
        {"transparent run past the end", assets::sprRecord({assets::run(full + 1, solid(3))}, false), false, 32, 0,
         true, nullptr},
        {"coloured count beyond the data", assets::sprRecord({assets::run(3, solid(2)), {0, 9, solid(2)}}, false),
         false, 32, 2, true, nullptr},
        {"trailing bytes shorter than a run",
         [] {
             Bytes data = {0x01, 0x00, 0x01, 0x00, 0x05, 0x06, 0x07, 0x09, 0x00};
             return assets::sprRawRecord(data);
         }(),
         false, 32, 1, true,
         [](const ImagePtr& image) {
             EXPECT_EQ(pixelOf(image, 1), (Rgba{5, 6, 7, 255}));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_game.setFeature(Qel::GameSpritesAlphaChannel, c.alphaFeature);
        g_gameConfig.setSpriteSize(static_cast<uint8_t>(c.spriteSize));
        write("case.spr", assets::sprFile(7, {c.record}, false));
        ASSERT_TRUE(g_sprites.loadSpr("/case"));
        const ImagePtr image = sprite(1);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->getSize(), Size(c.spriteSize, c.spriteSize));
        EXPECT_EQ(colouredPixels(image), c.coloured);
        EXPECT_EQ(image->isTransparent(), c.transparent);
        if (c.check) c.check(image);
    }
    EXPECT_TRUE(m_log.errors().empty()) << m_log.all();
}

TEST_F(SpriteManagerTest, EmptyAddressesAndIdsOutsideTheTableGiveNoImage)
{
    write("gaps.spr", assets::sprFile(1, {{}, assets::sprRecord({assets::run(0, {Red})}, false)}, false));
    ASSERT_TRUE(g_sprites.loadSpr("/gaps.spr"));
    for (int id : {0, 1, 3, 1000, -1}) {
        bool isLoading = false;
        EXPECT_FALSE(g_sprites.getSpriteImage(id, isLoading)) << "id " << id;
        EXPECT_FALSE(isLoading) << "id " << id;
    }
    EXPECT_TRUE(sprite(2));
    EXPECT_TRUE(m_log.errors().empty()) << m_log.all();
}

TEST_F(SpriteManagerTest, ZrpFilesArePreferredAndIndexedByName)
{
    g_gameConfig.setSpriteSize(64);
    const Bytes green = assets::png(64, 64, solid(64 * 64, {0, 255, 0, 255}));
    const Bytes blue = assets::png(64, 64, solid(64 * 64, Blue));
    write("sprites.spr", assets::sprFile(1, {assets::sprRecord({assets::run(0, {Red})}, false)}, false));
    write("sprites.zrp", assets::zrpFile(1, 3,
                                         {{"1", green},
                                          {" 2xyz", blue},
                                          {"1", blue},
                                          {"3", assets::png(32, 32, solid(32 * 32))},
                                          {"4", {1, 2, 3, 4, 5}}}));

    for (const char* name : {"/sprites", "/sprites.zrp"}) {
        ASSERT_TRUE(g_sprites.loadSpr(name)) << name;
        EXPECT_EQ(g_sprites.getSpritesCount(), 3);
        EXPECT_EQ(g_sprites.getSprSignature(), 0u);
        const ImagePtr later = sprite(1);
        ASSERT_TRUE(later) << name;
        EXPECT_EQ(pixelOf(later, 100), Blue) << "the later of two entries named 1";
        ASSERT_TRUE(sprite(2)) << "the name's number, trailing text ignored";
        EXPECT_FALSE(sprite(3)) << "not the configured size";
        EXPECT_FALSE(sprite(4)) << "not an image";
        EXPECT_FALSE(sprite(5)) << "not in the index";
    }
    EXPECT_EQ(events(), "zrp /sprites.zrp,zrp /sprites.zrp");
    EXPECT_TRUE(m_log.errors().empty()) << m_log.all();
}

TEST_F(SpriteManagerTest, ZrpReadFailureIsLoggedAndTheHandleFreed)
{
    g_gameConfig.setSpriteSize(64);
    const Bytes image = assets::png(64, 64, solid(64 * 64));
    Bytes file = assets::zrpFile(1, 4, {{"1", image}, {"2", image}, {"3", image}, {"4", image}});
    // Entry 2 (at byte 18) 2 GiB long, entry 3 (at 29) 1 MiB past the end; entry 4 runs past the end.
    const Bytes huge = {0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x7F};
    const Bytes far = {0x00, 0x00, 0x10, 0x00};
    std::copy(huge.begin(), huge.end(), file.begin() + 18);
    std::copy(far.begin(), far.end(), file.begin() + 29);
    file.resize(file.size() - 10);
    write("broken.zrp", file);

    for (const bool async : {false, true}) {
        SCOPED_TRACE(async ? "async" : "cached");
        g_app.setLoadingAsyncTexture(async);
        ASSERT_TRUE(g_sprites.loadSpr("/broken"));
        m_log.restart();
        EXPECT_FALSE(sprite(2));
        EXPECT_FALSE(sprite(3));
        EXPECT_FALSE(sprite(4));
        ASSERT_EQ(m_log.errors().size(), 3u) << m_log.all();
        EXPECT_THAT(m_log.errors()[0], HasSubstr("Failed to get sprite id 2: sprite image need 2147483647 bytes"))
            << "refused before anything is allocated";
        EXPECT_THAT(m_log.errors()[1], HasSubstr("Failed to get sprite id 3: in file '/broken.zrp': seek failed"));
        EXPECT_THAT(m_log.errors()[2], HasSubstr("Failed to get sprite id 4: sprite image need"));
        EXPECT_TRUE(sprite(1)) << "the handle is idle again";
    }
}

TEST_F(SpriteManagerTest, RefusedFilesLogTheirReason)
{
    const Bytes image = assets::png(64, 64, solid(64 * 64));
    const struct
    {
        const char* name;
        Bytes file;
        int spriteSize;
        std::string error;
    } cases[] = {
        {"version 2", assets::zrpFile(2, 1, {{"1", image}}), 64, "Invalid ZRP file version - /refused.zrp"},
        {"no sprites", assets::zrpFile(1, 0, {{"1", image}}), 64,
         "Failed to load sprites from '/refused.zrp' - no sprites"},
        {"sprite size 32", assets::zrpFile(1, 1, {{"1", image}}), 32,
         "Change your sprite size to 64x64 or larger for ZRP support '/refused.zrp'"},
        {"name without digits", assets::zrpFile(1, 1, {{"x1", image}}), 64,
         "Failed to load sprites from '/refused.zrp': invalid stoi argument"},
        {"name out of range", assets::zrpFile(1, 1, {{"99999999999", image}}), 64,
         "Failed to load sprites from '/refused.zrp': stoi argument out of range"},
        {"entry count beyond the file",
         [] {
             Bytes file = {1, 1, 0};
             assets::putU32(file, 100000);
             file.resize(file.size() + 40, 0);
             return file;
         }(),
         64, "Failed to load sprites from '/refused.zrp': ZRP entries need 1000000 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_log.restart();
        g_gameConfig.setSpriteSize(static_cast<uint8_t>(c.spriteSize));
        write("refused.zrp", c.file);
        EXPECT_FALSE(g_sprites.loadSpr("/refused"));
        EXPECT_FALSE(g_sprites.isLoaded());
        ASSERT_EQ(m_log.errors().size(), 1u) << m_log.all();
        EXPECT_THAT(m_log.errors()[0], HasSubstr(c.error));
    }
    EXPECT_EQ(events(), "");

    m_log.restart();
    EXPECT_FALSE(g_sprites.loadSpr("/missing"));
    EXPECT_TRUE(m_log.empty()) << "a missing file is no error";
}

TEST_F(SpriteManagerTest, FailedLoadAndUnloadLeaveTheStoreEmpty)
{
    write("good.spr", assets::sprFile(42, {assets::sprRecord({assets::run(0, {Red})}, false)}, false));
    // A count of 50 whose address table the file cannot hold.
    write("short.spr", {1, 0, 0, 0, 50, 0, 0, 0, 0, 0});
    ASSERT_TRUE(g_sprites.loadSpr("/good"));

    EXPECT_FALSE(g_sprites.loadSpr("/short"));
    ASSERT_EQ(m_log.errors().size(), 1u) << m_log.all();
    EXPECT_THAT(m_log.errors()[0], HasSubstr("Failed to load sprites from '/short.spr': sprite addresses need 200"));
    EXPECT_FALSE(g_sprites.isLoaded());
    EXPECT_EQ(g_sprites.getSprSignature(), 0u);
    EXPECT_EQ(g_sprites.getSpritesCount(), 0);
    EXPECT_FALSE(sprite(1)) << "nothing of the earlier file stays";

    ASSERT_TRUE(g_sprites.loadSpr("/good"));
    EXPECT_TRUE(sprite(1));
    g_sprites.unload();
    EXPECT_TRUE(g_sprites.isLoaded()) << "what the last load answered";
    EXPECT_EQ(g_sprites.getSprSignature(), 0u);
    EXPECT_EQ(g_sprites.getSpritesCount(), 0);
    EXPECT_FALSE(sprite(1));
    g_sprites.reopenSpriteFiles();
    EXPECT_FALSE(sprite(1)) << "an unloaded store counts no sprites";
}

TEST_F(SpriteManagerTest, TruncatedFilesFailCleanly)
{
    g_gameConfig.setSpriteSize(64);
    const Bytes spr =
        assets::sprFile(3,
                        {assets::sprRecord({assets::run(2, solid(40)), assets::run(7, solid(9, Blue))}, false),
                         {},
                         assets::sprRecord({assets::run(0, solid(64 * 64))}, false)},
                        false);
    const Bytes zrp = assets::zrpFile(
        1, 2, {{"1", assets::png(64, 64, solid(64 * 64))}, {"2", assets::png(64, 64, solid(64 * 64, Blue))}});
    for (const bool async : {false, true}) {
        g_app.setLoadingAsyncTexture(async);
        for (const auto* file : {&spr, &zrp}) {
            const char* name = file == &spr ? "cut.spr" : "cut.zrp";
            for (std::size_t length = 0; length <= file->size(); ++length) {
                std::filesystem::remove(m_dir / "cut.spr");
                std::filesystem::remove(m_dir / "cut.zrp");
                write(name, Bytes(file->begin(), file->begin() + static_cast<long>(length)));
                if (!g_sprites.loadSpr("/cut")) continue;
                for (int id = 0; id <= 4; ++id) {
                    bool isLoading = false;
                    const ImagePtr image = g_sprites.getSpriteImage(id, isLoading);
                    if (image) {
                        EXPECT_EQ(image->getSize(), Size(64, 64));
                    }
                }
            }
            bool isLoading = false;
            EXPECT_TRUE(g_sprites.getSpriteImage(1, isLoading)) << name << " whole";
        }
    }
}

TEST_F(SpriteManagerTest, SheetProtocolsForwardToTheSheetStore)
{
    write("one.spr", assets::sprFile(1, {assets::sprRecord({assets::run(0, {Red})}, false)}, false));
    ASSERT_TRUE(g_sprites.loadSpr("/one"));
    g_game.setProtocolVersion(1281);
    EXPECT_TRUE(g_game.isUsingProtobuf());
    EXPECT_FALSE(sprite(1)) << "the sheet store holds no sheets";
    g_game.enableFeature(Qel::GameLoadSprInsteadProtobuf);
    EXPECT_TRUE(sprite(1));
    g_game.setProtocolVersion(1280);
    g_game.disableFeature(Qel::GameLoadSprInsteadProtobuf);
    EXPECT_TRUE(sprite(1));
}

TEST_F(SpriteManagerTest, ThreadsReadTheSameImagesWhileTheFileIsReloaded)
{
    std::vector<Bytes> records;
    for (int i = 0; i < 300; ++i)
        records.push_back(i % 7 == 3 ? Bytes{}
                                     : assets::sprRecord({assets::run(static_cast<uint16_t>(i % 40),
                                                                      solid(static_cast<std::size_t>(i % 90 + 1),
                                                                            {uint8_t(i), uint8_t(i * 3), 7, 255}))},
                                                         false));
    write("many.spr", assets::sprFile(5, records, false));

    for (const bool async : {false, true}) {
        SCOPED_TRACE(async ? "async" : "cached");
        g_app.setLoadingAsyncTexture(async);
        ASSERT_TRUE(g_sprites.loadSpr("/many"));
        std::vector<std::vector<uint8_t>> expected(records.size() + 1);
        for (int id = 1; id <= static_cast<int>(records.size()); ++id)
            if (const ImagePtr image = sprite(id)) expected[static_cast<std::size_t>(id)] = image->getPixels();

        std::atomic<int> mismatches{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&] {
                for (int id = 1; id <= static_cast<int>(records.size()); ++id) {
                    ImagePtr image;
                    for (int attempt = 0; attempt < 100000; ++attempt) {
                        bool isLoading = false;
                        image = g_sprites.getSpriteImage(id, isLoading);
                        if (!isLoading) break;
                        std::this_thread::yield();
                    }
                    const auto& want = expected[static_cast<std::size_t>(id)];
                    if ((image ? image->getPixels() : std::vector<uint8_t>()) != want) mismatches.fetch_add(1);
                }
            });
        for (auto& thread : threads) thread.join();
        // Whether the threads ever meet at the shared handle depends on the scheduler; what
        // must hold either way is that each gets its whole image.
        EXPECT_EQ(mismatches.load(), 0);

        // Reloads, reopens and unloads meanwhile: readers get whole images or none.
        std::atomic<bool> stop{false};
        std::atomic<int> wrong{0};
        std::vector<std::thread> readers;
        for (int t = 0; t < 8; ++t)
            readers.emplace_back([&] {
                while (!stop.load())
                    for (int id = 1; id <= static_cast<int>(records.size()); id += 13) {
                        bool isLoading = false;
                        const ImagePtr image = g_sprites.getSpriteImage(id, isLoading);
                        if (image && image->getPixels() != expected[static_cast<std::size_t>(id)]) wrong.fetch_add(1);
                    }
            });
        for (int i = 0; i < 30; ++i) {
            ASSERT_TRUE(g_sprites.loadSpr("/many"));
            g_sprites.reopenSpriteFiles();
            if (i % 5 == 0) g_sprites.unload();
        }
        stop.store(true);
        for (auto& thread : readers) thread.join();
        EXPECT_EQ(wrong.load(), 0);
    }
    EXPECT_TRUE(m_log.errors().empty()) << m_log.all();
}

} // namespace
