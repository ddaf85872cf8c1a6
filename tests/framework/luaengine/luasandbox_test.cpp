/*
 * Loads sandboxed modules from a temporary directory and checks that their globals stay apart,
 * then checks that native objects made in one Lua state do not disturb the next one. The fixture
 * mounts the directory once the base fixture has made a fresh state, and takes modules and mount
 * away before that state ends. Both tests work on the process-wide g_lua, and module files have to
 * be written before discovery.
 */
#include <memory>
#include <string>

#include "framework/core/modules/module.h"
#include "framework/core/modules/modulemanager.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/platform/tempdir.h"
#include "luatestfixture.h"

namespace {

using testing_fs::TempDir;
using testing_fs::writeText;

class LuaSandboxTest : public LuaTest
{
protected:
    static void SetUpTestSuite() { g_resources.init(nullptr); }
    static void TearDownTestSuite() { g_resources.terminate(); }
    void SetUp() override
    {
        LuaTest::SetUp();
        ASSERT_TRUE(g_resources.addSearchPath(m_root.path().string(), true));
    }
    void TearDown() override
    {
        // Modules go first, while the Lua state and the mounted directory they came from are both
        // still there.
        g_modules.unloadModules();
        g_modules.clear();
        g_resources.removeSearchPath(m_root.path().string());
        LuaTest::TearDown();
    }

    // The texts held by numbered registry references, sorted.
    std::string registryStrings()
    {
        return runString("local refs = {} for k, v in pairs(debug.getregistry()) do "
                         "if type(k) == 'number' and type(v) == 'string' then refs[#refs + 1] = v end end "
                         "table.sort(refs) return table.concat(refs, ',')");
    }

    TempDir m_root;
};

TEST_F(LuaSandboxTest, ASandboxedModuleLoadedByAnotherReturnsToTheOuterSandbox)
{
    writeText(m_root / "outer/outer.klmod", "Module\n  name: outer\n  sandboxed: true\n  scripts: [first, second]\n");
    writeText(m_root / "outer/first.lua", "g_modules.ensureModuleLoaded('inner')\n");
    // Runs after the nested load, so this global shows whose sandbox is current once inner has
    // finished.
    writeText(m_root / "outer/second.lua", "afterInner = true\n");
    writeText(m_root / "inner/inner.klmod", "Module\n  name: inner\n  sandboxed: true\n  scripts: [inner]\n");
    writeText(m_root / "inner/inner.lua", "innerGlobal = true\n");
    // Only the one function that first.lua calls is bound, so the nested load starts from inside
    // outer's script.
    g_lua.registerSingletonClass("g_modules");
    g_lua.getGlobal("g_modules");
    g_lua.pushCppFunction([](LuaInterface*) {
        g_modules.ensureModuleLoaded("inner");
        return 0;
    });
    g_lua.setField(-2, "ensureModuleLoaded");
    g_lua.pop();
    g_modules.discoverModules();

    ASSERT_TRUE(g_modules.getModule("outer")->load());
    EXPECT_TRUE(runBool("return afterInner == nil and innerGlobal == nil"));
    EXPECT_TRUE(runBool("return package.loaded.outer.afterInner == true and package.loaded.inner.innerGlobal == true"));
    EXPECT_TRUE(runBool("return package.loaded.outer.innerGlobal == nil"));
}

TEST_F(LuaSandboxTest, ObjectsOutlivingTheStateLeaveTheNextStatesReferencesAlone)
{
    // Made in the first state: a module's sandbox and an object's fields table.
    auto module = std::make_shared<Module>("old");
    auto object = std::make_shared<LuaObject>();
    push_luavalue(object);
    g_lua.pop();
    object->setLuaField("x", 1);

    g_lua.terminate();
    g_lua.init();
    // References of the new state, numbered like the old ones.
    for (int i = 0; i < 8; ++i) {
        g_lua.pushString("value " + std::to_string(i));
        g_lua.ref();
    }
    const std::string before = registryStrings();
    // Eight texts of 8 characters joined without a last comma give 8 * 8 - 1 = 63, so the registry
    // holds no further text under a number.
    EXPECT_EQ(before.size(), std::string("value 0,").size() * 8 - 1);
    EXPECT_FALSE(object->hasFieldsTable());
    // The old objects are destroyed while the new state is live; releasing an old reference number
    // here would free one of the eight texts and change the list.
    module.reset();
    object.reset();
    EXPECT_EQ(registryStrings(), before);
}

} // namespace
