#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/color.h"
#include "framework/graphics/matrix.h"
#include "framework/graphics/shaderprogram.h"
#include "framework/graphics/texture.h"
#include "framework/stdext/size.h"

// A program the painter draws with: the standard uniforms are cached so that
// a value reaches GL only when it changes, and up to three extra textures are
// bound to units 1 to 3 for its draws.
class PainterShaderProgram : public ShaderProgram
{
public:
    enum Uniform
    {
        ProjectionMatrixUniform = 0,
        TextureMatrixUniform,
        ColorUniform,
        OpacityUniform,
        TimeUniform,
        Tex0Uniform,
        Tex1Uniform,
        Tex2Uniform,
        Tex3Uniform,
        ResolutionUniform,
        TransformMatrixUniform,
        // Looked up only for the programs the map, text and creature drawing use.
        OutfitIdUniform,
        MountIdUniform,
        ItemIdUniform,
        MapZoomUniform,
        WalkOffsetUniform,
        MapCenterCoordUniform,
        MapGlobalCoordUniform,
        OffsetUniform,
        CenterUniform,
    };

    enum Attribute
    {
        VertexAttribute = 0,
        TexCoordAttribute = 1,
    };

    static constexpr std::size_t MaxExtraTextures = 3;

    PainterShaderProgram();
    ~PainterShaderProgram() override = default;

    bool link() override;
    virtual void setupUniforms();

    void setTransformMatrix(const Matrix3& matrix);
    void setProjectionMatrix(const Matrix3& matrix);
    // Texture matrices live in a table whose entries never move, so the
    // pointer identifies the matrix; null stands for the identity.
    void setTextureMatrix(const TextureMatrix* matrix);
    void setColor(const Color& color);
    void setOpacity(float opacity);
    void setResolution(const Size& resolution);
    void updateTime();

    // Bound to units 1, 2 and 3 in turn before each textured draw; a fourth is refused.
    bool addExtraTexture(const TexturePtr& texture);
    // Loads the file as a smooth, repeating extra texture. The name is resolved
    // on the calling thread; the texture joins the list on the main thread,
    // which draws with it. A file that cannot be loaded adds nothing.
    void addMultiTexture(const std::string& file);
    const std::vector<TexturePtr>& getExtraTextures() const { return m_extraTextures; }

    uint8_t getId() const { return m_id; }
    void setId(uint8_t id) { m_id = id; }
    bool isNeedsFrameBuffer() const { return m_needsFrameBuffer; }
    void setNeedsFrameBuffer(bool needs) { m_needsFrameBuffer = needs; }

private:
    bool hasRoomForExtraTexture() const;

    uint8_t m_id{0};
    bool m_needsFrameBuffer{false};
    float m_startTime;
    float m_opacity{1.0f};
    float m_time{0.0f};
    Color m_color{Color::white};
    Matrix3 m_transformMatrix;
    Matrix3 m_projectionMatrix;
    const TextureMatrix* m_textureMatrix{nullptr};
    Size m_resolution{-1, -1};
    std::vector<TexturePtr> m_extraTextures;
};

using PainterShaderProgramPtr = std::shared_ptr<PainterShaderProgram>;
