/*
 * Steps animated textures through their frames with hand-fed times and checks which frame is
 * shown, when it changes and which draw pool is asked to repaint. The tests build textures from
 * blank images with make() and pass their own times to update() or get(), so nothing here waits
 * for real time. GL names exist only after create(), and settings changed on another thread reach
 * the frames at g_mainDispatcher.poll().
 */
#include <functional>
#include <thread>

#include "framework/graphics/animatedtexture.h"
#include "framework/graphics/image.h"
#include "framework/texmgr/texmgrglfixture.h"

namespace {

class AnimatedTextureTest : public TexMgrGLTest
{
protected:
    // Makes one blank image for each delay, so the length of the delay list sets the frame count;
    // a loop count of 0 means endless.
    static AnimatedTexturePtr make(std::vector<uint16_t> delays, uint16_t loops, Size size = Size(2, 2))
    {
        std::vector<ImagePtr> frames;
        for (std::size_t i = 0; i < delays.size(); ++i) frames.push_back(std::make_shared<Image>(size));
        return std::make_shared<AnimatedTexture>(size, frames, std::move(delays), loops);
    }
    // Steps every 16 ms from the texture's start and records the frame at each change.
    static std::vector<std::pair<int64_t, uint32_t>> stepFor(AnimatedTexture& texture, int64_t start, int64_t span)
    {
        std::vector<std::pair<int64_t, uint32_t>> changes;
        // The frame shown before the first step is not recorded. Callers present frame 0 with
        // update(start) first, so the list begins with the move to frame 1.
        uint32_t shown = texture.getCurrentFrameIndex();
        for (int64_t t = 16; t <= span; t += 16) {
            texture.update(start + t);
            EXPECT_EQ(texture.getId(), texture.getCurrentFrame()->getId()) << "presents its current frame";
            if (texture.getCurrentFrameIndex() != shown)
                changes.emplace_back(t, shown = texture.getCurrentFrameIndex());
        }
        return changes;
    }
};

TEST_F(AnimatedTextureTest, SharedStepFollowsTheDelaysEndlessly)
{
    const int64_t start = g_clock.millis();
    const AnimatedTexturePtr texture = make({100, 100, 100}, 0);
    texture->create();
    texture->update(start);
    ASSERT_NE(texture->getId(), 0u);
    EXPECT_EQ(texture->getId(), texture->getFrames()[0]->getId());

    // A frame changes on the first 16 ms step at which its delay has passed, and the next delay
    // counts from that step: 100 ms is first reached at 7 * 16 = 112, then 112 + 100 = 212 is
    // reached at 224. The 12 ms over are not made up.
    const std::vector<std::pair<int64_t, uint32_t>> expected = {{112, 1}, {224, 2}, {336, 0},
                                                                {448, 1}, {560, 2}, {672, 0}};
    EXPECT_EQ(stepFor(*texture, start, 700), expected);
    EXPECT_EQ(texture->getCompletedLoops(), 0u) << "endless animations count no loops";
}

TEST_F(AnimatedTextureTest, LimitedLoopsStopOnFrameZeroAndStopRepainting)
{
    const int64_t start = g_clock.millis();
    const AnimatedTexturePtr texture = make({100, 100, 100}, 2);
    texture->create();
    texture->update(start);
    // Two loops of three frames make six changes, the last at 6 * 112 = 672 back on frame 0. The
    // span of 1500 ms leaves room for more changes if the texture did not stop.
    const auto changes = stepFor(*texture, start, 1500);
    ASSERT_EQ(changes.size(), 6u);
    EXPECT_EQ(changes.back(), std::make_pair(int64_t(672), uint32_t(0)));
    EXPECT_TRUE(texture->isAnimationStopped());
    EXPECT_EQ(texture->getCompletedLoops(), 2u);

    // A repaint request shifts this value, so finding it equal after a late update shows that none
    // was made.
    const int64_t repainted = lastRepaint(DrawPoolType::ForegroundUI);
    texture->update(start + 5000);
    EXPECT_EQ(texture->getCurrentFrameIndex(), 0u);
    EXPECT_EQ(texture->getId(), texture->getFrames()[0]->getId());
    EXPECT_EQ(lastRepaint(DrawPoolType::ForegroundUI), repainted) << "a stopped animation asks for nothing";

    texture->restart();
    EXPECT_FALSE(texture->isAnimationStopped());
    EXPECT_EQ(texture->getCompletedLoops(), 0u);
}

TEST_F(AnimatedTextureTest, ZeroDelayAdvancesAtEveryStep)
{
    const AnimatedTexturePtr texture = make({0, 0, 0}, 0);
    texture->create();
    // The same time is passed to each update, so no time goes by and the advance comes from the
    // delay of 0 alone.
    const int64_t now = g_clock.millis();
    std::vector<uint32_t> frames;
    for (int i = 0; i < 7; ++i) {
        texture->update(now);
        frames.push_back(texture->getCurrentFrameIndex());
    }
    EXPECT_EQ(frames, (std::vector<uint32_t>{0, 1, 2, 0, 1, 2, 0})) << "the first step only presents frame 0";
}

TEST_F(AnimatedTextureTest, BeforeUploadEveryStepPresentsNameZeroAndRepaintsItsPool)
{
    struct Case
    {
        const char* name;
        bool onMap;
        DrawPoolType asked;
        DrawPoolType untouched;
    };
    const std::vector<Case> cases = {
        {"interface texture", false, DrawPoolType::ForegroundUI, DrawPoolType::Map},
        {"map texture", true, DrawPoolType::Map, DrawPoolType::ForegroundUI},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without create() the frames have no GL names. The update times lie 1000 ms apart, ten
        // times the delay, so an animation that was being timed would have moved on.
        const AnimatedTexturePtr texture = make({100, 100, 100}, 0);
        texture->setOnMap(c.onMap);
        const int64_t asked = lastRepaint(c.asked);
        const int64_t untouched = lastRepaint(c.untouched);
        for (int i = 1; i <= 3; ++i) {
            texture->update(g_clock.millis() + 1000 * i);
            EXPECT_EQ(texture->getId(), 0u);
            EXPECT_EQ(texture->getCurrentFrameIndex(), 0u) << "no delay is timed before the upload";
            EXPECT_EQ(lastRepaint(c.asked), asked - 1000 * i);
        }
        EXPECT_EQ(lastRepaint(c.untouched), untouched);
    }
}

TEST_F(AnimatedTextureTest, IndividualAnimationUsesTheCallersIndexAndTimer)
{
    struct Case
    {
        const char* name;
        uint32_t index;
        int64_t elapsed;
        uint32_t expectedIndex;
        bool restarted;
    };
    // A delay counts as passed at exactly 100 ms and not at 99. After 150 ms the frame advances by
    // one and the timer restarts at the present time, without carrying the extra 50 ms over.
    const std::vector<Case> cases = {
        {"last frame's delay passed", 2, 100, 0, true},
        {"first frame's delay passed", 0, 150, 1, true},
        {"delay not yet passed", 1, 99, 1, false},
    };
    const AnimatedTexturePtr texture = make({100, 100, 100}, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t index = c.index;
        // g_clock.millis() keeps its value until the clock is updated, so the exact comparison
        // with timer.start below holds.
        AnimationTimer timer{g_clock.millis() - c.elapsed, false};
        const TexturePtr frame = texture->get(index, timer);
        EXPECT_EQ(index, c.expectedIndex);
        EXPECT_EQ(frame, texture->getFrames()[c.expectedIndex]);
        EXPECT_EQ(timer.start, c.restarted ? g_clock.millis() : g_clock.millis() - c.elapsed);
        EXPECT_EQ(texture->getCurrentFrameIndex(), 0u) << "the shared frame is not touched";
    }
}

TEST_F(AnimatedTextureTest, SettingsReachEveryFrameThroughTheMainThread)
{
    struct Case
    {
        const char* name;
        std::function<void(AnimatedTexture&)> change;
        std::function<bool(const Texture&)> applied;
    };
    const std::vector<Case> cases = {
        {"smooth", [](AnimatedTexture& t) { t.setSmooth(true); }, [](const Texture& t) { return t.isSmooth(); }},
        {"repeat", [](AnimatedTexture& t) { t.setRepeat(true); }, [](const Texture& t) { return t.isRepeat(); }},
        {"mipmaps", [](AnimatedTexture& t) { t.buildHardwareMipmaps(); },
         [](const Texture& t) { return t.hasMipmaps(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AnimatedTexturePtr texture = make({100, 100}, 0);
        texture->create();
        // Changed from the logic thread, as scripts do.
        std::thread([&] { c.change(*texture); }).join();
        EXPECT_TRUE(c.applied(*texture)) << "the animated texture itself changes at once";
        for (const TexturePtr& frame : texture->getFrames()) EXPECT_FALSE(c.applied(*frame)) << "not before the post";
        // Runs the posted change; joining the thread first makes sure that it is already queued.
        g_mainDispatcher.poll();
        for (const TexturePtr& frame : texture->getFrames()) EXPECT_TRUE(c.applied(*frame));
    }

    const AnimatedTexturePtr texture = make({100, 100}, 0);
    texture->create();
    // On the main thread the setting reaches the frames without a poll, down to the GL filter.
    texture->setSmooth(true);
    for (const TexturePtr& frame : texture->getFrames())
        EXPECT_EQ(textureParameter(frame->getId(), GL_TEXTURE_MAG_FILTER), GL_LINEAR);
}

TEST_F(AnimatedTextureTest, AtlasCacheIsAllowedForTheFramesOnly)
{
    const AnimatedTexturePtr texture = make({100, 100}, 0);
    texture->allowAtlasCache();
    EXPECT_FALSE(texture->isAtlasManaged());
    for (const TexturePtr& frame : texture->getFrames()) EXPECT_TRUE(frame->isAtlasManaged());
}

TEST_F(AnimatedTextureTest, DestroyingItLeavesTheFramesNamesToTheFrames)
{
    AnimatedTexturePtr texture = make({100, 100}, 0);
    texture->create();
    texture->update(g_clock.millis());
    const TexturePtr shown = texture->getCurrentFrame();
    ASSERT_EQ(texture->getId(), shown->getId());
    texture.reset();
    // A GL deletion posted during the destruction would run here, before the name is checked.
    g_mainDispatcher.poll();
    EXPECT_TRUE(glIsTexture(shown->getId())) << "the frame still held elsewhere keeps its GL texture";
}

TEST_F(AnimatedTextureTest, ASizeTheCardRefusesGivesNoFrames)
{
    // The images stay 1x1 and only the given size is over the limit, by one in width, so the
    // refusal comes from that size.
    const int tooLarge = g_graphics.getMaxTextureSize() + 1;
    std::vector<ImagePtr> images(2, std::make_shared<Image>(Size(1, 1)));
    const auto refused = std::make_shared<AnimatedTexture>(Size(tooLarge, 1), images, std::vector<uint16_t>{1, 1}, 0);
    EXPECT_EQ(refused->getFrameCount(), 0u);
    // With no frames these calls still have to work: they leave the name at 0 and give null
    // instead of indexing an empty list.
    refused->create();
    refused->update(g_clock.millis() + 1000);
    EXPECT_EQ(refused->getId(), 0u);
    EXPECT_EQ(refused->getCurrentFrame(), nullptr);
    uint32_t index = 0;
    AnimationTimer timer;
    EXPECT_EQ(refused->get(index, timer), nullptr);
}

} // namespace
