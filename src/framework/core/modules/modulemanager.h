#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/modules/module.h"
#include "framework/core/scheduledevent.h"

// Finds the klmod descriptions, keeps the modules and loads them in dependency
// order; on request it watches their files and reloads a module that changed.
class ModuleManager
{
public:
    // Queues a task on a worker thread; false when it was refused. The application
    // installs the worker pool; until then each check runs on a thread of its own.
    using TaskRunner = std::function<bool(std::function<void()>)>;

    ~ModuleManager();

    void discoverModules();
    ModulePtr discoverModule(const std::string& fileName);
    void autoLoadModules(int maxPriority);
    void ensureModuleLoaded(const std::string& name);
    void unloadModules();
    void reloadModules();
    // Also stops the live-reload check and waits for a check that is running.
    void clear();

    ModulePtr getModule(const std::string& name);
    std::deque<ModulePtr> getModules() { return m_modules; }
    ModulePtr getCurrentModule() { return m_currentModule; }

    void enableAutoReload();
    bool isAutoReloadEnabled() const { return m_reloadEnabled; }

    void setTaskRunner(TaskRunner runner) { m_taskRunner = std::move(runner); }

private:
    struct FileInfo
    {
        std::string path;
        int64_t lastModified{0};
    };
    struct ModuleFiles
    {
        ModulePtr module;
        std::vector<std::shared_ptr<FileInfo>> files;
    };
    using WatchList = std::vector<ModuleFiles>;

    void updateModuleLoadOrder(const ModulePtr& module);
    WatchList buildWatchList();
    bool runTask(std::function<void()> task);
    void stopAutoReload();
    // On a worker: posts the reload of the first module with a newer file.
    static void checkModuleFiles(const WatchList& watchList);

    std::deque<ModulePtr> m_modules;
    std::multimap<int, ModulePtr> m_autoLoadModules;
    ModulePtr m_currentModule;
    bool m_reloadEnabled{false};

    TaskRunner m_taskRunner;
    ScheduledEventPtr m_checkEvent;
    // True while a check is queued or running; cleared (and waiters woken) when it ends.
    std::shared_ptr<std::atomic<bool>> m_checking;
    std::future<void> m_ownCheck; // the check's thread while no runner is installed

    friend class Module;
};

extern ModuleManager g_modules;
