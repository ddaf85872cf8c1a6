#pragma once

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "framework/klml/declarations.h"
#include "framework/luaengine/luaobject.h"
#include "framework/platform/platform.h"

class Module;
using ModulePtr = std::shared_ptr<Module>;

// One module: its klmod description, its sandbox table and whether it is loaded.
class Module : public LuaObject
{
public:
    explicit Module(std::string name);
    ~Module() override;

    bool load();
    void unload();
    bool reload();

    bool canReload();
    bool canUnload();

    bool isLoaded() const { return m_loaded; }
    bool isReloadble() const { return m_reloadable; }
    bool isSandboxed() const { return m_sandboxed; }
    bool isAutoLoad() const { return m_autoLoad; }
    bool isEnabled() const { return m_enabled; }
    int getAutoLoadPriority() const { return m_autoLoadPriority; }
    const std::string& getName() const { return m_name; }
    const std::string& getDescription() const { return m_description; }
    const std::string& getAuthor() const { return m_author; }
    const std::string& getWebsite() const { return m_website; }
    const std::string& getVersion() const { return m_version; }
    const std::vector<std::string>& getDependencies() const { return m_dependencies; }
    const std::vector<std::string>& getScripts() const { return m_scripts; }
    const std::vector<std::string>& getLoadLaterModules() const { return m_loadLaterModules; }

    // Pushes the sandbox table; returns the number of values pushed.
    int getSandbox(LuaInterface* lua);

    // Some loaded module lists this one among its direct dependencies.
    bool isDependent();
    bool hasDependency(const std::string& name, bool recursive = false);

    void readDescription(const KLMLNodePtr& moduleNode);

private:
    using CodeBuffer = std::pair<std::string, std::string>; // chunk name, code

    // Modules already searched, so that a cycle among other modules ends the search.
    bool hasDependency(const std::string& name, std::set<std::string>& visited);
    bool supportsRunningDevice() const;
    void loadDependencies();
    void runScripts();
    void runCode(const CodeBuffer& buffer);
    void setPackageLoaded(bool loaded);
    void clearSandbox();
    void loadLaterModules();

    bool m_enabled{true};
    bool m_loaded{false};
    bool m_autoLoad{false};
    bool m_reloadable{false};
    bool m_sandboxed{false};
    int m_autoLoadPriority{0};
    int m_sandboxEnv{-1};
    uint32_t m_sandboxState{0}; // the Lua state the sandbox reference belongs to
    CodeBuffer m_onLoadBuffer;
    CodeBuffer m_onUnloadBuffer;
    std::string m_name;
    std::string m_description;
    std::string m_author;
    std::string m_website;
    std::string m_version;
    std::vector<std::string> m_dependencies;
    std::vector<std::string> m_scripts;
    std::vector<std::string> m_loadLaterModules;
    std::vector<Platform::Device> m_supportedDevices;
};
