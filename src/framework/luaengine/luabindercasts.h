#pragma once

// Conversions of the standard containers that bindings take or return beyond
// the engine's vectors, deques and maps. Declared before the binder templates
// so that their lookup finds them (the std types bring no namespace of ours).

#include <list>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/luaengine/luavaluecasts.h"
#include "framework/platform/platform.h"

namespace luaengine {
// Calls visit for every pair of the table at index, with the key at -2 and the
// value at -1; false when the value is not a table.
template <typename Visit> bool forEachEntry(int index, Visit visit)
{
    if (!g_lua.isTable(index)) return false;
    const int table = g_lua.absIndex(index);
    g_lua.pushNil();
    while (g_lua.next(table)) {
        visit();
        g_lua.pop();
    }
    return true;
}
} // namespace luaengine

// A table's values as texts; keys are ignored and duplicates collapse.
bool luavalue_cast(int index, std::set<std::string>& set);
// A table's pairs as texts; a numeric key gives its text without disturbing the walk.
bool luavalue_cast(int index, std::unordered_map<std::string, std::string>& map);

// {type, os}, both as integers.
int push_luavalue(const Platform::Device& device);

template <typename T> int push_luavalue(const std::list<T>& list)
{
    return luaengine::pushArray(list);
}

// An array of arrays (the engine's element push does not see nested vectors).
template <typename T> int push_luavalue(const std::vector<std::vector<T>>& rows)
{
    g_lua.createTable(static_cast<int>(rows.size()), 0);
    int i = 0;
    for (const auto& row : rows) {
        luaengine::pushArray(row);
        g_lua.rawSeti(-2, ++i);
    }
    return 1;
}
