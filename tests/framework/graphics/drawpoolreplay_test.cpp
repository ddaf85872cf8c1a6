/*
 * Checks when a draw pool replays its commands into its frame buffer and how that frame buffer
 * then reaches the screen. The Replay fixture fills a pool of its own on a fake clock and counts
 * the painter's draw calls: none for an unchanged refill, some once anything visible differs or
 * may differ unseen. The later tests go through the shared g_drawPool instead and read screen
 * pixels, so they reset the pools before and after. They cover a frame buffer nothing was drawn
 * into and the choice between nearest and smooth sampling.
 */
#include "framework/drawpool/drawpoolfixture.h"

#include <functional>
#include <string>

#include "framework/graphics/framebuffer.h"

namespace {

const Color red(255, 0, 0);
const Color green(0, 255, 0);
const Rect square(0, 0, 10, 10);

// The step of the fake clock between two refills. With a shorter one an unchanged refill might not
// be published, and refillAndDraw would fail its hasFrame check.
constexpr int64_t RefreshDelay = 100;

// A user-interface pool of its own on the clock the test moves: its unchanged refills are
// published every refresh delay, as the run loop's are.
class Replay : public DrawPoolTest
{
protected:
    void SetUp() override
    {
        DrawPoolTest::SetUp();
        pool = DrawPool::create(DrawPoolType::ForegroundUI, fakeNow);
        // Large enough for every rectangle the tests add; the furthest one ends at 24.
        pool->setFrameBufferSize(Size(32, 32));
    }

    // One fill after the refresh delay, then the main thread's draw; the draw calls it made.
    uint64_t refillAndDraw(const std::function<void()>& commands)
    {
        s_now += RefreshDelay;
        // Each fill starts from the pool's default state, so an opacity, clip or program set by
        // one set of commands is not meant to reach the next.
        pool->resetState();
        commands();
        const FrameBufferPtr frameBuffer = pool->getFrameBuffer();
        // The lambda holds its own shared pointer, which keeps the frame buffer alive until the
        // placement has run.
        pool->addPlacement([frameBuffer] { frameBuffer->prepare(Rect(), Rect()); });
        pool->release();
        // Without a published frame the draw below would make no calls either, and a result of 0
        // would prove nothing.
        EXPECT_TRUE(pool->hasFrame());
        // The painter's counter only matters as a difference; 0 means that pool->draw() issued no
        // draw call.
        const uint64_t before = g_painter->getDrawCallCount();
        pool->draw();
        return g_painter->getDrawCallCount() - before;
    }

    uint32_t frameBufferPixel(int x, int y)
    {
        // Not through bind, which clears.
        const FrameBufferPtr& frameBuffer = pool->getFrameBuffer();
        glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer->getId());
        uint32_t pixel = 0;
        // OpenGL counts rows from the bottom, so y is mirrored: in a frame buffer 32 high, row 5
        // is read at 32 - 1 - 5 = 26.
        glReadPixels(x, frameBuffer->getSize().height() - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &pixel);
        // Puts back the binding the graphics code believes to be current; otherwise later drawing
        // could land in the wrong target.
        glBindFramebuffer(GL_FRAMEBUFFER, g_currentFrameBufferId);
        return pixel;
    }

public:
    // Public, like the pool below, because the commands in the ChangeCase table are free lambdas
    // that work on a Replay reference.
    void addRect(const Rect& dest, const Color& color, const TexturePtr& texture = nullptr,
                 const Rect& src = Rect())
    {
        DrawMethod method;
        method.dest = dest;
        method.src = src;
        pool->add(color, texture, method);
    }

    std::unique_ptr<DrawPool> pool;
};

TEST_F(Replay, AnUnchangedRefillIsNotDrawnAgain)
{
    const auto base = [&] { addRect(square, red); };
    EXPECT_GT(refillAndDraw(base), 0u) << "the first fill after the resize";
    EXPECT_EQ(refillAndDraw(base), 0u);
    EXPECT_EQ(frameBufferPixel(5, 5), red.rgba()) << "the picture stays";
    // A third fill shows that a skipped one leaves the comparison intact for the next.
    EXPECT_EQ(refillAndDraw(base), 0u);
}

// One way to differ from the base picture. The commands get the fixture, the texture the base uses
// and a second texture.
struct ChangeCase
{
    const char* name;
    std::function<void(Replay&, const TexturePtr&, const TexturePtr&)> commands;
};

void PrintTo(const ChangeCase& row, std::ostream* out) { *out << row.name; }

class ReplayChange : public Replay, public testing::WithParamInterface<ChangeCase>
{};

// Each row draws the base picture but for one thing, which must reach the frame buffer.
TEST_P(ReplayChange, IsDrawn)
{
    const TexturePtr texture = makeTexture(0xff0000ff);
    const TexturePtr other = makeTexture(0xff00ff00);
    const auto base = [&] { addRect(square, red, texture, Rect(0, 0, 16, 16)); };
    refillAndDraw(base);
    // Proves first that repeating the base draws nothing, so the draw calls counted next come from
    // the row's one change.
    ASSERT_EQ(refillAndDraw(base), 0u);
    EXPECT_GT(refillAndDraw([&] { GetParam().commands(*this, texture, other); }), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    DrawPool, ReplayChange,
    testing::Values(
        ChangeCase{"Colour",
                   [](Replay& t, const TexturePtr& texture, const TexturePtr&) {
                       t.addRect(square, green, texture, Rect(0, 0, 16, 16));
                   }},
        ChangeCase{"SizeAtTheSameCorner",
                   [](Replay& t, const TexturePtr& texture, const TexturePtr&) {
                       // Keeps the corner at (0, 0) and widens 10 to 12, which a comparison of
                       // positions alone would miss.
                       t.addRect(Rect(0, 0, 12, 10), red, texture, Rect(0, 0, 16, 16));
                   }},
        ChangeCase{"TextureArea",
                   [](Replay& t, const TexturePtr& texture, const TexturePtr&) {
                       // Destination, colour and texture are the base's; only the part of the
                       // texture that is sampled shrinks.
                       t.addRect(square, red, texture, Rect(0, 0, 8, 8));
                   }},
        ChangeCase{"Texture",
                   [](Replay& t, const TexturePtr&, const TexturePtr& other) {
                       t.addRect(square, red, other, Rect(0, 0, 16, 16));
                   }},
        ChangeCase{"Opacity",
                   [](Replay& t, const TexturePtr& texture, const TexturePtr&) {
                       // Pool state is set before the rectangle is added, so that it applies to
                       // that command.
                       t.pool->setOpacity(0.5f);
                       t.addRect(square, red, texture, Rect(0, 0, 16, 16));
                   }},
        ChangeCase{"ClipRect",
                   [](Replay& t, const TexturePtr& texture, const TexturePtr&) {
                       t.pool->setClipRect(Rect(0, 0, 5, 5));
                       t.addRect(square, red, texture, Rect(0, 0, 16, 16));
                   }},
        ChangeCase{"ShaderProgram",
                   [](Replay& t, const TexturePtr& texture, const TexturePtr&) {
                       t.pool->setShaderProgram(g_painter->getTexturedProgram());
                       t.addRect(square, red, texture, Rect(0, 0, 16, 16));
                   }},
        ChangeCase{"AnotherCommand", [](Replay& t, const TexturePtr& texture, const TexturePtr&) {
                       // The list begins with the base's own command, so comparing only the common
                       // part would find no difference.
                       t.addRect(square, red, texture, Rect(0, 0, 16, 16));
                       t.addRect(Rect(20, 20, 4, 4), green);
                   }}));

// Covers the cases where equal command lists do not mean equal pictures, so that skipping the
// replay would leave a stale one.
TEST_F(Replay, WhatTheCommandsDoNotShowIsDrawnAgain)
{
    const auto base = [&] { addRect(square, red); };
    refillAndDraw(base);
    ASSERT_EQ(refillAndDraw(base), 0u);

    // A texture's pixels replaced under the same texture come with a repaint request.
    pool->repaint();
    EXPECT_GT(refillAndDraw(base), 0u) << "after a repaint";
    // One draw uses the repaint request up; the next unchanged refill is skipped again.
    ASSERT_EQ(refillAndDraw(base), 0u);

    // Nothing was drawn into a new texture yet.
    pool->getFrameBuffer()->resize(Size(40, 40));
    EXPECT_GT(refillAndDraw(base), 0u) << "into a new frame-buffer texture";
    // The pixel helper asks for the size at each call, so after the resize it reads row 40 - 1 - 5
    // = 34.
    EXPECT_EQ(frameBufferPixel(5, 5), red.rgba());

    int runs = 0;
    const auto withAction = [&] {
        base();
        pool->addAction([&runs] { ++runs; });
    };
    refillAndDraw(withAction);
    refillAndDraw(withAction);
    // Both fills are alike, yet the action runs in each draw; skipping the second would leave the
    // count at 1.
    EXPECT_EQ(runs, 2) << "a stored function may draw what its list cannot show";

    const auto withShader = [&] {
        pool->setShaderProgram(g_painter->getTexturedProgram());
        base();
    };
    refillAndDraw(withShader);
    EXPECT_GT(refillAndDraw(withShader), 0u) << "a program's uniforms may move with the clock";
}

// The frame buffer's own setting and the filter of its texture are separate: the first stays
// smooth while the second may be nearest.
TEST_F(Replay, AFrameBufferPlacedWholeSamplesNearest)
{
    EXPECT_TRUE(pool->getFrameBuffer()->isSmooth());
    EXPECT_FALSE(pool->getFrameBuffer()->getTexture()->isSmooth()) << "after the resize of SetUp";
}

// The map panel's pool gets its frame buffer long before the first map frame; laid over the
// screen meanwhile, the cleared texture would only cover what is under it.
TEST_F(DrawPoolTest, APoolFrameBufferIsCompositedOnceDrawnInto)
{
    resetPools();
    DrawPool* map = g_drawPool.get(DrawPoolType::Map);
    // Clears the screen to opaque green and composites the pools. Green that survives at (1, 1)
    // shows that nothing was laid over it. Alpha writing is switched on so that the clear sets
    // alpha too.
    const auto drawOverGreen = [] {
        g_painter->setAlphaWriting(true);
        glClearColor(0, 1, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        g_drawPool.draw();
        return pixelAt(1, 1);
    };
    const uint32_t opaqueGreen = green.rgba() | 0xff000000u;

    map->setFrameBufferSize(Size(Width, Height + 1));
    EXPECT_EQ(drawOverGreen(), opaqueGreen) << "a new texture nothing was drawn into";
    fill(DrawPoolType::Map, [] { g_drawPool.addFilledRect(square, red); });
    EXPECT_EQ(drawOverGreen(), red.rgba() | 0xff000000u) << "after the first fill";
    // No fill came in between, so the picture drawn earlier is composited again.
    EXPECT_EQ(drawOverGreen(), red.rgba() | 0xff000000u) << "the picture stays";
    // One row more than before, so the texture is replaced and the pool counts as not drawn into
    // once more.
    map->setFrameBufferSize(Size(Width, Height + 2));
    EXPECT_EQ(drawOverGreen(), opaqueGreen) << "a texture of a new size";
    resetPools();
}

// The size of the frame buffer laid over the whole screen, and the filter its texture must end up
// with.
struct PlacementCase
{
    const char* name;
    Size frameBuffer;
    bool smooth;
};

void PrintTo(const PlacementCase& row, std::ostream* out) { *out << row.name; }

class Placement : public DrawPoolTest, public testing::WithParamInterface<PlacementCase>
{
protected:
    // Done here and not at the end of the test, because a failed ASSERT leaves the test body
    // early.
    void TearDown() override { resetPools(); }
};

// Composited pixel for texel, the frame buffer's smooth filter would give the same pixels.
TEST_P(Placement, SamplesSmoothOnlyWhenScaled)
{
    const PlacementCase& row = GetParam();
    resetPools();
    DrawPool* ui = g_drawPool.get(DrawPoolType::ForegroundUI);
    ui->setFrameBufferSize(row.frameBuffer);
    // Asks for the fill to be drawn even if an equal picture went before it.
    ui->repaint();
    // The destination is the full screen, so the frame buffer's size alone decides the scale. At
    // half size the 10 by 10 square covers 20 by 20 screen pixels, and (1, 1) lies inside it in
    // both rows.
    g_drawPool.preDraw(
        DrawPoolType::ForegroundUI, [] { g_drawPool.addFilledRect(square, red); }, nullptr, Rect(0, 0, Width, Height));
    g_drawPool.draw();
    ASSERT_TRUE(ui->getFrameBuffer()->isSmooth());
    EXPECT_EQ(ui->getFrameBuffer()->getTexture()->isSmooth(), row.smooth);
    EXPECT_EQ(pixelAt(1, 1), red.rgba() | 0xff000000u);
}

INSTANTIATE_TEST_SUITE_P(DrawPool, Placement,
                         testing::Values(PlacementCase{"OneToOne", Size(DrawPoolTest::Width, DrawPoolTest::Height), false},
                                         PlacementCase{"HalfScale", Size(DrawPoolTest::Width / 2,
                                                                         DrawPoolTest::Height / 2),
                                                       true}));

} // namespace
