#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "framework/const.h"
#include "framework/platform/inputevent.h"
#include "framework/stdext/point.h"
#include "framework/stdext/size.h"
#include "framework/stdext/thread.h"

class Color;
class Image;
using ImagePtr = std::shared_ptr<Image>;

// The program's one native window and the owner of the graphics context. The
// base keeps the platform-independent state: input state, key repeat, the size
// rules and the callbacks. A platform class derives from it and turns its
// native messages into calls of the protected input helpers.
//
// Threads: the main thread owns the window and writes every field; scripts on
// the logic thread read them. Each field a script can read is one atomic value,
// with no lock tying several together.
class PlatformWindow
{
public:
    using OnCloseCallback = std::function<void()>;
    using OnResizeCallback = std::function<void(const Size&)>;
    using OnInputEventCallback = std::function<void(const InputEvent&)>;
    using OnDisplayLostCallback = std::function<void()>;

    static constexpr int MinWindowWidth = 32;
    static constexpr int MaxWindowWidth = 7680;
    static constexpr int MinWindowHeight = 32;
    static constexpr int MaxWindowHeight = 4320;
    static constexpr int KeyCount = Fw::LastKeyCode + 1;
    static constexpr uint8_t DefaultKeyDelay = 30;

    PlatformWindow(const PlatformWindow&) = delete;
    PlatformWindow& operator=(const PlatformWindow&) = delete;

    // Virtual operations, in this order on purpose: other layers rely on it.
    virtual void init() = 0;
    virtual void terminate() = 0;
    virtual void move(const Point& position) = 0;
    virtual void resize(const Size& size) = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void maximize() = 0;
    virtual void poll() = 0;
    virtual void swapBuffers() = 0;
    virtual void showMouse() = 0;
    virtual void hideMouse() = 0;
    virtual void displayFatalError(std::string_view) {}
    virtual int loadMouseCursor(const std::string& file, const Point& hotSpot);
    virtual void setMouseCursor(int cursorId) = 0;
    virtual void restoreMouseCursor() = 0;
    virtual void setSystemCursor(const std::string&) {}
    virtual void setTitle(std::string_view title) = 0;
    virtual void setMinimumSize(const Size& minimumSize) = 0;
    virtual void setFullscreen(bool fullscreen) = 0;
    virtual void setVerticalSync(bool enable) = 0;
    virtual void setIcon(const std::string& file) = 0;
    virtual void setClipboardText(std::string_view text) = 0;
    virtual void setTitleBarColor(const Color&) {}
    virtual Size getDisplaySize() = 0;
    virtual std::string getClipboardText() = 0;
    virtual std::string getPlatformType() = 0;
    virtual int internalLoadMouseCursor(const ImagePtr& image, const Point& hotSpot) = 0;
    virtual void setScaleFactor(float) {}
    // Main thread: returns when a native message waits or after the timeout.
    virtual void waitForEvents(int timeoutMillis);
    // May start the slow part of init (loading the graphics driver) in the background, so that
    // the rest of the program's start overlaps it; init finishes it.
    virtual void prepare() {}

    Size getSize() const { return m_size.load(); }
    int getWidth() const { return getSize().width(); }
    int getHeight() const { return getSize().height(); }
    Size getMinimumSize() const { return m_minimumSize.load(); }
    Size getUnmaximizedSize() const { return m_unmaximizedSize.load(); }
    Point getUnmaximizedPos() const { return m_unmaximizedPos.load(); }
    Point getPosition() const { return m_position.load(); }
    int getX() const { return getPosition().x; }
    int getY() const { return getPosition().y; }
    int getDisplayWidth() { return getDisplaySize().width(); }
    int getDisplayHeight() { return getDisplaySize().height(); }
    bool isVisible() const { return m_visible; }
    bool isFullscreen() const { return m_fullscreen; }
    bool isMaximized() const { return m_maximized; }
    bool hasFocus() const { return m_focused; }
    bool isVerticalSync() const { return m_vsync; }
    float getDisplayDensity() const { return m_displayDensity.load(); }
    // The application's HUD scale lives here, so mouse positions scale with it.
    void setDisplayDensity(float density) { m_displayDensity = density; }

    Point getMousePosition() const { return m_mousePos.load(); }
    int32_t getKeyboardModifiers() const { return m_keyboardModifiers; }
    bool isKeyPressed(Fw::Key keyCode) const;
    bool isMouseButtonPressed(Fw::MouseButton button) const;
    void setKeyDelay(Fw::Key keyCode, uint8_t delay);

    void setOnClose(const OnCloseCallback& onClose) { m_onClose = onClose; }
    void setOnResize(const OnResizeCallback& onResize) { m_onResize = onResize; }
    const OnResizeCallback& getOnResize() const { return m_onResize; }
    void setOnInputEvent(const OnInputEventCallback& onInputEvent) { m_onInputEvent = onInputEvent; }
    void addKeyListener(const OnInputEventCallback& listener) { m_keyListeners.push_back(listener); }
    // Called once, from the main thread's poll, when the connection to the window system
    // broke; the window is then no longer visible and asks nothing of the system again.
    void setOnDisplayLost(const OnDisplayLostCallback& onDisplayLost) { m_onDisplayLost = onDisplayLost; }

    // The native size rule: every size the platform reports is held to these bounds.
    static Size clampSize(const Size& size);

protected:
    PlatformWindow();
    ~PlatformWindow() = default;

    // Runs at once on the main thread; from any other thread at the main
    // thread's next dispatcher poll.
    static void postToMainThread(std::function<void()> task);

    // The platform's key table; a native key that is not in it gives no key code.
    Fw::Key mapNativeKey(uint32_t nativeKey) const;

    void pressKey(Fw::Key keyCode);
    void releaseKey(Fw::Key keyCode);
    void releaseAllKeys();
    void processKeyRepeat();
    void typeText(uint8_t character);
    void pressMouseButton(Fw::MouseButton button);
    void releaseMouseButton(Fw::MouseButton button);
    void turnMouseWheel(Fw::MouseWheelDirection direction);
    // Native window coordinates; a position left of or above the window reads as
    // 0, one beyond the right or bottom edge as the width or height.
    void moveMouse(int x, int y);
    void setKeyboardModifiers(int32_t modifiers) { m_keyboardModifiers = modifiers; }
    // Called after each native message the window handled itself.
    void notifyKeyListeners(bool keyMessage);

    void close();
    // A size report from the platform. `restored` marks the window becoming
    // visible again, which reports the size even when it did not change.
    void handleResize(const Size& nativeSize, bool restored);
    void saveUnmaximizedGeometry();

    struct KeyState
    {
        int64_t firstTicks{0};
        int64_t lastRepeatTicks{0};
        std::atomic<bool> pressed{false};
        std::atomic<uint8_t> delay{DefaultKeyDelay};
    };

    absl::flat_hash_map<uint32_t, Fw::Key> m_keyMap;
    std::array<KeyState, KeyCount> m_keys;
    int64_t m_lastKeyScanTicks;

    stdext::PackedAtomic<Size> m_size{Size(600, 480)};
    stdext::PackedAtomic<Size> m_minimumSize{Size(600, 480)};
    stdext::PackedAtomic<Point> m_position{Point(0, 0)};
    stdext::PackedAtomic<Size> m_unmaximizedSize{Size(-1, -1)};
    stdext::PackedAtomic<Point> m_unmaximizedPos{Point(0, 0)};

    InputEvent m_inputEvent;
    stdext::PackedAtomic<Point> m_mousePos{Point(0, 0)};
    std::atomic<int32_t> m_keyboardModifiers{Fw::KeyboardNoModifier};

    std::atomic<bool> m_visible{false};
    std::atomic<bool> m_focused{false};
    std::atomic<bool> m_fullscreen{false};
    std::atomic<bool> m_maximized{false};
    std::atomic<bool> m_vsync{false};
    std::atomic<float> m_displayDensity{1.0f};

    OnCloseCallback m_onClose;
    OnResizeCallback m_onResize;
    OnInputEventCallback m_onInputEvent;
    std::vector<OnInputEventCallback> m_keyListeners;
    OnDisplayLostCallback m_onDisplayLost;

private:
    static constexpr int MouseButtonCount = Fw::MouseXButton2 + 1;

    void deliverInputEvent();
    void prepareKeyEvent(Fw::InputEventType type, Fw::Key keyCode);
    void sendKeyUp(Fw::Key keyCode);
    bool releaseModifierKey(Fw::Key keyCode);

    // Per button: bit 0 is "held", the rest counts presses. The release posts a
    // clear of the exact value it saw, so a press in between makes it miss and a
    // quick re-press is never read as released.
    std::array<std::atomic<uint32_t>, MouseButtonCount> m_mouseButtonStates{};
};

extern PlatformWindow& g_window;
