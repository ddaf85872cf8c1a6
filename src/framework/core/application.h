#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// What the entry point hands to the application's init; the graphical
// application's context derives from it.
class ApplicationContext
{
public:
    virtual ~ApplicationContext() = default;
};

// The base of the program's one application object, g_app: start-up and
// teardown of the non-graphical services, names, flags and the script events
// "onRun", "onClose", "onExit", "onRestart" and "onTerminate" on g_app.
// Exiting is cooperative: exit only raises the flag the run loop watches.
class Application
{
public:
    Application() = default;
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    virtual ~Application();
    virtual void init(std::vector<std::string>& args, ApplicationContext* context);
    virtual void deinit();
    virtual void terminate();
    virtual void run() = 0;
    virtual void poll();
    virtual void exit();
    virtual void close();
    virtual void restart();

    void setName(std::string_view name);
    void setCompactName(std::string_view compactName) { m_compactName = compactName; }
    void setOrganizationName(std::string_view organizationName) { m_organizationName = organizationName; }

    const std::string& getName() const { return m_name; }
    const std::string& getCompactName() const { return m_compactName; }
    const std::string& getOrganizationName() const { return m_organizationName; }
    const std::string& getCharset() const { return m_charset; }
    const std::string& getStartupOptions() const { return m_startupOptions; }
    const std::vector<std::string>& getStartupArgs() const { return m_startupArgs; }
    ApplicationContext* getContext() const { return m_appContext.get(); }

    bool isRunning() const { return m_running.load(); }
    bool isStopping() const { return m_stopping.load(); }
    bool isTerminated() const { return m_terminated.load(); }

    std::string getOs() const { return "linux"; }
    std::string getVersion() const;
    std::string getBuildCompiler() const;
    std::string getBuildDate() const;
    std::string getBuildRevision() const;
    std::string getBuildCommit() const;
    std::string getBuildType() const;
    std::string getBuildArch() const;

    // The options as logged: the arguments after the program path, each after
    // one blank, with the value that follows "--encrypt" masked.
    static std::string joinStartupOptions(const std::vector<std::string>& args, bool maskSecrets);

protected:
    // Publishes the framework's tables, classes and helpers to the Lua state.
    void registerLuaFunctions();
    // The base poll: clock, connections, g_dispatcher, connections, clock.
    void basePoll();
    // Turns a SIGTERM or SIGINT the handler noted into a close request on
    // g_dispatcher. Called by the run loop on the main thread.
    void handleExitSignal();

    std::string m_charset{"cp1252"};
    std::string m_organizationName{"qarn"};
    std::string m_name{"Lumora - Solvane"};
    std::string m_compactName{"lumora"};
    std::string m_startupOptions;
    std::vector<std::string> m_startupArgs;
    // Written by the main thread and the logic thread, read by both loops.
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_terminated{false};
    std::atomic<bool> m_stopping{false};
    std::unique_ptr<ApplicationContext> m_appContext;
};
