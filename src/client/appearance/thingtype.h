#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/declarations.h"
#include "framework/klml/declarations.h"
#include "framework/luaengine/luaobject.h"
#include "framework/stdext/point.h"
#include "framework/stdext/rect.h"
#include "framework/stdext/size.h"

class Color;
class FileStream;
class LightView;
class Texture;
using TexturePtr = std::shared_ptr<Texture>;

namespace lumora::protobuf::appearances {
enum PLAYER_ACTION : int;
class Appearance;
class AppearanceFlags;
} // namespace lumora::protobuf::appearances

// Attribute numbers of the thing-type file.
enum ThingAttr : uint8_t
{
    ThingAttrGround = 0,
    ThingAttrGroundBorder = 1,
    ThingAttrOnBottom = 2,
    ThingAttrOnTop = 3,
    ThingAttrContainer = 4,
    ThingAttrStackable = 5,
    ThingAttrForceUse = 6,
    ThingAttrMultiUse = 7,
    ThingAttrWritable = 8,
    ThingAttrWritableOnce = 9,
    ThingAttrFluidContainer = 10,
    ThingAttrSplash = 11,
    ThingAttrNotWalkable = 12,
    ThingAttrNotMoveable = 13,
    ThingAttrBlockProjectile = 14,
    ThingAttrNotPathable = 15,
    ThingAttrPickupable = 16,
    ThingAttrHangable = 17,
    ThingAttrHookSouth = 18,
    ThingAttrHookEast = 19,
    ThingAttrRotateable = 20,
    ThingAttrLight = 21,
    ThingAttrDontHide = 22,
    ThingAttrTranslucent = 23,
    ThingAttrDisplacement = 24,
    ThingAttrElevation = 25,
    ThingAttrLyingCorpse = 26,
    ThingAttrAnimateAlways = 27,
    ThingAttrMinimapColor = 28,
    ThingAttrLensHelp = 29,
    ThingAttrFullGround = 30,
    ThingAttrIgnoreLook = 31,
    ThingAttrCloth = 32,
    ThingAttrMarket = 33,
    ThingAttrUsable = 34,
    ThingAttrWrapable = 35,
    ThingAttrUnwrapable = 36,
    ThingAttrTopEffect = 37,
    ThingAttrWearOut = 39,
    ThingAttrClockExpire = 40,
    ThingAttrExpire = 41,
    ThingAttrExpireStop = 42,
    ThingAttrPodium = 43,
    ThingAttrDecoKit = 44,
    ThingAttrDefaultAction = 251,
    ThingAttrFloorChange = 252,
    ThingAttrChargeable = 254,
    ThingAttrLast = 255
};

// Bits of ThingType::m_flags. Their order is not the attribute order: file
// attributes were added over the years while the bits kept their places.
enum ThingFlagAttr : uint8_t
{
    ThingFlagAttrGround = 0,
    ThingFlagAttrGroundBorder = 1,
    ThingFlagAttrOnBottom = 2,
    ThingFlagAttrOnTop = 3,
    ThingFlagAttrContainer = 4,
    ThingFlagAttrStackable = 5,
    ThingFlagAttrForceUse = 6,
    ThingFlagAttrMultiUse = 7,
    ThingFlagAttrWritable = 8,
    ThingFlagAttrChargeable = 9,
    ThingFlagAttrWritableOnce = 10,
    ThingFlagAttrFluidContainer = 11,
    ThingFlagAttrSplash = 12,
    ThingFlagAttrNotWalkable = 13,
    ThingFlagAttrNotMoveable = 14,
    ThingFlagAttrBlockProjectile = 15,
    ThingFlagAttrNotPathable = 16,
    ThingFlagAttrPickupable = 17,
    ThingFlagAttrHangable = 18,
    ThingFlagAttrHookSouth = 19,
    ThingFlagAttrHookEast = 20,
    ThingFlagAttrRotateable = 21,
    ThingFlagAttrLight = 22,
    ThingFlagAttrDontHide = 23,
    ThingFlagAttrTranslucent = 24,
    ThingFlagAttrDisplacement = 25,
    ThingFlagAttrElevation = 26,
    ThingFlagAttrLyingCorpse = 27,
    ThingFlagAttrAnimateAlways = 28,
    ThingFlagAttrMinimapColor = 29,
    ThingFlagAttrLensHelp = 30,
    ThingFlagAttrFullGround = 31,
    ThingFlagAttrIgnoreLook = 32,
    ThingFlagAttrCloth = 33,
    ThingFlagAttrMarket = 34,
    ThingFlagAttrUsable = 35,
    ThingFlagAttrWrapable = 36,
    ThingFlagAttrUnwrapable = 37,
    ThingFlagAttrWearOut = 38,
    ThingFlagAttrClockExpire = 39,
    ThingFlagAttrExpire = 40,
    ThingFlagAttrExpireStop = 41,
    ThingFlagAttrPodium = 42,
    ThingFlagAttrTopEffect = 43,
    ThingFlagAttrDefaultAction = 44,
    ThingFlagAttrDecoKit = 45,
    // From here on the catalogue reader sets the bits; no file attribute maps to them,
    // except the floor change, which came late to the file format.
    ThingFlagAttrNPC = 46,
    ThingFlagAttrAmmo = 47,
    ThingFlagAttrFloorChange = 48,
    ThingFlagAttrDualWield = 49,
    ThingFlagAttrSkillWheelGem = 50,
    ThingFlagAttrProficiency = 51,
    ThingFlagAttrImbueable = 52
};

// The single bit of a file attribute in ThingType's flags, or 0 for an attribute without one.
uint64_t thingAttrToFlag(uint8_t attr);

struct MarketData
{
    std::string name;
    uint8_t category = 0;
    uint16_t requiredLevel = 0;
    // Bit p - 1 for vocation p.
    uint16_t restrictVocation = 0;
    uint16_t showAs = 0;
    uint16_t tradeAs = 0;
};

struct NPCData
{
    std::string name;
    std::string location;
    uint32_t salePrice = 0;
    uint32_t buyPrice = 0;
    uint32_t currencyObjectTypeId = 0;
    std::string currencyQuestFlagDisplayName;
};

// One cell of a phase texture: where it lies and which part of it has visible pixels.
struct ThingTextureFrame
{
    // Inverted (empty) for a cell without visible pixels.
    Rect pixelBounds;
    Rect cellRect;
    // pixelBounds' top-left relative to cellRect's.
    Point boundsOffset{0, 0};
};

// What one animation phase draws from: the texture with every cell, and the cells' records.
// Published whole, so a drawing thread sees all of a phase or none of it.
struct ThingTexturePhase
{
    TexturePtr texture;
    std::vector<ThingTextureFrame> frames;
};
using ThingTexturePhasePtr = std::shared_ptr<const ThingTexturePhase>;

// The static description of one kind of world object, shared by all objects of that kind.
// Filled once by one of the readers; the members are protected for them.
class ThingType : public LuaObject
{
public:
    ThingType();
    ~ThingType() override;
    ThingType(const ThingType&) = delete;
    ThingType& operator=(const ThingType&) = delete;

    static ThingTypePtr create() { return std::make_shared<ThingType>(); }

    bool isNull() const { return m_null; }
    uint16_t getId() const { return m_id; }
    uint8_t getCategory() const { return m_category; }
    uint8_t getClothSlot() const { return m_clothSlot; }
    const Size& getSize() const { return m_size; }
    int getWidth() const { return m_size.width(); }
    int getHeight() const { return m_size.height(); }
    const Point& getDisplacement() const { return m_displacement; }
    int getDisplacementX() const { return m_displacement.x; }
    int getDisplacementY() const { return m_displacement.y; }
    uint8_t getRealSize() const { return m_realSize; }
    uint8_t getLayers() const { return m_layers; }
    uint8_t getNumPatternX() const { return m_numPatternX; }
    uint8_t getNumPatternY() const { return m_numPatternY; }
    uint8_t getNumPatternZ() const { return m_numPatternZ; }
    uint16_t getGroundSpeed() const { return m_groundSpeed; }
    uint16_t getMaxTextLength() const { return m_maxTextLength; }
    const Light& getLight() const { return m_light; }
    uint8_t getMinimapColor() const { return m_minimapColor; }
    uint8_t getLensHelp() const { return m_lensHelp; }
    uint8_t getElevation() const { return m_elevation; }
    lumora::protobuf::appearances::PLAYER_ACTION getDefaultAction() const;
    const std::string& getName() const { return m_name; }
    const std::string& getDescription() const { return m_description; }
    const MarketData& getMarketData() const { return m_marketData; }
    const std::vector<NPCData>& getNpcSaleData() const { return m_npcSaleData; }
    const std::vector<uint32_t>& getSprites() const { return m_sprites; }
    uint16_t getClassification() const { return m_classification; }
    uint32_t getSkillWheelGemQualityId() const { return m_skillWheelGemQualityId; }
    uint32_t getSkillWheelGemVocationId() const { return m_skillWheelGemVocationId; }
    uint32_t getCyclopediaType() const { return m_cyclopediaType; }
    uint32_t getProficiencyId() const { return m_proficiencyId; }
    uint32_t getWeaponType() const { return m_weaponType; }
    uint32_t getMinimumLevel() const { return m_minimumLevel; }
    uint32_t getImbueSlots() const { return m_imbueSlots; }
    const std::vector<uint32_t>& getRestrictVocation() const { return m_restrictVocation; }
    int8_t getOpaque() const { return m_opaque.load(std::memory_order_relaxed); }
    float getOpacity() const { return m_opacity; }
    const std::string& getCustomImage() const { return m_customImage; }
    uint64_t getFlags() const { return m_flags; }
    AnimationPhases* getAnimator() const { return m_animator.get(); }
    AnimationPhases* getIdleAnimator() const { return m_idleAnimator.get(); }

    // Drawing (thingtypedraw.cpp). Callers are the threads that fill draw pools.
    // The phase's texture; none for the null type or while the phase is not built. May start a build.
    TexturePtr getTexture(int animationPhase);
    // The phase's texture and cell records together, requested as getTexture does.
    ThingTexturePhasePtr getTexturePhase(int animationPhase);
    // Builds one phase unless it exists. A busy sprite abandons the build; a later call tries again.
    void loadTexture(int animationPhase);
    // Queues one cell into the calling thread's current draw pool at the top-left of the type's
    // bottom-right tile, and adds the type's light to lightView (may be null).
    void draw(const Point& dest, int layer, int xPattern, int yPattern, int zPattern, int animationPhase,
              const Color& color, bool drawThings = true, LightView* lightView = nullptr);
    // The larger side of a cell from its visible top-left to its bottom-right; 0 without texture.
    int getExactSize(int layer, int xPattern, int yPattern, int zPattern, int animationPhase);
    int getCellIndex(int layer, int xPattern, int yPattern, int zPattern) const;
    int getLayerCells() const;
    // True from the start of a build of this type's textures until its end.
    bool isLoadingTexture() const { return m_textureLoading.load(); }
    int64_t getLastTextureUse() const { return m_lastTextureUse.load(std::memory_order_relaxed); }
    bool hasTextures() const;
    // Empties every phase (the garbage collector's release); the phases are built again on use.
    // Draws may still read a released phase, so it is freed by a later dropReleasedTextures.
    void releaseTextures();
    void dropReleasedTextures();

    bool hasAttribute(ThingAttr attr) const { return (m_flags & thingAttrToFlag(attr)) != 0; }
    void setPathable(bool pathable);
    int getAnimationPhases() const;
    // The phases of every frame group together: one texture each.
    int getTotalAnimationPhases() const { return m_animationPhases; }
    int getMeanPrice() const;

    // The readers. Each throws stdext::exception on corrupt data; the manager catches it.
    // A record of the thing-type file, laid out by the session's client version and features.
    void unserialize(uint16_t id, ThingCategory category, FileStream& stream);
    // One catalogue appearance; sizes in tiles come from the sheets of g_spriteAppearances,
    // or from `sheets` while a new sheet list is not yet in use.
    void unserializeAppearance(uint16_t id, ThingCategory category,
                               const lumora::protobuf::appearances::Appearance& appearance);
    void unserializeAppearance(uint16_t id, ThingCategory category,
                               const lumora::protobuf::appearances::Appearance& appearance,
                               const std::vector<SpriteSheetPtr>& sheets);
    // Only sets bits and fields; merging into a type read from a thing-type file relies on it.
    void unserializeAppearanceFlags(const lumora::protobuf::appearances::AppearanceFlags& flags);
    void unserializeKlml(const KLMLNodePtr& node);

    bool isGround() const { return hasFlag(ThingFlagAttrGround); }
    bool isGroundBorder() const { return hasFlag(ThingFlagAttrGroundBorder); }
    bool isOnBottom() const { return hasFlag(ThingFlagAttrOnBottom); }
    bool isOnTop() const { return hasFlag(ThingFlagAttrOnTop); }
    bool isContainer() const { return hasFlag(ThingFlagAttrContainer); }
    bool isStackable() const { return hasFlag(ThingFlagAttrStackable); }
    bool isForceUse() const { return hasFlag(ThingFlagAttrForceUse); }
    bool isMultiUse() const { return hasFlag(ThingFlagAttrMultiUse); }
    bool isWritable() const { return hasFlag(ThingFlagAttrWritable); }
    bool isChargeable() const { return hasFlag(ThingFlagAttrChargeable); }
    bool isWritableOnce() const { return hasFlag(ThingFlagAttrWritableOnce); }
    bool isFluidContainer() const { return hasFlag(ThingFlagAttrFluidContainer); }
    bool isSplash() const { return hasFlag(ThingFlagAttrSplash); }
    bool isNotWalkable() const { return hasFlag(ThingFlagAttrNotWalkable); }
    bool isNotMoveable() const { return hasFlag(ThingFlagAttrNotMoveable); }
    bool blockProjectile() const { return hasFlag(ThingFlagAttrBlockProjectile); }
    bool isNotPathable() const { return hasFlag(ThingFlagAttrNotPathable); }
    bool isPickupable() const { return hasFlag(ThingFlagAttrPickupable); }
    bool isHangable() const { return hasFlag(ThingFlagAttrHangable); }
    bool isHookSouth() const { return hasFlag(ThingFlagAttrHookSouth); }
    bool isHookEast() const { return hasFlag(ThingFlagAttrHookEast); }
    bool isRotateable() const { return hasFlag(ThingFlagAttrRotateable); }
    bool hasLight() const { return hasFlag(ThingFlagAttrLight); }
    bool isDontHide() const { return hasFlag(ThingFlagAttrDontHide); }
    bool isTranslucent() const { return hasFlag(ThingFlagAttrTranslucent); }
    bool hasDisplacement() const { return hasFlag(ThingFlagAttrDisplacement); }
    bool hasElevation() const { return hasFlag(ThingFlagAttrElevation); }
    bool isLyingCorpse() const { return hasFlag(ThingFlagAttrLyingCorpse); }
    bool isAnimateAlways() const { return hasFlag(ThingFlagAttrAnimateAlways); }
    bool hasMiniMapColor() const { return hasFlag(ThingFlagAttrMinimapColor); }
    bool hasLensHelp() const { return hasFlag(ThingFlagAttrLensHelp); }
    bool isFullGround() const { return hasFlag(ThingFlagAttrFullGround); }
    bool isIgnoreLook() const { return hasFlag(ThingFlagAttrIgnoreLook); }
    bool isCloth() const { return hasFlag(ThingFlagAttrCloth); }
    bool isMarketable() const { return hasFlag(ThingFlagAttrMarket); }
    bool isUsable() const { return hasFlag(ThingFlagAttrUsable); }
    bool isWrapable() const { return hasFlag(ThingFlagAttrWrapable); }
    bool isUnwrapable() const { return hasFlag(ThingFlagAttrUnwrapable); }
    bool hasWearOut() const { return hasFlag(ThingFlagAttrWearOut); }
    bool hasClockExpire() const { return hasFlag(ThingFlagAttrClockExpire); }
    bool hasExpire() const { return hasFlag(ThingFlagAttrExpire); }
    bool hasExpireStop() const { return hasFlag(ThingFlagAttrExpireStop); }
    bool isPodium() const { return hasFlag(ThingFlagAttrPodium); }
    bool isTopEffect() const { return hasFlag(ThingFlagAttrTopEffect); }
    bool isAmmo() const { return hasFlag(ThingFlagAttrAmmo); }
    bool hasFloorChange() const { return hasFlag(ThingFlagAttrFloorChange); }
    bool isDualWield() const { return hasFlag(ThingFlagAttrDualWield); }
    bool hasSkillWheelGem() const { return hasFlag(ThingFlagAttrSkillWheelGem); }

protected:
    // `sheets` null: the sheets of g_spriteAppearances.
    void fillFromAppearance(uint16_t id, ThingCategory category,
                            const lumora::protobuf::appearances::Appearance& appearance,
                            const std::vector<SpriteSheetPtr>* sheets);
    bool hasFlag(ThingFlagAttr bit) const { return (m_flags & (uint64_t(1) << bit)) != 0; }
    // Readers only, before the type is drawn.
    void resizeTextures(std::size_t phases);
    // The phase as getTexturePhase requests it, without taking a share of it.
    const ThingTexturePhase* requestPhase(int animationPhase);
    const ThingTexturePhase* publishedPhase(int animationPhase) const;

    uint8_t m_category = ThingInvalidCategory;
    bool m_null = true;
    // -1 unknown, 0 has transparent pixels, 1 fully opaque. The texture builder settles -1.
    std::atomic<int8_t> m_opaque{-1};
    Size m_size{-1, -1};
    Point m_displacement{0, 0};
    // Frame group 1 (outfit moving); the idle animator serves groups 0 and 2 and single-group types.
    std::unique_ptr<AnimationPhases> m_animator;
    std::unique_ptr<AnimationPhases> m_idleAnimator;
    uint8_t m_animationPhases = 0;
    uint8_t m_realSize = 0;
    uint8_t m_numPatternX = 0;
    uint8_t m_numPatternY = 0;
    uint8_t m_numPatternZ = 0;
    uint8_t m_layers = 0;
    uint8_t m_minimapColor = 0;
    uint8_t m_clothSlot = 0;
    uint8_t m_lensHelp = 0;
    uint8_t m_elevation = 0;
    uint8_t m_defaultAction = 0;
    uint16_t m_id = 0;
    uint16_t m_groundSpeed = 0;
    uint16_t m_maxTextLength = 0;
    uint16_t m_classification = 0;
    uint32_t m_cyclopediaType = 0;
    uint32_t m_proficiencyId = 0;
    uint32_t m_weaponType = 0;
    uint32_t m_minimumLevel = 0;
    uint32_t m_imbueSlots = 0;
    std::vector<uint32_t> m_restrictVocation;
    uint64_t m_flags = 0;
    MarketData m_marketData;
    std::vector<NPCData> m_npcSaleData;
    Light m_light;
    float m_opacity = 1.0f;
    std::string m_customImage;
    std::vector<uint32_t> m_sprites;
    // One entry per animation phase, empty until the phase is built; sized by the readers through
    // resizeTextures. The owners change only under the lock; drawing reads the published mirror
    // without it. A released phase is kept until the collector's next visit of the type (whole
    // seconds later), long after any draw that read it has finished.
    std::vector<ThingTexturePhasePtr> m_textures;
    std::unique_ptr<std::atomic<const ThingTexturePhase*>[]> m_publishedTextures;
    std::size_t m_publishedCount = 0;
    std::vector<ThingTexturePhasePtr> m_retiredTextures;
    mutable std::mutex m_texturesMutex;
    // One builder per type at a time.
    std::atomic<bool> m_textureLoading{false};
    std::atomic<bool> m_textureErrorLogged{false};
    std::atomic<int64_t> m_lastTextureUse;
    std::string m_name;
    std::string m_description;
    uint32_t m_skillWheelGemQualityId = 0;
    uint32_t m_skillWheelGemVocationId = 0;
};
