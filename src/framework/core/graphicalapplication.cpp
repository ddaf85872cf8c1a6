#include "graphicalapplication.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <future>
#include <thread>

#include "framework/core/clock.h"
#include "framework/core/color.h"
#include "framework/core/eventdispatcher.h"
#include "framework/core/garbagecollector.h"
#include "framework/core/globals.h"
#include "framework/core/logger.h"
#include "framework/net/connection.h"
#include "framework/core/stats.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/texturemanager.h"
#include "framework/platform/inputevent.h"
#include "framework/platform/platformwindow.h"
#include "framework/stdext/thread.h"
#include "framework/stdext/time.h"

#include "framework/luaengine/luainterface.h"

namespace {

void sleepMicros(int64_t micros)
{
    std::this_thread::sleep_for(std::chrono::microseconds(micros));
}

void sleepHidden()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

} // namespace

const FrameCounter::TimeSource FrameCounter::ProgramClock{stdext::micros, sleepMicros};

FrameCounter::FrameCounter(const TimeSource& time)
    : m_time(time), m_lastSecond(time.micros() / 1000), m_lastFrame(time.micros())
{
}

bool FrameCounter::update()
{
    const uint16_t limit = m_targetFps != 0 ? m_targetFps.load() : m_maxFps.load();
    if (limit != 0) {
        // Wake 1 ms early; the rest of the turn takes up that millisecond.
        const int64_t sleepUs = m_lastFrame + 1000000 / limit - m_time.micros() - 1000;
        if (sleepUs > 0) m_time.sleepMicros(std::min<int64_t>(sleepUs, 1000000));
    }

    const int64_t now = m_time.micros();
    m_lastFrame = now;
    ++m_frames;
    if (now / 1000 - m_lastSecond > 1000) {
        m_fps = m_frames;
        m_frames = 0;
        m_lastSecond = now / 1000;
        return true;
    }
    return false;
}

GraphicalApplication::~GraphicalApplication() = default;

uint16_t GraphicalApplication::logicFrameCap(uint16_t maxFps, uint16_t targetFps, bool verticalSync,
                                             uint16_t measuredFps)
{
    uint16_t cap = 120;
    if (maxFps != 0)
        cap = maxFps;
    else if (targetFps != 0)
        cap = targetFps;
    else if (verticalSync)
        cap = std::max<uint16_t>(measuredFps, 60);
    return std::clamp(cap, MinLogicFps, MaxLogicFps);
}

void GraphicalApplication::init(std::vector<std::string>& args, ApplicationContext* context)
{
    Application::init(args, context);

    if (const auto* graphicalContext = dynamic_cast<GraphicalApplicationContext*>(m_appContext.get()))
        m_drawEvents = graphicalContext->getDrawEvents();

    g_window.init();
    g_window.hide();
    g_window.setTitleBarColor(Color(0, 0, 0, 255));

    g_window.setOnResize([this](const Size& size) {
        if (m_running)
            g_dispatcher.addEvent([this, size] { resize(size); });
        else
            resize(size);
    });
    g_window.setOnInputEvent([this](const InputEvent& event) {
        if (m_running)
            g_dispatcher.addEvent([this, event] { handleInputEvent(event); });
        else
            handleInputEvent(event);
    });
    g_window.setOnClose([this] { handleWindowClose(); });

    // Still to be wired: the root widget "root" and the draw pools (with the
    // context's sprite size).
    g_graphics.init();

    resize(g_window.getSize());

    // Still to be wired: sound.

    m_processingFrameCounter.restart();
    m_graphicFrameCounter.restart();
}

void GraphicalApplication::deinit()
{
    g_window.hide();
    Application::deinit();
}

void GraphicalApplication::terminate()
{
    // Still to be wired: particles, the HTML documents and the UI manager.

    Application::terminate();
    m_terminated = false;

    // Still to be wired: sound, the mouse cursors and the draw pools.
    g_graphics.terminate();

    g_window.terminate();
    m_terminated = true;
}

void GraphicalApplication::run()
{
    mainPoll();
    poll();
    g_window.show();
    mainPoll();
    poll();

    g_lua.callGlobalField("g_app", "onRun");

    std::future<void> logicTask = submitToThreadPool([this] { runLogicTask(); });
    m_running = true;

    while (!m_stopping) {
        mainPoll();

        if (!g_window.isVisible()) {
            sleepHidden();
            continue;
        }

        {
            AutoStat stat(Stats::Render, "DrawPool");
            // Still to be wired: drawing the prepared draw pools.
        }
        {
            AutoStat stat(Stats::Render, "SwapBuffers");
            g_window.swapBuffers();
        }

        if (m_graphicFrameCounter.update()) onGraphicSecond(g_window.isVerticalSync());
    }

    try {
        logicTask.get();
    } catch (const std::exception& e) {
        g_logger.error("The logic task ended with an error: {}", e.what());
    }
    m_running = false;
    m_stopping = false;
    g_eventThreadId = -1;
    g_luaThreadId = -1;
}

void GraphicalApplication::onGraphicSecond(bool verticalSync)
{
    const uint16_t fps = m_graphicFrameCounter.getFps();
    const uint16_t cap =
        logicFrameCap(m_graphicFrameCounter.getMaxFps(), m_graphicFrameCounter.getTargetFps(), verticalSync, fps);
    m_processingFrameCounter.setTargetFps(cap);
    g_dispatcher.addEvent([fps] {
        g_lua.callGlobalField("g_app", "onFps", fps);
    });
}

void GraphicalApplication::runLogicTask()
{
    const int16_t id = stdext::getThreadId();
    g_eventThreadId = id;
    g_luaThreadId = id;

    while (!m_stopping) {
        // One failing step must not end the logic task while the window stays up.
        try {
            logicTurn();
        } catch (const std::exception& e) {
            g_logger.error("Logic turn failed: {}", e.what());
        } catch (...) {
            g_logger.error("Logic turn failed with an unknown exception");
        }
    }
}

void GraphicalApplication::logicTurn()
{
    poll();

    if (!g_window.isVisible()) {
        sleepHidden();
        return;
    }

    // Still to be wired: the client's preload while the game is online, and the
    // frame's preparation: the UI ("DrawForegroundUI"), light ("DrawLight") and
    // foreground map ("DrawForegroundMap") as parallel pool tasks, the map
    // ("DrawMap") on this thread, each only when its pool has no undrawn frame.

    m_processingFrameCounter.update();
}

void GraphicalApplication::poll()
{
    GarbageCollector::poll();
    g_clock.update();
    Connection::poll();
    g_dispatcher.poll();
    Connection::poll();
    g_clock.update();
    // Still to be wired: the sound and particle polls.
    if (!g_window.isVisible()) g_textDispatcher.poll();
}

void GraphicalApplication::mainPoll()
{
    AutoStat stat(Stats::MainLoop, "MainPoll");
    {
        AutoStat step(Stats::MainLoop, "ClockUpdate");
        g_clock.update();
    }
    {
        AutoStat step(Stats::MainLoop, "DispatcherPoll");
        g_mainDispatcher.poll();
    }
    {
        AutoStat step(Stats::MainLoop, "WindowPoll");
        g_window.poll();
    }
    {
        AutoStat step(Stats::MainLoop, "TexturePoll");
        g_textures.updateAnimatedTextures();
    }
    handleExitSignal();
}

void GraphicalApplication::close()
{
    m_onInputEvent = true;
    Application::close();
    m_onInputEvent = false;
}

void GraphicalApplication::handleInputEvent(const InputEvent& event)
{
    m_onInputEvent = true;
    // Still to be wired: the UI manager's input handling.
    (void)event;
    m_onInputEvent = false;
}

void GraphicalApplication::handleWindowClose()
{
    // A second click always exits, without asking the scripts again.
    const int requests = ++m_closeRequests;
    if (requests == 1 && m_running)
        g_dispatcher.addEvent([this] { close(); });
    else
        Application::exit();
}

void GraphicalApplication::resize(const Size& size)
{
    g_graphics.setViewportSize(size);
    // Still to be wired: the root widget's rectangle and the UI pool's size,
    // each scaled by the window's HUD scale.
    m_onInputEvent = false;
}

void GraphicalApplication::setLoadingAsyncTexture(bool loadingAsync)
{
    if (m_drawEvents && m_drawEvents->isLoadingAsyncTextureForced()) loadingAsync = true;
    m_loadingAsyncTexture = loadingAsync;
    if (m_drawEvents) m_drawEvents->onLoadingAsyncTextureChanged(loadingAsync);
}
