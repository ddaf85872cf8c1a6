#pragma once

#include <string>

#include "framework/graphics/declarations.h"

// The font a world object's text uses: the configured one once the fonts are
// loaded, the font manager's default before.
BitmapFontPtr configuredFont(const std::string& name);
