// The least program that reaches a first frame the way the client does: an
// X11 window, an EGL context made current on it, one clear and one swap.
// Given a width and a height it opens a window of that size and goes on
// clearing and swapping, a frame of the least program, until the swap probe
// ends it (or a bound on the frames is reached).
#include <cstdio>
#include <cstdlib>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <X11/Xlib.h>

int main(int argc, char** argv)
{
    const bool frames = argc > 2;
    const unsigned width = frames ? static_cast<unsigned>(std::atoi(argv[1])) : 800;
    const unsigned height = frames ? static_cast<unsigned>(std::atoi(argv[2])) : 600;
    if (width == 0 || height == 0) return 2;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    EGLDisplay egl = eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, display, nullptr);
    if (egl == EGL_NO_DISPLAY || !eglInitialize(egl, nullptr, nullptr)) return 1;
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE,
                                       EGL_WINDOW_BIT,
                                       EGL_RENDERABLE_TYPE,
                                       EGL_OPENGL_ES2_BIT,
                                       EGL_RED_SIZE,
                                       8,
                                       EGL_GREEN_SIZE,
                                       8,
                                       EGL_BLUE_SIZE,
                                       8,
                                       EGL_NONE};
    EGLConfig config;
    EGLint count = 0;
    if (!eglChooseConfig(egl, configAttributes, &config, 1, &count) || count < 1) return 1;

    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, width, height, 0, 0, 0);
    XMapWindow(display, window);
    EGLSurface surface = eglCreatePlatformWindowSurface(egl, config, const_cast<Window*>(&window), nullptr);
    const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext context = eglCreateContext(egl, config, EGL_NO_CONTEXT, contextAttributes);
    if (surface == EGL_NO_SURFACE || context == EGL_NO_CONTEXT || !eglMakeCurrent(egl, surface, surface, context))
        return 1;

    glClearColor(0, 0, 0, 1);
    for (int frame = 0; frame < (frames ? 100000 : 1); ++frame) {
        glClear(GL_COLOR_BUFFER_BIT);
        eglSwapBuffers(egl, surface);
    }

    eglMakeCurrent(egl, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(egl, context);
    eglDestroySurface(egl, surface);
    eglTerminate(egl);
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    return 0;
}
