#pragma once

#include <cstdint>
#include <memory>

#include "client/thing.h"

// One item: its type id, its stored count or sub-type, its tier and its draw colour.
class Item : public Thing
{
public:
    static ItemPtr create(uint16_t id, uint16_t countOrSubType = 1)
    {
        auto item = std::make_shared<Item>();
        item->m_id = id;
        item->m_countOrSubType = countOrSubType;
        return item;
    }

    bool isItem() const override { return true; }
    ThingType* getThingType() const override;

    uint16_t getCountOrSubType() const { return m_countOrSubType; }
    // The stored value; the items work derives fluids and splashes from the thing type.
    int getSubType() const { return m_countOrSubType; }
    uint8_t getTier() const { return m_tier; }
    void setTier(uint8_t tier) { m_tier = tier; }

    const Color& getColor() const { return m_color; }
    void setColor(const Color& color)
    {
        if (m_color != color) m_color = color;
    }

private:
    Color m_color{Color::white};
    uint16_t m_countOrSubType{1};
    uint8_t m_tier{0};
};
