#include "client/localplayer.h"

#include <algorithm>

#include "client/item.h"
#include "framework/core/clock.h"
#include "framework/core/logger.h"

void LocalPlayer::setInventoryItem(uint8_t slot, const ItemPtr& item)
{
    if (slot >= InventorySlots) {
        g_logger.traceError("invalid slot");
        return;
    }
    m_inventory[slot] = item;
}

void LocalPlayer::lockWalk(uint16_t millis)
{
    m_walkLockExpiration = std::max(m_walkLockExpiration, g_clock.millis() + millis);
}
