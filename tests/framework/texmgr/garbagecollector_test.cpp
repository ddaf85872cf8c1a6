/*
 * Drives the garbage collector with made-up clock times and checks what its passes free:
 * thing-type textures, cached and animated textures, and Lua memory.
 * GarbageCollector::reset(Start) sets the timers back, and a later poll(now) runs the passes that
 * have come due. The collector and the texture manager are shared between tests, so the fixtures
 * reset the one and clear the other. Thing types come from a fake catalogue that logs its reads,
 * textures from real files or streams, and Lua garbage from a script.
 */
#include <gtest/gtest.h>

#include <array>
#include <sstream>

#include "framework/core/garbagecollector.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/graphics/animatedtexture.h"
#include "framework/graphics/texturemanager.h"
#include "framework/luaengine/luabinder.h"
#include "framework/luaengine/luatestfixture.h"
#include "framework/texmgr/texmgrfixture.h"

namespace {

using namespace texmgr;

struct FakeThingType
{
    std::vector<TexturePtr> textures;
    int64_t lastUse{0};
};

// Four category lists as the thing-type catalogue keeps them, recording what the scan reads.
class FakeCatalogue : public ThingTypeTextureSource
{
public:
    std::array<std::vector<FakeThingType>, 4> lists;
    // The (category, index) pairs asked about, in scan order; an entry is logged even if it has no
    // textures.
    std::vector<std::pair<uint8_t, std::size_t>> visited;
    int timesRead{0};

    std::size_t getThingTypeCount(uint8_t category) override { return lists.at(category).size(); }
    bool hasThingTypeTextures(uint8_t category, std::size_t index) override
    {
        visited.emplace_back(category, index);
        const auto& textures = lists.at(category).at(index).textures;
        // Only the first handle decides, so a list with an empty first handle counts as having no
        // textures even if later ones are set.
        return !textures.empty() && textures.front();
    }
    void releaseThingTypeTextures(uint8_t category, std::size_t index) override
    {
        for (TexturePtr& texture : lists.at(category).at(index).textures) texture.reset();
    }
    int64_t getThingTypeLastUse(uint8_t category, std::size_t index) override
    {
        ++timesRead;
        return lists.at(category).at(index).lastUse;
    }
};

// Large enough that a last use 1,500,001 ms before a pass is still a positive time.
constexpr int64_t Start = 10'000'000;

class GarbageCollectorTest : public testing::Test
{
protected:
    void SetUp() override
    {
        GarbageCollector::reset(Start);
        GarbageCollector::setThingTypeSource(&m_catalogue);
    }
    // The collector keeps a pointer to the fixture's member, so it is detached before that member
    // is destroyed.
    void TearDown() override { GarbageCollector::setThingTypeSource(nullptr); }

    FakeCatalogue m_catalogue;
};

TexturePtr texture()
{
    return std::make_shared<Texture>();
}

TEST_F(GarbageCollectorTest, ThingTypesUnusedForOverAMinuteLoseTheirTextures)
{
    struct Case
    {
        const char* name;
        std::vector<TexturePtr> textures;
        int64_t idleFor;
        bool released;
        bool timeRead;
    };
    const int64_t round = Start + GarbageCollector::ThingTypeInterval;
    // The limit is exclusive: 60,000 ms idle keeps the textures and 60,001 releases them. The last
    // use is read only when the first handle is set, so the two empty cases expect no read despite
    // their 120,000 ms.
    const std::vector<Case> cases = {
        {"used 59,999 ms ago", {texture(), texture()}, 59'999, false, true},
        {"used 60,000 ms ago", {texture()}, 60'000, false, true},
        {"used 60,001 ms ago", {texture(), texture()}, 60'001, true, true},
        {"empty texture list", {}, 120'000, false, false},
        {"empty first handle", {nullptr, texture()}, 120'000, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the scan back at the first entry of category 0 and the timer back at Start, so the
        // cases do not depend on one another.
        GarbageCollector::reset(Start);
        m_catalogue.lists[0] = {{c.textures, round - c.idleFor}};
        m_catalogue.timesRead = 0;

        GarbageCollector::poll(round - 1);
        EXPECT_EQ(m_catalogue.lists[0][0].textures, c.textures) << "the round is not due yet";
        GarbageCollector::poll(round);
        const auto& after = m_catalogue.lists[0][0].textures;
        ASSERT_EQ(after.size(), c.textures.size()) << "the list keeps its length";
        if (c.released)
            EXPECT_EQ(std::count(after.begin(), after.end(), nullptr), std::ptrdiff_t(after.size()));
        else
            EXPECT_EQ(after, c.textures);
        EXPECT_EQ(m_catalogue.timesRead, c.timeRead ? 1 : 0);
    }
}

TEST_F(GarbageCollectorTest, EachRoundScansAtMost500ThingTypesAndMovesOnByCategory)
{
    // 1,200 entries need three rounds, 500 + 500 + 200; the third does not fill its remaining 300
    // from the next category.
    m_catalogue.lists[0].resize(1200);
    m_catalogue.lists[1].resize(3);
    m_catalogue.lists[3].resize(1);
    struct Round
    {
        uint8_t category;
        std::size_t first;
        std::size_t count;
    };
    // Effects are empty: that round visits nothing and hands over to missiles.
    const std::vector<Round> rounds = {{0, 0, 500}, {0, 500, 500}, {0, 1000, 200}, {1, 0, 3},
                                       {2, 0, 0},   {3, 0, 1},     {0, 0, 500}};
    int64_t now = Start;
    for (std::size_t i = 0; i < rounds.size(); ++i) {
        SCOPED_TRACE("round " + std::to_string(i + 1));
        m_catalogue.visited.clear();
        now += GarbageCollector::ThingTypeInterval;
        GarbageCollector::poll(now);
        // One millisecond short of the next interval, so this poll must add no visits to the
        // round's count.
        GarbageCollector::poll(now + 1999);
        ASSERT_EQ(m_catalogue.visited.size(), rounds[i].count);
        for (std::size_t k = 0; k < rounds[i].count; ++k)
            ASSERT_EQ(m_catalogue.visited[k], std::make_pair(rounds[i].category, rounds[i].first + k));
    }

    // A list that shrank below the scan position ends its category at once.
    GarbageCollector::reset(Start);
    // Scans entries 0 to 499 and leaves the position at 500, which is past the end once the list
    // is cut to 300.
    GarbageCollector::poll(Start + 2000);
    m_catalogue.lists[0].resize(300);
    m_catalogue.visited.clear();
    GarbageCollector::poll(Start + 4000);
    GarbageCollector::poll(Start + 6000);
    // The poll at 4000 visited nothing and moved on to category 1, whose three entries were
    // visited at 6000.
    ASSERT_EQ(m_catalogue.visited.size(), 3u);
    EXPECT_EQ(m_catalogue.visited[0], std::make_pair(uint8_t(1), std::size_t(0)));
}

class CollectorTextureTest : public GarbageCollectorTest
{
protected:
    // The file service has to be up before m_files mounts its directory and stay up until the last
    // test has unmounted it.
    static void SetUpTestSuite() { g_resources.init(nullptr); }
    static void TearDownTestSuite() { g_resources.terminate(); }

    // The texture pass of the first due poll, at the given clock time.
    static int64_t texturePass() { return Start + GarbageCollector::TextureInterval; }

    TextureFiles m_files;
};

TEST_F(CollectorTextureTest, CachedTexturesGoWhenOnlyTheManagerHoldsThemAndTheyAreOld)
{
    const int64_t pass = texturePass();
    struct Case
    {
        const char* file;
        Bytes bytes;
        int64_t idleFor;
        bool heldElsewhere;
        bool removed;
    };
    // 1,500,000 ms idle is still kept and one more is removed, unless something outside the
    // manager holds the texture. An animated texture is owned by both the cache and the animated
    // list, and those two owners do not count as outside use.
    const std::vector<Case> cases = {
        {"old", stillPng(), 1'500'001, false, true},           {"recent", stillPng(), 1'500'000, false, false},
        {"held", stillPng(), 1'500'001, true, false},          {"animated", apng(3, 0), 1'500'001, false, true},
        {"animated-held", apng(3, 0), 1'500'001, true, false},
    };
    std::vector<TexturePtr> holders;
    std::vector<std::weak_ptr<Texture>> watched;
    for (const Case& c : cases) {
        m_files.write(std::string(c.file) + ".png", c.bytes);
        const TexturePtr loaded = g_textures.getTexture(std::string("/") + c.file);
        ASSERT_NE(loaded, nullptr) << c.file;
        // The age is set by hand after the lookup. The local handle ends with this turn of the
        // loop, which leaves the manager as sole owner unless holders has a copy.
        loaded->setLastUse(pass - c.idleFor);
        if (c.heldElsewhere) holders.push_back(loaded);
        watched.push_back(loaded);
    }
    ASSERT_EQ(cachedCount(), 5u);
    ASSERT_EQ(animatedCount(), 2u);

    GarbageCollector::poll(pass - 1);
    EXPECT_EQ(cachedCount(), 5u) << "the texture pass is not due yet";

    GarbageCollector::poll(pass);
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(watched[i].expired(), cases[i].removed) << cases[i].file;
    EXPECT_EQ(cachedCount(), 3u);
    EXPECT_EQ(animatedCount(), 1u) << "the cached animated texture left both the cache and the list";
}

TEST_F(CollectorTextureTest, AnimatedTexturesHeldOnlyByTheListGoWhenOld)
{
    const int64_t pass = texturePass();
    // A stream has no path to be cached under, so only the animated list owns the result once the
    // returned handle is dropped.
    const auto load = [](int64_t lastUse) {
        std::istringstream stream(asString(apng(2, 0)));
        const TexturePtr texture = g_textures.loadTexture(stream);
        texture->setLastUse(lastUse);
        return texture;
    };
    std::weak_ptr<Texture> old = load(pass - 1'500'001);
    std::weak_ptr<Texture> recent = load(pass - 1'000);
    const TexturePtr held = load(pass - 1'500'001);
    ASSERT_EQ(animatedCount(), 3u);

    GarbageCollector::collectTextures(pass);
    EXPECT_TRUE(old.expired());
    EXPECT_FALSE(recent.expired());
    std::vector<AnimatedTexturePtr> listed;
    g_textures.withExclusiveAccess([&](auto&, auto& animated) { listed = animated; });
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0], recent.lock()) << "the rest keep their order";
    EXPECT_EQ(listed[1], held);
}

// Lua garbage that a full collection frees: about a megabyte of tables.
constexpr std::string_view MakeJunk = "local junk = {} for i = 1, 20000 do junk[i] = {i} end junk = nil";

class CollectorLuaTest : public LuaTest
{
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        GarbageCollector::reset(Start);
        g_lua.bindGlobalFunction("pollCollector", [](int64_t now) { GarbageCollector::poll(now); });
    }
    // Kilobytes the poll freed of fresh junk.
    double freedByPoll(int64_t now)
    {
        // Both readings are taken in one chunk around the poll, after the junk has lost its last
        // reference, so the difference is mostly what the poll freed. The result stays on the Lua
        // stack for popNumber().
        run(std::string(MakeJunk) + "\n before = collectgarbage('count') pollCollector(" + std::to_string(now) +
                ") return before - collectgarbage('count')",
            1);
        return g_lua.popNumber();
    }
};

TEST_F(CollectorLuaTest, LuaIsCollectedEveryFifteenMinutes)
{
    // The limits of 100 and 300 KB leave room for small allocations and for junk the engine has
    // already freed by itself.
    EXPECT_LT(freedByPoll(Start + GarbageCollector::LuaInterval - 1), 100.0) << "not due yet";
    EXPECT_GT(freedByPoll(Start + GarbageCollector::LuaInterval), 300.0);
    EXPECT_LT(freedByPoll(Start + 2 * GarbageCollector::LuaInterval - 1), 100.0) << "the timer restarted";
}

// The proxy's finalizer polls at a time when the collection is due. No nested full collection may
// start there, so the junk made inside stays, and freedInside is a global so that it can be read
// after the outer collection.
TEST_F(CollectorLuaTest, APeriodicCollectionIsSkippedWhileOneRuns)
{
    // The poll comes from a finalizer, inside a collection the engine is already running.
    run(R"(
        local trigger = newproxy(true)
        getmetatable(trigger).__gc = function()
            )" +
            std::string(MakeJunk) + R"(
            local before = collectgarbage('count')
            pollCollector()" +
            std::to_string(Start + GarbageCollector::LuaInterval) + R"()
            freedInside = before - collectgarbage('count')
        end
        trigger = nil
    )",
        0);
    g_lua.collectGarbage();
    run("return freedInside", 1);
    ASSERT_TRUE(g_lua.isNumber()) << "the finalizer ran";
    EXPECT_LT(g_lua.popNumber(), 100.0);
    // The skipped poll still used up its mark: one millisecond later nothing is due until a whole
    // interval has gone by.
    EXPECT_LT(freedByPoll(Start + GarbageCollector::LuaInterval + 1), 100.0) << "skipped until the next mark";
}

} // namespace
