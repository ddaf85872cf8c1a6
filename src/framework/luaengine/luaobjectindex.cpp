#include "luainterface.h"

#include <atomic>
#include <string>

#include <lua.hpp>

#include "framework/luaengine/luakeptfunction.h"
#include "framework/luaengine/luaobject.h"

// Reads and writes of object keys, and what native code may keep of their answers.
//
// A read obj.key is the __index of the object's class metatable, a Lua function (which the JIT
// compiles into the script's own code) that on every read looks up "get_" .. key in the field
// methods (the metatable's "fieldmethods" as it is then), then key in the object's fields table,
// then key in the class table (the metatable's "methods"), each lookup an ordinary one: a field
// method or method stored with rawset, in a base, or in a table reached through a metatable of the
// script's counts like any other. The function knows a userdata as one of our objects by the weak
// table `indexed` (userdata -> the object's address as a light userdata) and finds the object's
// fields table, once it has one, in `objectFields` (address -> fields table). It leaves to the
// native luaObjectIndexEvent the first read through a userdata it does not know yet, a key with a
// field getter, and anything that is not one of our objects.
//
// Native code reads an object's key (a raised callback, hasField) by the same steps with raw reads,
// in the class's `read` made with its __index (LuaInterface::pushPlainRead), pushing no userdata,
// as long as the metatable's __index is still that one and every table on the way is a plain
// table or reaches the next through a table __index; anything else (a getter, a script's __index
// function) is read the ordinary way. Nothing is kept: every read reads the tables as they are.
//
// What is kept, and what makes it stale:
// - indexed[userdata] is the address of the object the userdata holds, which lives at least as
//   long as the userdata; the collection of the userdata drops the entry.
// - objectFields[address] is the object's fields table: set when the object makes the table (its
//   first write), dropped when the object releases it; for an object that died on another thread,
//   before the next userdata is learned, as a new object may take the address. A copy assignment
//   refills it in place.
// - The metatable of each class (LuaObject::luaGetMetatable), found once by its global's name: a
//   script that replaces the global later changes nothing; the state's closing forgets them.
// - The "get_" .. key strings, memoised for the keys read so far; never stale.
// - LuaObject::FieldLookUpCheck (hasField) keeps an answer while g_lua's change count stays as it
//   was. The count moves whenever Lua code may have run in between (native code regains control:
//   a native function is entered from Lua, a call into Lua returns, a look-up or store that may
//   run a metamethod returns) and whenever native code changes what a read finds (a field written,
//   a class registered or bound, a copy assigned). An answer that ran script code on the way (a
//   field getter, an __index function of a script's) is not kept. Finalizers of the scripts' own
//   userdata (newproxy, ffi.gc) can run Lua code unseen; scripts do not use them to change classes.

namespace {

// Light userdata key of the object metatable's plain read, made with the class's __index function.
const char plainReadKey = 0;

void pushKey(lua_State* L, const char& key)
{
    lua_pushlightuserdata(L, const_cast<char*>(&key));
}

int getTable(lua_State* L)
{
    // Stack: table, key.
    lua_gettable(L, 1);
    return 1;
}

} // namespace

template <int (*Event)(LuaInterface*)> int LuaInterface::luaEventEntry(lua_State* L)
{
    const int results = g_lua.runNative(L, Event);
    if (results < 0) return lua_error(L);
    return results;
}

void LuaInterface::compileObjectIndex()
{
    loadBuffer(
        R"(local type, rawget, rawset, tostring, getmetatable = type, rawget, rawset, tostring, debug.getmetatable
-- "get_" .. key for the keys read so far; strings stay in a table for good, so the memo is bounded.
local getterNames, named = {}, 0
setmetatable(getterNames, {__index = function(names, key)
    local name = "get_" .. key
    if named < 4096 then
        named = named + 1
        rawset(names, key, name)
    end
    return name
end})
-- table[key] as a read finds it, and true; nil and false when an __index that is no table (script
-- code) would decide, or the chain is longer than LuaJIT follows.
local function plainGet(table, key)
    for _ = 1, 100 do
        local value = rawget(table, key)
        if value ~= nil then return value, true end
        local meta = getmetatable(table)
        local index = meta and rawget(meta, "__index")
        if index == nil then return nil, true end
        if type(index) ~= "table" then return nil, false end
        table = index
    end
    return nil, false
end
-- The metatable's "fieldmethods" and "methods" are read on every read, as tables (anything else
-- counts as none).
return function(indexed, objectFields, metatable, readSlowly)
    local function index(object, key)
        local address = indexed[object]
        if address then
            if type(key) ~= "string" then key = type(key) == "number" and tostring(key) or "" end
            local fieldmethods = rawget(metatable, "fieldmethods")
            if type(fieldmethods) ~= "table" or fieldmethods[getterNames[key]] == nil then
                local fields = objectFields[address]
                if fields then
                    local value = fields[key]
                    if value ~= nil then return value end
                end
                local methods = rawget(metatable, "methods")
                if type(methods) ~= "table" then return nil end
                return methods[key]
            end
        end
        return readSlowly(object, key)
    end
    -- What a read of key through a new userdata of an object with these fields finds, and true;
    -- nil and false when script code would decide (a getter, a script's __index function on the
    -- class or on a table read).
    local function read(metatable, fields, key)
        if rawget(metatable, "__index") ~= index then return nil, false end
        local fieldmethods = rawget(metatable, "fieldmethods")
        if type(fieldmethods) == "table" then
            local getter, plain = plainGet(fieldmethods, getterNames[key])
            if getter ~= nil or not plain then return nil, false end
        end
        if fields then
            local value, plain = plainGet(fields, key)
            if not plain then return nil, false end
            if value ~= nil then return value, true end
        end
        local methods = rawget(metatable, "methods")
        if type(methods) ~= "table" then return nil, true end
        return plainGet(methods, key)
    end
    return index, read
end)",
        "=object index");
    lua_call(L, 0, 1);
    m_objectIndexMakerRef = ref();
    newTable();
    createTable(0, 1);
    pushString("k");
    setField(-2, "__mode");
    setMetatable(-2);
    m_indexedObjectsRef = ref();
    newTable();
    m_objectFieldsRef = ref();
}

void LuaInterface::setObjectIndex(int metatable, int classTable, int fieldMethods)
{
    getRef(m_objectIndexMakerRef);
    getRef(m_indexedObjectsRef);
    getRef(m_objectFieldsRef);
    pushValue(metatable);
    lua_pushcfunction(L, &LuaInterface::luaEventEntry<&LuaInterface::luaObjectIndexEvent>);
    lua_call(L, 4, 2);
    pushKey(L, plainReadKey);
    insert(-2);
    rawSet(metatable);
    setField(metatable, "__index");
    lua_pushcfunction(L, &LuaInterface::luaEventEntry<&LuaInterface::luaObjectNewIndexEvent>);
    setField(metatable, "__newindex");
    pushValue(classTable);
    setField(metatable, "methods");
    pushValue(fieldMethods);
    setField(metatable, "fieldmethods");
}

void LuaInterface::learnObject(int userdata, LuaObject& object)
{
    // An object that died on another thread may have left its fields under this address.
    if (m_lateRefs.load(std::memory_order_acquire)) [[unlikely]]
        releaseLateRefs();
    const int index = absIndex(userdata);
    getRef(m_indexedObjectsRef);
    pushValue(index);
    pushLightUserdata(&object);
    rawSet(-3);
    pop();
}

void LuaInterface::forgetObject(int userdata)
{
    const int index = absIndex(userdata);
    getRef(m_indexedObjectsRef);
    pushValue(index);
    rawGet(-2);
    // Only a known userdata is written: a new key could make the table grow during a collection.
    if (!isNil()) {
        pushValue(index);
        pushNil();
        rawSet(-4);
    }
    pop(2);
}

void LuaInterface::setObjectFields(const LuaObject& object, int fieldsRef)
{
    getRef(m_objectFieldsRef);
    pushLightUserdata(const_cast<LuaObject*>(&object));
    if (fieldsRef >= 0)
        getRef(fieldsRef);
    else
        pushNil();
    rawSet(-3);
    pop();
}

void LuaInterface::dropObjectFields(const void* object, int fieldsRef)
{
    // The address may belong to a newer object by now: its entry stays.
    getRef(m_objectFieldsRef);
    pushLightUserdata(const_cast<void*>(object));
    rawGet(-2);
    getRef(fieldsRef);
    const bool same = lua_rawequal(L, -1, -2) != 0;
    pop(2);
    if (same) {
        pushLightUserdata(const_cast<void*>(object));
        pushNil();
        rawSet(-3);
    }
    pop();
}

bool LuaInterface::protectedGet(int table)
{
    // Stack: key. Replaced by table[key]; false, with the error value in its place, when the
    // look-up raised.
    const int index = absIndex(table);
    luaengine::pushKeptFunction(L, &getTable);
    pushValue(index);
    pushValue(-3);
    const int status = lua_pcall(L, 2, 1, 0);
    ++m_changeCount;
    remove(-2);
    return status == 0;
}

int LuaInterface::luaObjectIndexEvent(LuaInterface* lua)
{
    // Stack: object, key. A look-up of a script's table that raises is raised to the reader.
    LuaObject* const object = lua->toObject(1);
    const std::string key = lua->toString(2);
    if (!object || !lua->getMetatable(1)) {
        lua->clearStack();
        lua->pushNil();
        return 1;
    }
    const int metatable = lua->getTop();
    // Reads through this userdata run at full speed from now on.
    lua->learnObject(1, *object);

    lua->pushString("fieldmethods");
    lua->rawGet(metatable);
    if (lua->isTable()) {
        lua->pushString("get_" + key);
        if (!lua->protectedGet(-2)) return -1;
        if (!lua->isNil()) {
            lua->pushValue(1);
            // On a failure the stack is cleared and the nil result is all that is left.
            lua->signalCall(1, 1);
            return 1;
        }
        lua->pop();
    }
    lua->pop();

    // An object without fields has nothing to look up; a fields table without a metatable of a
    // script's cannot raise.
    if (object->hasFieldsTable()) {
        lua->getRef(object->m_fieldsTableRef);
        lua->pushString(key);
        if (lua->getMetatable(-2)) {
            lua->pop();
            if (!lua->protectedGet(-2)) return -1;
        } else {
            lua->rawGet(-2);
        }
        if (!lua->isNil()) return 1;
        lua->pop(2);
    }

    lua->pushString("methods");
    lua->rawGet(metatable);
    if (!lua->isTable()) {
        lua->pushNil();
        return 1;
    }
    lua->pushString(key);
    return lua->protectedGet(-2) ? 1 : -1;
}

int LuaInterface::luaObjectNewIndexEvent(LuaInterface* lua)
{
    // Stack: object, key, value.
    LuaObject* const object = lua->toObject(1);
    if (!object || lua->getTop() < 3 || !lua->getMetatable(1)) {
        lua->clearStack();
        return 0;
    }
    const int metatable = lua->getTop();
    const std::string key = lua->toString(2);
    if (key.size() >= 2 && key.starts_with("on")) object->m_callbackCache.insert_or_assign(key, true);

    lua->pushString("fieldmethods");
    lua->rawGet(metatable);
    if (lua->isTable()) {
        lua->pushString("set_" + key);
        if (!lua->protectedGet(-2)) return -1;
        if (!lua->isNil()) {
            lua->pushValue(1);
            lua->pushValue(3);
            lua->signalCall(2, 0);
            lua->clearStack();
            return 0;
        }
    }

    lua->pushValue(3);
    object->luaSetField(key);
    lua->clearStack();
    return 0;
}

bool LuaInterface::pushPlainRead(LuaObject& object, std::string_view key)
{
    const int top = getTop();
    object.luaGetMetatable();
    if (isTable()) {
        pushKey(L, plainReadKey);
        rawGet(-2);
        if (isFunction()) {
            insert(-2);
            if (object.hasFieldsTable())
                getRef(object.m_fieldsTableRef);
            else
                pushNil();
            pushString(key);
            // It reads tables raw and runs no script code; only memory can fail it.
            if (lua_pcall(L, 3, 2, 0) == 0 && toBoolean(-1)) {
                pop();
                return true;
            }
        }
    }
    lua_settop(L, top);
    return false;
}

int LuaInterface::pushFieldCall(const LuaObjectPtr& object, std::string_view field)
{
    // A field no script code decides is read without a userdata: most raises find nothing.
    if (pushPlainRead(*object, field)) {
        if (isNil()) {
            pop();
            return -1;
        }
        pushObject(object);
        return 1;
    }
    pushObject(object);
    if (!pushField(field)) {
        pop();
        return 0;
    }
    if (isNil()) {
        pop(2);
        return -1;
    }
    insert(-2);
    return 1;
}

bool LuaObject::lookUpField(std::string_view key, FieldLookUpCheck& check)
{
    LuaInterface& lua = g_lua;
    if (weak_from_this().expired()) return false;
    bool held = false;
    const bool plain = lua.pushPlainRead(*this, key);
    if (plain) {
        held = !lua.isNil();
        lua.pop();
    } else {
        // A read that raises was logged; the caller's own read will try again.
        held = true;
        lua.pushObject(shared_from_this());
        if (lua.pushField(key)) {
            held = !lua.isNil();
            lua.pop();
        }
        lua.pop();
    }
    check = {lua.m_changeCount, held, plain};
    return held;
}
