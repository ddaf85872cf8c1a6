#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/world/thing.h"

// One concrete object of the item category: what the server tells about it (count or fluid
// sub-type, duration, charges, tier, tooltip), the sprite pattern chosen from that and from
// its surroundings, and its own animation.
class Item : public Thing
{
public:
    Item() = default;
    Item(const Item& other) = default;

    // The id is kept when it names an item type (1 up to the table's size), else 0.
    static ItemPtr create(uint16_t id);
    // Every field, and attachments of its own holding the same effects and particles; no widget.
    ItemPtr clone() const;

    void draw(const Point& dest, bool drawThings = true, LightView* lightView = nullptr) override;
    // One pass; the item widget calls it too. With replaceColor the sprite is painted in color.
    void internalDraw(int animationPhase, const Point& dest, const Color& color, bool drawThings, bool replaceColor,
                      LightView* lightView = nullptr);
    void drawLight(const Point& dest, LightView* lightView) override;

    void setId(uint32_t id) override;
    bool isItem() const override { return true; }
    // The other arguments are ignored: the item's own patterns and phase are used.
    int getExactSize(int layer = 0, int xPattern = 0, int yPattern = 0, int zPattern = 0,
                     int animationPhase = 0) override;
    void onPositionChange(const Position& newPos, const Position& oldPos) override;
    ThingType* getThingType() const override;

    void setCount(int count);
    void setCountOrSubType(uint16_t value) { m_countOrSubType = value; }
    uint16_t getCountOrSubType() const { return m_countOrSubType; }
    int getCount() const;
    int getSubType() const;

    void setTooltip(const std::string& tooltip) { m_tooltip = tooltip; }
    const std::string& getTooltip() const { return m_tooltip; }
    void setTier(uint8_t tier) { m_tier = tier; }
    uint8_t getTier() const { return m_tier; }
    void setCharges(uint32_t charges) { m_charges = charges; }
    uint32_t getCharges() const { return m_charges; }

    // What the protocol read; with the clock running the end moves to now + duration.
    void setDurationTime(uint32_t seconds);
    // Starts or stops the duration clock (equipping the item).
    void setDurationRunning(bool running);
    bool isDurationRunning() const { return m_durationRunning; }
    uint32_t getDurationTime() const;

    void setColor(const Color& color) { m_color = color; }
    const Color& getColor() const { return m_color; }
    void setSynchronous(bool synchronous) { m_synchronous = synchronous; }
    bool isSynchronous() const { return m_synchronous; }

    int getClothSlot() const { return typeValue(&ThingType::getClothSlot); }
    bool hasWearOut() const { return hasTypeFlag(&ThingType::hasWearOut); }
    bool hasClockExpire() const { return hasTypeFlag(&ThingType::hasClockExpire); }
    bool hasExpire() const { return hasTypeFlag(&ThingType::hasExpire); }
    uint32_t getWeaponType() const { return typeValue(&ThingType::getWeaponType); }
    uint32_t getMinimumLevel() const { return typeValue(&ThingType::getMinimumLevel); }
    uint32_t getImbueSlots() const { return typeValue(&ThingType::getImbueSlots); }
    std::vector<uint32_t> getRestrictVocation() const { return typeValue(&ThingType::getRestrictVocation); }

    void calculatePatterns();
    int calculateAnimationPhase();

private:
    int calculateAnimationPhase(ThingType& type);
    void internalDraw(ThingType& type, int animationPhase, const Point& dest, const Color& color, bool drawThings,
                      bool replaceColor, LightView* lightView);

    uint16_t m_countOrSubType{0};
    uint32_t m_duration{0};
    int64_t m_durationEnd{0};
    bool m_durationRunning{false};
    uint32_t m_charges{0};
    uint8_t m_tier{0};
    uint8_t m_phase{0};
    Color m_color{Color::white};
    int64_t m_lastPhase{0};
    bool m_synchronous{true};
    std::string m_tooltip;
};
