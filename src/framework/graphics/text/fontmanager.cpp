/*
 * Loads fonts, keeps them in a list searched by name and chooses the two defaults. Both import
 * paths turn exceptions into a log line and a failure result, so callers need only test what is
 * returned. An import drops a font of the same name before appending the new one, which keeps
 * names unique. Fonts are shared pointers, so one dropped from the list lives on while something
 * else holds it.
 */
#include "framework/graphics/text/fontmanager.h"

#include <algorithm>

#include "framework/core/logger.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/graphics/text/bitmapfont.h"
#include "framework/graphics/text/ttfloader.h"
#include "framework/klml/klmldocument.h"

FontManager g_fonts;

void FontManager::clearFonts()
{
    m_fonts.clear();
    m_defaultFont = nullptr;
    m_defaultWidgetFont = nullptr;
}

bool FontManager::importFontWithSize(const std::string& file, int size)
{
    // The extension may stand anywhere in the name, and ".klfont" wins: "a.ttf.klfont" is read as
    // a description. The size matters to TrueType and OpenType files only.
    const bool trueType = (file.find(".ttf") != std::string::npos || file.find(".otf") != std::string::npos) &&
                          file.find(".klfont") == std::string::npos;
    if (trueType) return !importTTFFont(file, size).empty();
    return importKlfont(file);
}

bool FontManager::importKlfont(const std::string& file)
{
    const std::string path = g_resources.guessFilePath(file, "klfont");
    try {
        const KLMLDocumentPtr document = KLMLDocument::parse(path);
        const KLMLNodePtr fontNode = document->at("Font");
        const std::string name = fontNode->at("name")->value<std::string>();
        // The old font of that name goes first: a load that fails leaves neither.
        removeFont(name);
        const auto font = std::make_shared<BitmapFont>(name);
        font->load(fontNode);
        m_fonts.push_back(font);

        // One import fills at most one role. Of three files without flags, the first becomes the
        // default, the second the widget default and the third neither.
        if (!m_defaultFont || fontNode->valueAt<bool>("default", false))
            m_defaultFont = font;
        else if (!m_defaultWidgetFont || fontNode->valueAt<bool>("widget-default", false))
            m_defaultWidgetFont = font;
        return true;
    } catch (const std::exception& e) {
        g_logger.error("Unable to load font from file '{}': {}", path, e.what());
        return false;
    }
}

std::string FontManager::importTTFFont(const std::string& file, int size, int strokeWidth, const Color& strokeColor)
{
    try {
        const BitmapFontPtr font = TTFLoader::load(file, size, strokeWidth, strokeColor);
        if (!font) {
            g_logger.error("Failed to load TTF font: {}", file);
            return {};
        }
        registerFont(font);
        // A TrueType font fills an empty default but never displaces one, and it leaves the widget
        // default alone.
        if (!m_defaultFont) m_defaultFont = font;
        return font->getName();
    } catch (const std::exception& e) {
        g_logger.error("Unable to load TTF font from file '{}': {}", file, e.what());
        return {};
    }
}

void FontManager::registerFont(const BitmapFontPtr& font)
{
    // The new font goes to the end of the list, not into the old one's place.
    removeFont(font->getName());
    m_fonts.push_back(font);
}

void FontManager::removeFont(const std::string& name)
{
    // Removing one match is enough, because both places that append a font remove its name first.
    const auto same = std::ranges::find_if(m_fonts, [&](const auto& f) { return f->getName() == name; });
    if (same != m_fonts.end()) m_fonts.erase(same);
}

// Lets a caller test a name without the error line that getFont writes for an unknown one.
bool FontManager::fontExists(std::string_view name) const
{
    return std::ranges::any_of(m_fonts, [&](const auto& font) { return font->getName() == name; });
}

BitmapFontPtr FontManager::getFont(std::string_view name) const
{
    for (const auto& font : m_fonts)
        if (font->getName() == name) return font;
    g_logger.error("Font '{}' not found", name);
    return m_defaultFont;
}
