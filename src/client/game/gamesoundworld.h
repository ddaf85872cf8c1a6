#pragma once

#include "framework/sound/soundworldview.h"

// The game world as the sound manager sees it: the local player, the map's tiles and the
// configured highest floor. Installed into the sound manager at client start-up.
class GameSoundWorld : public SoundWorldView
{
public:
    std::optional<Position> getLocalPlayerPosition() const override;
    uint8_t getMaxZ() const override;
    bool getTileItemIds(const Position& position, std::vector<uint32_t>& ids) const override;
};

extern GameSoundWorld g_gameSoundWorld;
