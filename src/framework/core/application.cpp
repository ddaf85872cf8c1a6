#include "application.h"

#include <csignal>
#include <latch>
#include <locale>

#include "framework/core/clock.h"
#include "framework/core/eventdispatcher.h"
#include "framework/core/globals.h"
#include "framework/core/graphicalapplication.h"
#include "framework/core/logger.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/net/connection.h"
#include "framework/net/proxymanager.h"
#include "framework/platform/crashhandler.h"
#include "framework/platform/platform.h"

// Subsystems that are still being built join here as they land.
#include "framework/core/configmanager.h"
#include "framework/core/modules/modulemanager.h"
#include "framework/luaengine/luainterface.h"
#include "framework/luaengine/luavaluecasts.h"

#ifndef LUMORA_BUILD_TYPE
#define LUMORA_BUILD_TYPE "unknown"
#endif

namespace {

// Set by the signal handler, read by the main loop. Nothing else happens in
// the handler: posting an event allocates and takes locks.
std::atomic<int> pendingExitSignal{0};
// A signal is acted on once per process; later ones are ignored.
std::atomic<bool> exitSignalActedOn{false};

static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void exitSignalHandler(int signal)
{
    if (signal == SIGINT || signal == SIGTERM) pendingExitSignal.store(signal, std::memory_order_relaxed);
}

void installExitSignalHandlers()
{
    struct sigaction action
    {
    };
    action.sa_handler = exitSignalHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

void restoreExitSignalHandlers()
{
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
}

CrashHandler::BuildInfo buildInfo(const Application& app)
{
    // The handler copies the texts, so temporaries are fine here.
    static std::string version, compiler, arch, date, type, revision, commit;
    version = app.getVersion();
    compiler = app.getBuildCompiler();
    arch = app.getBuildArch();
    date = app.getBuildDate();
    type = app.getBuildType();
    revision = app.getBuildRevision();
    commit = app.getBuildCommit();
    return {version, compiler, arch, date, type, revision, commit};
}

// The pool's threads started before the crash handler: each takes one of these tasks, which
// holds it until every thread has one, and prepares its alternate stack.
void prepareWorkerThreads()
{
    const std::size_t threads = EventDispatcher::workerPoolSize();
    auto started = std::make_shared<std::latch>(static_cast<std::ptrdiff_t>(threads));
    for (std::size_t i = 0; i < threads; ++i) {
        const bool queued = postToThreadPool([started] {
            CrashHandler::prepareThread();
            started->arrive_and_wait();
        });
        if (!queued) started->count_down();
    }
    started->wait();
}

bool callAppEvent(std::string_view event)
{
    return g_lua.callGlobalField<bool>("g_app", event);
}

} // namespace

Application::~Application() = default;

void Application::setName(std::string_view name)
{
    m_name = name;
    CrashHandler::setAppName(m_name);
}

std::string Application::joinStartupOptions(const std::vector<std::string>& args, bool maskSecrets)
{
    std::string options;
    bool secretNext = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        options += ' ';
        if (maskSecrets && secretNext) {
            options += "***";
            secretNext = false;
        } else if (maskSecrets && arg.starts_with("--encrypt=")) {
            options += "--encrypt=***";
        } else {
            options += arg;
            secretNext = arg == "--encrypt";
        }
    }
    return options;
}

void Application::init(std::vector<std::string>& args, ApplicationContext* context)
{
    m_appContext.reset(context);

    installExitSignalHandlers();
    CrashHandler::install(m_name, buildInfo(*this));
    prepareWorkerThreads();

    std::locale::global(std::locale());

    g_dispatcher.init();
    g_textDispatcher.init();
    g_mainDispatcher.init();

    // The stored options are the masked ones too: scripts read and log them.
    const std::string options = joinStartupOptions(args, true);
    if (!options.empty()) g_logger.info("Startup options: {}", options);
    m_startupOptions = options;
    m_startupArgs = args;

    if (joinStartupOptions(args, false).find("-mobile") != std::string::npos)
        g_platform.setDevice({Platform::Mobile, Platform::Android});

    g_platform.setDelayedRunner(
        [](std::function<void()> task, int delay) { g_dispatcher.scheduleEvent(std::move(task), delay); });

    g_configs.init();
    g_configs.loadPublicConfig("config.ini");

    g_modules.setTaskRunner([](std::function<void()> task) { return postToThreadPool(std::move(task)); });

    g_lua.init();
    registerLuaFunctions();
    g_proxy.start();
}

void Application::deinit()
{
    callAppEvent("onTerminate");

    poll();
    basePoll();

    g_textDispatcher.shutdown();
    g_dispatcher.shutdown();
    g_mainDispatcher.shutdown();

    g_modules.unloadModules();
    g_modules.clear();

    g_lua.collectGarbage();
}

void Application::terminate()
{
    // The pool goes first: its tasks may still read files, configs or Lua
    // results, so nothing they use is torn down under them.
    destroyThreadPool();

    Connection::terminate();

    g_configs.terminate();

    g_resources.terminate();

    g_lua.terminate();
    g_proxy.terminate();

    m_terminated = true;
    restoreExitSignalHandlers();
}

void Application::basePoll()
{
    g_clock.update();
    Connection::poll();
    g_dispatcher.poll();
    Connection::poll();
    g_clock.update();
}

void Application::poll()
{
    basePoll();
}

void Application::exit()
{
    callAppEvent("onExit");
    m_stopping = true;
}

void Application::close()
{
    if (!callAppEvent("onClose")) exit();
}

void Application::restart()
{
    callAppEvent("onRestart");
    // The whole argument list, the program path included, follows the new process's own
    // path. A successor that cannot be started is the platform's to report: the exit stands.
    g_platform.spawnProcess(g_resources.getExecutablePath(), m_startupArgs);
    exit();
}

void Application::handleExitSignal()
{
    if (pendingExitSignal.load(std::memory_order_relaxed) == 0) return;
    pendingExitSignal.store(0, std::memory_order_relaxed);
    if (m_stopping || m_terminated || exitSignalActedOn.exchange(true)) return;
    g_dispatcher.addEvent([] { g_app.close(); });
}

std::string Application::getVersion() const
{
    return "4.x";
}

std::string Application::getBuildCommit() const
{
    return "desenv";
}

std::string Application::getBuildRevision() const
{
    return fmt::format("{:.3f}", 0.0);
}

std::string Application::getBuildCompiler() const
{
#if defined(__clang__)
    return fmt::format("clang {}.{}.{}", __clang_major__, __clang_minor__, __clang_patchlevel__);
#elif defined(__GNUC__)
    return fmt::format("gcc {}.{}.{}", __GNUC__, __GNUC_MINOR__, __GNUC_PATCHLEVEL__);
#else
    return "unknown";
#endif
}

std::string Application::getBuildDate() const
{
    // __DATE__ pads a one-digit day with a blank ("Dec  5 2026").
    std::string date = __DATE__;
    if (date.size() > 4 && date[4] == ' ') date[4] = '0';
    return date;
}

std::string Application::getBuildType() const
{
    return LUMORA_BUILD_TYPE;
}

std::string Application::getBuildArch() const
{
#if defined(__x86_64__)
    return "x64";
#elif defined(__aarch64__)
    return "arm64";
#elif defined(__i386__)
    return "x86";
#else
    return "unknown";
#endif
}
