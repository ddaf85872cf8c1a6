/*
 * Runs real Lua files through g_lua and checks how script names are resolved, compiled and
 * reported on failure. The fixture writes a small script tree to disk and mounts it with
 * g_resources, so the scripts see paths such as /modules/alpha. The scripts leave their trace in
 * the Lua global order, which the tests join into a string to see what ran and when. Stack height
 * is checked at the end of several tests, because a value left behind would shift the results of
 * later calls.
 */
#include <filesystem>
#include <fstream>

#include "framework/core/resources/resourcemanager.h"
#include "luatestfixture.h"

namespace fs = std::filesystem;

namespace {

// init.lua and a module tree in a real directory, mounted at the root of the
// virtual file system.
class LuaFilesTest : public LuaTest
{
protected:
    // The resource manager lives for the whole suite, so a test may add and remove its own search
    // path but must not terminate it.
    static void SetUpTestSuite() { g_resources.init(nullptr); }
    static void TearDownTestSuite() { g_resources.terminate(); }

    void SetUp() override
    {
        LuaTest::SetUp();
        m_root = fs::temp_directory_path() / fmt::format("lumora-lua-{}", ::getpid());
        // The process id keeps parallel runs apart, but tests in one process share the directory
        // name, so leftovers of an aborted run have to go first.
        fs::remove_all(m_root);
        write("init.lua", "order = { 'init' }\n"
                          "dofile('modules/alpha/init')\n");
        // The names here are relative to /modules/alpha, not to the root, and mix forms with and
        // without the .lua extension.
        write("modules/alpha/init.lua", "table.insert(order, 'alpha')\n"
                                        "local helper = require('helper')\n"
                                        "helperValue = helper.value\n"
                                        "dofile('sub/one.lua')\n"
                                        "alphaLoader = loadfile('helper')\n");
        write("modules/alpha/helper.lua", "table.insert(order, 'helper')\n"
                                          "return { value = 'from alpha' }\n");
        write("modules/alpha/sub/one.lua", "table.insert(order, 'one')\n");
        write("modules/alpha/sub/two.lua", "table.insert(order, 'two')\n");
        write("modules/alpha/sub/deeper/three.lua", "table.insert(order, 'three')\n");
        write("modules/alpha/sub/notes.txt", "not lua\n");
        write("broken.lua", "return +\n");
        write("failing.lua", "error('failing at run time')\n");
        write("results.lua", "return 1, 2, 3\n");
        // Mounted after the files are written; a failed mount ends the test here instead of as
        // confusing script errors later.
        ASSERT_TRUE(g_resources.addSearchPath(m_root.string(), true));
    }

    void TearDown() override
    {
        // Unmount before deleting, so the search path never points at a directory that is gone.
        g_resources.removeSearchPath(m_root.string());
        fs::remove_all(m_root);
        LuaTest::TearDown();
    }

    void write(const std::string& name, const std::string& contents)
    {
        const fs::path path = m_root / name;
        fs::create_directories(path.parent_path());
        // The temporary stream closes at the end of the statement, so the contents are on disk
        // before a script can read them.
        std::ofstream(path, std::ios::binary) << contents;
    }

    fs::path m_root;
};

TEST_F(LuaFilesTest, InitScriptRunsModulesWithRelativeDofileAndRequire)
{
    ASSERT_TRUE(g_lua.safeRunScript("/init.lua"));
    // A second 'helper' at the end would mean that loadfile had run the chunk instead of just
    // compiling it.
    EXPECT_EQ(runString("return table.concat(order, ' ')"), "init alpha helper one");
    EXPECT_EQ(runString("return helperValue"), "from alpha");
    // loadfile compiles without running; the chunk keeps the resolved file name.
    EXPECT_TRUE(runBool("return type(alphaLoader) == 'function'"));
    g_lua.getGlobal("alphaLoader");
    EXPECT_EQ(g_lua.functionSourcePath(), "/modules/alpha");
    // An empty stack shows that functionSourcePath also took the function off.
    EXPECT_EQ(g_lua.getTop(), 0);
}

TEST_F(LuaFilesTest, LoadScriptResolvesNamesAndAddsTheExtension)
{
    g_lua.loadScript("results");
    // A result count of -1 keeps whatever the script returns, here 1, 2 and 3, so three values
    // must be popped.
    EXPECT_EQ(g_lua.safeCall(0, -1), 3);
    g_lua.pop(3);
    EXPECT_EQ(runString("return select('#', dofile('/results'))"), "3");
    EXPECT_EQ(g_lua.getTop(), 0);
}

TEST_F(LuaFilesTest, DofilesRunsTheLuaFilesOfADirectoryInOrder)
{
    run("order = {}; dofiles('/modules/alpha/sub')");
    // notes.txt is skipped for its extension and deeper/three.lua because the walk is not
    // recursive by default.
    EXPECT_EQ(runString("return table.concat(order, ' ')"), "one two");
    run("order = {}; dofiles('/modules/alpha/sub', true)");
    // With recursion on, the subdirectory comes before the files beside it.
    EXPECT_EQ(runString("return table.concat(order, ' ')"), "three one two");
    // The third argument narrows the files by name: 'tw' occurs in two.lua but not in one.lua or
    // three.lua.
    run("order = {}; dofiles('/modules/alpha/sub', true, 'tw')");
    EXPECT_EQ(runString("return table.concat(order, ' ')"), "two");
}

TEST_F(LuaFilesTest, FileErrorsReachTheCallerAndTheStateStaysUsable)
{
    EXPECT_FALSE(g_lua.safeRunScript("broken.lua"));
    EXPECT_EQ(loggedCount("Failed to load script 'broken.lua': LUA ERROR: "), 1);
    EXPECT_FALSE(g_lua.safeRunScript("/missing.lua"));
    EXPECT_EQ(loggedCount("Failed to load script '/missing.lua': unable to open file"), 1);

    const std::string runtime = runString("local ok, err = pcall(dofile, 'failing'); return err");
    EXPECT_NE(runtime.find("failing at run time"), std::string::npos) << runtime;
    const std::string compile = runString("local ok, err = pcall(loadfile, 'broken'); return err");
    EXPECT_TRUE(compile.starts_with("LUA ERROR: ")) << compile;
    const std::string missing = runString("local ok, err = pcall(require, 'nowhere'); return err");
    EXPECT_NE(missing.find("\n\tunable to open file '/nowhere.lua'"), std::string::npos) << missing;
    // The root holds both broken.lua and failing.lua, so walking it has to raise an error that
    // pcall can catch.
    const std::string walk = runString("local ok, err = pcall(dofiles, '/'); return err");
    EXPECT_NE(walk.find("LUA ERROR: "), std::string::npos) << walk;

    EXPECT_TRUE(g_lua.safeRunScript("/init.lua"));
    EXPECT_EQ(g_lua.getTop(), 0);
    EXPECT_EQ(g_lua.getCppCallbackDepth(), 0);
}

TEST_F(LuaFilesTest, RelativeNamesFollowTheRunningCoroutine)
{
    // The chunk runs on the coroutine's own stack, so 'helper' can be found only if the relative
    // name is resolved from there and not from the main state. order is set first because the
    // module appends to it and the root init.lua is not run here.
    run(R"(
        order = {}
        local chunk = loadfile('/modules/alpha/init.lua')
        local co = coroutine.create(function() chunk() coroutine.yield(helperValue) end)
        local ok, value = coroutine.resume(co)
        assert(ok, value)
        result = value
    )");
    EXPECT_EQ(runString("return result"), "from alpha");
}

} // namespace
