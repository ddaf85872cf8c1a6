#pragma once

// How a record push fills its table: one setter for every key, and a record's key list from which
// its table is built. Only the record pushes include this.

#include <cstdint>
#include <string_view>

#include "client/luafunctions/clientrecords.h"
#include "framework/luaengine/luainterface.h"
#include "framework/luaengine/luavaluecasts.h"

namespace luarecords {

// The one setter: the value pushed by its own type under the key of the table on top.
template <typename T> void field(std::string_view key, const T& value)
{
    push_luavalue(value);
    g_lua.setField(-2, key);
}

// The server's 32-bit fields that scripts read as signed: 0xFFFFFFFF arrives as -1.
inline void signedField(std::string_view key, uint32_t value)
{
    field(key, static_cast<int32_t>(value));
}

// A map keyed by a small id: the entry with id k at index k + 1, holes left empty.
template <typename M> void idMapField(std::string_view key, const M& map)
{
    g_lua.createTable(0, static_cast<int>(map.size()));
    for (const auto& [id, value] : map) {
        push_luavalue(value);
        g_lua.rawSeti(-2, static_cast<int>(id) + 1);
    }
    g_lua.setField(-2, key);
}

// An array of the entries, each pushed by push, from index 1.
template <typename L, typename Push> int pushList(const L& list, Push push)
{
    g_lua.createTable(static_cast<int>(list.size()), 0);
    int index = 0;
    for (const auto& entry : list) {
        push(entry);
        g_lua.rawSeti(-2, ++index);
    }
    return 1;
}

template <typename L, typename Push> void listField(std::string_view key, const L& list, Push push)
{
    pushList(list, push);
    g_lua.setField(-2, key);
}

// A key of a record's table and the member it shows.
template <typename R, typename M> struct Key
{
    std::string_view name;
    M R::*member;
    void set(const R& record) const { field(name, record.*member); }
};

// A key whose 32-bit member scripts read as signed.
template <typename R, typename M> struct SignedKey
{
    std::string_view name;
    M R::*member;
    void set(const R& record) const { signedField(name, record.*member); }
};

template <typename R, typename M> constexpr Key<R, M> key(std::string_view name, M R::*member)
{
    return {name, member};
}

template <typename R, typename M> constexpr SignedKey<R, M> signedKey(std::string_view name, M R::*member)
{
    return {name, member};
}

// The record's table, its keys set in the order of the list.
template <typename R, typename... Keys> int pushRecord(const R& record, const Keys&... keys)
{
    g_lua.createTable(0, static_cast<int>(sizeof...(Keys)));
    (keys.set(record), ...);
    return 1;
}

} // namespace luarecords

// A record whose table is its key list alone: LUMORA_RECORD(Type, keys...) defines its push, each
// key a LUMORA_KEY(member) named after its member, a LUMORA_SIGNED(member) or a
// LUMORA_NAMED("key", member) where the scripts' key differs from the member's name.
#define LUMORA_RECORD(Type, ...)                                                                                       \
    int push_luavalue(const Type& record)                                                                              \
    {                                                                                                                  \
        using Record = Type;                                                                                           \
        return luarecords::pushRecord(record, __VA_ARGS__);                                                            \
    }
#define LUMORA_KEY(member) luarecords::key(#member, &Record::member)
#define LUMORA_SIGNED(member) luarecords::signedKey(#member, &Record::member)
#define LUMORA_NAMED(name, member) luarecords::key(name, &Record::member)
