/*
 * Compares two outfits field by field; one differing value, shader included, makes them unequal,
 * so a new field counts only once listed.
 */
#include "outfit.h"

bool Outfit::operator==(const Outfit& other) const
{
    return category == other.category && type == other.type && auxType == other.auxType && head == other.head &&
           body == other.body && legs == other.legs && feet == other.feet && addons == other.addons &&
           mount == other.mount && familiar == other.familiar && wings == other.wings && auras == other.auras &&
           effects == other.effects && shader == other.shader;
}
