#include "luaobject.h"

#include <typeinfo>

#include <absl/container/flat_hash_map.h>
#include <lua.hpp>

#include "framework/luaengine/luainterface.h"

namespace {

// Dynamic class -> registry reference of its object metatable, keyed by the address of the
// class's type_info (one per class in the program), which hashes without reading its name.
// Used on the Lua thread only.
absl::flat_hash_map<const std::type_info*, int>& metatableCache()
{
    static absl::flat_hash_map<const std::type_info*, int> cache;
    return cache;
}

struct LastMetatable
{
    const std::type_info* type{nullptr};
    int ref{0};
};

LastMetatable& lastMetatable()
{
    static LastMetatable last;
    return last;
}

// The callback cache's bit of each name, given in the order names are first stored.
constexpr std::size_t CallbackBits = 128;

struct NameHash
{
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return absl::HashOf(name); }
};
using CallbackBitMap = absl::flat_hash_map<std::string, uint8_t, NameHash, std::equal_to<>>;

// Never destroyed: an object raising a callback while the program's statics go finds it still.
CallbackBitMap& callbackBits()
{
    static auto* const bits = new CallbackBitMap();
    return *bits;
}

int callbackBit(std::string_view name)
{
    const auto& bits = callbackBits();
    const auto it = bits.find(name);
    return it == bits.end() ? -1 : it->second;
}

// A bit's word of the cache's masks and its mask there.
struct BitPlace
{
    explicit BitPlace(int bit) : word(bit >> 6), mask(uint64_t{1} << (bit & 63)) {}
    int word;
    uint64_t mask;
};

} // namespace

LuaObject::CallbackCache::CallbackCache(const CallbackCache& other)
    : m_known{other.m_known[0], other.m_known[1]}, m_held{other.m_held[0], other.m_held[1]},
      m_more(other.m_more ? std::make_unique<std::unordered_map<std::string, bool>>(*other.m_more) : nullptr)
{
}

LuaObject::CallbackCache& LuaObject::CallbackCache::operator=(const CallbackCache& other)
{
    if (this != &other) *this = CallbackCache(other);
    return *this;
}

std::optional<bool> LuaObject::CallbackCache::find(std::string_view name) const
{
    if (const int bit = callbackBit(name); bit >= 0) {
        const BitPlace at(bit);
        if (!(m_known[at.word] & at.mask)) return std::nullopt;
        return (m_held[at.word] & at.mask) != 0;
    }
    if (!m_more) return std::nullopt;
    const auto it = m_more->find(std::string(name));
    if (it == m_more->end()) return std::nullopt;
    return it->second;
}

void LuaObject::CallbackCache::insert_or_assign(std::string_view name, bool held)
{
    int bit = callbackBit(name);
    if (bit < 0 && callbackBits().size() < CallbackBits) {
        bit = static_cast<int>(callbackBits().size());
        callbackBits().emplace(std::string(name), static_cast<uint8_t>(bit));
    }
    if (bit >= 0) {
        const BitPlace at(bit);
        m_known[at.word] |= at.mask;
        m_held[at.word] = held ? (m_held[at.word] | at.mask) : (m_held[at.word] & ~at.mask);
        return;
    }
    if (!m_more) m_more = std::make_unique<std::unordered_map<std::string, bool>>();
    m_more->insert_or_assign(std::string(name), held);
}

LuaObject::LuaObject(const LuaObject& other)
    : std::enable_shared_from_this<LuaObject>(other), m_callbackCache(other.m_callbackCache)
{
    copyFieldsOf(other);
}

LuaObject& LuaObject::operator=(const LuaObject& other)
{
    if (this == &other) return *this;
    m_callbackCache = other.m_callbackCache;
    copyFieldsOf(other);
    return *this;
}

LuaObject::~LuaObject()
{
    releaseFieldsTable();
}

void LuaObject::copyFieldsOf(const LuaObject& other)
{
    const bool sourceFields = other.hasFieldsTable();
    if (!sourceFields) {
        if (hasFieldsTable()) ++g_lua.m_changeCount;
        releaseFieldsTable();
        return;
    }
    LuaInterface& lua = g_lua;
    // Refilled in place: a table a script took with getFieldsTable stays the object's.
    const int fields = fieldsTable();
    lua.getRef(fields);
    const int table = lua.getTop();
    lua.pushNil();
    while (lua.next(table)) {
        lua.pop();
        lua.pushValue(-1);
        lua.pushNil();
        lua.rawSet(table);
    }
    lua.getRef(other.m_fieldsTableRef);
    const int source = lua.getTop();
    lua.pushNil();
    while (lua.next(source)) {
        lua.pushValue(-2);
        lua.insert(-2);
        lua.rawSet(table);
    }
    lua.pop(2);
    ++lua.m_changeCount;
}

bool LuaObject::hasFieldsTable() const
{
    return m_fieldsTableRef != -1 && g_lua.isStateOpen(m_fieldsTableState);
}

int LuaObject::fieldsTable()
{
    if (hasFieldsTable()) return m_fieldsTableRef;
    if (!g_lua.L) return -1;
    g_lua.newTable();
    m_fieldsTableRef = g_lua.ref();
    m_fieldsTableState = g_lua.getStateId();
    g_lua.setObjectFields(*this, m_fieldsTableRef);
    return m_fieldsTableRef;
}

void LuaObject::releaseFieldsTable()
{
    // A reference of a state that was closed (and maybe followed by a new one)
    // is not ours to release. An object whose last owner lets go on another thread (a draw
    // worker, the main thread's dispatcher) leaves the release to the Lua thread.
    if (m_fieldsTableRef >= 0) {
        if (!LuaInterface::isOnLuaThread()) {
            g_lua.unrefLater(m_fieldsTableRef, m_fieldsTableState, this);
        } else if (g_lua.isStateOpen(m_fieldsTableState)) {
            g_lua.setObjectFields(*this, -1);
            g_lua.unref(m_fieldsTableRef);
        }
    }
    m_fieldsTableRef = -1;
}

void LuaObject::luaSetField(std::string_view key)
{
    // Raw: the fields table is a plain table to the engine, and native writers have no script
    // to raise a metamethod's error to.
    LuaInterface& lua = g_lua;
    lua.getRef(fieldsTable());
    lua.pushString(key);
    lua.pushValue(-3);
    lua.rawSet(-3);
    lua.pop(2);
    ++lua.m_changeCount;
}

void LuaObject::clearLuaField(std::string_view key)
{
    g_lua.pushNil();
    luaSetField(key);
}

void LuaObject::luaGetMetatable()
{
    const std::type_info* const type = &typeid(*this);
    // A list of objects is mostly of one class: the class pushed last is answered without hashing.
    LastMetatable& last = lastMetatable();
    if (last.type == type) {
        g_lua.getRef(last.ref);
        return;
    }
    auto& cache = metatableCache();
    auto it = cache.find(type);
    if (it == cache.end()) {
        // A missing class caches the nil reference: the lookup is made once. Raw: a strict _G
        // would raise for the missing global, here with no script to raise to.
        g_lua.pushString(getClassName() + "_mt");
        lua_rawget(g_lua.L, LUA_GLOBALSINDEX);
        it = cache.emplace(type, g_lua.ref()).first;
    }
    last = {type, it->second};
    g_lua.getRef(it->second);
}

void LuaObject::luaGetFieldsTable()
{
    if (hasFieldsTable())
        g_lua.getRef(m_fieldsTableRef);
    else
        g_lua.pushNil();
}

void LuaObject::clearMetatableCache()
{
    metatableCache().clear();
    lastMetatable() = {};
}

int LuaObject::getUseCount()
{
    const auto self = weak_from_this().lock();
    return self ? static_cast<int>(self.use_count()) - 1 : 0;
}

std::string LuaObject::getClassName() const
{
    return demangle_class_name(typeid(*this));
}
