/*
 * Runs Lua snippets against g_textures and checks their effect through the C++ side of the same
 * object. The texture services start once for the suite; the bindings are registered after the Lua
 * fixture is up, and the texture manager is terminated before that fixture goes down.
 */
#include <gtest/gtest.h>

#include "framework/core/eventdispatcher.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/graphics/texturemanager.h"
#include "framework/luaengine/luatestfixture.h"
#include "framework/luafunctions/luafunctions.h"
#include "framework/texmgr/texmgrfixture.h"
#include "support/logcapture.h"

namespace {

using namespace texmgr;

// g_textures as the modules call it.
class TexturesApiTest : public LuaTest
{
protected:
    static void SetUpTestSuite() { startTextureServices(); }
    static void TearDownTestSuite() { stopTextureServices(); }
    void SetUp() override
    {
        LuaTest::SetUp();
        luafunctions::registerTextures();
    }
    void TearDown() override
    {
        g_textures.terminate();
        LuaTest::TearDown();
    }

    TextureFiles m_files;
};

TEST_F(TexturesApiTest, PreloadCachesAndClearCacheForgets)
{
    m_files.write("ui/button.png", stillPng());
    run("g_textures.preload('/ui/button', true)", 0);
    // With the file gone, a lookup can succeed only if preload kept the texture.
    m_files.remove("ui/button.png");

    const TexturePtr cached = g_textures.getTexture("/ui/button", true);
    ASSERT_NE(cached, nullptr) << "served from the cache after the file went away";
    EXPECT_TRUE(cached->isSmooth());

    run("g_textures.clearCache()", 0);
    LogCapture log;
    // The cache is empty and the file is missing, so the lookup logs an error and returns null.
    EXPECT_EQ(g_textures.getTexture("/ui/button"), nullptr);
    EXPECT_TRUE(log.contains("Unable to load texture '/ui/button'")) << log.all();
}

TEST_F(TexturesApiTest, LiveReloadFromScriptsStartsOnce)
{
    run("g_textures.liveReload() g_textures.liveReload()", 0);
    const ScheduledEventPtr event = g_textures.getLiveReloadEvent();
    ASSERT_NE(event, nullptr);
    // A call from a second script must also keep the event that is already scheduled.
    run("g_textures.liveReload()", 0);
    EXPECT_EQ(g_textures.getLiveReloadEvent(), event);
}

} // namespace
