/*
 * Keeps the items of the page on show together with a total size that can span several pages, and
 * applies changes one slot at a time. Slots arrive as absolute numbers and become page indexes by
 * subtracting the first index; a change beyond the page touches only the total. Items that move
 * get their new positions before the Lua events go out, so a handler finds them in place.
 */
#include "client/world/container.h"

#include "client/world/item.h"
#include "framework/core/logger.h"
#include "framework/luaengine/luaobject_calls.h"

Container::Container(uint8_t id, uint8_t capacity, const std::string& name, const ItemPtr& containerItem,
                     bool hasParent, bool isUnlocked, bool hasPages, uint16_t containerSize, uint16_t firstIndex)
    : m_id(id), m_capacity(capacity), m_containerItem(containerItem), m_name(name), m_hasParent(hasParent),
      m_unlocked(isUnlocked), m_hasPages(hasPages), m_size(containerSize), m_firstIndex(firstIndex)
{
}

// The total stays as the constructor received it, and no event is raised.
void Container::addItems(const std::vector<ItemPtr>& items)
{
    for (const auto& item : items) m_items.push_back(item);
    updateItemsPositions();
}

ItemPtr Container::getItem(int index) const
{
    if (index < 0 || index >= getItemsCount()) return nullptr;
    return m_items[index];
}

void Container::addItemAt(const ItemPtr& item, int slot)
{
    const int r = slot - m_firstIndex;
    if (m_hasPages && r >= m_capacity) {
        ++m_size;
        callLuaField("onSizeChange", m_size);
        return;
    }
    // A full page drops its last item to make room, so the new one may go up to the slot before it.
    const bool full = getItemsCount() >= m_capacity;
    const int lastInsertable = full ? m_capacity - 1 : getItemsCount();
    if (r < 0 || r > lastInsertable) {
        g_logger.traceError("slot not found");
        return;
    }

    // With capacity 20 and a total of 45, the inner removal brings the total to 44, the increment
    // here restores 45 because the dropped item only moved to the next page, and the insertion
    // below makes it 46.
    if (full) {
        removeItemAt(m_firstIndex + m_capacity - 1);
        ++m_size;
    }
    m_items.insert(m_items.begin() + r, item);
    ++m_size;
    updateItemsPositions();

    callLuaField("onSizeChange", m_size);
    callLuaField("onAddItem", r, item);
}

void Container::updateItemAt(int slot, const ItemPtr& item)
{
    const int r = slot - m_firstIndex;
    if (r < 0 || r >= getItemsCount()) {
        g_logger.traceError("slot not found");
        return;
    }
    const ItemPtr previous = m_items[r];
    m_items[r] = item;
    if (item) item->setPosition(getSlotPosition(r));
    callLuaField("onUpdateItem", r, item, previous);
}

void Container::removeItemAt(int slot, const ItemPtr& lastItem)
{
    const int r = slot - m_firstIndex;
    if (m_hasPages && r >= getItemsCount()) {
        shrink();
        callLuaField("onSizeChange", m_size);
        return;
    }
    if (r < 0 || r >= getItemsCount()) {
        g_logger.traceError("slot not found");
        return;
    }

    const ItemPtr removed = m_items[r];
    m_items.erase(m_items.begin() + r);
    // The item moving up from the next page does not change the total.
    if (lastItem) {
        // With 20 of 45 items shown, the erase leaves 19, so the refill lands at index 19 and
        // raises the total to 46. The first shrink undoes that and the second counts the removal,
        // which gives 44.
        addItemAt(lastItem, m_firstIndex + m_capacity - 1);
        shrink();
    }
    shrink();
    updateItemsPositions();

    callLuaField("onSizeChange", m_size);
    callLuaField("onRemoveItem", r, removed);
}

void Container::updateItemsPositions()
{
    // setPosition leaves items already in place alone, so only moved items hear of it.
    for (std::size_t index = 0; index < m_items.size(); ++index)
        if (m_items[index]) m_items[index]->setPosition(getSlotPosition(static_cast<int>(index)));
}

void Container::shrink()
{
    if (m_size > 0) --m_size;
}
