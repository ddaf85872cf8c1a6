#pragma once

#include <array>
#include <cstdint>
#include <deque>

#include "client/player.h"

// The player's own character: the inventory the session fills, the
// pending-game flag it clears once the game is entered, and the positions it
// has already walked to ahead of the server.
class LocalPlayer : public Player
{
public:
    static constexpr uint8_t InventorySlots = 16;

    bool isLocalPlayer() const override { return true; }
    // The last pre-walked position while pre-walking.
    const Position& getPosition() const override { return m_preWalks.empty() ? m_position : m_preWalks.back(); }
    bool isPreWalking() const { return !m_preWalks.empty(); }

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

protected:
    // Local-player walking fills it.
    std::deque<Position> m_preWalks;

private:
    std::array<ItemPtr, InventorySlots> m_inventory;
    bool m_pendingGame{false};
    bool m_supplyStashAvailable{false};
    int64_t m_walkLockExpiration{0};
};
