#pragma once

#include "client/world/creature.h"

// Another player's character; its vocation is kept by the creature.
class Player : public Creature
{
public:
    bool isPlayer() const override { return true; }
};
