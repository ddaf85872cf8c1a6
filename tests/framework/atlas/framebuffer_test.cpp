/*
 * Checks FrameBuffer by its pixels: a known pattern is painted into a frame, the frame is
 * composited into the window or shot to a file, and what comes back is compared with the pattern.
 * Drawing goes through the one global painter, so each bind needs its release before the window is
 * drawn to again, and cases that change painter state start from a reset. A screenshot is read
 * back when the main dispatcher is polled and written by a worker, so those tests poll first and
 * then wait for the file or for the logged error.
 */
#include "framework/graphics/framebuffer.h"

#include <filesystem>
#include <functional>

#include "framework/core/logger.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/graphics/coordsbuffer.h"
#include "framework/platform/tempdir.h"
#include "glfixture.h"
#include "support/logcapture.h"

namespace {

class FrameBufferTest : public GLTest
{
protected:
    // A frame buffer holding the pattern of its size, painted through the painter.
    static FrameBufferPtr patternFrame(int width, int height)
    {
        auto frame = std::make_shared<FrameBuffer>();
        frame->resize(Size(width, height));
        const TexturePtr texture = patternTexture(width, height);
        // From here until the release the painter draws into the frame. Without the release the
        // frame would stay bound and later drawing meant for the window would land in it.
        frame->bind();
        paint(texture, Rect(0, 0, width, height));
        frame->release();
        return frame;
    }

    // Stretches the whole texture over dest in whichever target is bound, under the painter's
    // current composition mode and clip. The texture and the white colour stay set in the painter
    // afterwards.
    static void paint(const TexturePtr& texture, const Rect& dest)
    {
        CoordsBuffer coords;
        coords.addRect(dest, Rect(0, 0, texture->getWidth(), texture->getHeight()));
        // A colour-filling bind leaves its colour in the painter.
        g_painter->setColor(Color::white);
        g_painter->setTexture(texture);
        g_painter->drawCoords(coords);
    }
};

TEST_F(FrameBufferTest, ResizeMakesATextureOnlyForANewSizeOrSmoothing)
{
    FrameBuffer frame;
    // The id exists before any size is given, while the texture waits for resize. It must not be
    // 0, since 0 stands for the window.
    ASSERT_NE(frame.getId(), 0u);
    EXPECT_FALSE(frame.getTexture());

    EXPECT_TRUE(frame.resize(Size(16, 8)));
    const TexturePtr first = frame.getTexture();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->getSize(), Size(16, 8));
    EXPECT_TRUE(first->isSmooth());
    EXPECT_TRUE(first->isUpsideDown());
    EXPECT_EQ(first->getTextureMatrixId(), Texture::getTextureMatrixId(Size(16, 8), true));
    // Maps pixels to clip space with y pointing down: x runs from 0 to 16 as -1 to 1, because 16 *
    // 2/16 - 1 = 1, and y from 0 to 8 as 1 to -1, because 8 * -2/8 + 1 = -1.
    EXPECT_EQ(frame.getProjectionMatrix().values(), (Matrix3::DataType{2.0f / 16, 0, 0, 0, -2.0f / 8, 0, -1, 1, 1}));

    // An unchanged size returns false and keeps the very same texture object, so callers may
    // resize every time without losing the picture.
    EXPECT_FALSE(frame.resize(Size(16, 8)));
    EXPECT_EQ(frame.getTexture(), first);

    // Changing the smoothing drops the texture at once, so the next resize has to make one even
    // though the size is the same. The old texture is still held by first, so the new one cannot
    // reuse its address and the comparison below means something.
    frame.setSmooth(false);
    EXPECT_FALSE(frame.getTexture());
    EXPECT_TRUE(frame.resize(Size(16, 8)));
    ASSERT_TRUE(frame.getTexture());
    EXPECT_NE(frame.getTexture(), first);
    EXPECT_FALSE(frame.getTexture()->isSmooth());
}

// Each bind saves the frame id, resolution and projection it replaces, and its release puts them
// back, so frames must be released in the reverse order of their binds.
TEST_F(FrameBufferTest, NestedBindsRestoreTheOuterFrameAndThePainter)
{
    // Taken before any bind, as this is the value the outermost release has to bring back.
    const Matrix3 windowProjection = g_painter->getProjectionMatrix();
    FrameBuffer outer;
    FrameBuffer inner;
    outer.resize(Size(40, 30));
    inner.resize(Size(20, 10));

    outer.bind();
    EXPECT_EQ(g_currentFrameBufferId, outer.getId());
    EXPECT_EQ(g_painter->getResolution(), Size(40, 30));
    EXPECT_EQ(g_painter->getProjectionMatrix(), outer.getProjectionMatrix());
    EXPECT_TRUE(g_painter->getAlphaWriting());

    inner.bind();
    EXPECT_EQ(g_currentFrameBufferId, inner.getId());
    EXPECT_EQ(g_painter->getResolution(), Size(20, 10));
    inner.release();
    EXPECT_EQ(g_currentFrameBufferId, outer.getId());
    EXPECT_EQ(g_painter->getResolution(), Size(40, 30));
    EXPECT_EQ(g_painter->getProjectionMatrix(), outer.getProjectionMatrix());

    outer.release();
    EXPECT_EQ(g_currentFrameBufferId, 0u);
    EXPECT_EQ(g_painter->getResolution(), Size(Width, Height));
    EXPECT_EQ(g_painter->getProjectionMatrix(), windowProjection);
    // Starts at -1 so that a query that wrote nothing could not pass for the window's 0. This asks
    // GL itself, as g_currentFrameBufferId is the program's own record and could disagree.
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
}

TEST_F(FrameBufferTest, UnbalancedBindAndReleaseAreLoggedAndIgnored)
{
    FrameBuffer frame;
    frame.resize(Size(20, 10));
    LogCapture log;

    frame.release();
    EXPECT_EQ(g_currentFrameBufferId, 0u);
    EXPECT_EQ(g_painter->getResolution(), Size(Width, Height));

    // Had the second bind saved state as well, it would have saved the frame's own id, and a
    // single release would lead back into the frame instead of the window.
    frame.bind();
    frame.bind();
    EXPECT_EQ(g_currentFrameBufferId, frame.getId());
    frame.release();
    // The second bind saved nothing: one release is back at the window.
    EXPECT_EQ(g_currentFrameBufferId, 0u);
    EXPECT_EQ(g_painter->getResolution(), Size(Width, Height));
    frame.release();
    EXPECT_EQ(g_painter->getResolution(), Size(Width, Height));

    // One error for each misuse, in the order made: the release before any bind, the second bind,
    // and the release after the frame was already let go.
    const auto errors = log.errors();
    ASSERT_EQ(errors.size(), 3u) << log.all();
    EXPECT_NE(errors[0].find("released without a bind"), std::string::npos);
    EXPECT_NE(errors[1].find("already bound"), std::string::npos);
    EXPECT_NE(errors[2].find("released without a bind"), std::string::npos);
}

TEST_F(FrameBufferTest, BindClearsOrFillsWithItsColour)
{
    struct Case
    {
        const char* name;
        Color color;
        bool clearOnBind;
        // Packed with red in the lowest byte: 10, 200, 30, 255 are 0x0a, 0xc8, 0x1e, 0xff, which
        // reads as 0xff1ec80a.
        uint32_t expected;
    };
    const Case cases[] = {
        {"transparent clears", Color::alpha, true, 0x00000000u},
        {"a colour fills", Color(10, 200, 30, 255), true, 0xff1ec80au},
        {"no clear keeps the picture", Color(10, 200, 30, 255), false, patternPixel(3, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new frame for each case, already holding the pattern, so a clear has something to
        // replace and a kept picture can be recognised.
        FrameBufferPtr frame = patternFrame(8, 4);
        frame->setColor(c.color);
        frame->setClearOnBind(c.clearOnBind);
        // Nothing is drawn between the two calls, so any change to the picture comes from the bind
        // alone.
        frame->bind();
        frame->release();
        EXPECT_EQ(rgba(readPixels(frame->getId(), 4, Rect(3, 2, 1, 1))[0]), rgba(c.expected));
    }
}

TEST_F(FrameBufferTest, DrawCompositesThePreparedQuad)
{
    const FrameBufferPtr frame = patternFrame(4, 3);
    struct Case
    {
        const char* name;
        // An empty rectangle selects the whole texture.
        Rect src;
        uint8_t flip;
        // Source pixel shown at destination (x, y) of a 4 x 3 quad.
        int (*sourceX)(int x);
        int (*sourceY)(int y);
        // Size and place of the quad before it is moved; an empty one stands for the full 4 x 3.
        Rect dest;
    };
    // The mirrored cases count back from the last column or row: with 4 columns x = 0 shows column
    // 3, and with 3 rows y = 0 shows row 2. The 7 is passed as a flip value that has no mirroring,
    // so its mapping is the plain one.
    const Case cases[] = {
        {"whole texture", Rect(), FrameBuffer::NoFlip, [](int x) { return x; }, [](int y) { return y; }, Rect()},
        {"mirrored horizontally", Rect(), FrameBuffer::FlipHorizontal, [](int x) { return 3 - x; },
         [](int y) { return y; }, Rect()},
        {"mirrored vertically", Rect(), FrameBuffer::FlipVertical, [](int x) { return x; }, [](int y) { return 2 - y; },
         Rect()},
        {"unknown flip draws as none", Rect(), 7, [](int x) { return x; }, [](int y) { return y; }, Rect()},
        {"source part", Rect(1, 1, 2, 2), FrameBuffer::NoFlip, [](int x) { return x + 1; }, [](int y) { return y + 1; },
         Rect(0, 0, 2, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Wipes the quad of the previous case, which lies at the same place and could otherwise
        // pass for this one's.
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        const Rect dest = c.dest.isValid() ? c.dest : Rect(0, 0, 4, 3);
        // The quad is moved away from the origin so that a lost destination offset would show up
        // as wrong pixels.
        frame->prepare(dest.translated(10, 20), c.src, Color::alpha, c.flip);
        g_painter->resetState();
        // The comparison includes alpha, so it has to be written. This comes after the reset so
        // that the reset cannot undo it.
        g_painter->setAlphaWriting(true);
        frame->draw();
        const auto shown = readPixels(0, Height, dest.translated(10, 20));
        // Rows come top first, dest.width() pixels each. For the source part the quad is 2 wide,
        // so (1, 1) is index 3 and has to show pattern pixel (2, 2).
        for (int y = 0; y < dest.height(); ++y)
            for (int x = 0; x < dest.width(); ++x)
                EXPECT_EQ(rgba(shown[std::size_t(y * dest.width() + x)]),
                          rgba(patternPixel(c.sourceX(x), c.sourceY(y))))
                    << "at " << x << "," << y;
    }
}

TEST_F(FrameBufferTest, DrawUsesItsCompositionModeAndRestoresNormal)
{
    const FrameBufferPtr frame = patternFrame(4, 3);
    frame->prepare(Rect(0, 0, 4, 3), Rect());
    // With Replace and no blending the window receives the frame's pixels as they are, whatever
    // was there before. Both settings belong to the frame, so draw has to put the painter back to
    // Normal and switch blending on again.
    frame->setCompositionMode(CompositionMode::Replace);
    frame->setDisableBlend(true);
    frame->draw();
    EXPECT_EQ(g_painter->getCompositionMode(), CompositionMode::Normal);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(rgba(readPixels(0, Height, Rect(2, 1, 1, 1))[0]), rgba(patternPixel(2, 1)));
}

// A frame nothing was drawn into since its transparent clear is not rasterised when composited
// in a state where a transparent texture changes no pixel; every other frame is drawn.
TEST_F(FrameBufferTest, ANothingDrawnFrameIsCompositedWithoutADrawAndTheSamePixels)
{
    constexpr int W = 16;
    constexpr int H = 12;
    // Different seeds give different patterns, so a pixel tells whether it came from the
    // background or from the frame.
    const TexturePtr background = patternTexture(W, H, 7);
    const TexturePtr content = patternTexture(W, H, 1);
    const uint32_t white = 0xffffffffu;
    const uint32_t opaqueBlack = 0xff000000u;
    struct Case
    {
        const char* name;
        // Makes the frame's picture after a transparent clear; may change the composite state.
        std::function<void(FrameBuffer&)> make;
        // True when draw must issue exactly one draw call, false when it must issue none.
        bool drawn;
        // The pixel at (x, y) afterwards.
        std::function<uint32_t(int, int)> expected;
    };
    const auto unchanged = [](int x, int y) { return patternPixel(x, y, 7); };
    // Clears by the bind alone. Once setClearOnBind(false) is set the same pair leaves the picture
    // untouched, which later cases use to show that a plain bind does not change whether the frame
    // counts as empty.
    const auto clearOnly = [](FrameBuffer& frame) {
        frame.bind();
        frame.release();
    };
    const auto drawContent = [&](FrameBuffer& frame) {
        frame.bind();
        paint(content, Rect(0, 0, W, H));
        frame.release();
    };
    const Case cases[] = {
        {"cleared, nothing drawn", clearOnly, false, unchanged},
        {"multiplied",
         [&](FrameBuffer& frame) {
             clearOnly(frame);
             frame.setCompositionMode(CompositionMode::Multiply);
         },
         false, unchanged},
        {"added",
         [&](FrameBuffer& frame) {
             clearOnly(frame);
             frame.setCompositionMode(CompositionMode::Add);
         },
         false, unchanged},
        {"bound again without a clear",
         [&](FrameBuffer& frame) {
             clearOnly(frame);
             frame.setClearOnBind(false);
             clearOnly(frame);
         },
         false, unchanged},
        {"drawn into", drawContent, true, [](int x, int y) { return patternPixel(x, y, 1); }},
        {"drawn into, then bound without a clear",
         [&](FrameBuffer& frame) {
             // The second bind neither clears nor draws, so the content from the first is still
             // there and skipping the composite would lose it.
             drawContent(frame);
             frame.setClearOnBind(false);
             clearOnly(frame);
         },
         true, [](int x, int y) { return patternPixel(x, y, 1); }},
        {"filled with a colour",
         [&](FrameBuffer& frame) {
             // Set before the bind, which does the filling. The frame then has a picture although
             // nothing was painted into it.
             frame.setColor(Color::white);
             clearOnly(frame);
         },
         true, [&](int, int) { return white; }},
        {"replacing",
         [&](FrameBuffer& frame) {
             // Replace copies the transparent pixels over the background, so even an empty frame
             // changes the window and must be drawn. Switching blending off in the next case has
             // the same effect.
             clearOnly(frame);
             frame.setCompositionMode(CompositionMode::Replace);
         },
         true, [](int, int) { return 0u; }},
        {"without blending",
         [&](FrameBuffer& frame) {
             clearOnly(frame);
             frame.setDisableBlend(true);
         },
         true, [](int, int) { return 0u; }},
        {"through a program of its own",
         [&](FrameBuffer& frame) {
             // The solid colour program takes the painter's colour and not the texture, so an
             // empty frame still paints white. The colour is set to white just before the draw.
             clearOnly(frame);
             g_painter->setShaderProgram(g_painter->getSolidColorProgram().get());
         },
         true, [&](int, int) { return white; }},
        {"subtracted",
         [&](FrameBuffer& frame) {
             // Source minus destination with a source of zero goes below zero and is clamped to 0,
             // so the background is wiped rather than kept.
             clearOnly(frame);
             g_painter->setBlendEquation(GL_FUNC_SUBTRACT);
         },
         true, [](int, int) { return 0u; }},
        {"cleared without alpha",
         [&](FrameBuffer& frame) {
             // With alpha writing off the clear zeroes the colours but leaves the opaque alpha of
             // the content, so the frame is solid black and covers the background.
             drawContent(frame);
             frame.setAlphaWriting(false);
             clearOnly(frame);
         },
         true, [&](int, int) { return opaqueBlack; }},
        {"cleared inside a clip rectangle",
         [&](FrameBuffer& frame) {
             // Content goes in first so that what the clear misses can be seen. Columns 0 to 7 are
             // cleared and let the background through, while 8 to 15 keep the content, so the
             // frame is not empty. The clip is dropped before the composite, or the right half
             // would not be drawn.
             drawContent(frame);
             // The clip covers the window's left half, whose rows hold the whole frame.
             g_painter->setClipRect(Rect(0, 0, W / 2, Height));
             clearOnly(frame);
             g_painter->resetClipRect();
         },
         true, [](int x, int y) { return x < W / 2 ? patternPixel(x, y, 7) : patternPixel(x, y, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases leave a shader program or a blend equation behind in the painter, which would
        // spoil the next background.
        g_painter->resetState();
        g_painter->setAlphaWriting(true);
        paint(background, Rect(0, 0, W, H));
        FrameBuffer frame;
        frame.resize(Size(W, H));
        frame.prepare(Rect(0, 0, W, H), Rect());
        // Runs after the background is painted and the reset is done, so painter state set by the
        // case is still in force when the frame is composited.
        c.make(frame);
        g_painter->setColor(Color::white);

        // Counted only from here, so that the draws that made the picture are left out.
        const uint64_t before = g_painter->getDrawCallCount();
        frame.draw();
        EXPECT_EQ(g_painter->getDrawCallCount() - before, c.drawn ? 1u : 0u);

        g_painter->resetState();
        const auto shown = readPixels(0, Height, Rect(0, 0, W, H));
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                ASSERT_EQ(rgba(shown[std::size_t(y * W + x)]), rgba(c.expected(x, y))) << "at " << x << "," << y;
    }

    // The skipped composite leaves exactly the pixels that really drawing the cleared texture gives.
    g_painter->resetState();
    g_painter->setAlphaWriting(true);
    paint(background, Rect(0, 0, W, H));
    FrameBuffer frame;
    frame.resize(Size(W, H));
    frame.prepare(Rect(0, 0, W, H), Rect());
    clearOnly(frame);
    frame.draw();
    const auto skipped = readPixels(0, Height, Rect(0, 0, W, H));
    const uint64_t before = g_painter->getDrawCallCount();
    // Draws the frame's cleared texture by hand over the same pixels. The call count proves that
    // this one really was drawn, so equal pixels show that the skip loses nothing.
    paint(frame.getTexture(), Rect(0, 0, W, H));
    ASSERT_EQ(g_painter->getDrawCallCount() - before, 1u);
    EXPECT_EQ(readPixels(0, Height, Rect(0, 0, W, H)), skipped);
}

// Gives each test its own empty write directory, and a way to take a shot and get the written file
// back as an image.
class ScreenshotTest : public FrameBufferTest
{
protected:
    static constexpr int FrameWidth = 12;
    static constexpr int FrameHeight = 9;

    void SetUp() override
    {
        FrameBufferTest::SetUp();
        // SetUp runs for every test, but a static local is initialised once per process, so the
        // resources are set up a single time and only the write directory changes between tests.
        static const bool filesReady = [] {
            g_resources.init("test_atlas");
            return true;
        }();
        (void)filesReady;
        ASSERT_TRUE(g_resources.setWriteDir(m_dir.path().string()));
    }

    // Runs the posted read-back, then waits for the worker's file: it is complete once two
    // reads agree and it decodes.
    ImagePtr shoot(FrameBuffer& frame, const std::string& name, uint16_t x, uint16_t y)
    {
        // The name must be new within the test, or an older file could satisfy the wait below.
        frame.doScreenshot(name, x, y);
        g_mainDispatcher.poll();
        const auto file = m_dir / name;
        ImagePtr image;
        std::string last;
        // The first non-empty read only fills last, so at least two equal reads come before a
        // decode, and a file caught half written is tried again. On a timeout image stays null,
        // which callers have to check.
        testing_fs::waitFor(
            [&] {
                const std::string bytes = std::filesystem::exists(file) ? testing_fs::readText(file) : std::string();
                const bool settled = !bytes.empty() && bytes == last;
                last = bytes;
                if (settled) image = Image::decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
                return image != nullptr;
            },
            std::chrono::seconds(5));
        return image;
    }

    testing_fs::TempDir m_dir;
};

TEST_F(ScreenshotTest, WritesTheCroppedFrameTopRowFirstAndOpaque)
{
    // Half-transparent pixels come out opaque.
    const FrameBufferPtr frame = patternFrame(FrameWidth, FrameHeight);
    struct Case
    {
        // Pixels taken off the width and the height, not the position of the crop.
        uint16_t x, y;
    };
    for (const Case c : {Case{0, 0}, Case{6, 6}, Case{3, 0}, Case{0, 3}}) {
        SCOPED_TRACE(std::to_string(c.x) + "x" + std::to_string(c.y));
        // Each crop writes its own file, as shoot would otherwise pick up the previous one.
        const std::string name = "shot" + std::to_string(c.x) + "_" + std::to_string(c.y) + ".png";
        const ImagePtr image = shoot(*frame, name, c.x, c.y);
        ASSERT_TRUE(image);
        const int width = FrameWidth - c.x;
        const int height = FrameHeight - c.y;
        ASSERT_EQ(image->getSize(), Size(width, height));
        // GL reads from (x / 3, 2y / 3) counted from the bottom row.
        const int left = c.x / 3;
        // Turns GL's bottom-up row into one counted from the top. A crop of 6 by 6 leaves 6 x 3
        // pixels with left = 2 and top = 9 - 4 - 3 = 2: rows 4 to 6 from the bottom are rows 2 to
        // 4 from the top.
        const int top = FrameHeight - (c.y * 2 / 3) - height;
        const auto* pixels = reinterpret_cast<const uint32_t*>(image->getPixelData());
        for (int py = 0; py < height; ++py)
            for (int px = 0; px < width; ++px)
                ASSERT_EQ(rgba(pixels[py * width + px]), rgba(patternPixel(left + px, top + py)))
                    << "at " << px << "," << py;
    }
}

TEST_F(ScreenshotTest, AlphaIsWrittenOpaque)
{
    auto frame = std::make_shared<FrameBuffer>();
    frame->resize(Size(8, 8));
    frame->setColor(Color(0, 0, 0, 0));
    frame->bind();
    frame->release();
    const ImagePtr image = shoot(*frame, "clear.png", 0, 0);
    ASSERT_TRUE(image);
    // Alpha is the highest byte, so a fully transparent black pixel must come out as 0xff000000.
    for (std::size_t i = 0; i < image->getPixelCount(); ++i)
        ASSERT_EQ(rgba(reinterpret_cast<const uint32_t*>(image->getPixelData())[i]), rgba(0xff000000u));
}

// A pool frame buffer makes its storage when first drawn: shot before that, it gives the picture
// its cleared storage would, without reading from a frame buffer that has nothing attached.
TEST_F(ScreenshotTest, AFrameBufferNotDrawnYetShootsItsClearedPicture)
{
    FrameBuffer frame;
    // Set before the resize, which then records the size without making storage.
    frame.setStorageOnFirstUse(true);
    frame.resize(Size(8, 8));
    ASSERT_FALSE(frame.hasStorage());
    // GL keeps errors until they are asked for, one per call. Draining them first makes the check
    // after the shot speak for the shot alone.
    while (glGetError() != GL_NO_ERROR) {
    }
    const ImagePtr image = shoot(frame, "unused.png", 0, 0);
    ASSERT_TRUE(image);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // Taking the shot must not create the storage as a side effect.
    EXPECT_FALSE(frame.hasStorage());
    ASSERT_EQ(image->getSize(), Size(8, 8));
    for (std::size_t i = 0; i < image->getPixelCount(); ++i)
        ASSERT_EQ(rgba(reinterpret_cast<const uint32_t*>(image->getPixelData())[i]), rgba(0xff000000u));
}

TEST_F(ScreenshotTest, RefusedNamesAndEmptyCropsWriteNothing)
{
    const FrameBufferPtr frame = patternFrame(FrameWidth, FrameHeight);
    // A known entry for the listing at the end: finding exactly this one shows that the right
    // directory was read and that nothing was added.
    std::filesystem::create_directory(m_dir / "taken");
    struct Case
    {
        std::string name;
        uint16_t x, y;
        const char* error; // null: nothing logged
    };
    // An empty name is ignored without a message. Names with a separator and the parent directory
    // are refused, which keeps files inside the write directory. A crop of 13 from 12 columns, or
    // 600 from 9 rows, leaves no pixels to write.
    const Case cases[] = {
        {"", 0, 0, nullptr},
        {"../up.png", 0, 0, "Can't do map screenshot: '../up.png' is not a plain file name"},
        {"sub/in.png", 0, 0, "Can't do map screenshot: 'sub/in.png' is not a plain file name"},
        {"/root.png", 0, 0, "Can't do map screenshot: '/root.png' is not a plain file name"},
        {"..", 0, 0, "Can't do map screenshot: '..' is not a plain file name"},
        {"wide.png", 13, 0, "Can't do map screenshot: nothing left of a 12x9 frame cropped by 13x0"},
        {"tall.png", 0, 600, "Can't do map screenshot: nothing left of a 12x9 frame cropped by 0x600"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        frame->doScreenshot(c.name, c.x, c.y);
        // Runs whatever the call posted, so an error raised at either point is in the log before
        // it is compared.
        g_mainDispatcher.poll();
        if (c.error)
            EXPECT_EQ(log.errors(), std::vector<std::string>{c.error});
        else
            EXPECT_TRUE(log.empty()) << log.all();
    }
    // Where the first refused name would have ended up, outside the directory listed below.
    EXPECT_FALSE(std::filesystem::exists(m_dir.path().parent_path() / "up.png"));
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.path()))
        written.push_back(entry.path().filename().string());
    EXPECT_EQ(written, std::vector<std::string>{"taken"});
}

TEST_F(ScreenshotTest, AWriteFailureIsLogged)
{
    const FrameBufferPtr frame = patternFrame(FrameWidth, FrameHeight);
    // The name is plain and so is accepted, but a directory already holds it, so the failure comes
    // when the file is written.
    std::filesystem::create_directory(m_dir / "taken");
    LogCapture log;
    frame->doScreenshot("taken", 0, 0);
    g_mainDispatcher.poll();
    // The worker's log line reaches the history through the event dispatcher.
    ASSERT_TRUE(testing_fs::waitFor(
        [&] {
            g_dispatcher.poll();
            return !log.errors().empty();
        },
        std::chrono::seconds(5)));
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the rest of the message open.
    EXPECT_EQ(log.errors()[0].rfind("Can't do map screenshot: ", 0), 0u) << log.all();
}

} // namespace
