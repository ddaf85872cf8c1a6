#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/core/color.h"
#include "framework/graphics/declarations.h"

// The loaded fonts by name, the font for unknown names and the font new widgets start with.
// Used from the script thread only.
class FontManager
{
public:
    void clearFonts();
    bool importFont(const std::string& file) { return importFontWithSize(file, 12); }
    // A klfont description, or a TrueType/OpenType file when the name says so; false on failure.
    bool importFontWithSize(const std::string& file, int size);
    // The registered font's name, or "" on failure.
    std::string importTTFFont(const std::string& file, int size, int strokeWidth = 0,
                              const Color& strokeColor = Color::black);

    bool fontExists(std::string_view name) const;
    // The default font (possibly empty) after an error line for an unknown name.
    BitmapFontPtr getFont(std::string_view name) const;

    const std::vector<BitmapFontPtr>& getFonts() const { return m_fonts; }
    const BitmapFontPtr& getDefaultFont() const { return m_defaultFont; }
    const BitmapFontPtr& getDefaultWidgetFont() const { return m_defaultWidgetFont; }
    void setDefaultWidgetFont(BitmapFontPtr font) { m_defaultWidgetFont = std::move(font); }

private:
    bool importKlfont(const std::string& file);
    // Replaces the first font of the same name, else appends.
    void registerFont(const BitmapFontPtr& font);
    // Drops the first font of that name, if any.
    void removeFont(const std::string& name);

    std::vector<BitmapFontPtr> m_fonts;
    BitmapFontPtr m_defaultFont;
    BitmapFontPtr m_defaultWidgetFont;
};

extern FontManager g_fonts;
