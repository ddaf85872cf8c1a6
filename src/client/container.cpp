/*
 * Stores a container's items in slot order and gives each one a position derived from its index.
 */
#include "client/container.h"

#include "client/item.h"

Container::Container(uint8_t id, uint8_t capacity, const std::string& name, const ItemPtr& containerItem,
                     bool hasParent, bool isUnlocked, bool hasPages, uint16_t containerSize, uint16_t firstIndex)
    : m_id(id), m_capacity(capacity), m_containerItem(containerItem), m_name(name), m_hasParent(hasParent),
      m_unlocked(isUnlocked), m_hasPages(hasPages), m_size(containerSize), m_firstIndex(firstIndex)
{
}

void Container::addItems(const std::vector<ItemPtr>& items)
{
    for (const auto& item : items) m_items.push_back(item);
    // Runs over the whole list after appending, so earlier items are repositioned too.
    updateItemsPositions();
}

void Container::updateItemsPositions()
{
    // Null entries are skipped but keep their index: in the list A, null, B, item B gets slot 2.
    for (std::size_t index = 0; index < m_items.size(); ++index)
        if (m_items[index]) m_items[index]->setPosition(getSlotPosition(static_cast<int>(index)));
}
