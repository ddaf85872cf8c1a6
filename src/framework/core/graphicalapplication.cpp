#include "graphicalapplication.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <exception>
#include <future>
#include <thread>
#include <tuple>
#include <utility>

#include "framework/core/clock.h"
#include "framework/core/color.h"
#include "framework/core/eventdispatcher.h"
#include "framework/core/garbagecollector.h"
#include "framework/core/globals.h"
#include "framework/core/logger.h"
#include "framework/core/stats.h"
#include "framework/graphics/drawpool.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/particles/particlemanager.h"
#include "framework/graphics/screenshot.h"
#include "framework/graphics/texturemanager.h"
#include "framework/html/htmlmanager.h"
#include "framework/net/connection.h"
#include "framework/platform/inputevent.h"
#include "framework/platform/mouse.h"
#include "framework/platform/platformwindow.h"
#include "framework/sound/soundmanager.h"
#include "framework/stdext/thread.h"
#include "framework/stdext/time.h"
#include "framework/ui/uimanager.h"
#include "framework/ui/uiwidget.h"

#include "framework/luaengine/luavaluecasts.h"

namespace {

void sleepMicros(int64_t micros)
{
    std::this_thread::sleep_for(std::chrono::microseconds(micros));
}

constexpr int HiddenWaitMillis = 10;

void sleepHidden()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(HiddenWaitMillis));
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
    // The graphics driver loads while the application's own services start.
    g_window.prepare();
    Application::init(args, context);

    if (const auto* graphicalContext = dynamic_cast<GraphicalApplicationContext*>(m_appContext.get()))
        m_drawEvents = graphicalContext->getDrawEvents();

    g_window.init();
    // The audio device opens on a worker while the painter and the interface start (earlier, its
    // libraries and the graphics driver's would wait on each other to load); here when the pool
    // is already gone.
    auto soundStart = std::make_shared<std::packaged_task<void()>>([] { g_sounds.init(); });
    std::future<void> sound = soundStart->get_future();
    if (!postToThreadPool([soundStart] { (*soundStart)(); })) (*soundStart)();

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
            g_dispatcher.addEventEx("Event", [this, event] { handleInputEvent(event); });
        else
            handleInputEvent(event);
    });
    g_window.setOnClose([this] { handleWindowClose(); });
    // Without its display the program cannot go on: it ends as on exit, without asking the
    // scripts whether it may.
    g_window.setOnDisplayLost([this] { exitWithoutAsking(); });

    g_ui.init();
    g_graphics.init();
    const auto* graphicalContext = dynamic_cast<GraphicalApplicationContext*>(m_appContext.get());
    g_drawPool.init(graphicalContext ? graphicalContext->getSpriteSize() : 0);

    resize(g_window.getSize());

    sound.get();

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
    g_particles.terminate();
    // The documents go before the UI: widgets the root's destruction takes down
    // find no document left to call back into.
    g_html = HtmlManager{};
    g_ui.terminate();

    Application::terminate();
    m_terminated = false;

    g_sounds.terminate();
    // Named cursors and the pushed stack go; the native handles need the display, so the
    // window frees them in its own terminate.
    g_mouse = Mouse{};
    g_drawPool.terminate();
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
            // The first frame is drawn as soon as the window is mapped, not at the next tick.
            g_window.waitForEvents(HiddenWaitMillis);
            continue;
        }

        {
            AutoStat stat(Stats::Render, "DrawPool");
            g_drawPool.draw();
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
    g_dispatcher.addEvent([fps] { g_lua.callGlobalField("g_app", "onFps", fps); });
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

    prepareDrawPools();

    m_processingFrameCounter.update();
}

bool GraphicalApplication::hasUndrawnFrame(DrawPoolType type)
{
    const DrawPool* pool = g_drawPool.get(type);
    return pool && pool->isEnabled() && pool->hasFrame();
}

bool GraphicalApplication::canDraw(DrawPoolType type) const
{
    if (m_drawEvents) return m_drawEvents->canDraw(type);
    // Without a client only the interface is drawn, on its own refresh delay.
    const DrawPool* pool = g_drawPool.get(type);
    return type == DrawPoolType::ForegroundUI && pool && pool->canRepaint();
}

void GraphicalApplication::drawForegroundUI()
{
    AutoStat stat(Stats::Render, "DrawForegroundUI");
    // The client renders the interface itself, and lets go of its map panel when offline.
    if (m_drawEvents)
        m_drawEvents->draw(DrawPoolType::ForegroundUI);
    else
        g_ui.render(DrawPoolType::ForegroundUI);
}

GraphicalApplication::FramePlan GraphicalApplication::planFrame(const FrameState& state)
{
    FramePlan plan;
    plan.preload = state.online && state.hasDrawEvents;
    if (!state.online && state.uiNeedsPaint) {
        plan.uiAlone = true;
        return plan;
    }
    // The main thread has not yet drawn the last frame of some pool: nothing is prepared this turn.
    if (!state.hasDrawEvents || !state.canDrawMap || state.anyUndrawnFrame) return plan;
    plan.map = true;
    plan.uiTask = state.uiNeedsPaint;
    plan.lightTask = state.canDrawLight;
    plan.foregroundMapTask = state.canDrawForegroundMap;
    return plan;
}

void GraphicalApplication::prepareDrawPools()
{
    FrameState state;
    state.hasDrawEvents = m_drawEvents != nullptr;
    // The map pool is drawn exactly while the game is online.
    state.online = m_drawEvents && m_drawEvents->canDraw(DrawPoolType::Map);
    state.uiNeedsPaint = !hasUndrawnFrame(DrawPoolType::ForegroundUI) && canDraw(DrawPoolType::ForegroundUI);
    if (m_drawEvents) {
        state.canDrawMap = m_drawEvents->canDraw(DrawPoolType::Map);
        state.canDrawLight = m_drawEvents->canDraw(DrawPoolType::Light);
        state.canDrawForegroundMap = m_drawEvents->canDraw(DrawPoolType::ForegroundMap);
    }
    for (const DrawPoolType type : {DrawPoolType::Map, DrawPoolType::Light, DrawPoolType::ForegroundMap,
                                    DrawPoolType::CreatureInformation, DrawPoolType::ForegroundUI})
        state.anyUndrawnFrame = state.anyUndrawnFrame || hasUndrawnFrame(type);
    const FramePlan plan = planFrame(state);

    if (plan.preload) {
        AutoStat stat(Stats::Render, "DrawPreload");
        m_drawEvents->preLoad();
    }
    if (plan.uiAlone) {
        drawForegroundUI();
        return;
    }
    if (!plan.map) return;

    std::array<std::future<void>, 3> tasks;
    std::size_t taskCount = 0;
    if (plan.uiTask) tasks[taskCount++] = submitToThreadPool([this] { drawForegroundUI(); });
    for (const auto& [type, section, wanted] :
         {std::tuple{DrawPoolType::Light, "DrawLight", plan.lightTask},
          std::tuple{DrawPoolType::ForegroundMap, "DrawForegroundMap", plan.foregroundMapTask}}) {
        if (!wanted) continue;
        tasks[taskCount++] = submitToThreadPool([this, type = type, section = section] {
            AutoStat stat(Stats::Render, section);
            m_drawEvents->draw(type);
        });
    }

    // Every task is waited for before anything is rethrown: they fill pools this turn owns.
    std::exception_ptr failure;
    try {
        AutoStat stat(Stats::Render, "DrawMap");
        m_drawEvents->draw(DrawPoolType::Map);
    } catch (...) {
        failure = std::current_exception();
    }
    for (std::size_t i = 0; i < taskCount; ++i) {
        try {
            tasks[i].get();
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
}

void GraphicalApplication::poll()
{
    GarbageCollector::poll();
    g_clock.update();
    Connection::poll();
    g_dispatcher.poll();
    Connection::poll();
    g_clock.update();
    g_sounds.poll();
    g_particles.poll();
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
    g_ui.inputEvent(event);
    m_onInputEvent = false;
}

void GraphicalApplication::handleWindowClose()
{
    if (m_stopping) return;
    // The count is the process's and is never reset: only the first request while the loop
    // runs asks the scripts, so a module whose "onClose" always vetoes cannot keep the
    // window open against a second click.
    const bool first = ++m_closeRequests == 1;
    if (first && m_running)
        g_dispatcher.addEvent([this] { close(); });
    else
        exitWithoutAsking();
}

void GraphicalApplication::exitWithoutAsking()
{
    // Without the logic loop this thread is the one that may run Lua.
    if (!m_running) {
        Application::exit();
        return;
    }
    // The exit runs on the logic thread, the only one the scripts' "onExit" may run on
    // while the loop runs; a close the scripts did not keep has exited already.
    g_dispatcher.addEvent([this] {
        if (!m_stopping) Application::exit();
    });
}

void GraphicalApplication::resize(const Size& size)
{
    // The window owns the HUD scale; mouse positions are divided by it there.
    m_onInputEvent = true;
    g_graphics.setViewportSize(size);
    const float scale = 1.0f / (g_window.getDisplayDensity() > 0 ? g_window.getDisplayDensity() : 1.0f);
    const Size scaled(static_cast<int>(static_cast<float>(size.width()) * scale),
                      static_cast<int>(static_cast<float>(size.height()) * scale));
    if (const UIWidgetPtr& root = g_ui.getRootWidget()) {
        const Point topLeft = root->getRect().topLeft();
        root->setRect(Rect(topLeft, scaled));
    }
    m_onInputEvent = false;
    g_mainDispatcher.addEvent([scaled] {
        if (DrawPool* pool = g_drawPool.get(DrawPoolType::ForegroundUI)) pool->setFrameBufferSize(scaled);
    });
}

void GraphicalApplication::setLoadingAsyncTexture(bool loadingAsync)
{
    if (m_drawEvents && m_drawEvents->isLoadingAsyncTextureForced()) loadingAsync = true;
    m_loadingAsyncTexture = loadingAsync;
    if (m_drawEvents) m_drawEvents->onLoadingAsyncTextureChanged(loadingAsync);
}

bool GraphicalApplication::isScaled() const
{
    return g_window.getDisplayDensity() != 1.0f;
}

void GraphicalApplication::setHUDScale(float scale)
{
    // Sizes and mouse positions are divided by the scale and then truncated to integers.
    if (!(scale > 0.0f) || !std::isfinite(scale)) {
        g_logger.error("Invalid HUD scale {}: it must be above 0", scale);
        return;
    }
    if (scale != g_window.getDisplayDensity()) {
        g_window.setDisplayDensity(scale);
        g_window.setScaleFactor(scale);
    }
    resize(g_graphics.getViewportSize());
}

void GraphicalApplication::doScreenshot(std::string file)
{
    if (file.empty()) file = "screenshot.png";
    if (!screenshot::isPlainFileName(file)) {
        g_logger.error("Can't do screenshot: '{}' is not a plain file name", file);
        return;
    }
    g_mainDispatcher.addEvent([file = std::move(file)] {
        const Size size = g_graphics.getViewportSize();
        const std::size_t bytes = static_cast<std::size_t>(std::max(0, size.width())) *
                                  static_cast<std::size_t>(std::max(0, size.height())) * 4;
        auto pixels = std::make_shared<std::vector<uint8_t>>(bytes);
        g_graphics.readPixels(size, pixels->data());
        screenshot::saveOnWorker(size, pixels, file, "Can't do screenshot");
    });
}

void GraphicalApplication::doMapScreenshot(std::string file)
{
    if (!m_drawEvents) return;
    // Empty lets the client pick its default name.
    if (!file.empty() && !screenshot::isPlainFileName(file)) {
        g_logger.error("Can't do screenshot: '{}' is not a plain file name", file);
        return;
    }
    m_drawEvents->doMapScreenshot(std::move(file));
}
