/*
 * Draws through the global painter onto a small offscreen surface, then reads pixels and GL state
 * back to see what really happened. A test sets the painter's state, submits a coordinate buffer
 * and compares single pixels, mostly just inside and just outside the expected edge. The painter
 * remembers state to save GL calls, so several tests change something behind its back or between
 * draws to catch a stale record. Blended colours are compared with a tolerance of one step per
 * channel.
 */
#include <functional>
#include <thread>

#include "framework/graphics/coordsbuffer.h"
#include "framework/graphics/framebuffer.h"
#include "framework/graphics/image.h"
#include "framework/graphics/paintershaderprogram.h"
#include "framework/graphics/shadermanager.h"
#include "framework/graphics/texture.h"
#include "framework/painter/painterfixture.h"
#include "framework/platform/platformwindow.h"

namespace {

// Without texture coordinates the painter fills the rectangle with its current colour.
CoordsBuffer rectCoords(const Rect& rect)
{
    CoordsBuffer coords;
    coords.addRect(rect);
    return coords;
}

// Rectangles include their last pixel, hence the minus one.
const Rect fullSurface(Point(0, 0), Point(PainterTest::Width - 1, PainterTest::Height - 1));

// Pixels are packed with red in the lowest byte and alpha in the highest, so opaque red is
// 0xff0000ff.
constexpr uint32_t red = 0xff0000ff;
constexpr uint32_t green = 0xff00ff00;
constexpr uint32_t blue = 0xffff0000;
constexpr uint32_t white = 0xffffffff;

// Gives the largest difference among the four channels, so that one limit covers them all:
// 0xff808080 and 0xff7f8080 are 1 apart. The bytes become int before the subtraction, which would
// otherwise wrap around for negative differences.
int channelDistance(uint32_t a, uint32_t b)
{
    int worst = 0;
    for (int shift = 0; shift < 32; shift += 8)
        worst =
            std::max(worst, std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)));
    return worst;
}

} // namespace

TEST_F(PainterTest, GraphicsStartUpReadsTheContext)
{
    EXPECT_TRUE(g_graphics.isInitialized());
    EXPECT_FALSE(g_graphics.getRenderer().empty());
    EXPECT_FALSE(g_graphics.getVersion().empty());
    EXPECT_GE(g_graphics.getMaxTextureSize(), 64);
    EXPECT_EQ(g_graphics.getAlphaBits(), 8);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(g_painter->getResolution(), Size(Width, Height));
    // The viewport is asked from GL itself, which shows that the painter's resolution really
    // reached it.
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{0, 0, Width, Height}));
    for (const auto* program : {g_painter->getTexturedProgram().get(), g_painter->getSolidColorProgram().get(),
                                g_painter->getReplaceColorProgram().get(), g_painter->getLineProgram().get()})
        EXPECT_TRUE(program->isLinked());
}

TEST_F(PainterTest, StartUpLogsGpuAndVersion)
{
    // A second start replaces the painter and logs the strings again.
    const LogCapture log;
    // Runs on the context that is already current; the capture above must exist first to see the
    // lines.
    g_graphics.init();
    EXPECT_TRUE(log.contains("GPU " + g_graphics.getRenderer())) << log.all();
    EXPECT_TRUE(log.contains("OpenGL " + g_graphics.getVersion())) << log.all();
    ASSERT_NE(g_painter, nullptr);
    EXPECT_EQ(g_painter->getResolution(), g_window.getSize());
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], g_window.getWidth());
    EXPECT_EQ(viewport[3], g_window.getHeight());
    // The start took the window's size, so the size used by the painter tests is put back.
    g_painter->setResolution(Size(Width, Height));
}

TEST_F(PainterTest, RestartOnANewContextDrawsWithTheNewPrograms)
{
    // The textured program, the first one a painter makes, stays bound after this draw;
    // the layer then goes down with its context, and the next context reuses the names.
    {
        // The inner block releases the texture while the context that owns it still exists.
        const TexturePtr texture = makeTexture(1, 1, {red});
        g_painter->setTexture(texture);
        CoordsBuffer coords;
        coords.addRect(fullSurface, Rect(Point(0, 0), Point(0, 0)));
        g_painter->drawCoords(coords);
    }
    // The graphics layer goes down while its context is still there, since its GL objects belong
    // to it.
    g_graphics.terminate();
    // Destroys the old context before the new one is made. The assignment alone would build the
    // new one first and have both alive at once.
    s_context.reset();
    s_context = std::make_unique<EglContext>(Width, Height);
    ASSERT_TRUE(s_context->isValid()) << s_context->error();
    startGraphics();

    clear(0, 0, 0, 255);
    const TexturePtr texture = makeTexture(1, 1, {green});
    g_painter->setTexture(texture);
    CoordsBuffer coords;
    coords.addRect(fullSurface, Rect(Point(0, 0), Point(0, 0)));
    g_painter->drawCoords(coords);
    // Had a remembered program or texture name survived the restart, binding the equal new name
    // could have been skipped and the pixel would not be green.
    EXPECT_EQ(pixelAt(50, 40), green) << rgba(pixelAt(50, 40));
}

TEST_F(PainterTest, FilledRectCoversExactlyItsPixels)
{
    g_painter->setColor(Color(255, 0, 0));
    g_painter->drawCoords(rectCoords(Rect(Point(0, 0), Point(9, 9))));

    const auto pixels = readPixels();
    // Counting red over the whole surface catches stray pixels outside the square as well: no gap
    // inside and exactly 10 * 10 in total leave room for none.
    int filled = 0;
    for (int y = 0; y < Height; ++y) {
        for (int x = 0; x < Width; ++x) {
            const bool inside = x <= 9 && y <= 9;
            const uint32_t pixel = pixels[static_cast<std::size_t>(y * Width + x)];
            // The mask drops alpha and compares only the colour.
            if ((pixel & 0xffffff) == (red & 0xffffff))
                ++filled;
            else
                EXPECT_FALSE(inside) << "unfilled at " << x << "," << y << ": " << rgba(pixel);
        }
    }
    EXPECT_EQ(filled, 100);
}

TEST_F(PainterTest, ClipRectBecomesFlippedScissor)
{
    g_painter->setClipRect(Rect(Point(10, 20), Point(29, 39)));
    GLint box[4] = {};
    glGetIntegerv(GL_SCISSOR_BOX, box);
    // GL counts rows from the bottom. The clip rectangle ends after row 39, which is 40 from the
    // top, so its box starts at Height - 40; columns 10 to 29 and rows 20 to 39 make it 20 by 20.
    EXPECT_EQ(std::vector<GLint>(box, box + 4), (std::vector<GLint>{10, Height - 40, 20, 20}));
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));

    g_painter->setColor(Color(0, 255, 0));
    g_painter->drawCoords(rectCoords(fullSurface));
    EXPECT_EQ(pixelAt(10, 20), green);
    EXPECT_EQ(pixelAt(29, 39), green);
    // These four pixels lie just beyond the left, top, right and bottom edges.
    EXPECT_EQ(pixelAt(9, 20) & 0xffffff, 0u);
    EXPECT_EQ(pixelAt(10, 19) & 0xffffff, 0u);
    EXPECT_EQ(pixelAt(30, 39) & 0xffffff, 0u);
    EXPECT_EQ(pixelAt(29, 40) & 0xffffff, 0u);

    // Resetting both switches the test off and widens the box to the whole surface.
    g_painter->resetClipRect();
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ(std::vector<GLint>(box, box + 4), (std::vector<GLint>{0, 0, Width, Height}));
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
}

TEST_F(PainterTest, EachCompositionModeBlendsAsItsTableSays)
{
    // Source (200, 100, 50, 128) over background (100, 150, 200, 64).
    struct Case
    {
        const char* name;
        CompositionMode mode;
        uint32_t expected;
    };
    const auto pack = [](uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; };
    // Worked for red, with the source alpha 128/255 being about 0.502: normal gives 200 * 0.502 +
    // 100 * 0.498 = 150, and light scales the background to 100 * 200 / 255 = 78. Destination
    // blending weighs by the background's alpha of 0.251 instead: 200 * 0.749 + 100 * 0.251 = 175.
    // In normal mode the alphas simply add up, 128 + 64 = 192.
    const Case cases[] = {
        {"normal", CompositionMode::Normal, pack(150, 125, 125, 192)},
        {"multiply", CompositionMode::Multiply, pack(128, 134, 139, 64)},
        {"add", CompositionMode::Add, pack(65, 152, 201, 96)},
        {"replace", CompositionMode::Replace, pack(200, 100, 50, 128)},
        {"destination blending", CompositionMode::DestBlending, pack(175, 113, 88, 112)},
        {"light", CompositionMode::Light, pack(78, 59, 39, 32)},
    };
    for (const auto& c : cases) {
        // The table checks alpha too, which the painter leaves unwritten by default. It is
        // switched on before the clear because GL applies the colour mask to clears as well.
        g_painter->setAlphaWriting(true);
        clear(100, 150, 200, 64);
        g_painter->setCompositionMode(c.mode);
        g_painter->setColor(Color(200, 100, 50, 128));
        g_painter->drawCoords(rectCoords(Rect(Point(0, 0), Point(3, 3))));
        const uint32_t pixel = pixelAt(1, 1);
        // One step of slack allows for the rounding of the blend.
        EXPECT_LE(channelDistance(pixel, c.expected), 1)
            << c.name << ": expected " << rgba(c.expected) << ", got " << rgba(pixel);
        EXPECT_EQ(pixelAt(5, 5), pack(100, 150, 200, 64)) << c.name << ": background touched";
    }
}

TEST_F(PainterTest, OpacityScalesTheSourceAlpha)
{
    g_painter->setColor(Color(255, 255, 255));
    g_painter->setOpacity(0.5f);
    g_painter->drawCoords(rectCoords(Rect(Point(0, 0), Point(3, 3))));
    // White at half opacity over black is 127.5, which may round either way. Alpha stays at 255
    // because it is not written.
    EXPECT_LE(channelDistance(pixelAt(0, 0), 0xff808080), 1) << rgba(pixelAt(0, 0));
}

TEST_F(PainterTest, ConsecutiveDrawsOfOneProgramTakeEachItsOwnColour)
{
    // Only the colour and opacity uniforms change between the draws.
    struct Draw
    {
        Rect rect;
        Color color;
        float opacity;
        uint32_t expected;
    };
    const Draw draws[] = {
        {Rect(Point(0, 0), Point(9, 9)), Color(255, 0, 0), 1.0f, red},
        {Rect(Point(20, 0), Point(29, 9)), Color(0, 255, 0), 1.0f, green},
        {Rect(Point(40, 0), Point(49, 9)), Color(255, 255, 255), 0.5f, 0xff808080},
    };
    // Each read finishes the frame drawn so far before the next draw.
    for (const Draw& d : draws) {
        g_painter->setColor(d.color);
        g_painter->setOpacity(d.opacity);
        g_painter->drawCoords(rectCoords(d.rect));
        // Five pixels in from the left and top is well inside each 10x10 square, and the squares
        // do not overlap.
        const uint32_t pixel = pixelAt(d.rect.left() + 5, 5);
        EXPECT_LE(channelDistance(pixel, d.expected), 1)
            << "at " << d.rect.left() << ": expected " << rgba(d.expected) << ", got " << rgba(pixel);
    }
}

TEST_F(PainterTest, UnknownCompositionModeKeepsTheBlendFunction)
{
    // Light is set first because its factors differ from the normal ones, so a silent fall back to
    // normal would show.
    g_painter->setCompositionMode(CompositionMode::Light);
    g_painter->setCompositionMode(static_cast<CompositionMode>(7));
    GLint source = 0;
    GLint destination = 0;
    glGetIntegerv(GL_BLEND_SRC_RGB, &source);
    glGetIntegerv(GL_BLEND_DST_RGB, &destination);
    EXPECT_EQ(source, GL_ZERO);
    EXPECT_EQ(destination, GL_SRC_COLOR);
    // A known mode must still take effect after the unknown one.
    g_painter->setCompositionMode(CompositionMode::Normal);
    glGetIntegerv(GL_BLEND_SRC_RGB, &source);
    EXPECT_EQ(source, GL_SRC_ALPHA);
}

TEST_F(PainterTest, SameResolutionWithAnotherProjectionChangesNothing)
{
    const Matrix3 before = g_painter->getProjectionMatrix();
    // With the size unchanged the call has no effect and the projection passed along is ignored,
    // so a caller cannot use it to swap only the projection.
    g_painter->setResolution(Size(Width, Height), Matrix3({1, 0, 0, 0, 1, 0, 0.5f, 0.5f, 1}));
    EXPECT_TRUE(g_painter->getProjectionMatrix() == before);

    // A new size with the identity takes the orthographic projection of that size.
    g_painter->setResolution(Size(50, 40));
    EXPECT_TRUE(g_painter->getProjectionMatrix() == Matrix3::orthographic(Size(50, 40)));
    g_painter->setResolution(Size(Width, Height));
    EXPECT_TRUE(g_painter->getProjectionMatrix() == before);
}

TEST_F(PainterTest, TexturedQuadSamplesTheRightTexels)
{
    // 2x2 texels scaled to an 8x8 quad at (20, 10): each texel a 4x4 block.
    const TexturePtr texture = makeTexture(2, 2, {red, green, blue, white});
    g_painter->setTexture(texture);
    // The painter takes the matrix registered under the texture's matrix id, which turns texel
    // positions into texture coordinates.
    EXPECT_EQ(g_painter->getTextureMatrix(), Texture::getTextureMatrix(texture->getTextureMatrixId()));
    CoordsBuffer coords;
    coords.addRect(Rect(Point(20, 10), Point(27, 17)), Rect(Point(0, 0), Point(1, 1)));
    g_painter->drawCoords(coords);

    struct Probe
    {
        int x, y;
        uint32_t expected;
    };
    // The probes sit on the block borders: column 23 is the last red one and 24 the first green
    // one. Column 28 and row 18 are the first outside the quad and stay black.
    for (const Probe& p : {Probe{20, 10, red}, Probe{23, 13, red}, Probe{24, 10, green}, Probe{27, 13, green},
                           Probe{20, 14, blue}, Probe{23, 17, blue}, Probe{24, 14, white}, Probe{27, 17, white},
                           Probe{28, 10, 0xff000000u}, Probe{20, 18, 0xff000000u}})
        EXPECT_EQ(pixelAt(p.x, p.y), p.expected) << p.x << "," << p.y << ": " << rgba(pixelAt(p.x, p.y));

    // The painter's colour tints the texels.
    clear(0, 0, 0, 255);
    // Tinting multiplies the channels: the white texel turns red, and the green one, having no
    // red, turns black.
    g_painter->setColor(Color(255, 0, 0));
    g_painter->drawCoords(coords);
    EXPECT_EQ(pixelAt(25, 15) & 0xffffff, red & 0xffffff);
    EXPECT_EQ(pixelAt(25, 11) & 0xffffff, 0u);

    // Forgetting the texture makes no GL call: GL keeps it bound.
    g_painter->setTexture(nullptr);
    EXPECT_EQ(g_painter->getTextureId(), 0u);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), texture->getId());
}

// Textures and frame buffers bind textures of their own to upload or set parameters; the
// painter must not take its chosen texture for still bound.
TEST_F(PainterTest, TextureBoundBehindThePainterIsNotDrawnInstead)
{
    // Two different colours make it visible which texture was really sampled.
    const TexturePtr chosen = makeTexture(1, 1, {red});
    const TexturePtr other = makeTexture(1, 1, {green});
    CoordsBuffer coords;
    coords.addRect(Rect(Point(0, 0), Point(3, 3)), Rect(Point(0, 0), Point(0, 0)));
    FrameBuffer frameBuffer;

    struct Case
    {
        const char* name;
        // An action that makes GL bind another texture without going through the painter.
        std::function<void()> bindBehind;
    };
    // The actions flip a flag or grow the size, so each is a real change that cannot be skipped as
    // already done.
    const Case cases[] = {
        {"another texture's repeat", [&] { other->setRepeat(!other->isRepeat()); }},
        {"another texture's smoothing", [&] { other->setSmooth(!other->isSmooth()); }},
        {"a frame-buffer resize",
         [&] { frameBuffer.resize(Size(8 + static_cast<int>(frameBuffer.getSize().width()), 8)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear(0, 0, 0, 255);
        g_painter->setTexture(chosen);
        g_painter->drawCoords(coords);
        // Stops here if the chosen texture was not drawn in the first place, as the check after
        // the action would then mean nothing.
        ASSERT_EQ(pixelAt(1, 1), red) << rgba(pixelAt(1, 1));

        c.bindBehind();
        clear(0, 0, 0, 255);
        // Chooses the same texture as before. A painter that compared it only with its own last
        // choice would skip the bind and sample the other one.
        g_painter->setTexture(chosen);
        g_painter->drawCoords(coords);
        EXPECT_EQ(pixelAt(1, 1), red) << rgba(pixelAt(1, 1));
    }
}

TEST_F(PainterTest, TexturedDrawWithoutTextureDrawsNothing)
{
    CoordsBuffer coords;
    // The buffer has texture coordinates, but no texture is set, so the draw is dropped and the
    // background stays.
    coords.addRect(Rect(Point(0, 0), Point(9, 9)), Rect(Point(0, 0), Point(1, 1)));
    g_painter->drawCoords(coords);
    EXPECT_EQ(pixelAt(5, 5), 0xff000000u);
}

TEST_F(PainterTest, ReplaceColorProgramPaintsOpaqueTexels)
{
    // The transparent texel is white and the opaque one black, so the result shows that alpha
    // decides where to paint and that the texel's own colour is not used.
    const TexturePtr texture = makeTexture(2, 1, {0x00ffffff, 0xff000000});
    g_painter->setTexture(texture);
    g_painter->setShaderProgram(g_painter->getReplaceColorProgram().get());
    // Replace mode writes the shader's output unblended, so blending cannot hide what the program
    // produced.
    g_painter->setCompositionMode(CompositionMode::Replace);
    g_painter->setColor(Color(0, 0, 255));
    CoordsBuffer coords;
    coords.addRect(Rect(Point(0, 0), Point(3, 1)), Rect(Point(0, 0), Point(1, 0)));
    g_painter->drawCoords(coords);
    EXPECT_EQ(pixelAt(0, 0) & 0xffffff, 0u);
    EXPECT_EQ(pixelAt(3, 0), blue);
}

TEST_F(PainterTest, LineStripIsDrawnWithTheLineProgram)
{
    g_painter->setColor(Color(0, 255, 0));
    // The halves put the line through the middle of pixel row 30, so it does not fall on the
    // border between two rows.
    const float vertices[] = {10.5f, 30.5f, 60.5f, 30.5f};
    g_painter->drawLine(vertices, 2, 1);
    EXPECT_EQ(pixelAt(30, 30), green);
    EXPECT_EQ(pixelAt(30, 32) & 0xffffff, 0u);
    // The shared record of the bound program must name the line program after the draw.
    EXPECT_EQ(g_currentProgramId, g_painter->getLineProgram()->getProgramId());
}

TEST_F(PainterTest, ResetStateRestoresTheDefaults)
{
    // These settings are moved away from their defaults, so a value that the reset forgets is
    // noticed below.
    g_painter->setColor(Color(1, 2, 3));
    g_painter->setOpacity(0.25f);
    g_painter->setCompositionMode(CompositionMode::Add);
    g_painter->setBlendEquation(GL_FUNC_REVERSE_SUBTRACT);
    g_painter->setClipRect(Rect(Point(0, 0), Point(4, 4)));
    g_painter->setShaderProgram(g_painter->getLineProgram().get());
    g_painter->setAlphaWriting(true);
    g_painter->setTransformMatrix(Matrix3({1, 0, 0, 0, 1, 0, 5, 5, 1}));

    g_painter->resetState();
    EXPECT_EQ(g_painter->getColor(), Color::white);
    EXPECT_EQ(g_painter->getOpacity(), 1.0f);
    EXPECT_EQ(g_painter->getCompositionMode(), CompositionMode::Normal);
    EXPECT_EQ(g_painter->getBlendEquation(), static_cast<uint32_t>(GL_FUNC_ADD));
    EXPECT_FALSE(g_painter->getClipRect().isValid());
    EXPECT_EQ(g_painter->getShaderProgram(), nullptr);
    EXPECT_FALSE(g_painter->getAlphaWriting());
    EXPECT_TRUE(g_painter->getTransformMatrix() == Matrix3::identity());

    // The painter's own getters could agree while GL still held the old state, so GL is asked too.
    GLint equation = 0;
    glGetIntegerv(GL_BLEND_EQUATION_RGB, &equation);
    EXPECT_EQ(equation, GL_FUNC_ADD);
    GLboolean mask[4] = {};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    // The fourth entry is alpha, which by default is not written, so drawing leaves the surface's
    // alpha alone.
    EXPECT_EQ(mask[3], GL_FALSE);
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
}

TEST_F(PainterTest, TransformMatrixMovesTheDrawing)
{
    g_painter->setColor(Color(255, 0, 0));
    // The shift sits in elements 6 and 7, so corner (0, 0) lands on (40, 30) and the 2x2 square
    // ends at (41, 31).
    g_painter->setTransformMatrix(Matrix3({1, 0, 0, 0, 1, 0, 40, 30, 1}));
    g_painter->drawCoords(rectCoords(Rect(Point(0, 0), Point(1, 1))));
    EXPECT_EQ(pixelAt(40, 30), red);
    EXPECT_EQ(pixelAt(41, 31), red);
    EXPECT_EQ(pixelAt(0, 0) & 0xffffff, 0u);
}

#ifndef NDEBUG
// Built only without NDEBUG, as the thread check aborts only in such builds.
TEST_F(PainterTest, GLOffTheMainThreadAborts)
{
    // The driver runs threads of its own: the child starts afresh instead of forking them.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in a child process, which must die with this text in its error output. The
    // join keeps the child waiting until the worker has made its call; leaving the scope with an
    // unjoined thread would end the process for another reason.
    EXPECT_DEATH(
        {
            std::thread worker([] { g_painter->setClipRect(Rect(Point(0, 0), Point(1, 1))); });
            worker.join();
        },
        "GL called off the main thread");
}
#endif
