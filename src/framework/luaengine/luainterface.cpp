#include "luainterface.h"

#include <cstring>
#include <map>
#include <new>
#include <typeinfo>

#include <lua.hpp>

#include "framework/core/logger.h"
#include "framework/core/resourcemanager.h"
#include "framework/core/stats.h"
#include "framework/luaengine/luaobject.h"
#include "framework/stdext/thread.h"
#include "framework/stdext/time.h"

LuaInterface g_lua;

namespace {

int weakRefCounter = 0;
bool collecting = false;

// Every object metatable carries this address as a key, with its class's
// ClassInfo as the value: it tells our object userdata apart from any other
// userdata (files of the io library, ffi data).
const char objectMetatableMarker = 0;

// What __index needs to know of a class beyond its tables: whether a script
// added field methods to it or to one of the bases it inherits from.
struct ClassInfo
{
    bool ownFieldMethods{false};
    bool fullIndex{false};
    const ClassInfo* base{nullptr};
    int metatableRef{-1};
    int fullIndexRef{-1}; // the luaObjectIndex closure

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

// lua_getfield and lua_setfield need terminated keys; short keys are copied
// onto the stack instead of into a heap string.
class TerminatedKey
{
public:
    explicit TerminatedKey(std::string_view key)
    {
        if (key.size() < sizeof(m_buffer)) {
            std::memcpy(m_buffer, key.data(), key.size());
            m_buffer[key.size()] = '\0';
        } else {
            m_long.assign(key);
        }
    }
    const char* c_str() const { return m_long.empty() ? m_buffer : m_long.c_str(); }

private:
    char m_buffer[64];
    std::string m_long;
};

} // namespace

void LuaInterface::init()
{
    L = luaL_newstate();
    if (!L) g_logger.fatal("Unable to create lua state");
    ++m_stateId;

    // Base, package, table, io, os, string, math, debug, bit and jit; ffi and
    // string.buffer are preloaded for require.
    luaL_openlibs(L);

    newTable();
    newTable();
    pushString("v");
    setField(-2, "__mode");
    setMetatable(-2);
    m_weakTableRef = ref();

    installFileLoaders();

    pushThread();
    lua_getfenv(L, -1);
    m_globalEnv = ref();
    pop();

    registerClass("LuaObject", "LuaObject");
    registerClassMemberFunction("LuaObject", "getClassName", &LuaInterface::luaObjectGetClassName);
    registerClassMemberFunction("LuaObject", "getFieldsTable", &LuaInterface::luaObjectGetFieldsTable);
}

void LuaInterface::terminate()
{
    if (!L) return;
    lua_close(L);
    L = nullptr;
    m_weakTableRef = -1;
    m_globalEnv = -1;
    m_cppCallbackDepth = 0;
    // The cached metatable references belong to the closed state.
    LuaObject::clearMetatableCache();
    classInfos().clear();
}

void LuaInterface::registerSingletonClass(std::string_view className)
{
    newTable();
    setGlobal(className);
}

void LuaInterface::registerClass(std::string_view className, std::string_view baseClass)
{
    const std::string name(className);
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
    pushValue(metatable);
    info.metatableRef = ref();
    // A base that already has field methods gives them to the new class.
    if (info.hasFieldMethods()) {
        info.fullIndex = true;
        getRef(info.fullIndexRef);
    } else {
        pushValue(klass);
    }
    setField(metatable, "__index");
    lua_pushcfunction(L, &LuaInterface::luaEventEntry<&LuaInterface::luaObjectNewIndexEvent>);
    setField(metatable, "__newindex");
    lua_pushcfunction(L, &LuaInterface::luaEventEntry<&LuaInterface::luaObjectEqualEvent>);
    setField(metatable, "__eq");
    lua_pushcfunction(L, &LuaInterface::luaEventEntry<&LuaInterface::luaObjectCollectEvent>);
    setField(metatable, "__gc");
    pushValue(klass);
    setField(metatable, "methods");
    pushValue(fieldMethods);
    setField(metatable, "fieldmethods");
    lua_pushlightuserdata(L, const_cast<char*>(&objectMetatableMarker));
    lua_pushlightuserdata(L, &info);
    rawSet(metatable);

    // Bases are looked up now: a base must be registered before its classes.
    const bool inherits = !className.empty() && className != "LuaObject";
    if (inherits) {
        newTable();
        getGlobal(baseClass);
        setField(-2, "__index");
        setMetatable(klass);
    }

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

void LuaInterface::loadBuffer(std::string_view buffer, std::string_view source)
{
    const std::string chunkName(source);
    if (luaL_loadbuffer(L, buffer.data(), buffer.size(), chunkName.c_str()) != 0) throw LuaException(popString(), 0);
}

void LuaInterface::loadFunction(std::string_view buffer, std::string_view source)
{
    if (buffer.empty()) {
        pushNil();
        return;
    }
    const std::string code = buffer.starts_with("function") ? fmt::format("__func = {}", buffer)
                                                            : fmt::format("__func = function(self)\n{}\nend", buffer);
    loadBuffer(code, source);
    safeCall(0, -1);
    getGlobal("__func");
    pushNil();
    setGlobal("__func");
}

void LuaInterface::evaluateExpression(std::string_view expression, std::string_view source)
{
    if (expression.empty()) {
        pushNil();
        return;
    }
    loadBuffer(fmt::format("__exp = ({})", expression), source);
    safeCall(0, -1);
    getGlobal("__exp");
    pushNil();
    setGlobal("__exp");
}

int LuaInterface::safeCall(int numArgs, int numRets)
{
    lua_State* const state = L;
    const int previousTop = getTop();
    const int handlerIndex = previousTop - numArgs;

    lua_pushcfunction(state, &LuaInterface::luaErrorHandler);
    insert(handlerIndex);
    const int status = lua_pcall(state, numArgs, LUA_MULTRET, handlerIndex);
    // Native functions restore L on every exit; this also covers a Lua error
    // that unwound past one of them.
    L = state;
    remove(handlerIndex);

    if (status != 0) {
        const std::string error = popString();
        g_logger.error("Lua exception: {}", error);
        throw LuaException(error, -1);
    }

    int rets = getTop() - (previousTop - numArgs - 1);
    if (numRets != -1) {
        for (; rets < numRets; ++rets) pushNil();
        if (rets > numRets) {
            pop(rets - numRets);
            rets = numRets;
        }
    }
    return rets;
}

int LuaInterface::signalCall(int numArgs, int numRets)
{
    int rets = 0;
    try {
        const int functionIndex = -numArgs - 1;
        if (isFunction(functionIndex)) {
            rets = safeCall(numArgs, -1);
            if (numRets != -1 && rets != numRets)
                throw LuaException("function call didn't return the expected number of results", 0);
        } else if (isTable(functionIndex)) {
            const int table = absIndex(functionIndex);
            bool done = false;
            pushNil();
            while (next(table)) {
                if (!isFunction()) throw LuaException("attempt to call a non function", 0);
                for (int i = 1; i <= numArgs; ++i) pushValue(table + i);
                const int count = safeCall(numArgs, -1);
                if (count == 1) {
                    done = toBoolean();
                    pop();
                    if (done) {
                        pop(); // the key: the walk ends here
                        break;
                    }
                } else if (count > 1) {
                    throw LuaException("function call didn't return the expected number of results", 0);
                }
            }
            pop(numArgs + 1);
            if (numRets == -1 || numRets == 1) {
                pushBoolean(done);
                rets = 1;
            }
        } else if (isNil(functionIndex)) {
            pop(numArgs + 1);
        } else {
            throw LuaException("attempt to call a non function value", 0);
        }
    } catch (const stdext::exception& e) {
        g_logger.error("Protected lua call failed: {}", e.what());
        rets = 0;
    }

    if (numRets != -1) {
        for (; rets < numRets; ++rets) pushNil();
    }
    return rets;
}

bool LuaInterface::isOnLuaThread()
{
    const int16_t luaThread = g_luaThreadId.load();
    return luaThread == -1 || luaThread == stdext::getThreadId();
}

bool LuaInterface::isCallAllowed(std::string_view global, std::string_view field)
{
    if (isOnLuaThread()) return true;
    g_logger.warning("CallGlobalField({}, {}) is being called outside the context of the lua call.", global, field);
    return false;
}

int64_t LuaInterface::startCallTimer()
{
    return g_stats.isPaused() ? -1 : stdext::micros();
}

void LuaInterface::finishCallTimer(int64_t start, std::string_view global, std::string_view field)
{
    if (start < 0) return;
    g_stats.addTimer(Stats::Callbacks, {stdext::micros() - start, fmt::format("{}:{}", global, field), {}});
}

int LuaInterface::weakRef()
{
    getRef(m_weakTableRef);
    // After the ids wrap, an id whose entry is still alive belongs to a
    // callback that native code may still call: skip it.
    bool taken = true;
    while (taken) {
        if (++weakRefCounter == 0x7fffffff) weakRefCounter = 0;
        rawGeti(-1, weakRefCounter);
        taken = !isNil();
        pop();
    }
    insert(-2);
    rawSeti(-2, weakRefCounter);
    pop();
    return weakRefCounter;
}

void LuaInterface::getWeakRef(int weakRef)
{
    getRef(m_weakTableRef);
    rawGeti(-1, weakRef);
    remove(-2);
}

void LuaInterface::setGlobalEnvironment(int env)
{
    pushThread();
    getRef(env);
    lua_setfenv(L, -2);
    pop();
}

void LuaInterface::collectGarbage()
{
    if (collecting || !L) return;
    collecting = true;
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    collecting = false;
}

std::string LuaInterface::getCurrentSourcePath()
{
    if (!L) return {};
    if (!isOnLuaThread()) {
        g_logger.warning("GetCurrentSourcePath is being called outside the context of the lua call.");
        return {};
    }

    lua_Debug ar;
    for (int level = 0;; ++level) {
        if (lua_getstack(L, level, &ar))
            lua_getinfo(L, "f", &ar);
        else
            pushNil();

        if (isFunction() && !isCFunction()) return functionSourcePath();
        if (isNil()) {
            pop();
            return {};
        }
        pop();
    }
}

std::string LuaInterface::functionSourcePath()
{
    lua_Debug ar;
    lua_getinfo(L, ">Sn", &ar);
    if (!ar.source || ar.source[0] != '@') return {};

    std::string_view path(ar.source + 1);
    if (const auto slash = path.rfind('/'); slash != std::string_view::npos) path = path.substr(0, slash);
    if (const auto colon = path.rfind(':'); colon != std::string_view::npos) path = path.substr(0, colon);
    return std::string(path);
}

std::string LuaInterface::getSource(int level)
{
    lua_Debug ar;
    if (!lua_getstack(L, level, &ar)) return ":0";
    lua_getinfo(L, "Sl", &ar);
    return fmt::format("{}:{}", ar.short_src, ar.currentline);
}

std::string LuaInterface::traceback(std::string_view message, int level)
{
    getGlobal("debug");
    if (!isTable()) {
        pop();
        return std::string(message);
    }
    getField(-1, "traceback");
    remove(-2);
    if (!isFunction()) {
        pop();
        return std::string(message);
    }
    pushString(message);
    pushInteger(level);
    if (lua_pcall(L, 2, 1, 0) != 0) {
        pop();
        return std::string(message);
    }
    return popString();
}

// Native functions.

void LuaInterface::pushCppFunction(const LuaCppFunction& function)
{
    auto** block = static_cast<LuaCppFunction**>(newUserdata(sizeof(LuaCppFunction*)));
    *block = nullptr;
    newTable();
    lua_pushcfunction(L, &LuaInterface::luaCollectCppFunction);
    setField(-2, "__gc");
    setMetatable(-2);
    *block = new LuaCppFunction(function);
    lua_pushcclosure(L, &LuaInterface::luaCallCppFunction, 1);
}

int LuaInterface::luaCallCppFunction(lua_State* L)
{
    // Nothing with a destructor lives in this frame: lua_error leaves it by a long jump.
    const int results = g_lua.callCppFunction(L);
    if (results < 0) return lua_error(L);
    return results;
}

template <typename Body> int LuaInterface::runNative(lua_State* state, const Body& body) noexcept
{
    lua_State* const previous = beginNativeCall(state);
    int results = -1;
    try {
        results = body(this);
    } catch (...) {
        pushCurrentNativeError(state);
    }
    endNativeCall(previous);
    return results;
}

int LuaInterface::callCppFunction(lua_State* state) noexcept
{
    auto* const* block = static_cast<LuaCppFunction* const*>(lua_touserdata(state, lua_upvalueindex(1)));
    return runNative(state, [block](LuaInterface* lua) {
        if (!block || !*block) throw std::bad_function_call();
        return (**block)(lua);
    });
}

void LuaInterface::pushCurrentNativeError(lua_State* state) noexcept
{
    try {
        throw;
    } catch (const stdext::exception& e) {
        pushCppError(state, "C++ call failed: ", e.what());
    } catch (const std::exception& e) {
        pushCppError(state, "C++ std::exception: ", e.what());
    } catch (...) {
        pushCppError(state, "", "Unknown C++ exception");
    }
}

template <int (*Event)(LuaInterface*)> int LuaInterface::luaEventEntry(lua_State* L)
{
    const int results = g_lua.runNative(L, Event);
    if (results < 0) return lua_error(L);
    return results;
}

void LuaInterface::pushCppError(lua_State* state, std::string_view prefix, std::string_view message)
{
    try {
        L = state;
        clearStack();
        const std::string text = fmt::format("{}{}", prefix, traceback(message, 0));
        pushString(text);
    } catch (...) {
        // Out of memory while formatting: the bare message still reaches the script.
        clearStack();
        pushString(message);
    }
}

int LuaInterface::luaCollectCppFunction(lua_State* L)
{
    lua_State* const previous = g_lua.L;
    g_lua.L = L;
    auto** block = static_cast<LuaCppFunction**>(lua_touserdata(L, 1));
    lua_pop(L, 1);
    if (block) {
        LuaCppFunction* function = *block;
        *block = nullptr;
        delete function;
    }
    g_lua.L = previous;
    return 0;
}

int LuaInterface::luaErrorHandler(lua_State* L)
{
    lua_State* const previous = g_lua.L;
    g_lua.L = L;
    std::size_t length = 0;
    const char* error =
        lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER ? lua_tolstring(L, -1, &length) : "";
    const std::string_view message(error, length);
    if (message.find("stack traceback:") == std::string_view::npos) {
        // debug.traceback(message, 1) replaces the message.
        lua_getfield(L, LUA_GLOBALSINDEX, "debug");
        if (lua_istable(L, -1)) {
            lua_getfield(L, -1, "traceback");
            if (lua_isfunction(L, -1)) {
                lua_pushlstring(L, message.data(), message.size());
                lua_pushinteger(L, 1);
                lua_call(L, 2, 1);
                lua_remove(L, -2);
                g_lua.L = previous;
                return 1;
            }
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        lua_pushlstring(L, message.data(), message.size());
        g_lua.L = previous;
        return 1;
    }
    lua_pushlstring(L, message.data(), message.size());
    g_lua.L = previous;
    return 1;
}

// Objects.

void LuaInterface::pushObject(const LuaObjectPtr& object)
{
    new (newUserdata(sizeof(LuaObjectBlock))) LuaObjectBlock{object};
    object->luaGetMetatable();
    if (isNil())
        g_logger.fatal("Metatable for class '{}' not found, did you bind the C++ class?", object->getClassName());
    // A fields table made before any handle owned the object (in its
    // constructor) could not switch the class then.
    if (object->hasFieldsTable()) useFullIndex(L);
    setMetatable(-2);
}

bool LuaInterface::isObject(int index)
{
    if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) != sizeof(LuaObjectBlock)) return false;
    if (!lua_getmetatable(L, index)) return false;
    lua_pushlightuserdata(L, const_cast<char*>(&objectMetatableMarker));
    lua_rawget(L, -2);
    const bool ours = lua_toboolean(L, -1);
    lua_pop(L, 2);
    return ours;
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
            if (const LuaObject& object = *block->object;
                object.m_fieldsTableRef != -1 && g_lua.isStateOpen(object.m_fieldsTableState)) {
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
    if (!lua_isnil(L, 3) && !info->ownFieldMethods) {
        info->ownFieldMethods = true;
        useFullIndexForDerived(L, info);
    }
    lua_rawset(L, 1);
    return 0;
}

void LuaInterface::useFullIndex(lua_State* state)
{
    lua_pushlightuserdata(state, const_cast<char*>(&objectMetatableMarker));
    lua_rawget(state, -2);
    auto* info = static_cast<ClassInfo*>(lua_touserdata(state, -1));
    lua_pop(state, 1);
    if (!info || info->fullIndex) return;
    info->fullIndex = true;
    lua_rawgeti(state, LUA_REGISTRYINDEX, info->fullIndexRef);
    lua_setfield(state, -2, "__index");
}

void LuaInterface::useFullIndexForDerived(lua_State* state, const void* base)
{
    for (auto& [name, info] : classInfos()) {
        if (info.fullIndex || !info.derivesFrom(static_cast<const ClassInfo*>(base))) continue;
        lua_rawgeti(state, LUA_REGISTRYINDEX, info.metatableRef);
        useFullIndex(state);
        lua_pop(state, 1);
    }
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

int LuaInterface::luaObjectCollectEvent(LuaInterface* lua)
{
    LuaObjectPtr released;
    if (lua->isObject(1)) released = std::move(static_cast<LuaObjectBlock*>(lua->toUserdata(1))->object);
    lua->clearStack();
    // The object dies here when the userdata was its last owner.
    return 0;
}

int LuaInterface::luaObjectGetClassName(LuaInterface* lua)
{
    while (lua->getTop() > 1) lua->pop();
    const auto object = lua->getTop() == 0 ? nullptr : lua->popValue<LuaObjectPtr>();
    if (!object) {
        g_logger.warning("Lua warning: member function call skipped because the passed object is nil");
        return push_luavalue(std::string());
    }
    return push_luavalue(object->getClassName());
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

// Stack operations.

int LuaInterface::getTop()
{
    return lua_gettop(L);
}
void LuaInterface::clearStack()
{
    lua_settop(L, 0);
}
void LuaInterface::pop(int n)
{
    if (n > 0) lua_settop(L, -n - 1);
}
void LuaInterface::insert(int index)
{
    lua_insert(L, index);
}
void LuaInterface::remove(int index)
{
    lua_remove(L, index);
}
bool LuaInterface::next(int index)
{
    return lua_next(L, index) != 0;
}

void LuaInterface::pushNil()
{
    lua_pushnil(L);
}
void LuaInterface::pushBoolean(bool v)
{
    lua_pushboolean(L, v);
}
void LuaInterface::pushInteger(int64_t v)
{
    lua_pushinteger(L, static_cast<lua_Integer>(v));
}
void LuaInterface::pushNumber(double v)
{
    lua_pushnumber(L, v);
}
void LuaInterface::pushString(std::string_view v)
{
    lua_pushlstring(L, v.data(), v.size());
}
void LuaInterface::pushValue(int index)
{
    lua_pushvalue(L, index);
}
void LuaInterface::pushThread()
{
    lua_pushthread(L);
}
void LuaInterface::pushLightUserdata(void* pointer)
{
    lua_pushlightuserdata(L, pointer);
}

void LuaInterface::createTable(int narr, int nrec)
{
    lua_createtable(L, narr, nrec);
}
void LuaInterface::getField(int index, std::string_view key)
{
    lua_getfield(L, index, TerminatedKey(key).c_str());
}
void LuaInterface::setField(int index, std::string_view key)
{
    lua_setfield(L, index, TerminatedKey(key).c_str());
}
void LuaInterface::getGlobal(std::string_view key)
{
    getField(LUA_GLOBALSINDEX, key);
}
void LuaInterface::setGlobal(std::string_view key)
{
    setField(LUA_GLOBALSINDEX, key);
}
void LuaInterface::rawGet(int index)
{
    lua_rawget(L, index);
}
void LuaInterface::rawSet(int index)
{
    lua_rawset(L, index);
}
void LuaInterface::rawGeti(int index, int n)
{
    lua_rawgeti(L, index, n);
}
void LuaInterface::rawSeti(int index, int n)
{
    lua_rawseti(L, index, n);
}
bool LuaInterface::getMetatable(int index)
{
    return lua_getmetatable(L, index) != 0;
}
void LuaInterface::setMetatable(int index)
{
    lua_setmetatable(L, index);
}
void LuaInterface::getRef(int ref)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
}
int LuaInterface::ref()
{
    return luaL_ref(L, LUA_REGISTRYINDEX);
}
void LuaInterface::unref(int ref)
{
    if (ref >= 0 && L) luaL_unref(L, LUA_REGISTRYINDEX, ref);
}

bool LuaInterface::isNil(int index)
{
    return lua_isnil(L, index);
}
bool LuaInterface::isBoolean(int index)
{
    return lua_isboolean(L, index);
}
bool LuaInterface::isNumber(int index)
{
    return lua_isnumber(L, index) != 0;
}
bool LuaInterface::isString(int index)
{
    return lua_isstring(L, index) != 0;
}
bool LuaInterface::isTable(int index)
{
    return lua_istable(L, index);
}
bool LuaInterface::isFunction(int index)
{
    return lua_isfunction(L, index);
}
bool LuaInterface::isCFunction(int index)
{
    return lua_iscfunction(L, index) != 0;
}
bool LuaInterface::isUserdata(int index)
{
    return lua_isuserdata(L, index) != 0;
}
bool LuaInterface::isLightUserdata(int index)
{
    return lua_islightuserdata(L, index);
}

bool LuaInterface::toBoolean(int index)
{
    return lua_toboolean(L, index) != 0;
}
int64_t LuaInterface::toInteger(int index)
{
    return lua_tointeger(L, index);
}
double LuaInterface::toNumber(int index)
{
    return lua_tonumber(L, index);
}

std::string LuaInterface::toString(int index)
{
    switch (lua_type(L, index)) {
    case LUA_TSTRING: {
        std::size_t length = 0;
        const char* text = lua_tolstring(L, index, &length);
        return std::string(text, length);
    }
    case LUA_TNUMBER: {
        // lua_tolstring turns a number into a string in place; work on a copy
        // so that a table walk's key stays a number.
        lua_pushvalue(L, index);
        std::size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        std::string result(text, length);
        lua_pop(L, 1);
        return result;
    }
    default:
        return {};
    }
}

std::string_view LuaInterface::toStringView(int index)
{
    if (!lua_isstring(L, index)) return {};
    std::size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    return {text, length};
}

void* LuaInterface::toUserdata(int index)
{
    return lua_touserdata(L, index);
}
void* LuaInterface::newUserdata(std::size_t size)
{
    return lua_newuserdata(L, size);
}

bool LuaInterface::popBoolean()
{
    const bool v = toBoolean();
    pop();
    return v;
}
int64_t LuaInterface::popInteger()
{
    const int64_t v = toInteger();
    pop();
    return v;
}
double LuaInterface::popNumber()
{
    const double v = toNumber();
    pop();
    return v;
}
std::string LuaInterface::popString()
{
    std::string v = toString();
    pop();
    return v;
}

std::string LuaInterface::typeName(int index)
{
    return lua_typename(L, lua_type(L, index));
}

int LuaInterface::absIndex(int index)
{
    if (index > 0 || index <= LUA_REGISTRYINDEX) return index;
    return lua_gettop(L) + index + 1;
}

// Script files, read through the resource manager.

void LuaInterface::installFileLoaders()
{
    // Behind the library's four loaders, so it is tried last.
    getGlobal("package");
    getField(-1, "loaders");
    lua_pushcfunction(L, &LuaInterface::luaPackageLoader);
    rawSeti(-2, 5);
    pop(2);

    lua_pushcfunction(L, &LuaInterface::luaDofile);
    setGlobal("dofile");
    lua_pushcfunction(L, &LuaInterface::luaDofiles);
    setGlobal("dofiles");
    lua_pushcfunction(L, &LuaInterface::luaLoadfile);
    setGlobal("loadfile");

    // Relative resource paths resolve against the running script's directory.
    g_resources.setSourcePathProvider([] { return g_lua.getCurrentSourcePath(); });
}

void LuaInterface::loadScript(const std::string& fileName)
{
    std::string filePath = fileName;
    if (fileName.empty() || fileName[0] != '/') filePath = getCurrentSourcePath() + "/" + fileName;
    filePath = g_resources.guessFilePath(filePath, "lua");

    const std::string buffer = g_resources.readFileContents(filePath);
    loadBuffer(buffer, "@" + filePath);
}

bool LuaInterface::safeRunScript(const std::string& fileName)
{
    try {
        loadScript(fileName);
        safeCall(0, 0);
        return true;
    } catch (const stdext::exception& e) {
        g_logger.error("Failed to load script '{}': {}", fileName, e.what());
        return false;
    }
}

void LuaInterface::loadFiles(const std::string& directory, bool recursive, std::string_view contains)
{
    if (!loadFilesUntilError(directory, recursive, contains)) throw LuaException(popString(), 0);
}

bool LuaInterface::loadFilesUntilError(const std::string& directory, bool recursive, std::string_view contains)
{
    for (const std::string& name : g_resources.listDirectoryFiles(directory, false, false, false)) {
        const std::string path = directory + "/" + name;
        if (recursive && g_resources.directoryExists(path)) {
            if (!loadFilesUntilError(path, true, contains)) return false;
            continue;
        }
        if (!g_resources.isFileType(name, "lua") || (!contains.empty() && name.find(contains) == std::string::npos))
            continue;
        loadScript(path);
        // A runtime error stops the walk; its value stays on top for the caller to raise.
        if (lua_pcall(L, 0, 0, 0) != 0) return false;
    }
    return true;
}

bool LuaInterface::loadScriptFromStack(std::string_view errorPrefix) noexcept
{
    try {
        const std::string name = popString();
        loadScript(name);
        return true;
    } catch (const std::exception& e) {
        pushCppErrorText(errorPrefix, e.what());
    } catch (...) {
        pushCppErrorText(errorPrefix, "Unknown C++ exception");
    }
    return false;
}

bool LuaInterface::runDofiles() noexcept
{
    try {
        lua_settop(L, 3);
        const std::string contains = toString(3);
        const bool recursive = toBoolean(2);
        const std::string directory = toString(1);
        clearStack();
        return loadFilesUntilError(directory, recursive, contains);
    } catch (const std::exception& e) {
        pushCppErrorText("", e.what());
    } catch (...) {
        pushCppErrorText("", "Unknown C++ exception");
    }
    return false;
}

void LuaInterface::pushCppErrorText(std::string_view prefix, std::string_view message) noexcept
{
    try {
        pushString(fmt::format("{}{}", prefix, message));
    } catch (...) {
        pushString(message);
    }
}

// The entry points below keep nothing with a destructor in their frames: the
// Lua errors they raise leave by a long jump. Runtime errors of the files they
// run are caught and raised again from here, after L is restored.

int LuaInterface::luaDofile(lua_State* L)
{
    lua_State* const previous = g_lua.L;
    g_lua.L = L;
    lua_settop(L, 1);
    if (!g_lua.loadScriptFromStack("")) {
        g_lua.L = previous;
        return lua_error(L);
    }
    const int status = lua_pcall(L, 0, LUA_MULTRET, 0);
    g_lua.L = previous;
    if (status != 0) return lua_error(L);
    return lua_gettop(L);
}

int LuaInterface::luaLoadfile(lua_State* L)
{
    lua_State* const previous = g_lua.L;
    g_lua.L = L;
    lua_settop(L, 1);
    const bool loaded = g_lua.loadScriptFromStack("");
    g_lua.L = previous;
    if (!loaded) return lua_error(L);
    return 1;
}

int LuaInterface::luaDofiles(lua_State* L)
{
    lua_State* const previous = g_lua.L;
    g_lua.L = L;
    const bool ran = g_lua.runDofiles();
    g_lua.L = previous;
    if (!ran) return lua_error(L);
    return 0;
}

int LuaInterface::luaPackageLoader(lua_State* L)
{
    lua_State* const previous = g_lua.L;
    g_lua.L = L;
    lua_settop(L, 1);
    // require adds a failure text to the message it raises when no loader finds the module.
    g_lua.loadScriptFromStack("\n\t");
    g_lua.L = previous;
    return 1;
}
