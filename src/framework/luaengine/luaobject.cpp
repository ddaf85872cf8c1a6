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

} // namespace

LuaObject::LuaObject(const LuaObject& other) : std::enable_shared_from_this<LuaObject>(other)
{
    *this = other;
}

LuaObject& LuaObject::operator=(const LuaObject& other)
{
    if (this == &other) return *this;
    m_callbackCache = other.m_callbackCache;
    const bool hadFields = hasFieldsTable();
    releaseFieldsTable();
    if (other.m_fieldsTableRef != -1 && g_lua.isStateOpen(other.m_fieldsTableState)) {
        g_lua.getRef(other.m_fieldsTableRef);
        m_fieldsTableRef = g_lua.ref();
        m_fieldsTableState = other.m_fieldsTableState;
        m_fieldsShared = other.m_fieldsShared = true;
    }
    // Reads through this object's userdata may know its former table.
    if (hadFields || hasFieldsTable()) g_lua.forgetIndexedObjects(true);
    return *this;
}

LuaObject::~LuaObject()
{
    releaseFieldsTable();
}

void LuaObject::releaseFieldsTable()
{
    // A reference of a state that was closed (and maybe followed by a new one)
    // is not ours to release.
    if (m_fieldsTableRef >= 0 && g_lua.isStateOpen(m_fieldsTableState)) g_lua.unref(m_fieldsTableRef);
    m_fieldsTableRef = -1;
    m_fieldsShared = false;
    ++m_fieldsVersion;
}

bool LuaObject::hasFieldsTable() const
{
    return m_fieldsTableRef != -1 && g_lua.isStateOpen(m_fieldsTableState);
}

void LuaObject::ensureFieldsTable()
{
    if (hasFieldsTable()) return;
    g_lua.newTable();
    m_fieldsTableRef = g_lua.ref();
    m_fieldsTableState = g_lua.getStateId();
    m_fieldsShared = false;
    ++m_fieldsVersion;
    // Reads through a userdata of this object may know it had none.
    g_lua.forgetIndexedObjects(false);
    // Scripts can see the new fields only through the class's full __index;
    // an object no handle owns yet switches its class when it is pushed.
    if (!weak_from_this().expired()) {
        luaGetMetatable();
        if (g_lua.isTable()) LuaInterface::useFullIndex(g_lua.L);
        g_lua.pop();
    }
}

void LuaObject::luaSetField(std::string_view key)
{
    ensureFieldsTable();
    g_lua.getRef(m_fieldsTableRef);
    g_lua.insert(-2);
    g_lua.setField(-2, key);
    g_lua.pop();
    ++m_fieldsVersion;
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
        // A missing class caches the nil reference: the lookup is made once.
        g_lua.getGlobal(getClassName() + "_mt");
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
