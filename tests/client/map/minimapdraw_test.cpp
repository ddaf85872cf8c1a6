#include <GLES2/gl2.h>

#include <gmock/gmock.h>

#include "client/map/minimap.h"
#include "client/thingdrawfixture.h"
#include "support/minimapassets.h"

using testing::ElementsAre;

namespace {

// Blocks with colours loaded from a written KLMM file, drawn into a pool.
class MinimapDrawTest : public ThingDrawTest
{
protected:
    void SetUp() override
    {
        ThingDrawTest::SetUp();
        g_minimap.init();
        g_minimap.clean();
    }
    void TearDown() override
    {
        g_minimap.clean();
        ThingDrawTest::TearDown();
    }

    // Loads blocks whose records all carry the colour (255: none).
    void loadBlocks(const std::vector<std::pair<Position, uint8_t>>& blocks)
    {
        assets::Bytes file = assets::klmmHeader();
        for (const auto& [position, color] : blocks) {
            auto records = assets::defaultMinimapRecords();
            for (auto& record : records) record = {1, color, 10};
            const auto block = assets::klmmBlock(uint16_t(position.x), uint16_t(position.y), position.z, records);
            file.insert(file.end(), block.begin(), block.end());
        }
        const auto end = assets::klmmEnd();
        file.insert(file.end(), end.begin(), end.end());
        write("blocks.klmm", file);
        ASSERT_TRUE(g_minimap.loadKlmm("/blocks.klmm")) << m_log.all();
    }

    // Textured quads are drawn in white, the background in the widget's colour.
    struct Quad
    {
        bool operator==(const Quad&) const = default;
        Rect dest;
        bool textured;
    };
    friend void PrintTo(const Quad& quad, std::ostream* out)
    {
        *out << "{" << quad.dest.left() << "," << quad.dest.top() << " - " << quad.dest.right() << ","
             << quad.dest.bottom() << (quad.textured ? " textured" : " filled") << "}";
    }

    static std::vector<Quad> drawMinimap(const Rect& rect, const Position& camera, float scale)
    {
        std::vector<Quad> quads;
        for (const Drawn& drawn : fill([&] { g_minimap.draw(rect, camera, scale, Background); }))
            quads.push_back({drawn.dest, drawn.color == Color::white});
        return quads;
    }
    static constexpr Color Background{20, 30, 40, 255};
    static Quad filled(const Rect& rect) { return {rect, false}; }
    static Quad block(int x, int y, int size) { return {Rect(Point(x, y), Point(x + size - 1, y + size - 1)), true}; }
};
TEST_F(MinimapDrawTest, BlocksAreOneQuadEachPlacedByTheTileCounts)
{
    // Colour 255 everywhere: the block exists but has nothing to show.
    loadBlocks({{Position(640, 320, 7), 180},
                {Position(704, 384, 7), 5},
                {Position(704, 320, 7), 255},
                {Position(768, 320, 7), 30},
                {Position(640, 320, 6), 30}});

    // Scale 2 on 200 x 150 shows 100 x 75 tiles: the view starts at (689 - 49, 357 - 37), a block corner.
    const Rect wide(0, 0, 200, 150);
    EXPECT_THAT(drawMinimap(wide, Position(689, 357, 7), 2),
                ElementsAre(filled(wide), block(0, 0, 128), block(128, 128, 128)));

    // Scale 3 on 200 x 200 shows 66 x 67 tiles: 66 x 3 is 2 short of the width and 67 x 3 one past
    // the height, so the view is centred one pixel to the right and not moved down.
    const Rect square(10, 20, 200, 200);
    EXPECT_THAT(drawMinimap(square, Position(672, 353, 7), 3),
                ElementsAre(filled(square), block(11, 20, 192), block(203, 212, 192)));

    // Half a block east and south: the first blocks start off the rectangle and the pool clips them.
    EXPECT_THAT(drawMinimap(wide, Position(689 + 32, 357 + 32, 7), 2),
                ElementsAre(filled(wide), block(-64, -64, 128), block(192, -64, 128), block(64, 64, 128)));
}

TEST_F(MinimapDrawTest, OnlyTheBackgroundWhenBlocksAreAPixelOrNoMapPosition)
{
    loadBlocks({{Position(0, 0, 7), 180}});
    const Rect rect(0, 0, 64, 64);
    EXPECT_THAT(drawMinimap(rect, Position(10, 10, 7), 1.0f / 64), ElementsAre(filled(rect)));
    // Two pixels a block: the view starts 1013 tiles west of x 0, so block 0 lands at 1 + 15 x 2.
    EXPECT_THAT(drawMinimap(rect, Position(10, 10, 7), 1.0f / 32), ElementsAre(filled(rect), block(31, 31, 2)));
    EXPECT_THAT(drawMinimap(rect, Position(10, 10, 16), 1), ElementsAre(filled(rect)));
    EXPECT_THAT(drawMinimap(Rect(10, 10, 0, 5), Position(10, 10, 7), 1), testing::IsEmpty());
}

TEST_F(MinimapDrawTest, TexturesAreRebuiltOnlyByADrawAfterAColourChange)
{
    loadBlocks({{Position(0, 0, 7), 180}});
    g_minimap.updateTile(Position(5, 5, 7), nullptr);
    const MinimapBlock& block = g_minimap.getBlock(Position(0, 0, 7));
    EXPECT_EQ(block.getTexture(), nullptr) << "built by the first draw";

    const Rect rect(0, 0, 64, 64);
    drawMinimap(rect, Position(31, 31, 7), 1);
    const TexturePtr first = block.getTexture();
    ASSERT_NE(first, nullptr);
    drawMinimap(rect, Position(31, 31, 7), 1);
    EXPECT_EQ(block.getTexture(), first);

    // Same colour (none): the record changes, the picture does not.
    g_minimap.updateTile(Position(5, 5, 7), nullptr);
    drawMinimap(rect, Position(31, 31, 7), 1);
    EXPECT_EQ(block.getTexture(), first);

    g_minimap.updateTile(Position(6, 5, 7), nullptr);
    EXPECT_EQ(block.getTexture(), first) << "only a draw rebuilds";
    drawMinimap(rect, Position(31, 31, 7), 1);
    ASSERT_NE(block.getTexture(), first);
    EXPECT_EQ(texel(block.getTexture(), 6, 5), (assets::Rgba{0, 0, 0, 255}));
    EXPECT_EQ(texel(block.getTexture(), 7, 5), (assets::Rgba{255, 0, 0, 255}));

    // A block that loses every colour has no texture left to draw.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) g_minimap.updateTile(Position(x, y, 7), nullptr);
    EXPECT_THAT(drawMinimap(rect, Position(31, 31, 7), 1), ElementsAre(filled(rect)));
    EXPECT_EQ(block.getTexture(), nullptr);
}

TEST_F(MinimapDrawTest, TilePointsAreTheMiddlesOfTheDrawnTiles)
{
    const Rect wide(0, 0, 200, 150);
    const Position camera(689, 357, 7);
    // The camera tile is the 50th of 100 across and the 38th of 75 down, two pixels each.
    EXPECT_EQ(g_minimap.getTilePoint(camera, wide, camera, 2), Point(99, 75));
    EXPECT_EQ(g_minimap.getTilePoint(Position(640, 320, 7), wide, camera, 2), Point(1, 1));
    const Rect square(10, 20, 200, 200);
    EXPECT_EQ(g_minimap.getTilePoint(Position(672, 353, 7), square, Position(672, 353, 7), 3), Point(108, 120));
    EXPECT_EQ(g_minimap.getTilePoint(Position(689, 357, 6), wide, camera, 2), Point(-1, -1));
    EXPECT_EQ(g_minimap.getTilePoint(camera, Rect(0, 0, 0, 10), camera, 2), Point(-1, -1));
}

TEST_F(MinimapDrawTest, TheDrawnFrameShowsTheRecordColours)
{
    loadBlocks({{Position(0, 0, 7), 180}, {Position(64, 0, 7), 5}});
    // One row of the red block has no colour: opaque black.
    for (int x = 0; x < 64; ++x) g_minimap.updateTile(Position(x, 3, 7), nullptr);

    DrawPool* pool = g_drawPool.get(DrawPoolType::ForegroundUI);
    pool->setFrameBufferSize(Size(64, 64));
    pool->repaint();
    // Tiles 32 .. 95 across: the red block's right half, then the blue block's left half.
    g_drawPool.preDraw(DrawPoolType::ForegroundUI,
                       [] { g_minimap.draw(Rect(0, 0, 64, 64), Position(63, 31, 7), 1, Color(0, 255, 0, 255)); });
    glViewport(0, 0, 64, 64);
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    g_drawPool.draw();
    std::vector<uint8_t> bottomUp(64 * 64 * 4);
    g_graphics.readPixels(Size(64, 64), bottomUp.data());
    const auto pixel = [&](int x, int y) {
        const uint8_t* p = bottomUp.data() + (std::size_t(63 - y) * 64 + x) * 4;
        return assets::Rgba{p[0], p[1], p[2], 255};
    };
    EXPECT_EQ(pixel(10, 10), (assets::Rgba{255, 0, 0, 255}));
    EXPECT_EQ(pixel(31, 40), (assets::Rgba{255, 0, 0, 255}));
    EXPECT_EQ(pixel(32, 10), (assets::Rgba{0, 0, 255, 255}));
    EXPECT_EQ(pixel(60, 60), (assets::Rgba{0, 0, 255, 255}));
    EXPECT_EQ(pixel(10, 3), (assets::Rgba{0, 0, 0, 255}));
}

} // namespace
