#include "client/localplayer.h"

#include "client/item.h"
#include "framework/core/logger.h"

void LocalPlayer::setInventoryItem(uint8_t slot, const ItemPtr& item)
{
    if (slot >= InventorySlots) {
        g_logger.traceError("invalid slot");
        return;
    }
    m_inventory[slot] = item;
}
