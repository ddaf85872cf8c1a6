#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "framework/core/application.h"
#include "framework/graphics/declarations.h"
#include "framework/stdext/size.h"

struct InputEvent;

// How the frame loop asks the client to prepare frames.
class ApplicationDrawEvents
{
public:
    virtual ~ApplicationDrawEvents() = default;
    virtual void preLoad() = 0;
    virtual void draw(DrawPoolType type) = 0;
    virtual bool canDraw(DrawPoolType type) const = 0;
    virtual bool isLoadingAsyncTexture() = 0;
    virtual bool isLoadingAsyncTextureForced() = 0;
    virtual void onLoadingAsyncTextureChanged(bool loadingAsync) = 0;
    virtual void doMapScreenshot(std::string fileName) = 0;
};

using ApplicationDrawEventsPtr = std::shared_ptr<ApplicationDrawEvents>;

class GraphicalApplicationContext : public ApplicationContext
{
public:
    GraphicalApplicationContext(uint8_t spriteSize, ApplicationDrawEventsPtr drawEvents)
        : m_spriteSize(spriteSize), m_drawEvents(std::move(drawEvents))
    {
    }

    uint8_t getSpriteSize() const { return m_spriteSize; }
    const ApplicationDrawEventsPtr& getDrawEvents() const { return m_drawEvents; }

private:
    uint8_t m_spriteSize;
    ApplicationDrawEventsPtr m_drawEvents;
};

// Measures one loop's frame rate and holds it to a limit by sleeping.
class FrameCounter
{
public:
    // The program clock by default; tests drive their own time.
    struct TimeSource
    {
        int64_t (*micros)();
        void (*sleepMicros)(int64_t micros);
    };
    static const TimeSource ProgramClock;

    explicit FrameCounter(const TimeSource& time = ProgramClock);

    // Sleeps until the frame is due, then counts it. True when a new second began.
    bool update();
    // Starts counting from now. The counters of g_app are built before the
    // clock's origin may be, so their first stamps are not to be trusted.
    void restart()
    {
        m_lastFrame = m_time.micros();
        m_lastSecond = m_lastFrame / 1000;
    }

    uint16_t getFps() const { return m_fps.load(); }
    uint16_t getMaxFps() const { return m_maxFps.load(); }
    uint16_t getTargetFps() const { return m_targetFps.load(); }
    void setMaxFps(uint16_t maxFps) { m_maxFps = maxFps; }
    void setTargetFps(uint16_t targetFps)
    {
        if (m_targetFps != targetFps) m_targetFps = targetFps;
    }
    void resetTargetFps() { m_targetFps = 0; }

private:
    TimeSource m_time;
    // Set by scripts on the logic thread, read by the loop that owns the counter.
    std::atomic<uint16_t> m_maxFps{0};
    std::atomic<uint16_t> m_targetFps{60};
    std::atomic<uint16_t> m_fps{0};
    uint16_t m_frames{0};
    int64_t m_lastSecond;
    int64_t m_lastFrame;
};

// The concrete class of g_app: the window, and the run loop that splits every
// frame between the main thread (window poll, drawing, swap) and one logic
// task on the worker pool (network, dispatchers, scripts, frame preparation).
class GraphicalApplication : public Application
{
public:
    static constexpr uint16_t MinLogicFps = 30;
    static constexpr uint16_t MaxLogicFps = 144;

    ~GraphicalApplication() override;
    void init(std::vector<std::string>& args, ApplicationContext* context) override;
    void deinit() override;
    void terminate() override;
    void run() override;
    void poll() override;
    void close() override;

    void mainPoll();

    // The logic loop's frame cap for the main loop's settings and its measured rate.
    static uint16_t logicFrameCap(uint16_t maxFps, uint16_t targetFps, bool verticalSync, uint16_t measuredFps);

    // What one logic turn finds, and what it prepares from that.
    struct FrameState
    {
        bool online{false};
        bool hasDrawEvents{false};
        bool uiNeedsPaint{false}; // the UI pool can repaint and holds no undrawn frame
        bool canDrawMap{false};
        bool anyUndrawnFrame{false}; // an enabled pool the main thread has not drawn yet
        bool canDrawLight{false};
        bool canDrawForegroundMap{false};
    };
    struct FramePlan
    {
        bool preload{false}; // the client's preload, before anything else
        bool uiAlone{false}; // the UI on the logic thread, and nothing else this turn
        bool map{false};     // the map on the logic thread, beside the tasks below
        bool uiTask{false};
        bool lightTask{false};
        bool foregroundMapTask{false};
        bool operator==(const FramePlan&) const = default;
    };
    static FramePlan planFrame(const FrameState& state);

    bool isOnInputEvent() const { return m_onInputEvent.load(); }
    void optimize(bool optimize) { m_optimize = optimize; }
    bool isOptimized() const { return m_optimize; }
    void forceEffectOptimization(bool force) { m_forceEffectOptimization = force; }
    bool isForcedEffectOptimization() const { return m_forceEffectOptimization; }
    void setDrawEffectOnTop(bool onTop) { m_drawEffectOnTop = onTop; }
    bool isDrawingEffectsOnTop() const { return m_drawEffectOnTop; }
    void setDrawTexts(bool drawTexts) { m_drawTexts = drawTexts; }
    bool isDrawingTexts() const { return m_drawTexts; }
    void setLoadingAsyncTexture(bool loadingAsync);
    bool isLoadingAsyncTexture() const { return m_loadingAsyncTexture.load(); }
    bool isEncrypted() const { return false; }
    void setCreatureInformationScale(float scale) { m_creatureInformationScale = scale; }
    float getCreatureInformationScale() const { return m_creatureInformationScale; }
    void setAnimatedTextScale(float scale) { m_animatedTextScale = scale; }
    float getAnimatedTextScale() const { return m_animatedTextScale; }
    void setStaticTextScale(float scale) { m_staticTextScale = scale; }
    float getStaticTextScale() const { return m_staticTextScale; }

    uint16_t getFps() const { return m_graphicFrameCounter.getFps(); }
    uint16_t getGraphicsFps() const { return m_graphicFrameCounter.getFps(); }
    uint16_t getProcessingFps() const { return m_processingFrameCounter.getFps(); }
    uint16_t getMaxFps() const { return m_graphicFrameCounter.getMaxFps(); }
    void setMaxFps(uint16_t maxFps) { m_graphicFrameCounter.setMaxFps(maxFps); }
    uint16_t getTargetFps() const { return m_graphicFrameCounter.getTargetFps(); }
    void setTargetFps(uint16_t targetFps) { m_graphicFrameCounter.setTargetFps(targetFps); }
    void resetTargetFps() { m_graphicFrameCounter.resetTargetFps(); }
    uint16_t getLogicTargetFps() const { return m_processingFrameCounter.getTargetFps(); }

    // The HUD scale is the window's display density.
    bool isScaled() const;
    void setHUDScale(float scale);

    // Reads the frame back on the main thread and encodes it on a pool worker.
    // The name is a plain file name in the write directory; empty means "screenshot.png".
    void doScreenshot(std::string file);
    // The client's draw events take the map screenshot; without them nothing happens.
    void doMapScreenshot(std::string file);

    const ApplicationDrawEventsPtr& getDrawEvents() const { return m_drawEvents; }

    // The graphic loop's once-a-second step: the logic cap follows the main
    // loop, and "onFps" is raised on the logic thread.
    void onGraphicSecond(bool verticalSync);

protected:
    void resize(const Size& size);

private:
    void runLogicTask();
    void logicTurn();
    // Fills the frame's pools: the UI, light and foreground map as worker tasks, the map here.
    void prepareDrawPools();
    void drawForegroundUI();
    bool canDraw(DrawPoolType type) const;
    static bool hasUndrawnFrame(DrawPoolType type);
    void handleInputEvent(const InputEvent& event);
    void handleWindowClose();
    // The exit of a second close request or a lost display: "onExit" on the logic thread
    // while the loop runs, at once before it.
    void exitWithoutAsking();

    std::atomic<bool> m_onInputEvent{false};
    bool m_optimize{true};
    bool m_forceEffectOptimization{true};
    bool m_drawEffectOnTop{false};
    bool m_drawTexts{true};
    // Read by the workers that build textures and read sprites.
    std::atomic<bool> m_loadingAsyncTexture{false};
    float m_creatureInformationScale{1.0f};
    float m_animatedTextScale{1.0f};
    float m_staticTextScale{1.0f};
    FrameCounter m_processingFrameCounter;
    FrameCounter m_graphicFrameCounter;
    ApplicationDrawEventsPtr m_drawEvents;
    std::atomic<int> m_closeRequests{0};
};

extern GraphicalApplication g_app;
