#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/const.h"
#include "framework/core/color.h"
#include "framework/graphics/declarations.h"
#include "framework/klml/declarations.h"
#include "framework/stdext/point.h"
#include "framework/stdext/rect.h"
#include "framework/stdext/size.h"

class Texture;
struct AtlasRegion;
using TexturePtr = std::shared_ptr<Texture>;

// Colour runs of a coloured text: each colours the bytes from its position up to the next run's.
using TextColorRuns = std::vector<std::pair<int, Color>>;
// One coordinate buffer per distinct colour of a coloured text.
using TextColorCoords = std::vector<std::pair<Color, CoordsBufferPtr>>;
// A glyph's destination on screen and its source in the font texture.
using GlyphRects = std::vector<std::pair<Rect, Rect>>;

// How a text is wrapped; the defaults are those of a new widget and of cached texts.
struct TextWrapOptions
{
    enum WordBreak : int32_t
    {
        WordBreakNormal = 0,
        WordBreakAll = 1,
        WordBreakKeepAll = 2
    };
    enum OverflowWrap : int32_t
    {
        OverflowWrapNormal = 0,
        OverflowWrapBreakWord = 1,
        OverflowWrapAnywhere = 2
    };
    enum Hyphens : int32_t
    {
        HyphensNone = 0,
        HyphensManual = 1,
        HyphensAuto = 2
    };

    int32_t wordBreak{WordBreakNormal};
    int32_t overflowWrap{OverflowWrapBreakWord};
    int32_t hyphens{HyphensManual};
    bool keepNoBreakSpace{true};
    bool softHyphenBreaks{true};
    bool zeroWidthSpaceBreaks{true};
    bool keepWordJoiner{true};
    bool keepCjk{false};
    std::string lang;
};

// A font as one texture of glyph pictures and 256 per-byte glyph entries. Built once (from a
// klfont description or by the TrueType loader), then only read, from any thread.
class BitmapFont
{
public:
    static constexpr int GlyphCount = 256;

    explicit BitmapFont(std::string name);

    // Fills the font from the "Font" node of a klfont description; KLML errors propagate.
    void load(const KLMLNodePtr& fontNode);

    // Pen positions of every byte of 32 or more, relative to the text box; the vector only grows.
    void calculateGlyphsPositions(std::string_view text, Fw::AlignmentFlag align, std::vector<Point>& glyphsPositions,
                                  Size* textBoxSize = nullptr) const;
    // Lays out and draws into the draw pool current on this thread.
    void drawText(std::string_view text, const Rect& screenCoords, const Color& color = Color::white,
                  Fw::AlignmentFlag align = Fw::AlignTopLeft) const;
    GlyphRects getDrawTextCoords(std::string_view text, const Size& textBoxSize, Fw::AlignmentFlag align,
                                 const Rect& screenCoords, const std::vector<Point>& glyphsPositions) const;
    // Sources are moved into the atlas page when the texture lives in the current pool's atlas.
    void fillTextCoords(CoordsBuffer& coords, std::string_view text, const Size& textBoxSize, Fw::AlignmentFlag align,
                        const Rect& screenCoords, const std::vector<Point>& glyphsPositions) const;
    void fillTextColorCoords(TextColorCoords& colorCoords, std::string_view text, const TextColorRuns& textColors,
                             const Size& textBoxSize, Fw::AlignmentFlag align, const Rect& screenCoords,
                             const std::vector<Point>& glyphsPositions) const;
    // Inserts line breaks (and hyphens) so that no line is wider than maxWidth where a break
    // is allowed; the colour runs follow their characters.
    std::string wrapText(std::string_view text, int maxWidth, const TextWrapOptions& options = {},
                         TextColorRuns* textColors = nullptr) const;

    const std::string& getName() const { return m_name; }
    int getGlyphHeight() const { return m_glyphHeight; }
    int getFirstGlyph() const { return m_firstGlyph; }
    int getYOffset() const { return m_yOffset; }
    const Size& getGlyphSpacing() const { return m_glyphSpacing; }
    const TexturePtr& getTexture() const { return m_texture; }
    const Rect* getGlyphsTextureCoords() const { return m_glyphsTextureCoords.data(); }
    const Size* getGlyphsSize() const { return m_glyphsSize.data(); }
    const Point* getGlyphsOffset() const { return m_glyphsOffset.data(); }
    const int* getGlyphsAdvance() const { return m_glyphsAdvance.data(); }

private:
    friend class TTFLoader;

    template <typename Emit>
    void forEachGlyphRect(std::string_view text, const Size& textBoxSize, Fw::AlignmentFlag align,
                          const Rect& screenCoords, const std::vector<Point>& glyphsPositions, Emit&& emit) const;
    void measureGlyphWidths(const std::string& textureFile, int cellWidth, int cellHeight);
    int singleByteWidth(uint8_t byte) const;
    int multiByteWidth(std::string_view bytes) const;

    std::string m_name;
    int m_glyphHeight{0};
    int m_firstGlyph{0};
    int m_yOffset{0};
    Size m_glyphSpacing{-1, -1};
    TexturePtr m_texture;
    std::array<Rect, GlyphCount> m_glyphsTextureCoords{};
    std::array<Size, GlyphCount> m_glyphsSize;
    std::array<Point, GlyphCount> m_glyphsOffset{};
    std::array<int, GlyphCount> m_glyphsAdvance{};
};

// The texture's region in the atlas of the pool current on this thread, once the atlas has
// copied it into its page; null otherwise.
const AtlasRegion* currentAtlasRegion(const Texture* texture);
