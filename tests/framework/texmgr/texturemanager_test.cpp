/*
 * Checks the texture manager without a GL context: lookup by path, the cache, the choice between
 * plain and animated textures, and the life of the reload event. Pictures are written to a
 * temporary directory, served by a download lookup or read from a stream, and the cache and the
 * animated list are then counted or compared with held handles. The manager is one shared object,
 * so the tests rely on m_files to clear its cache when they end.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "framework/core/eventdispatcher.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/core/scheduledevent.h"
#include "framework/graphics/animatedtexture.h"
#include "framework/graphics/texturemanager.h"
#include "framework/texmgr/texmgrfixture.h"
#include "support/logcapture.h"

namespace {

using namespace texmgr;

class TextureManagerTest : public testing::Test
{
protected:
    static void SetUpTestSuite() { startTextureServices(); }
    static void TearDownTestSuite() { stopTextureServices(); }
    // The lookup is stored in the shared resource manager and would outlast the test that set it.
    void TearDown() override { g_resources.setDownloadedFileLookup(nullptr); }

    TextureFiles m_files;
};

TEST_F(TextureManagerTest, SecondLookupOfAPathHitsTheCacheAndRefreshesUseAndSmoothing)
{
    m_files.write("images/pic.png", stillPng());
    const TexturePtr first = g_textures.getTexture("/images/pic");
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isAtlasManaged());
    EXPECT_GT(first->getTime(), 1600000000) << "seconds since the epoch";
    EXPECT_FALSE(first->isSmooth());

    // An impossible last use, so that a refresh by the second lookup shows.
    first->setLastUse(-1);
    g_clock.update();
    // The same file by another spelling of its path, now with smoothing.
    const TexturePtr second = g_textures.getTexture("/images//pic", true);
    EXPECT_EQ(second, first);
    EXPECT_EQ(second->getLastUse(), g_clock.millis());
    EXPECT_TRUE(second->isSmooth()) << "a lookup asking otherwise switches the cached texture's smoothing";
    EXPECT_TRUE(second->isAtlasManaged());
    EXPECT_EQ(cachedCount(), 1u);
}

TEST_F(TextureManagerTest, DownloadedPicturesAreNeverCached)
{
    const std::string bytes = asString(stillPng());
    // Answers for one name only. The bytes are captured by copy, so the lookup stays valid however
    // long it is kept.
    g_resources.setDownloadedFileLookup([bytes](const std::string& name) -> ResourceManager::DownloadedFile {
        return name == "shot.png" ? std::make_shared<const std::string>(bytes) : nullptr;
    });
    const TexturePtr first = g_textures.getTexture("/downloads/shot.png");
    const TexturePtr second = g_textures.getTexture("/downloads/shot.png");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Both handles are alive, so different addresses mean that the second request built a new
    // texture.
    EXPECT_NE(first, second);
    EXPECT_FALSE(first->isAtlasManaged());
    EXPECT_EQ(first->getTime(), 0);
    EXPECT_EQ(cachedCount(), 0u);
}

TEST_F(TextureManagerTest, UnloadableFilesGiveNullAndAreTriedAgain)
{
    LogCapture log;
    EXPECT_EQ(g_textures.getTexture("images/missing"), nullptr);
    ASSERT_EQ(log.errors().size(), 1u) << log.all();
    EXPECT_TRUE(log.errors()[0].starts_with("Unable to load texture 'images/missing': ")) << log.errors()[0];

    // A file no decoder accepts: null, and the manager itself says nothing.
    m_files.write("images/noise.png", {'n', 'o', 'i', 's', 'e'});
    // Drops the first error, so the search below sees only what the second lookup logs.
    log.restart();
    EXPECT_EQ(g_textures.getTexture("/images/noise"), nullptr);
    EXPECT_FALSE(log.contains("Unable to load texture")) << log.all();
    EXPECT_EQ(cachedCount(), 0u);

    // The same path as the failed lookup, now with a file behind it.
    m_files.write("images/missing.png", stillPng());
    EXPECT_NE(g_textures.getTexture("images/missing"), nullptr) << "nothing was cached for the failed load";
}

TEST_F(TextureManagerTest, AnimatedFilesBecomeAnimatedTexturesWhenMoreThanOneFrameIsShown)
{
    struct Case
    {
        const char* name;
        Bytes bytes;
        std::size_t frames; // 0: a plain texture
        uint32_t loops;
        std::vector<uint16_t> delays;
    };
    // The default image outside the animation is not shown as a frame.
    const fixture::FrameControl control{0, 0, 50, 1000, fixture::DisposeNone, fixture::BlendSource};
    // Three pictures are in this file, but the first is kept out of the animation, so two frames
    // are expected.
    const Bytes hiddenDefault = fixture::ApngBuilder(stillPng(Palette[3]), false)
                                    .frame(stillPng(Palette[1]), control)
                                    .frame(stillPng(Palette[2]), control)
                                    .build(0);
    // A single shown frame gives a plain texture. The GIF number counts repeats after the first
    // play, so 1 becomes 2 loops, while the APNG number counts plays, so 3 stays 3 and 0 stays 0,
    // endless. The GIF delay of 20 is in hundredths of a second, hence 200 ms.
    const std::vector<Case> cases = {
        {"apng of 5 frames", apng(5, 3), 5, 3, {100, 100, 100, 100, 100}},
        {"endless apng", apng(2, 0, 40), 2, 0, {40, 40}},
        {"apng without its default image", hiddenDefault, 2, 0, {50, 50}},
        {"apng of 1 frame", apng(1, 0), 0, 0, {}},
        {"gif of 3 frames, played twice", gif(3, 1), 3, 2, {200, 200, 200}},
        {"gif of 1 frame", gif(1, 0), 0, 0, {}},
        {"still png", stillPng(), 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Counted anew for each case, because the animated list keeps the textures of earlier
        // cases alive.
        const std::size_t listed = animatedCount();
        std::istringstream stream(asString(c.bytes));
        const TexturePtr texture = g_textures.loadTexture(stream);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->getSize(), Size(2, 2));
        EXPECT_FALSE(texture->hasFlag(Texture::Flag::buildMipmaps));
        if (c.frames == 0) {
            EXPECT_FALSE(texture->isAnimatedTexture());
            EXPECT_EQ(animatedCount(), listed);
            continue;
        }
        ASSERT_TRUE(texture->isAnimatedTexture());
        const auto animated = std::static_pointer_cast<AnimatedTexture>(texture);
        EXPECT_EQ(animated->getFrameCount(), c.frames);
        EXPECT_EQ(animated->getLoops(), c.loops);
        EXPECT_EQ(animated->getDelays(), c.delays);
        EXPECT_EQ(animated->getId(), 0u) << "nothing is presented before the first step";
        EXPECT_EQ(animatedCount(), listed + 1) << "joins the animated list";
    }
}

TEST_F(TextureManagerTest, ClearCacheLetsHeldTexturesLiveAndTheNextLookupLoadsAgain)
{
    m_files.write("a.png", stillPng());
    m_files.write("b.png", apng(3, 0));
    const TexturePtr held = g_textures.getTexture("/a");
    // The returned handle is dropped at once, leaving the cache and the animated list as owners;
    // both must let go for the texture to expire.
    std::weak_ptr<Texture> dropped = g_textures.getTexture("/b");
    EXPECT_EQ(animatedCount(), 1u);

    g_textures.clearCache();
    EXPECT_EQ(cachedCount(), 0u);
    EXPECT_EQ(animatedCount(), 0u);
    EXPECT_TRUE(dropped.expired()) << "only the manager held it";
    // The local handle is the one owner left, so the cache gave up its reference without
    // destroying the texture.
    EXPECT_EQ(held.use_count(), 1);
    EXPECT_EQ(held->getSize(), Size(2, 2));

    const TexturePtr reloaded = g_textures.getTexture("/a");
    ASSERT_NE(reloaded, nullptr);
    // The old texture is still alive, so a different address proves a fresh load.
    EXPECT_NE(reloaded, held);
}

TEST_F(TextureManagerTest, LiveReloadStartsOneCycleEventUntilTerminate)
{
    g_textures.liveReload();
    // Held here so that its state can still be read after terminate() has let go of it.
    const ScheduledEventPtr event = g_textures.getLiveReloadEvent();
    ASSERT_NE(event, nullptr);
    g_textures.liveReload();
    EXPECT_EQ(g_textures.getLiveReloadEvent(), event) << "a second call starts nothing";
    EXPECT_EQ(event->getName(), "CycleEvent");
    EXPECT_EQ(event->delay(), 1000);
    EXPECT_EQ(event->maxCycles(), 0) << "repeats until canceled";

    m_files.write("a.png", stillPng());
    ASSERT_NE(g_textures.getTexture("/a"), nullptr);
    g_textures.terminate();
    EXPECT_TRUE(event->isCanceled());
    EXPECT_EQ(g_textures.getLiveReloadEvent(), nullptr);
    EXPECT_EQ(cachedCount(), 0u);
}

} // namespace
