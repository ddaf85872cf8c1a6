#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "framework/core/position.h"

// What the game-driven sound needs of the world, which lives in the client layer.
// The client installs its view at start-up; without one no game sound plays.
class SoundWorldView
{
public:
    virtual ~SoundWorldView() = default;

    // The local player's position (the last pre-walk step while pre-walking), none outside a game.
    virtual std::optional<Position> getLocalPlayerPosition() const = 0;
    // The highest floor of the game configuration.
    virtual uint8_t getMaxZ() const = 0;
    // Appends the appearance ids of the tile's items in stack order; false when there is no tile.
    virtual bool getTileItemIds(const Position& position, std::vector<uint32_t>& ids) const = 0;
};
