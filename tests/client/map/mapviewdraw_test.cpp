#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include <GLES2/gl2.h>

#include <gtest/gtest.h>

// Before the fixture, whose X11 headers define None.
#include "client/map/map.h"
#include "client/map/mapview.h"
#include "client/thingdrawfixture.h"

#include "client/game/gameconfig.h"
#include "client/luafunctions/luafunctions.h"
#include "framework/core/eventdispatcher.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/painter.h"
#include "framework/graphics/paintershaderprogram.h"
#include "framework/graphics/shadermanager.h"
#include "support/logcapture.h"

namespace {

// Reads every uniform so the linker keeps them.
constexpr const char* mapShader = R"(uniform vec2 u_MapCenterCoord;
uniform vec2 u_MapGlobalCoord;
uniform vec2 u_WalkOffset;
uniform float u_MapZoom;
void main() { gl_FragColor = vec4(u_MapCenterCoord + u_MapGlobalCoord, u_WalkOffset.x + u_MapZoom, u_WalkOffset.y); })";

class MapViewDrawTest : public ThingDrawTest
{
protected:
    void SetUp() override
    {
        ThingDrawTest::SetUp();
        g_map.init();
        for (const char* name : {"first", "second"}) {
            g_shaders.createFragmentShaderFromCode(name, mapShader, false);
            g_shaders.setupMapShader(name);
        }
        g_mainDispatcher.poll();
        view = std::make_shared<MapView>();
        view->setCameraPosition(Position(100, 200, 7));
        view->updateRect(Rect(0, 0, 480, 352));
    }
    void TearDown() override
    {
        g_drawPool.get(DrawPoolType::Map)->onBeforeDraw(nullptr);
        g_drawPool.get(DrawPoolType::Map)->onAfterDraw(nullptr);
        g_shaders.clear();
        g_map.clean();
        ThingDrawTest::TearDown();
    }

    // Records the hook installation into the map pool and replays it, as a frame does.
    void installHooks()
    {
        g_drawPool.repaint(DrawPoolType::Map);
        g_drawPool.preDraw(DrawPoolType::Map, [&] {
            // A command of its own, so the pool publishes a new frame.
            g_drawPool.addFilledRect(Rect(0, 0, 1, 1), Color(uint8_t(m_frames++), 0, 0));
            view->registerEvents();
        });
        g_drawPool.draw();
    }
    // What the before-draw hook leaves for the frame buffer draw: the opacity.
    float beforeDraw()
    {
        g_drawPool.get(DrawPoolType::Map)->getBeforeDraw()();
        return g_painter->getOpacity();
    }
    static std::array<float, 2> uniform(const PainterShaderProgram& program, int slot)
    {
        std::array<float, 2> value{};
        glGetUniformfv(program.getProgramId(), program.getUniformLocation(slot), value.data());
        return value;
    }

    std::shared_ptr<MapView> view;
    int m_frames = 1;
};

TEST_F(MapViewDrawTest, AShaderFadesOutBeforeTheNextFadesIn)
{
    view->setShader("first", 0.0f, 0.0f);
    g_mainDispatcher.poll();
    EXPECT_EQ(view->getShader(), g_shaders.getShader("first")) << "no fade out switches at once";
    EXPECT_TRUE(view->isShaderSwitchDone());

    installHooks();
    view->setShader("second", 2.0f, 1.5f);
    g_mainDispatcher.poll();
    EXPECT_EQ(view->getShader(), g_shaders.getShader("first"));
    EXPECT_FALSE(view->isShaderSwitchDone());

    setNow(Start + 750);
    EXPECT_FLOAT_EQ(beforeDraw(), 0.5f);
    EXPECT_EQ(g_painter->getShaderProgram(), g_shaders.getShader("first").get());
    setNow(Start + 1501);
    beforeDraw();
    EXPECT_EQ(view->getShader(), g_shaders.getShader("second")) << "the fade out ended";
    EXPECT_TRUE(view->isShaderSwitchDone());
    setNow(Start + 1501 + 1000);
    EXPECT_FLOAT_EQ(beforeDraw(), 0.5f) << "half of the two-second fade in";
    setNow(Start + 1501 + 3000);
    EXPECT_FLOAT_EQ(beforeDraw(), 1.0f);

    g_drawPool.get(DrawPoolType::Map)->getAfterDraw()();
    EXPECT_EQ(g_painter->getShaderProgram(), nullptr);
    EXPECT_FLOAT_EQ(g_painter->getOpacity(), 1.0f);
}

TEST_F(MapViewDrawTest, ScriptsSetGhostModeAndReadTheShaderWhileTheMainThreadDraws)
{
    clientluafunctions::registerMap();
    const auto lua = [](const std::string& code) {
        g_lua.loadBuffer(code, "ghost mode");
        g_lua.safeCall(0, 0);
    };
    // The painter is the main thread's: the opacity a script sets on another thread reaches it
    // through the main dispatcher.
    const auto onLogicThread = [&](const std::string& code) { std::thread([&] { lua(code); }).join(); };
    // Inboxes for posts from other threads, as the application makes them; the main thread's own
    // posts run at once either way.
    if (g_mainDispatcher.threadTaskCount() == 0) g_mainDispatcher.init(2);
    g_painter->setGhostOpacity(1.0f);
    onLogicThread("g_map.beginGhostMode(0.5)");
    EXPECT_FLOAT_EQ(g_painter->getGhostOpacity(), 1.0f) << "written off the main thread";
    g_mainDispatcher.poll();
    EXPECT_FLOAT_EQ(g_painter->getGhostOpacity(), 0.5f);
    onLogicThread("g_map.endGhostMode()");
    g_mainDispatcher.poll();
    EXPECT_FLOAT_EQ(g_painter->getGhostOpacity(), 1.0f);

    // A logic thread of the test's own runs the scripts while this one, the main thread, switches
    // shaders and draws; the ThreadSanitizer run checks what they share.
    installHooks();
    std::atomic<bool> done{false};
    std::thread logic([&] {
        for (int i = 0; i < 300; ++i) {
            lua("g_map.beginGhostMode(0.5) g_map.endGhostMode()");
            view->setShader(i % 2 ? "first" : "second", 0.5f, i % 3 ? 0.5f : 0.0f);
            // What UIMap's getShader, getNextShader and isSwitchingShader answer scripts.
            static_cast<void>(view->getShader());
            static_cast<void>(view->getNextShader());
            static_cast<void>(view->isShaderSwitchDone());
        }
        done = true;
    });
    int frames = 0;
    while (!done || frames < 10) {
        g_mainDispatcher.poll();
        setNow(Start + 100 * ++frames);
        beforeDraw();
    }
    logic.join();
    // The last switch's fade out ends; then a switch without fade replaces the shader at once.
    g_mainDispatcher.poll();
    setNow(Start + 100 * frames + 1000);
    beforeDraw();
    EXPECT_TRUE(view->isShaderSwitchDone());
    const char* other = view->getShader() == g_shaders.getShader("first") ? "second" : "first";
    view->setShader(other, 0.0f, 0.0f);
    g_mainDispatcher.poll();
    EXPECT_EQ(view->getShader(), g_shaders.getShader(other));
    EXPECT_EQ(view->getNextShader(), nullptr);
    EXPECT_TRUE(view->isShaderSwitchDone());
}

TEST_F(MapViewDrawTest, TheMapUniformsFollowTheCameraAndTheSource)
{
    view->setShader("first", 0.0f, 0.0f);
    g_mainDispatcher.poll();
    // The camera moves 2 east and 1 south of where the shader was set.
    view->setCameraPosition(Position(102, 201, 7));
    view->updateRect(Rect(0, 0, 480, 352));
    installHooks();
    beforeDraw();

    const PainterShaderProgram& program = *g_shaders.getShader("first");
    // Frame buffer 576 x 448, source (32, 32) to (511, 383), draw 18 x 14, tile 32, centre (8, 6).
    const float fbw = 576, fbh = 448;
    EXPECT_EQ(uniform(program, PainterShaderProgram::MapCenterCoordUniform),
              (std::array<float, 2>{271 / fbw, 1 - 207 / fbh}));
    EXPECT_EQ(uniform(program, PainterShaderProgram::MapGlobalCoordUniform),
              (std::array<float, 2>{(102 - 9) * 32 / fbh, (7 - 201) * 32 / fbh}));
    EXPECT_EQ(uniform(program, PainterShaderProgram::WalkOffsetUniform),
              (std::array<float, 2>{32 * (8 + 2) / fbw, -(32 * (6 + 1)) / fbh}));
    std::array<float, 2> zoom{};
    glGetUniformfv(program.getProgramId(), program.getUniformLocation(PainterShaderProgram::MapZoomUniform),
                   zoom.data());
    EXPECT_FLOAT_EQ(zoom[0], 1.0f);
}

TEST_F(MapViewDrawTest, LargeViewsBatchTheMapPoolByState)
{
    view->setLimitVisibleDimension(false);
    const DrawPool* pool = g_drawPool.get(DrawPoolType::Map);
    for (const auto& [width, batched] : {std::pair{115, false}, std::pair{117, true}, std::pair{15, false}}) {
        view->setVisibleDimension(Size(width, 11));
        EXPECT_EQ(pool->isBatchingByState(), batched) << width;
        EXPECT_EQ(view->isMultithreaded(), batched) << width;
    }
}

TEST_F(MapViewDrawTest, AFrameBufferBeyondTheLargestTextureIsRefused)
{
    const int largest = g_graphics.getMaxTextureSize();
    ASSERT_GT(largest, 0);
    // 200-pixel sprites at half scale: tiles of 100, so an odd width past largest / 100 needs too large a buffer.
    g_gameConfig.setSpriteSize(200);
    int width = largest / 100 + 1;
    if (width % 2 == 0) ++width;
    ASSERT_GT(width, 100);
    ASSERT_LE(width, 199);
    view->setLimitVisibleDimension(false);
    LogCapture log;
    view->setVisibleDimension(Size(width, 11));
    g_gameConfig.setSpriteSize(32);
    EXPECT_TRUE(log.contains("reached max zoom out")) << log.all();
    EXPECT_EQ(view->getVisibleDimension(), Size(15, 11));
    EXPECT_EQ(view->getTileSize(), 32);
    EXPECT_FLOAT_EQ(view->getDrawInfo().scaleFactor, 1.0f);
    EXPECT_FLOAT_EQ(g_drawPool.get(DrawPoolType::Map)->getScaleFactor(), 1.0f) << "the scale is kept";
}

} // namespace
