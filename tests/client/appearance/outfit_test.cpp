/*
 * Checks Outfit as a plain value and getOutfitColor as a lookup from index to colour. The tests
 * build their outfits directly and need no fixture, loaded assets or shared state.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "client/appearance/outfit.h"

namespace {

TEST(Outfit, EqualityComparesEveryLookFieldButNotTheColours)
{
    Outfit base;
    base.category = 1;
    base.type = 128;
    base.head = 78;
    base.shader = "outfit_default";

    Outfit recoloured = base;
    recoloured.headColor = Color::red;
    recoloured.feetColor = Color::alpha;
    // The colours can differ while the looks stay equal, so a comparison cannot be used to detect
    // recolouring.
    EXPECT_TRUE(recoloured == base) << "derived colours take no part";

    const struct
    {
        const char* field;
        // Each function changes one field to a value that differs from base, so a failure names
        // the field that the comparison misses. A new look field needs a row here.
        std::function<void(Outfit&)> change;
    } changes[] = {
        {"category", [](Outfit& o) { o.category = 0; }}, {"type", [](Outfit& o) { o.type = 129; }},
        {"auxType", [](Outfit& o) { o.auxType = 1; }},   {"head", [](Outfit& o) { o.head = 79; }},
        {"body", [](Outfit& o) { o.body = 1; }},         {"legs", [](Outfit& o) { o.legs = 1; }},
        {"feet", [](Outfit& o) { o.feet = 1; }},         {"addons", [](Outfit& o) { o.addons = 3; }},
        {"mount", [](Outfit& o) { o.mount = 1; }},       {"familiar", [](Outfit& o) { o.familiar = 1; }},
        {"wings", [](Outfit& o) { o.wings = 1; }},       {"auras", [](Outfit& o) { o.auras = 1; }},
        {"effects", [](Outfit& o) { o.effects = 1; }},   {"shader", [](Outfit& o) { o.shader = "outfit_rainbow"; }},
    };
    for (const auto& c : changes) {
        // A fresh copy per row keeps earlier changes from hiding a field that is not compared.
        Outfit changed = base;
        c.change(changed);
        EXPECT_FALSE(changed == base) << c.field;
    }
}

TEST(Outfit, DefaultsToAnUnsetLook)
{
    const Outfit outfit;
    EXPECT_EQ(outfit.category, Outfit::NoCategory);
    EXPECT_EQ(outfit.type, 0);
    EXPECT_TRUE(outfit.shader.empty());
    EXPECT_EQ(outfit.headColor, Color::white);
    EXPECT_EQ(outfit.feetColor, Color::white);
}

TEST(Outfit, ColourIndicesFollowTheGrid)
{
    const struct
    {
        // The grid has 7 rows of 19. Multiples of 19 up to 114 run from white down to dark grey,
        // and the rest of each row holds hues: 115 = 6 * 19 + 1 is the first hue of the last row.
        // Indices from 133 on and negative ones give white.
        int index;
        int r, g, b;
    } cases[] = {
        {0, 255, 255, 255},   {1, 255, 212, 191},   {9, 191, 255, 255},  {18, 255, 191, 191},   {77, 255, 85, 0},
        {83, 0, 255, 85},     {89, 84, 0, 255},     {115, 127, 42, 0},   {132, 127, 0, 0},      {19, 218, 218, 218},
        {38, 182, 182, 182},  {57, 145, 145, 145},  {76, 109, 109, 109}, {95, 72, 72, 72},      {114, 36, 36, 36},
        {133, 255, 255, 255}, {255, 255, 255, 255}, {-1, 255, 255, 255}, {-500, 255, 255, 255},
    };
    for (const auto& c : cases) EXPECT_EQ(getOutfitColor(c.index), Color(c.r, c.g, c.b)) << "index " << c.index;
}

} // namespace
