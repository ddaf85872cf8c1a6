/*
 * Declares the owners of GL shader and program ids. A program keeps shared references to the
 * shaders attached to it and maps small slot numbers to uniform locations, so callers set values
 * by slot without looking names up again. Neither owner can be copied, as two copies would delete
 * the same GL id.
 */
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/luaengine/luaobject.h"

class Matrix3;

// One compiled GL shader object.
class Shader
{
public:
    // The values are GL's own, so a Type goes straight to glCreateShader.
    enum Type : uint32_t
    {
        Fragment = 0x8B30, // GL_FRAGMENT_SHADER
        Vertex = 0x8B31,   // GL_VERTEX_SHADER
    };

    explicit Shader(Type type);
    ~Shader();
    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;

    // Compiles the precision prologue followed by the code.
    bool compileCode(const std::string& code);
    // Reads the file through the resource manager.
    bool compileFile(const std::string& file);
    std::string log() const;

    uint32_t getShaderId() const { return m_shaderId; }
    Type getType() const { return m_type; }

private:
    uint32_t m_shaderId{0};
    Type m_type;
};

using ShaderPtr = std::shared_ptr<Shader>;

// A GL program with its attached shaders and a table of uniform locations
// addressed by slot.
class ShaderProgram : public LuaObject
{
public:
    // Slots run from 0 to 29 and index the table directly, so callers must stay in that range.
    static constexpr int MaxUniformLocations = 30;

    ShaderProgram();
    virtual ~ShaderProgram();
    ShaderProgram(const ShaderProgram&) = delete;
    ShaderProgram& operator=(const ShaderProgram&) = delete;

    // Returns at once when already linked; virtual, so bind() runs a subclass's version.
    virtual bool link();

    bool addShaderFromCode(Shader::Type type, const std::string& code);
    bool addShaderFromFile(Shader::Type type, const std::string& file);

    bool bind();
    // Static because it unbinds whichever program is current.
    static void release();

    void bindAttributeLocation(int location, const char* name);
    void bindUniformLocation(int slot, const char* name);
    // Gives -1 for a slot that was never bound or whose name GL did not find.
    int getUniformLocation(int slot) const { return m_uniformLocations[static_cast<std::size_t>(slot)]; }

    void setUniformValue(int slot, int value);
    void setUniformValue(int slot, float value);
    void setUniformValue(int slot, float x, float y);
    void setUniformValue(int slot, float x, float y, float z, float w);
    void setUniformValue(int slot, const Matrix3& matrix);
    // Nine floats in GL's column order.
    void setUniformValue(int slot, const std::array<float, 9>& matrix);

    std::string log() const;

    bool isLinked() const { return m_linked; }
    uint32_t getProgramId() const { return m_programId; }
    uint64_t getHash() const { return m_hash; }
    const std::vector<ShaderPtr>& getShaders() const { return m_shaders; }

protected:
    bool attachCompiled(const ShaderPtr& shader, bool compiled);
    void attach(const ShaderPtr& shader);

    // Set by a successful link, cleared by every attach.
    bool m_linked{false};
    uint32_t m_programId{0};
    uint64_t m_hash{0};
    std::vector<ShaderPtr> m_shaders;
    std::array<int, MaxUniformLocations> m_uniformLocations;
};

using ShaderProgramPtr = std::shared_ptr<ShaderProgram>;
