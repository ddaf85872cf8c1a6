#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "framework/platform/platformwindow.h"

union _XEvent;

// PlatformWindow on Xlib with an EGL (OpenGL ES) context. Xlib and EGL types
// stay in the .cpp: their macros (None, Bool, Status) clash with everything.
class X11Window final : public PlatformWindow
{
public:
    X11Window();
    ~X11Window();

    void init() override;
    void prepare() override;
    void terminate() override;
    void move(const Point& position) override;
    void resize(const Size& size) override;
    void show() override;
    void hide() override;
    void maximize() override;
    void poll() override;
    void swapBuffers() override;
    void waitForEvents(int timeoutMillis) override;
    void showMouse() override;
    void hideMouse() override;
    void displayFatalError(std::string_view message) override;
    void setMouseCursor(int cursorId) override;
    void restoreMouseCursor() override;
    void setSystemCursor(const std::string& name) override;
    void setTitle(std::string_view title) override;
    void setMinimumSize(const Size& minimumSize) override;
    void setFullscreen(bool fullscreen) override;
    void setVerticalSync(bool enable) override;
    void setIcon(const std::string& file) override;
    void setClipboardText(std::string_view text) override;
    Size getDisplaySize() override;
    std::string getClipboardText() override;
    std::string getPlatformType() override { return "X11-EGL"; }
    int internalLoadMouseCursor(const ImagePtr& image, const Point& hotSpot) override;

    // The X window id, 0 before init; the OpenGL ES major version of the context.
    unsigned long getNativeWindow() const { return m_window; }
    // The window's Xlib Display, null before init.
    void* getNativeDisplay() const { return m_display; }
    int getGlesVersion() const { return m_glesVersion; }
    // The native cursor the window shows now (0 for the system's own).
    unsigned long getCurrentCursor() const { return m_currentCursor; }

    // How long getClipboardText waits for another owner's answer.
    static constexpr int ClipboardTimeoutMs = 500;

private:
    void openDisplay();
    void findModifierMasks();
    bool createContext(int version);
    bool createWindow(unsigned long visualId);
    void destroyWindow();
    void makeContextCurrent();
    void fitSurfaceToWindow();
    void clearSurface();
    // The window exists and its display still answers.
    bool hasWindow() const { return m_window && !m_displayLost; }
    void reportDisplayLoss();
    void updateSizeHints();

    void handleEvent(_XEvent& event);
    void handleKey(_XEvent& event, bool pressed);
    void handleButton(const _XEvent& event, bool pressed);
    void handleConfigure(const _XEvent& event);
    void handleWindowState();
    bool isAutoRepeatRelease(const _XEvent& event);
    void updateModifiers(unsigned int state);
    Fw::Key translateKey(unsigned long keysym, unsigned int state) const;

    void readDisplayDensity();
    bool hasWindowManager() const;
    void sendWindowState(bool add, unsigned long first, unsigned long second);
    void writeWindowStateHint();
    void applyFullscreen(bool fullscreen);
    void serveSelection(const _XEvent& event);
    void applyCursor();
    void selectCursor(unsigned long cursor, int index);
    void advanceCursorAnimation();
    void freeCursors();

    struct NativeCursor
    {
        std::vector<unsigned long> frames;
        std::vector<int> delays;
    };

    void* m_display{nullptr};
    unsigned long m_window{0};
    unsigned long m_colormap{0};
    unsigned long m_wmProtocols{0};
    unsigned long m_wmDeleteWindow{0};
    unsigned long m_netWmState{0};
    unsigned long m_netWmStateMaximizedHorz{0};
    unsigned long m_netWmStateMaximizedVert{0};
    unsigned long m_windowVisualId{0};
    unsigned int m_numLockMask{0};
    unsigned int m_altMask{0};
    unsigned int m_metaMask{0};
    bool m_detectableAutoRepeat{false};
    std::atomic<bool> m_hidden{true};
    // Set by whichever thread meets the broken connection; the main thread's poll reports it.
    std::atomic<bool> m_displayLost{false};
    bool m_displayLossReported{false};
    Size m_nativeSize;
    // Read on the calling thread, so kept apart from the X connection.
    stdext::PackedAtomic<Size> m_displaySize{Size(0, 0)};

    unsigned long m_atomUtf8String{0};
    unsigned long m_atomClipboard{0};
    unsigned long m_atomTargets{0};
    unsigned long m_atomNetWmName{0};
    unsigned long m_atomNetWmIcon{0};
    unsigned long m_netWmStateFullscreen{0};
    // Our own selection text, handed to other clients from the poll and read
    // directly while we own the selection.
    std::mutex m_clipboardMutex;
    std::string m_clipboardText;
    std::atomic<bool> m_ownsClipboard{false};

    // Fullscreen, main thread only: the geometry to go back to.
    Point m_restorePosition;
    Size m_restoreSize;

    // Cursors load on any thread; the list is locked, the handles are X ids.
    std::mutex m_cursorMutex;
    std::vector<NativeCursor> m_cursors;
    std::vector<std::pair<unsigned int, unsigned long>> m_systemCursors;
    std::atomic<unsigned long> m_currentCursor{0};
    unsigned long m_blankCursor{0};
    bool m_mouseHidden{false};
    int m_cursorIndex{-1};
    int m_cursorFrame{0};
    int64_t m_cursorFrameTicks{0};

    // The X connection and the EGL initialisation that prepare started, for init.
    struct EglStart
    {
        void* display{nullptr};
        bool initialized{false};
        int error{0};
    };
    std::future<void*> m_connection;
    std::future<EglStart> m_eglStart;
    void* m_eglConfig{nullptr};
    void* m_eglContext{nullptr};
    void* m_eglDisplay{nullptr};
    void* m_eglSurface{nullptr};
    // The window size the surface was made for.
    Size m_surfaceSize;
    int m_glesVersion{0};
};
