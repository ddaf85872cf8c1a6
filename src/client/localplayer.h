#pragma once

#include <array>
#include <cstdint>
#include <map>

#include "client/player.h"

// The player's own character: the inventory the session fills and the
// pending-game flag it clears once the game is entered.
class LocalPlayer : public Player
{
public:
    static constexpr uint8_t InventorySlots = 16;

    bool isLocalPlayer() const override { return true; }

    bool isPendingGame() const { return m_pendingGame; }
    void setPendingGame(bool pending) { m_pendingGame = pending; }
    bool isSupplyStashAvailable() const { return m_supplyStashAvailable; }
    void setSupplyStashAvailable(bool available) { m_supplyStashAvailable = available; }
    // Locks walking for that long from now; a lock ending before the current one leaves it.
    void lockWalk(uint16_t millis);
    int64_t getWalkLockExpiration() const { return m_walkLockExpiration; }

    // Slots 0 to 15; another slot logs "invalid slot" and changes nothing.
    void setInventoryItem(uint8_t slot, const ItemPtr& item);
    ItemPtr getInventoryItem(uint8_t slot) const { return slot < InventorySlots ? m_inventory[slot] : nullptr; }

    // Raises g_game.onResourcesBalanceChange (value, oldValue, type) when the value differs.
    void setResourceBalance(uint8_t type, uint64_t value);
    uint64_t getResourceBalance(uint8_t type) const;
    // The bank balance and the gold carried.
    uint64_t getTotalMoney() const { return getResourceBalance(0) + getResourceBalance(1); }

private:
    std::array<ItemPtr, InventorySlots> m_inventory;
    std::map<uint8_t, uint64_t> m_resourceBalances;
    bool m_pendingGame{false};
    bool m_supplyStashAvailable{false};
    int64_t m_walkLockExpiration{0};
};
