/*
 * Brings the GL layer up and down on the main thread and owns the painter that g_painter points
 * to. init reads the driver's strings and limits before it builds the painter, the empty texture
 * and the font loader; terminate drops them and lowers the initialized flag last. The viewport
 * size has its own mutex, so it needs no GL thread.
 */
#include "framework/graphics/graphics.h"

#include <cassert>

#include <GLES2/gl2.h>

#include "framework/core/logger.h"
#include "framework/graphics/painter.h"
#include "framework/graphics/text/fontmanager.h"
#include "framework/graphics/text/ttfloader.h"
#include "framework/graphics/texture.h"
#include "framework/graphics/texturemanager.h"
#include "framework/platform/platformwindow.h"
#include "framework/stdext/thread.h"

Graphics g_graphics;

namespace {

std::unique_ptr<Painter> painter;

void readString(GLenum name, std::string& out)
{
    // glGetString gives null on an error; the string then keeps its former value.
    if (const auto* text = glGetString(name)) out = reinterpret_cast<const char*>(text);
}

} // namespace

void assertGLThread()
{
    assert(stdext::getThreadId() == g_mainThreadId.load(std::memory_order_relaxed) && "GL called off the main thread");
}

void Graphics::init()
{
    assertGLThread();
    readString(GL_VENDOR, m_vendor);
    readString(GL_RENDERER, m_renderer);
    readString(GL_VERSION, m_version);
    readString(GL_EXTENSIONS, m_extensions);

    g_logger.info("GPU {}", m_renderer);
    g_logger.info("OpenGL {}", m_version);

    glEnable(GL_BLEND);

    GLint maxTextureSize = -1;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
    // A limit set earlier survives only if the driver can meet it: 4096 stays 4096 when 8192 is
    // reported, while 16384 drops to 8192.
    if (m_maxTextureSize == -1 || m_maxTextureSize > maxTextureSize) m_maxTextureSize = maxTextureSize;

    m_alphaBits = 0;
    glGetIntegerv(GL_ALPHA_BITS, &m_alphaBits);

    m_initialized.store(true, std::memory_order_release);

    // On a repeated init the old painter is destroyed before the new one is built; assignment
    // alone would overlap them.
    painter.reset();
    // The window size at this moment is the painter's first resolution.
    painter = std::make_unique<Painter>(g_window.getSize());
    g_painter = painter.get();

    g_textures.setEmptyTexture(std::make_shared<Texture>());
    TTFLoader::init();
}

void Graphics::terminate()
{
    assertGLThread();
    painter.reset();
    g_painter = nullptr;
    g_fonts.clearFonts();
    TTFLoader::terminate();
    // While the layer is still up, so that the dropped textures delete their GL names.
    g_textures.terminate();
    Texture::clearTextureMatrices();
    g_textures.setEmptyTexture(nullptr);
    m_initialized.store(false, std::memory_order_release);
}

void Graphics::setViewportSize(const Size& size)
{
    std::lock_guard lock(m_viewportMutex);
    m_viewportSize = size;
}

Size Graphics::getViewportSize() const
{
    std::lock_guard lock(m_viewportMutex);
    return m_viewportSize;
}

// rgba must hold width * height * 4 bytes, 480000 for 400x300. Rows arrive bottom first, from the
// frame buffer bound at the time.
void Graphics::readPixels(const Size& size, uint8_t* rgba) const
{
    assertGLThread();
    if (size.width() <= 0 || size.height() <= 0) return;
    // RGBA rows are whole words, so the default pack alignment of 4 adds no padding.
    glReadPixels(0, 0, size.width(), size.height(), GL_RGBA, GL_UNSIGNED_BYTE, rgba);
}
