#include "client/world/configuredfont.h"

#include "framework/graphics/text/fontmanager.h"

BitmapFontPtr configuredFont(const std::string& name)
{
    // Asking for a font that is not loaded yet would log an error per object.
    return g_fonts.fontExists(name) ? g_fonts.getFont(name) : g_fonts.getDefaultFont();
}
