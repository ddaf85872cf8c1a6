#pragma once

#include <cstdint>
#include <memory>

#include "client/thing.h"

// One item: its type id, its stored count or sub-type and its tier.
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

    uint32_t getId() const override { return m_id; }
    bool isItem() const override { return true; }
    ThingType* getThingType() const override;
    uint16_t getCountOrSubType() const { return m_countOrSubType; }
    // The stored value; the items work derives fluids and splashes from the thing type.
    int getSubType() const { return m_countOrSubType; }
    uint8_t getTier() const { return m_tier; }
    void setTier(uint8_t tier) { m_tier = tier; }

private:
    uint16_t m_id{0};
    uint16_t m_countOrSubType{1};
    uint8_t m_tier{0};
};
