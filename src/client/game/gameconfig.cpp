/*
 * Fills the client's settings from the setup file and turns the configured font names into loaded
 * fonts. loadSetup walks the document: each read method handles one section, matches child tags
 * and writes the fields, so a tag that is absent or unknown leaves the defaults alone. Font names
 * from the public configuration are laid over the result. loadFonts then imports names that are
 * TrueType descriptors and stores one font per slot, so it has to run after loadSetup for the
 * configured names to count. terminate empties the slots again.
 */
#include "client/game/gameconfig.h"

#include <sstream>
#include <vector>

#include "framework/core/configmanager.h"
#include "framework/core/logger.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/graphics/text/bitmapfont.h"
#include "framework/graphics/text/fontmanager.h"
#include "framework/klml/klmldocument.h"
#include "framework/klml/klmlnode.h"
#include "framework/stdext/cast.h"
#include "framework/stdext/string.h"

// Built before the program's entry runs, so every reader finds the defaults.
GameConfig g_gameConfig;

namespace {

// Has no extension; guessFilePath gets "klml" separately.
constexpr std::string_view SetupFile = "/data/setup";

// Integer keys keep the low bits that fit their field, as the setup format always did.
template <typename T> void readInteger(const KLMLNodePtr& node, T& field)
{
    // The value is read as an int and then narrowed: 300 for an 8-bit field is stored as 44 (300 -
    // 256).
    field = static_cast<T>(node->value<int>());
}

// The children of a node in order, null nodes left out.
template <typename Reader> void forEachChild(const KLMLNodePtr& node, Reader&& reader)
{
    for (const auto& child : node->children())
        if (!child->isNull()) reader(child, child->tag());
}

} // namespace

// The file is read first and the overrides are applied after it, outside the try block, so they
// take effect even when the file cannot be read.
void GameConfig::loadSetup()
{
    try {
        const auto document = KLMLDocument::parse(g_resources.guessFilePath(std::string(SetupFile), "klml"));
        // Values are written as they are met. If reading throws halfway, the fields already set
        // keep their new values and the rest keep their defaults.
        forEachChild(document, [this](const KLMLNodePtr& node, const std::string& tag) {
            if (tag == "game")
                readGame(node);
            else if (tag == "font")
                readFonts(node);
        });
    } catch (const std::exception& e) {
        g_logger.error("Failed to read config klml '{}': {}'", SetupFile, e.what());
    }

    const PublicConfig& config = g_configs.getPublicConfig();
    // The pairs refer to the configuration's strings without copying them; a copy is made only
    // when a name is assigned to its slot.
    const std::pair<const std::string&, FontSlot> overrides[] = {
        {config.widgetFont, WidgetFont},
        {config.staticTextFont, StaticTextFont},
        {config.animatedTextFont, AnimatedTextFont},
        {config.creatureTextFont, CreatureTextFont},
        {config.itemCountFont, ItemCountFont},
    };
    // An empty name means no override and leaves the setup file's name, or the built-in one, in
    // place.
    for (const auto& [name, slot] : overrides)
        if (!name.empty()) fontSetting(slot) = name;
}

// Plain values are stored here and nested sections go to their own read method. When a tag occurs
// twice, the later one wins field by field.
void GameConfig::readGame(const KLMLNodePtr& node)
{
    forEachChild(node, [this](const KLMLNodePtr& child, const std::string& tag) {
        if (tag == "sprite-size")
            readInteger(child, m_spriteSize);
        else if (tag == "draw-typing")
            m_drawTyping = child->value<bool>();
        else if (tag == "typing-icon")
            m_typingIcon = child->value();
        else if (tag == "map")
            readMap(child);
        else if (tag == "tile")
            readTile(child);
        else if (tag == "creature")
            readCreature(child);
        else if (tag == "player")
            readPlayer(child);
        else if (tag == "render")
            readRender(child);
    });
}

// The tag "underground-floor" fills m_mapUndergroundFloorRange although it lacks the "-range"
// ending that the aware tag has. Tags must match exactly.
void GameConfig::readMap(const KLMLNodePtr& node)
{
    forEachChild(node, [this](const KLMLNodePtr& child, const std::string& tag) {
        if (tag == "viewport")
            m_mapViewPort = child->value<Size>();
        else if (tag == "max-z")
            readInteger(child, m_mapMaxZ);
        else if (tag == "sea-floor")
            readInteger(child, m_mapSeaFloor);
        else if (tag == "underground-floor")
            readInteger(child, m_mapUndergroundFloorRange);
        else if (tag == "aware-underground-floor-range")
            readInteger(child, m_mapAwareUndergroundFloorRange);
        else if (tag == "extended-view-ui")
            m_extendedViewUI = child->value<bool>();
    });
}

void GameConfig::readTile(const KLMLNodePtr& node)
{
    forEachChild(node, [this](const KLMLNodePtr& child, const std::string& tag) {
        if (tag == "max-elevation")
            readInteger(child, m_tileMaxElevation);
        else if (tag == "max-things")
            readInteger(child, m_tileMaxThings);
        else if (tag == "transparent-floor-view-range")
            readInteger(child, m_tileTransparentFloorViewRange);
    });
}

void GameConfig::readCreature(const KLMLNodePtr& node)
{
    forEachChild(node, [this](const KLMLNodePtr& child, const std::string& tag) {
        if (tag == "draw-information-by-widget-beta")
            m_drawInformationByWidget = child->value<bool>();
        else if (tag == "force-new-walking-formula")
            m_forceNewWalkingFormula = child->value<bool>();
        else if (tag == "adjust-creature-information-based-crop-size")
            m_adjustCreatureInformationBasedCropSize = child->value<bool>();
        else if (tag == "use-crop-size-for-ui-draw")
            m_useCropSizeForUIDraw = child->value<bool>();
        else if (tag == "shield-blink-ticks")
            readInteger(child, m_shieldBlinkTicks);
        else if (tag == "volatile-square-duration")
            readInteger(child, m_volatileSquareDuration);
        else if (tag == "diagonal-walk-speed")
            m_creatureDiagonalWalkSpeed = child->value<double>();
    });
}

// Uses the same tag as the creature section but fills a separate field, so the section a value
// stands in decides whose speed it changes.
void GameConfig::readPlayer(const KLMLNodePtr& node)
{
    forEachChild(node, [this](const KLMLNodePtr& child, const std::string& tag) {
        if (tag == "diagonal-walk-speed") m_playerDiagonalWalkSpeed = child->value<double>();
    });
}

void GameConfig::readRender(const KLMLNodePtr& node)
{
    forEachChild(node, [this](const KLMLNodePtr& child, const std::string& tag) {
        if (tag == "invisible-ticks-per-frame")
            readInteger(child, m_invisibleTicksPerFrame);
        else if (tag == "item-ticks-per-frame")
            readInteger(child, m_itemTicksPerFrame);
        else if (tag == "effect-ticks-per-frame")
            readInteger(child, m_effectTicksPerFrame);
        else if (tag == "missile-ticks-per-frame")
            readInteger(child, m_missileTicksPerFrame);
        else if (tag == "animated-text-duration")
            readInteger(child, m_animatedTextDuration);
        else if (tag == "static-duration-per-character")
            readInteger(child, m_staticDurationPerCharacter);
        else if (tag == "min-static-text-duration")
            readInteger(child, m_minStaticTextDuration);
    });
}

// Stores the names only. A name may still be a descriptor with '|' parts, which loadFonts resolves
// later.
void GameConfig::readFonts(const KLMLNodePtr& node)
{
    forEachChild(node, [this](const KLMLNodePtr& child, const std::string& tag) {
        if (tag == "creature-text")
            m_creatureTextFontName = child->value();
        else if (tag == "animated-text")
            m_animatedTextFontName = child->value();
        else if (tag == "static-text")
            m_staticTextFontName = child->value();
        else if (tag == "widget")
            m_widgetFontName = child->value();
        else if (tag == "item-count")
            m_itemCountFontName = child->value();
    });
}

// Returns a reference to the member itself, so loadSetup can assign through it and
// loadFontDescriptor can replace the name in place. The default branch serves ItemCountFont.
std::string& GameConfig::fontSetting(FontSlot slot)
{
    switch (slot) {
    case CreatureTextFont:
        return m_creatureTextFontName;
    case AnimatedTextFont:
        return m_animatedTextFontName;
    case StaticTextFont:
        return m_staticTextFontName;
    case WidgetFont:
        return m_widgetFontName;
    default:
        return m_itemCountFontName;
    }
}

// Loads the slot once and works on that copy, so the null check and getName see the same font even
// if the slot is replaced meanwhile. The name is returned by value because the font may be gone
// once the local pointer ends.
std::string GameConfig::fontName(FontSlot slot) const
{
    const BitmapFontPtr font = m_fonts[slot].load();
    return font ? font->getName() : std::string();
}

// The first pass may rewrite names, and the second looks fonts up by the final names. Slots are
// replaced one at a time, so a reader can briefly see a new font in one slot and the old one in
// another.
void GameConfig::loadFonts()
{
    for (int slot = 0; slot < FontSlots; ++slot) loadFontDescriptor(fontSetting(static_cast<FontSlot>(slot)));
    for (int slot = 0; slot < FontSlots; ++slot)
        m_fonts[slot].store(g_fonts.getFont(fontSetting(static_cast<FontSlot>(slot))));
    // When the widget font was not found, the font manager's default is left untouched.
    if (BitmapFontPtr widgetFont = m_fonts[WidgetFont].load()) g_fonts.setDefaultWidgetFont(std::move(widgetFont));
}

// Without a usable size nothing is imported and the name stays as it is, whereas a bad stroke
// width or colour only falls back to its default. For example "a.ttf|12|-3" imports size 12 with
// stroke width 0 in black, and "a.ttf|0" imports nothing.
void GameConfig::loadFontDescriptor(std::string& name)
{
    if (name.find('|') == std::string::npos) return;
    const std::vector<std::string> parts = stdext::split(name, "|");
    if (parts.size() < 2) return;

    int size = 0;
    try {
        size = stdext::cast<int>(parts[1]);
    } catch (const std::exception&) {
        g_logger.debug("Invalid TTF size in font descriptor: {}", name);
        return;
    }
    if (size <= 0) {
        g_logger.debug("TTF size must be > 0 in font descriptor: {}", name);
        return;
    }

    int strokeWidth = 0;
    if (parts.size() > 2) {
        try {
            strokeWidth = std::max(stdext::cast<int>(parts[2]), 0);
        } catch (const std::exception&) {
            strokeWidth = 0;
        }
    }

    Color strokeColor = Color::black;
    if (parts.size() > 3) {
        std::istringstream in(parts[3]);
        Color color;
        // The colour must use up the whole part; trailing characters make it invalid and black is
        // kept.
        if (in >> color && in.peek() == std::char_traits<char>::eof())
            strokeColor = color;
        else
            g_logger.debug("Invalid stroke color in font descriptor: {}", name);
    }

    // After a successful import the name normally has no '|' left, so the next loadFonts skips it.
    // A failed import keeps the descriptor, and the next loadFonts tries it again.
    std::string imported = g_fonts.importTTFFont(parts[0], size, strokeWidth, strokeColor);
    if (!imported.empty()) name = std::move(imported);
}

// Afterwards the font getters return null and the font name getters return "". The configured
// names survive, so loadFonts could fill the slots again.
void GameConfig::terminate()
{
    for (auto& font : m_fonts) font.store(nullptr);
}
