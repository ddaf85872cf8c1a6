/*
 * Records draw commands and checks what the pools publish: how commands merge into objects, in
 * which order the objects come out, which state they carry and when a fill is published at all.
 * Most tests use fill, which runs a set of commands on one pool of g_drawPool and returns the
 * published objects, and then reduce these to vertex counts, colours or geometry. The timing tests
 * create pools of their own on a fake clock, and there the order is fixed: reset the state,
 * record, release, then draw to take the frame. Tables of cases drive the merge, order and
 * once-value tests.
 */
#include "drawpoolfixture.h"

#include <string>

#include "framework/graphics/paintershaderprogram.h"
#include "framework/graphics/shaders.h"

#include "support/logcapture.h"

namespace {

const Color red(255, 0, 0);
const Color green(0, 255, 0);
const Color blue(0, 0, 255);
// The two rectangles have the same size but do not overlap, so the second is not a repeat of the
// first and may still share its state.
const Rect square(0, 0, 10, 10);
const Rect otherSquare(20, 20, 10, 10);

// One row of the merge table. vertexCounts has an entry per published object, with 6 vertices for
// a rectangle and 3 for a triangle.
struct RecordingCase
{
    const char* name;
    DrawPoolType type;
    // The texture arrives as an argument because GoogleTest builds the table before any fixture is
    // set up. The test body makes it when the case runs.
    std::function<void(const TexturePtr&)> commands;
    std::vector<int> vertexCounts;
};

class Recording : public DrawPoolTest, public testing::WithParamInterface<RecordingCase>
{};

TEST_P(Recording, MergesAndDropsAsExpected)
{
    const RecordingCase& row = GetParam();
    const TexturePtr texture = makeTexture();
    EXPECT_EQ(vertexCounts(fill(row.type, [&] { row.commands(texture); })), row.vertexCounts);
}

// The lambda at the end uses each row's name as the test name, so names must be unique and made of
// characters GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(
    DrawPool, Recording,
    testing::Values(
        RecordingCase{"EqualTexturedRectsShareOneBuffer", DrawPoolType::Light,
                      [](const TexturePtr& t) {
                          // Same texture and same state, so both rectangles land in one buffer: 2
                          // * 6 = 12 vertices.
                          g_drawPool.addTexturedRect(square, t, Rect(0, 0, 16, 16));
                          g_drawPool.addTexturedRect(otherSquare, t, Rect(0, 0, 16, 16));
                      },
                      {12}},
        RecordingCase{"AnotherColourStartsAnObject", DrawPoolType::Light,
                      [](const TexturePtr&) {
                          g_drawPool.addFilledRect(square, red);
                          g_drawPool.addFilledRect(otherSquare, green);
                      },
                      {6, 6}},
        RecordingCase{"AnotherTextureStartsAnObject", DrawPoolType::Light,
                      [](const TexturePtr& t) {
                          // Destination and source are equal here, so the texture is the one
                          // difference that can split the objects.
                          g_drawPool.addTexturedRect(square, t, Rect(0, 0, 16, 16));
                          g_drawPool.addTexturedRect(square, makeTexture(), Rect(0, 0, 16, 16));
                      },
                      {6, 6}},
        RecordingCase{"RepeatDroppedInTheMapPool", DrawPoolType::Map,
                      [](const TexturePtr&) {
                          // The map pool drops a command equal to the one before it, leaving 6
                          // vertices. The light pool row below keeps both and gets 12.
                          g_drawPool.addFilledRect(square, red);
                          g_drawPool.addFilledRect(square, red);
                      },
                      {6}},
        RecordingCase{"RepeatKeptInTheLightPool", DrawPoolType::Light,
                      [](const TexturePtr&) {
                          g_drawPool.addFilledRect(square, red);
                          g_drawPool.addFilledRect(square, red);
                      },
                      {12}},
        RecordingCase{"NonAdjacentEqualStatesBatchInTheForegroundMap", DrawPoolType::ForegroundMap,
                      [](const TexturePtr&) {
                          // The third command joins the first object although green lies between
                          // them, giving 12 and 6. The second red rectangle is therefore drawn
                          // before the green one.
                          g_drawPool.addFilledRect(square, red);
                          g_drawPool.addFilledRect(square, green);
                          g_drawPool.addFilledRect(otherSquare, red);
                      },
                      {12, 6}},
        RecordingCase{"NonAdjacentEqualStatesStayApartInTheLightPool", DrawPoolType::Light,
                      [](const TexturePtr&) {
                          // The same commands stay in recorded order here, since the light pool
                          // does not reach back past the green object.
                          g_drawPool.addFilledRect(square, red);
                          g_drawPool.addFilledRect(square, green);
                          g_drawPool.addFilledRect(otherSquare, red);
                      },
                      {6, 6, 6}},
        RecordingCase{"InvalidCommandsRecordNothing", DrawPoolType::Light,
                      [](const TexturePtr& t) {
                          // Each call has one fault: an empty destination, an empty source, no
                          // texture, a border 0 wide, and a triangle with two equal corners. None
                          // may leave an object behind.
                          g_drawPool.addFilledRect(Rect(), red);
                          g_drawPool.addTexturedRect(square, t, Rect());
                          g_drawPool.addTexturedRect(square, nullptr, Rect(0, 0, 16, 16));
                          g_drawPool.addBoundingRect(square, red, 0);
                          g_drawPool.addFilledTriangle(Point(1, 1), Point(1, 1), Point(5, 9), red);
                      },
                      {}},
        RecordingCase{"TriangleAndOutlineGeometry", DrawPoolType::Light,
                      [](const TexturePtr&) {
                          // The triangle gives 3 vertices and the outline 24, which is four sides
                          // of 6. Their colours differ, so they do not merge.
                          g_drawPool.addFilledTriangle(Point(1, 1), Point(9, 1), Point(5, 9), red);
                          g_drawPool.addBoundingRect(square, green, 2);
                      },
                      {3, 24}}),
    [](const testing::TestParamInfo<RecordingCase>& info) { return std::string(info.param.name); });

// One row of the order table. colors lists the colour of each published object in drawing order.
struct OrderCase
{
    const char* name;
    std::function<void()> commands;
    std::vector<uint32_t> colors;
};

class DrawOrders : public DrawPoolTest, public testing::WithParamInterface<OrderCase>
{};

TEST_P(DrawOrders, PublishLevelByLevel)
{
    const OrderCase& row = GetParam();
    EXPECT_EQ(colors(fill(DrawPoolType::Light, row.commands)), row.colors);
    // Every row that changes the order must put it back, as this check reads the pool's order
    // after the fill.
    EXPECT_EQ(g_drawPool.get(DrawPoolType::Light)->getDrawOrder(), DrawOrder::First) << "the case left its order";
}

INSTANTIATE_TEST_SUITE_P(
    DrawPool, DrawOrders,
    testing::Values(
        OrderCase{"FourthBeforeSecondIsDrawnAfterIt",
                  [] {
                      // Recorded red then green, but published green then red, because level
                      // Second comes before level Fourth.
                      g_drawPool.setDrawOrder(DrawOrder::Fourth);
                      g_drawPool.addFilledRect(square, red);
                      g_drawPool.setDrawOrder(DrawOrder::Second);
                      g_drawPool.addFilledRect(square, green);
                      g_drawPool.resetDrawOrder();
                  },
                  {green.rgba(), red.rgba()}},
        OrderCase{"FlushFixesWhatCameBefore",
                  [] {
                      g_drawPool.setDrawOrder(DrawOrder::Third);
                      g_drawPool.addFilledRect(square, red);
                      g_drawPool.resetDrawOrder();
                      // Without the flush, green on the first level would come out before red on
                      // the third. The flush closes the levels so far, and later commands follow
                      // them whatever their level.
                      g_drawPool.flush();
                      g_drawPool.addFilledRect(square, green);
                  },
                  {red.rgba(), green.rgba()}},
        OrderCase{"LongerSecondLevelStillFollowsTheFirst",
                  [] {
                      // Three objects on the second level against one on the first: blue is
                      // recorded last and still comes out first. The two reds stay apart because
                      // green lies between them in the same level.
                      g_drawPool.setDrawOrder(DrawOrder::Second);
                      g_drawPool.addFilledRect(square, red);
                      g_drawPool.addFilledRect(square, green);
                      g_drawPool.addFilledRect(square, red);
                      g_drawPool.resetDrawOrder();
                      g_drawPool.addFilledRect(square, blue);
                  },
                  {blue.rgba(), red.rgba(), green.rgba(), red.rgba()}},
        OrderCase{"EqualStatesMergeAcrossTheLevelBoundary",
                  [] {
                      // The rectangles sit on different levels, yet they become neighbours when
                      // the levels are joined. Their states are equal, so one red object remains.
                      g_drawPool.setDrawOrder(DrawOrder::Second);
                      g_drawPool.addFilledRect(square, red);
                      g_drawPool.resetDrawOrder();
                      g_drawPool.addFilledRect(otherSquare, red);
                  },
                  {red.rgba()}}),
    [](const testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

// Each only-once setter: set a value for one command, then two rectangles.
struct OnceCase
{
    const char* name;
    std::function<void()> setOnce;
    // Tells whether a recorded state carries the value that setOnce gave. It must be false for the
    // default state, or the checks for the restored state would fail.
    std::function<bool(const DrawState&)> changed;
};

class OnceParameters : public DrawPoolTest, public testing::WithParamInterface<OnceCase>
{};

// Both rectangles are red and would merge if their states were equal. Two objects therefore
// already show that the state changed between them, and the two checks show on which side the
// value was.
TEST_P(OnceParameters, ApplyToTheNextCommandOnly)
{
    const OnceCase& row = GetParam();
    const auto& objects = fill(DrawPoolType::Light, [&] {
        row.setOnce();
        g_drawPool.addFilledRect(square, red);
        g_drawPool.addFilledRect(otherSquare, red);
    });
    const auto drawn = geometry(objects);
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_TRUE(row.changed(drawn[0]->state));
    EXPECT_FALSE(row.changed(drawn[1]->state));
}

// A triangle with two equal corners draws nothing but still uses up the once-value. Otherwise the
// value would leak into the rectangle that follows.
TEST_P(OnceParameters, AreRestoredByARefusedCommand)
{
    const OnceCase& row = GetParam();
    const auto& objects = fill(DrawPoolType::Light, [&] {
        row.setOnce();
        g_drawPool.addFilledTriangle(Point(1, 1), Point(1, 1), Point(4, 4), red);
        g_drawPool.addFilledRect(square, red);
    });
    const auto drawn = geometry(objects);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_FALSE(row.changed(drawn[0]->state));
}

// The shader row also passes an empty action, so that its check can see the action being set and
// removed together with the program.
INSTANTIATE_TEST_SUITE_P(
    DrawPool, OnceParameters,
    testing::Values(
        OnceCase{"Opacity", [] { g_drawPool.setOpacity(0.5f, true); },
                 [](const DrawState& s) { return s.opacity == 0.5f; }},
        OnceCase{"ClipRect", [] { g_drawPool.setClipRect(Rect(1, 2, 3, 4), true); },
                 [](const DrawState& s) { return s.clipRect == Rect(1, 2, 3, 4); }},
        OnceCase{"CompositionMode", [] { g_drawPool.setCompositionMode(CompositionMode::Add, true); },
                 [](const DrawState& s) { return s.compositionMode == CompositionMode::Add; }},
        OnceCase{"BlendEquation", [] { g_drawPool.setBlendEquation(GL_FUNC_SUBTRACT, true); },
                 [](const DrawState& s) { return s.blendEquation == GL_FUNC_SUBTRACT; }},
        OnceCase{"ShaderProgram",
                 [] { g_drawPool.setShaderProgram(g_painter->getTexturedProgram(), true, [] {}); },
                 [](const DrawState& s) { return s.shaderProgram == g_painter->getTexturedProgram().get() && s.action; }}),
    [](const testing::TestParamInfo<OnceCase>& info) { return std::string(info.param.name); });

// The first once-call saves 0.8 and sets 0.5. The second sets 0.25 but must not save 0.5, so the
// first rectangle is drawn at 0.25 and the next one at 0.8.
TEST_F(DrawPoolTest, OnceOpacityFallsBackToThePreviousValue)
{
    const auto drawn = geometry(fill(DrawPoolType::Light, [] {
        g_drawPool.setOpacity(0.8f);
        g_drawPool.setOpacity(0.5f, true);
        g_drawPool.setOpacity(0.25f, true); // the first saved value stays
        g_drawPool.addFilledRect(square, red);
        g_drawPool.addFilledRect(otherSquare, red);
    }));
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0]->state.opacity, 0.25f);
    EXPECT_EQ(drawn[1]->state.opacity, 0.8f);
}

TEST_F(DrawPoolTest, ScaleReplacesTheTransformAndRepeatsAreIgnored)
{
    const auto drawn = geometry(fill(DrawPoolType::Light, [] {
        // The translation of 5 must be gone from the expected matrix, and the diagonal must be 2,
        // not the 4 that two multiplied scales would give.
        g_drawPool.translate(Point(5, 0));
        g_drawPool.scale(2.0f);
        g_drawPool.scale(2.0f);
        g_drawPool.addFilledRect(square, red);
    }));
    ASSERT_EQ(drawn.size(), 1u);
    const Matrix3 scaled({2.0f, 0.0f, 0.0f, 0.0f, 2.0f, 0.0f, 0.0f, 0.0f, 1.0f});
    EXPECT_EQ(drawn[0]->state.transformMatrix.values(), scaled.values());

    // A new fill starts from the identity again, so the scale of 2 above does not carry over, and
    // scaling by 1 must leave the matrix hash as it was.
    const auto fresh = geometry(fill(DrawPoolType::Light, [] {
        g_drawPool.scale(1.0f);
        g_drawPool.addFilledRect(square, red);
    }));
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(fresh[0]->state.transformMatrix.hash(), Matrix3::identity().hash());
    const uint64_t plainHash = geometry(fill(DrawPoolType::Light, [] { g_drawPool.addFilledRect(square, red); }))[0]->state.hash;
    EXPECT_EQ(fresh[0]->state.hash, plainHash) << "scale(1) in a fresh fill changed the state";
}

TEST_F(DrawPoolTest, TranslateRotateAndTheTransformStack)
{
    const auto drawn = geometry(fill(DrawPoolType::Light, [] {
        // The push and pop limit the translation to the red rectangle. If it stayed, the rotation
        // below would be applied on top of it and the mapped point would be wrong.
        g_drawPool.pushTransformMatrix();
        g_drawPool.translate(Point(3, 4));
        g_drawPool.addFilledRect(square, red);
        g_drawPool.popTransformMatrix();
        g_drawPool.rotate(Point(10, 10), 1.5707964f);
        g_drawPool.addFilledRect(square, green);
    }));
    ASSERT_EQ(drawn.size(), 2u);
    // GL reads the array by columns: the translation sits in elements 6 and 7.
    const auto& moved = drawn[0]->state.transformMatrix.values();
    // Exact comparison works because 3 and 4 have exact float values. The rotation below needs a
    // tolerance, since the sine and cosine of a rounded quarter turn are not exact.
    EXPECT_EQ(moved[6], 3.0f);
    EXPECT_EQ(moved[7], 4.0f);
    // A quarter turn about (10, 10) maps (20, 10) to (10, 20).
    const auto& r = drawn[1]->state.transformMatrix.values();
    // The offset from the centre is (10, 0), which the turn makes (0, 10). Adding the centre back
    // gives (10, 20).
    EXPECT_NEAR(r[0] * 20 + r[3] * 10 + r[6], 10.0f, 1e-4);
    EXPECT_NEAR(r[1] * 20 + r[4] * 10 + r[7], 20.0f, 1e-4);
}

TEST_F(DrawPoolTest, UnbalancedNestingIsLoggedAndIgnored)
{
    LogCapture log;
    DrawPool* pool = g_drawPool.get(DrawPoolType::Light);
    fill(DrawPoolType::Light, [&] {
        g_drawPool.popTransformMatrix();
        // The depth is an index that is -1 with nothing bound, so nine binds bring it to 8 and the
        // last three are refused.
        for (int i = 0; i < 12; ++i) g_drawPool.bindFrameBuffer(Size(8, 8));
        EXPECT_EQ(pool->getFrameBufferDepth(), 8) << "nine nested frame buffers at most";
        // Thirteen releases are one more than the binds, so at least one has no partner. The depth
        // must stop at -1 and not go below it.
        for (int i = 0; i < 13; ++i) g_drawPool.releaseFrameBuffer(Rect(0, 0, 8, 8));
        EXPECT_EQ(pool->getFrameBufferDepth(), -1);
        g_drawPool.addFilledRect(square, red);
    });
    EXPECT_TRUE(log.contains("transform popped without a push"));
    EXPECT_TRUE(log.contains("nested more than 9 deep"));
    EXPECT_TRUE(log.contains("released without a bind"));
    // The red of the last rectangle does not stay behind in the pool's current state.
    EXPECT_EQ(pool->getCurrentState().color, Color::white);
}

// Once the replace-colour program is set, setting another program changes nothing, neither the
// program nor its action, until resetShaderProgram clears it.
TEST_F(DrawPoolTest, ShaderProgramDoesNotOverrideReplaceColour)
{
    DrawPool* pool = g_drawPool.get(DrawPoolType::Light);
    const auto& replace = g_painter->getReplaceColorProgram();
    fill(DrawPoolType::Light, [&] {
        g_drawPool.setShaderProgram(replace);
        EXPECT_EQ(pool->getShaderRefreshDelay(), 0) << "replace-colour gives no shader delay";
        // The once-variant needs its own pass: if the refused call had saved a value to restore,
        // the rectangle would trigger that restore and change the program.
        for (const bool onlyOnce : {false, true}) {
            g_drawPool.setShaderProgram(g_painter->getTexturedProgram(), onlyOnce, [] {});
            EXPECT_EQ(pool->getCurrentState().shaderProgram, replace.get());
            EXPECT_FALSE(pool->getCurrentState().action);
            g_drawPool.addFilledRect(square, red);
            EXPECT_EQ(pool->getCurrentState().shaderProgram, replace.get()) << "a once-value was saved after all";
        }
        g_drawPool.resetShaderProgram();
        EXPECT_EQ(pool->getCurrentState().shaderProgram, nullptr);
    });
}

// A pool of its own on a clock the test moves, so no test sleeps.
class RepaintTiming : public DrawPoolTest
{
protected:
    // Order matters: resetState starts a clean recording, and release ends it and decides whether
    // the fill is published or discarded.
    static void fillWith(DrawPool& pool, const std::function<void()>& commands)
    {
        pool.resetState();
        commands();
        pool.release();
    }

    // Goes straight to the given pool because the g_drawPool calls would record into the manager's
    // own pools. No texture means a plain filled rectangle.
    static void addRect(DrawPool& pool, const Rect& dest, const Color& color)
    {
        DrawMethod method;
        method.dest = dest;
        pool.add(color, nullptr, method);
    }
};

TEST_F(RepaintTiming, UnchangedInterfaceIsDiscardedUntilItsDelayPassed)
{
    auto pool = DrawPool::create(DrawPoolType::ForegroundUI, fakeNow);
    pool->setFrameBufferSize(Size(32, 32));
    const auto sameContent = [&] { addRect(*pool, square, red); };

    fillWith(*pool, sameContent);
    ASSERT_TRUE(pool->hasFrame()) << "the first fill after a resize is published";
    // Drawing takes the frame, which is why hasFrame is false again when the first step begins.
    pool->draw();

    // One fill of unchanged content. advance is in milliseconds and adds to the clock, so the
    // steps do not stand alone.
    struct Step
    {
        int64_t advance;
        bool repaintFirst;
        bool published;
    };
    // The delay counts from the last published fill, and discarded fills do not restart it: 50 +
    // 49 + 1 reaches 100. The last two steps come 10 and 11 ms after that publish, so the final
    // one is published because of repaint and not because of the delay.
    const Step steps[] = {
        {50, false, false}, // 50 ms after the publish, unchanged: discarded
        {49, false, false}, // 99 ms
        {1, false, true},   // 100 ms: published on the refresh delay
        {10, false, false},
        {1, true, true},    // repaint: the next fill is published at once
    };
    for (const Step& step : steps) {
        s_now += step.advance;
        if (step.repaintFirst) pool->repaint();
        EXPECT_FALSE(pool->hasFrame());
        fillWith(*pool, sameContent);
        EXPECT_EQ(pool->hasFrame(), step.published) << "at " << s_now;
        if (pool->hasFrame()) {
            EXPECT_EQ(pool->getLastRepaint(), s_now);
            // The frame has to be taken here, or the hasFrame check at the top of the next step
            // would fail.
            pool->draw();
        }
    }

    // Just 10 ms after the last publish, so the delay cannot be what lets this fill through.
    s_now += 10;
    fillWith(*pool, [&] { addRect(*pool, otherSquare, red); });
    EXPECT_TRUE(pool->hasFrame()) << "changed content is published whatever the delay";
}

TEST_F(RepaintTiming, CanRepaintFollowsDelayAndUndrawnFrames)
{
    auto map = DrawPool::create(DrawPoolType::Map, fakeNow);
    map->setFrameBufferSize(Size(32, 32));
    // Time alone does not help a pool without a delay, however long it waits.
    s_now += 1000;
    EXPECT_FALSE(map->canRepaint()) << "the map pool has no refresh delay of its own";

    // Setting a shader program during the fill gives the pool its refresh delay.
    fillWith(*map, [&] {
        map->setShaderProgram(g_painter->getTexturedProgram());
        addRect(*map, square, red);
    });
    EXPECT_EQ(map->getShaderRefreshDelay(), DrawPool::ShaderRefreshDelay);
    EXPECT_FALSE(map->canRepaint()) << "an undrawn frame waits";
    map->draw();
    // The clock has not moved since the fill, so 49 ms is just short of the shader delay and the
    // next 1 ms completes it at 50.
    s_now += 49;
    EXPECT_FALSE(map->canRepaint());
    s_now += 1;
    EXPECT_TRUE(map->canRepaint());
    // A disabled pool refuses although its delay has passed.
    map->setEnable(false);
    EXPECT_FALSE(map->canRepaint());
    map->setEnable(true);

    // The delay belongs to the latest fill. This one sets no shader, so even 1000 ms later there
    // is nothing to refresh.
    fillWith(*map, [&] { addRect(*map, otherSquare, red); });
    map->draw();
    s_now += 1000;
    EXPECT_FALSE(map->canRepaint()) << "a fill without a shader clears the delay";

    // Unlike the map pool, the interface pool has a delay without any shader: it refuses right
    // after creation and agrees 100 ms later.
    auto ui = DrawPool::create(DrawPoolType::ForegroundUI, fakeNow);
    EXPECT_FALSE(ui->canRepaint());
    s_now += 100;
    EXPECT_TRUE(ui->canRepaint());
    // repaint leaves a marker as the running hash, in place of the hash of recorded content.
    ui->repaint();
    EXPECT_EQ(ui->getHashTracker().getRunningHash(), DrawHashTracker::RepaintMarker);
}

TEST_F(DrawPoolTest, AtlasStatsNameBothAtlases)
{
    const std::string stats = g_drawPool.getAtlasStats();
    // rfind with position 0 can match at the start alone, so this is a prefix test. The map atlas
    // size after the prefix is left open, while the foreground size is fixed below.
    EXPECT_EQ(stats.rfind("map=size=", 0), 0u) << stats;
    EXPECT_NE(stats.find(" | fg=size=2048x2048"), std::string::npos) << stats;
    // A manager that has just been constructed has no atlases yet and must still answer.
    EXPECT_EQ(DrawPoolManager().getAtlasStats(), "map=disabled | fg=disabled");
}

} // namespace
