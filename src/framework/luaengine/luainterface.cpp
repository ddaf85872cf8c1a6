#include "luainterface.h"

#include <mutex>

#include <lua.hpp>

#include "framework/core/logger.h"
#include "framework/luaengine/luabinder.h"
#include "framework/luaengine/luaobject.h"

// The state's life cycle: creation and closing, references, environments and
// the sources of running code.

LuaInterface g_lua;

namespace {

int weakRefCounter = 0;
bool collecting = false;

struct LateRef
{
    int ref;
    uint32_t stateId;
    const void* object; // whose fields table the reference is, or null
};
// References released by other threads, for the Lua thread to release.
std::mutex lateRefsMutex;
std::vector<LateRef> lateRefs;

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

    // Trace lines written by native functions that Lua called carry the script's traceback.
    g_logger.setTracebackProvider([]() -> std::string {
        if (!g_lua.L || !g_lua.isInCppCallback() || !isOnLuaThread()) return {};
        return g_lua.traceback("", 1);
    });

    compileObjectIndex();

    registerClass("LuaObject", "LuaObject");
    bindClassMemberFunction<LuaObject>("getClassName", &LuaObject::getClassName);
    registerClassMemberFunction("LuaObject", "getFieldsTable", &LuaInterface::luaObjectGetFieldsTable);
}

void LuaInterface::terminate()
{
    if (!L) return;
    g_logger.setTracebackProvider(nullptr);
    lua_close(L);
    L = nullptr;
    m_weakTableRef = -1;
    m_globalEnv = -1;
    m_objectIndexMakerRef = -1;
    m_indexedObjectsRef = -1;
    m_objectFieldsRef = -1;
    m_cppCallbackDepth = 0;
    // The cached metatable references belong to the closed state.
    LuaObject::clearMetatableCache();
    const std::lock_guard lock(lateRefsMutex);
    lateRefs.clear();
    m_lateRefs.store(false, std::memory_order_relaxed);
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

void LuaInterface::unrefLater(int ref, uint32_t stateId, const void* fieldsOf)
{
    const std::lock_guard lock(lateRefsMutex);
    lateRefs.push_back({ref, stateId, fieldsOf});
    m_lateRefs.store(true, std::memory_order_release);
}

void LuaInterface::releaseLateRefs()
{
    std::vector<LateRef> released;
    {
        const std::lock_guard lock(lateRefsMutex);
        released.swap(lateRefs);
        m_lateRefs.store(false, std::memory_order_relaxed);
    }
    for (const LateRef& late : released) {
        if (!isStateOpen(late.stateId)) continue;
        if (late.object) dropObjectFields(late.object, late.ref);
        unref(late.ref);
    }
}

void LuaInterface::collectGarbage()
{
    if (m_lateRefs.load(std::memory_order_acquire) && L) releaseLateRefs();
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
    // Raw reads: a strict _G would raise here, with no script to raise to.
    pushString("debug");
    rawGet(LUA_GLOBALSINDEX);
    if (!isTable()) {
        pop();
        return std::string(message);
    }
    pushString("traceback");
    rawGet(-2);
    remove(-2);
    if (!isFunction()) {
        pop();
        return std::string(message);
    }
    pushString(message);
    pushInteger(level);
    const int status = lua_pcall(L, 2, 1, 0);
    ++m_changeCount;
    if (status != 0) {
        pop();
        return std::string(message);
    }
    return popString();
}
