#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "framework/core/color.h"
#include "framework/graphics/declarations.h"
#include "framework/graphics/matrix.h"
#include "framework/graphics/painter.h"
#include "framework/stdext/point.h"
#include "framework/stdext/rect.h"
#include "framework/stdext/size.h"

class CoordsBuffer;
using CoordsBufferPtr = std::shared_ptr<CoordsBuffer>;

// The values one command is drawn with. The hash is the state's identity for merging.
struct DrawState
{
    static constexpr uint32_t DefaultBlendEquation = 0x8006; // GL_FUNC_ADD

    Matrix3 transformMatrix;
    float opacity{1.0f};
    CompositionMode compositionMode{CompositionMode::Normal};
    uint32_t blendEquation{DefaultBlendEquation};
    Rect clipRect;
    PainterShaderProgram* shaderProgram{nullptr};
    std::function<void()> action;
    Color color{Color::white};
    // While set, the red channel of a draw's colour carries an outfit colour index / 255.
    bool drawingOutfitColorIndex{false};
    // Set when the texture must still be created or placed in the atlas at draw time.
    TexturePtr texture;
    uint32_t textureId{0};
    uint16_t textureMatrixId{0};
    uint64_t hash{0};
};

// The geometry of one command.
struct DrawMethod
{
    enum Kind : int32_t
    {
        Rectangle = 0,
        Triangle,
        BoundingRect,
    };

    Kind kind{Rectangle};
    Rect dest;
    Rect src;
    Point a;
    Point b;
    Point c;
    uint16_t lineWidth{0};
};

// A recorded command: a state with its vertices, or a stored function run at its place in the
// replay. Moved between the lists, never copied.
struct DrawObject
{
    DrawObject() = default;
    explicit DrawObject(std::function<void()> function) : action(std::move(function)) {}
    DrawObject(CoordsBufferPtr buffer, DrawState drawState) : coords(std::move(buffer)), state(std::move(drawState)) {}
    DrawObject(DrawObject&&) noexcept = default;
    DrawObject& operator=(DrawObject&&) noexcept = default;
    DrawObject(const DrawObject&) = delete;
    DrawObject& operator=(const DrawObject&) = delete;

    std::function<void()> action;
    CoordsBufferPtr coords;
    DrawState state;
    // The action only places the pool's frame buffer on the screen; it draws nothing.
    bool placement{false};
};

// Detects whether a fill of a pool with a frame buffer drew anything other than the previous
// fill. The running hash is also written by repaint from any thread, hence atomic.
class DrawHashTracker
{
public:
    // The running-hash value that forces the next fill to be published.
    static constexpr uint64_t RepaintMarker = 1;

    bool put(uint64_t value);
    void reset();
    void forceRepaint() { m_runningHash.store(RepaintMarker, std::memory_order_relaxed); }

    bool isChanged() const { return m_runningHash.load(std::memory_order_relaxed) != m_savedHash; }
    uint64_t getLastValue() const { return m_lastValue; }
    uint64_t getRunningHash() const { return m_runningHash.load(std::memory_order_relaxed); }
    uint64_t getSavedHash() const { return m_savedHash; }

private:
    uint64_t m_savedHash{0};
    std::atomic<uint64_t> m_runningHash{0};
    uint64_t m_lastValue{0};
};

// One layer of a frame: records drawing commands on the thread that fills it, merges commands of
// equal state into one vertex buffer, and hands the finished list to the main thread, which
// replays it. A pool with a frame buffer keeps its last picture and skips unchanged refills.
class alignas(64) DrawPool
{
public:
    static constexpr std::size_t StateSlots = 10;
    static constexpr std::size_t DrawOrders = 5;
    static constexpr uint16_t ShaderRefreshDelay = 50;

    // Only-once bits: the value applies to the next command only.
    enum OnceFlag : uint32_t
    {
        OnceOpacity = 1,
        OnceClipRect = 2,
        OnceShaderProgram = 4,
        OnceCompositionMode = 8,
        OnceBlendEquation = 16,
    };

    // The clock the repaint timing reads, in milliseconds; the program clock by default.
    using TimeSource = int64_t (*)();

    // Pools 0 and 4 make their frame buffer here, so this runs on the main thread.
    static std::unique_ptr<DrawPool> create(DrawPoolType type, TimeSource now = nullptr);

    explicit DrawPool(DrawPoolType type, TimeSource now = nullptr);
    ~DrawPool();
    DrawPool(const DrawPool&) = delete;
    DrawPool& operator=(const DrawPool&) = delete;

    void resetState();
    void add(const Color& color, const TexturePtr& texture, DrawMethod& method,
             const CoordsBufferPtr& coords = nullptr);
    void addAction(std::function<void()> action);
    // Records the action that places the frame buffer for compositing; it runs even when an
    // unchanged fill is not replayed.
    void addPlacement(std::function<void()> action);
    static void addCoords(CoordsBuffer& target, const DrawMethod& method);
    void flush();
    void release();
    void draw();

    bool canRepaint() const;
    void repaint();

    void bindFrameBuffer(const Size& size, const Color& color = Color::white);
    void releaseFrameBuffer(const Rect& dest, uint8_t flip = 0);
    void setFrameBufferSize(const Size& size);
    const FrameBufferPtr& getTemporaryFrameBuffer(uint8_t index);
    CoordsBufferPtr getCoordsBuffer();

    void translate(float x, float y);
    void scale(float factor);
    void rotate(const Point& center, float angle);
    void pushTransformMatrix();
    void popTransformMatrix();

    void setOpacity(float opacity, bool onlyOnce = false);
    void setClipRect(const Rect& clipRect, bool onlyOnce = false);
    void resetClipRect() { setClipRect(Rect()); }
    void setCompositionMode(CompositionMode mode, bool onlyOnce = false);
    void resetCompositionMode() { setCompositionMode(CompositionMode::Normal); }
    void setBlendEquation(uint32_t equation, bool onlyOnce = false);
    void resetBlendEquation() { setBlendEquation(DrawState::DefaultBlendEquation); }
    void setShaderProgram(const PainterShaderProgramPtr& program, bool onlyOnce = false,
                          const std::function<void()>& action = nullptr);
    void resetShaderProgram();
    void restoreOnceParameters();
    void setDrawingOutfitColorIndex(bool drawing) { currentState().drawingOutfitColorIndex = drawing; }

    void setDrawOrder(DrawOrder order) { m_drawOrder = order; }
    DrawOrder getDrawOrder() const { return m_drawOrder; }
    void setEnable(bool enabled) { m_enabled.store(enabled, std::memory_order_relaxed); }
    // Draws of equal state merge within a flush, not only when consecutive; set by the filling thread.
    void setBatchByState(bool batch) { m_batchByState = batch; }
    bool isBatchingByState() const { return m_batchByState; }
    bool isEnabled() const { return m_enabled.load(std::memory_order_relaxed); }
    bool hasFrame() const { return m_hasFrame.load(std::memory_order_acquire); }
    bool hasFrameBuffer() const { return m_frameBuffer != nullptr; }
    // Whether a replay has drawn into the frame buffer's current texture (main thread); until
    // then it holds only the clear its creation made, and there is nothing to composite.
    bool holdsPicture() const;
    DrawPoolType getType() const { return m_type; }

    void setScaleFactor(float factor) { m_scaleFactor = factor; }
    float getScaleFactor() const { return m_scaleFactor; }
    void setAtlas(TextureAtlasPtr atlas);
    const TextureAtlasPtr& getAtlas() const { return m_atlas; }
    const FrameBufferPtr& getFrameBuffer() const { return m_frameBuffer; }
    void onBeforeDraw(std::function<void()> function) { m_beforeDraw = std::move(function); }
    void onAfterDraw(std::function<void()> function) { m_afterDraw = std::move(function); }
    const std::function<void()>& getBeforeDraw() const { return m_beforeDraw; }
    const std::function<void()>& getAfterDraw() const { return m_afterDraw; }

    const DrawState& getCurrentState() const { return m_states[m_stateIndex]; }
    uint16_t getRefreshDelay() const { return m_refreshDelay; }
    uint16_t getShaderRefreshDelay() const { return m_shaderRefreshDelay; }
    int64_t getLastRepaint() const { return m_lastRepaint.load(std::memory_order_relaxed); }
    const DrawHashTracker& getHashTracker() const { return m_hashTracker; }
    DrawHashTracker& getHashTracker() { return m_hashTracker; }
    // For data the filling side hands to the main thread beside the published list.
    template <typename Work> void runLocked(Work&& work)
    {
        SpinLock lock(m_lock);
        work();
    }
    uint64_t getFillsStarted() const { return m_fillsStarted.load(); }
    // Whether both the list drawn and any list waiting to be drawn come from fills that began
    // after the first `fills` fills: none of them read anything older. Main thread.
    bool drawsOnlyFillsAfter(uint64_t fills) const;
    int getFrameBufferDepth() const { return m_frameBufferDepth; }
    // Whether the replay is inside one of the pool's temporary frame buffers (main thread).
    bool isReplayingNested() const { return m_nestedReplays > 0; }
    // The next draw replays the list the kept picture came from even without a new fill: the
    // painter draws the same commands otherwise now (main thread).
    void redrawKeptPicture() { m_redrawKept = true; }
    std::size_t getTransformStackSize() const { return m_transformMatrixStack.size(); }
    // What the filling thread published and the main thread has not yet taken (filling side only).
    const std::vector<DrawObject>& getPublishedObjects() const { return m_publishedObjects; }
    // What the main thread replays (main thread only).
    const std::vector<DrawObject>& getDrawingObjects() const { return m_drawingObjects; }
    const std::vector<DrawObject>& getObjects(DrawOrder order) const
    {
        return m_objects[static_cast<std::size_t>(order)];
    }

private:
    // A busy-wait lock over the double buffer: the work under it is one storage swap.
    class SpinLock
    {
    public:
        explicit SpinLock(std::atomic<uint8_t>& flag);
        ~SpinLock() { m_flag.store(0, std::memory_order_release); }
        SpinLock(const SpinLock&) = delete;
        SpinLock& operator=(const SpinLock&) = delete;

    private:
        std::atomic<uint8_t>& m_flag;
    };

    DrawState& currentState() { return m_states[m_stateIndex]; }
    // Saves the current value for the restore when onlyOnce asks and none is saved yet.
    template <typename T> void setOnce(OnceFlag flag, T& saved, T& current, const T& value, bool onlyOnce);
    int64_t now() const { return m_now(); }
    uint16_t effectiveDelay() const;
    bool repaintDue() const;
    // Computes the state hash; false when the command repeats the previous one exactly.
    bool updateHash(const Color& color, const DrawMethod& method, const Texture* texture, bool hasCoords);
    void recordTexture(DrawState& state, const TexturePtr& texture, const Texture* pageTexture) const;
    bool isAtlasCandidate(const Texture& texture) const;
    // Orders the five lists after `target`, merging at each boundary, and empties them.
    void appendLists(std::vector<DrawObject>& target);
    std::size_t actionOrder() const;
    void clearRecording();
    // Whether the frame buffer already shows what replaying `objects` would draw into it: the same
    // commands as the list replayed last, and nothing whose drawing the list does not determine.
    bool keepsPicture(const std::vector<DrawObject>& objects, const std::vector<DrawObject>& replayed) const;
    void runPlacements() const;

    std::atomic<bool> m_enabled{true};
    bool m_batchByState{false};
    int8_t m_frameBufferDepth{-1};
    uint16_t m_refreshDelay{0};
    uint16_t m_shaderRefreshDelay{0};
    uint32_t m_onceFlags{0};
    uint64_t m_bindCounter{0};
    // Binds refused past the nesting limit; their releases are dropped as well.
    uint32_t m_ignoredBinds{0};

    float m_onceOpacity{1.0f};
    uint32_t m_onceBlendEquation{DrawState::DefaultBlendEquation};
    CompositionMode m_onceCompositionMode{CompositionMode::Normal};
    Rect m_onceClipRect;
    PainterShaderProgram* m_onceShaderProgram{nullptr};
    std::function<void()> m_onceShaderAction;

    std::array<DrawState, StateSlots> m_states;
    uint8_t m_stateIndex{0};

    DrawPoolType m_type;
    DrawOrder m_drawOrder{DrawOrder::First};
    TimeSource m_now;
    // Lowered by repaint from any thread.
    std::atomic<int64_t> m_lastRepaint;
    DrawHashTracker m_hashTracker;
    std::vector<Matrix3> m_transformMatrixStack;
    std::vector<FrameBufferPtr> m_temporaryFrameBuffers;

    std::array<std::vector<DrawObject>, DrawOrders> m_objects;
    std::vector<DrawObject> m_flushedObjects;
    // The filling side builds the next list here; a swap under the lock publishes it and brings
    // back the list it replaces, which is destroyed after the lock is released.
    std::vector<DrawObject> m_readyObjects;
    std::vector<DrawObject> m_publishedObjects;
    std::vector<DrawObject> m_drawingObjects;
    std::vector<CoordsBuffer*> m_freeCoordsBuffers;
    absl::flat_hash_map<uint64_t, CoordsBuffer*> m_coordsCache;

    float m_scaleFactor{1.0f};
    float m_currentScale{1.0f};
    FrameBufferPtr m_frameBuffer;
    std::function<void()> m_beforeDraw;
    std::function<void()> m_afterDraw;
    TextureAtlasPtr m_atlas;
    std::atomic<bool> m_hasFrame{false};
    // Set by repaint from any thread: the next published list is replayed even when unchanged, so
    // whatever changed outside the recorded commands (a texture's pixels) reaches the picture.
    std::atomic<bool> m_pictureStale{true};
    // Temporary frame buffers bound by the replay and not yet released (main thread).
    int m_nestedReplays{0};
    bool m_redrawKept{false};
    // The frame-buffer texture the last replay drew into (main thread).
    std::weak_ptr<Texture> m_replayedTexture;
    mutable std::atomic<uint8_t> m_lock{0};
    // Fills numbered from 1 as they begin; the number of the fill behind the published and the
    // drawn list (both under the lock), 0 for a list no numbered fill made.
    std::atomic<uint64_t> m_fillsStarted{0};
    uint64_t m_fillNumber{0};
    uint64_t m_publishedFill{0};
    uint64_t m_drawingFill{0};
};
