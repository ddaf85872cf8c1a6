#pragma once

// The conversion rules of scalars and objects, in the one form both the out-of-line casts of
// luavaluecasts.cpp and the binder's inlined argument reads use. Each rule reads with as few
// calls into Lua as it can. Include it from conversion code only (.cpp files and the binder):
// it brings lua.hpp.

#include <cstdint>
#include <type_traits>

#include <lua.hpp>

#include "framework/luaengine/luainterface.h"
#include "framework/luaengine/luavaluecasts.h"

namespace luaengine {

// Kinds read by the number rule: the integers other than uint64, enumerations and floating point.
template <typename V>
constexpr bool follows_number_rule_v = (std::is_integral_v<V> && !std::is_same_v<V, bool> &&
                                        !(sizeof(V) == 8 && std::is_unsigned_v<V>)) ||
                                       std::is_enum_v<V> || std::is_floating_point_v<V>;

// A number, or a numeric string, gives its value; integers are truncated toward zero and
// refused beyond 64 bits. Nil (or no value past the top) gives 0; anything else is refused.
template <typename V> [[gnu::always_inline]] inline bool readNumberRule(lua_State* L, int index, V& out)
{
    int isNumber = 0;
    const lua_Number number = lua_tonumberx(L, index, &isNumber);
    if (!isNumber) {
        out = V{};
        return lua_type(L, index) <= LUA_TNIL;
    }
    if constexpr (std::is_floating_point_v<V>) {
        out = static_cast<V>(number);
    } else {
        int64_t whole;
        if (!truncateToInt64(number, whole)) return false;
        if constexpr (std::is_enum_v<V>)
            out = static_cast<V>(static_cast<std::underlying_type_t<V>>(whole));
        else
            out = static_cast<V>(whole);
    }
    return true;
}

// The block of the object userdata at index; null for any other value. Two calls into Lua:
// the block's size and address; the tag tells our blocks from other userdata of that size.
[[gnu::always_inline]] inline const LuaObjectBlock* readObjectBlock(lua_State* L, int index)
{
    // Values that are not userdata have no block (and lua_objlen would turn a number into a
    // string in place).
    if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) != sizeof(LuaObjectBlock)) return nullptr;
    const auto* block = static_cast<const LuaObjectBlock*>(lua_touserdata(L, index));
    return block->tag == &LuaObjectBlock::tagValue ? block : nullptr;
}

// The object rule: an object userdata gives its object as a T, or nothing when it is of
// another class (or already collected); nil gives nothing. False for every other value.
template <typename T> [[gnu::always_inline]] inline bool readObjectRule(lua_State* L, int index, T*& out)
{
    if (const LuaObjectBlock* block = readObjectBlock(L, index)) {
        out = block->object ? objectAs<T>(block->object.get()) : nullptr;
        return true;
    }
    out = nullptr;
    return lua_type(L, index) <= LUA_TNIL;
}

} // namespace luaengine
