/*
 * Caches a GL program's standard uniforms. link() fixes the attribute slots, links, binds the
 * program and lets setupUniforms() look up the locations and send the whole cache; from then on
 * the setters compare with the cache, store and send. Cache and program agree only while these
 * uniforms are written through the setters. Extra textures join one list, either directly or
 * through a main-thread event, under the same limit.
 */
#include "framework/graphics/paintershaderprogram.h"

#include "framework/core/clock.h"
#include "framework/core/eventdispatcher.h"
#include "framework/core/logger.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/graphics/painter.h"
#include "framework/graphics/texturemanager.h"

PainterShaderProgram::PainterShaderProgram() : m_startTime(g_clock.seconds()) {}

// Restarts the shader's clock on every call. A program that is already linked is not linked again,
// but its locations are looked up and its uniforms sent once more.
bool PainterShaderProgram::link()
{
    m_startTime = g_clock.seconds();
    // GL applies attribute locations at the next link, so both calls must come before it.
    bindAttributeLocation(VertexAttribute, "a_Vertex");
    bindAttributeLocation(TexCoordAttribute, "a_TexCoord");
    if (!m_linked && !ShaderProgram::link()) return false;

    // glUniform calls write to the program in use, so it is bound before setupUniforms() sends
    // values.
    bind();
    setupUniforms();
    if (g_currentProgramId != 0) release();
    return true;
}

void PainterShaderProgram::setupUniforms()
{
    bindUniformLocation(ProjectionMatrixUniform, "u_ProjectionMatrix");
    bindUniformLocation(TextureMatrixUniform, "u_TextureMatrix");
    bindUniformLocation(ColorUniform, "u_Color");
    bindUniformLocation(OpacityUniform, "u_Opacity");
    bindUniformLocation(TimeUniform, "u_Time");
    bindUniformLocation(Tex0Uniform, "u_Tex0");
    bindUniformLocation(Tex1Uniform, "u_Tex1");
    bindUniformLocation(Tex2Uniform, "u_Tex2");
    bindUniformLocation(Tex3Uniform, "u_Tex3");
    bindUniformLocation(ResolutionUniform, "u_Resolution");
    bindUniformLocation(TransformMatrixUniform, "u_TransformMatrix");

    // A freshly linked program holds GL's defaults; bring it to the cached values.
    setUniformValue(TransformMatrixUniform, m_transformMatrix);
    setUniformValue(ProjectionMatrixUniform, m_projectionMatrix);
    setUniformValue(TextureMatrixUniform, m_textureMatrix ? *m_textureMatrix : Matrix3::identity());
    setUniformValue(ColorUniform, m_color.rF(), m_color.gF(), m_color.bF(), m_color.aF());
    setUniformValue(OpacityUniform, m_opacity);
    setUniformValue(TimeUniform, m_time);
    // A sampler uniform holds a texture unit number: 0 for the main texture, 1 to 3 for the extra
    // ones. The numbers stay fixed, so they need no cached copy.
    setUniformValue(Tex0Uniform, 0);
    setUniformValue(Tex1Uniform, 1);
    setUniformValue(Tex2Uniform, 2);
    setUniformValue(Tex3Uniform, 3);
    setUniformValue(ResolutionUniform, static_cast<float>(m_resolution.width()),
                    static_cast<float>(m_resolution.height()));
}

void PainterShaderProgram::setTransformMatrix(const Matrix3& matrix)
{
    if (matrix == m_transformMatrix) return;
    m_transformMatrix = matrix;
    setUniformValue(TransformMatrixUniform, matrix);
}

void PainterShaderProgram::setProjectionMatrix(const Matrix3& matrix)
{
    if (matrix == m_projectionMatrix) return;
    m_projectionMatrix = matrix;
    setUniformValue(ProjectionMatrixUniform, matrix);
}

void PainterShaderProgram::setTextureMatrix(const TextureMatrix* matrix)
{
    // Only the pointer is compared: a matrix changed in place behind the same pointer would not be
    // sent again.
    if (matrix == m_textureMatrix) return;
    m_textureMatrix = matrix;
    setUniformValue(TextureMatrixUniform, matrix ? *matrix : Matrix3::identity());
}

void PainterShaderProgram::setColor(const Color& color)
{
    if (color == m_color) return;
    m_color = color;
    setUniformValue(ColorUniform, color.rF(), color.gF(), color.bF(), color.aF());
}

void PainterShaderProgram::setOpacity(float opacity)
{
    if (opacity == m_opacity) return;
    m_opacity = opacity;
    setUniformValue(OpacityUniform, opacity);
}

void PainterShaderProgram::setResolution(const Size& resolution)
{
    if (resolution == m_resolution) return;
    m_resolution = resolution;
    setUniformValue(ResolutionUniform, static_cast<float>(resolution.width()), static_cast<float>(resolution.height()));
}

void PainterShaderProgram::updateTime()
{
    // Seconds since the last link(), or since construction before that. Draws made at the same
    // clock reading send the value once.
    const float time = g_clock.seconds() - m_startTime;
    if (time == m_time) return;
    m_time = time;
    setUniformValue(TimeUniform, time);
}

bool PainterShaderProgram::hasRoomForExtraTexture() const
{
    if (m_extraTextures.size() < MaxExtraTextures) return true;
    g_logger.error("Cannot add more multi textures to shader, the max is 3");
    return false;
}

bool PainterShaderProgram::addExtraTexture(const TexturePtr& texture)
{
    if (!hasRoomForExtraTexture()) return false;
    m_extraTextures.push_back(texture);
    return true;
}

void PainterShaderProgram::addMultiTexture(const std::string& file)
{
    const std::string path = g_resources.resolvePath(file);
    // The list is read by the painter on the main thread, so it changes only there.
    auto self = std::static_pointer_cast<PainterShaderProgram>(asLuaObject());
    // The captured pointer keeps the program alive until the event has run.
    g_mainDispatcher.addEvent([self, path] {
        // Checked when the event runs, not when it is queued: of four calls queued on an empty
        // list, the fourth finds three loaded textures, logs the error and loads nothing.
        if (!self->hasRoomForExtraTexture()) return;
        const TexturePtr texture = g_textures.getTexture(path);
        if (!texture) return;
        texture->setSmooth(true);
        texture->setRepeat(true);
        texture->create();
        self->m_extraTextures.push_back(texture);
    });
}
