#pragma once

// One GL context for the suite, with graphics, the draw pools and the main-thread dispatcher up,
// as the application has them while its main loop runs.

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <memory>

#include "framework/core/clock.h"
#include "framework/core/eventdispatcher.h"
#include "framework/graphics/drawpool.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/graphics/graphics.h"
#include "support/eglcontext.h"

class TexMgrGLTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        g_mainDispatcher.init(2);
        s_context = std::make_unique<EglContext>(16, 16);
        if (!s_context->isValid()) return;
        g_graphics.setViewportSize(Size(16, 16));
        g_graphics.init();
        g_drawPool.init(32);
    }
    static void TearDownTestSuite()
    {
        if (s_context->isValid()) {
            g_drawPool.terminate();
            if (g_graphics.isInitialized()) g_graphics.terminate();
        }
        g_mainDispatcher.shutdown();
        s_context.reset();
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_context->isValid()) << "no GL context: " << s_context->error();
        g_clock.update();
    }

    // Every repaint request moves the pool's last repaint a second back.
    static int64_t lastRepaint(DrawPoolType type) { return g_drawPool.get(type)->getLastRepaint(); }

    // The first pixel of a texture, read back through a frame buffer.
    static uint32_t firstPixel(uint32_t textureId)
    {
        GLuint framebuffer = 0;
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textureId, 0);
        uint8_t rgba[4] = {1, 2, 3, 4};
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE)
            glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer);
        return uint32_t(rgba[0]) << 24 | rgba[1] << 16 | rgba[2] << 8 | rgba[3];
    }

    static GLint textureParameter(uint32_t textureId, GLenum name)
    {
        GLint value = 0;
        glBindTexture(GL_TEXTURE_2D, textureId);
        glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
        return value;
    }

    static inline std::unique_ptr<EglContext> s_context;
};
