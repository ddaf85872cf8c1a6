/*
 * Wraps GL shader and program objects: source is compiled, attached to a program, linked, and then
 * fed values through numbered uniform slots. The methods that touch GL assert the GL thread, while
 * the destructors only queue the deletion for it. The program last bound is remembered in
 * g_currentProgramId, so repeated binds cost no GL call. Slots must be filled after linking, since
 * locations exist only then.
 */
#include "framework/graphics/shaderprogram.h"

#include <GLES2/gl2.h>

#include "framework/core/eventdispatcher.h"
#include "framework/core/logger.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/matrix.h"
#include "framework/graphics/painter.h"
#include "framework/graphics/shaders.h"

namespace {

template <typename GetLength, typename GetLog> std::string readInfoLog(GetLength getLength, GetLog getLog)
{
    GLint length = 0;
    getLength(&length);
    // The reported length counts the ending NUL, so 1 means an empty log. For "bad" it is 4,
    // getLog writes 3, and the resize drops the spare byte.
    if (length < 2) return {};
    std::string text(static_cast<std::size_t>(length), '\0');
    GLsizei written = 0;
    getLog(length, &written, text.data());
    text.resize(static_cast<std::size_t>(std::max(written, 0)));
    return text;
}

} // namespace

Shader::Shader(Type type) : m_type(type)
{
    assertGLThread();
    m_shaderId = glCreateShader(type);
    if (m_shaderId == 0) g_logger.fatal("Unable to create GL shader");
}

Shader::~Shader()
{
    // The last reference may drop on another thread, so deletion is queued, with the id copied
    // because the object is gone by then.
    if (m_shaderId != 0 && g_graphics.isInitialized())
        g_mainDispatcher.addEvent([id = m_shaderId] { glDeleteShader(id); });
}

bool Shader::compileCode(const std::string& code)
{
    assertGLThread();
    const std::string source = std::string(Shaders::precisionPrologue) + code;
    // source must stay alive until glShaderSource has copied the text; the null length there makes
    // GL read up to the NUL.
    const char* text = source.c_str();
    glShaderSource(m_shaderId, 1, &text, nullptr);
    glCompileShader(m_shaderId);
    GLint status = GL_FALSE;
    glGetShaderiv(m_shaderId, GL_COMPILE_STATUS, &status);
    return status == GL_TRUE;
}

bool Shader::compileFile(const std::string& file)
{
    try {
        return compileCode(g_resources.readFileContents(file));
    } catch (const std::exception& e) {
        g_logger.error("Unable to load shader source form file '{}': {}", file, e.what());
        return false;
    }
}

std::string Shader::log() const
{
    assertGLThread();
    return readInfoLog(
        [this](GLint* length) { glGetShaderiv(m_shaderId, GL_INFO_LOG_LENGTH, length); },
        [this](GLint size, GLsizei* written, char* out) { glGetShaderInfoLog(m_shaderId, size, written, out); });
}

ShaderProgram::ShaderProgram()
{
    assertGLThread();
    // GL ignores values sent to location -1, so setting a slot not yet bound has no effect.
    m_uniformLocations.fill(-1);
    m_programId = glCreateProgram();
    if (m_programId == 0) g_logger.fatal("Unable to create GL shader program");
}

ShaderProgram::~ShaderProgram()
{
    if (m_programId != 0 && g_graphics.isInitialized())
        g_mainDispatcher.addEvent([id = m_programId] { glDeleteProgram(id); });
}

bool ShaderProgram::addShaderFromCode(Shader::Type type, const std::string& code)
{
    auto shader = std::make_shared<Shader>(type);
    return attachCompiled(shader, shader->compileCode(code));
}

bool ShaderProgram::addShaderFromFile(Shader::Type type, const std::string& file)
{
    auto shader = std::make_shared<Shader>(type);
    return attachCompiled(shader, shader->compileFile(file));
}

bool ShaderProgram::attachCompiled(const ShaderPtr& shader, bool compiled)
{
    if (!compiled) {
        // A file that could not be read also lands here, after compileFile has logged the reason.
        g_logger.error("Failed to compile shader: {}", shader->log());
        return false;
    }
    attach(shader);
    return true;
}

void ShaderProgram::attach(const ShaderPtr& shader)
{
    assertGLThread();
    glAttachShader(m_programId, shader->getShaderId());
    // The new shader takes effect only after another link, so link() must not return early.
    m_linked = false;
    m_shaders.push_back(shader);
    // The hash depends on the program id alone: a second attach gives the same value.
    const uint64_t c = static_cast<uint64_t>(m_programId) * 0xff51afd7ed558ccdULL;
    m_hash = c ^ (c >> 33);
}

bool ShaderProgram::link()
{
    assertGLThread();
    if (m_linked) return true;
    glLinkProgram(m_programId);
    GLint status = GL_FALSE;
    glGetProgramiv(m_programId, GL_LINK_STATUS, &status);
    m_linked = status == GL_TRUE;
    if (!m_linked) g_logger.warning("Failed to link shader program: {}", log());
    return m_linked;
}

bool ShaderProgram::bind()
{
    assertGLThread();
    // Links on first use. If that fails, glUseProgram is skipped and the previous program stays
    // current.
    if (g_currentProgramId != m_programId && (m_linked || link())) {
        glUseProgram(m_programId);
        g_currentProgramId = m_programId;
    }
    return m_linked;
}

void ShaderProgram::release()
{
    assertGLThread();
    glUseProgram(0);
    // Clearing the record makes the next bind call glUseProgram again.
    g_currentProgramId = 0;
}

void ShaderProgram::bindAttributeLocation(int location, const char* name)
{
    assertGLThread();
    // GL applies the location at the next link, so a call made after linking changes nothing until
    // then.
    glBindAttribLocation(m_programId, static_cast<GLuint>(location), name);
}

void ShaderProgram::bindUniformLocation(int slot, const char* name)
{
    assertGLThread();
    m_uniformLocations[static_cast<std::size_t>(slot)] = glGetUniformLocation(m_programId, name);
}

void ShaderProgram::setUniformValue(int slot, int value)
{
    // glUniform calls write to the current program, hence the bind first.
    bind();
    glUniform1i(getUniformLocation(slot), value);
}

void ShaderProgram::setUniformValue(int slot, float value)
{
    bind();
    glUniform1f(getUniformLocation(slot), value);
}

void ShaderProgram::setUniformValue(int slot, float x, float y)
{
    bind();
    glUniform2f(getUniformLocation(slot), x, y);
}

void ShaderProgram::setUniformValue(int slot, float x, float y, float z, float w)
{
    bind();
    glUniform4f(getUniformLocation(slot), x, y, z, w);
}

void ShaderProgram::setUniformValue(int slot, const Matrix3& matrix)
{
    setUniformValue(slot, matrix.values());
}

void ShaderProgram::setUniformValue(int slot, const std::array<float, 9>& matrix)
{
    bind();
    // ES 2 accepts only GL_FALSE for transpose, so the first three floats must already be column
    // 0.
    glUniformMatrix3fv(getUniformLocation(slot), 1, GL_FALSE, matrix.data());
}

std::string ShaderProgram::log() const
{
    assertGLThread();
    return readInfoLog(
        [this](GLint* length) { glGetProgramiv(m_programId, GL_INFO_LOG_LENGTH, length); },
        [this](GLint size, GLsizei* written, char* out) { glGetProgramInfoLog(m_programId, size, written, out); });
}
