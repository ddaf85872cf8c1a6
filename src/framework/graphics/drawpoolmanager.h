#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "framework/core/color.h"
#include "framework/graphics/declarations.h"
#include "framework/graphics/drawpool.h"
#include "framework/graphics/matrix.h"
#include "framework/stdext/point.h"
#include "framework/stdext/rect.h"
#include "framework/stdext/size.h"

// Owns the five pools and the two atlases. Every add and state call acts on the pool that the
// calling thread is filling (its thread-local current pool), so the same drawing code records
// into the map pool on the logic thread and into the UI pool on a worker task.
class DrawPoolManager
{
public:
    static constexpr std::size_t PoolCount = 5;
    static constexpr int MapAtlasId = 0;
    static constexpr int ForegroundAtlasId = 1;

    DrawPoolManager();
    ~DrawPoolManager();
    DrawPoolManager(const DrawPoolManager&) = delete;
    DrawPoolManager& operator=(const DrawPoolManager&) = delete;

    // Main thread, after Graphics::init: the GL maximum texture size must be known.
    void init(uint16_t spriteSize);
    void terminate();

    // Fills one pool on the calling thread and publishes it. dest and src place the pool's frame
    // buffer when it is composited, and colour becomes the colour it is cleared to (pools with
    // one only).
    void preDraw(DrawPoolType type, const std::function<void()>& fill, const std::function<void()>& after = nullptr,
                 const Rect& dest = Rect(), const Rect& src = Rect(), const Color& color = Color::alpha);
    // Main thread, once per frame.
    void draw();

    DrawPool* get(DrawPoolType type) const;
    DrawPool* getCurrentPool() const;
    DrawPoolType getCurrentType() const;
    // Switches the calling thread's drawing to another pool during a fill (world objects draw
    // their overlays into the creature-information pool); the caller switches back.
    void select(DrawPoolType type);
    bool isDrawing() const { return getCurrentType() != DrawPoolType::NoPool; }

    void addTexturedRect(const Rect& dest, const TexturePtr& texture, const Rect& src,
                         const Color& color = Color::white);
    void addTexturedPos(const TexturePtr& texture, int x, int y);
    void addFilledRect(const Rect& dest, const Color& color = Color::white);
    void addFilledTriangle(const Point& a, const Point& b, const Point& c, const Color& color = Color::white);
    void addBoundingRect(const Rect& dest, const Color& color = Color::white, uint16_t innerLineWidth = 1);
    void addAction(std::function<void()> action);

    void setOpacity(float opacity, bool onlyOnce = false);
    void setClipRect(const Rect& clipRect, bool onlyOnce = false);
    void resetClipRect();
    void setCompositionMode(CompositionMode mode, bool onlyOnce = false);
    void resetCompositionMode();
    void setBlendEquation(uint32_t equation, bool onlyOnce = false);
    void resetBlendEquation();
    void setShaderProgram(const PainterShaderProgramPtr& program, bool onlyOnce = false,
                          const std::function<void()>& action = nullptr);
    void resetShaderProgram();
    void setDrawOrder(DrawOrder order);
    void resetDrawOrder() { setDrawOrder(DrawOrder::First); }

    void scale(float factor);
    void translate(const Point& point);
    void rotate(const Point& center, float angle);
    void pushTransformMatrix();
    void popTransformMatrix();
    void bindFrameBuffer(const Size& size, const Color& color = Color::white);
    void releaseFrameBuffer(const Rect& dest, uint8_t flip = 0);

    void flush();
    void repaint(DrawPoolType type);

    // Set by the shader manager on the main thread; drawn over the whole frame.
    void setScreenShader(PainterShaderProgramPtr shader) { m_screenShader = std::move(shader); }
    const PainterShaderProgramPtr& getScreenShader() const { return m_screenShader; }
    const FrameBufferPtr& getScreenFrameBuffer() const { return m_screenFrameBuffer; }

    // "map=<stats> | fg=<stats>", "disabled" for a missing atlas.
    std::string getAtlasStats() const;

    const Size& getSize() const { return m_size; }
    const Matrix3& getProjectionMatrix() const { return m_projectionMatrix; }
    uint16_t getSpriteSize() const { return m_spriteSize; }

private:
    void drawScreenShaderPass();
    // Records the command when valid; either way the pool's once-values are restored.
    void record(bool valid, const Color& color, const TexturePtr& texture, DrawMethod& method);
    DrawPool* requirePool() const;

    std::array<std::unique_ptr<DrawPool>, PoolCount> m_pools;
    Size m_size{0, 0};
    Matrix3 m_projectionMatrix;
    FrameBufferPtr m_screenFrameBuffer;
    PainterShaderProgramPtr m_screenShader;
    uint16_t m_spriteSize{32};
};

extern DrawPoolManager g_drawPool;
