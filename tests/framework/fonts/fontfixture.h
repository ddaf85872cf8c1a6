#pragma once

// Font files for the tests: a glyph-grid picture written with libpng, klfont descriptions and a
// copy of the test TrueType font, in a temporary directory mounted at the virtual root.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "framework/core/eventdispatcher.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/graphics/pngfixture.h"
#include "framework/graphics/text/bitmapfont.h"
#include "framework/graphics/text/fontmanager.h"
#include "framework/graphics/texturemanager.h"
#include "framework/klml/klmldocument.h"
#include "framework/platform/tempdir.h"

namespace fonts {

inline const std::filesystem::path SystemTrueType = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The glyph grid: cells of 8 x 10 pixels, 16 to a row, the first holding byte 32; only the top
// GlyphHeight rows of a cell count as the glyph.
constexpr int CellWidth = 8;
constexpr int CellHeight = 10;
constexpr int GlyphHeight = 8;
constexpr int Columns = 16;

constexpr uint8_t BelowHeightInk = 'A'; // width 3 in the glyph rows, full-width ink below them
constexpr uint8_t EmptyCell = 'B';      // no ink at all
constexpr uint8_t RightEdgeInk = 'C';   // ink in the cell's last column only

// The measured width of each other glyph: 1 to 6, with ink in its first and last column only.
constexpr int inkWidth(int glyph)
{
    switch (glyph) {
    case BelowHeightInk:
        return 3;
    case EmptyCell:
    case RightEdgeInk:
        return CellWidth;
    default:
        return 1 + glyph % 6;
    }
}

inline fixture::Bytes glyphGridPng()
{
    const int rows = (256 - 32 + Columns - 1) / Columns;
    return fixture::rgbaPng(Columns * CellWidth, rows * CellHeight, [](uint32_t x, uint32_t y) {
        const int glyph = 32 + static_cast<int>(y / CellHeight) * Columns + static_cast<int>(x / CellWidth);
        const int cx = static_cast<int>(x % CellWidth);
        const int cy = static_cast<int>(y % CellHeight);
        const fixture::Rgba ink{255, 255, 255, 1};
        const fixture::Rgba none{255, 255, 255, 0};
        if (cy >= GlyphHeight) return glyph == BelowHeightInk ? ink : none;
        switch (glyph) {
        case EmptyCell:
            return none;
        case RightEdgeInk:
            return cx == CellWidth - 1 ? ink : none;
        default:
            return cx == 0 || cx == inkWidth(glyph) - 1 ? ink : none;
        }
    });
}

// The keys of a "Font" node after the name, one per line, indented.
inline std::string klfont(const std::string& name, const std::string& keys)
{
    return "Font\n  name: " + name + "\n" + keys;
}

inline const std::string GridKeys = "  texture: glyphs.png\n  glyph-size: 8 10\n  height: 8\n";

// The files of one test, and the services loading them needs.
class FontFiles
{
public:
    FontFiles() { g_resources.addSearchPath(m_root.path().string(), true); }
    ~FontFiles()
    {
        g_fonts.clearFonts();
        g_textures.clearCache();
        g_resources.removeSearchPath(m_root.path().string());
    }
    FontFiles(const FontFiles&) = delete;
    FontFiles& operator=(const FontFiles&) = delete;

    void write(const std::string& name, const std::string& bytes) { testing_fs::writeText(m_root / name, bytes); }
    void writeGrid(const std::string& name = "glyphs.png")
    {
        const fixture::Bytes png = glyphGridPng();
        write(name, std::string(png.begin(), png.end()));
    }
    void copyTrueType(const std::string& name)
    {
        std::filesystem::create_directories((m_root / name).parent_path());
        std::filesystem::copy_file(SystemTrueType, m_root / name);
    }

    static void startServices()
    {
        g_resources.init(nullptr);
        g_mainDispatcher.init(2);
    }
    static void stopServices()
    {
        g_mainDispatcher.shutdown();
        g_resources.terminate();
    }

private:
    testing_fs::TempDir m_root;
};

// A klfont description read and loaded as the font manager does, without registering it.
inline BitmapFontPtr loadKlfont(const std::string& file)
{
    const KLMLDocumentPtr document = KLMLDocument::parse(file);
    const KLMLNodePtr node = document->at("Font");
    auto font = std::make_shared<BitmapFont>(node->at("name")->value<std::string>());
    font->load(node);
    return font;
}

// A font of the grid with the given extra keys, written as /<name>.klfont.
inline BitmapFontPtr gridFont(FontFiles& files, const std::string& extraKeys = "", const std::string& name = "grid")
{
    files.writeGrid();
    files.write(name + ".klfont", klfont(name, GridKeys + extraKeys));
    return loadKlfont("/" + name + ".klfont");
}

} // namespace fonts
