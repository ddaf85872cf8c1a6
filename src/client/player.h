#pragma once

#include "client/creature.h"

// Another player's character; the players work adds its vocation.
class Player : public Creature
{
public:
    bool isPlayer() const override { return true; }
};
