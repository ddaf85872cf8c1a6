/*
 * Guards the inventory slots, extends the walk lock and keeps the resource balances, telling Lua
 * when one changes.
 */
#include "client/localplayer.h"

#include <algorithm>

#include "client/item.h"
#include "framework/core/clock.h"
#include "framework/core/logger.h"
#include "framework/luaengine/luainterface.h"
#include "framework/luaengine/luavaluecasts.h"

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
    // With a lock ending at 5000, 200 ms asked for at 4900 moves it to 5100, while 50 ms leaves
    // it.
    m_walkLockExpiration = std::max(m_walkLockExpiration, g_clock.millis() + millis);
}

void LocalPlayer::setResourceBalance(uint8_t type, uint64_t value)
{
    const uint64_t oldValue = getResourceBalance(type);
    // Stored before the event, so a handler that reads the balance gets the new value; 0 for a
    // type not held yet raises no event.
    m_resourceBalances[type] = value;
    if (value != oldValue) g_lua.callGlobalField("g_game", "onResourcesBalanceChange", value, oldValue, type);
}

uint64_t LocalPlayer::getResourceBalance(uint8_t type) const
{
    const auto it = m_resourceBalances.find(type);
    return it == m_resourceBalances.end() ? 0 : it->second;
}
