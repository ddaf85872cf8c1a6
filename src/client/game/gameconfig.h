/*
 * Holds the settings that drawing, walking and map code can ask for, together with the five fonts
 * used for text. Plain values live in ordinary members whose initialisers are the defaults, so a
 * getter gives a usable value even before loadSetup. Fonts are kept twice: as a configured name,
 * which loadSetup may change, and as a shared handle, which loadFonts fills from that name. The
 * expected order is loadSetup, loadFonts, reading, then terminate. Only the font handles are built
 * to be swapped while others read.
 */
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "framework/graphics/declarations.h"
#include "framework/klml/declarations.h"
#include "framework/stdext/sharedhandle.h"
#include "framework/stdext/size.h"

// The client's tunable constants with their built-in defaults. The setup file
// may override them at start-up; afterwards every thread reads them without locks.
class GameConfig
{
public:
    // Reads "/data/setup", then lets the public configuration's font names win.
    void loadSetup();
    // Resolves the five fonts; may run while frames are drawn.
    void loadFonts();
    // Drops this object's hold on the fonts. A caller that already took a font pointer keeps its
    // font alive until it lets go.
    void terminate();

    uint8_t getSpriteSize() const { return m_spriteSize; }
    // Like the other setters, this is a plain store without a lock, so it belongs before other
    // threads start reading.
    void setSpriteSize(uint8_t size) { m_spriteSize = size; }
    // The setup file has no tag for this one; it changes only through the setter.
    uint16_t getLastSupportedVersion() const { return m_lastSupportedVersion; }
    void setLastSupportedVersion(uint16_t version) { m_lastSupportedVersion = version; }

    bool isDrawingTyping() const { return m_drawTyping; }
    // Returns a reference into this object, so it shows later changes and must not outlive it.
    const std::string& getTypingIcon() const { return m_typingIcon; }

    const Size& getMapViewPort() const { return m_mapViewPort; }
    uint8_t getMapMaxZ() const { return m_mapMaxZ; }
    uint8_t getMapSeaFloor() const { return m_mapSeaFloor; }
    uint8_t getMapUndergroundFloorRange() const { return m_mapUndergroundFloorRange; }
    uint8_t getMapAwareUndergroundFloorRange() const { return m_mapAwareUndergroundFloorRange; }
    bool isExtendedViewUI() const { return m_extendedViewUI; }

    uint8_t getTileMaxElevation() const { return m_tileMaxElevation; }
    uint8_t getTileMaxThings() const { return m_tileMaxThings; }
    uint8_t getTileTransparentFloorViewRange() const { return m_tileTransparentFloorViewRange; }

    bool isDrawingInformationByWidget() const { return m_drawInformationByWidget; }
    void setDrawInformationByWidget(bool byWidget) { m_drawInformationByWidget = byWidget; }
    bool isForcingNewWalkingFormula() const { return m_forceNewWalkingFormula; }
    void setForceNewWalkingFormula(bool force) { m_forceNewWalkingFormula = force; }
    // Has no setter, unlike its neighbours; the setup file's creature section is the way to change
    // it.
    bool isAdjustCreatureInformationBasedCropSize() const { return m_adjustCreatureInformationBasedCropSize; }
    bool isUseCropSizeForUIDraw() const { return m_useCropSizeForUIDraw; }
    void setUseCropSizeForUIDraw(bool use) { m_useCropSizeForUIDraw = use; }
    uint16_t getShieldBlinkTicks() const { return m_shieldBlinkTicks; }
    uint16_t getVolatileSquareDuration() const { return m_volatileSquareDuration; }
    double getCreatureDiagonalWalkSpeed() const { return m_creatureDiagonalWalkSpeed; }
    double getPlayerDiagonalWalkSpeed() const { return m_playerDiagonalWalkSpeed; }

    uint16_t getInvisibleTicksPerFrame() const { return m_invisibleTicksPerFrame; }
    uint16_t getItemTicksPerFrame() const { return m_itemTicksPerFrame; }
    uint16_t getEffectTicksPerFrame() const { return m_effectTicksPerFrame; }
    uint16_t getMissileTicksPerFrame() const { return m_missileTicksPerFrame; }
    uint16_t getAnimatedTextDuration() const { return m_animatedTextDuration; }
    uint16_t getStaticDurationPerCharacter() const { return m_staticDurationPerCharacter; }
    void setStaticDurationPerCharacter(uint16_t millis) { m_staticDurationPerCharacter = millis; }
    uint16_t getMinStaticTextDuration() const { return m_minStaticTextDuration; }
    void setMinStaticTextDuration(uint16_t millis) { m_minStaticTextDuration = millis; }

    // The loaded fonts; empty before loadFonts. Each call is one copy taken whole, so a
    // drawing task keeps its font even while the scripts load the fonts again.
    BitmapFontPtr getCreatureNameFont() const { return m_fonts[CreatureTextFont].load(); }
    // May return null when the font was not found or after terminate, so check before drawing.
    BitmapFontPtr getAnimatedTextFont() const { return m_fonts[AnimatedTextFont].load(); }
    BitmapFontPtr getStaticTextFont() const { return m_fonts[StaticTextFont].load(); }
    BitmapFontPtr getWidgetTextFont() const { return m_fonts[WidgetFont].load(); }
    BitmapFontPtr getItemCountFont() const { return m_fonts[ItemCountFont].load(); }
    // The names of the loaded fonts; "" before loadFonts.
    std::string getCreatureNameFontName() const { return fontName(CreatureTextFont); }
    std::string getAnimatedTextFontName() const { return fontName(AnimatedTextFont); }
    std::string getStaticTextFontName() const { return fontName(StaticTextFont); }
    // Gives the name of the font actually loaded, which can differ from getWidgetFontSetting when
    // the setting was changed after the last loadFonts or its font was not found.
    std::string getWidgetTextFontName() const { return fontName(WidgetFont); }

    // The font names as configured (after loadFonts, an imported descriptor's font name).
    const std::string& getCreatureTextFontSetting() const { return m_creatureTextFontName; }
    // These return references to strings that loadSetup and loadFonts may rewrite, so copy the
    // value if it has to last beyond such a call.
    const std::string& getAnimatedTextFontSetting() const { return m_animatedTextFontName; }
    const std::string& getStaticTextFontSetting() const { return m_staticTextFontName; }
    const std::string& getWidgetFontSetting() const { return m_widgetFontName; }
    const std::string& getItemCountFontSetting() const { return m_itemCountFontName; }

private:
    // The values index m_fonts and select the name in fontSetting. FontSlots must stay last, since
    // it serves as the array size and the loop limit; a new slot goes before it and needs its own
    // case in fontSetting, or it would share the item count name.
    enum FontSlot
    {
        CreatureTextFont,
        AnimatedTextFont,
        StaticTextFont,
        WidgetFont,
        ItemCountFont,
        FontSlots
    };

    void readGame(const KLMLNodePtr& node);
    void readMap(const KLMLNodePtr& node);
    void readTile(const KLMLNodePtr& node);
    void readCreature(const KLMLNodePtr& node);
    void readPlayer(const KLMLNodePtr& node);
    void readRender(const KLMLNodePtr& node);
    void readFonts(const KLMLNodePtr& node);
    // Not const, because the caller gets the member to write to. The slot must be one of the real
    // fonts, not FontSlots.
    std::string& fontSetting(FontSlot slot);
    std::string fontName(FontSlot slot) const;
    // A "file|size[|stroke width[|stroke colour]]" name imports that TrueType font and
    // becomes the imported font's name; any other name is left as it is.
    static void loadFontDescriptor(std::string& name);

    // Eight bits wide, so 255 is the largest sprite size it can hold.
    uint8_t m_spriteSize = 32;
    uint16_t m_lastSupportedVersion = 740;
    bool m_drawTyping = false;
    std::string m_typingIcon = "/images/game/console/typing";
    // Read from the setup file as a Size, so width and height are replaced together.
    Size m_mapViewPort{8, 6};
    uint8_t m_mapMaxZ = 15;
    uint8_t m_mapSeaFloor = 7;
    uint8_t m_mapUndergroundFloorRange = 2;
    uint8_t m_mapAwareUndergroundFloorRange = 2;
    bool m_extendedViewUI = false;
    uint8_t m_tileMaxElevation = 24;
    uint8_t m_tileMaxThings = 10;
    uint8_t m_tileTransparentFloorViewRange = 2;
    bool m_drawInformationByWidget = false;
    bool m_forceNewWalkingFormula = true;
    bool m_adjustCreatureInformationBasedCropSize = false;
    bool m_useCropSizeForUIDraw = true;
    uint16_t m_shieldBlinkTicks = 500;
    uint16_t m_volatileSquareDuration = 1000;
    // Set from the creature section, while the player's speed below comes from the player section.
    // Changing one leaves the other at its default.
    double m_creatureDiagonalWalkSpeed = 3.0;
    double m_playerDiagonalWalkSpeed = 3.0;
    uint16_t m_invisibleTicksPerFrame = 500;
    uint16_t m_itemTicksPerFrame = 500;
    uint16_t m_effectTicksPerFrame = 75;
    uint16_t m_missileTicksPerFrame = 75;
    uint16_t m_animatedTextDuration = 1000;
    uint16_t m_staticDurationPerCharacter = 60;
    uint16_t m_minStaticTextDuration = 3000;
    // These defaults are plain font names without '|', so loadFonts looks them up directly and
    // imports nothing for them.
    std::string m_creatureTextFontName = "verdana-11px-rounded";
    std::string m_animatedTextFontName = "verdana-11px-rounded";
    std::string m_staticTextFontName = "verdana-11px-rounded";
    std::string m_widgetFontName = "verdana-11px-antialised";
    std::string m_itemCountFontName = "verdana-8px-rounded";
    // One handle per slot, each loaded and stored as a whole. This lets loadFonts replace a font
    // while another thread takes its own copy.
    std::array<stdext::SharedHandle<BitmapFont>, FontSlots> m_fonts;
};

// The one shared instance, defined in gameconfig.cpp.
extern GameConfig g_gameConfig;
