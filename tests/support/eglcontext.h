#pragma once

// A GL ES context of its own for GL tests and benchmarks: an X11 EGL
// display with a pbuffer surface, ES 3 first and ES 2 when that fails.

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <X11/Xlib.h>
// Xlib's None would replace the widgets' DisplayType::None in any header included after this one.
#undef None

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

class EglContext
{
public:
    EglContext(int width, int height) : m_width(width), m_height(height) { m_error = open(); }
    ~EglContext()
    {
        if (m_display != EGL_NO_DISPLAY) {
            eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            if (m_context != EGL_NO_CONTEXT) eglDestroyContext(m_display, m_context);
            if (m_surface != EGL_NO_SURFACE) eglDestroySurface(m_display, m_surface);
            eglTerminate(m_display);
        }
    }
    EglContext(const EglContext&) = delete;
    EglContext& operator=(const EglContext&) = delete;

    bool isValid() const { return m_error.empty(); }
    const std::string& error() const { return m_error; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    int majorVersion() const { return m_major; }

private:
    std::string open()
    {
        // llvmpipe's linear rasteriser (Mesa 22) draws a uniform-colour program with stale
        // constants after an earlier draw; its regular path is exact. Chosen here, before the
        // driver loads, so that a test binary run by hand draws what it does under ctest.
        setenv("LP_PERF", "no_rast_linear", 0);
        m_xDisplay = sharedXDisplay();
        if (!m_xDisplay) return "no X display (DISPLAY unset or unreachable)";
        m_display = eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, m_xDisplay, nullptr);
        if (m_display == EGL_NO_DISPLAY || !eglInitialize(m_display, nullptr, nullptr)) return "no EGL display on X11";
        if (!eglBindAPI(EGL_OPENGL_ES_API)) return "EGL has no GL ES";

        const EGLint configAttributes[] = {EGL_SURFACE_TYPE,
                                           EGL_PBUFFER_BIT,
                                           EGL_RENDERABLE_TYPE,
                                           EGL_OPENGL_ES2_BIT,
                                           EGL_RED_SIZE,
                                           8,
                                           EGL_GREEN_SIZE,
                                           8,
                                           EGL_BLUE_SIZE,
                                           8,
                                           EGL_ALPHA_SIZE,
                                           8,
                                           EGL_NONE};
        EGLConfig config = nullptr;
        EGLint count = 0;
        if (!eglChooseConfig(m_display, configAttributes, &config, 1, &count) || count == 0)
            return "no RGBA8 pbuffer config";

        const EGLint surfaceAttributes[] = {EGL_WIDTH, m_width, EGL_HEIGHT, m_height, EGL_NONE};
        m_surface = eglCreatePbufferSurface(m_display, config, surfaceAttributes);
        if (m_surface == EGL_NO_SURFACE) return "no pbuffer surface";

        for (EGLint major : {3, 2}) {
            const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, major, EGL_NONE};
            m_context = eglCreateContext(m_display, config, EGL_NO_CONTEXT, contextAttributes);
            if (m_context != EGL_NO_CONTEXT) {
                m_major = major;
                break;
            }
        }
        if (m_context == EGL_NO_CONTEXT) return "no GL ES 3 or 2 context";
        if (!eglMakeCurrent(m_display, m_surface, m_surface, m_context)) return "context cannot be made current";
        return {};
    }

    // One connection for the whole program, left open: an X server whose last client leaves
    // resets itself and refuses connections meanwhile, so the next suite's context would now
    // and then find no display. The server may also be resetting after another test program.
    static Display* sharedXDisplay()
    {
        static Display* const display = [] {
            Display* opened = nullptr;
            for (int attempt = 0; attempt < 50 && !opened; ++attempt) {
                opened = XOpenDisplay(nullptr);
                if (!opened) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            return opened;
        }();
        return display;
    }

    int m_width;
    int m_height;
    int m_major{0};
    Display* m_xDisplay{nullptr};
    EGLDisplay m_display{EGL_NO_DISPLAY};
    EGLSurface m_surface{EGL_NO_SURFACE};
    EGLContext m_context{EGL_NO_CONTEXT};
    std::string m_error;
};
