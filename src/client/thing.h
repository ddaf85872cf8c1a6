#pragma once

#include <cstdint>

#include "client/attachableobject.h"
#include "framework/core/color.h"
#include "framework/core/position.h"
#include "framework/stdext/point.h"

class LightView;
class Tile;
using TilePtr = std::shared_ptr<Tile>;

// Anything that lies on the map or is held by the player. A held item's
// position has x 65535; y is the inventory slot, or the container id with bit
// 0x40 set and z the slot in that container. Whatever depends on the look is
// answered by the thing type each subclass supplies.
class Thing : public AttachableObject
{
public:
    bool isTile() const override { return false; }
    bool isThing() const override { return true; }

    virtual void draw(const Point& /*dest*/, bool /*drawThings*/, LightView* /*lightView*/) {}
    virtual void drawLight(const Point& /*dest*/, LightView* /*lightView*/) {}

    virtual void setId(uint32_t /*id*/) {}
    // Calls onPositionChange when the position really changes.
    virtual void setPosition(const Position& position, uint8_t stackPos = 0);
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

    virtual Point getDisplacement() const;
    virtual int getDisplacementX() const;
    virtual int getDisplacementY() const;
    virtual int getExactSize(int layer = 0, int xPattern = 0, int yPattern = 0, int zPattern = 0,
                             int animationPhase = 0);
    virtual Light getLight() const;
    virtual bool hasLight() const;
    virtual bool isContainer() const;

    virtual void onPositionChange(const Position& /*newPos*/, const Position& /*oldPos*/) {}
    virtual void onAppear() {}
    virtual void onDisappear() {}
    virtual ThingType* getThingType() const { return nullptr; }

    // The tile at the thing's position, or the null handle; never creates one.
    const TilePtr& getTile() const;
    // A type, the draw flag, an id and both the colour and the type visible.
    bool canDraw(const Color& color = Color::white) const;

    uint8_t getNumPatternX() const { return m_numPatternX; }
    uint8_t getNumPatternY() const { return m_numPatternY; }
    uint8_t getNumPatternZ() const { return m_numPatternZ; }
    bool isDrawEnabled() const { return m_drawEnabled; }
    void setDrawEnabled(bool enabled) { m_drawEnabled = enabled; }

protected:
    Position m_position;
    uint16_t m_id{0};
    int8_t m_stackPos{-1};
    uint8_t m_numPatternX{0};
    uint8_t m_numPatternY{0};
    uint8_t m_numPatternZ{0};
    uint8_t m_shaderId{0};
    bool m_drawEnabled{true};
};
