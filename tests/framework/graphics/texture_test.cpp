/*
 * Tests Texture against a real OpenGL ES context, from waiting image to uploaded GL texture to
 * deletion. The test thread is registered as the main thread, and one context serves the whole
 * suite. Uploads are checked by reading pixels and sampling parameters back from GL. Work
 * requested on another thread waits in g_mainDispatcher until a test calls poll, so the state
 * before and after that call shows where the GL work ran.
 */
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <thread>

#include "framework/core/eventdispatcher.h"
#include "framework/core/logger.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/image.h"
#include "framework/graphics/texture.h"
#include "framework/stdext/thread.h"
#include "support/eglcontext.h"

namespace {

// Four bytes without padding, so glReadPixels can write straight into a vector of these.
struct Rgba
{
    uint8_t r, g, b, a;
    bool operator==(const Rgba&) const = default;
};

// OpenGL ES 2 cannot read a texture directly, so the texture is attached to a temporary
// framebuffer and read from there. Afterwards framebuffer 0 is bound, whatever was bound before.
std::vector<Rgba> readTexture(uint32_t id, int width, int height)
{
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, id, 0);
    // If the framebuffer is incomplete, nothing is read and this filler comes back, so a
    // comparison with the real pixels fails.
    std::vector<Rgba> pixels(size_t(width) * height, Rgba{1, 2, 3, 4});
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE)
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    return pixels;
}

// Leaves the texture bound to GL_TEXTURE_2D.
GLint textureParameter(uint32_t id, GLenum name)
{
    GLint value = 0;
    glBindTexture(GL_TEXTURE_2D, id);
    glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
    return value;
}

// Red tells the column and green the row, so a shifted or flipped upload is noticed. Pixel (3, 2)
// is (90, 80, 200, 255). Values wrap on larger images: column 9 gives 270 - 256 = 14.
ImagePtr gradient(int width, int height)
{
    auto image = std::make_shared<Image>(Size(width, height));
    uint8_t* p = image->getPixelData();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x, p += 4) {
            p[0] = uint8_t(x * 30);
            p[1] = uint8_t(y * 40);
            p[2] = 200;
            p[3] = 255;
        }
    return image;
}

class TextureTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Makes the thread that runs the tests count as the main thread; the deletion and upload
        // tests depend on it.
        g_mainThreadId = stdext::getThreadId();
        g_mainDispatcher.init(2);
        // The context must exist before g_graphics.init, and the teardown goes the other way
        // round: graphics first, context last.
        s_gl = new EglContext(16, 16);
        if (s_gl->isValid()) g_graphics.init();
    }
    static void TearDownTestSuite()
    {
        if (g_graphics.isInitialized()) g_graphics.terminate();
        g_mainDispatcher.shutdown();
        delete s_gl;
        s_gl = nullptr;
    }
    void SetUp() override
    {
        // Without a context the tests are skipped, not failed. Graphics is started again in case
        // an earlier test left it shut down.
        if (!s_gl->isValid()) GTEST_SKIP() << "no EGL context";
        if (!g_graphics.isInitialized()) g_graphics.init();
    }

    static inline EglContext* s_gl = nullptr;
};

} // namespace

TEST_F(TextureTest, UploadsOnFirstCreateAndDropsTheImage)
{
    const ImagePtr image = gradient(5, 3);
    // Keeps the pixels for the comparison after the upload, when the texture has let go of its
    // image.
    const std::vector<uint8_t> expected = image->getPixels();
    auto texture = std::make_shared<Texture>(image);
    EXPECT_EQ(texture->getId(), 0u);
    EXPECT_EQ(texture->getSize(), Size(5, 3));
    const uint64_t hashBefore = texture->getHash();

    texture->create();
    ASSERT_NE(texture->getId(), 0u);
    EXPECT_FALSE(texture->getImage());
    EXPECT_NE(texture->getHash(), hashBefore);
    const std::vector<Rgba> pixels = readTexture(texture->getId(), 5, 3);
    // Must hold before memcmp, which reads expected.size() bytes from both sides.
    ASSERT_EQ(pixels.size() * 4, expected.size());
    EXPECT_EQ(std::memcmp(pixels.data(), expected.data(), expected.size()), 0);

    const uint32_t id = texture->getId();
    texture->create(); // nothing waits any more
    EXPECT_EQ(texture->getId(), id);
}

TEST_F(TextureTest, TextureLargerThanTheLimitLogsAndStaysBlank)
{
    const int limit = g_graphics.getMaxTextureSize();
    ASSERT_GT(limit, 0);
    const size_t logged = g_logger.history().size();
    auto texture = std::make_shared<Texture>(std::make_shared<Image>(Size(limit + 1, 10)));
    // The constructor already logs, before any upload. More than one entry may be added, so the
    // checks look at the first new one.
    ASSERT_GT(g_logger.history().size(), logged);
    EXPECT_EQ(g_logger.history()[logged].level, Fw::LogError);
    EXPECT_EQ(g_logger.history()[logged].message,
              fmt::format("Loading texture with size {}x10 failed, the maximum size allowed by the graphics card is "
                          "{}x{}, to prevent crashes the texture will be displayed as a blank texture",
                          limit + 1, limit, limit));
    EXPECT_EQ(texture->getSize(), Size(-1, -1));
    texture->create();
    EXPECT_EQ(texture->getSize(), Size(-1, -1));

    // A texture of normal size still works afterwards. Index 64 * 2 + 3 is column 3 of row 2.
    auto fine = std::make_shared<Texture>(gradient(64, 64));
    fine->create();
    EXPECT_EQ(fine->getSize(), Size(64, 64));
    EXPECT_EQ(readTexture(fine->getId(), 64, 64)[64 * 2 + 3], (Rgba{90, 80, 200, 255}));
}

TEST_F(TextureTest, MatricesAreSharedPerSizeAndOrientation)
{
    const Texture a(gradient(32, 32));
    const Texture b(gradient(32, 32));
    Texture flipped(Size(32, 32));
    flipped.setUpsideDown(true);
    EXPECT_EQ(a.getTextureMatrixId(), b.getTextureMatrixId());
    EXPECT_NE(a.getTextureMatrixId(), flipped.getTextureMatrixId());
    const TextureMatrix* plain = Texture::getTextureMatrix(a.getTextureMatrixId());
    const TextureMatrix* upside = Texture::getTextureMatrix(flipped.getTextureMatrixId());
    ASSERT_TRUE(plain && upside);
    // The matrix turns pixels into texture coordinates by dividing by 32. The flipped one computes
    // 1 - y / 32, so row 0 maps to 1 and row 32 to 0.
    EXPECT_EQ(plain->values(), (Matrix3::DataType{1 / 32.f, 0, 0, 0, 1 / 32.f, 0, 0, 0, 1}));
    EXPECT_EQ(upside->values(), (Matrix3::DataType{1 / 32.f, 0, 0, 0, -1 / 32.f, 0, 0, 1, 1}));
    EXPECT_EQ(plain->hash(), Matrix3(plain->values()).hash());

    // Many sizes later, the first entry is still where it was.
    for (int side = 1; side < 300; ++side) Texture::getTextureMatrixId(Size(side, side + 1), false);
    // Compares the pointers themselves: 299 further sizes must not move an entry that callers may
    // still point to.
    EXPECT_EQ(Texture::getTextureMatrix(a.getTextureMatrixId()), plain);
    EXPECT_FALSE(Texture::getTextureMatrix(60000));
}

TEST_F(TextureTest, SizedTextureHasStorageAtOnce)
{
    // No image has to be waited for, so the id exists without a call to create.
    Texture target(Size(8, 4));
    ASSERT_NE(target.getId(), 0u);
    EXPECT_EQ(textureParameter(target.getId(), GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(textureParameter(target.getId(), GL_TEXTURE_MIN_FILTER), GL_NEAREST);
    EXPECT_EQ(readTexture(target.getId(), 8, 4).size(), 32u);
}

TEST_F(TextureTest, FlagsSetTheSamplingParameters)
{
    auto texture = std::make_shared<Texture>(gradient(16, 16));
    texture->create();
    const uint32_t id = texture->getId();
    texture->setSmooth(true);
    EXPECT_EQ(textureParameter(id, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(textureParameter(id, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    texture->buildHardwareMipmaps();
    EXPECT_TRUE(texture->hasMipmaps());
    // Mipmaps affect just the minifying filter, as GL has no mipmap modes for magnifying.
    EXPECT_EQ(textureParameter(id, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
    texture->setSmooth(false);
    EXPECT_EQ(textureParameter(id, GL_TEXTURE_MIN_FILTER), GL_NEAREST_MIPMAP_NEAREST);
    EXPECT_EQ(textureParameter(id, GL_TEXTURE_MAG_FILTER), GL_NEAREST);
    texture->setRepeat(true);
    EXPECT_EQ(textureParameter(id, GL_TEXTURE_WRAP_S), GL_REPEAT);
    EXPECT_EQ(textureParameter(id, GL_TEXTURE_WRAP_T), GL_REPEAT);

    // An atlas-managed texture keeps its GL filters when its smoothing changes.
    texture->allowAtlasCache();
    EXPECT_TRUE(texture->isAtlasManaged());
    // The flag changes, but GL still reports the GL_NEAREST set before.
    texture->setSmooth(true);
    EXPECT_TRUE(texture->isSmooth());
    EXPECT_EQ(textureParameter(id, GL_TEXTURE_MAG_FILTER), GL_NEAREST);
}

TEST_F(TextureTest, MipmapsAskedBeforeUploadAreBuiltWithIt)
{
    auto texture = std::make_shared<Texture>(gradient(8, 8), true);
    texture->setSmooth(true);
    // There is no GL texture yet, so the request is kept as a flag and carried out by create.
    texture->buildHardwareMipmaps();
    texture->create();
    EXPECT_TRUE(texture->hasFlag(Texture::Flag::buildMipmaps));
    EXPECT_EQ(textureParameter(texture->getId(), GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(TextureTest, DeletionRunsOnTheMainThread)
{
    auto texture = std::make_shared<Texture>(gradient(4, 4));
    texture->create();
    const uint32_t id = texture->getId();
    ASSERT_TRUE(glIsTexture(id));
    // The lambda takes over the last reference, so the destructor runs on the other thread, which
    // has no GL context. join makes sure that it has finished before the check.
    std::thread([moved = std::move(texture)]() mutable { moved.reset(); }).join();
    EXPECT_TRUE(glIsTexture(id)) << "deleted off the main thread";
    // Runs the deletion that the destructor posted.
    g_mainDispatcher.poll();
    EXPECT_FALSE(glIsTexture(id));

    auto onMain = std::make_shared<Texture>(gradient(4, 4));
    onMain->create();
    const uint32_t mainId = onMain->getId();
    onMain.reset();
    EXPECT_FALSE(glIsTexture(mainId));

    // Never uploaded, or graphics already shut down: nothing to delete, nothing posted.
    auto never = std::make_shared<Texture>(gradient(4, 4));
    std::thread([moved = std::move(never)]() mutable { moved.reset(); }).join();
    auto late = std::make_shared<Texture>(gradient(4, 4));
    late->create();
    const uint32_t lateId = late->getId();
    // After this the destructor leaves the GL texture alone. The context itself is still alive, so
    // the test can see the texture, delete it by hand and start graphics again for the tests that
    // follow.
    g_graphics.terminate();
    late.reset();
    EXPECT_TRUE(glIsTexture(lateId));
    glDeleteTextures(1, &lateId);
    g_graphics.init();
}

TEST_F(TextureTest, CreateFromAnotherThreadIsPostedToTheMainThread)
{
    auto texture = std::make_shared<Texture>(gradient(2, 2));
    // The lambda holds its own reference, and the one in the test keeps the texture alive until
    // poll does the upload.
    std::thread([texture] { texture->create(); }).join();
    EXPECT_EQ(texture->getId(), 0u);
    g_mainDispatcher.poll();
    EXPECT_NE(texture->getId(), 0u);
    EXPECT_FALSE(texture->getImage());
}
