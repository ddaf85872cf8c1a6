/*
 * Builds shader programs on the main thread and files them under a name and a one-byte id. The
 * calls that create programs queue the GL work, so a failure shows in the log and not in a return
 * value. The uniform and texture calls look the program up when their own event runs and quietly
 * do nothing if it is absent. The name map and the id list change together under one mutex, which
 * the lookups take too.
 */
#include "framework/graphics/shadermanager.h"

#include "framework/core/eventdispatcher.h"
#include "framework/core/logger.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/shaders.h"
#include "framework/stdext/thread.h"

ShaderManager g_shaders;

void ShaderManager::createShader(const std::string& name, bool needsFrameBuffer)
{
    g_mainDispatcher.addEvent([this, name, needsFrameBuffer] {
        auto program = std::make_shared<PainterShaderProgram>();
        program->setNeedsFrameBuffer(needsFrameBuffer);
        registerProgram(name, program);
    });
}

void ShaderManager::createFragmentShader(const std::string& name, const std::string& file, bool needsFrameBuffer)
{
    // Relative names belong to the calling script's directory, known only here.
    const std::string path = g_resources.resolvePath(file);
    g_mainDispatcher.addEvent([this, name, path, needsFrameBuffer] {
        createFromFragment(name, g_resources.guessFilePath(path, "frag"), true, needsFrameBuffer);
    });
}

void ShaderManager::createFragmentShaderFromCode(const std::string& name, const std::string& code,
                                                 bool needsFrameBuffer)
{
    g_mainDispatcher.addEvent(
        [this, name, code, needsFrameBuffer] { createFromFragment(name, code, false, needsFrameBuffer); });
}

// Pairs the fragment source with the built-in vertex shader, links, and registers only on success.
// Each early return leaves the name unclaimed, so a corrected shader can still be created under
// it. source is a path or GLSL text depending on fromFile, and the error messages print it only
// when it is a path.
void ShaderManager::createFromFragment(const std::string& name, const std::string& source, bool fromFile,
                                       bool needsFrameBuffer)
{
    auto program = std::make_shared<PainterShaderProgram>();
    program->setNeedsFrameBuffer(needsFrameBuffer);
    program->addShaderFromCode(Shader::Vertex, std::string(Shaders::vertexMainWithTexCoords) +
                                                   std::string(Shaders::vertexPositionPiece));

    const bool compiled = fromFile ? program->addShaderFromFile(Shader::Fragment, source)
                                   : program->addShaderFromCode(Shader::Fragment, source);
    if (!compiled) {
        if (fromFile)
            g_logger.error("Unable to load fragment shader '{}' from source file '{}'", name, source);
        else
            g_logger.error("Unable to load fragment shader '{}'", name);
        return;
    }

    // Linking comes before registration, as uniform locations can be read only from a linked
    // program.
    if (!program->link()) {
        if (fromFile)
            g_logger.error("Unable to link shader '{}' from file '{}'", name, source);
        else
            g_logger.error("Unable to link shader '{}'", name);
        return;
    }

    registerProgram(name, program);
}

void ShaderManager::registerProgram(const std::string& name, const PainterShaderProgramPtr& program)
{
    // Both checks and both insertions share one lock, so a lookup cannot find a program in one
    // container and miss it in the other.
    std::lock_guard lock(m_mutex);
    // A second program under a taken name is dropped; the first one stays.
    if (m_programs.contains(name)) return;
    // A 256th program would wrap to id 0, which reads as "no program".
    if (m_programsById.size() >= MaxPrograms) {
        g_logger.error("Unable to register shader '{}': the limit of {} programs is reached", name, MaxPrograms);
        return;
    }
    m_programs.emplace(name, program);
    m_programsById.push_back(program);
    // The id is the size after the push: the first program gets 1, stored at index 0, and the
    // 255th gets 255.
    program->setId(static_cast<uint8_t>(m_programsById.size()));
}

void ShaderManager::setupUniforms(const std::string& name, std::initializer_list<std::pair<int, const char*>> uniforms)
{
    // An initializer_list does not own its array, which dies with the caller's statement, so the
    // pairs are copied for the event. The names stay bare pointers and must outlive it, as the
    // string literals passed here do.
    std::vector<std::pair<int, const char*>> list(uniforms);
    g_mainDispatcher.addEvent([this, name, list] {
        if (const auto program = getShader(name)) {
            for (const auto& [slot, uniform] : list) program->bindUniformLocation(slot, uniform);
        }
    });
}

void ShaderManager::setupMapShader(const std::string& name)
{
    setupUniforms(name, {{PainterShaderProgram::MapCenterCoordUniform, "u_MapCenterCoord"},
                         {PainterShaderProgram::MapGlobalCoordUniform, "u_MapGlobalCoord"},
                         {PainterShaderProgram::WalkOffsetUniform, "u_WalkOffset"},
                         {PainterShaderProgram::MapZoomUniform, "u_MapZoom"}});
}

void ShaderManager::setupTextShader(const std::string& name)
{
    setupUniforms(
        name, {{PainterShaderProgram::OffsetUniform, "u_Offset"}, {PainterShaderProgram::CenterUniform, "u_Center"}});
}

void ShaderManager::setupItemShader(const std::string& name)
{
    setupUniforms(name, {{PainterShaderProgram::ItemIdUniform, "u_ItemId"}});
}

void ShaderManager::setupOutfitShader(const std::string& name)
{
    setupUniforms(name, {{PainterShaderProgram::OutfitIdUniform, "u_OutfitId"}});
}

void ShaderManager::setupMountShader(const std::string& name)
{
    setupUniforms(name, {{PainterShaderProgram::MountIdUniform, "u_MountId"}});
}

void ShaderManager::addMultiTexture(const std::string& name, const std::string& file)
{
    // Relative names belong to the calling script's directory, known only here.
    const std::string path = g_resources.resolvePath(file);
    g_mainDispatcher.addEvent([this, name, path] {
        if (const auto program = getShader(name)) program->addMultiTexture(path);
    });
}

void ShaderManager::setScreenShader(const std::string& name)
{
    // The name is looked up when the event runs, so a program registered by an earlier event is
    // found.
    g_mainDispatcher.addEvent([this, name] { g_drawPool.setScreenShader(name.empty() ? nullptr : getShader(name)); });
}

PainterShaderProgramPtr ShaderManager::getShader(const std::string& name) const
{
    // The returned shared pointer keeps the program alive after the lock is released, even if
    // clear() empties the registry meanwhile.
    std::lock_guard lock(m_mutex);
    const auto it = m_programs.find(name);
    return it != m_programs.end() ? it->second : nullptr;
}

PainterShaderProgramPtr ShaderManager::getShaderById(uint8_t id) const
{
    std::lock_guard lock(m_mutex);
    // Ids start at 1 and the list at 0. With three programs, id 3 reads index 2, while 0 and 4
    // give null.
    if (id == 0 || id > m_programsById.size()) return nullptr;
    return m_programsById[id - 1];
}

void ShaderManager::clear()
{
    // The draw-pool manager reads its screen shader on the main thread only.
    if (stdext::getThreadId() == g_mainThreadId.load(std::memory_order_relaxed))
        g_drawPool.setScreenShader(nullptr);
    else
        g_mainDispatcher.addEvent([] { g_drawPool.setScreenShader(nullptr); });

    // Released outside the lock: a program's destructor may run GL work.
    absl::flat_hash_map<std::string, PainterShaderProgramPtr> programs;
    std::vector<PainterShaderProgramPtr> programsById;
    {
        // Swapping only moves the contents out, so the lock is held briefly, and the next
        // registered program starts again at id 1.
        std::lock_guard lock(m_mutex);
        programs.swap(m_programs);
        programsById.swap(m_programsById);
    }
}
