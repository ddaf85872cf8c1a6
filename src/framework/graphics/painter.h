#pragma once

#include <cstdint>
#include <memory>

#include "framework/core/color.h"
#include "framework/graphics/matrix.h"
#include "framework/graphics/texture.h"
#include "framework/stdext/rect.h"
#include "framework/stdext/size.h"

class CoordsBuffer;
class DrawPool;
struct DrawState;
class PainterShaderProgram;
using PainterShaderProgramPtr = std::shared_ptr<PainterShaderProgram>;

// The painter's blend modes; each value maps to one GL blend function, any
// other value to none.
enum class CompositionMode : uint32_t
{
    Normal = 0,
    Multiply = 1,
    Add = 2,
    Replace = 3,
    DestBlending = 4,
    Light = 5,
};

// The GL program in use and the frame buffer bound (0: none, the window),
// shared by the painter, the shader programs and the frame buffers. Main thread only.
extern uint32_t g_currentProgramId;
extern uint32_t g_currentFrameBufferId;

// The only object that draws through GL. It keeps the GL-side drawing state
// and sends a value only when it differs from the last one sent.
class Painter
{
public:
    enum DrawMode : uint32_t
    {
        Triangles = 4,     // GL_TRIANGLES
        TriangleStrip = 5, // GL_TRIANGLE_STRIP
    };

    explicit Painter(const Size& resolution);
    ~Painter();
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    void drawCoords(const CoordsBuffer& coords, DrawMode mode = Triangles);
    void drawLine(const float* vertices, int count, int width);

    void resetState();
    // Takes a recorded state; creates a pending texture and places an atlas-managed one in the
    // pool's atlas on first use.
    void executeState(const DrawState& state, DrawPool* pool);

    // Binds the texture's GL name; null forgets the bound texture without a GL call.
    void setTexture(const TexturePtr& texture);
    // The same by GL name and texture-matrix id, as draw states record them.
    void setTexture(uint32_t textureId, uint16_t textureMatrixId);
    void setResolution(const Size& size, const Matrix3& projection = Matrix3::identity());
    void setCompositionMode(CompositionMode mode);
    void setBlendEquation(uint32_t equation);
    void setClipRect(const Rect& clipRect);
    void resetClipRect() { setClipRect(Rect()); }
    void setAlphaWriting(bool enable);
    void setColor(const Color& color) { m_color = color; }
    void setOpacity(float opacity) { m_opacity = opacity; }
    // Ghost mode: every recorded state is drawn at this share of its own opacity, until it is set
    // back to 1. Pools keeping a picture draw it again with the new share (main thread).
    void setGhostOpacity(float opacity);
    float getGhostOpacity() const { return m_ghostOpacity; }
    void setShaderProgram(PainterShaderProgram* program) { m_shaderProgram = program; }
    void setTransformMatrix(const Matrix3& matrix) { m_transformMatrix = matrix; }

    const Matrix3& getTransformMatrix() const { return m_transformMatrix; }
    const Matrix3& getProjectionMatrix() const { return m_projectionMatrix; }
    const TextureMatrix* getTextureMatrix() const { return m_textureMatrix; }
    uint32_t getBlendEquation() const { return m_blendEquation; }
    bool getAlphaWriting() const { return m_alphaWriting; }
    uint32_t getTextureId() const { return m_textureId; }
    float getOpacity() const { return m_opacity; }
    PainterShaderProgram* getShaderProgram() const { return m_shaderProgram; }
    CompositionMode getCompositionMode() const { return m_compositionMode; }
    const Color& getColor() const { return m_color; }
    const Size& getResolution() const { return m_resolution; }
    const Rect& getClipRect() const { return m_clipRect; }
    PainterShaderProgram* getDrawProgram() const { return m_drawProgram; }
    // Draw calls sent to GL so far: a frame buffer tells by it whether anything was drawn into it.
    uint64_t getDrawCallCount() const { return m_drawCalls; }
    // Whether drawing a wholly transparent texture in the current state leaves every pixel as it is.
    bool drawsTransparentAsNothing() const;

    const PainterShaderProgramPtr& getTexturedProgram() const { return m_texturedProgram; }
    const PainterShaderProgramPtr& getSolidColorProgram() const { return m_solidColorProgram; }
    const PainterShaderProgramPtr& getReplaceColorProgram() const { return m_replaceColorProgram; }
    const PainterShaderProgramPtr& getLineProgram() const { return m_lineProgram; }

private:
    void updateGlCompositionMode();
    void updateGlBlendEquation();
    void updateGlClipRect();
    void updateGlAlphaWriting();
    void updateGlTexture();
    void updateGlViewport();

    Matrix3 m_transformMatrix;
    Matrix3 m_projectionMatrix;
    const TextureMatrix* m_textureMatrix{nullptr};
    uint32_t m_blendEquation;
    bool m_alphaWriting{false};
    uint32_t m_textureId{0};
    uint16_t m_textureMatrixId{0};
    float m_opacity{1.0f};
    float m_ghostOpacity{1.0f};
    PainterShaderProgram* m_shaderProgram{nullptr};
    CompositionMode m_compositionMode{CompositionMode::Normal};
    Color m_color{Color::white};
    Size m_resolution{-1, -1};
    Rect m_clipRect;
    PainterShaderProgram* m_drawProgram{nullptr};
    uint64_t m_drawCalls{0};

    PainterShaderProgramPtr m_texturedProgram;
    PainterShaderProgramPtr m_solidColorProgram;
    PainterShaderProgramPtr m_replaceColorProgram;
    PainterShaderProgramPtr m_lineProgram;
};

extern Painter* g_painter;
