#pragma once

#include <array>
#include <cstdint>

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

private:
    std::array<ItemPtr, InventorySlots> m_inventory;
    bool m_pendingGame{false};
    bool m_supplyStashAvailable{false};
    int64_t m_walkLockExpiration{0};
};
