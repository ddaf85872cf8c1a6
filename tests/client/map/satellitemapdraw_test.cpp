/*
 * Checks what g_satelliteMap draws and logs for a given camera, scale and floor, using chunk files
 * that the tests write to disk. A test writes files with writeChunks, indexes them with
 * loadDirectory, then draws; quads turns the output of the pool into plain values that are
 * compared exactly and in drawing order. The files must exist before the indexing, and tests that
 * read the log restart it afterwards, so that messages from indexing don't mix with those from
 * drawing. The last test renders a frame and reads its pixels.
 */
#include <GLES2/gl2.h>

#include <gmock/gmock.h>

#include "client/map/satellitemap.h"
#include "client/thingdrawfixture.h"
#include "framework/core/position.h"
#include "support/satellitechunks.h"

using testing::ElementsAre;

namespace {

// Chunk files written below "/sat", drawn into a pool whose published quads are read back.
class SatelliteMapDrawTest : public ThingDrawTest
{
protected:
    void SetUp() override
    {
        ThingDrawTest::SetUp();
        // The map is global, so chunks indexed by an earlier test would still be drawn here; it is
        // emptied on the way in and on the way out.
        g_satelliteMap.clear();
    }
    void TearDown() override
    {
        g_satelliteMap.clear();
        ThingDrawTest::TearDown();
    }

    static const chunks::Bytes& quadrantChunk()
    {
        // Built at the first call and kept, so the tests share one encoded picture and writeChunks
        // can take the reference as its default.
        static const chunks::Bytes file = chunks::chunkFile(chunks::bmp(chunks::quadrants()));
        return file;
    }
    void writeChunks(const std::vector<std::string>& names, const chunks::Bytes& bytes = quadrantChunk())
    {
        for (const std::string& name : names) testing_fs::writeText(m_dir / "sat" / name, chunks::asString(bytes));
    }

    struct Quad
    {
        bool operator==(const Quad&) const = default;
        Rect dest;
        // White for a chunk, the background's colour otherwise.
        Color color;
        float opacity{1.0f};
    };
    friend void PrintTo(const Quad& quad, std::ostream* out)
    {
        *out << "{" << quad.dest.left() << "," << quad.dest.top() << " - " << quad.dest.right() << ","
             << quad.dest.bottom() << " #" << std::hex << quad.color.rgba() << std::dec << " @" << quad.opacity << "}";
    }
    static std::vector<Quad> quads(const std::function<void()>& commands)
    {
        std::vector<Quad> out;
        for (const Drawn& drawn : fill(commands)) out.push_back({drawn.dest, drawn.color, drawn.opacity});
        return out;
    }
    static Quad chunk(int left, int top, int side, float opacity = 1.0f)
    {
        // The lower right corner is inclusive: a side of 512 from 99 ends at 99 + 512 - 1 = 610.
        return {Rect(Point(left, top), Point(left + side - 1, top + side - 1)), Color::white, opacity};
    }
    static Quad background(const Rect& rect, const Color& color) { return {rect, color, 1.0f}; }

    static std::vector<Quad> draw(const Rect& rect, const Position& camera, float scale, float separator = 1.0f,
                                  const Color& color = Color::white)
    {
        // The map takes the colour before the separator, this helper the other way round, so a
        // test can give a separator and leave the colour white.
        return quads([&] { g_satelliteMap.draw(rect, camera, scale, color, separator); });
    }

    // Expected behind floor 7; with the camera on any other floor the tests here expect black.
    static constexpr Color Sea{39, 76, 165, 255};
    // 200 x 200 from the origin: the centre is (99, 99).
    const Rect m_rect{0, 0, 200, 200};
};

TEST_F(SatelliteMapDrawTest, ChunksArePlacedFromTheCentreAtTheScaleFallbackLevelFirst)
{
    // Chunk indexes count steps of 32 tiles at every level used here: 40 x 32 = 1280 is the
    // camera's tile, and 41 lies 32 tiles on even at level 64. At scale 1 a side is 16 pixels
    // times the level, so 64 gives 1024.
    writeChunks({"satellite-16-40-40-7-a.bmp.lzma", "satellite-32-40-40-7-a.bmp.lzma",
                 "satellite-64-40-40-7-a.bmp.lzma", "satellite-64-41-40-7-a.bmp.lzma"});
    // Never drawn: it lies off the rectangle, so its broken file is never read.
    writeChunks({"satellite-64-80-80-7-a.bmp.lzma"}, chunks::Bytes(45, 0));
    ASSERT_EQ(g_satelliteMap.loadDirectory("/sat"), 5);
    m_log.restart();
    const Position camera(1280, 1280, 7);

    struct Case
    {
        float scale;
        std::vector<Quad> expected;
    };
    // At scale 1 level 64 lies under level 32. At 2 and 4 the pair is 32 under 16, so scale 2
    // gives sides of 32 x 16 x 2 = 1024 and 16 x 16 x 2 = 512. The finer level comes later and
    // covers the coarser one.
    const std::vector<Case> cases{
        // The camera tile's corner is the centre; 1 pixel a tile gives a lod-32 chunk 512 pixels.
        {1, {background(m_rect, Sea), chunk(99, 99, 1024), chunk(99 + 32, 99, 1024), chunk(99, 99, 512)}},
        {2, {background(m_rect, Sea), chunk(99, 99, 1024), chunk(99, 99, 512)}},
        {4, {background(m_rect, Sea), chunk(99, 99, 2048), chunk(99, 99, 1024)}},
        // Both levels are 64: drawn once. A quarter pixel a tile puts the next chunk 8 pixels on.
        {0.25f, {background(m_rect, Sea), chunk(99, 99, 256), chunk(107, 99, 256)}},
        // 1024 x 0.3 = 307.2, rounded up; 32 x 0.3 = 9.6 past the centre, rounded down.
        {0.3f, {background(m_rect, Sea), chunk(99, 99, 308), chunk(108, 99, 308)}},
    };
    for (const Case& c : cases) EXPECT_EQ(draw(m_rect, camera, c.scale), c.expected) << c.scale;

    // The chunk is 40 x 32 = 1280 tiles away. Even at a quarter pixel a tile that is 320 pixels
    // past the centre, beyond the right edge, so it has neither failed nor got a texture.
    const SatelliteChunk& farAway = g_satelliteMap.getSatelliteChunks().at({64, 80, 80, 7});
    EXPECT_FALSE(farAway.failed);
    EXPECT_EQ(farAway.texture, nullptr);
    EXPECT_NE(g_satelliteMap.getSatelliteChunks().at({64, 40, 40, 7}).texture, nullptr);
    EXPECT_TRUE(m_log.empty()) << m_log.all();
}

TEST_F(SatelliteMapDrawTest, FloorsBelowTheCameraShowThroughAtTheSeparatorOpacity)
{
    // Each floor has its chunk in another column, so the left edge tells the floor: 99 is floor 7,
    // 131 floor 6 and 163 floor 5.
    writeChunks({"satellite-32-40-40-7-a.bmp.lzma", "satellite-32-41-40-6-a.bmp.lzma",
                 "satellite-32-42-40-5-a.bmp.lzma", "satellite-32-40-40-8-a.bmp.lzma"});
    g_satelliteMap.loadDirectory("/sat");
    const Color black = Color::black;

    EXPECT_EQ(draw(m_rect, Position(1280, 1280, 6), 1, 0.5f),
              (std::vector<Quad>{background(m_rect, black), chunk(99, 99, 512, 0.5f), chunk(99 + 32, 99, 512)}));
    EXPECT_EQ(
        draw(m_rect, Position(1280, 1280, 5), 1, 1),
        (std::vector<Quad>{background(m_rect, black), chunk(99, 99, 512), chunk(131, 99, 512), chunk(163, 99, 512)}));
    // With a separator of 0 the lower floor gives no quad at all, not one with opacity 0.
    EXPECT_EQ(draw(m_rect, Position(1280, 1280, 6), 1, 0),
              (std::vector<Quad>{background(m_rect, black), chunk(131, 99, 512)}));
    // Below the surface only the background: floor 8's chunk is never drawn.
    EXPECT_EQ(draw(m_rect, Position(1280, 1280, 8), 1), (std::vector<Quad>{background(m_rect, black)}));
}

TEST_F(SatelliteMapDrawTest, TheBackgroundTakesTheWidgetAlphaAndTheClipIsRestored)
{
    EXPECT_TRUE(draw(m_rect, Position(1280, 1280, 7), 1).empty()) << "nothing without chunks";

    writeChunks({"satellite-32-40-40-7-a.bmp.lzma"});
    g_satelliteMap.loadDirectory("/sat");
    const Color half(10, 200, 30, 128);
    // The camera is 5000 - 1280 = 3720 tiles past a chunk 512 pixels wide, so the background is
    // left alone. The floor gives its red, green and blue, the widget colour just the 128.
    EXPECT_EQ(draw(m_rect, Position(5000, 5000, 7), 1, 1, half),
              (std::vector<Quad>{background(m_rect, Color(39, 76, 165, 128))}));
    EXPECT_EQ(draw(m_rect, Position(5000, 5000, 3), 1, 1, half),
              (std::vector<Quad>{background(m_rect, Color(0, 0, 0, 128))}));
    EXPECT_TRUE(draw(Rect(10, 10, 0, 5), Position(1280, 1280, 7), 1).empty());

    const Rect outer(1, 2, 300, 300);
    std::vector<Rect> clips;
    // The red square drawn after the map shows which clip is left behind: background and chunk
    // have m_rect, the square has outer again.
    fill([&] {
        g_drawPool.setClipRect(outer);
        g_satelliteMap.draw(m_rect, Position(1280, 1280, 7), 1, Color::white, 1);
        g_drawPool.addFilledRect(Rect(0, 0, 4, 4), Color::red);
    });
    for (const DrawObject& object : g_drawPool.get(DrawPoolType::Light)->getPublishedObjects())
        if (object.coords) clips.push_back(object.state.clipRect);
    EXPECT_THAT(clips, ElementsAre(m_rect, m_rect, outer));
}

TEST_F(SatelliteMapDrawTest, AChunkThatFailsIsReportedOnceAndNotReadAgain)
{
    // One row short: the picture decodes but is refused for its size, which is logged ahead of the
    // general failure. The 45 bytes of the next file give the general message alone.
    writeChunks({"satellite-32-40-40-7-a.bmp.lzma"},
                chunks::chunkFile(chunks::bmp(chunks::solid({1, 2, 3, 255}, 512, 511))));
    writeChunks({"satellite-32-41-40-7-a.bmp.lzma"}, chunks::Bytes(45, 7));
    writeChunks({"satellite-32-42-40-7-a.bmp.lzma"});
    g_satelliteMap.loadDirectory("/sat");
    m_log.restart();

    const std::vector<Quad> expected{background(m_rect, Sea), chunk(163, 99, 512)};
    EXPECT_EQ(draw(m_rect, Position(1280, 1280, 7), 1), expected);
    EXPECT_EQ(draw(m_rect, Position(1280, 1280, 7), 1), expected);
    EXPECT_THAT(m_log.messages(),
                ElementsAre("SatelliteMap: chunk '/sat/satellite-32-40-40-7-a.bmp.lzma' has unexpected size 512x511 "
                            "(expected 512x512), skipping",
                            "SatelliteMap: failed to load chunk '/sat/satellite-32-40-40-7-a.bmp.lzma'",
                            "SatelliteMap: failed to load chunk '/sat/satellite-32-41-40-7-a.bmp.lzma'"));
    EXPECT_TRUE(g_satelliteMap.getSatelliteChunks().at({32, 40, 40, 7}).failed);

    // Indexing again starts over.
    g_satelliteMap.loadDirectory("/sat");
    m_log.restart();
    draw(m_rect, Position(1280, 1280, 7), 1);
    EXPECT_EQ(m_log.messages(Fw::LogWarning).size(), 2u) << m_log.all();
}

TEST_F(SatelliteMapDrawTest, TheStaticMinimapDrawsTheCameraFloorOnly)
{
    // Two of these must stay out of the first picture: the minimap chunk on floor 7, below the
    // camera, and the satellite chunk at the very place of the wanted one.
    writeChunks({"minimap-32-40-40-6-a.bmp.lzma", "minimap-32-41-40-7-a.bmp.lzma", "minimap-32-40-40-12-a.bmp.lzma",
                 "satellite-32-40-40-6-a.bmp.lzma"});
    writeChunks({"minimap-32-42-40-12-a.bmp.lzma"}, chunks::Bytes(46, 7));
    g_satelliteMap.loadDirectory("/sat");
    m_log.restart();

    const auto drawMinimap = [&](const Position& camera, float scale) {
        return quads([&] { g_satelliteMap.drawMinimap(m_rect, camera, scale, Color(255, 255, 255, 200)); });
    };
    // The alpha of 200 reaches the background; the chunk keeps full opacity.
    EXPECT_EQ(drawMinimap(Position(1280, 1280, 6), 1),
              (std::vector<Quad>{background(m_rect, Color(0, 0, 0, 200)), chunk(99, 99, 512)}));
    EXPECT_EQ(drawMinimap(Position(1280, 1280, 12), 1),
              (std::vector<Quad>{background(m_rect, Color(0, 0, 0, 200)), chunk(99, 99, 512)}));
    EXPECT_THAT(m_log.messages(Fw::LogWarning),
                ElementsAre(testing::StartsWith("SatelliteMap: LZMA decompression error ("),
                            "SatelliteMap: failed to load minimap chunk '/sat/minimap-32-42-40-12-a.bmp.lzma'"));
}

TEST_F(SatelliteMapDrawTest, TheDrawnFrameShowsTheChunkPicture)
{
    // Rows stored top-down and bottom-up make the same picture on screen.
    writeChunks({"satellite-64-0-0-7-a.bmp.lzma"});
    writeChunks({"satellite-64-0-0-6-a.bmp.lzma"},
                chunks::chunkFile(chunks::bmp(chunks::quadrants(), {chunks::Layout::Rgba32, true})));
    g_satelliteMap.loadDirectory("/sat");

    for (const int z : {7, 6}) {
        DrawPool* pool = g_drawPool.get(DrawPoolType::ForegroundUI);
        pool->setFrameBufferSize(Size(64, 64));
        pool->repaint();
        // An eighth of a pixel a tile: texel 4 x (pixel + 33), the quadrants meet at pixel 31.
        g_drawPool.preDraw(DrawPoolType::ForegroundUI, [z] {
            // The chunk is 64 x 16 / 8 = 128 pixels wide and begins 512 / 8 = 64 pixels before the
            // centre at 31, so at -33. Separator 0 keeps floor 7's equal picture out of the frame
            // when floor 6 is checked.
            g_satelliteMap.draw(Rect(0, 0, 64, 64), Position(512, 512, uint8_t(z)), 0.125f, Color::white, 0);
        });
        glViewport(0, 0, 64, 64);
        // Magenta is none of the four expected colours, so a pixel left undrawn fails the checks.
        glClearColor(1, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        g_drawPool.draw();
        std::vector<uint8_t> bottomUp(64 * 64 * 4);
        g_graphics.readPixels(Size(64, 64), bottomUp.data());
        const auto pixel = [&](int x, int y) {
            // Rows come from the bottom up: y 20 on screen is row 43 of the buffer.
            const uint8_t* p = bottomUp.data() + (std::size_t(63 - y) * 64 + x) * 4;
            return assets::Rgba{p[0], p[1], p[2], 255};
        };
        // Pixel 20 shows texel 4 x 53 = 212 and pixel 45 texel 4 x 78 = 312, one on each side of
        // the middle at 256.
        EXPECT_EQ(pixel(20, 20), (assets::Rgba{255, 0, 0, 255})) << z;
        EXPECT_EQ(pixel(45, 20), (assets::Rgba{0, 255, 0, 255})) << z;
        EXPECT_EQ(pixel(20, 45), (assets::Rgba{0, 0, 255, 255})) << z;
        EXPECT_EQ(pixel(45, 45), (assets::Rgba{255, 255, 255, 255})) << z;
    }
}

} // namespace
