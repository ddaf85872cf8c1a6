#pragma once

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/logger.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/image.h"
#include "framework/graphics/painter.h"
#include "framework/graphics/texture.h"
#include "framework/stdext/size.h"

#include "support/eglcontext.h"
#include "support/logcapture.h"

// One GL context and one started graphics layer for the whole suite; each
// test starts from the painter's reset state over a cleared surface. The
// surface is not square so that a flipped axis shows.
class PainterTest : public testing::Test
{
public:
    static constexpr int Width = 100;
    static constexpr int Height = 80;

protected:
    static void SetUpTestSuite()
    {
        s_context = std::make_unique<EglContext>(Width, Height);
        if (!s_context->isValid()) return;
        g_graphics.setViewportSize(Size(Width, Height));
        startGraphics();
    }

    // The painter starts at the window's size; the tests draw on the pbuffer's.
    static void startGraphics()
    {
        g_graphics.init();
        g_painter->setResolution(Size(Width, Height));
    }

    static void TearDownTestSuite()
    {
        if (g_graphics.isInitialized()) g_graphics.terminate();
        s_context.reset();
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_context->isValid()) << "no GL context: " << s_context->error();
        g_painter->resetState();
        g_painter->setTexture(nullptr);
        clear(0, 0, 0, 255);
    }

    // Clears colour and alpha, whatever the painter's alpha writing.
    static void clear(int r, int g, int b, int a)
    {
        const bool alphaWriting = g_painter->getAlphaWriting();
        g_painter->setAlphaWriting(true);
        glClearColor(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        g_painter->setAlphaWriting(alphaWriting);
    }

    // RGBA bytes packed red-low, rows from the top as the painter counts them.
    static std::vector<uint32_t> readPixels()
    {
        std::vector<uint32_t> bottomUp(static_cast<std::size_t>(Width * Height));
        glReadPixels(0, 0, Width, Height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
        std::vector<uint32_t> topDown(bottomUp.size());
        for (int y = 0; y < Height; ++y)
            std::copy_n(bottomUp.begin() + (Height - 1 - y) * Width, Width, topDown.begin() + y * Width);
        return topDown;
    }

    static uint32_t pixelAt(int x, int y)
    {
        uint32_t pixel = 0;
        glReadPixels(x, Height - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &pixel);
        return pixel;
    }

    static inline std::unique_ptr<EglContext> s_context;
};

// A texture of RGBA pixels packed red-low, rows from the top, on the GPU at once.
inline TexturePtr makeTexture(int width, int height, const std::vector<uint32_t>& pixels)
{
    auto image = std::make_shared<Image>(Size(width, height), 4, reinterpret_cast<const uint8_t*>(pixels.data()));
    auto texture = std::make_shared<Texture>(image);
    texture->create();
    return texture;
}

inline std::string rgba(uint32_t pixel)
{
    return std::to_string(pixel & 0xff) + "," + std::to_string((pixel >> 8) & 0xff) + "," +
           std::to_string((pixel >> 16) & 0xff) + "," + std::to_string(pixel >> 24);
}
