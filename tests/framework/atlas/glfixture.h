#pragma once

#include <GLES3/gl3.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/eventdispatcher.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/image.h"
#include "framework/graphics/painter.h"
#include "framework/graphics/texture.h"
#include "framework/stdext/rect.h"
#include "framework/stdext/thread.h"

#include "support/eglcontext.h"

// One GL context, a started graphics layer and this thread as the main and event thread for
// the whole program (a second context in one process would start from stale GL state).
class GLEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        // What workers log waits in g_dispatcher, which the tests poll.
        g_mainThreadId = stdext::getThreadId();
        g_eventThreadId = stdext::getThreadId();
        g_mainDispatcher.init(2);
        g_dispatcher.init(2);
        context = std::make_unique<EglContext>(100, 80);
        if (context->isValid()) g_graphics.init();
    }

    void TearDown() override
    {
        if (g_graphics.isInitialized()) g_graphics.terminate();
        g_mainDispatcher.poll();
        g_mainDispatcher.shutdown();
        g_dispatcher.poll();
        g_dispatcher.shutdown();
        context.reset();
    }

    static inline std::unique_ptr<EglContext> context;
};

inline testing::Environment* const g_glEnvironment = testing::AddGlobalTestEnvironment(new GLEnvironment);

// Each test starts from the painter's reset state, drawing to the window surface.
class GLTest : public testing::Test
{
public:
    static constexpr int Width = 100;
    static constexpr int Height = 80;

protected:
    void SetUp() override
    {
        const auto& context = GLEnvironment::context;
        ASSERT_TRUE(context && context->isValid()) << "no GL context: " << (context ? context->error() : "");
        g_painter->setResolution(Size(Width, Height));
        g_painter->resetState();
        g_painter->setTexture(nullptr);
        g_painter->setAlphaWriting(true);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        g_currentFrameBufferId = 0;
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    // Pixels of `area` (painter coordinates, top row first) of a frame buffer `height` pixels
    // high, packed red-low; GL counts rows from the bottom.
    static std::vector<uint32_t> readPixels(uint32_t fbo, int height, const Rect& area)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        std::vector<uint32_t> bottomUp(std::size_t(area.width()) * area.height());
        glReadPixels(area.left(), height - 1 - area.bottom(), area.width(), area.height(), GL_RGBA, GL_UNSIGNED_BYTE,
                     bottomUp.data());
        glBindFramebuffer(GL_FRAMEBUFFER, g_currentFrameBufferId);
        std::vector<uint32_t> topDown(bottomUp.size());
        for (int y = 0; y < area.height(); ++y)
            std::copy_n(bottomUp.begin() + std::ptrdiff_t(area.height() - 1 - y) * area.width(), area.width(),
                        topDown.begin() + std::ptrdiff_t(y) * area.width());
        return topDown;
    }
};

// Opaque and distinct for every (x, y) below 64 x 64, packed red-low.
inline uint32_t patternPixel(int x, int y, int seed = 0)
{
    return 0xff000000u | uint32_t((x * 4 + seed) & 0xff) | uint32_t((y * 4) & 0xff) << 8 | uint32_t(seed & 0xff) << 16;
}

inline std::vector<uint32_t> pattern(int width, int height, int seed = 0)
{
    std::vector<uint32_t> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels.push_back(patternPixel(x, y, seed));
    return pixels;
}

// A texture of the pattern, uploaded at once.
inline TexturePtr patternTexture(int width, int height, int seed = 0, bool smooth = false)
{
    const std::vector<uint32_t> pixels = pattern(width, height, seed);
    auto image = std::make_shared<Image>(Size(width, height), 4, reinterpret_cast<const uint8_t*>(pixels.data()));
    auto texture = std::make_shared<Texture>(image);
    texture->setSmooth(smooth);
    texture->create();
    return texture;
}

inline std::string rgba(uint32_t pixel)
{
    return std::to_string(pixel & 0xff) + "," + std::to_string((pixel >> 8) & 0xff) + "," +
           std::to_string((pixel >> 16) & 0xff) + "," + std::to_string(pixel >> 24);
}
