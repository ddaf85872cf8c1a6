#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "framework/graphics/paintershaderprogram.h"

// The registry of named programs that scripts create. Every operation that
// makes or changes GL objects is queued for the main thread; the lookups run on
// the calling thread (the scripts'), so the registry is read and written under
// a lock.
class ShaderManager
{
public:
    // Ids are one byte; 0 means "no program".
    static constexpr std::size_t MaxPrograms = 255;

    void createShader(const std::string& name, bool needsFrameBuffer);
    void createFragmentShader(const std::string& name, const std::string& file, bool needsFrameBuffer);
    void createFragmentShaderFromCode(const std::string& name, const std::string& code, bool needsFrameBuffer);

    void setupMapShader(const std::string& name);
    void setupTextShader(const std::string& name);
    void setupItemShader(const std::string& name);
    void setupOutfitShader(const std::string& name);
    void setupMountShader(const std::string& name);

    void addMultiTexture(const std::string& name, const std::string& file);
    // An empty or unregistered name removes the screen shader.
    void setScreenShader(const std::string& name);

    PainterShaderProgramPtr getShader(const std::string& name) const;
    PainterShaderProgramPtr getShaderById(uint8_t id) const;

    // Also drops the screen shader.
    void clear();

private:
    void createFromFragment(const std::string& name, const std::string& source, bool fromFile, bool needsFrameBuffer);
    void registerProgram(const std::string& name, const PainterShaderProgramPtr& program);
    void setupUniforms(const std::string& name, std::initializer_list<std::pair<int, const char*>> uniforms);

    mutable std::mutex m_mutex;
    absl::flat_hash_map<std::string, PainterShaderProgramPtr> m_programs;
    std::vector<PainterShaderProgramPtr> m_programsById;
};

extern ShaderManager g_shaders;
