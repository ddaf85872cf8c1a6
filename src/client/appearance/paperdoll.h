#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "client/appearance/animationphases.h"
#include "client/declarations.h"
#include "framework/graphics/animationtimer.h"
#include "framework/luaengine/luaobject.h"
#include "framework/stdext/point.h"

class Color;
class LightView;
class PainterShaderProgram;
struct Outfit;
using PainterShaderProgramPtr = std::shared_ptr<PainterShaderProgram>;

// An extra outfit layer a creature wears: a creature thing type drawn over or under it with
// addons, colours, offsets per direction and mount state. Templates live in g_paperdolls.
class Paperdoll : public LuaObject
{
public:
    struct DirectionOffset
    {
        bool onTop = true;
        int32_t x = 0;
        int32_t y = 0;
    };

    static constexpr uint8_t MaxDirection = 3;

    Paperdoll();
    ~Paperdoll() override;
    Paperdoll& operator=(const Paperdoll&) = delete;

    PaperdollPtr clone() const;
    void reset();

    uint16_t getId() const { return m_id; }
    uint16_t getThingId() const { return m_thingId; }
    float getSpeed() const { return m_speed * 0.01f; }
    void setSpeed(float speed) { m_speed = toPercent(speed); }
    float getOpacity() const { return m_opacity * 0.01f; }
    void setOpacity(float opacity) { m_opacity = toPercent(opacity); }
    void setSizeFactor(float factor) { m_sizeFactor = factor; }
    float getSizeFactor() const { return m_sizeFactor; }
    uint8_t getPriority() const { return m_priority; }
    void setPriority(uint8_t priority) { m_priority = priority; }
    void setShader(const std::string& name);
    void setCanDrawOnUI(bool canDraw) { m_canDrawOnUI = canDraw; }
    bool canDrawOnUI() const { return m_canDrawOnUI; }
    void setOnlyAddon(bool onlyAddon) { m_onlyAddon = onlyAddon; }
    void setAddons(uint32_t addons) { m_addons = addons; }
    uint32_t getAddons() const { return m_addons; }
    // 1 when every bit of the mask is set, else 0: a number, as scripts compare it (both are true in Lua).
    uint32_t hasAddon(uint32_t mask) const { return (m_addons & mask) == mask ? 1 : 0; }
    void setAddon(uint32_t mask) { m_addons |= mask; }
    void removeAddon(uint32_t mask) { m_addons &= ~mask; }
    void setColor(uint8_t index) { m_head = m_body = m_legs = m_feet = index; }
    void setHeadColor(uint8_t index) { m_head = index; }
    void setBodyColor(uint8_t index) { m_body = index; }
    void setLegsColor(uint8_t index) { m_legs = index; }
    void setFeetColor(uint8_t index) { m_feet = index; }
    uint8_t getHeadColor() const { return m_head; }
    uint8_t getBodyColor() const { return m_body; }
    uint8_t getLegsColor() const { return m_legs; }
    uint8_t getFeetColor() const { return m_feet; }
    void setColorByOutfit(const Outfit& outfit);
    void setUseMountPattern(bool use) { m_useMountPattern = use; }
    void setShowOnMount(bool show) { m_showOnMount = show; }
    // Set by the creature: 0 north, 1 east, 2 south, 3 west.
    void setDirection(uint8_t direction) { m_direction = direction > MaxDirection ? MaxDirection : direction; }
    uint8_t getDirection() const { return m_direction; }

    void setOnTop(bool onTop);
    void setOffset(int16_t x, int16_t y);
    void setMountOffset(int16_t x, int16_t y);
    // Directions above 3 are ignored.
    void setOnTopByDir(uint8_t direction, bool onTop);
    void setMountOnTopByDir(uint8_t direction, bool onTop);
    void setDirOffset(uint8_t direction, int8_t x, int8_t y, bool onTop = true);
    void setMountDirOffset(uint8_t direction, int8_t x, int8_t y, bool onTop = true);

    const ThingTypePtr& getThingType() const { return m_thingType; }

    // animationPhase 0 computes the phase; lightView may be null.
    void draw(const Point& dest, uint16_t animationPhase, bool mounted, bool onTop, bool drawThings, const Color& color,
              LightView* lightView = nullptr);

private:
    friend class PaperdollManager;
    using Offsets = std::array<DirectionOffset, 4>;

    Paperdoll(const Paperdoll& other) = default;

    static uint8_t toPercent(float value);
    static void setEntry(Offsets& offsets, uint8_t direction, const DirectionOffset& entry);
    int currentPhase();

    uint8_t m_priority = 1;
    uint8_t m_head = 0;
    uint8_t m_body = 0;
    uint8_t m_legs = 0;
    uint8_t m_feet = 0;
    uint8_t m_speed = 100;
    uint8_t m_opacity = 100;
    uint16_t m_id = 0;
    uint16_t m_thingId = 0;
    uint32_t m_addons = 0;
    bool m_onlyAddon = false;
    bool m_canDrawOnUI = true;
    bool m_useMountPattern = false;
    bool m_showOnMount = true;
    // Shared, so that a reload of the thing types leaves no template pointing at a freed type.
    ThingTypePtr m_thingType;
    float m_sizeFactor = 1.0f;
    AnimationTimer m_animationTimer;
    // The timer's: the map and light passes choose a phase at once, and the last phase restarts it.
    AnimationLock m_animationLock;
    uint8_t m_direction = 0;
    Offsets m_offsets{};
    Offsets m_mountOffsets{};
    PainterShaderProgramPtr m_shader;
};
