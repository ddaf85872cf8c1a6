#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "client/declarations.h"
#include "framework/core/position.h"
#include "framework/luaengine/luaobject.h"

// One open container window. The session creates, replaces and closes it by
// its id; the items of the current page know their slot through their position.
class Container : public LuaObject
{
public:
    Container(uint8_t id, uint8_t capacity, const std::string& name, const ItemPtr& containerItem, bool hasParent,
              bool isUnlocked, bool hasPages, uint16_t containerSize, uint16_t firstIndex);

    // Appends the received items in order and gives each its slot position.
    void addItems(const std::vector<ItemPtr>& items);

    // The server's changes; slots are absolute container slots, events carry the slot in the page.
    void addItemAt(const ItemPtr& item, int slot);
    void updateItemAt(int slot, const ItemPtr& item);
    void removeItemAt(int slot, const ItemPtr& lastItem = nullptr);
    // Moves every misplaced item to its slot's position, with its onPositionChange.
    void updateItemsPositions();

    uint8_t getId() const { return m_id; }
    uint8_t getCapacity() const { return m_capacity; }
    const ItemPtr& getContainerItem() const { return m_containerItem; }
    const std::string& getName() const { return m_name; }
    bool hasParent() const { return m_hasParent; }
    bool isClosed() const { return m_closed; }
    void setClosed(bool closed) { m_closed = closed; }
    bool isUnlocked() const { return m_unlocked; }
    bool hasPages() const { return m_hasPages; }
    uint16_t getSize() const { return m_size; }
    uint16_t getFirstIndex() const { return m_firstIndex; }
    const std::deque<ItemPtr>& getItems() const { return m_items; }
    int getItemsCount() const { return static_cast<int>(m_items.size()); }
    ItemPtr getItem(int index) const;
    Position getSlotPosition(int index) const { return {65535, m_id | 0x40, static_cast<uint8_t>(index)}; }

private:
    // A size already 0 stays 0 when a server removes more than it announced.
    void shrink();

    uint8_t m_id;
    uint8_t m_capacity;
    ItemPtr m_containerItem;
    std::string m_name;
    bool m_hasParent;
    bool m_closed{false};
    bool m_unlocked;
    bool m_hasPages;
    uint16_t m_size;
    uint16_t m_firstIndex;
    std::deque<ItemPtr> m_items;
};
