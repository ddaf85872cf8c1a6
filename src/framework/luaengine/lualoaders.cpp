#include "luainterface.h"

#include <fmt/format.h>
#include <lua.hpp>

#include "framework/core/logger.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/luaengine/luaexception.h"

// Chunks from buffers and script files, read through the resource manager,
// and the file functions scripts call (dofile, dofiles, loadfile, require).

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

void LuaInterface::evaluateExpression(std::string_view expression, std::string_view source, int environment)
{
    if (expression.empty()) {
        pushNil();
        return;
    }
    const int env = absIndex(environment);
    loadBuffer(fmt::format("__exp = ({})", expression), source);
    pushValue(env);
    lua_setfenv(L, -2);
    safeCall(0, 0);
    // Raw: an unset result must not be looked up behind the environment.
    pushString("__exp");
    rawGet(env);
}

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
        const int status = lua_pcall(L, 0, 0, 0);
        ++m_changeCount;
        if (status != 0) return false;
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
