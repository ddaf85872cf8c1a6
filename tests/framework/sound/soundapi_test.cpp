/*
 * Tests the sound functions and classes as Lua modules see them. Each test runs short scripts
 * against the registered bindings and then checks the outcome either in Lua or on the global sound
 * manager in C++. Since that manager is shared by all tests, a test that shuts it down or switches
 * a mode puts it back before it ends. The last test follows a channel's queue in real time,
 * polling until enough files have played.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "framework/core/configmanager.h"
#include "framework/luaengine/luatestfixture.h"
#include "framework/luafunctions/luafunctions.h"
#include "framework/sound/soundchannel.h"
#include "framework/sound/soundeffect.h"
#include "framework/sound/soundfixture.h"
#include "framework/sound/soundsource.h"

namespace {

using namespace soundfixture;
using namespace std::chrono_literals;

// g_sounds and the sound classes as the modules call them.
class SoundApiTest : public LuaTest
{
protected:
    // The base class prepares Lua first, as the bindings are registered into it. The clocks are
    // driven by the fixture from here on.
    void SetUp() override
    {
        LuaTest::SetUp();
        luafunctions::registerSounds();
        luafunctions::registerSoundSource();
        luafunctions::registerCombinedSoundSource();
        luafunctions::registerStreamSoundSource();
        luafunctions::registerSoundEffect();
        luafunctions::registerSoundChannel();
        Clocks::drive();
        m_files.tone("a.ogg", {.seconds = 0.2});
    }
    // Sounds are stopped and the manager is polled once more before the base class takes Lua down.
    void TearDown() override
    {
        g_sounds.stopAll();
        pollOnce();
        LuaTest::TearDown();
    }

    SoundFiles m_files;
};

TEST_F(SoundApiTest, PlayAddsTheExtensionAndDefaults)
{
    ASSERT_TRUE(runBool("return g_sounds.play('a') ~= nil"));
    // A reference into the manager's list of played sources, so it is used up here, before the
    // device calls further down can change that list.
    const SoundSourcePtr& played = g_sounds.getPlayedSources().back();
    EXPECT_EQ(played->getName(), "/a.ogg");
    EXPECT_FLOAT_EQ(played->getGain(), 1.0f);
    EXPECT_FLOAT_EQ(played->getPitch(), 1.0f);
    EXPECT_EQ(played->getFadeState(), SoundSource::NoFading);

    EXPECT_TRUE(runBool("return g_sounds.setAudioDevice(g_sounds.getAudioDevice())"));
    EXPECT_TRUE(runBool("local d = g_sounds.getAudioDevices() return d[1] == 'Wave File Writer'"));

    // With the manager terminated, play must give nil instead of raising an error. Audio is then
    // enabled before init(), so the tests that follow find a working manager.
    g_sounds.terminate();
    EXPECT_TRUE(runBool("return g_sounds.play('a') == nil and not g_sounds.hasAudioDevice()"));
    g_sounds.setAudioEnabled(true);
    g_sounds.init();
    EXPECT_TRUE(runBool("return g_sounds.isAudioEnabled()"));
}

TEST_F(SoundApiTest, PreloadErrorsReachTheScript)
{
    // pcall turns the error into a return value. Had the preload succeeded, the script would
    // return 'no error' and the search below would fail.
    const std::string error =
        runString("local ok, err = pcall(g_sounds.preload, 'missing') return ok and 'no error' or tostring(err)");
    EXPECT_NE(error.find("unable to open file '/missing.ogg'"), std::string::npos) << error;
}

TEST_F(SoundApiTest, ScriptMadeSourcesAndEffects)
{
    EXPECT_TRUE(runBool("return SoundSource.create(1, 'ignored'):isPlaying()"));
    EXPECT_EQ(runString("return CombinedSoundSource.create():getClassName()"), "SoundSource");
    EXPECT_TRUE(runBool("return g_sounds.isEaxEnabled()"));

    // Both objects are kept in Lua globals, so they stay alive after the chunk ends and C++ can
    // fetch them below.
    run("source = SoundSource.create() effect = g_sounds.createSoundEffect() effect:setPreset('cave') "
        "source:setEffect(effect) source:setEffect(nil)",
        0);
    // Pushes the global onto the Lua stack; the cast reads it from the top at -1, and the pop
    // restores the stack for the next lookup.
    g_lua.getGlobal("source");
    SoundSourcePtr source;
    ASSERT_TRUE(luavalue_cast(-1, source));
    g_lua.pop();
    g_lua.getGlobal("effect");
    SoundEffectPtr effect;
    ASSERT_TRUE(luavalue_cast(-1, effect));
    g_lua.pop();
    EXPECT_EQ(source->getEffectSlot(), effect->getSlotId()) << "nil changes nothing";
    EXPECT_EQ(g_sounds.getPlayedSources().size(), 0u) << "a script's source is not played by the manager";

    run("g_sounds.toggleDebugMode()", 0);
    EXPECT_TRUE(runBool("return g_sounds.isDebugMode()"));
    // The mode is a toggle on the shared manager, so a second call restores it for later tests.
    run("g_sounds.toggleDebugMode()", 0);
}

TEST_F(SoundApiTest, TheTableHas22NamesAndScriptsRefreshTheBattleSoundSettings)
{
    EXPECT_TRUE(runBool(R"(
        local n = 0
        for _, v in pairs(g_sounds) do if type(v) == 'function' then n = n + 1 end end
        return n == 22 and g_sounds.getDebugSnapshot == nil)"));

    // The setting is stored as the text "35" and arrives as the number 35 after the refresh. The
    // second init() drops it, so the next refresh falls back to 100.
    g_configs.init();
    g_configs.getSettings()->setValue("soundItems", "35");
    run("g_sounds.refreshProtocolSoundSettings()", 0);
    EXPECT_EQ(g_sounds.getProtocolSoundSettings().items, 35);
    g_configs.init();
    run("g_sounds.refreshProtocolSoundSettings()", 0);
    EXPECT_EQ(g_sounds.getProtocolSoundSettings().items, 100);
}

TEST_F(SoundApiTest, ChannelsFromScripts)
{
    // Calling the method with nil in place of the channel returns nil and logs a message, and
    // raises no Lua error.
    EXPECT_TRUE(runBool("return SoundChannel.play(nil, 'a') == nil"));
    EXPECT_GE(loggedCount("member function call skipped because the passed object is nil"), 1);

    m_files.tone("x.ogg", {.seconds = 0.05});
    m_files.tone("y.ogg", {.seconds = 0.05});
    // Both files are loaded ahead, so the switch from one to the other does not wait for the disk.
    // The id 42 lies beyond the twelve named channels and still yields a channel.
    run("g_sounds.preload('x') g_sounds.preload('y') "
        "channel = g_sounds.getChannel(42) channel:enqueue('x') channel:enqueue('y')",
        0);
    EXPECT_EQ(runString("return tostring(channel:getId()) .. tostring(channel:isEnabled())"), "42true");

    const SoundChannelPtr channel = g_sounds.getChannel(42);
    std::vector<std::string> order;
    SoundSourcePtr last;
    // The tones last 0.05 seconds, so six of them need about 0.3 seconds; the limit of 5 only
    // keeps a stalled queue from hanging the test.
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (order.size() < 6 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(5ms);
        pollOnce();
        // Compares source objects and not names, so a source seen in many polls is recorded once.
        // Holding the last one also keeps its address from being reused by the next.
        if (channel->getCurrentSource() && channel->getCurrentSource() != last) {
            last = channel->getCurrentSource();
            order.push_back(last->getName());
        }
    }
    // Only two files were queued, so six starts mean that the queue goes round again after its
    // end.
    ASSERT_EQ(order.size(), 6u);
    for (std::size_t i = 1; i < order.size(); ++i) EXPECT_NE(order[i], order[i - 1]) << "the two files alternate";
    // The queue would otherwise keep cycling.
    run("channel:stop()", 0);
}

} // namespace
