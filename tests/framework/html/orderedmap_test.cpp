#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "framework/html/orderedmap.h"

namespace {

template <bool InlineOne> std::string entriesOf(const OrderedMap<std::string, InlineOne>& map)
{
    std::string out;
    for (const auto& [key, value] : map) out += key + "=" + value + " ";
    return out + "(" + std::to_string(map.size()) + ")";
}

// A map that keeps its single entry inside itself answers as one that keeps every entry in
// its list, through each change that moves the entries between the two places: the first
// entry, the second, the hash index past the linear limit, erasing back down, copies and moves.
template <bool InlineOne> std::string history()
{
    using Map = OrderedMap<std::string, InlineOne>;
    std::string log;
    Map map;
    const auto note = [&log](const Map& m) { log += entriesOf(m) + "\n"; };
    note(map);
    map["id"] = "a";
    map["id"] += "b"; // the key present keeps its place
    note(map);
    Map copied = map;
    Map moved = std::move(copied);
    note(copied);
    note(moved);
    map["class"] = "c";
    note(map);
    for (int i = 0; i < 10; ++i) map["k" + std::to_string(i)] = std::to_string(i);
    log += (map.find("k7") ? *map.find("k7") : "-") + (map.contains("k10") ? "+" : "-") + "\n";
    for (int i = 0; i < 10; ++i) map.erase("k" + std::to_string(i));
    map.erase("id");
    note(map);
    log += map.erase("id") ? "erased twice\n" : "gone\n";
    map.erase("class");
    note(map);
    map["style"] = "s";
    Map assigned;
    assigned["x"] = "y";
    assigned = map;
    note(assigned);
    assigned = Map{};
    note(assigned);
    moved = std::move(map);
    note(moved);
    note(map);
    // A key read from the entry that the map moves to make room for another.
    Map self;
    self["abcdefgh"] = "1";
    const std::string_view inner = self.begin()->first;
    self[inner.substr(0, 3)] = "2";
    note(self);
    return log;
}

TEST(OrderedMap, OneEntryKeptInsideAnswersAsTheListDoes)
{
    const std::string listed = history<false>();
    EXPECT_EQ(history<true>(), listed);
    EXPECT_EQ(listed, "(0)\nid=ab (1)\n(0)\nid=ab (1)\nid=ab class=c (2)\n7-\nclass=c (1)\ngone\n(0)\n"
                      "style=s (1)\n(0)\nstyle=s (1)\n(0)\n"
                      "abcdefgh=1 abc=2 (2)\n");
}

} // namespace
