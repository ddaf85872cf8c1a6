/*
 * Drives the shader manager both from Lua chunks and by direct calls. A chunk runs on a
 * short-lived thread, so what it asks for is queued on the main dispatcher, and the test thread,
 * acting as the main thread, polls to carry it out. Most cases therefore check twice, once before
 * the poll and once after it. The shader registry, the draw pool and the dispatcher are globals,
 * so the tear-down drains and clears them for the next test.
 */
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/core/eventdispatcher.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/graphics/paintershaderprogram.h"
#include "framework/graphics/pngcodec.h"
#include "framework/graphics/shadermanager.h"
#include "framework/luaengine/luaexception.h"
#include "framework/luaengine/luainterface.h"
#include "framework/luafunctions/luafunctions.h"
#include "framework/painter/painterfixture.h"
#include "framework/platform/tempdir.h"

namespace {

using testing_fs::TempDir;
using testing_fs::writeText;

// Scripts run on a thread of their own, as on the logic thread: what they
// queue for the main thread waits until the test polls the main dispatcher.
class ShadersTest : public PainterTest
{
protected:
    // Encodes a one-pixel opaque red PNG in memory and stores it below a temporary root. That root
    // becomes a search path, which is how scripts come to find it as /mods/tex.png.
    static void SetUpTestSuite()
    {
        PainterTest::SetUpTestSuite();
        g_mainDispatcher.init(2);
        g_resources.init(nullptr);
        s_root = std::make_unique<TempDir>();
        const uint8_t pixel[4] = {255, 0, 0, 255};
        std::ostringstream png;
        writePng(png, 1, 1, pixel);
        writeText(*s_root / "mods/tex.png", png.str());
        g_resources.addSearchPath(s_root->path().string());
    }
    // The resource manager is terminated while the directory object behind its search path still
    // exists; the painter, set up first, goes last.
    static void TearDownTestSuite()
    {
        g_resources.terminate();
        s_root.reset();
        PainterTest::TearDownTestSuite();
    }

    void SetUp() override
    {
        PainterTest::SetUp();
        g_lua.init();
        luafunctions::registerShaders();
        luafunctions::registerShaderClasses();
    }
    // The poll comes first so that events still queued run while the shaders and Lua are alive,
    // instead of leaking into the next test.
    void TearDown() override
    {
        g_mainDispatcher.poll();
        g_shaders.clear();
        g_lua.terminate();
    }

    // Runs the chunk as the script "/mods/test.lua"; the Lua error text, empty when it runs through.
    static std::string script(const std::string& code)
    {
        std::string error;
        // The exception has to be caught inside the thread, since one that escaped a std::thread
        // would end the process. The join lets the lambda write to the local string by reference.
        std::thread logic([&] {
            try {
                g_lua.loadBuffer(code, "@/mods/test.lua");
                g_lua.safeCall(0, 0);
            } catch (const LuaException& e) {
                error = e.what();
            }
        });
        logic.join();
        return error;
    }
    static void runMainThread() { g_mainDispatcher.poll(); }

    static inline std::unique_ptr<TempDir> s_root;
};

TEST_F(ShadersTest, TableHoldsItsTwelveFunctions)
{
    // An equal count together with the presence of each expected name rules out both missing and
    // extra functions.
    ASSERT_EQ(script(R"(
        local expected = { 'createShader', 'createFragmentShader', 'createFragmentShaderFromCode', 'setupMapShader',
            'setupTextShader', 'setupItemShader', 'setupOutfitShader', 'setupMountShader', 'addMultiTexture',
            'setScreenShader', 'getShader', 'clear' }
        local count = 0
        for name, value in pairs(g_shaders) do
            assert(type(value) == 'function', name)
            count = count + 1
        end
        assert(count == #expected, 'functions: ' .. count)
        for _, name in ipairs(expected) do assert(g_shaders[name], name) end
    )"),
              "");
}

TEST_F(ShadersTest, CreationWaitsForTheMainThreadAndKeepsTheFirstProgram)
{
    // The nil check runs inside the script, before any poll, so it shows that creation was only
    // queued.
    ASSERT_EQ(script(R"(
        g_shaders.createShader('a', true)
        assert(g_shaders.getShader('a') == nil, 'created before the main thread ran')
    )"),
              "");
    runMainThread();
    const auto first = g_shaders.getShader("a");
    ASSERT_TRUE(first);

    // The name is taken by now, so neither of these two creations may replace the program,
    // although they ask for other source code and for no frame buffer.
    ASSERT_EQ(script(R"(
        local a = g_shaders.getShader('a')
        assert(a and a:getClassName() == 'PainterShaderProgram')
        g_shaders.createShader('a', false)
        g_shaders.createFragmentShaderFromCode('a', 'void main() { gl_FragColor = vec4(1.0); }', false)
    )"),
              "");
    runMainThread();
    EXPECT_EQ(g_shaders.getShader("a"), first);
    EXPECT_TRUE(first->isNeedsFrameBuffer());
    EXPECT_EQ(first->getId(), 1);
    EXPECT_EQ(g_shaders.getShaderById(2), nullptr) << "a dropped program took an id";
}

TEST_F(ShadersTest, MultiTexturesStopAtThreeAndSkipFilesThatDoNotLoad)
{
    // Called on the test's own thread, this creates the program at once; the script below can
    // fetch it without a poll in between.
    g_shaders.createShader("p", false);
    const LogCapture log;
    // Relative names are the calling script's: "tex" is /mods/tex.png.
    ASSERT_EQ(script(R"(
        g_shaders.addMultiTexture('p', 'missing')
        g_shaders.addMultiTexture('p', 'tex')
        g_shaders.addMultiTexture('nobody', 'tex')
        local p = g_shaders.getShader('p')
        p:addMultiTexture('tex')
        p:addMultiTexture('/mods/tex.png')
        p:addMultiTexture('tex')
    )"),
              "");
    const auto program = g_shaders.getShader("p");
    EXPECT_TRUE(program->getExtraTextures().empty()) << "added off the main thread";
    runMainThread();

    // Of the six requests, 'missing' has no file and 'nobody' has no program. The other four all
    // name the same picture: the first three are kept and the fourth is refused. Duplicates count,
    // and a failed load uses up no place.
    ASSERT_EQ(program->getExtraTextures().size(), 3u);
    for (const auto& texture : program->getExtraTextures()) {
        EXPECT_TRUE(texture->isSmooth());
        EXPECT_TRUE(texture->isRepeat());
        EXPECT_NE(texture->getId(), 0u) << "not on the GPU";
    }
    std::vector<std::string> refused;
    for (const auto& message : log.errors())
        if (message == "Cannot add more multi textures to shader, the max is 3") refused.push_back(message);
    // Exactly one refusal also shows that the missing file did not take one of the three places,
    // which would have caused a second.
    EXPECT_EQ(refused.size(), 1u) << log.all();
    EXPECT_TRUE(log.contains("Unable to load texture '/mods/missing'")) << log.all();
}

TEST_F(ShadersTest, ScreenShaderFollowsTheNameAndClear)
{
    g_shaders.createShader("s", false);
    const auto program = g_shaders.getShader("s");
    // Each round installs the program again first, so a null result comes from the name given and
    // not from the round before.
    for (const char* name : {"", "unregistered"}) {
        ASSERT_EQ(script("g_shaders.setScreenShader('s')"), "");
        runMainThread();
        EXPECT_EQ(g_drawPool.getScreenShader(), program);
        ASSERT_EQ(script(std::string("g_shaders.setScreenShader('") + name + "')"), "");
        runMainThread();
        EXPECT_EQ(g_drawPool.getScreenShader(), nullptr) << "'" << name << "'";
    }

    // This request is left in the queue on purpose. The single poll below then runs set, clear and
    // create in the order they were made.
    ASSERT_EQ(script("g_shaders.setScreenShader('s')"), "");
    ASSERT_EQ(script(R"(
        g_shaders.clear('s', 1, {})
        assert(g_shaders.getShader('s'), 'cleared before the main thread ran')
        g_shaders.createShader('after', false)
    )"),
              "");
    runMainThread();
    EXPECT_EQ(g_drawPool.getScreenShader(), nullptr);
    EXPECT_EQ(g_shaders.getShader("s"), nullptr);
    ASSERT_TRUE(g_shaders.getShader("after")) << "the clear ran after a later call";
    // The id is 1 again, so the clear also restarted the numbering.
    EXPECT_EQ(g_shaders.getShader("after")->getId(), 1);
}

TEST_F(ShadersTest, PainterProgramsSeeOnlyTheirOwnMemberAndLuaObjects)
{
    g_shaders.createShader("p", false);
    // The probe is put on the ShaderProgram table and then looked up through a painter program,
    // where it must be nil. The count covers the functions that pairs finds in the
    // PainterShaderProgram table, which must be one.
    EXPECT_EQ(script(R"(
        ShaderProgram.probe = function() return 'base' end
        local count = 0
        for _, value in pairs(PainterShaderProgram) do
            if type(value) == 'function' then count = count + 1 end
        end
        assert(count == 1, 'PainterShaderProgram members: ' .. count)
        assert(PainterShaderProgram.create == nil and ShaderProgram.create == nil)
        local p = g_shaders.getShader('p')
        assert(type(p.addMultiTexture) == 'function')
        assert(p.probe == nil, 'a ShaderProgram field reached the painter program')
        assert(p:getClassName() == 'PainterShaderProgram')
    )"),
              "");
}

TEST_F(ShadersTest, ClearOffTheMainThreadDropsTheScreenShaderThere)
{
    g_shaders.createShader("s", false);
    g_shaders.setScreenShader("s");
    ASSERT_TRUE(g_drawPool.getScreenShader());
    // The registry is emptied on the calling thread, so the lookup fails straight after the join.
    // The draw pool still holds its own reference until the main thread polls.
    std::thread other([] { g_shaders.clear(); });
    other.join();
    EXPECT_EQ(g_shaders.getShader("s"), nullptr);
    EXPECT_TRUE(g_drawPool.getScreenShader()) << "touched off the main thread";
    runMainThread();
    EXPECT_EQ(g_drawPool.getScreenShader(), nullptr);
}

} // namespace
