/*
 * Checks the parts of the texture manager that need a GL context: the timed animation step, the
 * reloading of changed files, and its start and shutdown together with graphics. Textures are
 * loaded from temporary files or a stream, uploaded with create(), and mostly judged by their GL
 * names or the first pixel read back. The clock moves only when updated and posted GL work runs at
 * a dispatcher poll, so the tests do both by hand.
 */
#include <chrono>
#include <ctime>
#include <sstream>
#include <thread>

#include "framework/core/resources/resourcemanager.h"
#include "framework/core/scheduledevent.h"
#include "framework/graphics/animatedtexture.h"
#include "framework/graphics/texturemanager.h"
#include "framework/texmgr/texmgrfixture.h"
#include "framework/texmgr/texmgrglfixture.h"

namespace {

using namespace texmgr;

constexpr Rgba Red{255, 0, 0, 255};
constexpr Rgba Green{0, 255, 0, 255};
constexpr Rgba Blue{0, 0, 255, 255};

// Uses the byte order of firstPixel(), so opaque red is 0xFF0000FF. Red is widened first because
// 255 << 24 does not fit a signed int.
constexpr uint32_t packed(Rgba c)
{
    return uint32_t(c.r) << 24 | c.g << 16 | c.b << 8 | c.a;
}

class TextureManagerGLTest : public TexMgrGLTest
{
protected:
    // Starting graphics also starts the texture manager, so the file service is up before it and
    // goes down after it.
    static void SetUpTestSuite()
    {
        g_resources.init(nullptr);
        TexMgrGLTest::SetUpTestSuite();
    }
    static void TearDownTestSuite()
    {
        TexMgrGLTest::TearDownTestSuite();
        g_resources.terminate();
    }
    void SetUp() override
    {
        TexMgrGLTest::SetUp();
        // The shutdown test can end early on a failed check with graphics still down; this brings
        // it up again for the next test.
        if (!g_graphics.isInitialized()) g_graphics.init();
    }

    // Lets the program clock move on by more than the animation step.
    static void passAnimationStep()
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(TextureManager::AnimationStepMillis + 1));
        g_clock.update();
    }

    TextureFiles m_files;
};

TEST_F(TextureManagerGLTest, TheMainLoopStepAdvancesAnimationsAtMostEvery16Ms)
{
    // Three endless frames with a delay of 0, so after the first step any step let through would
    // change the frame. What holds it back is the manager's own limit.
    std::istringstream stream(asString(apng(3, 0, 0)));
    const auto texture = std::static_pointer_cast<AnimatedTexture>(g_textures.loadTexture(stream));
    ASSERT_TRUE(texture && texture->isAnimatedTexture());
    texture->create();

    passAnimationStep();
    g_textures.updateAnimatedTextures();
    EXPECT_EQ(texture->getId(), texture->getFrames()[0]->getId());
    g_textures.updateAnimatedTextures();
    EXPECT_EQ(texture->getCurrentFrameIndex(), 0u) << "a second step within 16 ms does nothing";
    passAnimationStep();
    g_textures.updateAnimatedTextures();
    EXPECT_EQ(texture->getCurrentFrameIndex(), 1u);
}

TEST_F(TextureManagerGLTest, LiveReloadRefillsTexturesWhoseFilesChanged)
{
    const auto changed = m_files.write("changed.png", stillPng(Red));
    const auto older = m_files.write("older.png", stillPng(Red));
    const auto animatedFile = m_files.write("animated.png", apng(2, 0));
    const TexturePtr reloaded = g_textures.getTexture("/changed");
    const TexturePtr kept = g_textures.getTexture("/older");
    const TexturePtr animated = g_textures.getTexture("/animated");
    ASSERT_TRUE(reloaded && kept && animated && animated->isAnimatedTexture());
    reloaded->create();
    kept->create();
    animated->create();
    const TexturePtr firstFrame = std::static_pointer_cast<AnimatedTexture>(animated)->getFrames()[0];
    ASSERT_EQ(firstPixel(reloaded->getId()), packed(Red));

    const int64_t now = std::time(nullptr);
    m_files.write("changed.png", stillPng(Blue));
    m_files.write("older.png", stillPng(Green));
    // The times are set after writing, which stamps the file anew. Against texture times of now,
    // one file is 100 s newer and is reloaded; the other is 100 s older and its texture stays red
    // although the file is now green.
    testing_fs::setMtime(changed, now + 100);
    testing_fs::setMtime(older, now - 100);
    m_files.write("animated.png", stillPng(Blue));
    testing_fs::setMtime(animatedFile, now + 100);
    reloaded->setTime(now);
    kept->setTime(now);
    animated->setTime(now);

    g_textures.liveReload();
    // One turn of the cycle event, as the main-thread dispatcher runs it every second.
    g_textures.getLiveReloadEvent()->execute();
    EXPECT_EQ(firstPixel(reloaded->getId()), packed(Blue));
    EXPECT_GE(reloaded->getTime(), now);
    EXPECT_EQ(firstPixel(kept->getId()), packed(Red)) << "a file older than its texture is left alone";
    EXPECT_EQ(kept->getTime(), now);
    // One picture cannot refill a sequence of frames: an animated texture keeps its frames.
    EXPECT_EQ(firstPixel(firstFrame->getId()), packed(Palette[0]));
    EXPECT_EQ(animated->getTime(), now);
    // Cancels the reload event, so it does not run on into later tests.
    g_textures.terminate();
}

TEST_F(TextureManagerGLTest, ClearCacheLeavesHeldTexturesDrawable)
{
    m_files.write("held.png", stillPng(Green));
    const TexturePtr held = g_textures.getTexture("/held");
    held->create();
    g_textures.clearCache();
    // A deletion posted by the clearing would run here, before the name is checked.
    g_mainDispatcher.poll();
    EXPECT_TRUE(glIsTexture(held->getId()));
    EXPECT_EQ(firstPixel(held->getId()), packed(Green));
}

TEST_F(TextureManagerGLTest, GraphicsStartAndShutdownBringTheManagerUpAndDown)
{
    ASSERT_NE(g_textures.getEmptyTexture(), nullptr);
    EXPECT_EQ(g_textures.getEmptyTexture()->getId(), 0u) << "no GL storage";

    m_files.write("a.png", stillPng());
    const TexturePtr held = g_textures.getTexture("/a");
    held->create();
    g_textures.liveReload();
    const ScheduledEventPtr event = g_textures.getLiveReloadEvent();

    // The draw pools go down before graphics, as in the suite's own teardown.
    g_drawPool.terminate();
    g_graphics.terminate();
    EXPECT_TRUE(event->isCanceled());
    EXPECT_EQ(g_textures.getLiveReloadEvent(), nullptr);
    EXPECT_EQ(cachedCount(), 0u);
    EXPECT_EQ(g_textures.getEmptyTexture(), nullptr);

    // The layer is down: a texture dropped now posts no GL deletion.
    const uint32_t id = held->getId();
    // Expiry shows that this was the last owner, so the texture really is destroyed before the
    // poll.
    std::weak_ptr<Texture> gone = held;
    const_cast<TexturePtr&>(held).reset();
    ASSERT_TRUE(gone.expired());
    g_mainDispatcher.poll();
    EXPECT_TRUE(glIsTexture(id));

    // The suite's teardown and later tests need both up again.
    g_graphics.init();
    g_drawPool.init(32);
    EXPECT_NE(g_textures.getEmptyTexture(), nullptr);
}

} // namespace
