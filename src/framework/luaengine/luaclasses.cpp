#include "luainterface.h"

#include <new>
#include <string>

#include <lua.hpp>

#include "framework/core/logger.h"
#include "framework/luaengine/luacastrules.h"
#include "framework/luaengine/luaobject.h"
#include "framework/luaengine/luavaluecasts.h"

// The class registry: class, field-method and metatable tables, object userdata, their
// equality and collection. Reads and writes of their keys are luaobjectindex.cpp's.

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
    ++m_changeCount;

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
    setObjectIndex(metatable, klass, fieldMethods);
    lua_pushcfunction(L, &LuaInterface::luaObjectEqualEvent);
    setField(metatable, "__eq");
    lua_pushcfunction(L, &LuaInterface::luaObjectCollectEvent);
    setField(metatable, "__gc");

    // Bases are looked up now: a base must be registered before its classes.
    if (!className.empty() && className != "LuaObject") {
        newTable();
        getGlobal(baseClass);
        setField(-2, "__index");
        setMetatable(klass);
        newTable();
        getGlobal(std::string(baseClass) + "_fieldmethods");
        setField(-2, "__index");
        setMetatable(fieldMethods);
    }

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

// Objects.

void LuaInterface::pushObject(LuaObjectPtr object)
{
    LuaObject& pushed = *object;
    new (lua_newuserdata(L, sizeof(LuaObjectBlock))) LuaObjectBlock{std::move(object)};
    pushed.luaGetMetatable();
    if (lua_isnil(L, -1))
        g_logger.fatal("Metatable for class '{}' not found, did you bind the C++ class?", pushed.getClassName());
    lua_setmetatable(L, -2);
    // An object with fields is read at full speed from its userdata's first read.
    if (pushed.hasFieldsTable()) learnObject(-1, pushed);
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

int LuaInterface::luaObjectEqualEvent(lua_State* L)
{
    // Foreign userdata are not read as objects: their blocks may be smaller than ours.
    const LuaObjectBlock* const a = luaengine::readObjectBlock(L, 1);
    const LuaObjectBlock* const b = luaengine::readObjectBlock(L, 2);
    const bool equal = a && b && a->object == b->object;
    lua_settop(L, 0);
    lua_pushboolean(L, equal);
    return 1;
}

int LuaInterface::luaObjectCollectEvent(lua_State* L)
{
    // Releases the block's handle, and the object with it when the userdata was its last owner.
    // Destructors do not throw, so no error is caught here: the collector runs this for every
    // object userdata that dies.
    auto* block = const_cast<LuaObjectBlock*>(luaengine::readObjectBlock(L, 1));
    if (!block || !block->object) return 0;
    // A collected userdata stays a key of weak tables until the next cycle: reads through it
    // (from another finalizer) must not take the address, which a new object may reuse.
    lua_State* const previous = g_lua.beginNativeCall(L);
    g_lua.forgetObject(1);
    if (deferReleaseWhilePinned(block->object)) {
        g_lua.endNativeCall(previous);
        return 0;
    }
    // A destructor may release Lua references, on the state that runs the collection.
    block->object.reset();
    g_lua.endNativeCall(previous);
    return 0;
}

int LuaInterface::luaObjectGetFieldsTable(LuaInterface* lua)
{
    LuaObject* const object = lua->getTop() > 0 ? lua->toObject(1) : nullptr;
    const LuaObjectPtr keep = object ? object->shared_from_this() : nullptr;
    lua->clearStack();
    if (keep)
        keep->luaGetFieldsTable();
    else
        lua->pushNil();
    return 1;
}
