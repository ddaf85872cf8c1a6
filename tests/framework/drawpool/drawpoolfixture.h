#pragma once

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "framework/graphics/coordsbuffer.h"
#include "framework/graphics/drawpool.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/image.h"
#include "framework/graphics/painter.h"
#include "framework/graphics/texture.h"

#include "support/eglcontext.h"

// One GL context, graphics and g_drawPool for the whole suite: pools 0 and 4 own frame
// buffers, so even recording needs the context.
class DrawPoolTest : public testing::Test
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
        g_graphics.init();
        g_drawPool.init(32);
    }

    static void TearDownTestSuite()
    {
        g_drawPool.terminate();
        if (g_graphics.isInitialized()) g_graphics.terminate();
        s_context.reset();
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_context->isValid()) << "no GL context: " << s_context->error();
        s_now = 10'000;
    }

    // Fills a pool of g_drawPool and returns what it published (the main thread has not drawn it).
    static const std::vector<DrawObject>& fill(DrawPoolType type, const std::function<void()>& commands)
    {
        DrawPool* pool = g_drawPool.get(type);
        pool->repaint();
        g_drawPool.preDraw(type, commands);
        return pool->getPublishedObjects();
    }

    // The objects that carry geometry, in replay order; stored functions are left out.
    static std::vector<const DrawObject*> geometry(const std::vector<DrawObject>& objects)
    {
        std::vector<const DrawObject*> result;
        for (const DrawObject& object : objects)
            if (object.coords) result.push_back(&object);
        return result;
    }

    static std::vector<int> vertexCounts(const std::vector<DrawObject>& objects)
    {
        std::vector<int> counts;
        for (const DrawObject* object : geometry(objects)) counts.push_back(object->coords->getVertexCount());
        return counts;
    }

    static std::vector<uint32_t> colors(const std::vector<DrawObject>& objects)
    {
        std::vector<uint32_t> result;
        for (const DrawObject* object : geometry(objects)) result.push_back(object->state.color.rgba());
        return result;
    }

    // Every pool publishes an empty frame and the main thread takes it, so no earlier test's
    // picture is replayed; the screen is cleared to opaque black.
    static void resetPools()
    {
        g_graphics.setViewportSize(Size(Width, Height));
        g_drawPool.get(DrawPoolType::ForegroundUI)->setFrameBufferSize(Size(Width, Height));
        for (int type = 0; type < static_cast<int>(DrawPoolManager::PoolCount); ++type)
            fill(static_cast<DrawPoolType>(type), [] {});
        g_drawPool.draw();
        clearScreen();
    }

    static uint32_t pixelAt(int x, int y)
    {
        uint32_t pixel = 0;
        glReadPixels(x, Height - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &pixel);
        return pixel;
    }

    static void clearScreen()
    {
        g_painter->setAlphaWriting(true);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        g_painter->setAlphaWriting(false);
    }

    // A pool's clock that the tests move by hand.
    static int64_t fakeNow() { return s_now; }

    static inline std::unique_ptr<EglContext> s_context;
    static inline int64_t s_now = 10'000;
};

// A 16x16 texture of one colour (RGBA packed red-low); not yet on the GPU.
inline TexturePtr makeTexture(uint32_t rgba = 0xff0000ff)
{
    const std::vector<uint32_t> pixels(16 * 16, rgba);
    return std::make_shared<Texture>(
        std::make_shared<Image>(Size(16, 16), 4, reinterpret_cast<const uint8_t*>(pixels.data())));
}
