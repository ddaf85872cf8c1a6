#pragma once

#include <cstdint>

#include "client/attachableobject.h"
#include "framework/core/color.h"
#include "framework/core/position.h"

class ThingType;

// Anything that lies on the map or is held by the player. A held item's
// position has x 65535; y is the inventory slot, or the container id with bit
// 0x40 set and z the slot in that container.
class Thing : public AttachableObject
{
public:
    bool isThing() const override { return true; }

    virtual void setId(uint32_t) {}
    // The tile passes the thing's index; the thing keeps only the position.
    virtual void setPosition(const Position& position, uint8_t stackPos = 0, bool hasElevation = false);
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
    virtual bool hasLight() const;
    virtual int getDisplacementX() const;
    virtual int getDisplacementY() const;
    virtual void onPositionChange(const Position&, const Position&) {}
    virtual void onAppear() {}
    virtual void onDisappear() {}
    virtual ThingType* getThingType() const { return nullptr; }

    // The index in the tile's stack; the slot for a held item; -1 (logged) when never placed.
    int getStackPos() const;
    void setStackPos(int8_t stackPos) { m_stackPos = stackPos; }
    int getStackPriority() const;

    bool isGround() const;
    bool isGroundBorder() const;
    bool isOnBottom() const;
    bool isOnTop() const;
    bool isCommon() const { return !isGround() && !isGroundBorder() && !isOnBottom() && !isOnTop() && !isCreature(); }
    bool isSingleGround() const;
    bool isSingleGroundBorder() const;
    bool isSplash() const;
    bool isForceUse() const;
    bool isNotMoveable() const;
    bool isIgnoreLook() const;
    bool isUsable() const;
    bool isFluidContainer() const;
    bool isLyingCorpse() const;
    bool isFullGround() const;
    bool isTopEffect() const;
    bool isContainer() const;

    bool canDraw(const Color& color = Color::white) const;
    void setDrawEnabled(bool enabled) { m_drawEnabled = enabled; }

    // Only a different packed value is stored.
    void setHighlight(const Color& color)
    {
        if (m_highlightColor != color) m_highlightColor = color;
    }
    const Color& getHighlightColor() const { return m_highlightColor; }
    bool isHighlighted() const { return m_highlightColor != Color::white; }

protected:
    Color m_highlightColor{Color::white};
    Position m_position;
    uint16_t m_id{0};
    int8_t m_stackPos{-1};
    bool m_drawEnabled{true};
};
