#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/appearance/thingtype.h"
#include "client/world/attachableobject.h"
#include "framework/core/color.h"
#include "framework/core/position.h"

// Anything that stands in the world: items, creatures, effects and missiles. Everything that
// depends on the appearance comes from the subclass's thing type; without one every flag is
// false and every number 0. A held item's position has x 65535; y is the inventory slot, or
// the container id with bit 0x40 set and z the slot in that container.
class Thing : public AttachableObject
{
public:
    Thing();
    Thing(const Thing& other) = default;
    ~Thing() override = default;

    bool isThing() const override { return true; }

    virtual void draw(const Point& /*dest*/, bool /*drawThings*/ = true, LightView* /*lightView*/ = nullptr) {}
    virtual void drawLight(const Point& /*dest*/, LightView* /*lightView*/) {}

    virtual void setId(uint32_t /*id*/) {}
    // The stack position is the tile's to write (setStackPos); overrides may use it.
    virtual void setPosition(const Position& position, uint8_t stackPos = 0);
    // Items, effects and missiles answer their type id, creatures their creature id.
    virtual uint32_t getId() const { return m_id; }
    virtual const Position& getPosition() const { return m_position; }

    virtual bool isItem() const { return false; }
    virtual bool isEffect() const { return false; }
    virtual bool isMissile() const { return false; }
    virtual bool isCreature() const { return false; }
    virtual bool isNpc() const { return false; }
    virtual bool isMonster() const { return false; }
    virtual bool isPlayer() const { return false; }
    virtual bool isLocalPlayer() const { return false; }

    virtual Point getDisplacement() const { return typeValue(&ThingType::getDisplacement); }
    virtual int getDisplacementX() const { return typeValue(&ThingType::getDisplacementX); }
    virtual int getDisplacementY() const { return typeValue(&ThingType::getDisplacementY); }
    virtual int getExactSize(int layer = 0, int xPattern = 0, int yPattern = 0, int zPattern = 0,
                             int animationPhase = 0);
    // A thing without a type is dark.
    virtual Light getLight() const { return typeValue(&ThingType::getLight); }
    virtual bool hasLight() const { return hasTypeFlag(&ThingType::hasLight); }
    virtual bool isContainer() const { return hasTypeFlag(&ThingType::isContainer); }

    virtual void onPositionChange(const Position& /*newPos*/, const Position& /*oldPos*/) {}
    virtual void onAppear() {}
    virtual void onDisappear() {}

    // Null without a type; the subclasses look theirs up by id or outfit.
    virtual ThingType* getThingType() const { return nullptr; }

    // The tile at the position, or the null handle; never creates one.
    const TilePtr& getTile() const;
    // The open container that holds the item, looked up without adding an entry.
    ContainerPtr getParentContainer() const;
    int getStackPos() const;
    void setStackPos(int16_t stackPos) { m_stackPos = stackPos; }
    int getStackPriority() const;
    bool isCommon() const { return isCommon(typeFlags(), isCreature()); }

    // The stack rules on a type's flag set (0 without a type): a caller that has read a type
    // once applies them itself; a thing's own predicates apply them to its type.
    static constexpr uint64_t FloorPartFlags =
        (uint64_t(1) << ThingFlagAttrGround) | (uint64_t(1) << ThingFlagAttrGroundBorder) |
        (uint64_t(1) << ThingFlagAttrOnBottom) | (uint64_t(1) << ThingFlagAttrOnTop);
    static bool hasFlag(uint64_t typeFlags, ThingFlagAttr attr) { return ((typeFlags >> attr) & 1) != 0; }
    // Where an item lies (ground, border, bottom, top); never where a creature does.
    static bool lies(uint64_t typeFlags, bool creature, ThingFlagAttr attr)
    {
        return !creature && hasFlag(typeFlags, attr);
    }
    static bool isCommon(uint64_t typeFlags, bool creature) { return !creature && (typeFlags & FloorPartFlags) == 0; }
    static int stackPriority(uint64_t typeFlags, bool creature, uint16_t clientVersion)
    {
        // Old clients lay splashes among the grounds.
        if (clientVersion <= 800 && hasFlag(typeFlags, ThingFlagAttrSplash)) return 0;
        if (creature) return 4;
        if (hasFlag(typeFlags, ThingFlagAttrGround)) return 0;
        if (hasFlag(typeFlags, ThingFlagAttrGroundBorder)) return 1;
        if (hasFlag(typeFlags, ThingFlagAttrOnBottom)) return 2;
        if (hasFlag(typeFlags, ThingFlagAttrOnTop)) return 3;
        return 5;
    }
    // The own type's flag set, 0 without a type.
    uint64_t typeFlags() const
    {
        const ThingType* type = getThingType();
        return type ? type->getFlags() : 0;
    }

    const MarketData& getMarketData() const;
    const std::vector<NPCData>& getNpcSaleData() const;
    int getMeanPrice() const { return typeValue(&ThingType::getMeanPrice); }
    uint16_t getClassification() const { return typeValue(&ThingType::getClassification); }
    lumora::protobuf::appearances::PLAYER_ACTION getDefaultAction() const
    {
        return typeValue(&ThingType::getDefaultAction);
    }
    uint32_t getCyclopediaType() const { return typeValue(&ThingType::getCyclopediaType); }
    uint32_t getProficiencyId() const { return typeValue(&ThingType::getProficiencyId); }
    int getAnimationPhases() const;
    bool isSingleGround() const;
    bool isSingleGroundBorder() const;

    // Ground, border, bottom and top describe where items lie: never a creature's, whatever its
    // outfit's type says.
    bool isGround() const { return lies(typeFlags(), isCreature(), ThingFlagAttrGround); }
    bool isGroundBorder() const { return lies(typeFlags(), isCreature(), ThingFlagAttrGroundBorder); }
    bool isOnBottom() const { return lies(typeFlags(), isCreature(), ThingFlagAttrOnBottom); }
    bool isOnTop() const { return lies(typeFlags(), isCreature(), ThingFlagAttrOnTop); }
    bool isStackable() const { return hasTypeFlag(&ThingType::isStackable); }
    bool isForceUse() const { return hasTypeFlag(&ThingType::isForceUse); }
    bool isMultiUse() const { return hasTypeFlag(&ThingType::isMultiUse); }
    bool isFluidContainer() const { return hasTypeFlag(&ThingType::isFluidContainer); }
    bool isSplash() const { return hasTypeFlag(&ThingType::isSplash); }
    bool isNotMoveable() const { return hasTypeFlag(&ThingType::isNotMoveable); }
    bool isPickupable() const { return hasTypeFlag(&ThingType::isPickupable); }
    bool isHookSouth() const { return hasTypeFlag(&ThingType::isHookSouth); }
    bool isRotateable() const { return hasTypeFlag(&ThingType::isRotateable); }
    bool isTranslucent() const { return hasTypeFlag(&ThingType::isTranslucent); }
    bool isLyingCorpse() const { return hasTypeFlag(&ThingType::isLyingCorpse); }
    bool isFullGround() const { return hasTypeFlag(&ThingType::isFullGround); }
    bool isIgnoreLook() const { return hasTypeFlag(&ThingType::isIgnoreLook); }
    bool isMarketable() const { return hasTypeFlag(&ThingType::isMarketable); }
    bool isUsable() const { return hasTypeFlag(&ThingType::isUsable); }
    bool isWrapable() const { return hasTypeFlag(&ThingType::isWrapable); }
    bool isUnwrapable() const { return hasTypeFlag(&ThingType::isUnwrapable); }
    bool isTopEffect() const { return hasTypeFlag(&ThingType::isTopEffect); }
    bool isAmmo() const { return hasTypeFlag(&ThingType::isAmmo); }
    bool hasExpireStop() const { return hasTypeFlag(&ThingType::hasExpireStop); }
    // Scripts spell the wear-out test of things with a lower-case "o", beside Item's hasWearOut.
    bool hasWearout() const { return hasTypeFlag(&ThingType::hasWearOut); }
    bool isDualWield() const { return hasTypeFlag(&ThingType::isDualWield); }

    // Any colour text; white means none. Only the packed values are compared.
    void setMarked(const std::string& color);
    bool isMarked() const { return m_markedColor.rgba() != Color::white.rgba(); }
    void setHighlight(const std::string& color);
    bool isHighlighted() const { return m_highlightColor.rgba() != Color::white.rgba(); }
    // The set colour with a pulsing alpha, or white. A copy: draw tasks never write the thing.
    Color getMarkedColor() const { return pulsingColor(m_markedColor); }
    Color getHighlightColor() const { return pulsingColor(m_highlightColor); }

    // The factor is kept as a whole percent, clamped to what 16 bits hold; NaN is the normal size.
    void setScaleFactor(float factor, uint16_t durationMs = 0);
    float getScaleFactor() const;

    void setAnimate(bool animate) { m_animate = animate; }
    bool canAnimate() const { return m_animate; }

    // An empty or unregistered name leaves no shader.
    void setShader(const std::string& name);
    uint8_t getShaderId() const { return m_shaderId; }
    bool hasShader() const { return m_shaderId != 0; }

    // The tile clears it when a larger thing covers this one.
    void setCanDraw(bool canDraw) { m_canDraw = canDraw; }
    bool canDraw(const Color& color = Color::white) const { return canDraw(getThingType(), color); }
    // canDraw in white in two halves, for a caller that keeps what it read of the type: the
    // thing's own part and its type's.
    bool isDrawEnabled() const { return m_canDraw && m_id > 0; }
    static bool isVisibleType(const ThingType* type) { return type && type->getOpacity() > InvisibleAlpha; }

    uint8_t getPatternX() const { return m_patternX; }
    uint8_t getPatternY() const { return m_patternY; }
    uint8_t getPatternZ() const { return m_patternZ; }

protected:
    static constexpr float InvisibleAlpha = 0.003f;

    // For drawing code that holds the type already: asking a thing for its type is a virtual call.
    bool canDraw(const ThingType* type, const Color& color) const;
    bool hasTypeFlag(bool (ThingType::*flag)() const) const
    {
        const ThingType* type = getThingType();
        return type && (type->*flag)();
    }
    // The type's value, or the value-initialised one without a type.
    template <typename Value> Value typeValue(Value (ThingType::*get)() const) const
    {
        const ThingType* type = getThingType();
        return type ? (type->*get)() : Value{};
    }
    template <typename Value> Value typeValue(const Value& (ThingType::*get)() const) const
    {
        const ThingType* type = getThingType();
        return type ? (type->*get)() : Value{};
    }
    static Color pulsingColor(const Color& color);

    Color m_markedColor{Color::white};
    Color m_highlightColor{Color::white};
    int64_t m_scaleStart{0};
    uint16_t m_scaleDuration{0};
    uint16_t m_scalePercent{100};
    Position m_position;
    uint16_t m_id{0};
    // 16 bits: a tile's stack reaches index 255.
    int16_t m_stackPos{-1};
    uint8_t m_patternX{0};
    uint8_t m_patternY{0};
    uint8_t m_patternZ{0};
    uint8_t m_shaderId{0};
    bool m_canDraw{true};
    bool m_animate{true};
};
