#pragma once

#include <cstdint>
#include <string>

#include "framework/core/color.h"

// A creature's look. The four colours follow the colour indices; whoever sets
// an index sets the matching colour, and equality ignores the colours.
struct Outfit
{
    // 1 creature look type, 0 item, 2 effect, 3 missile, 4 not set.
    static constexpr uint8_t NoCategory = 4;

    bool operator==(const Outfit& other) const;

    uint8_t category = NoCategory;
    // Installed by a transforming attached effect; takes no part in equality.
    bool temporary = false;
    uint16_t type = 0;
    uint16_t auxType = 0;
    uint8_t head = 0;
    uint8_t body = 0;
    uint8_t legs = 0;
    uint8_t feet = 0;
    uint8_t addons = 0;
    uint16_t mount = 0;
    uint16_t familiar = 0;
    uint16_t wings = 0;
    uint16_t auras = 0;
    uint16_t effects = 0;
    std::string shader;

    Color headColor = Color::white;
    Color bodyColor = Color::white;
    Color legsColor = Color::white;
    Color feetColor = Color::white;
};

// The colour of an outfit colour index: a 7 x 19 grid of a grey ramp and 18 hues.
// Indices of 133 or more read as 0; negative ones (only scripts can pass them) give white.
Color getOutfitColor(int index);
