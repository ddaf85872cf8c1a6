#include "framework/drawpool/drawpoolfixture.h"

#include <ostream>

#include "framework/graphics/framebuffer.h"

namespace {

const Color red(255, 0, 0);
const Color green(0, 255, 0);
const uint32_t opaqueGreen = green.rgba() | 0xff000000u;
const uint32_t opaqueRed = red.rgba() | 0xff000000u;

// A pixel of the frame buffer's texture, read through its GL name and not through bind, which
// would make the storage and clear it.
uint32_t texel(const FrameBuffer& frameBuffer, int x, int y)
{
    glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer.getId());
    uint32_t pixel = 0x12345678;
    glReadPixels(x, frameBuffer.getSize().height() - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &pixel);
    glBindFramebuffer(GL_FRAMEBUFFER, g_currentFrameBufferId);
    return pixel;
}

void drawRect(const Rect& dest, const Color& color)
{
    CoordsBuffer coords;
    coords.addRect(dest);
    g_painter->setTexture(nullptr);
    g_painter->setColor(color);
    g_painter->drawCoords(coords);
}

struct StorageCase
{
    const char* name;
    bool onFirstUse;
    bool alphaWriting;
};

void PrintTo(const StorageCase& row, std::ostream* out)
{
    *out << row.name;
}

class Storage : public DrawPoolTest, public testing::WithParamInterface<StorageCase>
{
};

// Storage made at the first bind holds what storage made by resize holds: the drawn pixels on
// transparent, also when the binds mask alpha.
TEST_P(Storage, ReadsBackWhatWasDrawn)
{
    const StorageCase& row = GetParam();
    FrameBuffer frame;
    frame.setStorageOnFirstUse(row.onFirstUse);
    frame.setAlphaWriting(row.alphaWriting);
    ASSERT_TRUE(frame.resize(Size(16, 8)));
    EXPECT_FALSE(frame.resize(Size(16, 8))) << "the same size keeps the texture";
    EXPECT_EQ(frame.hasStorage(), !row.onFirstUse);
    EXPECT_EQ(frame.getSize(), Size(16, 8));

    frame.bind();
    drawRect(Rect(2, 2, 4, 4), red);
    frame.release();
    g_painter->resetState();

    ASSERT_TRUE(frame.hasStorage());
    const uint32_t drawn = row.alphaWriting ? opaqueRed : red.rgba() & 0x00ffffffu;
    EXPECT_EQ(texel(frame, 3, 3), drawn);
    EXPECT_EQ(texel(frame, 10, 6), 0u) << "transparent, alpha included";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

INSTANTIATE_TEST_SUITE_P(FrameBuffer, Storage,
                         testing::Values(StorageCase{"AtResize", false, true}, StorageCase{"AtFirstBind", true, true},
                                         StorageCase{"AtResizeAlphaMasked", false, false},
                                         StorageCase{"AtFirstBindAlphaMasked", true, false}));

// Composited before anything was drawn into it, a frame buffer whose storage waits is as
// transparent as a cleared one: it leaves the screen as it was.
TEST_F(DrawPoolTest, AWaitingStorageCompositesAsTransparent)
{
    FrameBuffer frame;
    frame.setStorageOnFirstUse(true);
    frame.resize(Size(Width, Height));
    frame.prepare(Rect(), Rect());
    g_painter->resetState();
    g_painter->setAlphaWriting(true);
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    g_painter->setResolution(Size(Width, Height), Matrix3::orthographic(Size(Width, Height)));
    frame.draw();
    EXPECT_EQ(pixelAt(5, 5), opaqueGreen);
    EXPECT_TRUE(frame.hasStorage());
    g_painter->resetState();
}

// The interface pool is sized by the window at start-up and again by the scripts before its first
// frame: only the last size gets storage, made by the first replay, whose picture reaches the screen.
TEST_F(DrawPoolTest, APoolSizedTwiceBeforeItsFirstFrameMakesStorageOnce)
{
    resetPools();
    DrawPool* ui = g_drawPool.get(DrawPoolType::ForegroundUI);
    ui->setFrameBufferSize(Size(Width / 2, Height / 2));
    const TexturePtr first = ui->getFrameBuffer()->getTexture();
    ui->setFrameBufferSize(Size(Width, Height));
    EXPECT_NE(ui->getFrameBuffer()->getTexture(), first);
    EXPECT_FALSE(ui->getFrameBuffer()->hasStorage()) << "nothing drawn yet";

    fill(DrawPoolType::ForegroundUI, [] { g_drawPool.addFilledRect(Rect(0, 0, 10, 10), red); });
    clearScreen();
    g_drawPool.draw();
    EXPECT_TRUE(ui->getFrameBuffer()->hasStorage());
    EXPECT_EQ(ui->getFrameBuffer()->getSize(), Size(Width, Height));
    EXPECT_EQ(pixelAt(1, 1), opaqueRed);
    EXPECT_EQ(pixelAt(50, 50), 0xff000000u) << "the cleared rest composites as nothing";
    resetPools();
}

} // namespace
