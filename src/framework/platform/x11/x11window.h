#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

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
    void terminate() override;
    void move(const Point& position) override;
    void resize(const Size& size) override;
    void show() override;
    void hide() override;
    void maximize() override;
    void poll() override;
    void swapBuffers() override;
    void showMouse() override;
    void hideMouse() override;
    void displayFatalError(std::string_view message) override;
    void setMouseCursor(int cursorId) override;
    void restoreMouseCursor() override;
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
    int getGlesVersion() const { return m_glesVersion; }

private:
    void openDisplay();
    void findModifierMasks();
    bool createContext(int version);
    bool createWindow(unsigned long visualId);
    void destroyWindow();
    void makeContextCurrent();
    void updateSizeHints();

    void handleEvent(_XEvent& event);
    void handleKey(_XEvent& event, bool pressed);
    void handleButton(const _XEvent& event, bool pressed);
    void handleConfigure(const _XEvent& event);
    void handleWindowState();
    bool isAutoRepeatRelease(const _XEvent& event);
    void updateModifiers(unsigned int state);
    Fw::Key translateKey(unsigned long keysym, unsigned int state) const;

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
    Size m_nativeSize;
    // Read on the calling thread, so kept apart from the X connection.
    PackedAtomic<Size> m_displaySize{Size(0, 0)};

    void* m_eglConfig{nullptr};
    void* m_eglContext{nullptr};
    void* m_eglDisplay{nullptr};
    void* m_eglSurface{nullptr};
    int m_glesVersion{0};
};
