#pragma once

#include <string>

#include "framework/core/color.h"
#include "framework/graphics/declarations.h"

// Renders the byte values 32..255 of a TrueType or OpenType font at one pixel size into a font
// texture of its own (a 16 x 16 grid of equal cells), optionally outlined by a stroke.
class TTFLoader
{
public:
    // Graphics start-up; a failure is logged and a later call tries again.
    static void init();
    // Graphics shut-down, after the fonts are cleared.
    static void terminate();
    static bool isInitialized();

    // Empty on any failure, which is logged. A stroke width of 0 draws no outline.
    static BitmapFontPtr load(const std::string& file, int pixelSize, int strokeWidth = 0,
                              const Color& strokeColor = Color::black);

    // "<base>_<size>", with "_s<width>_<rrggbbaa>" when outlined.
    static std::string fontName(const std::string& file, int pixelSize, int strokeWidth, const Color& strokeColor);
};
