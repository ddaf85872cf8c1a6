#pragma once

// The window of the least programs the client is measured against: an X11 window, an EGL
// surface on it and a GLES 2 context made current, opened the way the client's platform layer
// opens its own.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <X11/Xlib.h>

#include <cstdio>

namespace benchegl {

struct EglWindow
{
    Display* display = nullptr;
    EGLDisplay egl = EGL_NO_DISPLAY;
    Window window = 0;
    EGLSurface surface = EGL_NO_SURFACE;
    EGLContext context = EGL_NO_CONTEXT;

    EglWindow() = default;
    EglWindow(const EglWindow&) = delete;
    EglWindow& operator=(const EglWindow&) = delete;

    // False (with a line on stderr when there is no X display) when any step fails.
    bool open(unsigned width, unsigned height, long inputMask = 0)
    {
        display = XOpenDisplay(nullptr);
        if (!display) {
            std::fprintf(stderr, "no X display\n");
            return false;
        }
        egl = eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, display, nullptr);
        if (egl == EGL_NO_DISPLAY || !eglInitialize(egl, nullptr, nullptr)) return false;
        const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                                           EGL_RED_SIZE,     8,              EGL_GREEN_SIZE,      8,
                                           EGL_BLUE_SIZE,    8,              EGL_NONE};
        EGLConfig config;
        EGLint count = 0;
        if (!eglChooseConfig(egl, configAttributes, &config, 1, &count) || count < 1) return false;

        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, width, height, 0, 0, 0);
        if (inputMask) XSelectInput(display, window, inputMask);
        XMapWindow(display, window);
        surface = eglCreatePlatformWindowSurface(egl, config, &window, nullptr);
        const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
        context = eglCreateContext(egl, config, EGL_NO_CONTEXT, contextAttributes);
        return surface != EGL_NO_SURFACE && context != EGL_NO_CONTEXT && eglMakeCurrent(egl, surface, surface, context);
    }

    ~EglWindow()
    {
        if (egl != EGL_NO_DISPLAY) {
            eglMakeCurrent(egl, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            if (context != EGL_NO_CONTEXT) eglDestroyContext(egl, context);
            if (surface != EGL_NO_SURFACE) eglDestroySurface(egl, surface);
            eglTerminate(egl);
        }
        if (window) XDestroyWindow(display, window);
        if (display) XCloseDisplay(display);
    }
};

} // namespace benchegl
