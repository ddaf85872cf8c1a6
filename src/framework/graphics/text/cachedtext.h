#pragma once

#include <string>
#include <vector>

#include "framework/const.h"
#include "framework/graphics/text/bitmapfont.h"

// A text with its font whose layout is kept between frames and whose coordinates are rebuilt
// only when the draw rectangle or the font texture's atlas place changes: a steady text costs
// one pool add per frame. The setters run on the script thread, draw on a pool-filling thread.
class CachedText
{
public:
    // Static speech texts wrap at this width.
    static constexpr int WrapWidth = 275;

    CachedText();

    void draw(const Rect& rect, const Color& color);
    void update();
    void wrapText();

    void setText(const std::string& text);
    void setFont(const BitmapFontPtr& font);
    void setAlign(Fw::AlignmentFlag align);
    void setColors(TextColorRuns colors) { m_textColors = std::move(colors); }

    const std::string& getText() const { return m_text; }
    const BitmapFontPtr& getFont() const { return m_font; }
    Fw::AlignmentFlag getAlign() const { return m_align; }
    const Size& getTextSize() const { return m_textSize; }
    const TextColorRuns& getColors() const { return m_textColors; }
    const CoordsBufferPtr& getCoords() const { return m_coords; }
    bool hasText() const { return !m_text.empty(); }

private:
    TextColorRuns m_textColors;
    std::vector<Point> m_glyphsPositions;
    std::string m_text;
    Size m_textSize{-1, -1};
    Rect m_cachedScreenCoords;
    BitmapFontPtr m_font;
    Fw::AlignmentFlag m_align{Fw::AlignCenter};
    const AtlasRegion* m_cachedAtlasRegion{nullptr};
    CoordsBufferPtr m_coords;
};
