/*
 * Turns a module's description into running Lua code and takes it down again. load() puts the
 * sandbox table into package.loaded, loads the dependencies, runs the scripts and the "@onLoad"
 * code, and then starts the load-later modules; unload() runs "@onUnload" before it empties the
 * sandbox. Both tell g_modules about the new state, which reorders the list that dependency
 * lookups search. readDescription() has to come before load(), since it fills the script,
 * dependency and code buffers that load() works from.
 */
#include "module.h"

#include <algorithm>
#include <utility>

#include <lua.hpp>

#include "framework/core/logger.h"
#include "framework/core/modules/modulemanager.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/klml/klmlnode.h"
#include "framework/luaengine/luaexception.h"
#include "framework/luaengine/luainterface.h"
#include "framework/stdext/exception.h"
#include "framework/stdext/string.h"
#include "framework/stdext/time.h"

namespace {

// The path without its file-name extension; a component whose only "." leads has none.
std::string withoutExtension(const std::string& path)
{
    // The dot must lie beyond the first character of the last component. "/mod/init.lua" gives
    // nameStart 5 and dot 9, so "/mod/init" is returned; "/a.b/init" has its last dot at 2, before
    // nameStart 5, and comes back whole.
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot <= nameStart) return path;
    return path.substr(0, dot);
}

// The entries of a list key: its children that are not null.
template <typename F> void forEachEntry(const KLMLNodePtr& moduleNode, std::string_view key, F&& visit)
{
    // An absent key means no visits. The list node is passed along because script entries are
    // resolved against its source.
    if (const KLMLNodePtr list = moduleNode->get(key))
        for (const KLMLNodePtr& entry : list->children()) visit(list, entry->value<std::string>());
}

bool contains(const std::vector<std::string>& list, const std::string& value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Runs module code in a sandbox, then gives the running thread back the
// environment it had: a module loaded by another module's script returns to
// that module's sandbox, not to the globals.
class SandboxScope
{
public:
    SandboxScope(bool sandboxed, int sandboxEnv) : m_active(sandboxed)
    {
        // An unsandboxed module runs in whatever environment the caller has, so there is nothing
        // to save or restore.
        if (!m_active) return;
        g_lua.pushThread();
        lua_getfenv(g_lua.L, -1);
        // The reference keeps the old environment reachable until the destructor puts it back.
        m_previousEnv = g_lua.ref();
        g_lua.pop();
        g_lua.setGlobalEnvironment(sandboxEnv);
    }
    ~SandboxScope()
    {
        // Without a Lua state there is neither an environment to restore nor a reference to
        // release.
        if (!m_active || !g_lua.L) return;
        // Restoring comes first, because the lookup needs the reference that the next line gives
        // up.
        g_lua.setGlobalEnvironment(m_previousEnv);
        g_lua.unref(m_previousEnv);
    }
    SandboxScope(const SandboxScope&) = delete;
    SandboxScope& operator=(const SandboxScope&) = delete;

private:
    bool m_active;
    int m_previousEnv{-1};
};

} // namespace

// Needs an open Lua state, since the sandbox is created here and not on load. The same table then
// serves through later unloads and loads.
Module::Module(std::string name) : m_name(std::move(name))
{
    // Global reads fall back to the real globals; global writes stay here.
    g_lua.newTable();
    // This second table becomes the metatable: its "__index" is the global environment, so a name
    // missing from the sandbox is looked up there.
    g_lua.newTable();
    g_lua.getRef(g_lua.getGlobalEnvironment());
    g_lua.setField(-2, "__index");
    g_lua.setMetatable(-2);
    m_sandboxEnv = g_lua.ref();
    // Reference numbers only mean something in the state that issued them, so the state's id is
    // kept for the destructor to compare.
    m_sandboxState = g_lua.getStateId();
}

Module::~Module()
{
    // A sandbox of a state that was closed is not ours to release in the next one.
    if (m_sandboxEnv >= 0 && g_lua.isStateOpen(m_sandboxState)) g_lua.unref(m_sandboxEnv);
}

bool Module::load()
{
    // True means "nothing went wrong", not "loaded": a disabled module, or one for other devices,
    // also returns true and stays unloaded. Callers that need the difference must ask isLoaded().
    if (m_loaded || !m_enabled) return true;
    if (!supportsRunningDevice()) return true;

    const int64_t start = stdext::millis();
    const ModulePtr self = std::static_pointer_cast<Module>(asLuaObject());
    // Every load clears it when it ends: once a dependency has loaded, it names no module.
    g_modules.m_currentModule = self;
    try {
        // Done before any script runs, so a require() of this module's name during the load gets
        // the sandbox table instead of searching for a file.
        setPackageLoaded(true);
        // Dependencies load before the sandbox scope opens, so their scripts do not start out in
        // this module's environment.
        loadDependencies();
        const SandboxScope sandbox(m_sandboxed, m_sandboxEnv);
        runScripts();
        runCode(m_onLoadBuffer);
    } catch (const stdext::exception& e) {
        // The sandbox scope has already been closed by unwinding. m_loaded is still false, so a
        // later load() starts over; dependencies that did load stay loaded.
        setPackageLoaded(false);
        g_logger.error("Unable to load module '{}': {}", m_name, e.what());
        g_modules.m_currentModule = nullptr;
        return false;
    }

    // Must be set before the two calls below: updateModuleLoadOrder() picks the end of the list
    // from it, and a load-later module that depends on this one would otherwise try to load it
    // again.
    m_loaded = true;
    g_logger.debug("Loaded module '{}' ({:.2f}s)", m_name, static_cast<double>(stdext::millis() - start) / 1000.0);
    g_modules.updateModuleLoadOrder(self);
    loadLaterModules();
    g_modules.m_currentModule = nullptr;
    return true;
}

void Module::unload()
{
    if (!m_loaded) return;
    // A failing "@onUnload" is only logged; the teardown below still runs, so the module ends up
    // unloaded either way.
    try {
        const SandboxScope sandbox(m_sandboxed, m_sandboxEnv);
        runCode(m_onUnloadBuffer);
    } catch (const stdext::exception& e) {
        g_logger.error("Unable to unload module '{}': {}", m_name, e.what());
    }
    // Only after the hook, which may still use the module's variables.
    clearSandbox();
    setPackageLoaded(false);
    m_loaded = false;
    g_modules.updateModuleLoadOrder(std::static_pointer_cast<Module>(asLuaObject()));
}

bool Module::reload()
{
    // Does nothing for a module that is not loaded, so reload() then amounts to a plain load().
    unload();
    return load();
}

bool Module::canReload()
{
    // Unlike canUnload(), this does not ask for the module to be loaded.
    return m_reloadable && !isDependent();
}

bool Module::canUnload()
{
    return m_loaded && m_reloadable && !isDependent();
}

int Module::getSandbox(LuaInterface* lua)
{
    lua->getRef(m_sandboxEnv);
    return 1;
}

bool Module::isDependent()
{
    // Unloaded modules do not count, so unloading a dependent frees its dependencies.
    for (const ModulePtr& module : g_modules.m_modules)
        if (module->isLoaded() && contains(module->m_dependencies, m_name)) return true;
    return false;
}

bool Module::hasDependency(const std::string& name, bool recursive)
{
    if (contains(m_dependencies, name)) return true;
    if (!recursive) return false;
    // Starting with the module's own name keeps a cycle that leads back here from searching it
    // twice.
    std::set<std::string> visited{m_name};
    return hasDependency(name, visited);
}

bool Module::hasDependency(const std::string& name, std::set<std::string>& visited)
{
    if (contains(m_dependencies, name)) return true;
    for (const std::string& dependency : m_dependencies) {
        // Depth-first search that enters a name once. With A needing B, B needing C and C needing
        // B, a search from A visits B and C, skips the second B and ends with false.
        if (!visited.insert(dependency).second) continue;
        if (const ModulePtr module = g_modules.getModule(dependency); module && module->hasDependency(name, visited))
            return true;
    }
    return false;
}

void Module::readDescription(const KLMLNodePtr& moduleNode)
{
    m_description = moduleNode->valueAt<std::string>("description", "none");
    m_author = moduleNode->valueAt<std::string>("author", "none");
    m_website = moduleNode->valueAt<std::string>("website", "none");
    m_version = moduleNode->valueAt<std::string>("version", "none");
    // Without these keys a module is enabled and reloadable, but neither sandboxed nor loaded
    // automatically.
    m_enabled = moduleNode->valueAt<bool>("enabled", true);
    m_autoLoad = moduleNode->valueAt<bool>("autoload", false);
    m_reloadable = moduleNode->valueAt<bool>("reloadable", true);
    m_sandboxed = moduleNode->valueAt<bool>("sandboxed", false);
    m_autoLoadPriority = moduleNode->valueAt<int>("autoload-priority", 9999);

    forEachEntry(moduleNode, "devices", [this](const KLMLNodePtr&, const std::string& entry) {
        const std::vector<std::string> pieces = stdext::split(entry, ":");
        if (pieces.empty()) return;
        Platform::Device device;
        device.type = Platform::getDeviceTypeByName(pieces[0]);
        // An entry is "type" or "type:os". OsUnknown stands for a missing second part and matches
        // any system in supportsRunningDevice().
        device.os = pieces.size() > 1 ? Platform::getOsByName(pieces[1]) : Platform::OsUnknown;
        m_supportedDevices.push_back(device);
    });

    // Only names are stored; they are looked up at load time, so a dependency may be discovered
    // after its dependents.
    forEachEntry(moduleNode, "dependencies",
                 [this](const KLMLNodePtr&, const std::string& entry) { m_dependencies.push_back(entry); });

    forEachEntry(moduleNode, "scripts", [this](const KLMLNodePtr& list, const std::string& entry) {
        std::string path = withoutExtension(stdext::resolve_path(entry, list->source()));
        if (!path.ends_with('*')) {
            m_scripts.push_back(std::move(path));
            return;
        }
        path.pop_back();
        if (path.ends_with('/')) path.pop_back();
        for (const std::string& file : g_resources.listDirectoryFiles(path, true, false, true)) {
            if (!g_resources.isFileType(file, "lua")) continue;
            std::string script = withoutExtension(file);
            // A script named before the wildcard keeps its earlier place and is not run twice: "b"
            // followed by a wildcard over a.lua and b.lua gives b, a.
            if (!contains(m_scripts, script)) m_scripts.push_back(std::move(script));
        }
    });

    forEachEntry(moduleNode, "load-later",
                 [this](const KLMLNodePtr&, const std::string& entry) { m_loadLaterModules.push_back(entry); });

    // The leading "@" of the chunk name makes Lua treat the rest as a file name in error messages.
    // Without the tag the buffer is left as it is.
    for (auto [tag, buffer] : {std::pair{"@onLoad", &m_onLoadBuffer}, std::pair{"@onUnload", &m_onUnloadBuffer}}) {
        if (const KLMLNodePtr node = moduleNode->get(tag))
            *buffer = {"@" + node->source() + ":[" + node->tag() + "]", node->value<std::string>()};
    }
}

bool Module::supportsRunningDevice() const
{
    if (m_supportedDevices.empty()) return true;
    const Platform::Device running = g_platform.getDevice();
    return std::any_of(m_supportedDevices.begin(), m_supportedDevices.end(), [&](const Platform::Device& device) {
        // An unknown type or system in the entry acts as a wildcard, and one matching entry is
        // enough.
        return (device.type == Platform::DeviceUnknown || device.type == running.type) &&
               (device.os == Platform::OsUnknown || device.os == running.os);
    });
}

void Module::loadDependencies()
{
    for (const std::string& name : m_dependencies) {
        if (name == m_name) throw stdext::exception("cannot depend on itself");
        const ModulePtr dependency = g_modules.getModule(name);
        if (!dependency) throw stdext::exception("dependency '{}' was not found", name);
        // Checked before loading: m_loaded is set only after the dependencies are done, so a cycle
        // would make the load() calls recurse without end.
        if (dependency->hasDependency(m_name, true))
            throw stdext::exception("dependency '{}' is recursively depending on itself", name);
        if (!dependency->isLoaded() && !dependency->load())
            throw stdext::exception("dependency '{}' has failed to load", name);
    }
}

void Module::runScripts()
{
    // Order matters, as later scripts can use what earlier ones defined. An exception ends the
    // loop and is handled in load().
    for (const std::string& script : m_scripts) {
        g_lua.loadScript(script);
        g_lua.safeCall(0, 0);
    }
}

void Module::runCode(const CodeBuffer& buffer)
{
    if (buffer.second.empty()) return;
    g_lua.loadBuffer(buffer.second, buffer.first);
    // The sandbox table lies above the chunk, hence -2; lua_setfenv pops the table and leaves the
    // chunk on top for the call.
    if (m_sandboxed) {
        g_lua.getRef(m_sandboxEnv);
        lua_setfenv(g_lua.L, -2);
    }
    g_lua.safeCall(0, 0);
}

void Module::setPackageLoaded(bool loaded)
{
    g_lua.getGlobal("package");
    g_lua.getField(-1, "loaded");
    if (loaded)
        g_lua.getRef(m_sandboxEnv);
    else
        g_lua.pushNil();
    // Storing nil removes the entry, so a later require() no longer finds the module there. The
    // final pop drops "loaded" and "package".
    g_lua.setField(-2, m_name);
    g_lua.pop(2);
}

void Module::clearSandbox()
{
    // The table is emptied in place, because m_sandboxEnv and functions created in the sandbox
    // still refer to it. Its metatable stays, so global lookups keep working.
    g_lua.getRef(m_sandboxEnv);
    const int sandbox = g_lua.getTop();
    g_lua.pushNil();
    while (g_lua.next(sandbox)) {
        // Clearing the current key keeps the walk valid: next() still finds it.
        g_lua.pop();
        // rawSet() uses up this copy of the key together with the nil; the original key stays on
        // the stack for next().
        g_lua.pushValue(-1);
        g_lua.pushNil();
        g_lua.rawSet(sandbox);
    }
    g_lua.pop();
}

void Module::loadLaterModules()
{
    // Problems here do not undo this module's own load: a missing name is logged, and load()
    // reports its own failures.
    for (const std::string& name : m_loadLaterModules) {
        if (const ModulePtr module = g_modules.getModule(name)) {
            if (!module->isLoaded()) module->load();
        } else {
            g_logger.error("Unable to find module '{}' required by '{}'", name, m_name);
        }
    }
}
