/*
 * Routes each drawing call to the pool that the calling thread is filling, and later puts the
 * pools together on the GL thread. preDraw selects a pool for the thread, runs the fill functions,
 * whose calls reach that pool through requirePool, and then releases the recorded list. draw
 * replays the pools in array order and lays their frame buffers over one another, through an extra
 * screen buffer when a screen shader is set. init must run before any fill, since the pool slots
 * are empty until then and again after terminate.
 */
#include "framework/graphics/drawpoolmanager.h"

#include <GLES2/gl2.h>

#include <algorithm>

#include "framework/core/configmanager.h"
#include "framework/core/logger.h"
#include "framework/graphics/drawpoolplacement.h"
#include "framework/graphics/framebuffer.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/painter.h"
#include "framework/graphics/paintershaderprogram.h"
#include "framework/graphics/textureatlas.h"

namespace {

// One value per thread, so threads filling different pools at the same time do not redirect each
// other's commands.
thread_local DrawPoolType t_currentPool = DrawPoolType::NoPool;

// Restores the thread's current pool even when a fill function throws.
class CurrentPoolScope
{
public:
    // Leaving the scope sets NoPool, not the type selected before, so one fill must not be started
    // inside another on the same thread: the rest of the outer fill would have no pool.
    explicit CurrentPoolScope(DrawPoolType type) { t_currentPool = type; }
    ~CurrentPoolScope() { t_currentPool = DrawPoolType::NoPool; }
    CurrentPoolScope(const CurrentPoolScope&) = delete;
    CurrentPoolScope& operator=(const CurrentPoolScope&) = delete;
};

// A configured side of 0 means the GL maximum; the result never exceeds maxAtlasSize.
int atlasSide(int configured, int maxTextureSize, int maxAtlasSize)
{
    // With a GL maximum of 16384 and a cap of 8192, a configured 0 gives 8192 and a configured
    // 2048 stays 2048. A result of 0 or less makes init create no atlas.
    const int side = configured != 0 ? configured : maxTextureSize;
    return std::min(side, maxAtlasSize);
}

std::string atlasStats(const DrawPool* pool)
{
    return pool && pool->getAtlas() ? pool->getAtlas()->getStats() : "disabled";
}

} // namespace

DrawPoolManager::DrawPoolManager() = default;
DrawPoolManager::~DrawPoolManager()
{
    // An exit without terminate() gets here: a pool's frame-buffer textures remove themselves from
    // the atlases of every pool still listed, so each pool leaves the list before it is freed.
    for (auto& pool : m_pools) pool.reset();
}

// Runs on the main thread with GL ready, because it reads the maximum texture size and some pools
// make their frame buffer on creation.
void DrawPoolManager::init(uint16_t spriteSize)
{
    // Zero keeps the sprite size already held.
    if (spriteSize != 0) m_spriteSize = spriteSize;

    const PublicConfig& config = g_configs.getPublicConfig();
    const int maxTextureSize = g_graphics.getMaxTextureSize();
    TextureAtlasPtr mapAtlas;
    TextureAtlasPtr foregroundAtlas;
    if (const int side = atlasSide(config.mapAtlasSize, maxTextureSize, config.maxAtlasSize); side > 0)
        mapAtlas = std::make_shared<TextureAtlas>(MapAtlasId, side, false);
    // This one atlas is shared by the three foreground pools below; a null pointer is handed on
    // when the side is not positive.
    if (const int side = atlasSide(config.foregroundAtlasSize, maxTextureSize, config.maxAtlasSize); side > 0)
        foregroundAtlas = std::make_shared<TextureAtlas>(ForegroundAtlasId, side, true);

    // The array index is the pool type's numeric value, which get relies on. All slots are filled
    // before the setAtlas calls, which use get's result unchecked.
    for (std::size_t i = 0; i < PoolCount; ++i) m_pools[i] = DrawPool::create(static_cast<DrawPoolType>(i));
    get(DrawPoolType::Map)->setAtlas(mapAtlas);
    get(DrawPoolType::CreatureInformation)->setAtlas(foregroundAtlas);
    get(DrawPoolType::ForegroundMap)->setAtlas(foregroundAtlas);
    get(DrawPoolType::ForegroundUI)->setAtlas(foregroundAtlas);
}

// Drops the pools one slot at a time, as the destructor does. Zeroing the size makes the next draw
// with a real viewport see a change and set the painter's resolution again.
void DrawPoolManager::terminate()
{
    m_screenFrameBuffer = nullptr;
    m_screenShader = nullptr;
    for (auto& pool : m_pools) pool.reset();
    m_size = Size(0, 0);
    m_projectionMatrix = Matrix3();
}

// A type outside the array gives null, and so does an empty slot, so callers have one check for
// both. A negative value becomes a huge index in the cast and is rejected too.
DrawPool* DrawPoolManager::get(DrawPoolType type) const
{
    const auto index = static_cast<std::size_t>(type);
    return index < PoolCount ? m_pools[index].get() : nullptr;
}

DrawPoolType DrawPoolManager::getCurrentType() const
{
    return t_currentPool;
}

DrawPool* DrawPoolManager::getCurrentPool() const
{
    return get(t_currentPool);
}

// Unlike the scope in preDraw, this selection lasts until the thread selects again or finishes a
// preDraw.
void DrawPoolManager::select(DrawPoolType type)
{
    t_currentPool = type;
}

DrawPool* DrawPoolManager::requirePool() const
{
    DrawPool* pool = get(t_currentPool);
    if (!pool) g_logger.error("Drawing outside a draw pool's fill is ignored");
    return pool;
}

// The fill runs at once on the calling thread; nothing reaches the screen until draw replays the
// released list. If a fill function throws, release is skipped but the thread's selection is still
// cleared.
void DrawPoolManager::preDraw(DrawPoolType type, const std::function<void()>& fill, const std::function<void()>& after,
                              const Rect& dest, const Rect& src, const Color& color)
{
    DrawPool* pool = get(type);
    if (!pool) {
        g_logger.error("No draw pool of type {} to fill", static_cast<int>(type));
        return;
    }

    CurrentPoolScope scope(type);
    pool->resetState();
    if (fill) fill();
    if (after) after();
    // Added after both fill functions, so it follows their commands. The lambda holds the frame
    // buffer by shared pointer and the rectangles by value, because it runs later, when this
    // call's arguments are gone.
    if (const FrameBufferPtr& frameBuffer = pool->getFrameBuffer())
        pool->addPlacement([frameBuffer, dest, src, color] {
            frameBuffer->prepare(dest, src, color, FrameBuffer::NoFlip);
            sampleAsPlaced(*frameBuffer, dest, src);
        });
    pool->release();
}

void DrawPoolManager::draw()
{
    assertGLThread();
    const Size viewport = g_graphics.getViewportSize();
    // The projection depends only on the viewport size, so it is rebuilt only when that changes.
    if (viewport != m_size) {
        m_size = viewport;
        m_projectionMatrix = Matrix3::orthographic(m_size);
        g_painter->setResolution(m_size, m_projectionMatrix);
    }

    // An empty viewport, such as 0 by 0, skips the shader pass, as there would be no area for its
    // buffer.
    const bool screenPass = m_screenShader && m_size.width() >= 1 && m_size.height() >= 1;
    if (screenPass) {
        if (!m_screenFrameBuffer) {
            m_screenFrameBuffer = std::make_shared<FrameBuffer>();
            m_screenFrameBuffer->setSmooth(false);
            m_screenFrameBuffer->setClearOnBind(false);
            m_screenFrameBuffer->setDisableBlend(true);
            m_screenFrameBuffer->setResetPainterOnBind(true);
        }
        m_screenFrameBuffer->resize(m_size);
        // From here until drawScreenShaderPass releases it, the pools are composed into this
        // buffer instead of the screen. Clearing on bind is off, so the explicit opaque black
        // clear removes the previous frame.
        m_screenFrameBuffer->bind();
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    // Array order is stacking order: a later pool covers an earlier one.
    for (const auto& pool : m_pools) {
        if (!pool || !pool->isEnabled()) continue;
        pool->draw();
        // A pool not yet drawn (the map panel's before the first map frame) would only lay its
        // cleared texture over the screen.
        if (const FrameBufferPtr& frameBuffer = pool->getFrameBuffer(); frameBuffer && pool->holdsPicture()) {
            // The replay leaves its own painter state behind, which must not affect the
            // compositing. The frame buffer is then drawn with the placement that the replay has
            // just prepared.
            g_painter->resetState();
            if (pool->getBeforeDraw()) pool->getBeforeDraw()();
            frameBuffer->draw();
            if (pool->getAfterDraw()) pool->getAfterDraw()();
        }
    }

    if (screenPass) drawScreenShaderPass();
}

// The buffer is released first so that the drawing goes to the screen and not into the texture
// being read. The program is bound before its uniform is set, since GL uniforms belong to the
// program in use, and is unset at the end so later draws do not inherit it.
void DrawPoolManager::drawScreenShaderPass()
{
    m_screenFrameBuffer->release();
    g_painter->resetState();
    g_painter->setAlphaWriting(true);
    g_painter->setShaderProgram(m_screenShader.get());
    m_screenShader->bind();
    m_screenShader->setUniformValue(PainterShaderProgram::WalkOffsetUniform, 0.0f, 0.0f);
    m_screenFrameBuffer->prepare(Rect(Point(0, 0), m_size), Rect(), Color::alpha, FrameBuffer::NoFlip);
    m_screenFrameBuffer->draw();
    g_painter->setShaderProgram(nullptr);
}

// The shared end of the shape functions. For example, after setOpacity(0.5, true) a rectangle with
// an invalid dest records nothing, yet the opacity returns to its former value before the next
// command.
void DrawPoolManager::record(bool valid, const Color& color, const TexturePtr& texture, DrawMethod& method)
{
    DrawPool* pool = requirePool();
    if (!pool) return;
    if (valid)
        pool->add(color, texture, method);
    else
        pool->restoreOnceParameters(); // a pending once-value must not leak to a later command
}

void DrawPoolManager::addTexturedRect(const Rect& dest, const TexturePtr& texture, const Rect& src, const Color& color)
{
    DrawMethod method;
    method.dest = dest;
    method.src = src;
    // Without a texture the coordinates would sample whatever texture is bound.
    record(texture && dest.isValid() && src.isValid(), color, texture, method);
}

// A null texture still goes through addTexturedRect, which rejects it, so that pending once-values
// are restored.
void DrawPoolManager::addTexturedPos(const TexturePtr& texture, int x, int y)
{
    const Size size = texture ? texture->getSize() : Size(-1, -1);
    addTexturedRect(Rect(x, y, size.width(), size.height()), texture, Rect(0, 0, size.width(), size.height()));
}

void DrawPoolManager::addFilledRect(const Rect& dest, const Color& color)
{
    DrawMethod method;
    method.dest = dest;
    record(dest.isValid(), color, nullptr, method);
}

void DrawPoolManager::addFilledTriangle(const Point& a, const Point& b, const Point& c, const Color& color)
{
    DrawMethod method;
    method.kind = DrawMethod::Triangle;
    method.a = a;
    method.b = b;
    method.c = c;
    // Only coinciding corners are rejected; three distinct points on one line are still recorded.
    record(a != b && b != c && a != c, color, nullptr, method);
}

void DrawPoolManager::addBoundingRect(const Rect& dest, const Color& color, uint16_t innerLineWidth)
{
    DrawMethod method;
    method.kind = DrawMethod::BoundingRect;
    method.dest = dest;
    method.lineWidth = innerLineWidth;
    record(dest.isValid() && innerLineWidth != 0, color, nullptr, method);
}

// An action counts as a command for once-values, so they are restored after it is recorded.
void DrawPoolManager::addAction(std::function<void()> action)
{
    DrawPool* pool = requirePool();
    if (!pool) return;
    pool->addAction(std::move(action));
    pool->restoreOnceParameters();
}

// This and the following forwarders change only the pool being filled; outside a fill they log an
// error and do nothing.
void DrawPoolManager::setOpacity(float opacity, bool onlyOnce)
{
    if (DrawPool* pool = requirePool()) pool->setOpacity(opacity, onlyOnce);
}

void DrawPoolManager::setClipRect(const Rect& clipRect, bool onlyOnce)
{
    if (DrawPool* pool = requirePool()) pool->setClipRect(clipRect, onlyOnce);
}

void DrawPoolManager::resetClipRect()
{
    if (DrawPool* pool = requirePool()) pool->resetClipRect();
}

void DrawPoolManager::setCompositionMode(CompositionMode mode, bool onlyOnce)
{
    if (DrawPool* pool = requirePool()) pool->setCompositionMode(mode, onlyOnce);
}

void DrawPoolManager::resetCompositionMode()
{
    if (DrawPool* pool = requirePool()) pool->resetCompositionMode();
}

void DrawPoolManager::setBlendEquation(uint32_t equation, bool onlyOnce)
{
    if (DrawPool* pool = requirePool()) pool->setBlendEquation(equation, onlyOnce);
}

void DrawPoolManager::resetBlendEquation()
{
    if (DrawPool* pool = requirePool()) pool->resetBlendEquation();
}

void DrawPoolManager::setShaderProgram(const PainterShaderProgramPtr& program, bool onlyOnce,
                                       const std::function<void()>& action)
{
    if (DrawPool* pool = requirePool()) pool->setShaderProgram(program, onlyOnce, action);
}

void DrawPoolManager::resetShaderProgram()
{
    if (DrawPool* pool = requirePool()) pool->resetShaderProgram();
}

void DrawPoolManager::setDrawOrder(DrawOrder order)
{
    if (DrawPool* pool = requirePool()) pool->setDrawOrder(order);
}

void DrawPoolManager::scale(float factor)
{
    if (DrawPool* pool = requirePool()) pool->scale(factor);
}

void DrawPoolManager::translate(const Point& point)
{
    if (DrawPool* pool = requirePool()) pool->translate(static_cast<float>(point.x), static_cast<float>(point.y));
}

void DrawPoolManager::rotate(const Point& center, float angle)
{
    if (DrawPool* pool = requirePool()) pool->rotate(center, angle);
}

void DrawPoolManager::pushTransformMatrix()
{
    if (DrawPool* pool = requirePool()) pool->pushTransformMatrix();
}

void DrawPoolManager::popTransformMatrix()
{
    if (DrawPool* pool = requirePool()) pool->popTransformMatrix();
}

void DrawPoolManager::bindFrameBuffer(const Size& size, const Color& color)
{
    if (DrawPool* pool = requirePool()) pool->bindFrameBuffer(size, color);
}

void DrawPoolManager::releaseFrameBuffer(const Rect& dest, uint8_t flip)
{
    if (DrawPool* pool = requirePool()) pool->releaseFrameBuffer(dest, flip);
}

void DrawPoolManager::flush()
{
    if (DrawPool* pool = requirePool()) pool->flush();
}

// Takes the pool by type and not from the thread's selection, so it works outside a fill, and a
// missing pool is passed over without an error.
void DrawPoolManager::repaint(DrawPoolType type)
{
    if (DrawPool* pool = get(type)) pool->repaint();
}

std::string DrawPoolManager::getAtlasStats() const
{
    // Asking one foreground pool is enough, since the three share an atlas.
    return "map=" + atlasStats(get(DrawPoolType::Map)) + " | fg=" + atlasStats(get(DrawPoolType::ForegroundUI));
}
