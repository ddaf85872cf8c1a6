/*
 * Tests the module manager against real files: .klmod descriptions and Lua scripts are written to
 * a temporary directory, mounted at the virtual root, discovered, and then loaded, reloaded or
 * unloaded. Scripts and hooks append to a Lua table, so one string tells what ran and in which
 * order, while failures are looked up in the log. The resource manager lives for a whole suite;
 * modules and mount are undone after each test. A second fixture adds the event dispatcher, whose
 * polls drive the auto-reload checks.
 */
#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "framework/core/clock.h"
#include "framework/core/eventdispatcher.h"
#include "framework/core/modules/modulemanager.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/luaengine/luatestfixture.h"
#include "framework/platform/platform.h"
#include "framework/platform/tempdir.h"

namespace {

using testing_fs::TempDir;
using testing_fs::writeText;

// A module tree in a temporary directory mounted at the root of the virtual
// file system. Scripts record what ran in the global table `events`.
class ModulesTest : public LuaTest
{
protected:
    // Static functions are hidden, not overridden, by those of a derived fixture, so a fixture
    // with its own pair has to call these itself.
    static void SetUpTestSuite() { g_resources.init(nullptr); }
    static void TearDownTestSuite() { g_resources.terminate(); }

    void SetUp() override
    {
        LuaTest::SetUp();
        // A failed assertion here keeps the test body from running, so no test goes on without its
        // files mounted.
        ASSERT_TRUE(g_resources.addSearchPath(m_root.path().string(), true));
        run("events = {}");
    }
    void TearDown() override
    {
        // Unloading comes first because it runs the onUnload hooks, which still need the modules,
        // the mounted files and the Lua state. LuaTest takes the state down last.
        g_modules.unloadModules();
        g_modules.clear();
        g_resources.removeSearchPath(m_root.path().string());
        LuaTest::TearDown();
    }

    void write(const std::string& name, const std::string& text) { writeText(m_root / name, text); }

    // A module in /<name>/<name>.klmod whose script and hooks record events.
    // `keys` holds extra description lines, each indented by two blanks.
    void writeModule(const std::string& name, const std::string& keys = "")
    {
        // For "base" the hooks record base:onLoad and base:onUnload. The extra keys are placed
        // between the name and the hooks, so they have to end with a line break of their own.
        write(name + "/" + name + ".klmod", "Module\n"
                                            "  name: " +
                                                name + "\n" + keys + "  @onLoad: table.insert(events, '" + name +
                                                ":onLoad')\n"
                                                "  @onUnload: table.insert(events, '" +
                                                name + ":onUnload')\n");
    }
    // The event is pasted into a Lua string in single quotes, so it must not contain one itself.
    void writeRecorder(const std::string& file, const std::string& event)
    {
        write(file, "table.insert(events, '" + event + "')\n");
    }

    // Reading also empties the table, so each call returns just what has happened since the
    // previous one.
    std::string events() { return runString("local e = table.concat(events, ' ') events = {} return e"); }

    // Lists the modules in the manager's order with a star behind the loaded ones: "idle core*"
    // means that idle comes first and is not loaded, while core is.
    static std::string names(const std::deque<ModulePtr>& modules)
    {
        std::string out;
        for (const ModulePtr& module : modules)
            out += (out.empty() ? "" : " ") + module->getName() + (module->isLoaded() ? "*" : "");
        return out;
    }

    TempDir m_root;
};

TEST_F(ModulesTest, DiscoveryReadsDescriptionsInTopLevelDirectories)
{
    write("alpha/alpha.klmod", "Module\n"
                               "  name: alpha\n"
                               "  description: first\n"
                               "  autoload: true\n"
                               "  autoload-priority: 20\n"
                               "  reloadable: false\n"
                               "  dependencies: [beta]\n"
                               "  load-later:\n"
                               "    - gamma\n"
                               "  scripts: [alpha, /shared/tool.lua]\n");
    writeModule("beta");
    // Apart from beta, none of these files may yield a module: hidden lies two directories deep,
    // nameless has no name, typo gives yes where a boolean is wanted, notes holds no description,
    // and top.klmod lies in the root itself.
    write("deep/nested/hidden.klmod", "Module\n  name: hidden\n");
    write("nameless/nameless.klmod", "Module\n  description: no name\n");
    write("typo/typo.klmod", "Module\n  name: typo\n  enabled: yes\n");
    write("notes/readme.txt", "not a module\n");
    write("top.klmod", "Module\n  name: top\n");

    g_modules.discoverModules();
    EXPECT_EQ(names(g_modules.getModules()), "alpha beta");
    const ModulePtr alpha = g_modules.getModule("alpha");
    ASSERT_TRUE(alpha);
    EXPECT_EQ(alpha->getDescription(), "first");
    // Without an author key the getter answers none; likewise the missing priority of beta is
    // reported as 9999.
    EXPECT_EQ(alpha->getAuthor(), "none");
    EXPECT_EQ(alpha->getAutoLoadPriority(), 20);
    EXPECT_TRUE(alpha->isAutoLoad());
    EXPECT_FALSE(alpha->isReloadble());
    EXPECT_FALSE(alpha->isSandboxed());
    EXPECT_EQ(alpha->getDependencies(), std::vector<std::string>{"beta"});
    EXPECT_EQ(alpha->getLoadLaterModules(), std::vector<std::string>{"gamma"});
    // A relative script gets the directory of its description in front, an absolute one stays as
    // it is, and the .lua ending is cut off: alpha becomes /alpha/alpha and /shared/tool.lua
    // becomes /shared/tool.
    EXPECT_EQ(alpha->getScripts(), (std::vector<std::string>{"/alpha/alpha", "/shared/tool"}));
    EXPECT_EQ(g_modules.getModule("beta")->getAutoLoadPriority(), 9999);

    EXPECT_EQ(loggedCount("Unable to discover module from file '/nameless/nameless.klmod': "), 1);
    EXPECT_EQ(loggedCount("child node with tag 'name' not found"), 1);
    EXPECT_EQ(loggedCount("Unable to discover module from file '/typo/typo.klmod': "), 1);

    // Running discovery again adds no module; the description is read again and its
    // lists collect their entries a second time.
    g_modules.discoverModules();
    EXPECT_EQ(names(g_modules.getModules()), "alpha beta");
    EXPECT_EQ(alpha->getScripts(),
              (std::vector<std::string>{"/alpha/alpha", "/shared/tool", "/alpha/alpha", "/shared/tool"}));
    EXPECT_EQ(alpha->getDependencies(), (std::vector<std::string>{"beta", "beta"}));
    EXPECT_EQ(alpha->getLoadLaterModules(), (std::vector<std::string>{"gamma", "gamma"}));
}

TEST_F(ModulesTest, ASecondFileOfTheSameNameUpdatesTheModule)
{
    write("one/one.klmod", "Module\n  name: shared\n  version: 1\n  scripts: [a]\n");
    write("two/two.klmod", "Module\n  name: shared\n  version: 2\n  scripts: [b]\n");
    g_modules.discoverModules();
    EXPECT_EQ(names(g_modules.getModules()), "shared");
    const ModulePtr module = g_modules.getModule("shared");
    // A module is identified by its name, not by its directory. The later file overwrites single
    // values such as the version, while lists grow, and each script keeps the directory of the
    // file that named it.
    EXPECT_EQ(module->getVersion(), "2");
    EXPECT_EQ(module->getScripts(), (std::vector<std::string>{"/one/a", "/two/b"}));
}

TEST_F(ModulesTest, DependenciesLoadFirstAndLoadLaterModulesAfter)
{
    writeModule("app", "  dependencies: [core]\n  load-later: [extra, missing]\n  scripts: [main]\n");
    writeModule("core", "  scripts: [core.lua]\n");
    write("core/core.lua", "table.insert(events, 'core:script:' .. currentModuleName())\n");
    writeModule("extra");
    writeModule("idle");
    g_modules.discoverModules();

    // Lets a Lua script ask which module the manager regards as current. The returned 1 is the
    // number of values left on the Lua stack for the caller.
    g_lua.pushCppFunction([](LuaInterface* lua) {
        const ModulePtr current = g_modules.getCurrentModule();
        lua->pushString(current ? current->getName() : "none");
        return 1;
    });
    g_lua.setGlobal("currentModuleName");
    // Written after the discovery on purpose: discovery takes down the script's path, and the file
    // itself is not needed until the load.
    write("app/main.lua", "table.insert(events, 'app:script:' .. currentModuleName())\n");
    ASSERT_TRUE(g_modules.getModule("app")->load());
    // The dependency's load ends by clearing the current module, before app's scripts run.
    EXPECT_EQ(events(), "core:script:core core:onLoad app:script:none app:onLoad extra:onLoad");
    EXPECT_EQ(loggedCount("Unable to find module 'missing' required by 'app'"), 1);
    // Not loaded first, then in the order their loading finished.
    EXPECT_EQ(names(g_modules.getModules()), "idle core* app* extra*");
    EXPECT_FALSE(g_modules.getCurrentModule());
    EXPECT_TRUE(runBool("return require('app') == package.loaded.app and type(package.loaded.app) == 'table'"));

    // app is loaded and depends on core, so core has to stay, while nothing depends on app.
    EXPECT_FALSE(g_modules.getModule("core")->canUnload());
    EXPECT_TRUE(g_modules.getModule("app")->canUnload());
    // This is true for a module that others need, not for one that has needs: core itself lists no
    // dependencies.
    EXPECT_TRUE(g_modules.getModule("core")->isDependent());
}

TEST_F(ModulesTest, DependencyProblemsFailTheLoad)
{
    writeModule("selfish", "  dependencies: [selfish]\n");
    writeModule("lonely", "  dependencies: [nowhere]\n");
    writeModule("ping", "  dependencies: [pong]\n");
    writeModule("pong", "  dependencies: [ping]\n");
    // A cycle that does not pass through the module being loaded.
    writeModule("head", "  dependencies: [loop1]\n");
    // Loading head leads to loop1, then loop2, then loop1 again. Comparing just with the module
    // first asked for, head, would miss this ring and recurse without end.
    writeModule("loop1", "  dependencies: [loop2]\n");
    writeModule("loop2", "  dependencies: [loop1]\n");
    writeModule("broken", "  scripts: [broken]\n");
    write("broken/broken.lua", "table.insert(events, 'broken:script') error('broken script')\n");
    writeModule("user", "  dependencies: [broken]\n");
    g_modules.discoverModules();

    struct Case
    {
        const char* module;
        const char* error;
    };
    const Case cases[] = {
        {"selfish", "Unable to load module 'selfish': cannot depend on itself"},
        {"lonely", "Unable to load module 'lonely': dependency 'nowhere' was not found"},
        {"ping", "Unable to load module 'ping': dependency 'pong' is recursively depending on itself"},
        {"head", "Unable to load module 'loop1': dependency 'loop2' is recursively depending on itself"},
        {"head", "Unable to load module 'head': dependency 'loop1' has failed to load"},
        {"user", "Unable to load module 'broken': LUA ERROR:"},
        {"user", "Unable to load module 'user': dependency 'broken' has failed to load"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        const ModulePtr module = g_modules.getModule(c.module);
        ASSERT_TRUE(module);
        // Moves the start of the count to the end of the log, so each case sees its own messages
        // only. Otherwise the repeated loads of head and user would be counted together.
        m_logMark = g_logger.history().size();
        EXPECT_FALSE(module->load());
        EXPECT_EQ(loggedCount(c.error), 1) << lastLog();
        EXPECT_FALSE(module->isLoaded());
        EXPECT_FALSE(g_modules.getCurrentModule());
        // A failed load may leave nothing behind here, or a later require would hand out a module
        // that never finished loading.
        EXPECT_TRUE(runBool(std::string("return package.loaded['") + c.module + "'] == nil"));
    }
    // What a failing script did before the error stays done; no hook ran.
    EXPECT_EQ(events(), "broken:script broken:script");
}

TEST_F(ModulesTest, ScriptsListsAndDirectoryPatterns)
{
    writeModule("kit", "  scripts:\n"
                       "    - lib/b\n"
                       "    - lib/*\n"
                       "    - more/*.lua\n"
                       "    - lib/b.lua\n");
    writeRecorder("kit/lib/a.lua", "a");
    writeRecorder("kit/lib/b.lua", "b");
    writeRecorder("kit/lib/sub/c.lua", "c");
    write("kit/lib/notes.txt", "not lua\n");
    writeRecorder("kit/more/d.lua", "d");
    writeRecorder("kit/.hidden.lua", "hidden");
    g_modules.discoverModules();

    const ModulePtr kit = g_modules.getModule("kit");
    EXPECT_EQ(kit->getScripts(),
              (std::vector<std::string>{"/kit/lib/b", "/kit/lib/a", "/kit/lib/sub/c", "/kit/more/d", "/kit/lib/b"}));
    ASSERT_TRUE(kit->load());
    // The scripts run in list order, so b runs twice, and the hook comes after the last of them.
    EXPECT_EQ(events(), "b a c d b kit:onLoad");
}

TEST_F(ModulesTest, SandboxedModulesKeepTheirGlobalsApart)
{
    write("sandy/sandy.klmod", "Module\n"
                               "  name: sandy\n"
                               "  sandboxed: true\n"
                               "  scripts: [sandy]\n"
                               "  @onLoad: |\n"
                               "    hooked = secret\n"
                               "    table.insert(events, 'sandy:onLoad')\n"
                               "  @onUnload: table.insert(events, 'sandy:onUnload')\n");
    // Reading print shows that the engine's globals can be reached from the sandbox, while the
    // assignment to secret must stay inside it.
    write("sandy/sandy.lua", "secret = 'hidden'\n"
                             "table.insert(events, 'sandy:' .. type(print))\n");
    write("open/open.klmod", "Module\n"
                             "  name: open\n"
                             "  scripts: [open]\n"
                             "  @onLoad: shown = 'visible'\n");
    write("open/open.lua", "openScript = true\n");
    g_modules.discoverModules();

    const ModulePtr sandy = g_modules.getModule("sandy");
    ASSERT_TRUE(sandy->load());
    ASSERT_TRUE(g_modules.getModule("open")->load());
    EXPECT_EQ(events(), "sandy:function sandy:onLoad");
    // The sandbox table is what require returns, so other code can reach the module's globals
    // through it and in no other way tried here.
    EXPECT_TRUE(runBool("return secret == nil and require('sandy').secret == 'hidden'"));
    // The hook runs in the same sandbox as the script: it can read secret, and the new global
    // hooked stays there too.
    EXPECT_TRUE(runBool("return hooked == nil and require('sandy').hooked == 'hidden'"));
    EXPECT_TRUE(runBool("return shown == 'visible' and openScript == true"));
    // Globals of the engine are the real ones again after a sandboxed load.
    EXPECT_TRUE(runBool("return getfenv(0) == _G"));

    sandy->unload();
    EXPECT_EQ(events(), "sandy:onUnload");
    // After the unload the name is gone from package.loaded, and require finds nothing to return.
    EXPECT_TRUE(runBool("return package.loaded.sandy == nil and not pcall(require, 'sandy')"));
    // Puts the sandbox table on the Lua stack. The nil on top makes next begin with the first key,
    // so false means the table has no entry at all. A failed next removes the nil, and the pop
    // below takes the table itself.
    sandy->getSandbox(&g_lua);
    g_lua.pushNil();
    EXPECT_FALSE(g_lua.next(-2)) << "the sandbox is emptied on unload";
    g_lua.pop();

    // The emptied sandbox has to work a second time: the script needs the engine's globals again,
    // and its own must stay apart as before.
    ASSERT_TRUE(sandy->load());
    EXPECT_TRUE(runBool("return secret == nil and require('sandy').secret == 'hidden'"));
}

TEST_F(ModulesTest, UnloadAndReloadKeepDependencyOrder)
{
    // The chain is top on mid on base; fixed stands alone and may not be reloaded.
    writeModule("base");
    writeModule("mid", "  dependencies: [base]\n");
    writeModule("top", "  dependencies: [mid]\n");
    writeModule("fixed", "  reloadable: false\n");
    g_modules.discoverModules();
    ASSERT_TRUE(g_modules.getModule("top")->load());
    ASSERT_TRUE(g_modules.getModule("fixed")->load());
    EXPECT_EQ(events(), "base:onLoad mid:onLoad top:onLoad fixed:onLoad");

    g_modules.reloadModules();
    // Dependents go before what they need and come back after it, so no loaded module is ever
    // without its dependency. There is no entry for fixed, which is left alone.
    EXPECT_EQ(events(), "top:onUnload mid:onUnload base:onUnload base:onLoad mid:onLoad top:onLoad");
    EXPECT_EQ(names(g_modules.getModules()), "fixed* base* mid* top*");

    // Nothing depends on top, so reloading it leaves mid and base untouched.
    EXPECT_TRUE(g_modules.getModule("top")->reload());
    EXPECT_EQ(events(), "top:onUnload top:onLoad");

    // unload does not ask about dependents; unloadModules walks front to back.
    g_modules.unloadModules();
    EXPECT_EQ(events(), "fixed:onUnload base:onUnload mid:onUnload top:onUnload");
    // An unloaded module moves to the front of the list. Taking fixed, base, mid and top in turn
    // therefore ends in the reverse order.
    EXPECT_EQ(names(g_modules.getModules()), "top mid base fixed");
}

TEST_F(ModulesTest, FailingUnloadCodeIsLoggedAndTheUnloadGoesOn)
{
    // The module is sandboxed so that the failing hook runs with a changed global environment,
    // which has to be put back although the hook ended in an error.
    write("sticky/sticky.klmod", "Module\n"
                                 "  name: sticky\n"
                                 "  sandboxed: true\n"
                                 "  @onUnload: error('cannot let go')\n");
    g_modules.discoverModules();
    const ModulePtr sticky = g_modules.getModule("sticky");
    ASSERT_TRUE(sticky->load());
    sticky->unload();
    EXPECT_EQ(loggedCount("Unable to unload module 'sticky': "), 1);
    EXPECT_FALSE(sticky->isLoaded());
    // If the environment were not restored, the globals of later scripts would end up in this
    // module's sandbox.
    EXPECT_TRUE(runBool("return package.loaded.sticky == nil and getfenv(0) == _G"));
}

TEST_F(ModulesTest, AutoLoadTakesPrioritiesUpToTheLimit)
{
    // With a limit of 1000, late stays out because its missing priority counts as 9999, while
    // fourth is in with exactly 1000. manual has priority 1 but no autoload flag. second and third
    // share 500, so equal priorities must not replace each other, and the failure of third must
    // not keep fourth from loading.
    write("a/a.klmod", "Module\n  name: late\n  autoload: true\n  @onLoad: table.insert(events, 'late')\n");
    write("b/b.klmod", "Module\n  name: second\n  autoload: true\n  autoload-priority: 500\n"
                       "  @onLoad: table.insert(events, 'second')\n");
    write("c/c.klmod", "Module\n  name: first\n  autoload: true\n  autoload-priority: 10\n"
                       "  @onLoad: table.insert(events, 'first')\n");
    write("d/d.klmod", "Module\n  name: third\n  autoload: true\n  autoload-priority: 500\n"
                       "  @onLoad: error('third fails')\n");
    write("e/e.klmod", "Module\n  name: fourth\n  autoload: true\n  autoload-priority: 1000\n"
                       "  @onLoad: table.insert(events, 'fourth')\n");
    write("f/f.klmod", "Module\n  name: manual\n  autoload-priority: 1\n  @onLoad: table.insert(events, 'manual')\n");
    g_modules.discoverModules();
    g_modules.autoLoadModules(1000);
    EXPECT_EQ(events(), "first second fourth");
    EXPECT_EQ(loggedCount("Unable to load module 'third': "), 1);
    EXPECT_FALSE(g_modules.getModule("late")->isLoaded());
}

TEST_F(ModulesTest, DisabledModulesAndOtherDevicesStayUnloaded)
{
    // The device is global, so it is saved here and put back at the end. The fixed value makes the
    // result independent of the machine running the test.
    const Platform::Device device = g_platform.getDevice();
    g_platform.setDevice({Platform::Desktop, Platform::Linux});
    struct Case
    {
        const char* name;
        const char* keys;
        bool loads;
    };
    // One matching entry in the list is enough, as in either. desktop without a system fits every
    // desktop, and an entry with an unknown device type does not keep the module from loading.
    const Case cases[] = {
        {"disabled", "  enabled: false\n", false},
        {"otheros", "  devices: [desktop:windows]\n", false},
        {"mobileonly", "  devices: [mobile]\n", false},
        {"anyos", "  devices: [desktop]\n", true},
        {"unknowntype", "  devices: [fridge:linux]\n", true},
        {"either", "  devices: [mobile:android, desktop:linux]\n", true},
    };
    for (const Case& c : cases) writeModule(c.name, c.keys);
    g_modules.discoverModules();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ModulePtr module = g_modules.getModule(c.name);
        ASSERT_TRUE(module);
        // A module that is disabled or meant for another device does not count as a failure: load
        // answers true, and isLoaded is what tells the cases apart.
        EXPECT_TRUE(module->load());
        EXPECT_EQ(module->isLoaded(), c.loads);
    }
    g_platform.setDevice(device);
}

TEST_F(ModulesTest, EnsureModuleLoadedEndsTheProgramWhenItCannotLoad)
{
    writeModule("needed");
    writeModule("failing", "  dependencies: [nowhere]\n");
    g_modules.discoverModules();
    g_modules.ensureModuleLoaded("needed");
    EXPECT_TRUE(g_modules.getModule("needed")->isLoaded());

    // The child process runs this test from its start up to the statement, so the module files are
    // written and discovered there as well.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // absent was never discovered, whereas failing is known but has a dependency that does not
    // exist. Both have to end the process with the same code.
    EXPECT_EXIT(g_modules.ensureModuleLoaded("absent"), ::testing::ExitedWithCode(255),
                "Unable to load 'absent' module");
    EXPECT_EXIT(g_modules.ensureModuleLoaded("failing"), ::testing::ExitedWithCode(255),
                "Unable to load 'failing' module");
}

// Auto-reload runs on g_dispatcher: the test polls it as the logic loop would.
class ModulesAutoReloadTest : public ModulesTest
{
protected:
    // Hides the function of the base fixture, which therefore has to be called by hand; without it
    // the resource manager would not be started.
    static void SetUpTestSuite()
    {
        ModulesTest::SetUpTestSuite();
        g_clock.update();
        g_dispatcher.init(2);
    }
    static void TearDownTestSuite()
    {
        // The dispatcher goes first, so that no check still waiting in it can run once the
        // resource manager is gone.
        g_dispatcher.shutdown();
        ModulesTest::TearDownTestSuite();
    }

    // Polls until the log holds `count` lines with the text; false after the limit.
    bool pollUntilLogged(std::string_view text, int count, std::chrono::milliseconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            // The dispatcher compares deadlines with the cached clock. Without this update time
            // would stand still for it, and no check would ever fall due.
            g_clock.update();
            g_dispatcher.poll();
            if (loggedCount(text) >= count) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
};

TEST_F(ModulesAutoReloadTest, ATouchedFileReloadsItsModuleOnePerCheck)
{
    writeModule("red", "  scripts: [red]\n");
    writeRecorder("red/red.lua", "red:script");
    writeModule("blue", "  scripts: [blue]\n");
    writeRecorder("blue/blue.lua", "blue:script");
    writeModule("pinned", "  reloadable: false\n");
    // The directory is called pack, not ghost, so no file is found under the module's own name and
    // the watcher has nothing to look at.
    write("pack/ghost.klmod", "Module\n  name: ghost\n");
    g_modules.discoverModules();
    ASSERT_TRUE(g_modules.getModule("red")->load());
    // Throws away what loading red has recorded, so that the next reading shows the reloads alone.
    events();

    g_modules.enableAutoReload();
    EXPECT_TRUE(g_modules.isAutoReloadEnabled());
    EXPECT_EQ(loggedCount("ERROR: unable to find any file for module(ghost)"), 1);
    EXPECT_EQ(loggedCount("ERROR: unable to find any file for module(pinned)"), 0);

    // Nothing changed: checks come and go without a reload.
    EXPECT_FALSE(pollUntilLogged("Reloading ", 1, std::chrono::milliseconds(700)));

    // File times are whole seconds: move them clearly into the future.
    const time_t later = std::time(nullptr) + 100;
    // blue stands before red in the list, because modules not yet loaded come ahead of the loaded
    // ones. It should be the first to be reloaded although both files change.
    testing_fs::setMtime(m_root / "blue/blue.lua", later);
    // Here the description is touched and not a script: both kinds of file count as a change.
    testing_fs::setMtime(m_root / "red/red.klmod", later);
    ASSERT_TRUE(pollUntilLogged("Reloading ", 1, std::chrono::seconds(3)));
    EXPECT_EQ(loggedCount("Reloading blue"), 1) << "modules are checked in list order";
    EXPECT_EQ(loggedCount("Reloading red"), 0) << "one module per check";
    // A module that was not loaded is loaded by its reload.
    EXPECT_EQ(events(), "blue:script blue:onLoad");
    EXPECT_TRUE(g_modules.getModule("blue")->isLoaded());

    // The change in red was passed over by the check that reloaded blue, so it must still be
    // noticed by a later one.
    ASSERT_TRUE(pollUntilLogged("Reloading red", 1, std::chrono::seconds(3)));
    EXPECT_EQ(events(), "red:onUnload red:script red:onLoad");

    // The new times were taken: no further reload.
    EXPECT_FALSE(pollUntilLogged("Reloading ", 3, std::chrono::milliseconds(700)));

    // A second call that set up the watching again would report ghost once more.
    g_modules.enableAutoReload();
    EXPECT_EQ(loggedCount("ERROR: unable to find any file for module(ghost)"), 1) << "enabled once";
}

// The check reads the resource manager and the modules' files on a worker: clearing the
// modules must end the checks and wait for one that is under way.
TEST_F(ModulesAutoReloadTest, ClearStopsTheChecksAndWaitsForARunningOne)
{
    writeModule("red", "  scripts: [red]\n");
    writeRecorder("red/red.lua", "red:script");
    g_modules.discoverModules();
    std::function<void()> check;
    // Takes the place of the worker pool: the task is kept and not run, so the test decides when
    // it starts. Returning true tells the manager that the task was accepted, so it regards the
    // check as under way.
    g_modules.setTaskRunner([&](std::function<void()> task) {
        check = std::move(task);
        return true;
    });
    g_modules.enableAutoReload();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!check && std::chrono::steady_clock::now() < end) {
        g_clock.update();
        g_dispatcher.poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(check) << "no check was queued";

    // The worker gets to the check only a little later.
    std::atomic<bool> started{false};
    // clear is called while this thread is still asleep, about 50 ms before the check begins. It
    // has to block until check() has finished; if it returned early, started would still be false.
    std::thread worker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        started = true;
        check();
    });
    g_modules.clear();
    EXPECT_TRUE(started) << "clear returned before the running check ended";
    EXPECT_FALSE(g_modules.isAutoReloadEnabled());
    // The thread uses check and started by reference, so it has to end before these locals do.
    worker.join();
    // The installed runner refers to check, a local of this test, so it is taken out before that
    // variable goes out of scope.
    g_modules.setTaskRunner({});
}

} // namespace
