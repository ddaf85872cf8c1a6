/*
 * Applies draw states to GL and issues the draw calls. The setters keep a copy of each value and
 * touch GL only when it changes, while colour, opacity and matrices are handed to the shader
 * program at draw time. Replaying a pool means executeState for each state, then drawCoords with
 * its vertices. The copies are right only while GL is changed through this class, so code that
 * alters blending, scissor or colour mask directly must put them back.
 */
#include "framework/graphics/painter.h"

#include <GLES2/gl2.h>

#include "framework/core/logger.h"
#include "framework/graphics/coordsbuffer.h"
#include "framework/graphics/drawpool.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/paintershaderprogram.h"
#include "framework/graphics/shaders.h"
#include "framework/graphics/textureatlas.h"

Painter* g_painter = nullptr;
uint32_t g_currentProgramId = 0;
uint32_t g_currentFrameBufferId = 0;

namespace {

PainterShaderProgramPtr makeProgram(std::string_view vertexSource, std::string_view fragmentSource)
{
    auto program = std::make_shared<PainterShaderProgram>();
    program->addShaderFromCode(Shader::Vertex, std::string(vertexSource));
    program->addShaderFromCode(Shader::Fragment, std::string(fragmentSource));
    program->link();
    return program;
}

// string_view has no + of its own here, so the first part becomes a string and the second is
// appended.
std::string concat(std::string_view a, std::string_view b)
{
    std::string text(a);
    text += b;
    return text;
}

} // namespace

Painter::Painter(const Size& resolution) : m_blendEquation(GL_FUNC_ADD)
{
    assertGLThread();
    // Comes before the GL updates below, since the viewport and the unclipped scissor box are
    // taken from the resolution.
    setResolution(resolution);
    // The program binding remembered from an earlier context may name one of ours: linking
    // would then skip binding it and give its uniforms to no program.
    ShaderProgram::release();

    const std::string texturedVertex = concat(Shaders::vertexMainWithTexCoords, Shaders::vertexPositionPiece);
    const std::string plainVertex = concat(Shaders::vertexMainWithoutTexCoords, Shaders::vertexPositionPiece);
    m_texturedProgram = makeProgram(texturedVertex, concat(Shaders::fragmentMain, Shaders::fragmentTexturedPiece));
    m_solidColorProgram = makeProgram(plainVertex, concat(Shaders::fragmentMain, Shaders::fragmentSolidColorPiece));
    m_replaceColorProgram =
        makeProgram(texturedVertex, concat(Shaders::fragmentMain, Shaders::fragmentReplaceColorPiece));
    m_lineProgram = makeProgram(Shaders::lineVertexShader, Shaders::lineFragmentShader);

    // The context may come from an earlier painter: bring GL to this one's state.
    Texture::forgetBinding();
    // The setters skip values equal to the stored ones, so the initial values would not reach GL
    // through them; the update functions send them regardless.
    updateGlViewport();
    updateGlCompositionMode();
    updateGlBlendEquation();
    updateGlClipRect();
    updateGlTexture();
    updateGlAlphaWriting();
    glEnableVertexAttribArray(PainterShaderProgram::VertexAttribute);
    glEnableVertexAttribArray(PainterShaderProgram::TexCoordAttribute);
}

Painter::~Painter() = default;

void Painter::drawCoords(const CoordsBuffer& coords, DrawMode mode)
{
    assertGLThread();
    const int vertexCount = coords.getVertexCount();
    if (vertexCount == 0) return;
    const bool textured = coords.hasTextureCoords();
    if (textured && m_textureId == 0) return;

    PainterShaderProgram* program = m_shaderProgram;
    // A program set by the state wins; otherwise the presence of texture coordinates decides
    // between the two built-in ones. It is bound before the setters below because GL gives
    // uniforms to the bound program.
    if (!program) program = textured ? m_texturedProgram.get() : m_solidColorProgram.get();
    m_drawProgram = program;
    program->bind();

    program->setTransformMatrix(m_transformMatrix);
    program->setProjectionMatrix(m_projectionMatrix);
    program->setOpacity(m_opacity);
    program->setColor(m_color);
    program->setResolution(m_resolution);
    program->updateTime();

    if (textured) {
        // Textures bind themselves to upload or set parameters: the binding is checked here,
        // where it is used, not when the texture was chosen.
        updateGlTexture();
        program->setTextureMatrix(m_textureMatrix);
        const auto& extraTextures = program->getExtraTextures();
        // Unit 0 holds the main texture, so two extra ones take units 1 and 2. Unit 0 is made
        // active again afterwards, because later binds go to whichever unit is active.
        for (std::size_t i = 0; i < extraTextures.size(); ++i) {
            glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i + 1));
            glBindTexture(GL_TEXTURE_2D, extraTextures[i]->getId());
        }
        if (!extraTextures.empty()) glActiveTexture(GL_TEXTURE0);
        glVertexAttribPointer(PainterShaderProgram::TexCoordAttribute, 2, GL_FLOAT, GL_FALSE, 0,
                              coords.getTextureCoordArray().vertices());
    } else {
        // An enabled array would still be read from the pointer of an earlier draw, whose memory
        // may be gone. It is enabled again after the draw, as textured draws rely on it being on.
        glDisableVertexAttribArray(PainterShaderProgram::TexCoordAttribute);
    }

    glVertexAttribPointer(PainterShaderProgram::VertexAttribute, 2, GL_FLOAT, GL_FALSE, 0,
                          coords.getVertexArray().vertices());
    glDrawArrays(static_cast<GLenum>(mode), 0, vertexCount);
    ++m_drawCalls;

    if (!textured) glEnableVertexAttribArray(PainterShaderProgram::TexCoordAttribute);
}

// count is in points, two floats each: 3 points need 6 floats and draw 2 connected segments. The
// line program is used even when a state has set its own, and opacity is not passed to it.
void Painter::drawLine(const float* vertices, int count, int width)
{
    assertGLThread();
    m_lineProgram->bind();
    m_lineProgram->setTransformMatrix(m_transformMatrix);
    m_lineProgram->setProjectionMatrix(m_projectionMatrix);
    m_lineProgram->setTextureMatrix(m_textureMatrix);
    m_lineProgram->setColor(m_color);

    glLineWidth(static_cast<GLfloat>(width));
    glDisableVertexAttribArray(PainterShaderProgram::TexCoordAttribute);
    glVertexAttribPointer(PainterShaderProgram::VertexAttribute, 2, GL_FLOAT, GL_FALSE, 0, vertices);
    glDrawArrays(GL_LINE_STRIP, 0, count);
    ++m_drawCalls;
    glEnableVertexAttribArray(PainterShaderProgram::TexCoordAttribute);
}

// Leaves the texture, the resolution and the ghost opacity as they are.
void Painter::resetState()
{
    setColor(Color::white);
    setOpacity(1.0f);
    setCompositionMode(CompositionMode::Normal);
    setBlendEquation(GL_FUNC_ADD);
    resetClipRect();
    setShaderProgram(nullptr);
    setAlphaWriting(false);
    setTransformMatrix(Matrix3::identity());
}

void Painter::executeState(const DrawState& state, DrawPool* pool)
{
    if (!(state.color == m_color)) setColor(state.color);
    // What a pool draws into one of its temporary frame buffers takes the ghost share once, when
    // that frame buffer is composited.
    const bool nested = pool && pool->isReplayingNested();
    // With a ghost opacity of 0.5, a state at 0.8 draws at 0.4. Inside a temporary frame buffer it
    // draws at 0.8 and the buffer is composited at 0.5, again 0.4; applying the share in both
    // places would give 0.2.
    setOpacity(nested ? state.opacity : state.opacity * m_ghostOpacity);
    setCompositionMode(state.compositionMode);
    setBlendEquation(state.blendEquation);
    setClipRect(state.clipRect);
    setShaderProgram(state.shaderProgram);
    if (!(state.transformMatrix == m_transformMatrix)) setTransformMatrix(state.transformMatrix);
    if (state.action) state.action();

    if (const TexturePtr& texture = state.texture) {
        // Must precede setTexture, which reads the id and matrix from the texture.
        texture->create();
        setTexture(texture);
        TextureAtlas* atlas = pool ? pool->getAtlas().get() : nullptr;
        // A texture already in this atlas is not added twice. The state above has taken the
        // texture's own id and matrix, not those of an atlas region.
        if (atlas && texture->isAtlasManaged() && !texture->getAtlasRegionAt(atlas->getId()))
            atlas->addTexture(texture);
    } else {
        setTexture(state.textureId, state.textureMatrixId);
    }
}

void Painter::setGhostOpacity(float opacity)
{
    if (opacity == m_ghostOpacity) return;
    m_ghostOpacity = opacity;
    // Pictures that pools keep were drawn with the old share multiplied in, so each pool has to
    // draw its own again.
    for (std::size_t type = 0; type < DrawPoolManager::PoolCount; ++type)
        if (DrawPool* pool = g_drawPool.get(static_cast<DrawPoolType>(type))) pool->redrawKeptPicture();
}

bool Painter::drawsTransparentAsNothing() const
{
    // A program of its own may ignore the texture's alpha; without blending, or with another
    // equation, a zero source still writes.
    if (m_shaderProgram || m_blendEquation != GL_FUNC_ADD || !glIsEnabled(GL_BLEND)) return false;
    // With a source of all zeros, these three modes add nothing and multiply the target by one.
    // Replace would write the zeros, Light would multiply the target by zero, and DestBlending
    // would scale it by its own alpha.
    switch (m_compositionMode) {
    case CompositionMode::Normal:
    case CompositionMode::Multiply:
    case CompositionMode::Add:
        return true;
    default:
        return false;
    }
}

void Painter::setTexture(const TexturePtr& texture)
{
    if (texture)
        setTexture(texture->getId(), texture->getTextureMatrixId());
    else
        m_textureId = 0;
}

void Painter::setTexture(uint32_t textureId, uint16_t textureMatrixId)
{
    if (textureId == m_textureId && textureMatrixId == m_textureMatrixId) return;
    m_textureId = textureId;
    // Id 0 means no texture: the matrix and the GL binding stay as they were, and drawCoords skips
    // textured vertices.
    if (textureId == 0) return;
    m_textureMatrixId = textureMatrixId;
    m_textureMatrix = Texture::getTextureMatrix(textureMatrixId);
    updateGlTexture();
}

void Painter::setResolution(const Size& size, const Matrix3& projection)
{
    if (size == m_resolution) return;
    // An identity projection stands for none given and is replaced by the pixel projection for
    // this size.
    const Matrix3 matrix = projection == Matrix3::identity() ? Matrix3::orthographic(size) : projection;
    if (!(matrix == m_projectionMatrix)) m_projectionMatrix = matrix;
    m_resolution = size;
    updateGlViewport();
}

void Painter::setCompositionMode(CompositionMode mode)
{
    if (mode == m_compositionMode) return;
    m_compositionMode = mode;
    updateGlCompositionMode();
}

void Painter::setBlendEquation(uint32_t equation)
{
    if (equation == m_blendEquation) return;
    m_blendEquation = equation;
    updateGlBlendEquation();
}

void Painter::setClipRect(const Rect& clipRect)
{
    if (clipRect == m_clipRect) return;
    m_clipRect = clipRect;
    updateGlClipRect();
}

void Painter::setAlphaWriting(bool enable)
{
    if (enable == m_alphaWriting) return;
    m_alphaWriting = enable;
    updateGlAlphaWriting();
}

void Painter::updateGlCompositionMode()
{
    assertGLThread();
    switch (m_compositionMode) {
    case CompositionMode::Normal:
        // Colour is mixed by source alpha, so 200 at half alpha over 100 gives 150. Alpha has its
        // own factors and adds up: 0.5 onto 0.5 gives 1.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
        break;
    case CompositionMode::Multiply:
        glBlendFunc(GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA);
        break;
    case CompositionMode::Add:
        glBlendFunc(GL_ONE_MINUS_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR);
        break;
    case CompositionMode::Replace:
        glBlendFunc(GL_ONE, GL_ZERO);
        break;
    case CompositionMode::DestBlending:
        // The target's alpha decides: where it is 1 the target stays, where it is 0 the source
        // replaces it.
        glBlendFunc(GL_ONE_MINUS_DST_ALPHA, GL_DST_ALPHA);
        break;
    case CompositionMode::Light:
        glBlendFunc(GL_ZERO, GL_SRC_COLOR);
        break;
    }
}

void Painter::updateGlBlendEquation()
{
    assertGLThread();
    glBlendEquation(m_blendEquation);
}

void Painter::updateGlClipRect()
{
    assertGLThread();
    // bottom() is the last row inside the rectangle, hence the extra 1: at height 600, rows 10 to
    // 29 give 600 - 29 - 1 = 570, and GL's rows 570 to 589 are the same ones.
    if (m_clipRect.isValid()) {
        glEnable(GL_SCISSOR_TEST);
        // GL counts scissor rows from the bottom, the painter from the top.
        glScissor(m_clipRect.left(), m_resolution.height() - m_clipRect.bottom() - 1, m_clipRect.width(),
                  m_clipRect.height());
    } else {
        glScissor(0, 0, m_resolution.width(), m_resolution.height());
        glDisable(GL_SCISSOR_TEST);
    }
}

void Painter::updateGlAlphaWriting()
{
    assertGLThread();
    // The mask also holds for glClear, so with alpha writing off a clear leaves the alpha channel
    // as it was.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, m_alphaWriting ? GL_TRUE : GL_FALSE);
}

void Painter::updateGlTexture()
{
    assertGLThread();
    if (m_textureId != 0) Texture::bindName(m_textureId);
}

void Painter::updateGlViewport()
{
    assertGLThread();
    glViewport(0, 0, m_resolution.width(), m_resolution.height());
}
