#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/core/color.h"
#include "framework/graphics/coordsbuffer.h"
#include "framework/graphics/declarations.h"
#include "framework/graphics/matrix.h"
#include "framework/graphics/texture.h"
#include "framework/stdext/rect.h"
#include "framework/stdext/size.h"

enum class CompositionMode : uint32_t;

// An off-screen GL frame buffer with one colour texture. Everything the painter draws between
// bind and release lands in the texture. Main thread only (GL); deletion is posted there.
class FrameBuffer
{
public:
    // How prepare mirrors the texture onto its destination.
    enum Flip : uint8_t
    {
        NoFlip = 0,
        FlipHorizontal = 1,
        FlipVertical = 2,
    };

    FrameBuffer();
    ~FrameBuffer();
    FrameBuffer(const FrameBuffer&) = delete;
    FrameBuffer& operator=(const FrameBuffer&) = delete;

    // False when the texture already has exactly this size. With storage on first use, the new
    // texture gets its GL storage, cleared to transparent, when first bound, drawn or grown.
    bool resize(const Size& size);
    // A larger texture (neither side smaller) with the pixels kept at their places from the top
    // left; hands back the texture it replaced, which stays whole for what still samples it.
    TexturePtr grow(const Size& size);
    void bind();
    void release();
    void draw();
    // An invalid dest or src stands for the whole texture.
    void prepare(const Rect& dest, const Rect& src, const Color& color = Color::alpha, uint8_t flip = NoFlip);
    // Drops the texture: the next resize makes one with this smoothing.
    void setSmooth(bool enabled);
    // Saves the frame, cropped by x and y, as a PNG of that plain name in the write directory.
    void doScreenshot(const std::string& fileName, uint16_t x = 0, uint16_t y = 0);

    const TexturePtr& getTexture() const { return m_texture; }
    Size getSize() const;
    uint32_t getId() const { return m_fbo; }
    bool isBound() const { return m_bound; }
    bool isSmooth() const { return m_smooth; }
    const Color& getColor() const { return m_color; }
    const Matrix3& getProjectionMatrix() const { return m_projectionMatrix; }

    void setColor(const Color& color) { m_color = color; }
    void setCompositionMode(CompositionMode mode) { m_compositionMode = static_cast<uint32_t>(mode); }
    void setAlphaWriting(bool enabled) { m_alphaWriting = enabled; }
    void setDisableBlend(bool disabled) { m_disableBlend = disabled; }
    void setResetPainterOnBind(bool enabled) { m_resetPainterOnBind = enabled; }
    void setClearOnBind(bool enabled) { m_clearOnBind = enabled; }
    void setStorageOnFirstUse(bool enabled) { m_storageOnFirstUse = enabled; }
    bool hasStorage() const { return m_texture && !m_storagePending; }

private:
    void adopt(const Size& size, TexturePtr texture);
    void attach(const Size& size, TexturePtr texture);
    void attachTexture();
    // Makes the waiting storage, cleared to transparent; whether it did.
    bool ensureStorage();

    Color m_color{Color::alpha};
    Size m_oldResolution{-1, -1};
    Matrix3 m_projectionMatrix;
    Matrix3 m_oldProjectionMatrix;
    TexturePtr m_texture;
    uint32_t m_fbo{0};
    uint32_t m_prevBoundFbo{0};
    uint32_t m_compositionMode{0};
    bool m_smooth{true};
    bool m_alphaWriting{true};
    bool m_disableBlend{false};
    bool m_resetPainterOnBind{false};
    bool m_clearOnBind{true};
    bool m_storageOnFirstUse{false};
    // The texture has no GL storage yet and is not attached.
    bool m_storagePending{false};
    // Set between bind and release: a second bind would lose what the first saved.
    bool m_bound{false};
    // Wholly transparent: cleared so and nothing drawn since. Compositing it changes no pixel.
    bool m_blank{false};
    uint64_t m_drawCallsAtBind{0};
    CoordsBuffer m_screenCoords;
    CoordsBuffer m_areaCoords;
};
