/*
 * Checks how two Outfit values compare and what a default one holds. One look with some fields
 * filled in serves as the reference, and altered copies are compared with it. A second test pins
 * the category, type, shader and two of the colours of a look nobody has touched.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "client/outfit.h"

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
    EXPECT_TRUE(recoloured == base) << "derived colours take no part";

    const struct
    {
        const char* field;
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
        // A fresh copy for each entry keeps one field at a time different. If the changes piled
        // up, the first difference would make the later comparisons fail too and hide a field that
        // equality skips.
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

} // namespace
