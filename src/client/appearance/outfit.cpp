/*
 * Compares outfits field by field and computes the RGB colour of a palette index. No colour table
 * is stored: the column of the index gives the hue, its row the saturation and value.
 */
#include "outfit.h"

bool Outfit::operator==(const Outfit& other) const
{
    return category == other.category && type == other.type && auxType == other.auxType && head == other.head &&
           body == other.body && legs == other.legs && feet == other.feet && addons == other.addons &&
           mount == other.mount && familiar == other.familiar && wings == other.wings && auras == other.auras &&
           effects == other.effects && shader == other.shader;
}

Color getOutfitColor(int index)
{
    constexpr int Columns = 19;
    constexpr int Count = 7 * Columns;
    if (index < 0 || index >= Count) index = 0;

    // Saturation and value of each row, in single precision as the palette was made;
    // row 3 is 0.667, not two thirds.
    constexpr float Saturation[] = {0.25f, 0.25f, 0.5f, 0.667f, 1.0f, 1.0f, 1.0f};
    constexpr float Value[] = {1.0f, 0.75f, 0.75f, 0.75f, 1.0f, 0.75f, 0.5f};
    const auto channel = [](float c) { return static_cast<int>(c * 255.0f); };

    if (index % Columns == 0) {
        // The ramp darkens with the index itself: 19 gives 1 - 19/133 = 0.857, so 218 in each
        // channel, and 114, the last grey, gives 36.
        const float v = 1.0f - static_cast<float>(index) * (1.0f / static_cast<float>(Count));
        const int t = channel(v);
        return Color(t, t, t);
    }

    const float h = static_cast<float>(index % Columns) * (1.0f / 18.0f);
    const float s = Saturation[index / Columns];
    const float v = Value[index / Columns];
    const float p = (1.0f - s) * v;
    const float q = v - p;
    const float h6 = 6.0f * h;

    float r, g, b;
    // Each branch covers a sixth of the hue circle: one channel stays at v, one at p, and the
    // third slides between them with h6. Index 96 is row 5, column 1: h6 is 1/3, v 0.75 and p 0,
    // so the colour is (191, 63, 0).
    if (h < 1.0f / 6.0f) {
        r = v, g = p + h6 * q, b = p;
    } else if (h < 1.0f / 3.0f) {
        r = v - (h6 - 1.0f) * q, g = v, b = p;
    } else if (h < 1.0f / 2.0f) {
        r = p, g = v, b = p + (h6 - 2.0f) * q;
    } else if (h < 2.0f / 3.0f) {
        r = p, g = v - (h6 - 3.0f) * q, b = v;
    } else if (h < 5.0f / 6.0f) {
        r = p + (h6 - 4.0f) * q, g = p, b = v;
    } else {
        r = v, g = p, b = v - (h6 - 5.0f) * q;
    }
    return Color(channel(r), channel(g), channel(b));
}
