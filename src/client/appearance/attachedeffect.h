#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/appearance/animationphases.h"
#include "client/appearance/outfit.h"
#include "client/declarations.h"
#include "framework/graphics/animationtimer.h"
#include "framework/graphics/declarations.h"
#include "framework/luaengine/luaobject.h"
#include "framework/stdext/point.h"
#include "framework/stdext/size.h"

class LightView;
class PainterShaderProgram;
class Position;
class Texture;
using PainterShaderProgramPtr = std::shared_ptr<PainterShaderProgram>;
using TexturePtr = std::shared_ptr<Texture>;

// An animated picture that follows a world object: a thing type or an image file. Templates live
// in g_attachedEffects; objects carry clones and draw them before or after themselves.
class AttachedEffect : public LuaObject
{
public:
    // A triangle wave from min up to max + min and back; speed is milliseconds per 100 steps.
    struct Wave
    {
        uint8_t min = 0;
        uint8_t max = 0;
        uint16_t speed = 0;
        AnimationTimer timer;

        // 0 while inactive: no max, no speed, or a period that truncates to nothing.
        int value(int64_t now, float scale) const;
        bool isActive(float scale) const;
    };

    struct DirectionOffset
    {
        bool onTop = false;
        int32_t x = 0;
        int32_t y = 0;
    };

    static constexpr uint8_t MaxDirection = 7;

    AttachedEffect();
    ~AttachedEffect() override;
    AttachedEffect& operator=(const AttachedEffect&) = delete;

    // What scripts' AttachedEffect.create answers: the registry's checked instance.
    static AttachedEffectPtr create(uint16_t thingId, ThingCategory category);
    // A copy with fresh timers, frame 0 and its image loaded; the children are shared.
    AttachedEffectPtr clone() const;

    uint16_t getId() const { return m_id; }
    float getSpeed() const { return m_speed * 0.01f; }
    void setSpeed(float speed) { m_speed = toPercent(speed); }
    float getOpacity() const { return m_opacity * 0.01f; }
    void setOpacity(float opacity) { m_opacity = toPercent(opacity); }
    uint16_t getDuration() const { return m_duration; }
    void setDuration(uint16_t duration) { m_duration = duration; }
    int8_t getLoop() const;
    void setLoop(int8_t loop);
    void setDrawOrder(uint8_t order) { m_drawOrder = order; }
    uint8_t getDrawOrder() const { return m_drawOrder; }
    void setHideOwner(bool hide) { m_hideOwner = hide; }
    bool isHidingOwner() const { return m_hideOwner; }
    void setTransform(bool transform) { m_transform = transform; }
    bool isTransform() const { return m_transform; }
    void setDisableWalkAnimation(bool disable) { m_disableWalkAnimation = disable; }
    bool isDisabledWalkAnimation() const { return m_disableWalkAnimation; }
    void setPermanent(bool permanent) { m_permanent = permanent; }
    bool isPermanent() const { return m_permanent; }
    void setFollowOwner(bool follow) { m_followOwner = follow; }
    bool isFollowingOwner() const { return m_followOwner; }
    void setCanDrawOnUI(bool canDraw) { m_canDrawOnUI = canDraw; }
    bool canDrawOnUI() const { return m_canDrawOnUI; }
    uint8_t getDirection() const { return m_direction; }
    void setDirection(uint8_t direction) { m_direction = direction > MaxDirection ? MaxDirection : direction; }
    void setSize(const Size& size) { m_size = size; }
    void setLight(const Light& light) { m_light = light; }
    const Light& getLight() const { return m_light; }
    const Outfit& getSavedOutfit() const { return m_savedOutfit; }
    void setSavedOutfit(const Outfit& outfit) { m_savedOutfit = outfit; }
    uint16_t getThingId() const { return m_thingId; }
    uint8_t getThingCategory() const { return m_thingCategory; }
    const std::string& getImagePath() const { return m_imagePath; }
    const TexturePtr& getTexture() const { return m_texture; }
    const std::string& getName() const { return m_name; }
    const std::vector<AttachedEffectPtr>& getChildren() const { return m_children; }

    void setOnTop(bool onTop);
    void setOffset(int16_t x, int16_t y);
    // Directions above 7 are ignored.
    void setOnTopByDir(uint8_t direction, bool onTop);
    void setDirOffset(uint8_t direction, int8_t x, int8_t y, bool onTop = false);
    const DirectionOffset& getDirectionOffset(uint8_t direction) const { return m_offsets[direction & 7]; }

    void setBounce(uint8_t min, uint8_t max, uint16_t speed) { startWave(m_bounce, min, max, speed); }
    void setPulse(uint8_t min, uint8_t max, uint16_t speed) { startWave(m_pulse, min, max, speed); }
    void setFade(uint8_t min, uint8_t max, uint16_t speed) { startWave(m_fade, min, max, speed); }
    void setShader(const std::string& name);
    // Refuses, with a warning, a null child and one that is or contains this effect: drawing
    // would dereference the one and recurse without end through the other.
    void attachEffect(const AttachedEffectPtr& effect);
    void move(const Position& from, const Position& to);

    // Draws in the pass whose onTop matches the current direction's offset; lightView may be null.
    void draw(const Point& dest, bool onTop, LightView* lightView, bool drawThings = true);
    void drawLight(const Point& dest, LightView* lightView);
    int getCurrentAnimationPhase();

private:
    friend class AttachedEffectManager;

    AttachedEffect(const AttachedEffect& other) = default;

    static uint8_t toPercent(float value);
    static void startWave(Wave& wave, uint8_t min, uint8_t max, uint16_t speed);
    ThingType* thingType() const;
    bool contains(const AttachedEffect* effect) const;
    int currentPhase(int64_t now);
    // False when the effect finished its loops and is not drawn.
    bool countLoop(int phase);
    void drawImage(const Point& p, float scale);
    // Draws this effect alone; true when its children are drawn after it.
    bool drawOne(const Point& dest, bool onTop, LightView* lightView, bool drawThings);
    void pushChildren(std::vector<AttachedEffect*>& pending) const;

    int8_t m_loop = -1;
    uint8_t m_speed = 100;
    uint8_t m_opacity = 100;
    uint8_t m_lastPhase = 0;
    uint8_t m_drawOrder = 2;
    uint16_t m_id = 0;
    uint16_t m_duration = 0;
    uint32_t m_frame = 0;
    bool m_hideOwner = false;
    bool m_transform = false;
    bool m_canDrawOnUI = true;
    bool m_disableWalkAnimation = false;
    bool m_permanent = false;
    bool m_smooth = true;
    bool m_followOwner = false;
    Outfit m_savedOutfit;
    Light m_light;
    uint16_t m_thingId = 0;
    uint8_t m_thingCategory = ThingInvalidCategory;
    Size m_size{-1, -1};
    AnimationTimer m_animationTimer;
    uint8_t m_direction = 0;
    std::array<DirectionOffset, 8> m_offsets{};
    std::string m_imagePath;
    Wave m_bounce;
    Wave m_pulse;
    Wave m_fade;
    PainterShaderProgramPtr m_shader;
    TexturePtr m_texture;
    std::string m_name;
    std::vector<AttachedEffectPtr> m_children;
    Point m_moveOffset{0, 0};
    // The loop count, the last phase, the frame and the animation timer.
    AnimationLock m_animationLock;
};
