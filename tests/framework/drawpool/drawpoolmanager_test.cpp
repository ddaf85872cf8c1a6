/*
 * Records rectangles, textures and actions into the pools of g_drawPool, draws them through GL and
 * checks single pixels read back from the screen. fill() runs the commands and leaves a published
 * list, g_drawPool.draw() takes and replays it, and pixelAt() looks at the result. Drawing again
 * without a fill replays what a pool already holds, which several tests rely on. Pools, atlas
 * pages, painter and viewport outlive a test, so PoolDrawing publishes and draws empty frames
 * before and after each one. The last test records on a second thread while the GL calls stay on
 * the main one.
 */
#include "drawpoolfixture.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "framework/graphics/framebuffer.h"
#include "framework/graphics/textureatlas.h"

namespace {

const Color red(255, 0, 0);
const Color green(0, 255, 0);
const Color blue(0, 0, 255);
const Color black(0, 0, 0);

using Clock = std::chrono::steady_clock;

class PoolDrawing : public DrawPoolTest
{
protected:
    void SetUp() override
    {
        DrawPoolTest::SetUp();
        resetPools();
    }
    void TearDown() override
    {
        // The shader goes first because resetPools() draws a frame, which would otherwise still
        // pass through it. resetPools() then also restores the viewport size that some tests
        // change.
        g_drawPool.setScreenShader(nullptr);
        resetPools();
    }

    // The light pool: green in a nested frame buffer placed at (30, 30), then blue straight on the screen.
    static void fillNested()
    {
        fill(DrawPoolType::Light, [] {
            // Between bind and release the coordinates are those of the nested buffer: green fills
            // 0..19 there and lands on 30..49 of the screen. Blue is recorded after the release,
            // so its coordinates are the screen's.
            g_drawPool.bindFrameBuffer(Size(20, 20));
            g_drawPool.addFilledRect(Rect(0, 0, 20, 20), green);
            g_drawPool.releaseFrameBuffer(Rect(30, 30, 20, 20));
            g_drawPool.addFilledRect(Rect(0, 0, 5, 5), blue);
        });
    }
};

TEST_F(PoolDrawing, PoolsReachTheScreenAndKeepTheirPicture)
{
    fill(DrawPoolType::Light, [] { g_drawPool.addFilledRect(Rect(10, 10, 20, 20), red); });
    fill(DrawPoolType::ForegroundUI, [] { g_drawPool.addFilledRect(Rect(50, 10, 20, 20), green); });
    g_drawPool.draw();
    EXPECT_EQ(Color(pixelAt(15, 15)), red);
    EXPECT_EQ(Color(pixelAt(55, 15)), green);
    EXPECT_EQ(Color(pixelAt(55, 45)), black);

    // Without a refill the light pool replays its list and the UI pool composites its frame buffer.
    clearScreen();
    g_drawPool.draw();
    EXPECT_EQ(Color(pixelAt(15, 15)), red);
    EXPECT_EQ(Color(pixelAt(55, 15)), green);
}

TEST_F(PoolDrawing, AtlasManagedTextureIsPlacedOnFirstDrawThenDrawnFromItsPage)
{
    // A red texture placed first puts the blue one away from the page's origin.
    const TexturePtr neighbour = makeTexture(red.rgba());
    const TexturePtr texture = makeTexture(blue.rgba());
    for (const TexturePtr& t : {neighbour, texture}) {
        t->allowAtlasCache();
        t->create();
    }
    // Placement in the atlas happens while drawing, not while recording, so the neighbour needs a
    // drawn frame of its own to claim its place before the blue texture comes.
    fill(DrawPoolType::ForegroundUI,
         [&] { g_drawPool.addTexturedRect(Rect(0, 0, 16, 16), neighbour, Rect(0, 0, 16, 16)); });
    g_drawPool.draw();
    const auto drawTexture = [&] { g_drawPool.addTexturedRect(Rect(40, 20, 16, 16), texture, Rect(0, 0, 16, 16)); };
    const TextureAtlasPtr& atlas = g_drawPool.get(DrawPoolType::ForegroundUI)->getAtlas();
    ASSERT_TRUE(atlas);

    // The pointers reach into the pool's own published list, so they are checked before draw()
    // takes that list.
    const auto first = geometry(fill(DrawPoolType::ForegroundUI, drawTexture));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0]->state.texture, texture) << "an atlas candidate goes along for placement";
    g_drawPool.draw();
    EXPECT_EQ(Color(pixelAt(45, 25)), blue);
    const AtlasRegion* region = texture->getAtlasRegionAt(atlas->getId());
    ASSERT_TRUE(region);
    EXPECT_TRUE(region->ready.load());
    // With coordinates that are not negative, the sum is zero only at (0, 0), where a wrong offset
    // into the page would go unnoticed.
    EXPECT_NE(region->x + region->y, 0);

    const auto second = geometry(fill(DrawPoolType::ForegroundUI, drawTexture));
    ASSERT_EQ(second.size(), 1u);
    // Now that the region is ready, the recorded state names the page by its GL id and no longer
    // carries the texture itself.
    EXPECT_FALSE(second[0]->state.texture);
    EXPECT_EQ(second[0]->state.textureId, region->pageTexture->getId());
    clearScreen();
    g_drawPool.draw();
    EXPECT_EQ(Color(pixelAt(45, 25)), blue);
    // The rectangle covers x 40..55 and y 20..35, so (55, 35) is its last pixel and (57, 37) lies
    // just outside. A region sampled too wide or shifted would show here.
    EXPECT_EQ(Color(pixelAt(55, 35)), blue);
    EXPECT_EQ(Color(pixelAt(57, 37)), black);
}

TEST_F(PoolDrawing, AFrameRecordedBeforeItsPageGrewDrawsFromTheOldStorageUntilRefilled)
{
    const TexturePtr texture = makeTexture(green.rgba());
    texture->allowAtlasCache();
    texture->create();
    const auto drawTexture = [&] { g_drawPool.addTexturedRect(Rect(40, 20, 16, 16), texture, Rect(0, 0, 16, 16)); };
    const TextureAtlasPtr& atlas = g_drawPool.get(DrawPoolType::CreatureInformation)->getAtlas();
    ASSERT_TRUE(atlas);
    fill(DrawPoolType::CreatureInformation, drawTexture);
    g_drawPool.draw();
    const AtlasRegion* region = texture->getAtlasRegionAt(atlas->getId());
    ASSERT_TRUE(region && region->ready.load());
    // The first frame only placed the texture. This second recording is the one that refers to the
    // page's storage by id, and it is replayed after the growth below.
    fill(DrawPoolType::CreatureInformation, drawTexture);
    g_drawPool.draw();
    // Growth replaces the texture inside this frame buffer, so the reference stays usable and
    // page.getTexture() gives the new storage afterwards.
    const FrameBuffer& page = *atlas->getLayer(TextureAtlas::NearestLayer).pages[region->page].frameBuffer;
    // A weak pointer watches the old storage without keeping it alive, so expired() tells when its
    // last owner let go.
    const std::weak_ptr<Texture> outgrown = page.getTexture();

    // A large texture makes the page's storage grow while the pool's list names the old one.
    const std::vector<uint32_t> pixels(1000 * 1000, blue.rgba());
    const auto large = std::make_shared<Texture>(
        std::make_shared<Image>(Size(1000, 1000), 4, reinterpret_cast<const uint8_t*>(pixels.data())));
    large->create();
    atlas->addTexture(large);
    ASSERT_TRUE(large->getAtlasRegionAt(atlas->getId()));
    ASSERT_NE(page.getTexture(), outgrown.lock()) << "the page did not grow";

    clearScreen();
    // No refill happened, so this replays the list that still holds the old storage's id.
    g_drawPool.draw();
    EXPECT_EQ(Color(pixelAt(45, 25)), green) << "the list recorded before the growth lost its storage";
    EXPECT_FALSE(outgrown.expired());

    // Once every pool of the atlas draws a list filled after the growth, the old storage goes.
    for (const DrawPoolType type :
         {DrawPoolType::CreatureInformation, DrawPoolType::ForegroundMap, DrawPoolType::ForegroundUI})
        fill(
            type, type == DrawPoolType::CreatureInformation ? std::function<void()>(drawTexture) : [] {});
    // Read between fill and draw, to see the id that was recorded rather than only the picture it
    // yields.
    const auto refilled = geometry(g_drawPool.get(DrawPoolType::CreatureInformation)->getPublishedObjects());
    ASSERT_EQ(refilled.size(), 1u);
    EXPECT_EQ(refilled[0]->state.textureId, page.getTexture()->getId()) << "the refill read the new storage";
    clearScreen();
    g_drawPool.draw();
    EXPECT_EQ(Color(pixelAt(45, 25)), green);
    EXPECT_TRUE(outgrown.expired());
}

TEST_F(PoolDrawing, NestedFrameBufferIsCompositedAtItsDestination)
{
    fillNested();
    g_drawPool.draw();
    EXPECT_EQ(Color(pixelAt(35, 35)), green);
    EXPECT_EQ(Color(pixelAt(49, 49)), green);
    EXPECT_EQ(Color(pixelAt(2, 2)), blue);
    // Green drawn without its buffer would cover 0..19 of the screen and so (10, 10), which
    // neither the destination at 30..49 nor the blue 5x5 square touches.
    EXPECT_EQ(Color(pixelAt(10, 10)), black) << "the nested drawing leaked onto the screen";
    EXPECT_EQ(g_currentFrameBufferId, 0u);
}

TEST_F(PoolDrawing, GhostOpacityTakesEveryDrawingOnceNestedOrNot)
{
    fillNested();
    // Set after recording, so the share has to be applied by draw(). 255 * 0.5 is 127.5, within 2
    // of 128, while a nested drawing halved twice would end near 64.
    g_painter->setGhostOpacity(0.5f);
    g_drawPool.draw();
    // The ghost opacity belongs to the painter and resetPools() does not set it, so it is put back
    // by hand.
    g_painter->setGhostOpacity(1.0f);
    // Half over the black screen; the nested drawing is not halved again on its way out.
    EXPECT_NEAR(Color(pixelAt(40, 40)).g(), 128, 2);
    EXPECT_NEAR(Color(pixelAt(2, 2)).b(), 128, 2);

    clearScreen();
    g_drawPool.draw();
    EXPECT_EQ(Color(pixelAt(40, 40)), green) << "the share outlived the mode";

    // A picture kept in a pool's frame buffer takes the share without a refill, and drops it
    // again: it then looks as the same rectangle drawn at that opacity of its own.
    fill(DrawPoolType::ForegroundUI, [] {
        g_drawPool.setOpacity(0.5f);
        g_drawPool.addFilledRect(Rect(60, 10, 10, 10), red);
    });
    clearScreen();
    g_drawPool.draw();
    // The reference is read from the screen instead of computed, so the test does not depend on
    // how blending through the pool's buffer rounds. The bound of 200 rules out plain red, which
    // would be 255.
    const Color halfRed(pixelAt(65, 15));
    ASSERT_LT(halfRed.r(), 200);
    fill(DrawPoolType::ForegroundUI, [] { g_drawPool.addFilledRect(Rect(60, 10, 10, 10), red); });
    // Draws the full red into the pool's frame buffer while the ghost opacity is still 1, so the
    // frames that follow only composite that picture.
    g_drawPool.draw();
    g_painter->setGhostOpacity(0.5f);
    clearScreen();
    g_drawPool.draw();
    EXPECT_EQ(Color(pixelAt(65, 15)), halfRed);
    g_painter->setGhostOpacity(1.0f);
    clearScreen();
    g_drawPool.draw();
    EXPECT_EQ(Color(pixelAt(65, 15)), red);
}

TEST_F(PoolDrawing, ResizeChangesTheProjectionOnceOnTheNextFrame)
{
    g_graphics.setViewportSize(Size(60, 40));
    EXPECT_NE(g_drawPool.getSize(), Size(60, 40)) << "only the next frame applies it";
    g_drawPool.draw();
    EXPECT_EQ(g_drawPool.getSize(), Size(60, 40));
    EXPECT_EQ(g_drawPool.getProjectionMatrix(), Matrix3::orthographic(Size(60, 40)));
    EXPECT_EQ(g_painter->getResolution(), Size(60, 40));

    // A frame of the same size leaves the painter's resolution alone.
    g_painter->setResolution(Size(Width, Height));
    // The painter now says 100x80 while the viewport is still 60x40. A draw that applied the size
    // again would bring 60x40 back.
    g_drawPool.draw();
    EXPECT_EQ(g_painter->getResolution(), Size(Width, Height));
}

TEST_F(PoolDrawing, ScreenShaderTakesTheFrameOnlyWithAViewport)
{
    // A start value other than 0, so the first check fails if the action does not run.
    uint32_t boundWhileDrawing = 12345;
    g_drawPool.setScreenShader(g_painter->getTexturedProgram());
    fill(DrawPoolType::Light, [&] {
        // The action runs during replay and sees the buffer bound at that moment. It refers to a
        // local variable, and TearDown() replaces this list before it draws again.
        g_drawPool.addAction([&] { boundWhileDrawing = g_currentFrameBufferId; });
        g_drawPool.addFilledRect(Rect(10, 10, 20, 20), red);
    });

    g_graphics.setViewportSize(Size(0, 0));
    g_drawPool.draw();
    EXPECT_EQ(boundWhileDrawing, 0u) << "with no viewport the pools draw straight to the screen";
    EXPECT_FALSE(g_drawPool.getScreenFrameBuffer());

    g_graphics.setViewportSize(Size(Width, Height));
    clearScreen();
    g_drawPool.draw();
    ASSERT_TRUE(g_drawPool.getScreenFrameBuffer());
    EXPECT_EQ(boundWhileDrawing, g_drawPool.getScreenFrameBuffer()->getId());
    EXPECT_EQ(g_currentFrameBufferId, 0u);
    EXPECT_EQ(Color(pixelAt(15, 15)), red);
    // Red covers rows 10..29. In a flipped frame row 65 would show row 80 - 1 - 65 = 14 and be
    // red.
    EXPECT_EQ(Color(pixelAt(15, 65)), black) << "the screen pass flipped the frame";
}

TEST_F(PoolDrawing, WorkerFillsTheInterfaceWhileTheMainThreadDraws)
{
    constexpr int Frames = 400;
    DrawPool* ui = g_drawPool.get(DrawPoolType::ForegroundUI);
    // Gives each of the 400 frames its own colour: frame 44 is (44, 0, 128) and frame 300 is (44,
    // 1, 128).
    const auto frameColor = [](int frame) { return Color(frame % 256, frame / 256, 128); };
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    std::atomic<bool> timedOut{false};

    std::thread worker([&] {
        for (int frame = 1; frame <= Frames; ++frame) {
            // Waits until the main thread has taken the previous frame, so that no frame is
            // replaced before it was drawn. The deadline keeps the worker from spinning forever if
            // the main loop has stopped.
            while (ui->hasFrame()) {
                if (Clock::now() > deadline) {
                    timedOut = true;
                    return;
                }
                std::this_thread::yield();
            }
            ui->repaint();
            const Color color = frameColor(frame);
            g_drawPool.preDraw(DrawPoolType::ForegroundUI, [&] {
                // The first and last rectangles share the frame's colour, so a picture mixed from
                // two recordings shows different colours at (5, 5) and (55, 45).
                g_drawPool.addFilledRect(Rect(0, 0, 10, 10), color);
                g_drawPool.addFilledRect(Rect(20, 0, 10, 10), blue);
                g_drawPool.addFilledRect(Rect(50, 40, 10, 10), color);
            });
        }
    });

    std::vector<uint32_t> seen;
    while (static_cast<int>(seen.size()) < Frames && !timedOut && Clock::now() < deadline) {
        if (!ui->hasFrame()) {
            std::this_thread::yield();
            continue;
        }
        clearScreen();
        g_drawPool.draw();
        const uint32_t first = pixelAt(5, 5);
        const uint32_t last = pixelAt(55, 45);
        // Records the failure without leaving the function: returning before join() would destroy
        // a running std::thread and end the process.
        if (first != last) ADD_FAILURE() << "torn frame: " << Color(first) << " and " << Color(last);
        seen.push_back(first);
    }
    worker.join();

    ASSERT_FALSE(timedOut);
    ASSERT_EQ(static_cast<int>(seen.size()), Frames);
    int mismatches = 0;
    // Frame n sits at index n - 1. Mismatches are counted so that one slip does not print hundreds
    // of failures.
    for (int frame = 1; frame <= Frames; ++frame)
        if (seen[static_cast<std::size_t>(frame - 1)] != frameColor(frame).rgba()) ++mismatches;
    EXPECT_EQ(mismatches, 0) << "frames were lost or drawn out of order";
    EXPECT_EQ(Color(pixelAt(25, 5)), blue);
}

} // namespace
