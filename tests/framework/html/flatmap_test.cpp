/*
 * Checks FlatMap against the behaviour of an ordered map with unique string keys. The same keys go
 * in through each inserting call, including hints that point to the wrong place, and the walk
 * afterwards must be sorted and free of duplicates. A second test covers lookup, erasing and reuse
 * after clearing.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "framework/html/flatmap.h"

namespace {

std::string keysOf(const FlatMap<int>& map)
{
    std::string keys;
    // Writes the entries in the map's own order without sorting them, so a key out of place shows
    // in the string.
    for (const auto& [key, value] : map) keys += key + "=" + std::to_string(value) + " ";
    return keys;
}

// However a key comes in, the map walks its keys in order, each once, as the ordered map it
// stands for: the cascade's merged walks and the style keys a widget is given read that order.
TEST(FlatMap, EveryWayInKeepsTheKeysSortedAndSingle)
{
    using Insert = void (*)(FlatMap<int>&, const std::string&, int);
    const struct
    {
        const char* name;
        // A plain function pointer is enough, as none of the lambdas captures anything.
        Insert insert;
    } ways[] = {
        {"operator[]", [](FlatMap<int>& m, const std::string& k, int v) { m[k] = v; }},
        {"emplace", [](FlatMap<int>& m, const std::string& k, int v) { m.emplace(k, v); }},
        {"try_emplace", [](FlatMap<int>& m, const std::string& k, int v) { m.try_emplace(k, v); }},
        {"insert_or_assign", [](FlatMap<int>& m, const std::string& k, int v) { m.insert_or_assign(k, v); }},
        {"emplace_hint at its place",
         [](FlatMap<int>& m, const std::string& k, int v) { m.emplace_hint(m.lower_bound(k), k, v); }},
        {"emplace_hint at the end", [](FlatMap<int>& m, const std::string& k, int v) { m.emplace_hint(m.end(), k, v); }},
        {"emplace_hint at the start",
         [](FlatMap<int>& m, const std::string& k, int v) { m.emplace_hint(m.begin(), k, v); }},
    };
    // "color" comes twice, as the second and the sixth key, to tell the calls that overwrite from
    // those that keep the first value.
    const std::vector<std::string> order{"width", "color", "height", "margin-top", "display", "color", "z"};
    for (const auto& way : ways) {
        FlatMap<int> map;
        int value = 0;
        for (const std::string& key : order) way.insert(map, key, ++value);
        // operator[] and insert_or_assign leave color at 6; emplace, try_emplace and the hinted
        // forms keep 2.
        const bool overwrites = std::string(way.name) == "operator[]" || std::string(way.name) == "insert_or_assign";
        const std::string color = overwrites ? "color=6 " : "color=2 ";
        EXPECT_EQ(keysOf(map), color + "display=5 height=3 margin-top=4 width=1 z=7 ") << way.name;
        // Seven insertions with one repeated key leave six entries.
        EXPECT_EQ(map.size(), 6u) << way.name;
        for (const std::string& key : order) EXPECT_TRUE(map.contains(key)) << way.name << ": " << key;
        // A near miss that would sort right next to "color", so a lookup that stops at the nearest
        // place without comparing the key would fail.
        EXPECT_FALSE(map.contains("colour")) << way.name;
    }
}

TEST(FlatMap, LooksUpAndErasesByKey)
{
    FlatMap<int> map;
    // Put in out of order, so the lookups below work on a map that had to sort them.
    map["b"] = 2;
    map["a"] = 1;
    map["c"] = 3;
    EXPECT_EQ(map.at("b"), 2);
    EXPECT_THROW((void)map.at("d"), std::out_of_range);
    EXPECT_EQ(map.find("d"), map.end());
    // "bb" is not a key; the result is the first key that does not sort before it.
    EXPECT_EQ(map.lower_bound("bb")->first, "c");
    EXPECT_EQ(map.erase("b"), 1u);
    EXPECT_EQ(map.erase("b"), 0u);
    EXPECT_EQ(keysOf(map), "a=1 c=3 ");
    // Erasing by iterator returns the entry after the erased one, which lets a caller erase while
    // walking.
    EXPECT_EQ(map.erase(map.begin())->first, "c");
    EXPECT_EQ(map.count("a"), 0u);
    map.clear();
    EXPECT_TRUE(map.empty());
    map["x"] = 9;
    EXPECT_EQ(keysOf(map), "x=9 ");
}

} // namespace
