#include "luainterface.h"

#include <map>
#include <new>
#include <string>

#include <lua.hpp>

#include "framework/core/logger.h"
#include "framework/luaengine/luacastrules.h"
#include "framework/luaengine/luaobject.h"
#include "framework/luaengine/luavaluecasts.h"

// The class registry: class, field-method and metatable tables, object
// userdata and the metamethods that serve them.

namespace {

// Every object metatable carries this address as a key, with its class's
// ClassInfo as the value.
const char objectMetatableMarker = 0;

// What __index needs to know of a class beyond its tables: whether a script
// added field methods to it or to one of the bases it inherits from.
struct ClassInfo
{
    // What the object metatable's __index is: the class table while no object of the class
    // has fields of its own, then the Lua function that reads them first; the luaObjectIndex
    // closure once the class (or a base) has field methods.
    enum class Index : uint8_t
    {
        ClassTable,
        Fields,
        FieldMethods
    };
    bool ownFieldMethods{false};
    Index index{Index::ClassTable};
    const ClassInfo* base{nullptr};
    int metatableRef{-1};
    int fullIndexRef{-1};   // the luaObjectIndex closure
    int fieldsIndexRef{-1}; // the Lua function

    bool derivesFrom(const ClassInfo* other) const
    {
        for (const ClassInfo* info = this; info; info = info->base)
            if (info == other) return true;
        return false;
    }

    bool hasFieldMethods() const
    {
        for (const ClassInfo* info = this; info; info = info->base)
            if (info->ownFieldMethods) return true;
        return false;
    }
};

// The classes of the open state, by name; nodes keep their addresses, which
// the metamethods hold as upvalues.
std::map<std::string, ClassInfo, std::less<>>& classInfos()
{
    static std::map<std::string, ClassInfo, std::less<>> infos;
    return infos;
}

// The "__gc" of object userdata: releases the block's handle, and the object with it when the
// userdata was its last owner. Destructors do not throw, so no error is caught here: the
// collector runs this for every object userdata that dies.
int collectObject(lua_State* L)
{
    auto* block = const_cast<LuaObjectBlock*>(luaengine::readObjectBlock(L, 1));
    if (!block || !block->object) return 0;
    if (LuaInterface::deferReleaseWhilePinned(block->object)) return 0;
    // A destructor may release Lua references, on the state that runs the collection.
    lua_State* const previous = g_lua.beginNativeCall(L);
    block->object.reset();
    g_lua.endNativeCall(previous);
    return 0;
}

} // namespace

bool LuaInterface::deferReleaseWhilePinned(LuaObjectPtr& handle) noexcept
{
    LuaObject& object = *handle;
    if (object.m_luaCallPins == 0) return false;
    // Out of memory here would leave no safe choice: noexcept ends the program.
    g_lua.m_pinnedReleases.push_back(std::move(handle));
    object.m_releaseDeferred = true;
    return true;
}

void LuaCallPin::releaseDeferred(LuaObject& object) noexcept
{
    object.m_releaseDeferred = false;
    auto& released = g_lua.m_pinnedReleases;
    // Compared as addresses only: the object may die with the first of its handles.
    const void* const target = &object;
    for (std::size_t i = 0; i < released.size();) {
        if (released[i].get() != target) {
            ++i;
            continue;
        }
        LuaObjectPtr handle = std::move(released[i]);
        released[i] = std::move(released.back());
        released.pop_back();
        // A destructor may release Lua references; it runs on the state of the ending call.
        handle.reset();
    }
}

void LuaInterface::registerSingletonClass(std::string_view className)
{
    newTable();
    setGlobal(className);
}

void LuaInterface::registerClass(std::string_view className, std::string_view baseClass)
{
    const std::string name(className);
    ++m_classTablesVersion;
    ClassInfo& info = classInfos()[name];
    info = ClassInfo{};
    if (className != "LuaObject") {
        const auto base = classInfos().find(baseClass);
        info.base = base == classInfos().end() ? nullptr : &base->second;
    }

    newTable();
    pushValue(-1);
    setGlobal(name);
    const int klass = getTop();
    pushString(className);
    setField(klass, "__name");
    pushString(baseClass);
    setField(klass, "__baseName");

    newTable();
    pushValue(-1);
    setGlobal(name + "_fieldmethods");
    const int fieldMethods = getTop();
    pushString(className);
    setField(fieldMethods, "__name");
    pushString(baseClass);
    setField(fieldMethods, "__baseName");

    newTable();
    pushValue(-1);
    setGlobal(name + "_mt");
    const int metatable = getTop();
    pushString(className);
    setField(metatable, "__name");
    pushString(baseClass);
    setField(metatable, "__baseName");
    pushValue(metatable);
    pushValue(klass);
    lua_pushlightuserdata(L, &info);
    lua_pushcclosure(L, &LuaInterface::luaObjectIndex, 3);
    info.fullIndexRef = ref();
    getRef(m_fieldsIndexMakerRef);
    getRef(m_indexedObjectsRef);
    pushValue(klass);
    getRef(info.fullIndexRef);
    lua_call(L, 3, 1);
    info.fieldsIndexRef = ref();
    pushValue(metatable);
    info.metatableRef = ref();
    // A base that already has field methods gives them to the new class.
    if (info.hasFieldMethods()) {
        info.index = ClassInfo::Index::FieldMethods;
        getRef(info.fullIndexRef);
    } else {
        pushValue(klass);
    }
    setField(metatable, "__index");
    lua_pushcfunction(L, &LuaInterface::luaEventEntry<&LuaInterface::luaObjectNewIndexEvent>);
    setField(metatable, "__newindex");
    lua_pushcfunction(L, &LuaInterface::luaEventEntry<&LuaInterface::luaObjectEqualEvent>);
    setField(metatable, "__eq");
    lua_pushcfunction(L, &collectObject);
    setField(metatable, "__gc");
    pushValue(klass);
    setField(metatable, "methods");
    pushValue(fieldMethods);
    setField(metatable, "fieldmethods");
    lua_pushlightuserdata(L, const_cast<char*>(&objectMetatableMarker));
    lua_pushlightuserdata(L, &info);
    rawSet(metatable);

    // Bases are looked up now: a base must be registered before its classes. A new key in
    // the class table is counted, so that answers found through the class chain can be kept.
    const bool inherits = !className.empty() && className != "LuaObject";
    newTable();
    if (inherits) {
        getGlobal(baseClass);
        setField(-2, "__index");
    }
    lua_pushcfunction(L, &LuaInterface::luaClassKeyAdded);
    setField(-2, "__newindex");
    setMetatable(klass);

    // Field methods are plain table entries that scripts add; the first
    // assignment of each key passes here and marks the class.
    newTable();
    if (inherits) {
        getGlobal(std::string(baseClass) + "_fieldmethods");
        setField(-2, "__index");
    }
    lua_pushlightuserdata(L, &info);
    lua_pushcclosure(L, &LuaInterface::luaFieldMethodAdded, 1);
    setField(-2, "__newindex");
    setMetatable(fieldMethods);

    pop(3);
}

void LuaInterface::registerClassStaticFunction(std::string_view className, std::string_view functionName,
                                               const LuaCppFunction& function)
{
    registerClassMemberFunction(className, functionName, function);
}

void LuaInterface::registerClassMemberFunction(std::string_view className, std::string_view functionName,
                                               const LuaCppFunction& function)
{
    pushCppFunction(function);
    setClassField(className, functionName);
}

void LuaInterface::setClassField(std::string_view className, std::string_view functionName)
{
    getGlobal(className);
    insert(-2);
    setField(-2, functionName);
    pop();
}

void LuaInterface::clearClasses()
{
    classInfos().clear();
}

template <int (*Event)(LuaInterface*)> int LuaInterface::luaEventEntry(lua_State* L)
{
    const int results = g_lua.runNative(L, Event);
    if (results < 0) return lua_error(L);
    return results;
}

// Objects.

void LuaInterface::pushObject(LuaObjectPtr object)
{
    LuaObject& pushed = *object;
    new (lua_newuserdata(L, sizeof(LuaObjectBlock))) LuaObjectBlock{std::move(object)};
    pushed.luaGetMetatable();
    if (lua_isnil(L, -1))
        g_logger.fatal("Metatable for class '{}' not found, did you bind the C++ class?", pushed.getClassName());
    // A fields table made before any handle owned the object (in its
    // constructor) could not switch the class then.
    if (pushed.hasFieldsTable()) useFullIndex(L);
    lua_setmetatable(L, -2);
}

bool LuaInterface::isObject(int index)
{
    return luaengine::readObjectBlock(L, index) != nullptr;
}

LuaObject* LuaInterface::toObject(int index)
{
    if (!isObject(index)) return nullptr;
    return static_cast<LuaObjectBlock*>(lua_touserdata(L, index))->object.get();
}

LuaObjectPtr LuaInterface::toObjectPtr(int index)
{
    if (!isObject(index)) return nullptr;
    return static_cast<LuaObjectBlock*>(lua_touserdata(L, index))->object;
}

int LuaInterface::luaObjectIndex(lua_State* L)
{
    // Upvalues: the metatable, the class table, the class's ClassInfo. The
    // short road needs a string key, one of our objects of this very class
    // (the metamethod can be called by hand with anything) and a class
    // without field methods; it keeps nothing with a destructor in its frame.
    const auto* info = static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(3)));
    if (lua_type(L, 1) == LUA_TUSERDATA && lua_type(L, 2) == LUA_TSTRING &&
        lua_objlen(L, 1) == sizeof(LuaObjectBlock) && lua_getmetatable(L, 1)) {
        const bool sameClass = lua_rawequal(L, -1, lua_upvalueindex(1)) != 0;
        lua_pop(L, 1);
        auto* block = static_cast<LuaObjectBlock*>(lua_touserdata(L, 1));
        if (sameClass && block->object && !info->hasFieldMethods()) {
            const LuaObject& object = *block->object;
            const bool hasFields = object.m_fieldsTableRef != -1 && g_lua.isStateOpen(object.m_fieldsTableState);
            // Tells the Lua __index where this userdata's fields are from now on.
            if (info->index == ClassInfo::Index::Fields) {
                lua_rawgeti(L, LUA_REGISTRYINDEX, g_lua.m_indexedObjectsRef);
                lua_getfield(L, -1, hasFields ? "fields" : "none");
                lua_pushvalue(L, 1);
                if (hasFields)
                    lua_rawgeti(L, LUA_REGISTRYINDEX, object.m_fieldsTableRef);
                else
                    lua_pushboolean(L, 1);
                lua_rawset(L, -3);
                lua_pop(L, 2);
            }
            if (hasFields) {
                lua_rawgeti(L, LUA_REGISTRYINDEX, object.m_fieldsTableRef);
                lua_pushvalue(L, 2);
                lua_gettable(L, -2);
                if (!lua_isnil(L, -1)) return 1;
                lua_pop(L, 2);
            }
            lua_pushvalue(L, 2);
            lua_gettable(L, lua_upvalueindex(2));
            return 1;
        }
    }
    return luaEventEntry<&LuaInterface::luaObjectIndexEvent>(L);
}

int LuaInterface::luaFieldMethodAdded(lua_State* L)
{
    // Stack: the field methods table, key, value.
    auto* info = static_cast<ClassInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
    ++g_lua.m_classTablesVersion;
    if (!lua_isnil(L, 3) && !info->ownFieldMethods) {
        info->ownFieldMethods = true;
        useFullIndexForDerived(L, info);
    }
    lua_rawset(L, 1);
    return 0;
}

int LuaInterface::luaClassKeyAdded(lua_State* L)
{
    // Stack: the class table, key, value.
    ++g_lua.m_classTablesVersion;
    lua_rawset(L, 1);
    return 0;
}

bool LuaObject::hasField(std::string_view key, FieldLookUpCheck& check)
{
    LuaInterface& lua = g_lua;
    if (check.known && !m_fieldsShared && check.version == m_fieldsVersion &&
        check.classVersion == lua.m_classTablesVersion)
        return check.held;
    const LuaObjectPtr self = weak_from_this().lock();
    if (!self) return false;
    lua.pushObject(self);
    // A read that raises was logged; the caller's own read will try again.
    bool held = true;
    bool cacheable = false;
    if (lua.pushField(key)) {
        held = !lua.isNil();
        lua.pop();
        const auto* info = static_cast<const ClassInfo*>(nullptr);
        if (lua_getmetatable(lua.L, -1)) {
            lua_pushlightuserdata(lua.L, const_cast<char*>(&objectMetatableMarker));
            lua_rawget(lua.L, -2);
            info = static_cast<const ClassInfo*>(lua_touserdata(lua.L, -1));
            lua.pop(2);
        }
        // Field getters answer by running script code, which may change its answer unseen.
        cacheable = info && !info->hasFieldMethods();
    }
    lua.pop();
    check = {m_fieldsVersion, lua.m_classTablesVersion, held, cacheable};
    return held;
}

void LuaInterface::useFullIndex(lua_State* state)
{
    lua_pushlightuserdata(state, const_cast<char*>(&objectMetatableMarker));
    lua_rawget(state, -2);
    auto* info = static_cast<ClassInfo*>(lua_touserdata(state, -1));
    lua_pop(state, 1);
    if (!info || info->index != ClassInfo::Index::ClassTable) return;
    const bool fieldMethods = info->hasFieldMethods();
    info->index = fieldMethods ? ClassInfo::Index::FieldMethods : ClassInfo::Index::Fields;
    lua_rawgeti(state, LUA_REGISTRYINDEX, fieldMethods ? info->fullIndexRef : info->fieldsIndexRef);
    lua_setfield(state, -2, "__index");
}

void LuaInterface::useFullIndexForDerived(lua_State* state, const void* base)
{
    for (auto& [name, info] : classInfos()) {
        if (info.index == ClassInfo::Index::FieldMethods || !info.derivesFrom(static_cast<const ClassInfo*>(base)))
            continue;
        info.index = ClassInfo::Index::FieldMethods;
        lua_rawgeti(state, LUA_REGISTRYINDEX, info.metatableRef);
        lua_rawgeti(state, LUA_REGISTRYINDEX, info.fullIndexRef);
        lua_setfield(state, -2, "__index");
        lua_pop(state, 1);
    }
}

void LuaInterface::forgetIndexedObjects(bool fieldTables)
{
    if (!L || m_indexedObjectsRef < 0) return;
    getRef(m_indexedObjectsRef);
    const auto replaceByWeakTable = [this](std::string_view key) {
        newTable();
        createTable(0, 1);
        pushString("k");
        setField(-2, "__mode");
        setMetatable(-2);
        setField(-2, key);
    };
    replaceByWeakTable("none");
    if (fieldTables) replaceByWeakTable("fields");
    pop();
}

int LuaInterface::luaObjectIndexEvent(LuaInterface* lua)
{
    // Stack: object, key.
    const std::string key = lua->toString(2);
    LuaObject* const object = lua->toObject(1);
    if (!object) {
        lua->clearStack();
        lua->pushNil();
        return 1;
    }

    lua->getMetatable(1);
    const int metatable = lua->getTop();
    lua->getField(metatable, "fieldmethods");
    if (lua->isTable()) {
        lua->getField(-1, "get_" + key);
        if (!lua->isNil()) {
            lua->pushValue(1);
            // On a failure the stack is cleared and the nil result is all that is left.
            lua->signalCall(1, 1);
            return 1;
        }
        lua->pop();
    }
    lua->pop();

    if (object->hasFieldsTable()) {
        lua->getRef(object->m_fieldsTableRef);
        lua->getField(-1, key);
        lua->remove(-2);
        if (!lua->isNil()) return 1;
        lua->pop();
    }

    lua->getField(metatable, "methods");
    if (!lua->isTable()) {
        lua->pushNil();
        return 1;
    }
    lua->getField(-1, key);
    return 1;
}

int LuaInterface::luaObjectNewIndexEvent(LuaInterface* lua)
{
    // Stack: object, key, value.
    const std::string key = lua->toString(2);
    LuaObject* const object = lua->toObject(1);
    if (!object || lua->getTop() < 3) {
        lua->clearStack();
        return 0;
    }

    if (key.size() >= 2 && key.starts_with("on")) object->m_callbackCache[key] = true;

    lua->getMetatable(1);
    lua->getField(-1, "fieldmethods");
    if (lua->isTable()) {
        lua->getField(-1, "set_" + key);
        if (!lua->isNil()) {
            lua->pushValue(1);
            lua->pushValue(3);
            lua->signalCall(2, 0);
            lua->clearStack();
            return 0;
        }
        lua->pop();
    }
    lua->pop(2);

    lua->pushValue(3);
    object->luaSetField(key);
    lua->clearStack();
    return 0;
}

int LuaInterface::luaObjectEqualEvent(LuaInterface* lua)
{
    bool equal = false;
    if (lua->isObject(1) && lua->isObject(2)) equal = lua->toObject(1) == lua->toObject(2);
    lua->clearStack();
    lua->pushBoolean(equal);
    return 1;
}

int LuaInterface::luaObjectGetFieldsTable(LuaInterface* lua)
{
    LuaObject* const object = lua->getTop() > 0 ? lua->toObject(1) : nullptr;
    const LuaObjectPtr keep = object ? object->shared_from_this() : nullptr;
    lua->clearStack();
    if (keep) {
        // Writes through the table itself are not counted by the object.
        keep->m_fieldsShared = true;
        keep->luaGetFieldsTable();
    } else
        lua->pushNil();
    return 1;
}
