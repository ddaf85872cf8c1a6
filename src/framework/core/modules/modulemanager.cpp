/*
 * Finds module descriptions, keeps one Module per name and drives loading, unloading and live
 * reload. discoverModules() fills the list and the auto-load map that autoLoadModules() walks. A
 * load moves a module to the back of m_modules and an unload moves it to the front, so loops that
 * do either walk a copy. Live reload compares file times in a background task and posts the actual
 * reload to g_dispatcher.
 */
#include "modulemanager.h"

#include <algorithm>

#include "framework/core/eventdispatcher.h"
#include "framework/core/graphicalapplication.h"
#include "framework/core/logger.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/klml/klmldocument.h"
#include "framework/platform/crashhandler.h"
#include "framework/platform/platformwindow.h"
#include "framework/stdext/exception.h"

ModuleManager g_modules;

namespace {
constexpr int CheckIntervalMs = 500;
}

ModuleManager::~ModuleManager()
{
    stopAutoReload();
}

void ModuleManager::discoverModules()
{
    // Only the auto-load map is rebuilt; m_modules stays, so modules already known are updated and
    // not replaced.
    m_autoLoadModules.clear();
    for (const std::string& entry : g_resources.listDirectoryFiles("/")) {
        const std::string directory = "/" + entry;
        for (const std::string& file : g_resources.listDirectoryFiles(directory)) {
            if (!g_resources.isFileType(file, "klmod")) continue;
            // A description that could not be read gives null and is passed over, and the scan
            // goes on.
            if (const ModulePtr module = discoverModule(directory + "/" + file); module && module->isAutoLoad())
                m_autoLoadModules.emplace(module->getAutoLoadPriority(), module);
        }
    }
}

ModulePtr ModuleManager::discoverModule(const std::string& fileName)
{
    try {
        const KLMLDocumentPtr document = KLMLDocument::parse(fileName);
        const KLMLNodePtr moduleNode = document->at("Module");
        const std::string name = moduleNode->at("name")->value<std::string>();

        // A known name reuses its object, which keeps its sandbox and loaded state and the
        // pointers others hold to it.
        ModulePtr module = getModule(name);
        const bool isNew = !module;
        if (isNew) module = std::make_shared<Module>(name);
        module->readDescription(moduleNode);
        // Added only once the description has been read, so an exception leaves no half-read new
        // module in the list.
        if (isNew) m_modules.push_back(module);
        return module;
    } catch (const stdext::exception& e) {
        g_logger.error("Unable to discover module from file '{}': {}", fileName, e.what());
        return nullptr;
    }
}

void ModuleManager::autoLoadModules(int maxPriority)
{
    // A copy: loading runs scripts, and scripts may discover modules again.
    const auto order = m_autoLoadModules;
    for (const auto& [priority, module] : order) {
        // Relies on ascending priorities; the limit itself is included. With priorities 100, 500
        // and 9999 and a limit of 500, the first two are loaded.
        if (priority > maxPriority) break;
        module->load();
    }
}

void ModuleManager::ensureModuleLoaded(const std::string& name)
{
    const ModulePtr module = getModule(name);
    // fatal() does not return, so callers continue only if load() gave true, which includes a
    // disabled module.
    if (!module || !module->load()) g_logger.fatal("Unable to load '{}' module", name);
}

void ModuleManager::unloadModules()
{
    // unload() reorders m_modules, which would invalidate iterators into it.
    const auto modules = m_modules;
    for (const ModulePtr& module : modules) module->unload();
}

void ModuleManager::reloadModules()
{
    std::deque<ModulePtr> toLoadList;
    // A module frees its dependencies once it is unloaded: a later pass takes those.
    for (int pass = 0; pass < 10; ++pass) {
        const auto modules = m_modules;
        for (const ModulePtr& module : modules) {
            // isDependent() looks at the current state, so an unload earlier in this pass already
            // counts.
            if (module->isLoaded() && module->isReloadble() && !module->isDependent()) {
                module->unload();
                // Modules go in at the front, so they load in reverse order of unloading. If A
                // depends on B, A is unloaded first and B in a later step, and the list B, A loads
                // the dependency first.
                toLoadList.push_front(module);
            }
        }
    }
    for (const ModulePtr& module : toLoadList) module->load();
}

void ModuleManager::clear()
{
    // The cycle event's watch list also holds module pointers, so it is stopped before the lists
    // give up theirs.
    stopAutoReload();
    m_modules.clear();
    m_autoLoadModules.clear();
}

ModulePtr ModuleManager::getModule(const std::string& name)
{
    const auto it = std::find_if(m_modules.begin(), m_modules.end(),
                                 [&name](const ModulePtr& module) { return module->getName() == name; });
    // Null means no module of that exact name has been discovered.
    return it == m_modules.end() ? nullptr : *it;
}

void ModuleManager::updateModuleLoadOrder(const ModulePtr& module)
{
    // The argument must not refer to an element of m_modules, because this erase would invalidate
    // it before it is inserted again.
    if (const auto it = std::find(m_modules.begin(), m_modules.end(), module); it != m_modules.end())
        m_modules.erase(it);
    if (module->isLoaded())
        m_modules.push_back(module);
    else
        m_modules.push_front(module);
}

void ModuleManager::enableAutoReload()
{
    if (m_reloadEnabled) return;
    g_window.setTitle(g_app.getName() + " (LIVE RELOAD ENABLED)");
    m_reloadEnabled = true;

    // Shared by the manager, the cycle event and the running task, so the flag outlives whichever
    // of them goes first.
    auto checking = std::make_shared<std::atomic<bool>>(false);
    m_checking = checking;
    // The watch list is built once, here; files added to a module later are not watched until live
    // reload is stopped and enabled again.
    m_checkEvent = g_dispatcher.cycleEvent(
        [this, watchList = buildWatchList(), checking] {
            // If the flag was already set, the previous check is still running and this tick is
            // skipped, so checks never overlap.
            if (checking->exchange(true)) return;
            const bool queued = runTask([watchList, checking] {
                checkModuleFiles(watchList);
                // Clearing and notifying is what wakes a stopAutoReload() waiting on the flag.
                checking->store(false);
                checking->notify_all();
            });
            // A task that was not accepted will not clear the flag itself; left set, it would
            // block later ticks and the wait in stopAutoReload().
            if (!queued) checking->store(false);
        },
        CheckIntervalMs);
}

void ModuleManager::stopAutoReload()
{
    // Cancelled first so that no new check starts while the running one is waited for.
    if (m_checkEvent) m_checkEvent->cancel();
    m_checkEvent = nullptr;
    // The check reads the resource manager and the modules' files: it must be over before either goes.
    if (m_checking) m_checking->wait(true);
    m_checking = nullptr;
    // The flag is cleared shortly before the thread's work ends, so the future is waited for as
    // well.
    if (m_ownCheck.valid()) m_ownCheck.wait();
    m_reloadEnabled = false;
}

ModuleManager::WatchList ModuleManager::buildWatchList()
{
    WatchList watchList;
    for (const ModulePtr& module : m_modules) {
        if (!module->isReloadble()) continue;
        ModuleFiles moduleFiles{module, {}};
        // The files are looked up by module name, so a module is watched only if its directory
        // bears the same name.
        for (const std::string& path : g_resources.listDirectoryFiles("/" + module->getName(), true, false, true)) {
            const int64_t time = g_resources.getFileTime(path);
            // Each task gets a copy of the watch list; sharing the FileInfo lets a time stored by
            // one check be seen by the next.
            if (time > 0) moduleFiles.files.push_back(std::make_shared<FileInfo>(FileInfo{path, time}));
        }
        if (moduleFiles.files.empty())
            g_logger.warning("ERROR: unable to find any file for module(" + module->getName() + ")");
        else
            watchList.push_back(std::move(moduleFiles));
    }
    return watchList;
}

bool ModuleManager::runTask(std::function<void()> task)
{
    // An installed runner may refuse the task by returning false; the fallback below always
    // accepts it.
    if (m_taskRunner) return m_taskRunner(std::move(task));
    // The previous check has cleared its flag, so this wait is at most its last instructions.
    if (m_ownCheck.valid()) m_ownCheck.wait();
    m_ownCheck = std::async(std::launch::async, [task = std::move(task)] {
        CrashHandler::prepareThread();
        task();
    });
    return true;
}

void ModuleManager::checkModuleFiles(const WatchList& watchList)
{
    for (const ModuleFiles& moduleFiles : watchList) {
        for (const auto& file : moduleFiles.files) {
            const int64_t time = g_resources.getFileTime(file->path);
            // Only a newer time counts: with 100 stored, 100 is passed over, while 130 is stored
            // and causes a reload.
            if (time <= file->lastModified) continue;
            file->lastModified = time;
            // Module code has to run from the dispatcher, not from this task. The captured pointer
            // keeps the module alive until then.
            g_dispatcher.addEvent([module = moduleFiles.module] {
                g_logger.info("Reloading " + module->getName());
                module->unload();
                module->load();
            });
            // One reload per check; another changed file keeps its old stored time and is found by
            // a later check.
            return;
        }
    }
}
