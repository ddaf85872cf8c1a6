#include "framework/graphics/framebuffer.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <exception>
#include <vector>

#include "framework/core/eventdispatcher.h"
#include "framework/core/globals.h"
#include "framework/core/logger.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/image.h"
#include "framework/graphics/painter.h"
#include "framework/graphics/screenshot.h"

namespace {

void bindFramebufferOnly(uint32_t fbo)
{
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    g_currentFrameBufferId = fbo;
}

} // namespace

FrameBuffer::FrameBuffer()
{
    assertGLThread();
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    m_fbo = fbo;
    if (m_fbo == 0) g_logger.warning("Unable to create framebuffer object");
}

FrameBuffer::~FrameBuffer()
{
    if (!g_graphics.isInitialized() || m_fbo == 0) return;
    g_mainDispatcher.addEvent([fbo = GLuint(m_fbo)] { glDeleteFramebuffers(1, &fbo); });
}

Size FrameBuffer::getSize() const
{
    return m_texture ? m_texture->getSize() : Size(0, 0);
}

bool FrameBuffer::resize(const Size& size)
{
    assertGLThread();
    if (m_texture && m_texture->getSize() == size) return false;
    if (m_storageOnFirstUse) {
        // A size replaced before anything is drawn never costs its storage.
        adopt(size, std::make_shared<Texture>(size, Texture::Storage::Later));
        m_storagePending = true;
        return true;
    }
    // A resize inside bind/release must not forget what bind saved.
    const uint32_t previous = g_currentFrameBufferId;
    attach(size, std::make_shared<Texture>(size));
    bindFramebufferOnly(previous);
    return true;
}

TexturePtr FrameBuffer::grow(const Size& size)
{
    assertGLThread();
    ensureStorage();
    TexturePtr old = m_texture;
    const Size from = getSize();
    if (!old || from.width() <= 0 || from.height() <= 0) {
        resize(size);
        return old;
    }
    if (from == size || size.width() < from.width() || size.height() < from.height()) return nullptr;

    const uint32_t previous = g_currentFrameBufferId;
    // The old texture is still attached: it is the copy's source.
    bindFramebufferOnly(m_fbo);
    auto texture = std::make_shared<Texture>(size);
    Texture::bindName(texture->getId());
    // GL counts rows from the bottom and the painter from the top: the old rows go to the top.
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, size.height() - from.height(), 0, 0, from.width(), from.height());
    const bool wasBlank = m_blank;
    attach(size, std::move(texture));
    m_blank = wasBlank;
    bindFramebufferOnly(previous);
    return old;
}

void FrameBuffer::adopt(const Size& size, TexturePtr texture)
{
    m_texture = std::move(texture);
    m_blank = false;
    m_storagePending = false;
    m_texture->setSmooth(m_smooth);
    m_texture->setUpsideDown(true);

    const float w = static_cast<float>(size.width());
    const float h = static_cast<float>(size.height());
    m_projectionMatrix = Matrix3(Matrix3::DataType{2.0f / w, 0.0f, 0.0f, 0.0f, -2.0f / h, 0.0f, -1.0f, 1.0f, 1.0f});

    m_areaCoords.clear();
    m_areaCoords.addRect(Rect(0, 0, size.width(), size.height()));
}

void FrameBuffer::attach(const Size& size, TexturePtr texture)
{
    adopt(size, std::move(texture));
    attachTexture();
}

// Leaves this frame buffer bound.
void FrameBuffer::attachTexture()
{
    bindFramebufferOnly(m_fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_texture->getId(), 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        g_logger.warning("Unable to setup framebuffer object");
}

bool FrameBuffer::ensureStorage()
{
    if (!m_storagePending) return false;
    m_storagePending = false;
    const uint32_t previous = g_currentFrameBufferId;
    m_texture->allocateStorage();
    attachTexture();
    // Alpha too, whatever the binds write: a clear under a colour mask is a drawn quad, which the
    // driver may first have to compile. Neither the mask nor the clip of the painter applies.
    const bool scissor = glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
    if (scissor) glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    if (g_painter) glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, g_painter->getAlphaWriting() ? GL_TRUE : GL_FALSE);
    if (scissor) glEnable(GL_SCISSOR_TEST);
    m_blank = true;
    bindFramebufferOnly(previous);
    return true;
}

void FrameBuffer::bind()
{
    assertGLThread();
    if (m_bound) {
        g_logger.error("Frame buffer {} is already bound; the nested bind is ignored", m_fbo);
        return;
    }
    const bool madeBlank = ensureStorage();
    m_bound = true;
    m_prevBoundFbo = g_currentFrameBufferId;
    bindFramebufferOnly(m_fbo);

    if (m_resetPainterOnBind) g_painter->resetState();

    m_oldResolution = g_painter->getResolution();
    m_oldProjectionMatrix = g_painter->getProjectionMatrix();
    g_painter->setResolution(getSize(), m_projectionMatrix);
    g_painter->setAlphaWriting(m_alphaWriting);

    if (m_clearOnBind && m_color.rgba() == 0) {
        // Storage made just now holds nothing but zeros, which this clear would write again.
        if (!madeBlank) {
            glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        // A clip rectangle limits the clear, a masked alpha keeps the old one.
        if (m_alphaWriting && !g_painter->getClipRect().isValid()) m_blank = true;
    } else if (m_clearOnBind) {
        g_painter->setTexture(nullptr);
        g_painter->setColor(m_color);
        g_painter->drawCoords(m_areaCoords, Painter::TriangleStrip);
    }
    m_drawCallsAtBind = g_painter->getDrawCallCount();
}

void FrameBuffer::release()
{
    assertGLThread();
    if (!m_bound) {
        g_logger.error("Frame buffer {} released without a bind; ignored", m_fbo);
        return;
    }
    m_bound = false;
    if (g_painter->getDrawCallCount() != m_drawCallsAtBind) m_blank = false;
    bindFramebufferOnly(m_prevBoundFbo);
    g_painter->setResolution(m_oldResolution, m_oldProjectionMatrix);
}

void FrameBuffer::draw()
{
    assertGLThread();
    ensureStorage();
    if (m_disableBlend) glDisable(GL_BLEND);
    const auto mode = static_cast<CompositionMode>(m_compositionMode);
    g_painter->setCompositionMode(mode);
    g_painter->setTexture(m_texture);
    // The first frames of a layer nothing has drawn into yet cost no rasterising.
    if (!m_blank || !g_painter->drawsTransparentAsNothing())
        g_painter->drawCoords(m_screenCoords, Painter::TriangleStrip);
    if (mode != CompositionMode::Normal) g_painter->setCompositionMode(CompositionMode::Normal);
    if (m_disableBlend) glEnable(GL_BLEND);
}

void FrameBuffer::prepare(const Rect& dest, const Rect& src, const Color& color, uint8_t flip)
{
    const Size size = getSize();
    const Rect whole(0, 0, size.width(), size.height());
    const Rect& to = dest.isValid() ? dest : whole;
    const Rect& from = src.isValid() ? src : whole;
    if (!(m_color == color)) m_color = color;

    m_screenCoords.clear();
    const float left = static_cast<float>(from.left());
    const float top = static_cast<float>(from.top());
    const float right = static_cast<float>(from.right() + 1);
    const float bottom = static_cast<float>(from.bottom() + 1);
    RectF texels(PointF(left, top), PointF(right, bottom));
    switch (flip) {
    case FlipHorizontal:
        texels = RectF(PointF(right, top), PointF(left, bottom));
        break;
    case FlipVertical:
        texels = RectF(PointF(left, bottom), PointF(right, top));
        break;
    default:
        break;
    }
    // A float rectangle is written with x2 + 1 and y2 + 1: hand it the corners minus one.
    texels.setRight(texels.right() - 1.0f);
    texels.setBottom(texels.bottom() - 1.0f);
    m_screenCoords.addRect(RectF(to.left(), to.top(), to.width(), to.height()), texels);
}

void FrameBuffer::setSmooth(bool enabled)
{
    m_smooth = enabled;
    m_texture = nullptr;
    m_blank = false;
    m_storagePending = false;
}

void FrameBuffer::doScreenshot(const std::string& fileName, uint16_t x, uint16_t y)
{
    if (fileName.empty()) return;
    if (!screenshot::isPlainFileName(fileName)) {
        g_logger.error("Can't do map screenshot: '{}' is not a plain file name", fileName);
        return;
    }
    // The event holds no pointer to this object, which may be gone when it runs.
    g_mainDispatcher.addEvent([fbo = m_fbo, texture = m_texture, fileName, x, y] {
        const Size frame = texture ? texture->getSize() : Size(0, 0);
        // A crop beyond the frame leaves nothing rather than a negative size.
        const int width = frame.width() - std::min<int>(x, frame.width());
        const int height = frame.height() - std::min<int>(y, frame.height());
        if (width <= 0 || height <= 0) {
            g_logger.error("Can't do map screenshot: nothing left of a {}x{} frame cropped by {}x{}", frame.width(),
                           frame.height(), x, y);
            return;
        }
        auto pixels = std::make_shared<std::vector<uint8_t>>(std::size_t(width) * height * 4, 0);
        const uint32_t previous = g_currentFrameBufferId;
        bindFramebufferOnly(fbo);
        // A pool frame buffer not drawn yet has no storage attached: its picture is the transparent
        // one the storage is cleared to, which the zeroed pixels already are.
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
            // The border goes one third to the left and bottom, two thirds to the right and top.
            glReadPixels(x / 3, static_cast<GLint>(y * 0.6666666666666666), width, height, GL_RGBA, GL_UNSIGNED_BYTE,
                         pixels->data());
        }
        bindFramebufferOnly(previous);
        screenshot::saveOnWorker(Size(width, height), pixels, fileName, "Can't do map screenshot");
    });
}
