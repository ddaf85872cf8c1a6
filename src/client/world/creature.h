#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "client/appearance/outfit.h"
#include "client/world/thing.h"
#include "framework/core/color.h"
#include "framework/graphics/animationtimer.h"
#include "framework/graphics/text/cachedtext.h"
#include "framework/stdext/rect.h"

class Event;
struct MapViewDrawInfo;
class StaticText;
class Texture;
class UIWidget;
using EventPtr = std::shared_ptr<Event>;
using StaticTextPtr = std::shared_ptr<StaticText>;
using TexturePtr = std::shared_ptr<Texture>;
using UIWidgetPtr = std::shared_ptr<UIWidget>;

// A world object that can walk: a monster, an NPC or a player. The protocol,
// the session and the scripts change it through the setters, which raise the
// matching script event with the new and the old value, only on a change.
// Walking lives in creaturewalk.cpp.
class Creature : public Thing
{
public:
    // (first, second, third) as the server sends them; the scripts give them meaning.
    using IconTuple = std::tuple<uint8_t, uint8_t, uint16_t>;

    // The server's constants of the speed law, shared by every creature.
    struct SpeedFormula
    {
        double a{0}, b{0}, c{0};
    };
    static void setSpeedFormula(double a, double b, double c) { speedFormula() = {a, b, c}; }
    static SpeedFormula& speedFormula()
    {
        static SpeedFormula formula;
        return formula;
    }

    Creature();
    ~Creature() override;

    static CreaturePtr create() { return std::make_shared<Creature>(); }

    void onAttachEffect(const AttachedEffectPtr& effect) override;
    void onAttachEffectDispatched(const AttachedEffectPtr& effect) override;
    void onDetachEffect(const AttachedEffectPtr& effect) override;

    void setId(uint32_t id) override { m_creatureId = id; }
    uint32_t getId() const override { return m_creatureId; }
    bool isCreature() const override { return true; }
    Point getDisplacement() const override;
    int getDisplacementX() const override;
    int getDisplacementY() const override;
    // Only the y pattern counts; the answer is cached until the outfit changes.
    int getExactSize(int layer = 0, int xPattern = 0, int yPattern = 0, int zPattern = 0,
                     int animationPhase = 0) override;
    Light getLight() const override;
    bool hasLight() const override;
    void onPositionChange(const Position& newPos, const Position& oldPos) override;
    void onAppear() override;
    void onDisappear() override;
    ThingType* getThingType() const override;

    // Drawing (creaturedraw.cpp). Each restores the pool state it changed.
    void draw(const Point& dest, bool drawThings = true, LightView* lightView = nullptr) override;
    void drawLight(const Point& dest, LightView* lightView) override;
    // The outfit with everything on it; a colour other than white draws its silhouette.
    void drawOutfit(const Point& dest, const Color& color);
    // Into a frame of two tiles square released into the rectangle (or a square of that size).
    void drawInRect(const Rect& rect, uint8_t size, bool center);
    // Name, bars and pictures, into the creature-information pool.
    void drawInfoOverlay(const MapViewDrawInfo& info, const Point& dest, uint32_t flags);
    uint16_t getCurrentAnimationPhase(bool mount = false);
    // The tint a creature widget passes on from its image colour.
    void setDrawColor(const Color& color) { m_drawColor = color; }
    const Color& getDrawColor() const { return m_drawColor; }

    virtual void walk(const Position& oldPos, const Position& newPos);
    virtual void stopWalk();
    virtual void terminateWalk();
    virtual void onWalkStepUpdate() {}

    // Name, look and direction.
    void setName(const std::string& name);
    const std::string& getName() const { return m_name.getText(); }
    const CachedText& getNameText() const { return m_name; }
    void setOutfit(const Outfit& outfit, bool raise = true);
    const Outfit& getOutfit() const { return m_outfit; }
    // InvalidDirection is ignored.
    void setDirection(Qel::Direction direction);
    Qel::Direction getDirection() const { return m_direction; }
    // A turn received while walking, applied when the step ends.
    void setPendingTurnDirection(Qel::Direction direction) { m_walkTurnDirection = direction; }
    Qel::Direction getPendingTurnDirection() const { return m_walkTurnDirection; }

    // Health, speed and the information bar.
    void setHealthPercent(uint8_t percent);
    uint8_t getHealthPercent() const { return m_healthPercent; }
    void setManaPercent(uint8_t percent) { m_manaPercent = percent; }
    uint8_t getManaPercent() const { return m_manaPercent; }
    const Color& getInformationColor() const { return m_informationColor; }
    void setSpeed(uint16_t speed);
    uint16_t getSpeed() const { return m_speed; }
    uint16_t getStepSpeed() const { return m_stepSpeed; }
    void setBaseSpeed(uint16_t baseSpeed);
    uint16_t getBaseSpeed() const { return m_baseSpeed; }
    void setType(uint8_t type);
    uint8_t getType() const { return m_type; }
    void setSkull(uint8_t skull);
    uint8_t getSkull() const { return m_skull; }
    void setShield(uint8_t shield);
    uint8_t getShield() const { return m_shield; }
    // Each raises its Lua field ("onEmblemChange", "onIconChange") when the value changes.
    void setEmblem(uint8_t emblem);
    uint8_t getEmblem() const { return m_emblem; }
    void setIcon(uint8_t icon);
    uint8_t getIcon() const { return m_icon; }
    void setIcons(const std::vector<IconTuple>& icons);
    std::vector<IconTuple> getIcons() const;
    void setLight(const Light& light) { m_light = light; }
    void setMasterId(uint32_t id) { m_masterId = id; }
    uint32_t getMasterId() const { return m_masterId; }
    void setVocation(uint8_t vocation) { m_vocation = vocation; }
    uint8_t getVocation() const { return m_vocation; }

    // Squares around the creature.
    void addTimedSquare(uint8_t colorIndex);
    void hideTimedSquare() { m_showTimedSquare = false; }
    void showStaticSquare(const Color& color);
    void hideStaticSquare() { m_showStaticSquare = false; }
    const Color& getStaticSquareColor() const { return m_staticSquareColor; }
    bool isStaticSquareVisible() const { return m_showStaticSquare; }
    const Color& getTimedSquareColor() const { return m_timedSquareColor; }
    bool isTimedSquareVisible() const { return m_showTimedSquare; }

    bool isInvisible() const { return m_outfit.category == ThingCategoryEffect && m_outfit.auxType == 13; }
    bool isDead() const { return m_healthPercent == 0; }
    bool isFullHealth() const { return m_healthPercent == 100; }
    bool isRemoved() const { return m_removed; }
    bool canBeSeen() const { return !isInvisible() || isPlayer(); }
    bool isCovered() const { return m_isCovered; }
    // A passable creature never blocks the tile it stands on; the protocol writes it.
    bool isPassable() const { return m_passable; }
    void setPassable(bool passable) { m_passable = passable; }

    // Pictures of the information bar, loaded through the texture manager.
    void setSkullTexture(const std::string& path);
    void setShieldTexture(const std::string& path, bool blink);
    void setEmblemTexture(const std::string& path);
    void setTypeTexture(const std::string& path);
    void setIconTexture(const std::string& path);
    void setTypingIconTexture(const std::string& path);
    // The configured icon unless a script set another.
    const TexturePtr& getTypingIconTexture();
    void setIconsTexture(const std::string& path, const Rect& clip, int count);
    bool isShowingShield() const { return m_showShieldTexture; }
    bool isShieldBlinking() const { return m_shieldBlink; }
    void setMountShader(const std::string& name);
    uint8_t getMountShaderId() const { return m_mountShaderId; }
    void setNameShader(const std::string& name) { m_nameShader = name; }
    const std::string& getNameShader() const { return m_nameShader; }
    void setDrawOutfitColor(bool draw) { m_drawOutfitColor = draw; }
    bool isDrawingOutfitColor() const { return m_drawOutfitColor; }

    // Typing, text and the information widget.
    void setTyping(bool typing) { m_typing = typing; }
    bool getTyping() const { return m_typing; }
    void sendTyping();
    void setText(const std::string& text, const Color& color = Color::white);
    std::string getText() const;
    void clearText() { setText("", Color::white); }
    const StaticTextPtr& getStaticText() const { return m_text; }
    void setWidgetInformation(const UIWidgetPtr& widget);
    const UIWidgetPtr& getWidgetInformation() const { return m_widgetInformation; }
    bool canShoot(int distance);

    // Paperdolls, ordered by priority.
    const std::vector<PaperdollPtr>& getPaperdolls() const { return m_paperdolls; }
    void attachPaperdoll(const PaperdollPtr& paperdoll);
    bool detachPaperdollById(uint16_t id);
    // Tells the paperdoll's script first ("onDetach"), then takes it off.
    bool detachPaperdoll(const PaperdollPtr& paperdoll);
    void notifyPaperdollDetached(const PaperdollPtr& paperdoll);
    PaperdollPtr getPaperdollById(uint16_t id) const;
    void clearPaperdolls();
    bool isDetachingPaperdoll(const PaperdollPtr& paperdoll) const;

    // Walking (creaturewalk.cpp).
    uint16_t getStepDuration(bool ignoreDiagonal = false, Qel::Direction direction = Qel::InvalidDirection);
    float getStepProgress();
    float getStepTicksLeft();
    int64_t getWalkTicksElapsed() const;
    uint16_t getWalkUpdateInterval() const { return m_stepCache.walkDuration; }
    void setStaticWalking(uint16_t duration);
    uint16_t getStaticWalkDuration() const { return m_staticWalkDuration; }
    void nextWalkUpdate();
    bool isWalking() const { return m_walking; }
    const Point& getWalkOffset() const { return m_walkOffset; }
    uint8_t getWalkedPixels() const { return m_walkedPixels; }
    uint8_t getWalkAnimationPhase() const { return m_walkAnimationPhase; }
    Qel::Direction getLastStepDirection() const { return m_lastStepDirection; }
    const Position& getLastStepFromPosition() const { return m_lastStepFromPosition; }
    const Position& getLastStepToPosition() const { return m_lastStepToPosition; }
    const TilePtr& getWalkingTile() const { return m_walkingTile; }
    void setDisableWalkAnimation(bool disable);
    bool isDisabledWalkAnimation() const { return m_disableWalkAnimation > 0; }
    int getDrawElevation();
    void jump(int height, int duration);
    const PointF& getJumpOffset() const { return m_jumpOffset; }
    void setBounce(uint8_t minHeight, uint8_t height, uint16_t speed);
    // The lift of the drawn outfit at the draw scale: a triangle wave over the minimum height.
    int getBounceOffset(float scale) const;
    void setAllowAppearWalk(bool allow) { m_allowAppearWalk = allow; }
    bool isAllowingAppearWalk() const { return m_allowAppearWalk; }
    void setCameraFollowing(bool following) { m_cameraFollowing = following; }
    bool isCameraFollowing() const { return m_cameraFollowing; }

protected:
    CreaturePtr asCreature() { return std::static_pointer_cast<Creature>(shared_from_this()); }
    ThingType* getMountType() const;
    void updateWalk();
    void updateWalkAnimation();
    // True when the offset changed.
    bool updateWalkOffset(uint8_t walkedPixels);
    void updateWalkingTile();
    void updateJump();
    void updateShield();
    void cancelWalkUpdate();
    // The paperdolls of one on-top setting, in the map pass.
    void drawPaperdolls(const Point& dest, uint16_t phase, bool onTop, const Color& color);

    struct IconPicture
    {
        TexturePtr texture;
        Rect clip;
        int count{0};
    };
    struct IconsInfo
    {
        IconsInfo();
        std::vector<IconPicture> pictures;
        std::vector<IconTuple> icons;
        CachedText numberText;
        // The count the number text spells; rebuilt only when it changes.
        int numberTextCount{-1};
    };
    IconsInfo& iconsInfo();

    struct StepCache
    {
        uint16_t speed{0};
        uint16_t groundSpeed{0};
        uint16_t duration{0};
        uint16_t walkDuration{0};
        uint16_t diagonalDuration{0};
    };
    struct Bounce
    {
        uint8_t minHeight{0};
        uint8_t height{0};
        uint16_t speed{0};
        AnimationTimer timer;
    };

    bool m_walking{false};
    Point m_walkOffset;
    Qel::Direction m_direction{Qel::South};
    AnimationTimer m_walkTimer;
    std::vector<PaperdollPtr> m_paperdolls;
    // Paperdolls whose "onDetach" runs now: a handler's detach of one of them does nothing.
    std::vector<const Paperdoll*> m_detachingPaperdolls;
    UIWidgetPtr m_widgetInformation;
    TilePtr m_walkingTile;
    std::unique_ptr<IconsInfo> m_icons;
    TexturePtr m_skullTexture;
    TexturePtr m_shieldTexture;
    TexturePtr m_emblemTexture;
    TexturePtr m_typeTexture;
    TexturePtr m_iconTexture;
    TexturePtr m_typingIconTexture;
    EventPtr m_walkUpdateEvent;
    EventPtr m_walkFinishAnimEvent;
    EventPtr m_disappearEvent;
    EventPtr m_timedSquareEvent;
    CachedText m_name;
    std::string m_nameShader;
    StepCache m_stepCache;
    Position m_lastStepToPosition;
    Position m_lastStepFromPosition;
    Position m_oldPosition;
    AnimationTimer m_walkAnimTimer;
    Outfit m_outfit;
    Light m_light;
    Color m_timedSquareColor{Color::white};
    Color m_staticSquareColor{Color::white};
    Color m_informationColor{Color::white};
    Bounce m_bounce;
    AnimationTimer m_jumpTimer;
    PointF m_jumpOffset;
    float m_jumpHeight{0};
    float m_jumpDuration{0};
    uint32_t m_creatureId{0};
    uint32_t m_masterId{0};
    uint16_t m_stepSpeed{0};
    uint16_t m_speed{0};
    uint16_t m_baseSpeed{0};
    uint16_t m_staticWalkDuration{0};
    uint8_t m_type{255};
    uint8_t m_healthPercent{101};
    uint8_t m_manaPercent{101};
    uint8_t m_skull{0};
    uint8_t m_icon{0};
    uint8_t m_shield{0};
    uint8_t m_emblem{0};
    uint8_t m_walkAnimationPhase{0};
    uint8_t m_walkedPixels{0};
    // Wide enough for an outfit of more than 255 pixels: a byte would cache another size.
    int m_exactSize{0};
    uint8_t m_disableWalkAnimation{0};
    uint8_t m_mountShaderId{0};
    Qel::Direction m_walkTurnDirection{Qel::InvalidDirection};
    Qel::Direction m_lastStepDirection{Qel::InvalidDirection};
    bool m_shieldBlink{false};
    bool m_allowAppearWalk{false};
    bool m_showTimedSquare{false};
    bool m_showStaticSquare{false};
    bool m_cameraFollowing{false};
    bool m_removed{true};
    bool m_drawOutfitColor{true};
    bool m_showShieldTexture{true};
    bool m_typing{false};
    bool m_isCovered{false};
    bool m_passable{false};
    Color m_drawColor{Color::white};
    StaticTextPtr m_text;
    uint8_t m_vocation{0};
};

// Creatures the server introduces as NPCs or monsters; only their kind differs.
class Npc : public Creature
{
public:
    bool isNpc() const override { return true; }
};

class Monster : public Creature
{
public:
    bool isMonster() const override { return true; }
};
